# Qt's QTreeView and QSortFilterProxyModel are the references of this benchmark.
if(TARGET Qt6::Widgets)
  target_link_libraries(${name} PRIVATE arbolith Qt6::Widgets)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
