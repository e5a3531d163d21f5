find_package(OpenSSL REQUIRED)
target_link_libraries(${name} PRIVATE orvanta_tls OpenSSL::Crypto)
