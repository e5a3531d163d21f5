target_link_libraries(${name} PRIVATE orvanta_engine)
target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(${name} PRIVATE orv_testsupport)
