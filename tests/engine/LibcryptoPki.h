// Certificates made at test time with OpenSSL's libcrypto, for checks of what a careless or
// hostile CA writes: validity times given as the raw text of a UTCTime or GeneralizedTime
// (libcrypto encodes them as they stand, digits or not) and extensions given as raw DER, so
// that a test presents exactly the bytes it means. Every certificate has a key of its own
// (EC P-256, or RSA-2048 when asked) and is signed (SHA-256) by its issuer's key; name.pem
// and name.key are written to the folder, with the extensions `openssl verify -x509_strict`
// asks of a CA and a leaf (none, when asked, for a certificate of an older version), in a
// certificate of version 3 or of the version asked for, whatever it holds.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::test {

// A validity time: the ASN.1 type (V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME) and its text.
struct TRawTime {
  int Type = V_ASN1_UTCTIME;
  std::string Text;
};

inline TRawTime UtcTime(std::string text) { return {V_ASN1_UTCTIME, std::move(text)}; }
inline TRawTime GeneralizedTime(std::string text) { return {V_ASN1_GENERALIZEDTIME, std::move(text)}; }

// An extension whose value (the DER inside its OCTET STRING) is given as it stands.
struct TRawExtension {
  std::string Oid;
  std::vector<uint8_t> Value;
  bool Critical = false;
};

struct TCertSpec {
  std::string CommonName = "localhost";
  std::string Issuer = "self";  // the name of a certificate made before, or "self"
  bool CA = false;
  bool Rsa = false;
  TRawTime NotBefore = UtcTime("200101000000Z");
  TRawTime NotAfter = UtcTime("491231235959Z");
  // A leaf's subjectAltName DNS:localhost is left out when the raw extensions hold one.
  std::vector<TRawExtension> Extensions;
  long Version = X509_VERSION_3;
  bool Bare = false;  // no extensions but the raw ones

  TCertSpec& OfVersion(long version) { return Version = version, *this; }
  TCertSpec& WithoutExtensions() { return Bare = true, *this; }

  TCertSpec& Named(std::string commonName) { return CommonName = std::move(commonName), *this; }
  TCertSpec& IssuedBy(std::string issuer) { return Issuer = std::move(issuer), *this; }
  TCertSpec& AsCA() { return CA = true, *this; }
  TCertSpec& WithRsaKey() { return Rsa = true, *this; }
  TCertSpec& Valid(TRawTime notBefore, TRawTime notAfter) {
    NotBefore = std::move(notBefore);
    NotAfter = std::move(notAfter);
    return *this;
  }
  TCertSpec& With(TRawExtension extension) { return Extensions.push_back(std::move(extension)), *this; }
};

