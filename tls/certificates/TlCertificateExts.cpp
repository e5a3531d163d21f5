/*
 * Turns parsed ASN.1 elements of certificates and revocation lists into typed objects: object and
 * algorithm identifiers, names, and a class for each extension the table knows.
 * TTlExtensions::Parse finds the class by OID and calls Init, which stores the raw body and runs
 * that class's Parse; Parse binds the body to an ASN.1 description and copies the values out. A
 * body that cannot be read is kept as raw octets and, when it is critical or validation reads it,
 * marks the whole list malformed. Distinguished names compare attribute by attribute, or through a
 * key that follows the same rules.
 */
#include "tls/certificates/TlCertificateExts.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/Base.Format.h"
#include "base/Base.Strings.h"
#include "tls/certificates/TlASN1.h"
#include "tls/certificates/TlDirectoryString.h"
#include "tls/certificates/TlOIDs.h"
#include "tls/crypto/TlAlgorithmSupport.h"
#include "tls/foundation/TlDecUtil.h"
#include "tls/foundation/TlFunctions.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

namespace {
// The one mask generation function TTlPSSParams::Decode accepts; it is also the default that Init
// writes.
constexpr std::string_view kMGF1 = "1.2.840.113549.1.1.8";

// A length or a code read as a machine number (a path length, a salt length, a trailer
// field). Written in five octets or more with a redundant leading octet, it is one no
// client reads (one refuses any redundant octet, the other any such number beyond four
// octets): ETlError seWrongDataFormat. A shorter padding, or a longer number written as
// DER writes it, reads as it always did, as one client or the other reads it.
int64_t ReadSmallInteger(const TTlLexemInfo& lexem) {
  // The five octets 00 00 00 00 05 raise, while 00 05 is short enough to pass and reads 5. 00 80
  // 00 00 00 also has five octets, but its leading zero keeps the number positive, so it is not
  // redundant and the value 2147483648 is returned.
  if (const TBytes content = lexem.GetAsBytes(); content.size() > 4 && HasRedundantLeadingOctet(content))
    throw ETlError(TTlErrorCode::seWrongDataFormat);
  return lexem.GetAsInteger();
}
}  // namespace

// ---- TTlOId ---------------------------------------------------------------------------------

TTlOId::TTlOId(std::string_view value) { SetValue(value); }

// Clone builds an empty object and lets Assign fill it, a pattern shared by most classes below, so
// a new field has to be added to Assign to be cloned.
std::unique_ptr<TTlPersistent> TTlOId::Clone() const {
  auto copy = std::make_unique<TTlOId>();
  copy->Assign(this);
  return copy;
}

void TTlOId::Assign(const TTlPersistent* source) {
  // dynamic_cast gives null both for a null source and for an object of another class, so both end
  // in RaiseAssignError. The lines after it dereference the result and rely on that call not
  // returning.
  const auto* oid = dynamic_cast<const TTlOId*>(source);
  if (oid == nullptr) RaiseAssignError(source);
  if (oid == this) return;
  // Value and friendly name are copied as a pair, which keeps them in step without a second
  // OIDToFriendlyName lookup.
  FValue = oid->FValue;
  FriendlyName = oid->FriendlyName;
}

// Looks the friendly name up once, when the value changes, and caches it for GetFriendlyName. An
// empty value clears the name without a lookup.
void TTlOId::SetValue(std::string_view value) {
  if (value == FValue) return;
  FValue = std::string(value);
  FriendlyName = FValue.empty() ? std::string() : OIDToFriendlyName(FValue);
}

// An OID without a known name is shown in its dotted form, so callers get an empty text only when
// the OID itself is empty.
std::string TTlOId::GetFriendlyName() const { return FriendlyName.empty() ? FValue : FriendlyName; }

// ---- TTlASN1AlgorithmIdentifier ---------------------------------------------------------------

TTlASN1AlgorithmIdentifier::TTlASN1AlgorithmIdentifier() : Algorithm(std::make_unique<TTlOId>()) {}
TTlASN1AlgorithmIdentifier::~TTlASN1AlgorithmIdentifier() = default;

// Gives Clone an object of the right class. TTlSignatureAlgorithmIdentifier has its own Create,
// and a further derived class needs one too, or its clones lose the derived fields.
std::unique_ptr<TTlASN1AlgorithmIdentifier> TTlASN1AlgorithmIdentifier::Create() const {
  return std::make_unique<TTlASN1AlgorithmIdentifier>();
}

std::unique_ptr<TTlPersistent> TTlASN1AlgorithmIdentifier::Clone() const {
  std::unique_ptr<TTlASN1AlgorithmIdentifier> copy = Create();
  copy->Assign(this);
  return copy;
}

// Copies only the OID and the encoded parameters; whatever a derived class works out from them is
// rebuilt by Update. A copy can therefore raise the same errors as a parse, for instance when the
// source's OID is not in the signature table.
void TTlASN1AlgorithmIdentifier::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlASN1AlgorithmIdentifier*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  Algorithm->Assign(other->Algorithm.get());
  Parameters = other->Parameters;
  // Must come last, because the Update of a signature identifier reads both Algorithm and
  // Parameters.
  Update();
}

