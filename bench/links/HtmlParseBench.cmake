# Gumbo is the reference parser of this benchmark only; it is never linked into the product.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
target_link_libraries(${name} PRIVATE tesselo PkgConfig::GUMBO)
target_link_libraries(${name} PRIVATE orv_buildpaths)
