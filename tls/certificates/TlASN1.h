// ASN.1 for the X.509 code: the schema language in which every DER structure of the TLS
// stack is described, the element tree that a compiled description becomes, the value
// conversions of its elements, and the compiler that binds DER input to a copy of a
// compiled description or builds DER from one.
//
// Callers reach elements by the names the schema texts give them ("TBSCertificate",
// "DNSName", "R") and never handle tags or lengths. The bound input is a byte range (in
// place of a stream): the compiler keeps its own copy of byte input, or refers to a
// caller's buffer that must outlive every read of a value.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Sets.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// Ordinals index ASN1TypeKeywords and are kept in ChoiceTypes sets: never reorder.
enum class TTlASN1DataType : uint8_t {
  dtAny = 0,
  dtImplicitArray,
  dtChoice,
  dtSimpleChoice,
  dtBoolean,
  dtInteger,
  dtBit,
  dtOctetString,
  dtNull,
  dtObjectIdentifier,
  dtEnumerated,
  dtUTF8String,
  dtNumericString,
  dtPrintableString,
  dtTeletexString,
  dtVideotexString,
  dtIA5String,
  dtGraphicString,
  dtVisibleString,
  dtGeneralString,
  dtUniversalString,
  dtBMPString,
  dtUTCTime,
  dtGeneralizedTime,
  dtSequence,
  dtSet,
};
inline constexpr int kASN1DataTypeCount = 26;

// The descriptions, by number; each has one schema text in ASN1DescriptionTexts.
enum class TTlASN1Description : uint8_t {
  asn1_CERTIFICATE_DESC = 0,
  asn1_EC_SIGN_DESC,
  asn1_X25519_PUBLIC_KEY_PARAMS_DESC,
  asn1_EC_DOMAIN_PARAMS_DESC,
  asn1_RSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_RSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_DSA_PUBLIC_KEY_PKCS1_DESC,
  asn1_DSA_PRIVATE_KEY_PKCS1_DESC,
  asn1_EC_PUBLIC_KEY_DESC,
  asn1_EC_POINT_DESC,
  asn1_EC_PRIVATE_KEY_DESC,  // 10
  asn1_RSA_PKCS8_KEY_DESC,
  asn1_DSA_PKCS8_KEY_DESC,
  asn1_Ed25519_PKCS8_KEY_DESC,
  asn1_EC_PKCS8_KEY_DESC,
  asn1_PRIVATE_KEY_PKCS8_PBES2ENC_DESC,
  asn1_RSAES_OAEP_PARAMS_DESC,
  asn1_RSASSA_PSS_PARAMS_DESC,
  asn1_ATTR_AND_VALUE_DESC,
  asn1_ATTRIBUTE_DESC,
  asn1_RDN_FORMAT,  // 20
  asn1_DISTINGUISHED_NAME_FORMAT,
  asn1_ISSUER_AND_SERIAL_NUMBER_DESC,
  asn1_SUBJECT_KEY_IDENTIFIER_DESC,
  asn1_RECIPIENT_KEY_IDENTIFIER_DESC,
  asn1_PUBLIC_KEY_DESC,
  asn1_SMIME_ATTRIBUTE_DESC,
  asn1_SIGNER_INFO_DESC,
  asn1_SIGNED_DATA_DESC,
  asn1_KEY_TRANS_RECIPIENT_INFO_DESC,
  asn1_KEY_AGREE_RECIPIENT_INFO_DESC,  // 30
  asn1_KEK_RECIPIENT_INFO_DESC,
  asn1_PASSWORD_RECIPIENT_INFO_DESC,
  asn1_ENVELOPED_DATA_DESC,
  asn1_DISTINGUISHED_NAMES,
  asn1_EC_PK_RESTRICTIONS_DESC,
  asn1_RSA_PUBLIC_KEY_OPENSSL_DESC,
  asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2,
  asn1_DSA_PUBLIC_KEY_OPENSSL_DESC,
  asn1_RSA_PRIVATE_KEY_OPENSSL_DESC,
  asn1_DSA_PRIVATE_KEY_OPENSSL_DESC,  // 40
  asn1_DSA_CERT_PUBLIC_KEY_DESC,
  asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC,
  asn1_PKCS8_KEY_DESC,
  asn1_DSA_PRIVATE_KEY_PKCS8_DESC,
  asn1_PRIVATE_KEY_PKCS8ENC_DESC,
  asn1_PBES2_PARAMS_DESC,
  asn1_PBES1_PARAMS_DESC,
  asn1_PKCS12_PBE_PARAMS_DESC,
  asn1_BASIC_CONSTRAINTS_EXTENSION_DESC,
  asn1_BASIC_CONSTRAINTS2_EXTENSION_DESC,  // 50
  asn1_KEY_USAGE_EXTENSION_DESC,
  asn1_EXTENDED_KEY_USAGE_EXTENSION_DESC,
  asn1_SUBJECT_KEY_ID_EXTENSION_DESC,
  asn1_CERTIFICATE_POLICIES_EXTENSION_DESC,
  asn1_POLICY_MAPPINGS_EXTENSION_DESC,
  asn1_ALTERNATIVE_NAME_EXTENSION_DESC,
  asn1_SUBJECT_DIRECTORY_ATTRIBUTES_EXTENSION_DESC,
  asn1_CRL_DISTRIBUTION_POINTS_EXTENSION_DESC,
  asn1_AUTHORITY_INFO_ACCESS_EXTENSION_DESC,
  asn1_SUBJECT_INFO_ACCESS_EXTENSION_DESC,  // 60
  asn1_CRL_NUMBER_EXTENSION_DESC,
  asn1_CRL_ISSUING_DISTRIBUTION_POINT_EXTENSION_DESC,
  asn1_CRL_REASON_EXTENSION_DESC,
  asn1_CRL_INVALIDITY_DATE_EXTENSION_DESC,
  asn1_CRL_CERTIFICATE_ISSUER_EXTENSION_DESC,
  asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC,
  asn1_CERTIFICATE_LIST_DESC,
  asn1_PARTIAL_CERTIFICATE_LIST_DESC,
  asn1_EXTENSIONS_DESC,
  asn1_AUTHORITY_KEY_ID_EXTENSION_DESC,  // 70
  asn1_AUTHORITY_KEY_ID_EXTENSION_DESC2,
  asn1_ATTRIBUTES_DESC,
  asn1_SIGNED_ATTRS_DESC,
  asn1_UNSIGNED_ATTRS_DESC,
  asn1_PFX_DESC,
  asn1_AUTH_SAFE_DESC_EX,
  asn1_ENCRYPTED_DATA_DESC,
  asn1_SAFE_CONTENTS_DESC_EX,
  asn1_SAFE_BAG_VALUE_DESC,  // 79
  asn1_NAME_CONSTRAINTS_EXTENSION_DESC,  // 80
};
inline constexpr int kASN1DescriptionCount = 81;

