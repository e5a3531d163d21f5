# librsvg's C API (Debian's librsvg2-dev) is the reference of this benchmark, linked here only.
pkg_check_modules(ORV_RSVG QUIET IMPORTED_TARGET librsvg-2.0 cairo)
if(TARGET tesselo_qt AND ORV_RSVG_FOUND)
  target_link_libraries(${name} PRIVATE tesselo_qt Qt6::Gui PkgConfig::ORV_RSVG)
  target_link_libraries(${name} PRIVATE orv_buildpaths)
else()
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
