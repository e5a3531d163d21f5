# OpenSSL's libssl is the reference client of this benchmark only; it is never linked into the product.
find_package(OpenSSL REQUIRED)
target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(${name} PRIVATE orvanta_tls orv_testsupport OpenSSL::SSL OpenSSL::Crypto)