// One row of the keyword table: the word of the schema language and the universal
// identifier octet of the type (0x3F for the types that have none of their own).
struct TTlASN1TypeKeyword {
  std::string_view Keyword;
  uint8_t Tag;
};
extern const TTlASN1TypeKeyword ASN1TypeKeywords[kASN1DataTypeCount];

// The schema text of every description.
extern const std::string_view ASN1DescriptionTexts[kASN1DescriptionCount];

// Keyword to type: the first row whose keyword equals the word exactly. False when none.
[[nodiscard]] bool ASN1KeywordToType(std::string_view word, TTlASN1DataType& type);
// Identifier octet to type: the first row whose tag equals the octet. False when none.
[[nodiscard]] bool ASN1TagToType(uint8_t tag, TTlASN1DataType& type);

// Where an element's encoding lies in the bound input, or the value set for building.
struct TTlLexemData {
  TBytes Value;          // content set by a writer, or a whole encoding (Encoded flag)
  int64_t Offset = 0;    // first identifier octet in the bound input
  int64_t Size = 0;      // content length
  int32_t HeaderSize = 0;  // identifier and length octets (both headers for an explicit tag)
  TTlASN1DataType DataType = TTlASN1DataType::dtAny;
  bool Indefinite = false;  // read in the indefinite form and not settled yet
};

enum class TTlLexemFlag : uint8_t { Encoded = 0, IsNull, Implicit, Optional };
using TTlLexemFlags = TSet<TTlLexemFlag, 4>;
using TTlASN1DataTypes = TSet<TTlASN1DataType, 32>;

class TTlLexemInfo;
class TTlRootLexemInfo;
// The class of an element to create, as a factory (the virtual constructor).
using TTlLexemInfoClass = std::unique_ptr<TTlLexemInfo> (*)();

// One element of a description: a template, a bound element or one filled for building.
class TTlLexemInfo {
public:
  TTlLexemInfo() = default;
  virtual ~TTlLexemInfo() = default;
  TTlLexemInfo(const TTlLexemInfo&) = delete;
  TTlLexemInfo& operator=(const TTlLexemInfo&) = delete;

