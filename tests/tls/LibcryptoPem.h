// PEM text written and read by libcrypto, the independent side of the tests that build the
// blocks a trust bundle or an import holds.
#pragma once

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "tls/foundation/TlTypes.h"

namespace orv::test {

// One PEM block of der under label.
inline std::string LibcryptoPem(const char* label, const TBytes& der) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size())) <= 0)
    throw std::runtime_error("libcrypto cannot write a PEM block");
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  return std::string(text, static_cast<size_t>(length));
}

// The DER of the first PEM block of text.
inline TBytes LibcryptoPemDer(const std::string& text) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())),
                                                      &BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  if (!bio || PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1)
    throw std::runtime_error("libcrypto reads no PEM block");
  const TBytes der(data, data + length);
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return der;
}

}  // namespace orv::test