void TTlASN1AlgorithmIdentifier::Parse(const TTlLexemInfo& lexem) {
  Algorithm->SetValue(lexem.GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* parameters = lexem.GetValueByName("Parameters");
  // The parameters are kept in encoded form, to be parsed again by whoever knows their structure,
  // as Update does for PSS. Absent parameters become an empty array, which TTlPSSParams::Decode
  // refuses.
  Parameters = parameters->GetIsNull() ? TBytes() : parameters->GetEncodedData();
  Update();
}

// ---- TTlPSSParams -----------------------------------------------------------------------------

void TTlPSSParams::Init() {
  // These are the defaults that the PSS parameter structure gives to fields left out: SHA-1 for
  // both hashes, MGF1, a salt of 20 octets (the length of a SHA-1 digest) and trailer 1. Update
  // also calls Init for algorithms other than PSS, so that no values of an earlier PSS algorithm
  // linger.
  HashAlgorithm = TTlHashAlgorithm::haSHA1;
  MGFAlgorithm = std::string(kMGF1);
  MGFHashAlgorithm = TTlHashAlgorithm::haSHA1;
  SaltLength = 20;
  TrailerField = 1;
}

void TTlPSSParams::Assign(const TTlPSSParams* source) {
  // A missing source is an error here rather than a reset to the defaults; Init does that.
  if (source == nullptr) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  HashAlgorithm = source->HashAlgorithm;
  MGFAlgorithm = source->MGFAlgorithm;
  MGFHashAlgorithm = source->MGFHashAlgorithm;
  SaltLength = source->SaltLength;
  TrailerField = source->TrailerField;
}

// Reads the encoded RSASSA-PSS parameters, with each absent field taking the same default as in
// Init. Parameters that leave out every field thus read as SHA-1, MGF1 with SHA-1, salt 20 and
// trailer 1. Fields are assigned as they are read, so an error halfway leaves the earlier ones
// already changed.
void TTlPSSParams::Decode(const TBytes& bytes) {
  // No octets at all differs from a structure whose fields are all left out: only the latter
  // stands for the defaults.
  if (bytes.empty()) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TTlASN1Compiler compiler;
  // Parameters holding an element their structure does not define (after the trailer
  // field, or inside an algorithm identifier), or an object identifier written longer than
  // it need be, are not the parameters a signer wrote: clients verify nothing under them.
  if (!compiler.Parse(TTlASN1Description::asn1_RSASSA_PSS_PARAMS_DESC, bytes) ||
      !StructureDeparture(*compiler.GetRoot()).empty()) {
    throw ETlError(TTlErrorCode::seWrongDataFormat);
  }
  // An empty OID comes from an absent algorithm identifier and stands for the SHA-1 default; any
  // other text is resolved by CipherFactory.
  auto hashOf = [](const std::string& oid) {
    return oid.empty() ? TTlHashAlgorithm::haSHA1 : CipherFactory::OIDToHashAlgorithm(oid);
  };
  HashAlgorithm = hashOf(compiler.GetValueByName("HashAlgorithm")->GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* mgf = compiler.GetValueByName("MaskGenAlgorithm");
  const TTlLexemInfo* mgfAlgorithm = mgf->GetValueByName("Algorithm");
  // An absent mask generator means MGF1 and passes. One that is present must be MGF1, since the
  // hash read next is taken from MGF1's own parameters.
  if (!mgfAlgorithm->GetIsNull() && mgfAlgorithm->GetAsOID() != kMGF1) {
    throw ETlError(TTlErrorCode::seUnknownMGFId);
  }
  // The parameters of MGF1 are themselves an algorithm identifier, naming the hash used inside the
  // mask. It is read separately from HashAlgorithm and may differ from it.
  MGFHashAlgorithm = hashOf(mgf->GetValueByName("Parameters")->GetValueByName("Algorithm")->GetAsOID());
  const TTlLexemInfo* salt = compiler.GetValueByName("SaltLength");
  SaltLength = salt->GetIsNull() ? 20 : static_cast<int32_t>(ReadSmallInteger(*salt));
  // An absent trailer field stands for 1, so that a key that writes it out and a signature
  // that leaves it out name the same trailer.
  const TTlLexemInfo* trailer = compiler.GetValueByName("TrailerField");
  TrailerField = trailer->GetIsNull() ? 1 : static_cast<int32_t>(ReadSmallInteger(*trailer));
}

// ---- TTlSignatureAlgorithmIdentifier ------------------------------------------------------------

namespace {

// One known signature algorithm: its OID, the hash it implies and its RSA padding, with pmNone for
// algorithms that are not RSA.
struct TSignatureRow {
  std::string_view OID;
  TTlHashAlgorithm Hash;
  TTlPaddingMode Padding;
};

using enum TTlHashAlgorithm;
using enum TTlPaddingMode;

// Searched from the top by exact OID. An algorithm missing here makes Update raise, so supporting
// a new one starts with a row. haNone marks algorithms whose OID implies no separate hash. For
// RSASSA-PSS the hash column is only the default, since the hash in use stands in the parameters.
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

// Derives hash, padding and PSS parameters from the OID. For sha256WithRSAEncryption it gives
// haSHA256 and pmPKCS1Signature with PSSParams at their defaults. For PSS, HashAlgorithm stays at
// the row's haSHA1 whatever the parameters say, so code that needs the hash of a PSS signature has
// to read PSSParams.
void TTlSignatureAlgorithmIdentifier::Update() {
  const TSignatureRow* found = nullptr;
  for (const TSignatureRow& row : kSignatureAlgorithms) {
    if (row.OID == Algorithm->GetValue()) {
      found = &row;
      break;
    }
  }
  // Raised before any derived field changes: Algorithm already holds the new OID while
  // HashAlgorithm and PaddingMode still describe the previous one, so an identifier that raised
  // here should not be used.
  if (found == nullptr) throw ETlError(TTlErrorCode::seUnknownHashAlgorithm);
  HashAlgorithm = found->Hash;
  PaddingMode = found->Padding;
  if (PaddingMode == pmPSS) {
    PSSParams->Decode(Parameters);
    // A signature can only end in trailer 1 (the encoded message's last octet 0xBC): one
    // whose parameters name another is a signature no client verifies. The field is read as
    // the 32-bit number it always was, so a longer INTEGER whose last four octets read 1
    // still passes, as one client of two lets it.
    if (PSSParams->TrailerField != 1) throw ETlError(TTlErrorCode::seWrongDataFormat);
  } else {
    PSSParams->Init();
  }
}

// ---- TTlOAEPParams ------------------------------------------------------------------------------

TBytes TTlOAEPParams::GetEmptyStrHash() {
  // Computed on the first call and kept. While EmptyStrHash is filled, this method does not look
  // at HashAlgorithm again, so the hash has to be chosen before the first call.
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

// ===== Names: attributes, relative and distinguished names =====================================

namespace orv {

namespace {

// The content octets of a bound element, without tag and length.
TBytes ContentOf(const TTlLexemInfo& lexem) {
  // Content returns a view into the input stream; the copy lets the result outlive the compiler
  // that holds the stream.
  const std::span<const uint8_t> content = TTlASN1Reader::Content(lexem.GetStream(), lexem.LexemData);
  return TBytes(content.begin(), content.end());
}

// True for an element that is present in the bound input.
bool Present(const TTlLexemInfo* lexem) { return lexem != nullptr && !lexem->GetIsNull(); }

[[noreturn]] void RaiseWrongExtension() { throw ETlError(TTlErrorCode::seWrongExtensionData); }

// How an extension body is read. The values a path's verdict rests on (whether a
// certificate is a CA, what its key may be used for, which names it holds) are read as
// clients read them: elements their structure does not define, or an object identifier
// written longer than it need be, make the body unreadable, as clients refuse it. Other
// bodies are read as BER lets a reader pass over such things, as clients read them too.
enum class TBodyReading : bool { Lenient, Strict };

// Binds an extension body to its description; a body that does not match, or strictly read
// departs from it, raises seWrongExtensionData.
void CompileBody(TTlASN1Compiler& compiler, TTlASN1Description description, const TBytes& rawData,
                 TBodyReading reading = TBodyReading::Lenient) {
  // A body that does not match and a decoder error both end as seWrongExtensionData, so the Parse
  // methods of the extensions need not tell them apart. The time-out is the one ETlError passed on
  // unchanged, because TTlExtensions::Parse would otherwise take it for a bad extension and carry
  // on.
  bool matched = false;
  try {
    matched = compiler.Parse(description, rawData);
  } catch (const ETlError& e) {
    // A check whose time is up ends as such, not as an extension that did not decode.
    if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
    matched = false;
  }
  if (!matched) RaiseWrongExtension();
  // Runs only after a match, since the departure check walks the tree that the parse has built.
  if (reading == TBodyReading::Strict && !StructureDeparture(*compiler.GetRoot()).empty()) RaiseWrongExtension();
}

// A GeneralName is read one way wherever it stands (alternative names, an authority key
// identifier's issuer, the subtrees of name constraints), as clients read the names a host
// is matched with or a path is constrained by (see TBodyReading): all but an X.400 address,
// whose elements after its first the description leaves open. choice: the bound CHOICE.
void RequireReadableName(TTlLexemInfo& choice) {
  const TTlLexemInfo* name = choice.GetChoiceLexem();
  if (name->Name != "X400Address" && !StructureDeparture(*name).empty()) RaiseWrongExtension();
}

// The same for every name of a bound GeneralNames (absent: none).
void RequireReadableNames(const TTlLexemInfo* names) {
  if (!Present(names)) return;
  names->ForEachValue([](TTlLexemInfo& value) { RequireReadableName(*value.LexemByName("Name")); });
}

// Name constraints have no class of their own (the chain check reads them from the raw
// value); what their subtrees name is read here as any GeneralName is, so that a name the
// alternative names could not hold makes the extension unreadable rather than a constraint.
constexpr std::string_view kNameConstraints = "2.5.29.30";

void RequireReadableNameConstraints(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_NAME_CONSTRAINTS_EXTENSION_DESC, rawData);
  // Either list may be absent and is then skipped; both get the same check, as an unreadable
  // excluded name matters as much as an unreadable permitted one.
  for (const char* subtrees : {"Permitted", "Excluded"}) {
    const TTlLexemInfo* list = compiler.GetRoot()->LexemByName(subtrees);
    if (!Present(list)) continue;
    list->ForEachValue([](TTlLexemInfo& subtree) {
      TTlLexemInfo& base = *subtree.LexemByName("Base");
      RequireReadableName(base);
      // Its value converted as an alternative name's is (a registeredID that is no object
      // identifier raises here).
      TTlGeneralName().Parse(*base.GetChoiceLexem());
    });
  }
}

// Parse can run more than once on the same object (Init and Assign both call it), so each run has
// to start from an empty list. An existing list is emptied rather than replaced, which keeps the
// list object the same.
template <class T>
void CreateOrClear(std::unique_ptr<T>& list) {
  if (list) {
    list->Clear();
  } else {
    list = std::make_unique<T>();
  }
}

// "; \r\n"-style joins with a separator before every entry but the first.
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// ---- TTlASN1Attribute ---------------------------------------------------------------------------

TTlASN1Attribute::TTlASN1Attribute() : OId(std::make_unique<TTlOId>()), DataType(TTlASN1DataType::dtAny) {}

// data is the content of the value without tag and length; dataType carries the tag's meaning
// separately. GetAsString and the name comparison both rely on this split.
TTlASN1Attribute::TTlASN1Attribute(std::string_view oid, const TBytes& data, TTlASN1DataType dataType)
    : OId(std::make_unique<TTlOId>(oid)), DataType(dataType), Data(data) {}

TTlASN1Attribute::~TTlASN1Attribute() = default;

std::unique_ptr<TTlPersistent> TTlASN1Attribute::Clone() const {
  auto copy = std::make_unique<TTlASN1Attribute>();
  copy->Assign(this);
  return copy;
}

void TTlASN1Attribute::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlASN1Attribute*>(source);
  if (other == nullptr) RaiseAssignError(source);
  // Self-assignment leaves early; the classes below that clear their lists before copying would
  // otherwise wipe their own source.
  if (other == this) return;
  OId->Assign(other->OId.get());
  DataType = other->DataType;
  Data = other->Data;
}

// Compares type and octets only, not the OID, so a caller has to compare the OIDs first, as
// TTlRelativeDistinguishedName::Equals does.
bool TTlASN1Attribute::Equals(const TTlASN1Attribute& other) const {
  return DataType == other.DataType && Data == other.Data;
}

// The reader expects the position of an element in a stream. Since Data holds content only, the
// position describes an element with no header: for 5 octets it is Offset 0, HeaderSize 0 and Size
// 5.
std::string TTlASN1Attribute::GetAsString() const {
  TTlLexemData data;
  data.Offset = 0;
  data.HeaderSize = 0;
  data.Size = static_cast<int64_t>(Data.size());
  data.DataType = DataType;
  return TTlASN1Reader::GetAsString(Data, data);
}

// ---- TTlPKCS7Attribute ----------------------------------------------------------------------------

TTlPKCS7Attribute::TTlPKCS7Attribute()
    : OId(std::make_unique<TTlOId>()), Values(std::make_unique<TTlASN1Attributes>()) {}
TTlPKCS7Attribute::~TTlPKCS7Attribute() = default;

std::unique_ptr<TTlPersistent> TTlPKCS7Attribute::Clone() const {
  auto copy = std::make_unique<TTlPKCS7Attribute>();
  copy->Assign(this);
  return copy;
}

void TTlPKCS7Attribute::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlPKCS7Attribute*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  OId->Assign(other->OId.get());
  Values->Assign(other->Values.get());
}

// Replaces the earlier values. The OID has to be set before the loop, because each value is stored
// as an attribute carrying the OID of the whole set.
void TTlPKCS7Attribute::Parse(const TTlLexemInfo& lexem) {
  ClearValues();
  OId->SetValue(lexem.GetValueByName("Type")->GetAsOID());
  const TTlLexemInfo* values = lexem.GetValueByName("Values");
  values->ForEachValue([&](TTlLexemInfo& item) {
    const TTlLexemInfo* value = item.LexemByName("Value");
    AddValue(std::make_unique<TTlASN1Attribute>(OId->GetValue(), ContentOf(*value), value->GetDataType()));
  });
}

// Takes ownership of the value. Null is refused here, so code that walks Values can dereference
// its entries.
void TTlPKCS7Attribute::AddValue(std::unique_ptr<TTlASN1Attribute> value) {
  if (!value) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  Values->Add(std::move(value));
}

// ---- TTlRelativeDistinguishedName -------------------------------------------------------------------

TTlRelativeDistinguishedName::TTlRelativeDistinguishedName() : Attributes(std::make_unique<TTlASN1Attributes>()) {}
TTlRelativeDistinguishedName::~TTlRelativeDistinguishedName() = default;

std::unique_ptr<TTlPersistent> TTlRelativeDistinguishedName::Clone() const {
  auto copy = std::make_unique<TTlRelativeDistinguishedName>();
  copy->Assign(this);
  return copy;
}

void TTlRelativeDistinguishedName::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlRelativeDistinguishedName*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  Attributes->Clear();
  // Each attribute is built anew from OID, octets and type, so the two names share no attribute
  // objects.
  for (int32_t i = 0; i < other->GetCount(); ++i) {
    const TTlASN1Attribute* a = other->Attributes->GetAttribute(i);
    Attributes->Add(std::make_unique<TTlASN1Attribute>(a->OId->GetValue(), a->Data, a->DataType));
  }
}

// A null element gives an empty RDN rather than an error. Octets and string type are stored as
// they came; text is prepared only when names are compared or shown.
void TTlRelativeDistinguishedName::Parse(const TTlLexemInfo* lexem) {
  Attributes->Clear();
  if (lexem == nullptr) return;
  lexem->ForEachValue([&](TTlLexemInfo& element) {
    const TTlLexemInfo* value = element.LexemByName("AttrValue");
    Attributes->Add(std::make_unique<TTlASN1Attribute>(element.LexemByName("AttrType")->GetAsOID(), ContentOf(*value),
                                                       value->GetDataType()));
  });
}

// The index is passed on unchecked, so a bad one is handled by GetAttribute.
std::string TTlRelativeDistinguishedName::GetValueFromIndex(int32_t index) const {
  return Attributes->GetAttribute(index)->GetAsString();
}

// Accepts the dotted OID or the friendly name, in any letter case, and gives the first match or
// -1.
int32_t TTlRelativeDistinguishedName::IndexOfOID(std::string_view s) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TTlOId& oid = *Attributes->GetAttribute(i)->OId;
    if (SameText(s, oid.GetValue()) || SameText(s, oid.GetFriendlyName())) return i;
  }
  return -1;
}

