// Imports arbitrary bytes as certificates (PEM blocks one after another, each by its own
// label and the trusted form with its trust settings, or DER) and reads
// every fact of each one the way the checker and the chain check do: names and their
// texts, dates, serial, fingerprints, signature algorithm, extensions with their texts,
// the key and the self-signed test, and the faults the chain check finds in it alone; then
// the faults of the certificates read as one path (leaf first), where the limits a CA sets
// on the names below it apply. Only ETlError, EConvertError and the plain Exception of an
// out-of-range name index may come out of these calls.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Base.Exception.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateChain.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlUtils.h"

using namespace orv;

namespace {

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const Exception&) {
  }
}

void ReadFacts(TTlCertificate& c) {
  Guarded([&] {
    (void)c.GetSubject();
    (void)c.GetIssuer();
    (void)c.GetSubjectName().ToString();
    (void)c.GetSubjectName().ComparisonKey();
    (void)c.GetIssuerName().Equals(&c.GetSubjectName());
  });
  Guarded([&] { (void)c.GetNotBefore(); });
  Guarded([&] { (void)c.GetNotAfter(); });
  Guarded([&] { (void)c.GetSerialNumber(); });
  Guarded([&] { (void)c.GetFingerprintText(TTlHashAlgorithm::haSHA256); });
  Guarded([&] { (void)c.GetSignatureAlgorithm(); });
  Guarded([&] {
    TTlExtensions& extensions = c.GetExtensions();
    for (int32_t i = 0; i < extensions.Count(); ++i) (void)extensions.GetExtension(i)->ToString();
  });
  Guarded([&] {
    TTlKey& key = c.GetKey();
    (void)key.GetBitCount();
  });
  (void)c.GetIsSelfSigned();
  // What the chain check says of the certificate alone: malformed, an unsupported
  // algorithm, the purposes its extensions allow.
  Guarded([&] { (void)TTlCertificateChain::MalformedReason(c); });
  Guarded([&] { (void)TTlCertificateChain::UnsupportedAlgorithm(c, true); });
  Guarded([&] { (void)TTlCertificateChain::PathFaults({&c}, true); });
  // What the trust settings of the trusted form let it anchor.
  (void)TTlCertificateChain::TrustSettingsAllowServer(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  size_t position = 0;
  std::vector<std::unique_ptr<TTlCertificate>> read;
  std::vector<TTlCertificate*> path;
  // A few certificates at most: every PEM block moves the position forward.
  for (int n = 0; n < 4 && position < size; ++n) {
    auto certificate = std::make_unique<TTlCertificate>();
    bool imported = false;
    Guarded([&] {
      certificate->ImportFrom(input, position);
      imported = true;
    });
    if (!imported) break;
    ReadFacts(*certificate);
    path.push_back(certificate.get());
    read.push_back(std::move(certificate));
  }
  if (path.size() > 1) Guarded([&] { (void)TTlCertificateChain::PathFaults(path, true); });
  return 0;
}
