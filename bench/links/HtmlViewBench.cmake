# Qt's QTextDocument is the reference of this benchmark.
if(TARGET tesselo_qt)
  target_link_libraries(${name} PRIVATE tesselo_qt Qt6::Widgets)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