// Names compare as X.509 compares them: attributes of the same type whose values are the
// same octets or the same characters (TlDirectoryString.h), so that an issuer name written
// in another string type, letter case or spacing than its issuer's subject still finds it.
// Each attribute of one RDN pairs with its own attribute of the other.
bool TTlRelativeDistinguishedName::Equals(const TTlRelativeDistinguishedName* other) const {
  if (other == nullptr || other->GetCount() != GetCount()) return false;
  // Marks attributes of the other name that are already taken. Comparing {CN=a, CN=a} with {CN=a,
  // CN=b}, the second CN=a finds its only match taken and fails on CN=b, so the names differ;
  // without the marks they would count as equal.
  std::vector<bool> paired(static_cast<size_t>(other->GetCount()), false);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TTlASN1Attribute* a = Attributes->GetAttribute(i);
    bool found = false;
    for (int32_t j = 0; j < other->GetCount() && !found; ++j) {
      const TTlASN1Attribute* b = other->Attributes->GetAttribute(j);
      if (paired[static_cast<size_t>(j)] || b->OId->GetValue() != a->OId->GetValue()) continue;
      // Equal octets of the same type match at once, which also covers values that are not
      // strings; the character comparison is needed only when the encodings differ.
      found = b->Equals(*a) ||
              DirectoryValuesMatch(DirectoryStringTag(a->DataType), a->Data, DirectoryStringTag(b->DataType), b->Data);
      paired[static_cast<size_t>(j)] = found;
    }
    if (!found) return false;
  }
  return true;
}

// Joins the attributes of one RDN with a comma, while TTlDistinguishedName::ToString puts a
// semicolon between RDNs. A name with CN and OU in one RDN and O in the next reads CN=a, OU=b; O=c
// when those are the friendly names. Values are not escaped, so the text is for display and not
// for comparing names.
std::string TTlRelativeDistinguishedName::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TTlASN1Attribute* a = Attributes->GetAttribute(i);
    parts.push_back(a->OId->GetFriendlyName() + "=" + a->GetAsString());
  }
  return Join(parts, ", ");
}

// ---- TTlDistinguishedName ---------------------------------------------------------------------------

TTlDistinguishedName::TTlDistinguishedName() = default;
TTlDistinguishedName::~TTlDistinguishedName() = default;

std::unique_ptr<TTlPersistent> TTlDistinguishedName::Clone() const {
  auto copy = std::make_unique<TTlDistinguishedName>();
  copy->Assign(this);
  return copy;
}

void TTlDistinguishedName::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlDistinguishedName*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  // Clearing first is possible only because the self-assignment check above has already returned.
  RDNs.Clear();
  for (const auto& rdn : other->RDNs) {
    auto copy = std::make_unique<TTlRelativeDistinguishedName>();
    copy->Assign(rdn.get());
    RDNs.Add(std::move(copy));
  }
}

// Keeps the RDNs in their encoded order, on which Equals and ComparisonKey depend. A null element
// leaves an empty name.
void TTlDistinguishedName::Parse(const TTlLexemInfo* lexem) {
  RDNs.Clear();
  if (lexem == nullptr) return;
  lexem->ForEachValue([&](TTlLexemInfo& value) {
    auto rdn = std::make_unique<TTlRelativeDistinguishedName>();
    rdn->Parse(value.LexemByName("Attrs"));
    RDNs.Add(std::move(rdn));
  });
}

void TTlDistinguishedName::Decode(const TBytes& bytes, int32_t offset, int32_t count) {
  TTlASN1Compiler compiler;
  try {
    if (!compiler.Parse(TTlASN1Description::asn1_DISTINGUISHED_NAMES, bytes, offset, count)) return;
    // Parsed into a local object first, so that an error partway through cannot leave this name
    // half replaced; Assign runs only once the whole name has been read.
    TTlDistinguishedName parsed;
    parsed.Parse(compiler.GetValueByName("Names"));
    Assign(&parsed);
  } catch (const ETlError&) {
    // Bytes that are no names leave the name as it was.
  }
}

// The result counts attributes across all RDNs, not RDNs. With RDNs of 1, 2 and 1 attributes, a
// match on the second attribute of the second RDN gives 1 + 1 = 2. GetValueFromIndex takes the
// same kind of index, whereas GetCount counts RDNs and is no bound for it.
int32_t TTlDistinguishedName::IndexOfOID(std::string_view s) const {
  int32_t before = 0;
  for (const auto& rdn : RDNs) {
    const int32_t index = rdn->IndexOfOID(s);
    if (index >= 0) return before + index;
    before += rdn->GetCount();
  }
  return -1;
}

std::string TTlDistinguishedName::GetValueFromIndex(int32_t index) const {
  // Walks the RDNs, taking off the count of each one passed. With RDNs of 1, 2 and 1 attributes,
  // index 2 becomes 1 after the first RDN and picks the second attribute of the second. A negative
  // index skips the walk and raises like one past the end.
  int32_t rest = index;
  if (rest >= 0) {
    for (const auto& rdn : RDNs) {
      if (rest < rdn->GetCount()) return rdn->GetValueFromIndex(rest);
      rest -= rdn->GetCount();
    }
  }
  throw Exception(Format("List index out of bounds (%d)", {index}));
}

// Gives the first matching attribute in RDN order and ignores later ones of the same type. Unlike
// IndexOfOID it raises when nothing matches, so a caller for whom the attribute is optional should
// ask IndexOfOID first.
std::string TTlDistinguishedName::GetValue(std::string_view s) const {
  for (const auto& rdn : RDNs) {
    const int32_t index = rdn->IndexOfOID(s);
    if (index >= 0) return rdn->GetValueFromIndex(index);
  }
  throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seDistinguishedNameNotFound), {s},
                            TTlErrorCode::seDistinguishedNameNotFound);
}

// RDNs have to match position by position; only the attributes inside one RDN may stand in another
// order.
bool TTlDistinguishedName::Equals(const TTlDistinguishedName* other) const {
  if (other == nullptr || other->GetCount() != GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!RDNs.Items(i)->Equals(other->RDNs.Items(i))) return false;
  }
  return true;
}

namespace {

// Appends a piece of a key behind its length, so that no two sequences of pieces give the
// same text.
void AppendKeyPiece(std::string& key, std::string_view piece) {
  const auto size = static_cast<uint32_t>(piece.size());
  // Writes the length as four octets, highest first, so a piece of 7 characters starts with 00 00
  // 00 07. The length contains no separator that a value could imitate.
  for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((size >> shift) & 0xFF);
  key += piece;
}

}  // namespace