  // The virtual constructor: a new element of this object's class.
  [[nodiscard]] virtual std::unique_ptr<TTlLexemInfo> Create() const;

  // Array values. GetValue on an element that is no array: ETlError seInvalidInputArgs;
  // GetValueCount 0; SetValueCount: seCannotConvert.
  [[nodiscard]] virtual TTlLexemInfo* GetValue(int32_t index) const;
  [[nodiscard]] virtual int32_t GetValueCount() const { return 0; }
  virtual void SetValueCount(int32_t count);
  // Calls visit for every array value in order (none for an element that is no array). The
  // value passed lives only during its call: a bound array matches its values one after
  // the other into one working copy of its template, so that reading a long array costs no
  // copy of the template per value. GetValue keeps what it answers; this keeps nothing.
  virtual void ForEachValue(const std::function<void(TTlLexemInfo& value)>& visit) const;

  // Copies offsets, size, header size, type, name, identifier, flags and choice types
  // (not the value, the indefinite mark or the parent).
  virtual void AssignTo(TTlLexemInfo& dest) const;
  // A new element of lexemClass (of this object's class when null) filled by AssignTo,
  // whose Parent is this element. Complex elements also clone their items; array values
  // are not cloned.
  [[nodiscard]] virtual std::unique_ptr<TTlLexemInfo> Clone(TTlLexemInfoClass lexemClass = nullptr) const;
  // The element of that name below this one; ETlError seLexemNotFound when none.
  [[nodiscard]] virtual TTlLexemInfo* LexemByName(std::string_view name) const;
  // LexemByName, stepping into the chosen alternative when the element found is a CHOICE.
  [[nodiscard]] TTlLexemInfo* GetValueByName(std::string_view name) const;
  // The chosen alternative of a CHOICE; the element itself for anything else.
  [[nodiscard]] virtual TTlLexemInfo* GetChoiceLexem();
  // Chooses the alternative of that name (ASCII case-insensitive); seInvalidInputArgs on
  // an element that is no CHOICE or for an unknown alternative.
  virtual void SetChoiceLexem(std::string_view name);

  [[nodiscard]] bool GetIsNull() const { return Flags.Contains(TTlLexemFlag::IsNull); }
  [[nodiscard]] TTlASN1DataType GetDataType() const { return LexemData.DataType; }
  // Only while the type is still dtAny; else ETlError seDataTypeIsSet.
  void SetDataType(TTlASN1DataType value);
  [[nodiscard]] bool IsChoice() const {
    return LexemData.DataType == TTlASN1DataType::dtChoice || LexemData.DataType == TTlASN1DataType::dtSimpleChoice;
  }

  // The bound input of the tree (empty when nothing is bound); seInvalidInputArgs when
  // the top of the tree is no root.
  [[nodiscard]] std::span<const uint8_t> GetStream() const;
  // The element's whole encoding as it stands in the bound input.
  [[nodiscard]] TBytes GetEncodedData() const;
  // Sets a complete encoding to be written by Build as it stands.
  void SetEncodedData(const TBytes& bytes);

  // Values of a bound element, converted when asked (see TTlASN1Reader).
  [[nodiscard]] TBytes GetAsBytes() const;
  [[nodiscard]] std::string GetAsString() const;
  [[nodiscard]] bool GetAsBoolean() const;
  [[nodiscard]] int64_t GetAsInteger() const;
  [[nodiscard]] TBytes GetAsBigInteger() const;
  [[nodiscard]] std::string GetAsOID() const;
  [[nodiscard]] TDateTime GetAsDateTime() const;

  // Values for building (see TTlASN1Writer); each makes the element and its ancestors
  // present.
  void SetAsBytes(std::span<const uint8_t> bytes);
  void SetAsInteger(int64_t value);
  void SetAsBigInteger(std::span<const uint8_t> bytes);
  void SetAsOID(std::string_view text);

  // Clears IsNull on every ancestor.
  void SetParentNotNulls();

  TTlLexemData LexemData;
  TTlLexemInfo* Parent = nullptr;
  std::string Name;
  TTlLexemFlags Flags{TTlLexemFlag::IsNull};
  TTlASN1DataTypes ChoiceTypes;
  uint8_t Identifier = 0;

protected:
  void ValueSet();
};

// An OBJECT IDENTIFIER element, possibly with a fixed value from the schema text.
class TTlOidLexemInfo : public TTlLexemInfo {
public:
  [[nodiscard]] std::unique_ptr<TTlLexemInfo> Create() const override;
  void AssignTo(TTlLexemInfo& dest) const override;

