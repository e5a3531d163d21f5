# The page tools are the programs measured; Qt writes the test pictures they draw.
if(TARGET tess-render AND TARGET svg2png)
  target_link_libraries(${name} PRIVATE Qt6::Gui orv_buildpaths)
  add_dependencies(${name} tess-render svg2png)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