std::string TTlDistinguishedName::ComparisonKey() const {
  std::string key;
  for (const auto& rdn : RDNs) {
    // An attribute equals another of its type when both strings prepare to the same
    // characters, or else when type and octets are the same; sorted, since an RDN's
    // attributes pair up in any order.
    std::vector<std::string> attributes;
    for (int32_t i = 0; i < rdn->GetCount(); ++i) {
      const TTlASN1Attribute* a = rdn->Attributes->GetAttribute(i);
      std::string attribute;
      AppendKeyPiece(attribute, a->OId->GetValue());
      // Tag 0 means the type is not a directory string. Such a value, like a string that cannot be
      // prepared, falls through to the raw form below.
      if (const uint8_t tag = DirectoryStringTag(a->DataType); tag != 0) {
        if (const std::optional<std::string> prepared = PrepareDirectoryString(tag, a->Data)) {
          // The letters P and R keep prepared text and raw octets apart, so a prepared string can
          // never equal the raw form of another value.
          AppendKeyPiece(attribute, "P" + *prepared);
          attributes.push_back(std::move(attribute));
          continue;
        }
      }
      // The data type is part of the raw form, because TTlASN1Attribute::Equals also treats equal
      // octets of different types as different.
      AppendKeyPiece(attribute, "R" + std::to_string(static_cast<int>(a->DataType)) + ":" +
                                    std::string(a->Data.begin(), a->Data.end()));
      attributes.push_back(std::move(attribute));
    }
    std::sort(attributes.begin(), attributes.end());
    std::string rdnKey;
    for (const std::string& attribute : attributes) rdnKey += attribute;
    // Each RDN gets a length of its own, so two RDNs of one attribute do not give the same key as
    // one RDN holding both.
    AppendKeyPiece(key, rdnKey);
  }
  return key;
}

std::string TTlDistinguishedName::ToString() const {
  std::vector<std::string> parts;
  for (const auto& rdn : RDNs) parts.push_back(rdn->ToString());
  return Join(parts, "; ");
}

// ===== General names ============================================================================

TTlGeneralName::TTlGeneralName() = default;
TTlGeneralName::~TTlGeneralName() = default;

std::unique_ptr<TTlPersistent> TTlGeneralName::Clone() const {
  auto copy = std::make_unique<TTlGeneralName>();
  copy->Assign(this);
  return copy;
}

void TTlGeneralName::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlGeneralName*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  Name = other->Name;
  Value = other->Value;
  // Dropped before the copy, so that assigning a name of another kind does not leave the old
  // directory name behind.
  DirectoryName.reset();
  if (other->DirectoryName) {
    DirectoryName = std::make_unique<TTlDistinguishedName>();
    DirectoryName->Assign(other->DirectoryName.get());
  }
}

// Expects the alternative chosen inside the GeneralName, not the CHOICE around it, because the
// element's own name becomes Name and decides how Value is formed. Callers therefore pass
// GetChoiceLexem().
void TTlGeneralName::Parse(const TTlLexemInfo& lexem) {
  Name = lexem.Name;
  if (SameText(Name, "OtherName")) {
    // An OtherName becomes its type OID, an equals sign and the value, which keeps the kind of
    // name visible in the text.
    Value = lexem.LexemByName("TypeId")->GetAsOID() + "=" + lexem.LexemByName("Value")->GetAsString();
  } else if (SameText(Name, "DirectoryName")) {
    DirectoryName = std::make_unique<TTlDistinguishedName>();
    DirectoryName->Parse(&lexem);
    // Value holds the display text, while DirectoryName keeps the structured name for comparisons.
    Value = DirectoryName->ToString();
  } else if (SameText(Name, "EdiPartyName")) {
    const TTlLexemInfo* assigner = lexem.LexemByName("NameAssigner");
    // The assigner is optional; without one the text starts with the equals sign, so the party
    // name stands after it in both cases.
    Value = (Present(assigner) ? assigner->GetAsString() : std::string()) + "=" +
            lexem.LexemByName("PartyName")->GetAsString();
  } else {
    Value = lexem.GetAsString();
  }
}

std::string TTlGeneralName::ToString() const {
  // Name is empty for the issuers of the older authority key identifier, which are built by hand
  // in its Parse; they print their value alone.
  if (Name.empty()) return Value;
  if (Name == "DirectoryName") return "Directory Address: " + Value;
  if (Name == "OtherName" || Name == "EdiPartyName" || Name == "Relative Name") return Name + ": " + Value;
  return Name + "=" + Value;
}

// Appends and does not clear, so callers pass a new or freshly cleared list. An absent element
// adds nothing and is no error.
void TTlGeneralNames::Parse(const TTlLexemInfo* lexem) {
  if (!Present(lexem)) return;
  lexem->ForEachValue([&](TTlLexemInfo& value) {
    auto name = std::make_unique<TTlGeneralName>();
    TTlGeneralName* raw = name.get();
    // The list owns the entry before it is filled, and raw stays usable because the list holds the
    // same object. Several Parse methods below fill their entries this way.
    Add(std::move(name));
    raw->Parse(*value.LexemByName("Name")->GetChoiceLexem());
  });
}

std::string TTlGeneralNames::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; i < Count(); ++i) parts.push_back(GetGeneralName(i)->ToString());
  return Join(parts, "; ");
}

// ===== Extensions framework ====================================================================

TTlCertificateExtension::TTlCertificateExtension() : OId(std::make_unique<TTlOId>()) {}
TTlCertificateExtension::~TTlCertificateExtension() = default;

// The OID has to be set before Parse runs: the basic constraints and authority key identifier
// classes each serve two OIDs and choose the body's description by it. Errors of Parse reach the
// caller, leaving the OID, flag and raw data already stored.
void TTlCertificateExtension::Init(std::string_view oid, bool critical, const TBytes& rawData) {
  OId->SetValue(oid);
  Critical = critical;
  RawData = rawData;
  Parse(RawData);
}

// Copies by decoding the raw data again in an object of the same class, so derived classes need no
// copying code for their parsed fields.
std::unique_ptr<TTlPersistent> TTlCertificateExtension::Clone() const {
  std::unique_ptr<TTlCertificateExtension> copy = NewOfSameClass();
  copy->Init(OId->GetValue(), Critical, RawData);
  return copy;
}

void TTlCertificateExtension::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlCertificateExtension*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  OId->Assign(other->OId.get());
  Critical = other->Critical;
  RawData = other->RawData;
  // The parsed fields are rebuilt from the raw data instead of copied, in the same order as in
  // Init: OID first, then Parse.
  Parse(RawData);
}

// The fallback for extensions without a text of their own, showing the body in hexadecimal.
std::string TTlCertificateExtension::ToString() const { return BytesToHexStr(RawData); }

namespace {

// Gives each class a plain function with the same signature, so that the table below can hold a
// pointer to it and be constexpr.
template <class T>
std::unique_ptr<TTlCertificateExtension> Make() {
  return std::make_unique<T>();
}

// Pairs an OID with the function that makes an empty extension of its class; Init fills the object
// afterwards.
struct TExtensionRow {
  std::string_view OID;
  TTlCertificateExtensionFactory Create;
};

constexpr TExtensionRow kExtensionClasses[] = {
    {"2.5.29.19", &Make<TTlCertBasicConstraintsExtension>},
    {"2.5.29.10", &Make<TTlCertBasicConstraintsExtension>},
    {"2.5.29.15", &Make<TTlCertKeyUsageExtension>},
    {"2.5.29.37", &Make<TTlCertExtendedKeyUsageExtension>},
    {"2.5.29.14", &Make<TTlCertSubjectKeyIdExtension>},
    {"2.5.29.35", &Make<TTlCertAuthorityKeyIdExtension>},
    {"2.5.29.1", &Make<TTlCertAuthorityKeyIdExtension>},
    {"2.5.29.17", &Make<TTlCertSubjectAlternativeNameExtension>},
    {"2.5.29.18", &Make<TTlCertIssuerAlternativeNameExtension>},
    {"2.5.29.9", &Make<TTlCertSubjectDirectoryAttributesExtension>},
    {"2.5.29.32", &Make<TTlCertPoliciesExtension>},
    {"2.5.29.33", &Make<TTlCertPolicyMappingsExtension>},
    {"2.5.29.31", &Make<TTlCertCRLDistributionPointsExtension>},
    {"2.5.29.46", &Make<TTlCertFreshestCRLExtension>},
    {"1.3.6.1.5.5.7.1.1", &Make<TTlCertAuthorityInfoAccessExtension>},
    {"1.3.6.1.5.5.7.1.11", &Make<TTlCertSubjectInfoAccessExtension>},
    {"2.5.29.20", &Make<TTlCRLNumberExtension>},
    {"2.5.29.27", &Make<TTlCRLDeltaIndicatorExtension>},
    {"2.5.29.28", &Make<TTlCRLIssuingDistributionPointExtension>},
    {"2.5.29.21", &Make<TTlCRLReasonCodeExtension>},
    {"2.5.29.24", &Make<TTlCRLInvalidityDateExtension>},
    {"2.5.29.29", &Make<TTlCRLCertificateIssuerExtension>},
    {"1.3.6.1.4.1.11129.2.4.2", &Make<TTlCertSignedCertificateTimestampListExtension>},
};

}  // namespace

TTlCertificateExtensionFactory ExtensionClassOfOID(std::string_view oid) {
  for (const TExtensionRow& row : kExtensionClasses) {
    if (row.OID == oid) return row.Create;
  }
  // An unknown OID is no error: the plain base class keeps it as raw data, so it can still be
  // shown and copied.
  return &Make<TTlCertificateExtension>;
}

bool TTlExtensions::IsValidationExtension(std::string_view oid) {
  static constexpr std::string_view kRead[] = {
      "2.5.29.19", "2.5.29.10", "2.5.29.15", "2.5.29.37", "2.5.29.30",
      "2.5.29.17", "2.5.29.14", "2.5.29.35", "2.5.29.1",  "2.5.29.36",
  };
  return std::find(std::begin(kRead), std::end(kRead), oid) != std::end(kRead);
}

