// Client certificates for the client-authentication tests: certification authorities and
// the certificates they issue, made with the openssl tool in a temporary folder, and a
// storage kept in memory that holds certificates together with their private keys.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
#include "tls/certificates/TlStorage.h"
#include "tls/crypto/TlECCryptography.h"

namespace orv::test {

// The key of a made certificate, as openssl req -newkey takes it.
enum class TClientKeyKind { RSA, P256, P384, Ed25519 };

inline std::string NewKeyArgument(TClientKeyKind kind) {
  switch (kind) {
    case TClientKeyKind::RSA: return "rsa:2048";
    case TClientKeyKind::P256: return "ec -pkeyopt ec_paramgen_curve:P-256";
    case TClientKeyKind::P384: return "ec -pkeyopt ec_paramgen_curve:P-384";
    case TClientKeyKind::Ed25519: return "ed25519";
  }
  return {};
}

// Runs a shell command quietly (its own redirections still apply).
inline void Run(const std::string& command) {
  if (std::system(("(" + command + ") >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Certificates in a temporary folder of its own: <name>.pem and <name>.key (PEM), made by
// the openssl tool.
class TCertificateFactory {
public:
  [[nodiscard]] const std::filesystem::path& Dir() const { return FDir; }

  [[nodiscard]] std::filesystem::path Pem(const std::string& name) const { return FDir / (name + ".pem"); }
  [[nodiscard]] std::filesystem::path Key(const std::string& name) const { return FDir / (name + ".key"); }

  // A self-signed CA certificate with subject CN=<commonName>.
  void MakeCA(const std::string& name, const std::string& commonName, TClientKeyKind kind = TClientKeyKind::P256) {
    Run("openssl req -x509 -newkey " + NewKeyArgument(kind) + " -nodes -keyout '" + Key(name).string() +
        "' -out '" + Pem(name).string() + "' -subj '/CN=" + commonName + "' -days 2");
  }

  // A client certificate CN=<commonName> issued by the CA made as issuer.
  void MakeClient(const std::string& name, const std::string& commonName, const std::string& issuer,
                  TClientKeyKind kind) {
    MakeIssued(name, commonName, issuer, kind,
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=clientAuth\n");
  }

  // A server certificate for "localhost" issued by the CA made as issuer.
  void MakeServer(const std::string& name, const std::string& issuer) {
    MakeIssued(name, "localhost", issuer, TClientKeyKind::P256,
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
               "subjectAltName=DNS:localhost\n");
  }

  // A certificate with the extensions given in openssl's configuration syntax.
  void MakeIssued(const std::string& name, const std::string& commonName, const std::string& issuer,
                  TClientKeyKind kind, const std::string& extensions) {
    const std::filesystem::path csr = FDir / (name + ".csr");
    const std::filesystem::path ext = FDir / (name + ".cnf");
    std::ofstream(ext) << extensions;
    Run("openssl req -newkey " + NewKeyArgument(kind) + " -nodes -keyout '" + Key(name).string() + "' -out '" +
        csr.string() + "' -subj '/CN=" + commonName + "'");
    Run("openssl x509 -req -in '" + csr.string() + "' -CA '" + Pem(issuer).string() + "' -CAkey '" +
        Key(issuer).string() + "' -set_serial " + std::to_string(++FSerial) + " -days 2 -extfile '" + ext.string() +
        "' -out '" + Pem(name).string() + "'");
  }

  // The private key of name in the form the key decoders read: PKCS #1 for RSA, SEC 1 for
  // EC, the CurvePrivateKey octet string (the tail of PKCS #8) for Ed25519.
  [[nodiscard]] TBytes PrivateKeyDer(const std::string& name, TClientKeyKind kind) const {
    const std::filesystem::path der = FDir / (name + ".der");
    const std::string in = "'" + Key(name).string() + "'";
    switch (kind) {
      case TClientKeyKind::RSA: Run("openssl rsa -in " + in + " -traditional -outform DER -out '" + der.string() + "'"); break;
      case TClientKeyKind::P256:
      case TClientKeyKind::P384: Run("openssl ec -in " + in + " -outform DER -out '" + der.string() + "'"); break;
      case TClientKeyKind::Ed25519:
        Run("openssl pkey -in " + in + " -outform DER | tail -c 34 > '" + der.string() + "'");
        break;
    }
    const std::string bytes = ReadFile(der);
    return TBytes(bytes.begin(), bytes.end());
  }

  // The certificate of name as an object of its own.
  [[nodiscard]] std::unique_ptr<TTlCertificate> Load(const std::string& name) const { return LoadPem(Pem(name)); }
  [[nodiscard]] static std::unique_ptr<TTlCertificate> LoadPem(const std::filesystem::path& pem) {
    auto certificate = std::make_unique<TTlCertificate>();
    const std::string text = ReadFile(pem);
    size_t position = 0;
    certificate->ImportFrom(TBytes(text.begin(), text.end()), position);
    return certificate;
  }

private:
  TTempDir FTemp;
  std::filesystem::path FDir = FTemp.Path();
  int FSerial = 0;
};

// A storage in memory: certificates are added to its list and stay there.
class TMemoryCertificateStorage : public TTlStorage {
public:
  [[nodiscard]] bool IsMemoryStorage() const override { return true; }

  // Adds the certificate of a PEM file under name; with a key, its private part is put
  // into the certificate's key.
  TTlCertificate* Add(const std::string& name, const std::filesystem::path& pem, const TBytes* privateKey = nullptr,
                      TClientKeyKind kind = TClientKeyKind::RSA) {
    std::unique_ptr<TTlCertificate> certificate = TCertificateFactory::LoadPem(pem);
    if (privateKey) {
      TTlKey key;
      switch (kind) {
        case TClientKeyKind::RSA: key.LoadKeyFromCryptoAPIFormat(*privateKey, 0, TTlAsymmetricAlgorithm::aaRSA, false); break;
        case TClientKeyKind::P256:
        case TClientKeyKind::P384: key.DecodeKeyFromECFormat(*privateKey, nullptr); break;
        case TClientKeyKind::Ed25519: key.DecodeKeyFromX25519Format(*privateKey, TTlX25519PreHashType::Ed25519); break;
      }
      certificate->GetKey().Assign(&key);
      if (!certificate->GetKey().GetIsPrivate()) throw std::runtime_error("private key not taken: " + name);
    }
    certificate->SetItemName(name);
    TTlCertificate* raw = certificate.get();
    GetCertificates()->Add(std::move(certificate), true);
    return raw;
  }

protected:
  void InternalLoad(TTlStorageItem*) override {}
  void InternalSave(TTlStorageItem*) override {}
  void InternalDelete(TTlStorageItem*) override {}
  void InternalRename(TTlStorageItem*, std::string_view, bool) override {}
  void InternalGetNames(const TTlStorageList&, std::vector<TTlStorageName>&) override {}
  void InternalDeleteStorage() override {}
};

}  // namespace orv::test
