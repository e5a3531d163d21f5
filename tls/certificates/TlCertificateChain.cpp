#include "tls/certificates/TlCertificateChain.h"

#include <typeinfo>

#include "base/Base.DateTime.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"

namespace orv {

using enum TTlCertificateStatus;
using enum TTlErrorCode;

const std::array<TTlErrorCode, 16> CERTIFICATE_STATUS_ERROR_CODE = {
    seSuccess,                   // csValid
    seCertificateNotValid,       // csOtherError
    seCertNotValidityPeriod,     // csExpired
    seInsecureSignature,         // csInsecureSignature
    seForbiddenSignature,        // csForbiddenSignature
    seInvalidPolicies,           // csInvalidPolicies
    seUnknownCriticalExtension,  // csUnknownCriticalExtension
    seCRLNotFound,               // csCRLNotFound
    seCRLIsNotValid,             // csCRLIsNotValid
    seCertificateIsRevoked,      // csCertificateIsRevoked
    seCertCANotValid,            // csInvalidBasicConstraints
    seCertKeyUsageNotValid,      // csInvalidKeyUsage
    seIssuerNotEqualSubject,     // csIssuerNotEqualSubject
    seInvalidSubjectName,        // csInvalidSubjectName
    seCertNotTrusted,            // csUntrustedRoot
    seCertSignatureNotValid,     // csInvalidSignature
};

namespace {

constexpr std::string_view kAnyPolicy = "2.5.29.32.0";
constexpr std::string_view kEd25519 = "1.3.101.112";

// The extensions validation understands when they are marked critical. Compared by exact
// class: a subclass (such as the freshest-CRL extension) is not recognised.
bool IsRecognisedCritical(const TTlCertificateExtension& extension) {
  const std::type_info& cls = typeid(extension);
  return cls == typeid(TTlCertBasicConstraintsExtension) || cls == typeid(TTlCertKeyUsageExtension) ||
         cls == typeid(TTlCertExtendedKeyUsageExtension) || cls == typeid(TTlCertSubjectAlternativeNameExtension) ||
         cls == typeid(TTlCertPoliciesExtension) || cls == typeid(TTlCertCRLDistributionPointsExtension);
}

bool IsWithinValidity(TTlCertificate& certificate, TDateTime nowUTC) {
  // Certificate times are UTC; a value equal to either bound is inside the period.
  return nowUTC >= certificate.GetNotBefore() && nowUTC <= certificate.GetNotAfter();
}

}  // namespace

void TTlCertificateChain::VerifyChain(const TTlObtainCRLEvent& onObtainCRL,
                                      const std::vector<TTlCertificate*>& certificates,
                                      TTlCertificateStatusSet& status) {
  status = TTlCertificateStatusSet{csUntrustedRoot};
  if (certificates.empty()) return;
  for (size_t i = 0; i + 1 < certificates.size(); ++i)
    VerifyCertificateChain(*certificates[i], onObtainCRL, certificates[i + 1], status);
  VerifyCertificateChain(*certificates.back(), onObtainCRL, nullptr, status);
}

TTlCertificateStatus TTlCertificateChain::SignatureHashFinding(TTlCertificate& certificate) {
  TTlSignatureAlgorithmIdentifier& algorithm = certificate.GetSignatureAlgorithm();
  TTlHashAlgorithm hash;
  TTlPaddingMode padding;
  TTlCertificate::GetSignAndPadAlg(algorithm, hash, padding);
  switch (hash) {
    case TTlHashAlgorithm::haNone:
      // Ed25519 hashes inside the signature scheme; any other hashless algorithm is no
      // signature a certificate should carry.
      return algorithm.Algorithm->GetValue() == kEd25519 ? csValid : csForbiddenSignature;
    case TTlHashAlgorithm::haMD5:
    case TTlHashAlgorithm::haMD4:
    case TTlHashAlgorithm::haMD2:
      return csForbiddenSignature;
    case TTlHashAlgorithm::haSHA1:
      return csInsecureSignature;
    case TTlHashAlgorithm::haSHA256:
    case TTlHashAlgorithm::haSHA224:
    case TTlHashAlgorithm::haSHA384:
    case TTlHashAlgorithm::haSHA512:
      return csValid;
  }
  return csForbiddenSignature;
}

void TTlCertificateChain::VerifyCertificateChain(TTlCertificate& certificate, const TTlObtainCRLEvent& onObtainCRL,
                                                 TTlCertificate* issuer, TTlCertificateStatusSet& status) {
  (void)onObtainCRL;  // revocation checking is never enabled
  if (!IsWithinValidity(certificate, NowUTC())) status.Include(csExpired);

  if (issuer == nullptr) {
    if (certificate.GetIsSelfSigned()) {
      // A trusted root: only its validity matters.
      status.Exclude(csUntrustedRoot);
      return;
    }
  } else {
    if (!certificate.GetIssuerName().Equals(&issuer->GetSubjectName())) status.Include(csIssuerNotEqualSubject);

    // A critical policies extension must be allowed by the issuer's policies.
    const TTlCertPoliciesExtension* pending = nullptr;
    if (auto* own = certificate.GetExtensions().FindExtensionByClass<TTlCertPoliciesExtension>(); own && own->Critical)
      pending = own;

    bool basicConstraintsFound = false;
    TTlExtensions& issuerExtensions = issuer->GetExtensions();
    for (int32_t i = 0; i < issuerExtensions.Count(); ++i) {
      TTlCertificateExtension* extension = issuerExtensions.GetExtension(i);
      if (auto* bc = dynamic_cast<TTlCertBasicConstraintsExtension*>(extension)) {
        basicConstraintsFound = true;
        if (!bc->CA) status.Include(csInvalidBasicConstraints);
      } else if (auto* ku = dynamic_cast<TTlCertKeyUsageExtension*>(extension)) {
        if (!ku->KeyUsage.Contains(TTlKeyUsageFlag::kuKeyCertSign)) status.Include(csInvalidKeyUsage);
      } else if (auto* policies = dynamic_cast<TTlCertPoliciesExtension*>(extension)) {
        if (pending != nullptr) {
          if (!CheckPolicies(pending, policies)) status.Include(csInvalidPolicies);
          pending = nullptr;
        }
      }
    }
    if (!basicConstraintsFound) status.Include(csInvalidBasicConstraints);
    if (pending != nullptr && !issuer->GetIsSelfSigned() &&
        !issuer->GetIssuerName().Equals(&issuer->GetSubjectName()))
      status.Include(csInvalidPolicies);

    if (!certificate.CheckSignature(*issuer)) status.Include(csInvalidSignature);
  }

  // The weakness of the signature is judged by its algorithm, whatever the key type.
  if (const TTlCertificateStatus finding = SignatureHashFinding(certificate); finding != csValid)
    status.Include(finding);

  TTlExtensions& extensions = certificate.GetExtensions();
  for (int32_t i = 0; i < extensions.Count(); ++i) {
    const TTlCertificateExtension* extension = extensions.GetExtension(i);
    if (extension->Critical && !IsRecognisedCritical(*extension)) status.Include(csUnknownCriticalExtension);
  }
}

bool TTlCertificateChain::CheckPolicies(const TTlCertPoliciesExtension* subjectPolicies,
                                        const TTlCertPoliciesExtension* issuerPolicies) {
  if (subjectPolicies == nullptr || issuerPolicies == nullptr) return false;
  const TTlPolicyList* issuerList = issuerPolicies->Policies.get();
  auto issuerHas = [&](std::string_view id) {
    for (int32_t i = 0; issuerList != nullptr && i < issuerList->Count(); ++i)
      if (issuerList->GetPolicy(i)->PolicyIdentifier == id) return true;
    return false;
  };
  if (issuerHas(kAnyPolicy)) return true;
  const TTlPolicyList* subjectList = subjectPolicies->Policies.get();
  for (int32_t i = 0; subjectList != nullptr && i < subjectList->Count(); ++i)
    if (!issuerHas(subjectList->GetPolicy(i)->PolicyIdentifier)) return false;
  return true;
}

}  // namespace orv
