target_link_libraries(${name} PRIVATE tesselo)
target_link_libraries(${name} PRIVATE orv_buildpaths)
