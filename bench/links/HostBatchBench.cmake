# The main window's commands over a real database; the per-host loop is the reference.
if(TARGET orvanta_ui)
  target_link_libraries(${name} PRIVATE orvanta_ui Qt6::Widgets)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
