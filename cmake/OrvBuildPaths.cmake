# orv_build_paths(<target>...)
# The library orv_buildpaths: the source root, the test data folder and the files the given
# targets make, as absolute paths in one generated unit (tests/support/BuildPaths.h). Test,
# tool and benchmark programs ask it instead of having the paths compiled in as -D flags,
# so that every other unit compiles to the same command in any clone and a shared compiler
# cache (CCACHE_BASEDIR) serves it. Targets this build does not make are left out.
function(orv_build_paths)
  set(ORV_BP_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
  set(ORV_BP_TESTDATA_DIR "${ORV_TESTDATA_DIR}")
  set(ORV_BP_TARGETS "")
  set(made)
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      string(APPEND ORV_BP_TARGETS "      {\"${t}\", R\"orvpath($<TARGET_FILE:${t}>)orvpath\"},\n")
      list(APPEND made ${t})
    endif()
  endforeach()
  if(NOT made)
    string(APPEND ORV_BP_TARGETS "      {\"\", \"\"},\n")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/tests/support/BuildPaths.cpp.in"
                 "${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp.gen" @ONLY)
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp"
       INPUT "${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp.gen")
  add_library(orv_buildpaths STATIC "${PROJECT_BINARY_DIR}/generated/BuildPaths.cpp")
  target_include_directories(orv_buildpaths PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()
