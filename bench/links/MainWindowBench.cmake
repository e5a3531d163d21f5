# A QTreeWidget beside a QTextBrowser is the reference of this benchmark; QTest clicks.
if(TARGET orvanta_ui)
  target_link_libraries(${name} PRIVATE orvanta_ui Qt6::Widgets Qt6::Test)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
