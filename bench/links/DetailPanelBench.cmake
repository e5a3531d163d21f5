# Qt's QTextDocument is the reference of this benchmark.
if(TARGET orvanta_ui)
  target_link_libraries(${name} PRIVATE orvanta_ui Qt6::Widgets)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
# The hosts of the certificate tab are checked against openssl s_server with the tests' chains.
if(TARGET orvanta_ui)
  target_link_libraries(${name} PRIVATE orv_testsupport)
endif()