  std::string FixedOID;
};

// An element with children: ANY, CHOICE, BIT and OCTET STRING with a body, SEQ, SET.
class TTlComplexLexemInfo : public TTlLexemInfo {
public:
  [[nodiscard]] std::unique_ptr<TTlLexemInfo> Create() const override;
  void AssignTo(TTlLexemInfo& dest) const override;
  [[nodiscard]] std::unique_ptr<TTlLexemInfo> Clone(TTlLexemInfoClass lexemClass = nullptr) const override;
  [[nodiscard]] TTlLexemInfo* LexemByName(std::string_view name) const override;
  [[nodiscard]] TTlLexemInfo* GetChoiceLexem() override;
  void SetChoiceLexem(std::string_view name) override;

  // Appends a child of the class that suits the type (an array when isArray).
  TTlLexemInfo* AddElem(TTlASN1DataType dataType, bool isArray);

  std::vector<std::unique_ptr<TTlLexemInfo>> Items;  // in schema order
  int32_t ChoiceIndex = -1;                          // chosen alternative of a CHOICE
  bool Generic = false;  // children are created from the input (indefinite SEQ/SET in ANY)

  // The search of LexemByName; nullptr when nothing is found.
  [[nodiscard]] virtual TTlLexemInfo* FindLexem(std::string_view name) const;
};

// SEQUENCE OF / SET OF: every value is one group of the template Items.
//
// An array bound to input keeps where each of its values starts (BoundValues), not a tree
// per value: its values were matched when the input was bound, and each is matched again
// into a tree when it is asked for. A value that GetValue answers is kept in Values (and
// lives as long as the tree); ForEachValue keeps none, so that a reader of every value of a
// long array holds one value's tree at a time.
class TTlArrayLexemInfo : public TTlComplexLexemInfo {
public:
  TTlArrayLexemInfo();
  ~TTlArrayLexemInfo() override;
  [[nodiscard]] std::unique_ptr<TTlLexemInfo> Create() const override;
  [[nodiscard]] TTlLexemInfo* GetValue(int32_t index) const override;
  [[nodiscard]] int32_t GetValueCount() const override {
    return static_cast<int32_t>(Bound ? BoundValues.size() : Values.size());
  }
  // Only for ARRAY, SEQ and SET (else seCannotConvert): frees values from the end or
  // appends clones of the template until count remain. A bound array first makes a tree of
  // every value and is then one built from values.
  void SetValueCount(int32_t count) override;
  void ForEachValue(const std::function<void(TTlLexemInfo& value)>& visit) const override;

  // Values built for building; of a bound array, the trees of the values asked for through
  // GetValue (null where none was asked for yet).
  mutable std::vector<std::unique_ptr<TTlComplexLexemInfo>> Values;
  // A bound array: where its values start in the input, and where the content they are
  // read from ends.
  bool Bound = false;
  std::vector<int64_t> BoundValues;
  int64_t BoundEnd = 0;

  [[nodiscard]] TTlLexemInfo* FindLexem(std::string_view name) const override;

  // Forgets the bound values (the working copy of the template is kept for the next input).
  void ClearBound();
  // The working copy into which values are matched one at a time, made on first use;
  // nullptr while a reader of this array holds it (a reader within a reader takes a copy of
  // its own).
  [[nodiscard]] TTlComplexLexemInfo* TakeScratch() const;
  // Gives back what TakeScratch answered; a copy that is not reusable (left half matched)
  // is dropped.
  void ReturnScratch(TTlComplexLexemInfo* scratch, bool reusable) const;

private:
  mutable std::unique_ptr<TTlComplexLexemInfo> FScratch;
  mutable bool FScratchTaken = false;
};

// The top of a tree: its Items are the top-level elements of a description.
class TTlRootLexemInfo : public TTlArrayLexemInfo {
public:
  [[nodiscard]] std::unique_ptr<TTlLexemInfo> Create() const override;
  [[nodiscard]] TTlLexemInfo* FindLexem(std::string_view name) const override;

  std::span<const uint8_t> Stream;  // the bound input (not owned)
};

