target_link_libraries(${name} PRIVATE tesselo)
target_compile_definitions(${name} PRIVATE ORV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