// Replaces the list and the malformed reason. Reading goes on after a bad extension, so the
// certificate can still show the rest; the caller learns of the problem from the stored reason and
// not from an exception. An absent element gives an empty list that is not malformed.
void TTlExtensions::Parse(const TTlLexemInfo* lexem) {
  Clear();
  FMalformed.clear();
  if (!Present(lexem)) return;
  auto malformed = [&](const std::string& oid, const char* pattern) {
    // Only the first reason is kept, so the report names the earliest problem in encoded order.
    if (!FMalformed.empty()) return;
    TTlOId name;
    name.SetValue(oid);
    FMalformed = Format(pattern, {name.GetFriendlyName()});
  };
  // A certificate carries each extension at most once; a second instance could say the
  // opposite of the first (CA or not), so the list is malformed.
  std::unordered_set<std::string> seen;
  lexem->ForEachValue([&](TTlLexemInfo& item) {
    const std::string oid = item.LexemByName("ExtnID")->GetAsOID();
    const TTlLexemInfo* critical = item.LexemByName("Critical");
    // An absent flag means not critical, the default X.509 gives it.
    const bool isCritical = Present(critical) && critical->GetAsBoolean();
    const TBytes rawData = item.LexemByName("ExtnValue")->GetAsBytes();
    std::unique_ptr<TTlCertificateExtension> extension = ExtensionClassOfOID(oid)();
    // The second instance is recorded as the reason and then dropped, so the first one stays in
    // the list. This applies to unknown OIDs as well.
    if (!seen.insert(oid).second) {
      malformed(oid, "it holds the %s extension twice");
      return;
    }
    try {
      extension->Init(oid, isCritical, rawData);
      // Stands inside the try block so that a bad name in the constraints is handled like any
      // other body that cannot be read.
      if (oid == kNameConstraints) RequireReadableNameConstraints(rawData);
    } catch (const ETlError& e) {
      if (e.ErrorCode == TTlErrorCode::seTimeoutSession) throw;
      // Kept as raw data, so that the certificate still shows what it holds.
      extension = std::make_unique<TTlCertificateExtension>();
      extension->Init(oid, isCritical, rawData);
      extension->Undecodable = true;
      if (isCritical || IsValidationExtension(oid)) malformed(oid, "its %s extension cannot be read");
    }
    Add(std::move(extension));
  });
}

// ===== Certificate extension classes ==========================================================

void TTlCertBasicConstraintsExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  // The older OID has another layout, with the subject type as a bit string instead of a boolean.
  // Both forms fill the same fields, so users of this class need not know which one the
  // certificate held.
  const bool legacy = OId->GetValue() == "2.5.29.10";
  CompileBody(compiler,
              legacy ? TTlASN1Description::asn1_BASIC_CONSTRAINTS_EXTENSION_DESC
                     : TTlASN1Description::asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC,
              rawData, TBodyReading::Strict);
  if (legacy) {
    const TTlLexemInfo* type = compiler.GetValueByName("SubjectType");
    const TBytes bits = Present(type) ? type->GetAsBytes() : TBytes();
    // The first bit of the subject type means CA: a first octet of 0x80 gives true, while 0x40 or
    // an empty bit string gives false.
    CA = !bits.empty() && (bits[0] & 0x80) != 0;
  } else {
    const TTlLexemInfo* ca = compiler.GetValueByName("CA");
    // An absent flag reads as false, so an empty basic constraints body describes a certificate
    // that is no CA.
    CA = Present(ca) && ca->GetAsBoolean();
  }
  const TTlLexemInfo* len = compiler.GetValueByName("Len");
  // PathLengthConstraint is 0 both for an absent limit and for a limit of zero, and only this flag
  // tells them apart: a CA with no limit, or one that may have no further CA below it. Check the
  // flag before using the number.
  HasPathLengthConstraint = Present(len);
  PathLengthConstraint = HasPathLengthConstraint ? static_cast<int32_t>(ReadSmallInteger(*len)) : 0;
}

std::string TTlCertBasicConstraintsExtension::ToString() const {
  return std::string("Subject Type=") + (CA ? "CA" : "End Entity") + "; Path Length Constraint=" +
         (HasPathLengthConstraint ? std::to_string(PathLengthConstraint) : std::string("None"));
}

namespace {

// Indexed by the ordinal of TTlKeyUsageFlag, which is also the bit number in the extension; all
// three orders have to stay the same.
constexpr std::string_view kKeyUsageNames[] = {
    "Digital Signature", "Non-Repudiation", "Key Encipherment", "Data Encipherment", "Key Agreement",
    "Certificate Signing", "CRL Signing", "Encipher Only", "Decipher Only",
};

}  // namespace

void TTlCertKeyUsageExtension::Parse(const TBytes& rawData) {
  // Emptied before decoding, so a body that cannot be read leaves no usage allowed from an earlier
  // parse.
  KeyUsage = {};
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_KEY_USAGE_EXTENSION_DESC, rawData);
  const TTlLexemInfo* data = compiler.GetValueByName("Data");
  // The content octets after the unused-bits octet; the unused-bits count is not applied.
  const TBytes content = ContentOf(*data);
  if (content.size() >= 2) {
    // Bit 0 is the highest bit of the octet. For the content 01 06, the octet 0000 0110 sets bits
    // 5 and 6, which are certificate signing and CRL signing.
    for (int bit = 0; bit < 8; ++bit) {
      if ((content[1] & (0x80 >> bit)) != 0) KeyUsage.Include(static_cast<TTlKeyUsageFlag>(bit));
    }
  }
  // The ninth usage does not fit into the first octet of bits and is the top bit of the second. A
  // body with only one octet of bits simply lacks it.
  if (content.size() >= 3 && (content[2] & 0x80) != 0) KeyUsage.Include(TTlKeyUsageFlag::kuDecipherOnly);
}

std::string TTlCertKeyUsageExtension::ToString() const {
  std::vector<std::string> parts;
  for (int i = 0; i < 9; ++i) {
    if (KeyUsage.Contains(static_cast<TTlKeyUsageFlag>(i))) parts.emplace_back(kKeyUsageNames[i]);
  }
  return Join(parts, ", ");
}

// Read strictly, since these purposes decide whether a certificate may serve TLS. The purposes are
// kept as OIDs in encoded order, unknown ones included.
void TTlCertExtendedKeyUsageExtension::Parse(const TBytes& rawData) {
  CreateOrClear(Usages);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC, rawData, TBodyReading::Strict);
  const TTlLexemInfo* usage = compiler.GetValueByName("Usage");
  usage->ForEachValue(
      [&](TTlLexemInfo& value) { Usages->Add(std::make_unique<TTlOId>(value.LexemByName("ID")->GetAsOID())); });
}

std::string TTlCertExtendedKeyUsageExtension::ToString() const {
  std::vector<std::string> parts;
  // The list does not exist before the first Parse, so it is tested here; the other ToString
  // methods below guard their lists likewise.
  for (int32_t i = 0; Usages && i < Usages->Count(); ++i) {
    const TTlOId* oid = Usages->GetOID(i);
    parts.push_back(oid->GetFriendlyName() + " (" + oid->GetValue() + ")");
  }
  return Join(parts, ", ");
}

void TTlCertSubjectKeyIdExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_SUBJECT_KEY_ID_EXTENSION_DESC, rawData);
  // Kept as hexadecimal text in the same form as the authority's KeyIdentifier, so the two can be
  // compared as strings.
  KeyIdentifier = BytesToHexStr(compiler.GetValueByName("Data")->GetAsBytes());
}

void TTlCertAuthorityKeyIdExtension::Parse(const TBytes& rawData) {
  CreateOrClear(CertIssuer);
  // The two OIDs differ in how the issuer is written: general names in the current form, plain
  // directory names in the older one.
  const bool legacy = OId->GetValue() == "2.5.29.1";
  TTlASN1Compiler compiler;
  CompileBody(compiler,
              legacy ? TTlASN1Description::asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2
                     : TTlASN1Description::asn1_AUTHORITY_KEY_ID_EXTENSION_DESC,
              rawData);
  TTlLexemInfo* root = compiler.GetRoot();
  const TTlLexemInfo* keyId = root->LexemByName("KeyID");
  // Key identifier, serial number and issuer are each optional. A missing one leaves an empty text
  // or list, which means not stated and must not be taken for a mismatch.
  KeyIdentifier = Present(keyId) ? BytesToHexStr(keyId->GetAsBytes()) : std::string();
  const TTlLexemInfo* serial = root->LexemByName("SerialNumber");
  CertSerialNumber = Present(serial) ? serial->GetAsString() : std::string();
  const TTlLexemInfo* issuer = root->LexemByName("Issuer");
  if (!Present(issuer)) return;
  if (!legacy) {
    RequireReadableNames(issuer);
    CertIssuer->Parse(issuer);
    return;
  }
  // Each directory name of the older form is wrapped in a TTlGeneralName, so that CertIssuer has
  // one type for both forms. Name is left empty, and ToString then prints the value alone.
  issuer->ForEachValue([&](TTlLexemInfo& value) {
    auto name = std::make_unique<TTlGeneralName>();
    name->DirectoryName = std::make_unique<TTlDistinguishedName>();
    name->DirectoryName->Parse(value.LexemByName("DirectoryName"));
    name->Value = name->DirectoryName->ToString();
    CertIssuer->Add(std::move(name));
  });
}

std::string TTlCertAuthorityKeyIdExtension::ToString() const {
  std::string out = "KeyID=" + KeyIdentifier;
  if (CertIssuer && CertIssuer->Count() > 0) out += "; \r\nCertificate Issuer: \r\n" + CertIssuer->ToString();
  if (!CertSerialNumber.empty()) out += "; \r\nCertificate SerialNumber=" + CertSerialNumber;
  return out;
}

