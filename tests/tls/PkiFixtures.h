// The PKIs of the chain-validation tests and their tables of expected findings: the small
// one of tests/tls/fixtures/pki (made by its make-pki.sh), the one of path building and
// constraints in tests/tls/fixtures/paths (made by its make-paths.sh), the one of strict
// validation and hostile sizes in tests/tls/fixtures/strict (made by its make-strict.sh),
// and the hostile chains of tests/tls/fixtures/hostile (made by its make-hostile.sh).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Strings.h"
#include "tests/support/TestSupport.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateStatus.h"

namespace orv::test {

// Absolute: __FILE__ may be relative to the build root, and the commands run elsewhere.
inline std::filesystem::path PkiDir() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "pki");
}
inline std::filesystem::path PathsDir() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "paths");
}
inline std::filesystem::path StrictDir() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "strict");
}
// The hostile chains of tests/tls/fixtures/hostile (made by its make-hostile.sh): keys on
// explicitly given curves over GF(2^4093) and a 4096-bit prime field, DSA keys of
// 16384-bit moduli, sixty sect571r1 decoys.
inline std::filesystem::path HostileDir() {
  return std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / "fixtures" / "hostile");
}

// The tests' clock, 2030-06-15 12:00:00 UTC, around which the fixtures' dates are set.
inline TDateTime PkiNowUTC() { return EncodeDateTime(2030, 6, 15, 12, 0, 0); }
constexpr int64_t kPkiNowUnix = 1907755200;

// Fixes the clock at a UTC instant (as the local time of the TZ in force) for the
// object's lifetime.
class TScopedUTCClock {
public:
  explicit TScopedUTCClock(TDateTime utc) {
    SetClockForTesting([utc] { return UTCToLocal(utc); });
  }
  ~TScopedUTCClock() { SetClockForTesting({}); }
  TScopedUTCClock(const TScopedUTCClock&) = delete;
  TScopedUTCClock& operator=(const TScopedUTCClock&) = delete;
};

inline std::unique_ptr<TTlCertificate> LoadPkiCertificate(const std::string& name,
                                                          const std::filesystem::path& dir = PkiDir()) {
  const std::string text = ReadFile(dir / (name + ".pem"));
  auto certificate = std::make_unique<TTlCertificate>();
  size_t position = 0;
  certificate->ImportFrom(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), position);
  return certificate;
}

// Every certificate of a PEM bundle, in order.
inline std::vector<std::unique_ptr<TTlCertificate>> LoadPkiBundle(const std::string& name,
                                                                  const std::filesystem::path& dir = PkiDir()) {
  const std::string text = ReadFile(dir / (name + ".pem"));
  const std::span data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<std::unique_ptr<TTlCertificate>> out;
  for (size_t position = 0; text.find("-----BEGIN", position) != std::string::npos;) {
    out.push_back(std::make_unique<TTlCertificate>());
    out.back()->ImportFrom(data, position);
  }
  return out;
}

inline TTlCertificateStatus StatusByName(const std::string& name) {
  static const std::map<std::string, TTlCertificateStatus> kNames = {
      {"csOtherError", TTlCertificateStatus::csOtherError},
      {"csExpired", TTlCertificateStatus::csExpired},
      {"csInsecureSignature", TTlCertificateStatus::csInsecureSignature},
      {"csForbiddenSignature", TTlCertificateStatus::csForbiddenSignature},
      {"csInvalidPolicies", TTlCertificateStatus::csInvalidPolicies},
      {"csUnknownCriticalExtension", TTlCertificateStatus::csUnknownCriticalExtension},
      {"csInvalidBasicConstraints", TTlCertificateStatus::csInvalidBasicConstraints},
      {"csInvalidKeyUsage", TTlCertificateStatus::csInvalidKeyUsage},
      {"csIssuerNotEqualSubject", TTlCertificateStatus::csIssuerNotEqualSubject},
      {"csInvalidSubjectName", TTlCertificateStatus::csInvalidSubjectName},
      {"csUntrustedRoot", TTlCertificateStatus::csUntrustedRoot},
      {"csInvalidSignature", TTlCertificateStatus::csInvalidSignature},
  };
  return kNames.at(name);
}

struct TPkiVariant {
  std::string Name;
  std::vector<std::string> Certificates;  // as the server sends them
  std::string Host;
  bool TrustSelfSigned = false;
  TTlCertificateStatusSet Findings;
  std::string OpenSsl;  // "agree", "agree <options>" or "differs <why>"
};

inline std::vector<TPkiVariant> ReadPkiVariants(const std::filesystem::path& dir = PkiDir()) {
  std::vector<TPkiVariant> variants;
  for (const std::string& line : SplitString(ReadFile(dir / "expected.txt"), '\n')) {
    if (Trim(line).empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    for (const std::string& cell : SplitString(line, '|')) cells.emplace_back(Trim(cell));
    if (cells.size() != 6) throw std::runtime_error("bad row: " + line);
    TPkiVariant v;
    v.Name = cells[0];
    for (const std::string& c : SplitString(cells[1], ' '))
      if (!c.empty()) v.Certificates.push_back(c);
    v.Host = cells[2];
    v.TrustSelfSigned = cells[3] == "trust-self-signed";
    if (cells[4] != "-")
      for (const std::string& f : SplitString(cells[4], ' '))
        if (!f.empty()) v.Findings.Include(StatusByName(f));
    v.OpenSsl = cells[5];
    variants.push_back(std::move(v));
  }
  return variants;
}

inline std::string FindingsText(TTlCertificateStatusSet set) {
  static const char* const kNames[] = {"csValid", "csOtherError", "csExpired", "csInsecureSignature",
                                       "csForbiddenSignature", "csInvalidPolicies", "csUnknownCriticalExtension",
                                       "csCRLNotFound", "csCRLIsNotValid", "csCertificateIsRevoked",
                                       "csInvalidBasicConstraints", "csInvalidKeyUsage", "csIssuerNotEqualSubject",
                                       "csInvalidSubjectName", "csUntrustedRoot", "csInvalidSignature"};
  std::string out;
  for (int i = 0; i < 16; ++i)
    if (set.Contains(static_cast<TTlCertificateStatus>(i))) out += std::string(out.empty() ? "" : " ") + kNames[i];
  return out.empty() ? "-" : out;
}

}  // namespace orv::test
