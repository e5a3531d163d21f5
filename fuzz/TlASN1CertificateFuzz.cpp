// Matches arbitrary bytes against the certificate schema and, when they match, reads every
// element's value and decodes the extensions and signature algorithm the way the
// certificate code does. Input that does not start like a certificate (0x30) picks a
// description by its first octet and is matched against it directly, so the extension and
// key schemas get mutated input of their own. Only ETlError and EConvertError may come out
// of these calls.
#include <cstddef>
#include <cstdint>

#include "base/Base.Exception.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/foundation/TlUtils.h"

using namespace orv;

namespace {

void ReadEverything(const TTlLexemInfo& e, int depth) {
  if (depth > 100 || e.GetIsNull()) return;
  try {
    (void)e.GetAsString();
  } catch (const ETlError&) {
  } catch (const EConvertError&) {
  }
  (void)e.GetEncodedData();
  const auto* complex = dynamic_cast<const TTlComplexLexemInfo*>(&e);
  if (complex == nullptr) return;
  for (int32_t i = 0; i < e.GetValueCount(); ++i) ReadEverything(*e.GetValue(i), depth + 1);
  for (const auto& item : complex->Items) ReadEverything(*item, depth + 1);
}

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const ETlError&) {
  } catch (const EConvertError&) {
  }
}

constexpr TTlASN1Description kExtensionDescriptions[] = {
    TTlASN1Description::asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC,
    TTlASN1Description::asn1_KEY_USAGE_EXTENSION_DESC,
    TTlASN1Description::asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC,
    TTlASN1Description::asn1_SUBJECT_KEY_ID_EXTENSION_DESC,
    TTlASN1Description::asn1_CERTIFICATE_POLICIES_EXTENSION_DESC,
    TTlASN1Description::asn1_ALTERNATIVE_NAME_EXTENSION_DESC,
    TTlASN1Description::asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC,
    TTlASN1Description::asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC,
    TTlASN1Description::asn1_AUTHORITY_KEY_ID_EXTENSION_DESC,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] != 0x30) {
    const auto description = static_cast<TTlASN1Description>(data[0] % kASN1DescriptionCount);
    if (ASN1DescriptionTexts[static_cast<int>(description)].empty()) return 0;
    TTlASN1Compiler compiler;
    Guarded([&] {
      if (compiler.ParseInPlace(description, {data + 1, size - 1})) ReadEverything(*compiler.GetTree(), 0);
    });
    return 0;
  }
  TTlASN1Compiler cert;
  bool matched = false;
  Guarded([&] { matched = cert.ParseInPlace(TTlASN1Description::asn1_CERTIFICATE_DESC, {data, size}); });
  if (!matched) return 0;
  ReadEverything(*cert.GetTree(), 0);
  Guarded([&] {
    TTlSignatureAlgorithmIdentifier sig;
    TTlASNUtils::Parse(sig, *cert.GetValueByName("SignatureAlgorithm"));
  });
  Guarded([&] {
    const TTlLexemInfo* extensions = cert.GetValueByName("Extensions");
    for (int32_t i = 0; i < extensions->GetValueCount(); ++i) {
      const TBytes value = extensions->GetValue(i)->GetValueByName("ExtnValue")->GetAsBytes();
      for (TTlASN1Description d : kExtensionDescriptions) {
        TTlASN1Compiler ext;
        Guarded([&] {
          if (ext.Parse(d, value)) ReadEverything(*ext.GetTree(), 0);
        });
      }
    }
  });
  return 0;
}