void TTlCertAlternativeNameExtension::Parse(const TBytes& rawData) {
  CreateOrClear(GeneralNames);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_ALTERNATIVE_NAME_EXTENSION_DESC, rawData);
  const TTlLexemInfo* names = compiler.GetValueByName("GeneralNames");
  // All names are checked before the first is stored: one unreadable name makes the whole
  // extension unreadable, rather than leaving a list that silently lacks it.
  RequireReadableNames(names);
  GeneralNames->Parse(names);
}

std::string TTlCertAlternativeNameExtension::ToString() const {
  return GeneralNames ? GeneralNames->ToString() : std::string();
}

void TTlCertSubjectDirectoryAttributesExtension::Parse(const TBytes& rawData) {
  CreateOrClear(Attributes);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC, rawData);
  const TTlLexemInfo* list = compiler.GetValueByName("Attributes");
  list->ForEachValue([&](TTlLexemInfo& value) {
    auto attribute = std::make_unique<TTlPKCS7Attribute>();
    TTlPKCS7Attribute* raw = attribute.get();
    Attributes->Add(std::move(attribute));
    // TTlPKCS7Attribute::Parse clears and fills the attribute, so the empty object already in the
    // list becomes complete here.
    raw->Parse(value);
  });
  // A SEQUENCE of one attribute or more: an empty one says nothing and is malformed.
  if (Attributes->Count() == 0) throw ETlError(TTlErrorCode::seWrongExtensionData);
}

std::string TTlCertSubjectDirectoryAttributesExtension::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; Attributes && i < Attributes->Count(); ++i) {
    const TTlPKCS7Attribute* attribute = Attributes->GetAttribute(i);
    std::vector<std::string> values;
    for (int32_t j = 0; j < attribute->GetValueCount(); ++j) values.push_back(attribute->GetValue(j)->GetAsString());
    parts.push_back(attribute->OId->GetFriendlyName() + ": " + Join(values, ", "));
  }
  return Join(parts, "; \r\n");
}

// ---- policies -----------------------------------------------------------------------------------

std::unique_ptr<TTlPersistent> TTlPolicy::Clone() const {
  auto copy = std::make_unique<TTlPolicy>();
  copy->Assign(this);
  return copy;
}

void TTlPolicy::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlPolicy*>(source);
  if (other == nullptr) RaiseAssignError(source);
  // No test for self-assignment is needed, since a string and a vector can both be assigned to
  // themselves.
  PolicyIdentifier = other->PolicyIdentifier;
  Qualifiers = other->Qualifiers;
}

void TTlCertPoliciesExtension::Parse(const TBytes& rawData) {
  CreateOrClear(Policies);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CERTIFICATE_POLICIES_EXTENSION_DESC, rawData);
  const TTlLexemInfo* list = compiler.GetValueByName("Policies");
  list->ForEachValue([&](TTlLexemInfo& element) {
    auto policy = std::make_unique<TTlPolicy>();
    TTlPolicy* raw = policy.get();
    Policies->Add(std::move(policy));
    raw->PolicyIdentifier = element.LexemByName("Identifier")->GetAsOID();
    const TTlLexemInfo* qualifiers = element.LexemByName("Qualifiers");
    // Leaves the lambda for this one policy only; the loop goes on with the next. A policy without
    // qualifiers is normal.
    if (!Present(qualifiers)) return;
    qualifiers->ForEachValue([&](TTlLexemInfo& q) {
      TTlQualifier qualifier;
      qualifier.QualifierId = q.LexemByName("QualifierId")->GetAsOID();
      TTlLexemInfo* chosen = q.LexemByName("Qualifier")->GetChoiceLexem();
      // The qualifier's OID and the alternative actually encoded are read independently, so they
      // have to agree: 1.3.6.1.5.5.7.2.1 goes with a CPS address and 1.3.6.1.5.5.7.2.2 with a user
      // notice.
      if (qualifier.QualifierId == "1.3.6.1.5.5.7.2.1") {
        if (chosen->Name != "CPSuri") RaiseWrongExtension();
        qualifier.CPSuri = chosen->GetAsString();
      } else if (qualifier.QualifierId == "1.3.6.1.5.5.7.2.2") {
        if (chosen->Name != "UserNotice") RaiseWrongExtension();
        const TTlLexemInfo* reference = chosen->LexemByName("NoticeRef");
        // Of the notice reference only the organization is kept; both it and the explicit text are
        // optional and stay empty when absent.
        if (Present(reference)) qualifier.Organization = reference->GetValueByName("Organization")->GetAsString();
        const TTlLexemInfo* text = chosen->GetValueByName("ExplicitText");
        if (Present(text)) qualifier.ExplicitText = text->GetAsString();
      } else {
        RaiseWrongExtension();
      }
      raw->Qualifiers.push_back(std::move(qualifier));
    });
  });
}

// Numbers count from 1, so the second qualifier of the first policy is headed [1,2]. Parse lets
// only two kinds of qualifier through, which is why everything but a CPS address is printed as a
// user notice.
std::string TTlCertPoliciesExtension::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; Policies && i < Policies->Count(); ++i) {
    const TTlPolicy* policy = Policies->GetPolicy(i);
    const std::string n = std::to_string(i + 1);
    std::string text = "[" + n + "]Certificate Policy: \r\nPolicy Identifier=" +
                       TTlOId(policy->PolicyIdentifier).GetFriendlyName();
    for (size_t m = 0; m < policy->Qualifiers.size(); ++m) {
      const TTlQualifier& q = policy->Qualifiers[m];
      text += "; \r\n[" + n + "," + std::to_string(m + 1) + "]Policy Qualifier Info: \r\nPolicy Qualifier Id=" +
              TTlOId(q.QualifierId).GetFriendlyName() + "; Qualifier: ";
      if (q.QualifierId == "1.3.6.1.5.5.7.2.1") {
        text += q.CPSuri;
      } else {
        if (!q.Organization.empty()) text += "Organization=" + q.Organization + "; ";
        text += "Explicit Text=" + q.ExplicitText;
      }
    }
    parts.push_back(std::move(text));
  }
  return Join(parts, "; \r\n");
}

TTlPolicyMapping::TTlPolicyMapping()
    : IssuerDomainPolicy(std::make_unique<TTlOId>()), SubjectDomainPolicy(std::make_unique<TTlOId>()) {}

TTlPolicyMapping::TTlPolicyMapping(std::string_view issuerDomainPolicy, std::string_view subjectDomainPolicy)
    : IssuerDomainPolicy(std::make_unique<TTlOId>(issuerDomainPolicy)),
      SubjectDomainPolicy(std::make_unique<TTlOId>(subjectDomainPolicy)) {}

std::unique_ptr<TTlPersistent> TTlPolicyMapping::Clone() const {
  auto copy = std::make_unique<TTlPolicyMapping>();
  copy->Assign(this);
  return copy;
}

void TTlPolicyMapping::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlPolicyMapping*>(source);
  if (other == nullptr) RaiseAssignError(source);
  // Both members are assigned in place and ignore assignment to themselves, so this method needs
  // no such test of its own.
  IssuerDomainPolicy->Assign(other->IssuerDomainPolicy.get());
  SubjectDomainPolicy->Assign(other->SubjectDomainPolicy.get());
}

void TTlCertPolicyMappingsExtension::Parse(const TBytes& rawData) {
  CreateOrClear(PolicyMappings);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_POLICY_MAPPINGS_EXTENSION_DESC, rawData);
  const TTlLexemInfo* list = compiler.GetValueByName("PolicyMappings");
  list->ForEachValue([&](TTlLexemInfo& element) {
    // The pair is directional: the issuer's policy comes first and the subject's equivalent
    // second, both here and in the constructor.
    PolicyMappings->Add(std::make_unique<TTlPolicyMapping>(element.LexemByName("IssuerDomainPolicy")->GetAsOID(),
                                                           element.LexemByName("SubjectDomainPolicy")->GetAsOID()));
  });
}

std::string TTlCertPolicyMappingsExtension::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; PolicyMappings && i < PolicyMappings->Count(); ++i) {
    const TTlPolicyMapping* m = PolicyMappings->GetPolicyMapping(i);
    parts.push_back("Issuer Domain Policy=" + m->IssuerDomainPolicy->GetFriendlyName() +
                    ", Subject Domain Policy=" + m->SubjectDomainPolicy->GetFriendlyName());
  }
  return Join(parts, "; \r\n");
}

// ---- information access -------------------------------------------------------------------------

TTlInfoAccess::TTlInfoAccess()
    : AccessMethod(std::make_unique<TTlOId>()), AccessLocation(std::make_unique<TTlGeneralName>()) {}
TTlInfoAccess::~TTlInfoAccess() = default;

std::unique_ptr<TTlPersistent> TTlInfoAccess::Clone() const {
  auto copy = std::make_unique<TTlInfoAccess>();
  copy->Assign(this);
  return copy;
}

void TTlInfoAccess::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlInfoAccess*>(source);
  if (other == nullptr) RaiseAssignError(source);
  AccessMethod->Assign(other->AccessMethod.get());
  AccessLocation->Assign(other->AccessLocation.get());
}

