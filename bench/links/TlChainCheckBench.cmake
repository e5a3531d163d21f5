# OpenSSL's libcrypto is the reference of this benchmark only; it is never linked into the product.
find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE orvanta_tls OpenSSL::Crypto)
