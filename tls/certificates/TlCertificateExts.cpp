#include "tls/certificates/TlCertificateExts.h"

#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlOIDs.h"
#include "tls/crypto/TlAlgorithmSupport.h"

namespace orv {

namespace {
constexpr std::string_view kMGF1 = "1.2.840.113549.1.1.8";
}  // namespace

// ---- TTlOId ---------------------------------------------------------------------------------

TTlOId::TTlOId(std::string_view value) { SetValue(value); }

std::unique_ptr<TTlPersistent> TTlOId::Clone() const {
  auto copy = std::make_unique<TTlOId>();
  copy->Assign(this);
  return copy;
}

void TTlOId::Assign(const TTlPersistent* source) {
  const auto* oid = dynamic_cast<const TTlOId*>(source);
  if (oid == nullptr) RaiseAssignError(source);
  if (oid == this) return;
  FValue = oid->FValue;
  FriendlyName = oid->FriendlyName;
}

void TTlOId::SetValue(std::string_view value) {
  if (value == FValue) return;
  FValue = std::string(value);
  FriendlyName = FValue.empty() ? std::string() : OIDToFriendlyName(FValue);
}

std::string TTlOId::GetFriendlyName() const { return FriendlyName.empty() ? FValue : FriendlyName; }

// ---- TTlASN1AlgorithmIdentifier ---------------------------------------------------------------

TTlASN1AlgorithmIdentifier::TTlASN1AlgorithmIdentifier() : Algorithm(std::make_unique<TTlOId>()) {}
TTlASN1AlgorithmIdentifier::~TTlASN1AlgorithmIdentifier() = default;

std::unique_ptr<TTlASN1AlgorithmIdentifier> TTlASN1AlgorithmIdentifier::Create() const {
  return std::make_unique<TTlASN1AlgorithmIdentifier>();
}

std::unique_ptr<TTlPersistent> TTlASN1AlgorithmIdentifier::Clone() const {
  std::unique_ptr<TTlASN1AlgorithmIdentifier> copy = Create();
  copy->Assign(this);
  return copy;
}

void TTlASN1AlgorithmIdentifier::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlASN1AlgorithmIdentifier*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  Algorithm->Assign(other->Algorithm.get());
  Parameters = other->Parameters;
  Update();
}