namespace {

// Shared by the authority and subject forms, which differ only in the description and the name of
// its root element; rootName has to be the root that the given description defines. The inner
// description is the element of one entry and hides the parameter.
void ParseInfoAccess(std::unique_ptr<TTlInfoAccessList>& list, TTlASN1Description description,
                     std::string_view rootName, const TBytes& rawData) {
  CreateOrClear(list);
  TTlASN1Compiler compiler;
  CompileBody(compiler, description, rawData);
  const TTlLexemInfo* root = compiler.GetValueByName(rootName);
  root->ForEachValue([&](TTlLexemInfo& value) {
    const TTlLexemInfo* description = value.LexemByName("AccessDescription");
    auto access = std::make_unique<TTlInfoAccess>();
    TTlInfoAccess* raw = access.get();
    list->Add(std::move(access));
    raw->AccessMethod->SetValue(description->LexemByName("AccessMethod")->GetAsOID());
    // The location is an ordinary general name, so the chosen alternative is handed to
    // TTlGeneralName::Parse as everywhere else.
    raw->AccessLocation->Parse(*description->LexemByName("AccessLocation")->GetChoiceLexem());
  });
}

// Common text for both information access extensions. A null list gives an empty text, so it can
// be called before any Parse.
std::string InfoAccessText(const TTlInfoAccessList* list, std::string_view title) {
  std::vector<std::string> parts;
  for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
    const TTlInfoAccess* access = list->GetInfoAccess(i);
    parts.push_back("[" + std::to_string(i + 1) + "]" + std::string(title) + " \r\nAccess Method=" +
                    access->AccessMethod->GetFriendlyName() + " (" + access->AccessMethod->GetValue() +
                    "); \r\nAlternative Name: " + access->AccessLocation->ToString());
  }
  return Join(parts, "; \r\n");
}

}  // namespace

void TTlCertAuthorityInfoAccessExtension::Parse(const TBytes& rawData) {
  ParseInfoAccess(AccessDescriptions, TTlASN1Description::asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC,
                  "AuthorityInfoAccess", rawData);
}

std::string TTlCertAuthorityInfoAccessExtension::ToString() const {
  return InfoAccessText(AccessDescriptions.get(), "Authority Info Access");
}

void TTlCertSubjectInfoAccessExtension::Parse(const TBytes& rawData) {
  ParseInfoAccess(AccessDescriptions, TTlASN1Description::asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC,
                  "SubjectInfoAccess", rawData);
}

std::string TTlCertSubjectInfoAccessExtension::ToString() const {
  return InfoAccessText(AccessDescriptions.get(), "Subject Info Access");
}

// ===== Revocation extension classes ==========================================================

namespace {

// Indexed by the ordinal of TTlCRLReason, not by the reason code in a revocation list: code 9 is
// crPrivilegeWithdrawn, whose name stands at index 6 here. A change to the enum's order has to be
// repeated in this table.
constexpr std::string_view kReasonNames[] = {
    "Key Compromise",  "CA Compromise",       "Affiliation Changed", "Superseded",      "Cessation Of Operation",
    "Certificate Hold", "Privilege Withdrawn", "AA Compromise",       "Remove From CRL", "Unspecified",
};

// The names of a distribution point: a full name, or one "Relative Name" entry.
// Makes names when the element is present.
void ParseDistributionPointName(const TTlLexemInfo* element, std::unique_ptr<TTlGeneralNames>& names) {
  if (!Present(element)) return;
  // An absent element returns above and leaves a null pointer null, so a distribution point
  // without a name stays distinguishable from one with an empty list. An existing list is appended
  // to.
  if (!names) names = std::make_unique<TTlGeneralNames>();
  TTlLexemInfo* chosen = const_cast<TTlLexemInfo*>(element)->GetChoiceLexem();
  if (chosen->Name == "FullName") {
    names->Parse(chosen);
  } else if (chosen->Name == "NameRelativeToCRLIssuer") {
    // A relative name has no general name of its own, so it is stored as text under the made-up
    // kind Relative Name, which TTlGeneralName::ToString knows.
    TTlRelativeDistinguishedName rdn;
    rdn.Parse(chosen);
    auto name = std::make_unique<TTlGeneralName>();
    name->Name = "Relative Name";
    name->Value = rdn.ToString();
    names->Add(std::move(name));
  }
}

// Null stays null, so a copied distribution point still shows which of its names were absent.
std::unique_ptr<TTlGeneralNames> CopyOfNames(const TTlGeneralNames* names) {
  if (names == nullptr) return nullptr;
  auto copy = std::make_unique<TTlGeneralNames>();
  copy->Assign(names);
  return copy;
}

std::string NamesText(const TTlGeneralNames* names) { return names != nullptr ? names->ToString() : std::string(); }

}  // namespace

TTlCRLDistributionPoint::TTlCRLDistributionPoint() = default;
TTlCRLDistributionPoint::~TTlCRLDistributionPoint() = default;

std::unique_ptr<TTlPersistent> TTlCRLDistributionPoint::Clone() const {
  auto copy = std::make_unique<TTlCRLDistributionPoint>();
  copy->Assign(this);
  return copy;
}

void TTlCRLDistributionPoint::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlCRLDistributionPoint*>(source);
  if (other == nullptr) RaiseAssignError(source);
  if (other == this) return;
  DistributionPointName = CopyOfNames(other->DistributionPointName.get());
  Reasons = other->Reasons;
  CRLIssuer = CopyOfNames(other->CRLIssuer.get());
}

void TTlCRLDistributionPoint::ParseReasons(const TTlLexemInfo* lexem, TTlCRLReasons& reasons) {
  reasons = {};
  if (!Present(lexem)) return;
  const TBytes content = ContentOf(*lexem);
  using enum TTlCRLReason;
  // Lists the reasons for bits 1 to 7 of the bit string. Bit 0 (0x80) is left out, so the mask
  // starts at 0x40: an octet of 0x60 gives crKeyCompromise and crCACompromise.
  constexpr TTlCRLReason kFirstOctet[] = {crKeyCompromise,         crCACompromise,    crAffiliationChanged,
                                          crSuperseded,            crCessationOfOperation, crCertificateHold,
                                          crPrivilegeWithdrawn};
  // Octet 0 of the content counts the unused bits, so the reasons start at octet 1 and shorter
  // content sets none.
  if (content.size() >= 2) {
    for (int bit = 0; bit < 7; ++bit) {
      if ((content[1] & (0x40 >> bit)) != 0) reasons.Include(kFirstOctet[bit]);
    }
  }
  // Reason bit 8 is the top bit of the second octet of bits, which encoders leave out when it is
  // not set.
  if (content.size() >= 3 && (content[2] & 0x80) != 0) reasons.Include(crAACompromise);
}

// Joins the names of the set reasons in enum order. An empty set gives an empty text, which
// callers use to leave out the whole line.
std::string TTlCRLDistributionPoint::ReasonsToString(TTlCRLReasons reasons) {
  std::vector<std::string> parts;
  for (int i = 0; i < 10; ++i) {
    if (reasons.Contains(static_cast<TTlCRLReason>(i))) parts.emplace_back(kReasonNames[i]);
  }
  return Join(parts, ", ");
}

void TTlCertCRLDistributionPointsExtension::Parse(const TBytes& rawData) {
  CreateOrClear(CRLDistributionPoints);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC, rawData);
  const TTlLexemInfo* list = compiler.GetValueByName("CRLDistributionPoints");
  list->ForEachValue([&](TTlLexemInfo& element) {
    auto point = std::make_unique<TTlCRLDistributionPoint>();
    TTlCRLDistributionPoint* raw = point.get();
    CRLDistributionPoints->Add(std::move(point));
    // All three parts of a distribution point are optional. An absent name or issuer leaves its
    // pointer null, and absent reasons leave an empty set.
    ParseDistributionPointName(element.LexemByName("DistributionPoint"), raw->DistributionPointName);
    TTlCRLDistributionPoint::ParseReasons(element.LexemByName("Reasons"), raw->Reasons);
    const TTlLexemInfo* issuer = element.LexemByName("CRLIssuer");
    if (Present(issuer)) {
      raw->CRLIssuer = std::make_unique<TTlGeneralNames>();
      raw->CRLIssuer->Parse(issuer);
    }
  });
}

std::string TTlCertCRLDistributionPointsExtension::ToString() const {
  std::vector<std::string> parts;
  for (int32_t i = 0; CRLDistributionPoints && i < CRLDistributionPoints->Count(); ++i) {
    const TTlCRLDistributionPoint* point = CRLDistributionPoints->GetCRLDistributionPoint(i);
    std::string text = "[" + std::to_string(i + 1) + "]CRL Distribution Point \r\n";
    // NamesText gives an empty text for both a null and an empty list, so a missing part adds no
    // heading.
    const std::string names = NamesText(point->DistributionPointName.get());
    if (!names.empty()) text += "Distribution Point Name: \r\n" + names;
    const std::string reasons = TTlCRLDistributionPoint::ReasonsToString(point->Reasons);
    if (!reasons.empty()) text += "; \r\nCRL Reasons=" + reasons;
    const std::string issuer = NamesText(point->CRLIssuer.get());
    if (!issuer.empty()) text += "; \r\nCRL Issuer: \r\n" + issuer;
    parts.push_back(std::move(text));
  }
  return Join(parts, "; \r\n");
}

void TTlCRLNumberExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_NUMBER_EXTENSION_DESC, rawData);
  // Kept as text, since the number of a revocation list may be longer than a machine integer
  // holds.
  CRLNumber = compiler.GetValueByName("CRLNumber")->GetAsString();
}

void TTlCRLDeltaIndicatorExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  // A delta list names its base list by a plain number of the same form, hence the description of
  // the CRL number.
  CompileBody(compiler, TTlASN1Description::asn1_CRL_NUMBER_EXTENSION_DESC, rawData);
  BaseCRLNumber = compiler.GetValueByName("CRLNumber")->GetAsString();
}

