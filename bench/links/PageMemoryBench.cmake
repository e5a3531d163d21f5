# Qt's QTextDocument is the reference of this benchmark; tess-render is the program measured.
if(TARGET tess-render)
  target_link_libraries(${name} PRIVATE Qt6::Gui orv_buildpaths)
  add_dependencies(${name} tess-render)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