void TTlASN1AlgorithmIdentifier::Parse(const TTlLexemInfo& lexem) {
  Algorithm->SetValue(lexem.GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* parameters = lexem.GetValueByName("Parameters");
  Parameters = parameters->GetIsNull() ? TBytes() : parameters->GetEncodedData();
  Update();
}

// ---- TTlPSSParams -----------------------------------------------------------------------------

void TTlPSSParams::Init() {
  HashAlgorithm = TTlHashAlgorithm::haSHA1;
  MGFAlgorithm = std::string(kMGF1);
  MGFHashAlgorithm = TTlHashAlgorithm::haSHA1;
  SaltLength = 20;
  TrailerField = 0;
}

void TTlPSSParams::Assign(const TTlPSSParams* source) {
  if (source == nullptr) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  HashAlgorithm = source->HashAlgorithm;
  MGFAlgorithm = source->MGFAlgorithm;
  MGFHashAlgorithm = source->MGFHashAlgorithm;
  SaltLength = source->SaltLength;
  TrailerField = source->TrailerField;
}

void TTlPSSParams::Decode(const TBytes& bytes) {
  if (bytes.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TTlASN1Compiler compiler;
  if (!compiler.Parse(TTlASN1Description::asn1_RSASSA_PSS_PARAMS_DESC, bytes)) {
    throw ETlError(TTlErrorCode::seWrongDataFormat);
  }
  auto hashOf = [](const std::string& oid) {
    return oid.empty() ? TTlHashAlgorithm::haSHA1 : CipherFactory::OIDToHashAlgorithm(oid);
  };
  HashAlgorithm = hashOf(compiler.GetValueByName("HashAlgorithm")->GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* mgf = compiler.GetValueByName("MaskGenAlgorithm");
  const TTlLexemInfo* mgfAlgorithm = mgf->GetValueByName("Algorithm");
  if (!mgfAlgorithm->GetIsNull() && mgfAlgorithm->GetAsOID() != kMGF1) {
    throw ETlError(TTlErrorCode::seUnknownMGFId);
  }
  MGFHashAlgorithm = hashOf(mgf->GetValueByName("Parameters")->GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* salt = compiler.GetValueByName("SaltLength");
  SaltLength = salt->GetIsNull() ? 20 : static_cast<int32_t>(salt->GetAsInteger());
  TrailerField = static_cast<int32_t>(compiler.GetValueByName("TrailerField")->GetAsInteger());
}

// ---- TTlSignatureAlgorithmIdentifier ------------------------------------------------------------

namespace {

struct TSignatureRow {
  std::string_view OID;
  TTlHashAlgorithm Hash;
  TTlPaddingMode Padding;
};

using enum TTlHashAlgorithm;
using enum TTlPaddingMode;

constexpr TSignatureRow kSignatureAlgorithms[] = {
    {"1.3.101.112", haNone, pmNone},                        // Ed25519
    {"1.3.101.110", haNone, pmNone},                        // X25519
    {"1.2.840.113549.1.1.5", haSHA1, pmPKCS1Signature},    // sha1WithRSAEncryption
    {"1.2.840.10040.4.3", haSHA1, pmNone},                  // dsa-with-sha1
    {"1.2.840.10045.4.1", haSHA1, pmNone},                  // ecdsa-with-SHA1
    {"1.2.840.113549.1.1.10", haSHA1, pmPSS},               // RSASSA-PSS
    {"1.2.840.113549.1.1.11", haSHA256, pmPKCS1Signature},  // sha256WithRSAEncryption
    {"2.16.840.1.101.3.4.3.2", haSHA256, pmNone},           // dsa-with-sha256
    {"1.2.840.10045.4.3.2", haSHA256, pmNone},              // ecdsa-with-SHA256
    {"1.2.840.113549.1.1.14", haSHA224, pmPKCS1Signature},  // sha224WithRSAEncryption
    {"2.16.840.1.101.3.4.3.1", haSHA224, pmNone},           // dsa-with-sha224
    {"1.2.840.10045.4.3.1", haSHA224, pmNone},              // ecdsa-with-SHA224
    {"1.2.840.113549.1.1.13", haSHA512, pmPKCS1Signature},  // sha512WithRSAEncryption
    {"1.2.840.10045.4.3.4", haSHA512, pmNone},              // ecdsa-with-SHA512
    {"1.2.840.113549.1.1.12", haSHA384, pmPKCS1Signature},  // sha384WithRSAEncryption
    {"1.2.840.10045.4.3.3", haSHA384, pmNone},              // ecdsa-with-SHA384
    {"1.2.840.113549.1.1.4", haMD5, pmPKCS1Signature},      // md5WithRSAEncryption
    {"1.2.840.113549.1.1.3", haMD4, pmPKCS1Signature},      // md4WithRSAEncryption
    {"1.2.840.113549.1.1.2", haMD2, pmPKCS1Signature},      // md2WithRSAEncryption
};

}  // namespace

TTlSignatureAlgorithmIdentifier::TTlSignatureAlgorithmIdentifier() : PSSParams(std::make_unique<TTlPSSParams>()) {}
TTlSignatureAlgorithmIdentifier::~TTlSignatureAlgorithmIdentifier() = default;

std::unique_ptr<TTlASN1AlgorithmIdentifier> TTlSignatureAlgorithmIdentifier::Create() const {
  return std::make_unique<TTlSignatureAlgorithmIdentifier>();
}

void TTlSignatureAlgorithmIdentifier::Update() {
  const TSignatureRow* found = nullptr;
  for (const TSignatureRow& row : kSignatureAlgorithms) {
    if (row.OID == Algorithm->GetValue()) {
      found = &row;
      break;
    }
  }
  if (found == nullptr) throw ETlError(TTlErrorCode::seUnknownHashAlgorithm);
  HashAlgorithm = found->Hash;
  PaddingMode = found->Padding;
  if (PaddingMode == pmPSS) {
    PSSParams->Decode(Parameters);
  } else {
    PSSParams->Init();
  }
}

// ---- TTlOAEPParams ------------------------------------------------------------------------------

TBytes TTlOAEPParams::GetEmptyStrHash() {
  if (EmptyStrHash.empty()) {
    std::unique_ptr<THashAlgorithm> hash = CipherFactory::CreateHash(HashAlgorithm);
    EmptyStrHash = hash->ComputeHash(TBytes());
  }
  return EmptyStrHash;
}

// ---- TTlASNUtils --------------------------------------------------------------------------------

void TTlASNUtils::Parse(TTlASN1AlgorithmIdentifier& algorithmIdentifier, const TTlLexemInfo& lexem) {
  algorithmIdentifier.Parse(lexem);
}

}  // namespace orv