void TTlCRLIssuingDistributionPointExtension::Parse(const TBytes& rawData) {
  // The list exists after each parse even when the extension names no distribution point, so here
  // an absent name shows as an empty list and not as null.
  CreateOrClear(DistributionPointName);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC, rawData);
  TTlLexemInfo* root = compiler.GetRoot();
  ParseDistributionPointName(root->LexemByName("DistributionPoint"), DistributionPointName);
  TTlCRLDistributionPoint::ParseReasons(root->LexemByName("OnlySomeReasons"), OnlySomeReasons);
  auto flag = [&](std::string_view name) {
    const TTlLexemInfo* e = root->LexemByName(name);
    // Each flag may be left out of the encoding and then counts as false.
    return Present(e) && e->GetAsBoolean();
  };
  IndirectCRL = flag("IndirectCRL");
  OnlyContainsUserCerts = flag("OnlyContainsUserCerts");
  OnlyContainsCACerts = flag("OnlyContainsCACerts");
  OnlyContainsAttributeCerts = flag("OnlyContainsAttributeCerts");
}

std::string TTlCRLIssuingDistributionPointExtension::ToString() const {
  auto word = [](bool b) { return std::string(b ? "True" : "False"); };
  std::string text = "Issuing CRL Distribution Point \r\n";
  const std::string names = DistributionPointName ? DistributionPointName->ToString() : std::string();
  if (!names.empty()) text += "Distribution Point Name: \r\n" + names + "\r\n";
  text += "Only Contains User Certs=" + word(OnlyContainsUserCerts) + "; \r\n";
  text += "Only Contains CA Certs=" + word(OnlyContainsCACerts) + "; \r\n";
  const std::string reasons = TTlCRLDistributionPoint::ReasonsToString(OnlySomeReasons);
  if (!reasons.empty()) text += "Only Some Reasons=" + reasons + "; \r\n";
  text += "Indirect CRL=" + word(IndirectCRL) + "; \r\n";
  text += "Only Contains Attribute Certs=" + word(OnlyContainsAttributeCerts);
  return text;
}

void TTlCRLReasonCodeExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_REASON_EXTENSION_DESC, rawData);
  using enum TTlCRLReason;
  // Maps the codes used in revocation lists to the enum, whose order differs. The codes not
  // listed, among them 0 and 7, become crUnspecified rather than an error.
  switch (compiler.GetValueByName("CRLReason")->GetAsInteger()) {
    case 1: Reason = crKeyCompromise; break;
    case 2: Reason = crCACompromise; break;
    case 3: Reason = crAffiliationChanged; break;
    case 4: Reason = crSuperseded; break;
    case 5: Reason = crCessationOfOperation; break;
    case 6: Reason = crCertificateHold; break;
    case 8: Reason = crRemoveFromCRL; break;
    case 9: Reason = crPrivilegeWithdrawn; break;
    case 10: Reason = crAACompromise; break;
    default: Reason = crUnspecified; break;
  }
}

std::string TTlCRLReasonCodeExtension::ToString() const {
  return "CRL Reason: " + std::string(kReasonNames[static_cast<size_t>(Reason)]);
}

void TTlCRLInvalidityDateExtension::Parse(const TBytes& rawData) {
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC, rawData);
  // Converted to the date type used for display; a body that is no date raises and leaves the
  // extension as raw data.
  InvalidityDate = compiler.GetValueByName("InvalidityDate")->GetAsDateTime();
}

std::string TTlCRLInvalidityDateExtension::ToString() const {
  return "Invalidity Date: " + FormatSqlDateTime(InvalidityDate);
}

void TTlCRLCertificateIssuerExtension::Parse(const TBytes& rawData) {
  CreateOrClear(CertificateIssuer);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC, rawData);
  CertificateIssuer->Parse(compiler.GetValueByName("CertificateIssuer"));
}

std::string TTlCRLCertificateIssuerExtension::ToString() const {
  return "Certificate Issuer: \r\n" + (CertificateIssuer ? CertificateIssuer->ToString() : std::string());
}

// ===== Signed certificate timestamps ==========================================================

std::unique_ptr<TTlPersistent> TTlSignedCertificateTimestamp::Clone() const {
  auto copy = std::make_unique<TTlSignedCertificateTimestamp>();
  copy->Assign(this);
  return copy;
}

void TTlSignedCertificateTimestamp::Assign(const TTlPersistent* source) {
  const auto* other = dynamic_cast<const TTlSignedCertificateTimestamp*>(source);
  if (other == nullptr) RaiseAssignError(source);
  // Copies field by field, so a new field of a timestamp has to be added here as well to survive
  // Clone.
  Version = other->Version;
  LogID = other->LogID;
  Timestamp = other->Timestamp;
  HashAlgorithm = other->HashAlgorithm;
  SignatureAlgorithm = other->SignatureAlgorithm;
  Signature = other->Signature;
}

// Reads one timestamp of the TLS wire format starting at pos. Lengths and numbers are written
// highest octet first, and the layout has no ASN.1 tags.
void TTlSignedCertificateTimestamp::Parse(const TBytes& data, size_t pos) {
  if (pos >= data.size()) RaiseWrongExtension();
  Version = data[pos];
  // Version 0 is the only layout known here. An entry of a later version stays in the list with
  // its version alone, and the other fields keep their initial values.
  if (Version != 0) return;
  const size_t end = data.size();
  // 47 is the size of the parts each entry has: version 1, log 32, time 8, extension length 2, the
  // two algorithm octets and signature length 2. The test lets the fixed offsets up to pos + 42 be
  // read without further checks.
  if (end - pos < 47) RaiseWrongExtension();
  LogID.assign(data.begin() + static_cast<std::ptrdiff_t>(pos + 1), data.begin() + static_cast<std::ptrdiff_t>(pos + 33));
  const uint64_t ms = GetUInt64BE(data.data() + pos + 33);
  // Turns milliseconds since 1970 into a day count in which 1 January 1970 is day 25569, then adds
  // the local zone's offset. 43200000 ms is half a day and gives 25569.5 before that offset.
  Timestamp = static_cast<double>(ms) / 86400000.0 + 25569.0 + GetLocaltimeZoneOffset();
  const size_t extensionsLength = (size_t(data[pos + 41]) << 8) | data[pos + 42];
  // Skips the timestamp's own extensions unread. Without any, at is pos + 43; the following test
  // makes sure the two algorithm octets and the signature length can be read.
  size_t at = pos + 43 + extensionsLength;
  if (at + 4 > end) RaiseWrongExtension();
  using enum TTlHashAlgorithm;
  // These are the hash and signature codes of TLS 1.2. The octets 04 03 give haSHA256 and aaEC.
  switch (data[at]) {
    case 1: HashAlgorithm = haMD5; break;
    case 2: HashAlgorithm = haSHA1; break;
    case 3: HashAlgorithm = haSHA224; break;
    case 4: HashAlgorithm = haSHA256; break;
    case 5: HashAlgorithm = haSHA384; break;
    case 6: HashAlgorithm = haSHA512; break;
    default: HashAlgorithm = haNone; break;
  }
  switch (data[at + 1]) {
    case 2: SignatureAlgorithm = TTlAsymmetricAlgorithm::aaDSA; break;
    case 3: SignatureAlgorithm = TTlAsymmetricAlgorithm::aaEC; break;
    default: SignatureAlgorithm = TTlAsymmetricAlgorithm::aaRSA; break;
  }
  const size_t signatureLength = (size_t(data[at + 2]) << 8) | data[at + 3];
  at += 4;
  // An empty signature is refused. The subtraction cannot wrap around, because the test above has
  // left at no greater than end.
  if (signatureLength == 0 || signatureLength > end - at) RaiseWrongExtension();
  Signature.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + signatureLength));
}

std::string TTlSignedCertificateTimestamp::ToString() const {
  // The wire value counts from 0, so version 0 is shown as v1.
  std::string out = "v" + std::to_string(Version + 1) + "\r\n";
  out += BytesToHexStr(LogID) + "\r\n";
  out += FormatSqlDateTime(Timestamp) + "\r\n";
  out += CipherFactory::HashAlgorithmToName(HashAlgorithm) + "\r\n";
  out += CipherFactory::PublicKeyAlgorithmToName(SignatureAlgorithm) + "\r\n";
  out += BytesToHexStr(Signature) + "\r\n";
  return out;
}

std::string TTlSignedCertificateTimestampList::ToString() const {
  std::string out;
  for (int32_t i = 0; i < Count(); ++i) out += GetSCT(i)->ToString() + "\r\n";
  return out;
}

// The extension wraps a TLS vector in an octet string: two octets of total length, then entries
// that each start with their own two-octet length. An entry of 48 octets gives an inner length of
// 48, a total of 50 and 52 octets altogether.
void TTlCertSignedCertificateTimestampListExtension::Parse(const TBytes& rawData) {
  CreateOrClear(SCTList);
  TTlASN1Compiler compiler;
  CompileBody(compiler, TTlASN1Description::asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC, rawData);
  const TBytes items = compiler.GetRoot()->GetAsBytes();
  if (items.size() < 2) RaiseWrongExtension();
  const size_t length = (size_t(items[0]) << 8) | items[1];
  // The stated length has to cover the octets exactly, so neither a cut-off list nor data after it
  // is accepted.
  if (length < 2 || length + 2 != items.size()) RaiseWrongExtension();
  size_t pos = 2;
  // pos never passes the end, since each entry's length is checked against what is left, so the
  // unsigned subtraction stays correct.
  while (items.size() - pos >= 2) {
    const size_t n = (size_t(items[pos]) << 8) | items[pos + 1];
    pos += 2;
    // Zero is refused because an entry always holds at least its version octet. The error drops
    // the whole list, entries already read included, when TTlExtensions::Parse replaces this
    // extension by its raw form.
    if (n == 0 || n > items.size() - pos) RaiseWrongExtension();
    auto sct = std::make_unique<TTlSignedCertificateTimestamp>();
    TTlSignedCertificateTimestamp* raw = sct.get();
    SCTList->Add(std::move(sct));
    raw->Parse(items, pos);
    pos += n;
  }
}

}  // namespace orv