// Conversions of a bound element's content octets.
class TTlASN1Reader {
public:
  [[nodiscard]] static std::span<const uint8_t> Content(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static TBytes GetAsBytes(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static std::string GetAsString(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static bool GetAsBoolean(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static int64_t GetAsInteger(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static TBytes GetAsBigInteger(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static std::string GetAsOID(std::span<const uint8_t> stream, const TTlLexemData& data);
  [[nodiscard]] static TDateTime GetAsDateTime(std::span<const uint8_t> stream, const TTlLexemData& data);
};

// Conversions of values into content octets for building.
class TTlASN1Writer {
public:
  static void SetAsBytes(TTlLexemData& data, std::span<const uint8_t> bytes);
  static void SetAsInteger(TTlLexemData& data, int64_t value);
  static void SetAsBigInteger(TTlLexemData& data, std::span<const uint8_t> bytes);
  static void SetAsOID(TTlLexemData& data, std::string_view text);
};

// Whether INTEGER content octets could be written an octet shorter: more than one octet
// and the first nine bits all 0 or all 1, which DER never writes. The reader takes such an
// INTEGER as BER allows; callers that must refuse one ask.
[[nodiscard]] bool HasRedundantLeadingOctet(std::span<const uint8_t> content);

// The dotted text of OID content octets; arcs of up to 128 octets (far beyond 128-bit
// UUID arcs). ETlError seWrongDataFormat when the content ends inside an arc or an arc is
// longer.
[[nodiscard]] std::string DecodeOIDContent(std::span<const uint8_t> content);
// The content octets of a dotted OID text; ETlError seCannotConvert for anything but
// digits and dots, empty arcs, arcs of more than 270 digits, fewer than two arcs or first
// arcs no OID can have.
[[nodiscard]] TBytes EncodeOIDContent(std::string_view text);

// Reads a schema text into root's Items (what the compiler does once per description).
// ETlError seWrongDataFormat for a text that breaks the language.
void ReadASN1Description(std::string_view text, TTlComplexLexemInfo& root);

// Matching nested deeper than this fails with ETlError seWrongDataFormat.
inline constexpr int kASN1MaxDepth = 64;

// Where a matched element departs from its description beyond what BER lets a reader pass
// over: a SEQUENCE or SET holding more than the elements its description defines (matching
// stops at the last defined one and leaves the rest unread), an explicit tag holding more
// than its one element (open content under a tag too: one element of any type), or an
// OBJECT IDENTIFIER with a subidentifier written longer than it need be (it reads as the
// shorter one). What the description leaves open (ANY) is not looked into further, and an
// indefinite length, on an element or on the explicit tag around one, is read as BER
// allows. Empty when there is none, else why, as a clause ("it holds data its structure
// does not define").
[[nodiscard]] std::string StructureDeparture(const TTlLexemInfo& element);

// Binds DER input to a copy of a compiled description, or builds DER from one.
class TTlASN1Compiler {
public:
  TTlASN1Compiler();
  ~TTlASN1Compiler();
  TTlASN1Compiler(const TTlASN1Compiler&) = delete;
  TTlASN1Compiler& operator=(const TTlASN1Compiler&) = delete;

  // A fresh copy of the description for building; true.
  bool Parse(TTlASN1Description description);
  // Copies the bytes and binds the copy; true when it matches the description. An explicit
  // tag holds one element: of the type the description gives, or of any type where the
  // description leaves the content open (a tagged ANY, whose content is what the tag
  // holds). What the tag holds after that element is never read as the next element (see
  // StructureDeparture).
  bool Parse(TTlASN1Description description, const TBytes& data);
  bool Parse(TTlASN1Description description, const TBytes& data, int32_t offset, int32_t count);
  // Binds a caller's buffer, which must outlive every read of a value of the tree.
  bool ParseInPlace(TTlASN1Description description, std::span<const uint8_t> input);

  // The first element of the description; nullptr before any Parse.
  [[nodiscard]] TTlLexemInfo* GetRoot() const;
  // nullptr when nothing was compiled; else the root's GetValueByName.
  [[nodiscard]] TTlLexemInfo* GetValueByName(std::string_view name) const;
  // The DER of the tree. ETlError seInternalError without a tree or with an empty one,
  // seChoiceLexemNotDefined for a present CHOICE without a chosen alternative.
  [[nodiscard]] TBytes Build();

  // The working tree itself (for callers that walk every element).
  [[nodiscard]] TTlRootLexemInfo* GetTree() const { return FRoot.get(); }

private:
  bool Bind(TTlASN1Description description, std::span<const uint8_t> input);
  void NewTree(TTlASN1Description description);

  std::unique_ptr<TTlRootLexemInfo> FRoot;
  TBytes FStream;  // the copy of byte input
};

}  // namespace orv
