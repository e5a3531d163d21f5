# tess-render is the program measured, on pages written by the hostile page generators.
if(TARGET tess-render)
  target_link_libraries(${name} PRIVATE orv_buildpaths)
  add_dependencies(${name} tess-render)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
