# Our layout measures text through the Qt canvas and the view's native container.
if(TARGET tesselo_qt)
  target_link_libraries(${name} PRIVATE tesselo_qt Qt6::Gui)
  target_link_libraries(${name} PRIVATE orv_buildpaths)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