// The parts one after another.
inline std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// DER of a tag and content (definite length, as short as it goes).
inline std::vector<uint8_t> Der(uint8_t tag, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
  } else {
    std::vector<uint8_t> length;
    for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

// The DER of an OBJECT IDENTIFIER given in dotted form, as libcrypto writes it; and the same
// with a redundant 0x80 octet before its second subidentifier, which no DER writer writes.
inline std::vector<uint8_t> OidDer(const std::string& dotted) {
  ASN1_OBJECT* oid = OBJ_txt2obj(dotted.c_str(), 1);
  unsigned char* out = nullptr;
  const int n = oid != nullptr ? i2d_ASN1_OBJECT(oid, &out) : 0;
  ASN1_OBJECT_free(oid);
  if (n <= 0) throw std::runtime_error("libcrypto: cannot encode " + dotted);
  std::vector<uint8_t> der(out, out + n);
  OPENSSL_free(out);
  return der;
}

inline std::vector<uint8_t> PaddedOidDer(const std::string& dotted) {
  const std::vector<uint8_t> der = OidDer(dotted);
  if (der.at(1) >= 0x80) throw std::runtime_error("a long object identifier: " + dotted);
  std::vector<uint8_t> content(der.begin() + 2, der.end());  // short OIDs: a two-octet header
  content.insert(content.begin() + 1, 0x80);
  return Der(0x06, content);
}

class TLibcryptoPki {
public:
  explicit TLibcryptoPki(std::filesystem::path dir) : FDir(std::move(dir)) {}
  ~TLibcryptoPki() {
    for (auto& [name, entry] : FMade) {
      X509_free(entry.Certificate);
      EVP_PKEY_free(entry.Key);
    }
  }
  TLibcryptoPki(const TLibcryptoPki&) = delete;
  TLibcryptoPki& operator=(const TLibcryptoPki&) = delete;

  // Makes name.pem and name.key; returns the path of name.pem.
  std::string Make(const std::string& name, const TCertSpec& spec) {
    Build(name, spec);
    const TEntry& entry = Made(name);
    Write(name + ".pem", [&](BIO* out) { return PEM_write_bio_X509(out, entry.Certificate); });
    Write(name + ".key", [&](BIO* out) {
      return PEM_write_bio_PrivateKey(out, entry.Key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    return Path(name + ".pem");
  }

  // Makes the certificate name and its key, in memory only.
  void Build(const std::string& name, const TCertSpec& spec) {
    EVP_PKEY* key = spec.Rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                             : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* x = X509_new();
    if (key == nullptr || x == nullptr) Fail("cannot make a key or certificate");
    X509* issuer = spec.Issuer == "self" ? x : Made(spec.Issuer).Certificate;
    EVP_PKEY* issuerKey = spec.Issuer == "self" ? key : Made(spec.Issuer).Key;
    X509_NAME* subject = X509_NAME_new();
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(spec.CommonName.c_str()), -1, -1, 0);
    bool ok = X509_set_version(x, spec.Version) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), ++FSerial) == 1 &&
              X509_set_subject_name(x, subject) == 1 && X509_set_pubkey(x, key) == 1 &&
              X509_set_issuer_name(x, X509_get_subject_name(issuer)) == 1 && SetTime(x, spec.NotBefore, true) &&
              SetTime(x, spec.NotAfter, false);
    X509_NAME_free(subject);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, x, nullptr, nullptr, 0);
    bool hasNames = false;
    for (const TRawExtension& e : spec.Extensions) hasNames |= e.Oid == "2.5.29.17";
    if (spec.Bare) {
    } else if (spec.CA) {
      ok = ok && AddConf(x, ctx, NID_basic_constraints, "critical,CA:TRUE") &&
           AddConf(x, ctx, NID_key_usage, "critical,keyCertSign,cRLSign") &&
           AddConf(x, ctx, NID_subject_key_identifier, "hash");
    } else {
      ok = ok && AddConf(x, ctx, NID_basic_constraints, "CA:FALSE") &&
           AddConf(x, ctx, NID_key_usage, "critical,digitalSignature") &&
           AddConf(x, ctx, NID_ext_key_usage, "serverAuth") &&
           (hasNames || AddConf(x, ctx, NID_subject_alt_name, "DNS:localhost"));
    }
    // An issuer without extensions has no key identifier to name: its name and serial
    // number name it instead.
    if (spec.Issuer != "self" && !spec.Bare)
      ok = ok &&
           AddConf(x, ctx, NID_authority_key_identifier, Made(spec.Issuer).Bare ? "issuer:always" : "keyid:always");
    for (const TRawExtension& e : spec.Extensions) ok = ok && AddRaw(x, e);
    ok = ok && X509_sign(x, issuerKey, EVP_sha256()) > 0;
    TEntry& entry = FMade[name];  // a name made again replaces the certificate made before
    X509_free(entry.Certificate);
    EVP_PKEY_free(entry.Key);
    entry = {x, key, spec.Bare};
    if (!ok) Fail("cannot build certificate " + name);
  }

  // The certificate in OpenSSL's trusted form, rejected for TLS servers, as `openssl x509
  // -addreject serverAuth` writes it.
  std::string RejectedForServersPem(const std::string& name) {
    X509* copy = X509_dup(Made(name).Certificate);
    BIO* out = BIO_new(BIO_s_mem());
    const bool ok = copy != nullptr && out != nullptr &&
                    X509_add1_reject_object(copy, OBJ_nid2obj(NID_server_auth)) == 1 &&
                    PEM_write_bio_X509_AUX(out, copy) == 1;
    char* data = nullptr;
    const long size = out != nullptr ? BIO_get_mem_data(out, &data) : 0;
    std::string pem = ok && size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
    BIO_free(out);
    X509_free(copy);
    if (pem.empty()) Fail("cannot write " + name + " in the trusted form");
    return pem;
  }

  // The certificate's DER.
  std::vector<uint8_t> DerOf(const std::string& name) {
    unsigned char* out = nullptr;
    const int n = i2d_X509(Made(name).Certificate, &out);
    if (n <= 0) Fail("cannot encode " + name);
    std::vector<uint8_t> der(out, out + n);
    OPENSSL_free(out);
    return der;
  }

  [[nodiscard]] std::string Path(const std::string& file) const { return (FDir / file).string(); }

private:
  struct TEntry {
    X509* Certificate = nullptr;
    EVP_PKEY* Key = nullptr;
    bool Bare = false;
  };

  [[noreturn]] static void Fail(const std::string& what) { throw std::runtime_error("libcrypto: " + what); }

  TEntry& Made(const std::string& name) {
    auto found = FMade.find(name);
    if (found == FMade.end()) Fail("no certificate " + name);
    return found->second;
  }

  static bool SetTime(X509* x, const TRawTime& t, bool notBefore) {
    ASN1_TIME* time = ASN1_STRING_type_new(t.Type);
    const bool ok = time != nullptr && ASN1_STRING_set(time, t.Text.data(), static_cast<int>(t.Text.size())) == 1 &&
                    (notBefore ? X509_set1_notBefore(x, time) : X509_set1_notAfter(x, time)) == 1;
    ASN1_STRING_free(time);
    return ok;
  }

  static bool AddConf(X509* x, X509V3_CTX& ctx, int nid, const char* value) {
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    const bool ok = e != nullptr && X509_add_ext(x, e, -1) == 1;
    X509_EXTENSION_free(e);
    return ok;
  }

  static bool AddRaw(X509* x, const TRawExtension& raw) {
    ASN1_OBJECT* oid = OBJ_txt2obj(raw.Oid.c_str(), 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    bool ok = oid != nullptr && value != nullptr &&
              ASN1_OCTET_STRING_set(value, raw.Value.data(), static_cast<int>(raw.Value.size())) == 1;
    X509_EXTENSION* e = ok ? X509_EXTENSION_create_by_OBJ(nullptr, oid, raw.Critical ? 1 : 0, value) : nullptr;
    ok = e != nullptr && X509_add_ext(x, e, -1) == 1;
    X509_EXTENSION_free(e);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(oid);
    return ok;
  }

  template <class F>
  void Write(const std::string& file, F&& write) {
    BIO* out = BIO_new_file(Path(file).c_str(), "w");
    const bool ok = out != nullptr && write(out) == 1;
    BIO_free(out);
    if (!ok) Fail("cannot write " + file);
  }

  std::filesystem::path FDir;
  std::map<std::string, TEntry> FMade;
  long FSerial = 0x1000;
};

}  // namespace orv::test
