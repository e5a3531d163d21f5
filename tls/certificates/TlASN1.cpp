// ASN.1 schema language, element tree, value conversions and the DER compiler.
#include "tls/certificates/TlASN1.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "base/Base.Exception.h"
#include "base/Base.Strings.h"
#include "base/Base.Utf8.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlFunctions.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {

using enum TTlASN1DataType;

// Turns schema texts into trees of elements, matches DER input against a copy of such a tree, and
// builds DER from one. A text is parsed once into a shared tree; the compiler clones it, TMatcher
// fills the clone with offsets into the input, and the readers convert values from there on
// demand. For output the writers store content octets in the elements, which TBuilder first
// measures and then emits. The input must stay in place while a tree bound to it is read. This
// table serves both directions and is indexed by TTlASN1DataType, so its rows must keep the
// enumerators' order.
const TTlASN1TypeKeyword ASN1TypeKeywords[kASN1DataTypeCount] = {
    {"ANY", 0x3F},         {"ARRAY", 0x3F},        {"CHOICE", 0x3F},       {"CHOICE", 0x3F},
    {"BOOL", 0x01},        {"INT", 0x02},          {"BIT", 0x03},          {"OCTSTR", 0x04},
    {"NULL", 0x05},        {"OID", 0x06},          {"ENUM", 0x0A},         {"UTF8STR", 0x0C},
    {"NUMERICSTR", 0x12},  {"PRINTABLESTR", 0x13}, {"TELETEXSTR", 0x14},   {"VIDEOTEXSTR", 0x15},
    {"IA5STR", 0x16},      {"GRAPHICSTR", 0x19},   {"VISIBLESTR", 0x1A},   {"GENERALSTR", 0x1B},
    {"UNIVERSALSTR", 0x1C}, {"BMPSTR", 0x1E},      {"UTCTIME", 0x17},      {"GENTIME", 0x18},
    {"SEQ", 0x30},         {"SET", 0x31},
};

// The texts of PKCS #8 and encrypted keys, password-based encryption, OAEP parameters, the
// OpenSSL key forms, message syntax and PKCS #12 follow the ASN.1 modules of RFC 5958,
// 8018, 8017, 5652 and 7292; the system itself reads none of these structures.
const std::string_view ASN1DescriptionTexts[kASN1DescriptionCount] = {
    /* 0 */ "SEQ {\"TBSCertificate\" SEQ {\"Version\" OPTIONAL [0] INT,\"SerialNumber\" INT,\"Signature\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"Validity\" SEQ {\"NotBefore\" CHOICE {UTCTIME, GENTIME}, \"NotAfter\" CHOICE {UTCTIME, GENTIME}},\"Subject\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SubjectPublicKeyInfo\" SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}, \"SubjectPublicKey\" BIT},\"IssuerUniqueID\" OPTIONAL [1] IMPLICIT BIT,\"SubjectUniqueID\" OPTIONAL [2] IMPLICIT BIT,\"Extensions\" OPTIONAL [3] SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}},\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SignatureValue\" BIT}",
    /* 1 */ "SEQ {\"R\" INT, \"S\" INT}",
    /* 2 */ "\"Parameters\" ENUM",
    /* 3 */ "CHOICE {\"Named\" OID,\"Specified\" SEQ {\"Version\" INT,\"FieldID\" SEQ {\"FieldType\" OID,\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT,\"Basis\" OID,\"Params\" CHOICE {\"NULL\" NULL,\"Trinomial\" INT,\"Pentanomial\" SEQ {\"k1\" INT,\"k2\" INT,\"k3\" INT},\"Other\" ANY}}}},\"Curve\" SEQ {\"A\" OCTSTR,\"B\" OCTSTR,\"Seed\" OPTIONAL BIT,},\"Base\" OCTSTR,\"Order\" INT,\"Cofactor\" OPTIONAL INT,\"Hash\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"ImplicitCA\" NULL}",
    /* 4 */ "SEQ {\"PubMod\" INT, \"PubExp\" INT}",
    /* 5 */ "SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, \"DP\" INT, \"DQ\" INT, \"U\" INT}",
    /* 6 */ "SEQ {\"P\" INT, \"Q\" INT, \"G\" INT, \"Y\" INT}",
    /* 7 */ "SEQ {\"Version\" INT, \"P\" INT, \"Q\" INT, \"G\" INT, \"Y\" INT, \"X\" INT}",
    /* 8 */ "SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SubjectPublicKey\" BIT}",
    /* 9 */ "OCTSTR",
    /* 10 */ "SEQ {\"Version\" INT,\"PrivateKey\" OCTSTR,\"Params\" OPTIONAL [0] CHOICE {\"Named\" OID,\"Specified\" SEQ {\"Version\" INT,\"FieldID\" SEQ {\"FieldType\" OID,\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT,\"Basis\" OID,\"Params\" CHOICE {\"NULL\" NULL,\"Trinomial\" INT,\"Pentanomial\" SEQ {\"k1\" INT,\"k2\" INT,\"k3\" INT},\"Other\" ANY}}}},\"Curve\" SEQ {\"A\" OCTSTR,\"B\" OCTSTR,\"Seed\" OPTIONAL BIT,},\"Base\" OCTSTR,\"Order\" INT,\"Cofactor\" OPTIONAL INT,\"Hash\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"ImplicitCA\" NULL},\"PublicKey\" OPTIONAL [1] BIT}",
    /* 11 */ "SEQ {\"Version\" INT,\"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID (1.2.840.113549.1.1.1), \"Parameters\" OPTIONAL ANY},\"PrivateKey\" OCTSTR {SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, \"DP\" INT, \"DQ\" INT, \"U\" INT}},\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"PublicKey\" OPTIONAL [1] IMPLICIT BIT}",
    /* 12 */ "SEQ {\"Version\" INT,\"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID (1.2.840.10040.4.1), \"Parameters\" SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}},\"PrivateKey\" OCTSTR {\"X\" INT},\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"PublicKey\" OPTIONAL [1] IMPLICIT BIT}",
    /* 13 */ "SEQ {\"Version\" INT,\"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID (1.3.101.112)},\"PrivateKey\" OCTSTR {\"CurvePrivateKey\" OCTSTR},\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"PublicKey\" OPTIONAL [1] IMPLICIT BIT}",
    /* 14 */ "SEQ {\"Version\" INT,\"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID (1.2.840.10045.2.1), \"Parameters\" CHOICE {\"Named\" OID,\"Specified\" SEQ {\"Version\" INT,\"FieldID\" SEQ {\"FieldType\" OID,\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT,\"Basis\" OID,\"Params\" CHOICE {\"NULL\" NULL,\"Trinomial\" INT,\"Pentanomial\" SEQ {\"k1\" INT,\"k2\" INT,\"k3\" INT},\"Other\" ANY}}}},\"Curve\" SEQ {\"A\" OCTSTR,\"B\" OCTSTR,\"Seed\" OPTIONAL BIT,},\"Base\" OCTSTR,\"Order\" INT,\"Cofactor\" OPTIONAL INT,\"Hash\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"ImplicitCA\" NULL}},\"PrivateKey\" OCTSTR {SEQ {\"Version\" INT,\"PrivateKey\" OCTSTR,\"Params\" OPTIONAL [0] CHOICE {\"Named\" OID,\"Specified\" SEQ {\"Version\" INT,\"FieldID\" SEQ {\"FieldType\" OID,\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT,\"Basis\" OID,\"Params\" CHOICE {\"NULL\" NULL,\"Trinomial\" INT,\"Pentanomial\" SEQ {\"k1\" INT,\"k2\" INT,\"k3\" INT},\"Other\" ANY}}}},\"Curve\" SEQ {\"A\" OCTSTR,\"B\" OCTSTR,\"Seed\" OPTIONAL BIT,},\"Base\" OCTSTR,\"Order\" INT,\"Cofactor\" OPTIONAL INT,\"Hash\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"ImplicitCA\" NULL},\"PublicKey\" OPTIONAL [1] BIT}},\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"PublicKey\" OPTIONAL [1] IMPLICIT BIT}",
    /* 15 */ "SEQ {\"EncryptionAlgorithm\" SEQ {\"Algorithm\" OID (1.2.840.113549.1.5.13),\"Parameters\" SEQ {\"KeyDerivationFunc\" SEQ {\"Algorithm\" OID (1.2.840.113549.1.5.12),\"Parameters\" SEQ {\"Salt\" OCTSTR,\"IterationCount\" INT,\"KeyLength\" OPTIONAL INT,\"Prf\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}}},\"EncryptionScheme\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}}},\"EncryptedData\" OCTSTR}",
    /* 16 */ "SEQ {\"HashAlgorithm\" OPTIONAL [0] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"MaskGenAlgorithm\" OPTIONAL [1] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"PSourceAlgorithm\" OPTIONAL [2] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL OCTSTR}}",
    /* 17 */ "SEQ {\"HashAlgorithm\" OPTIONAL [0] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"MaskGenAlgorithm\" OPTIONAL [1] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"SaltLength\" OPTIONAL [2] INT,\"TrailerField\" OPTIONAL [3] INT}",
    /* 18 */ "\"AttrType\" OID, \"AttrValue\" ANY",
    /* 19 */ "SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}",
    /* 20 */ "SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}",
    /* 21 */ "SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}",
    /* 22 */ "SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT}",
    /* 23 */ "[0] IMPLICIT OCTSTR",
    /* 24 */ "SEQ {\"SubjectKeyIdentifier\" OCTSTR,\"Date\" OPTIONAL GENTIME,\"Other\" OPTIONAL SEQ {\"KeyAttrId\" OID,\"KeyAttr\" OPTIONAL ANY}}",
    /* 25 */ "SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"PublicKey\" BIT}",
    /* 26 */ "\"Attrs\" ARRAY[] {SEQ {\"AttrType\" OID, \"AttrValue\" OPTIONAL ANY}}",
    /* 27 */ "SEQ {\"Version\" INT,\"Sid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR},\"DigestAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SignedAttrs\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Signature\" OCTSTR,\"UnsignedAttrs\" OPTIONAL [1] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}}",
    /* 28 */ "SEQ {\"ContentType\" OID (1.2.840.113549.1.7.2),\"Content\" [0] SEQ {\"Version\" INT,\"DigestAlgorithms\" SET[] {SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"EncapContentInfo\" SEQ {\"EContentType\" OID,\"EContent\" OPTIONAL [0] OCTSTR},\"Certificates\" OPTIONAL [0] IMPLICIT SET[] {\"Certificate\" ANY},\"CRLs\" OPTIONAL [1] IMPLICIT SET[] {\"CRL\" ANY},\"SignerInfos\" SET[] {\"SignerInfo\" SEQ {\"Version\" INT,\"Sid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR},\"DigestAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SignedAttrs\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Signature\" OCTSTR,\"UnsignedAttrs\" OPTIONAL [1] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}}}}}",
    /* 29 */ "SEQ {\"Version\" INT,\"Rid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR}",
    /* 30 */ "[1] IMPLICIT SEQ {\"Version\" INT,\"Originator\" [0] CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR,\"OriginatorKey\" [1] IMPLICIT SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"PublicKey\" BIT}},\"Ukm\" OPTIONAL [1] OCTSTR,\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"RecipientEncryptedKeys\" SEQ[] {SEQ {\"Rid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"RKeyId\" [0] IMPLICIT SEQ {\"SubjectKeyIdentifier\" OCTSTR,\"Date\" OPTIONAL GENTIME,\"Other\" OPTIONAL SEQ {\"KeyAttrId\" OID,\"KeyAttr\" OPTIONAL ANY}}},\"EncryptedKey\" OCTSTR}}}",
    /* 31 */ "[2] IMPLICIT SEQ {\"Version\" INT,\"Kekid\" SEQ {\"KeyIdentifier\" OCTSTR,\"Date\" OPTIONAL GENTIME,\"Other\" OPTIONAL SEQ {\"KeyAttrId\" OID,\"KeyAttr\" OPTIONAL ANY}},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR}",
    /* 32 */ "[3] IMPLICIT SEQ {\"Version\" INT,\"KeyDerivationAlgorithm\" OPTIONAL [0] IMPLICIT SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR}",
    /* 33 */ "SEQ {\"ContentType\" OID (1.2.840.113549.1.7.3),\"Content\" [0] SEQ {\"Version\" INT,\"OriginatorInfo\" OPTIONAL [0] IMPLICIT SEQ {\"Certs\" OPTIONAL [0] IMPLICIT SET[] {\"Certificate\" ANY},\"CRLs\" OPTIONAL [1] IMPLICIT SET[] {\"CRL\" ANY}},\"RecipientInfos\" SET[] {\"RecipientInfo\" CHOICE {\"KeyTransRecipientInfo\" SEQ {\"Version\" INT,\"Rid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR},\"KeyAgreeRecipientInfo\" [1] IMPLICIT SEQ {\"Version\" INT,\"Originator\" [0] CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"SubjectKeyIdentifier\" [0] IMPLICIT OCTSTR,\"OriginatorKey\" [1] IMPLICIT SEQ {\"Algorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"PublicKey\" BIT}},\"Ukm\" OPTIONAL [1] OCTSTR,\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"RecipientEncryptedKeys\" SEQ[] {SEQ {\"Rid\" CHOICE {\"IssuerAndSerialNumber\" SEQ {\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"SerialNumber\" INT},\"RKeyId\" [0] IMPLICIT SEQ {\"SubjectKeyIdentifier\" OCTSTR,\"Date\" OPTIONAL GENTIME,\"Other\" OPTIONAL SEQ {\"KeyAttrId\" OID,\"KeyAttr\" OPTIONAL ANY}}},\"EncryptedKey\" OCTSTR}}},\"KEKRecipientInfo\" [2] IMPLICIT SEQ {\"Version\" INT,\"Kekid\" SEQ {\"KeyIdentifier\" OCTSTR,\"Date\" OPTIONAL GENTIME,\"Other\" OPTIONAL SEQ {\"KeyAttrId\" OID,\"KeyAttr\" OPTIONAL ANY}},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR},\"PasswordRecipientInfo\" [3] IMPLICIT SEQ {\"Version\" INT,\"KeyDerivationAlgorithm\" OPTIONAL [0] IMPLICIT SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"KeyEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedKey\" OCTSTR},\"OtherRecipientInfo\" [4] IMPLICIT SEQ {\"OriType\" OID,\"OriValue\" ANY}}},\"EncryptedContentInfo\" SEQ {\"ContentType\" OID,\"ContentEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedContent\" OPTIONAL [0] IMPLICIT OCTSTR},\"UnprotectedAttrs\" OPTIONAL [1] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}}}",
    /* 34 */ "\"Names\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}",
    /* 35 */ "SEQ {\"EcDomain\" CHOICE {\"Named\" OID,\"Specified\" SEQ {\"Version\" INT,\"FieldID\" SEQ {\"FieldType\" OID,\"Params\" CHOICE {\"PrimeP\" INT, \"CharacteristicTwo\" SEQ {\"M\" INT,\"Basis\" OID,\"Params\" CHOICE {\"NULL\" NULL,\"Trinomial\" INT,\"Pentanomial\" SEQ {\"k1\" INT,\"k2\" INT,\"k3\" INT},\"Other\" ANY}}}},\"Curve\" SEQ {\"A\" OCTSTR,\"B\" OCTSTR,\"Seed\" OPTIONAL BIT,},\"Base\" OCTSTR,\"Order\" INT,\"Cofactor\" OPTIONAL INT,\"Hash\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"ImplicitCA\" NULL},\"EccAlgorithms\" SEQ[] {SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}}}",
    /* 36 */ "SEQ {SEQ {OID (1.2.840.113549.1.1.1), OPTIONAL NULL}, BIT {SEQ {\"PubMod\" INT, \"PubExp\" INT}}}",
    /* 37 */ "SEQ {SEQ {OID (1.2.840.113549.1.1.10), \"Params\" OPTIONAL SEQ {\"HashAlgorithm\" OPTIONAL [0] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"MaskGenAlgorithm\" OPTIONAL [1] SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}},\"SaltLength\" OPTIONAL [2] INT,\"TrailerField\" OPTIONAL [3] INT}}, BIT {SEQ {\"PubMod\" INT, \"PubExp\" INT}}}",
    /* 38 */ "SEQ {SEQ {OID (1.2.840.10040.4.1), SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}}, BIT {\"Y\" INT}}",
    /* 39 */ "SEQ {INT, SEQ {OID (1.2.840.113549.1.1.1), OPTIONAL NULL}, OCTSTR {SEQ {\"Version\" INT, \"PubMod\" INT, \"PubExp\" INT, \"D\" INT, \"P\" INT, \"Q\" INT, \"DP\" INT, \"DQ\" INT, \"U\" INT}}}",
    /* 40 */ "SEQ {INT, SEQ {OID (1.2.840.10040.4.1), SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}}, OCTSTR {\"X\" INT}}",
    /* 41 */ "\"Y\" INT",
    /* 42 */ "SEQ {\"P\" INT, \"Q\" INT, \"G\" INT}",
    /* 43 */ "SEQ {\"Version\" INT,\"PrivateKeyAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"PrivateKey\" OCTSTR,\"Attributes\" OPTIONAL [0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}},\"PublicKey\" OPTIONAL [1] IMPLICIT BIT}",
    /* 44 */ "\"X\" INT",
    /* 45 */ "SEQ {\"EncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedData\" OCTSTR}",
    /* 46 */ "SEQ {\"KeyDerivationFunc\" SEQ {\"Algorithm\" OID (1.2.840.113549.1.5.12),\"Parameters\" SEQ {\"Salt\" OCTSTR,\"IterationCount\" INT,\"KeyLength\" OPTIONAL INT,\"Prf\" OPTIONAL SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}}},\"EncryptionScheme\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY}}",
    /* 47 */ "SEQ {\"Salt\" OCTSTR,\"Iters\" INT}",
    /* 48 */ "SEQ {\"Salt\" OCTSTR,\"Iters\" INT}",
    /* 49 */ "\"Info\" SEQ {\"SubjectType\" OPTIONAL BIT, \"Len\" OPTIONAL INT}",
    /* 50 */ "\"Info\" SEQ {\"CA\" OPTIONAL BOOL, \"Len\" OPTIONAL INT}",
    /* 51 */ "\"Data\" BIT",
    /* 52 */ "\"Usage\" SEQ[] {\"ID\" OID}",
    /* 53 */ "\"Data\" OCTSTR",
    /* 54 */ "\"Policies\" SEQ[] {SEQ {\"Identifier\" OID,\"Qualifiers\" OPTIONAL SEQ[] {SEQ {\"QualifierId\" OID, \"Qualifier\" CHOICE {\"CPSuri\" IA5STR,\"UserNotice\" SEQ {\"NoticeRef\" OPTIONAL SEQ {\"Organization\" CHOICE {IA5STR, VISIBLESTR, BMPSTR, UTF8STR},\"NoticeNumbers\" SEQ[] {INT}}, \"ExplicitText\" OPTIONAL CHOICE {IA5STR, VISIBLESTR, BMPSTR, UTF8STR}}}}}}}",
    /* 55 */ "\"PolicyMappings\" SEQ[] {SEQ {\"IssuerDomainPolicy\" OID,\"SubjectDomainPolicy\" OID}}",
    /* 56 */ "\"GeneralNames\" SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}}",
    /* 57 */ "\"Attributes\" SEQ[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}",
    /* 58 */ "\"CRLDistributionPoints\" SEQ[] {SEQ {\"DistributionPoint\" OPTIONAL [0] CHOICE {\"FullName\" [0] IMPLICIT SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}},\"NameRelativeToCRLIssuer\" [1] IMPLICIT SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"Reasons\" OPTIONAL [1] IMPLICIT BIT,\"CRLIssuer\" OPTIONAL [2] IMPLICIT SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}}}}",
    /* 59 */ "\"AuthorityInfoAccess\" SEQ[] { \"AccessDescription\" SEQ {\"AccessMethod\" OID,\"AccessLocation\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}}}",
    /* 60 */ "\"SubjectInfoAccess\" SEQ[] { \"AccessDescription\" SEQ {\"AccessMethod\" OID,\"AccessLocation\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}}}",
    /* 61 */ "\"CRLNumber\" INT",
    /* 62 */ "\"IssuingDistributionPoint\" SEQ {\"DistributionPoint\" OPTIONAL [0] CHOICE {\"FullName\" [0] IMPLICIT SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}},\"NameRelativeToCRLIssuer\" [1] IMPLICIT SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"OnlyContainsUserCerts\" OPTIONAL [1] IMPLICIT BOOL,\"OnlyContainsCACerts\" OPTIONAL [2] IMPLICIT BOOL,\"OnlySomeReasons\" OPTIONAL [3] IMPLICIT BIT,\"IndirectCRL\" OPTIONAL [4] IMPLICIT BOOL,\"OnlyContainsAttributeCerts\" OPTIONAL [5] IMPLICIT BOOL,}}",
    /* 63 */ "\"CRLReason\" ENUM",
    /* 64 */ "\"InvalidityDate\" CHOICE {UTCTIME, GENTIME}",
    /* 65 */ "\"CertificateIssuer\" SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}}",
    /* 66 */ "OCTSTR",
    /* 67 */ "SEQ {\"TBSCertList\" SEQ {\"Version\" OPTIONAL INT,\"Signature\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"ThisUpdate\" CHOICE {UTCTIME, GENTIME},\"NextUpdate\" OPTIONAL CHOICE {UTCTIME, GENTIME},\"RevokedCertificates\" OPTIONAL SEQ[] {SEQ {\"UserCertificate\" INT,\"RevocationDate\" CHOICE {UTCTIME, GENTIME},\"CrlEntryExtensions\" OPTIONAL ANY}},\"CrlExtensions\" OPTIONAL [0] SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}},\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SignatureValue\" BIT}",
    /* 68 */ "SEQ {\"TBSCertList\" SEQ {\"Version\" OPTIONAL INT,\"Signature\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Issuer\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"ThisUpdate\" CHOICE {UTCTIME, GENTIME},\"NextUpdate\" OPTIONAL CHOICE {UTCTIME, GENTIME},\"RevokedCertificates\" OPTIONAL ANY,\"CrlExtensions\" OPTIONAL [0] SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}},\"SignatureAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"SignatureValue\" BIT}",
    /* 69 */ "SEQ[] {SEQ {\"ExtnID\" OID, \"Critical\" OPTIONAL BOOL, \"ExtnValue\" OCTSTR}}",
    /* 70 */ "SEQ {\"KeyID\" OPTIONAL [0] IMPLICIT OCTSTR,\"Issuer\" OPTIONAL [1] IMPLICIT SEQ[] {\"Name\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID}},\"SerialNumber\" OPTIONAL [2] IMPLICIT INT}",
    /* 71 */ "SEQ {\"KeyID\" OPTIONAL [0] IMPLICIT OCTSTR,\"Issuer\" OPTIONAL [1] IMPLICIT SEQ[] {\"DirectoryName\" SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}}},\"SerialNumber\" OPTIONAL [2] IMPLICIT INT}",
    /* 72 */ "SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}",
    /* 73 */ "[0] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}",
    /* 74 */ "[1] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}",
    /* 75 */ "SEQ {\"Version\" INT,\"AuthSafe\" SEQ {\"ContentType\" OID (1.2.840.113549.1.7.1),\"Content\" [0] OCTSTR},\"MacData\" OPTIONAL SEQ {\"Mac\" SEQ {\"DigestAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"Digest\" OCTSTR},\"MacSalt\" OCTSTR,\"Iterations\" OPTIONAL INT}}",
    /* 76 */ "CHOICE {\"Wrapped\" OCTSTR {\"ContentInfos\" SEQ[] {SEQ {\"ContentType\" OID,\"Content\" OPTIONAL [0] ANY}}},\"Unwrapped\" SEQ[] {SEQ {\"ContentType\" OID,\"Content\" OPTIONAL [0] ANY}}}",
    /* 77 */ "SEQ {\"Version\" INT,\"EncryptedContentInfo\" SEQ {\"ContentType\" OID,\"ContentEncryptionAlgorithm\" SEQ {\"Algorithm\" OID, \"Parameters\" OPTIONAL ANY},\"EncryptedContent\" OPTIONAL [0] IMPLICIT OCTSTR},\"UnprotectedAttrs\" OPTIONAL [1] IMPLICIT SET[] {SEQ {\"Type\" OID, \"Values\" SET[] {\"Value\" ANY}}}}",
    /* 78 */ "CHOICE {\"Wrapped\" OCTSTR {\"SafeBags\" SEQ[] {SEQ {\"BagId\" OID,\"BagValue\" [0] ANY,\"BagAttributes\" OPTIONAL SET[] {SEQ {\"AttrId\" OID,\"AttrValues\" SET[] {\"Value\" ANY}}}}}},\"Unwrapped\" SEQ[] {SEQ {\"BagId\" OID,\"BagValue\" [0] ANY,\"BagAttributes\" OPTIONAL SET[] {SEQ {\"AttrId\" OID,\"AttrValues\" SET[] {\"Value\" ANY}}}}}}",
    /* 79 */ "\"TypeID\" OID,\"Value\" [0] CHOICE{OCTSTR, IA5STR, ANY}",
    /* 80 */ "SEQ {\"Permitted\" OPTIONAL [0] IMPLICIT SEQ[] {\"Subtree\" SEQ {\"Base\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID},\"Minimum\" OPTIONAL [0] IMPLICIT INT,\"Maximum\" OPTIONAL [1] IMPLICIT INT}},\"Excluded\" OPTIONAL [1] IMPLICIT SEQ[] {\"Subtree\" SEQ {\"Base\" CHOICE {\"OtherName\" [0] IMPLICIT SEQ {\"TypeId\" OID, \"Value\" [0] ANY},\"Rfc822Name\" [1] IMPLICIT IA5STR,\"DNSName\" [2] IMPLICIT IA5STR,\"X400Address\" [3] IMPLICIT SEQ {ANY},\"DirectoryName\" [4] SEQ[] {\"Attrs\" SET[] {\"Attr\" SEQ {\"AttrType\" OID, \"AttrValue\" ANY}}},\"EdiPartyName\" [5] IMPLICIT SEQ {\"NameAssigner\" OPTIONAL [0] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}, \"PartyName\" [1] CHOICE {TELETEXSTR, PRINTABLESTR, UNIVERSALSTR, UTF8STR, BMPSTR}},\"URL\" [6] IMPLICIT IA5STR,\"IPAddress\" [7] IMPLICIT OCTSTR,\"RegisteredID\" [8] IMPLICIT OID},\"Minimum\" OPTIONAL [0] IMPLICIT INT,\"Maximum\" OPTIONAL [1] IMPLICIT INT}}}",
};

// Scans the table from the start and takes the first exact, case-sensitive match. CHOICE stands in
// two rows, so the word gives the earlier one; the other type is set later by MakeSimpleChoice. On
// false, type is left untouched.
bool ASN1KeywordToType(std::string_view word, TTlASN1DataType& type) {
  for (int i = 0; i < kASN1DataTypeCount; ++i) {
    if (ASN1TypeKeywords[i].Keyword == word) {
      type = static_cast<TTlASN1DataType>(i);
      return true;
    }
  }
  return false;
}

// Compares the whole identifier octet, class and constructed bit included: 0x30 is a SEQUENCE
// while 0x10 is not found, and neither is a constructed OCTET STRING, 0x24. TMatcher relies on
// this to turn down such forms. On false, type keeps the value it had.
bool ASN1TagToType(uint8_t tag, TTlASN1DataType& type) {
  for (int i = 0; i < kASN1DataTypeCount; ++i) {
    if (ASN1TypeKeywords[i].Tag == tag) {
      type = static_cast<TTlASN1DataType>(i);
      return true;
    }
  }
  return false;
}

// ---- Shared helpers ---------------------------------------------------------------------

namespace {

// Marked noreturn so that functions with a result may end in a call to it, and so that code after
// a failed check can count on the check having held.
[[noreturn]] void Raise(TTlErrorCode code) { throw ETlError(code); }

// The types without a universal tag (ANY, ARRAY and both CHOICE rows) give the filler 0x3F, so
// callers deal with those types before they write or compare the result.
uint8_t UniversalTag(TTlASN1DataType type) { return ASN1TypeKeywords[static_cast<int>(type)].Tag; }

// An identifier from a tag of the schema text (context class), as opposed to a universal
// tag or the match-anything 0xFF of an untagged ANY.
bool IsTagged(uint8_t identifier) { return identifier >= 0x40 && identifier != 0xFF; }

// A range test: it holds as long as the string types stand side by side in the enumeration, from
// UTF8STR to BMPSTR as in the keyword table.
bool IsStringType(TTlASN1DataType t) { return t >= dtUTF8String && t <= dtBMPString; }

// Types whose content may be matched as elements from its first octet. OCTET STRING belongs here
// because a description can nest a structure in it, as in OCTSTR {SEQ {...}}. BIT does not: its
// content begins with the unused-bits octet, which CheckContent steps over by itself.
bool IsConstructedType(TTlASN1DataType t) {
  return t == dtSequence || t == dtSet || t == dtOctetString || t == dtImplicitArray;
}

// Unsigned numbers of any size as little-endian 32-bit limbs, for OID arcs beyond 64 bits.
class TArc {
public:
  // Multiplies by 128 and adds the seven new bits, from the lowest limb up. What leaves a limb at
  // the top is at most seven bits and enters the next one: a limb of 0x02000000 becomes 0 with a
  // carry of 1, which is appended as a new limb. Shifting zero bits into zero appends nothing, so
  // zero stays the empty vector.
  void ShiftIn7(uint8_t bits) {
    uint32_t carry = bits;
    for (uint32_t& limb : FLimbs) {
      const uint64_t v = (uint64_t(limb) << 7) | carry;
      limb = static_cast<uint32_t>(v);
      carry = static_cast<uint32_t>(v >> 32);
    }
    if (carry != 0) FLimbs.push_back(carry);
  }
  // Computes value * mul + add. The 64-bit step cannot overflow, since (2^32 - 1) * (2^32 - 1) +
  // (2^32 - 1) is still below 2^64. With mul 1 it is a plain addition, which EncodeOIDContent uses
  // to fold in the first arc.
  void MulAdd(uint32_t mul, uint32_t add) {
    uint64_t carry = add;
    for (uint32_t& limb : FLimbs) {
      const uint64_t v = uint64_t(limb) * mul + carry;
      limb = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) FLimbs.push_back(static_cast<uint32_t>(carry));
  }
  // Subtracts a small number not larger than the value.
  void Sub(uint32_t sub) {
    // A limb smaller than the borrow wraps in 64 bits, which sets the upper half and so shows that
    // one must be taken from the next limb. For the limbs {10, 1} less 80, the low limb becomes
    // 4294967226 and the high one 0, which Trim removes.
    uint64_t borrow = sub;
    for (uint32_t& limb : FLimbs) {
      if (borrow == 0) break;
      const uint64_t v = uint64_t(limb) - borrow;
      limb = static_cast<uint32_t>(v);
      borrow = (v >> 32) != 0 ? 1 : 0;
    }
    Trim();
  }
  // Divides in place; returns the remainder.
  uint32_t DivMod(uint32_t div) {
    // Long division from the highest limb down. The remainder is smaller than div, so the
    // remainder and the next limb together, divided by div, give a quotient that fits one limb.
    // The trim afterwards is what lets callers loop until IsZero.
    uint64_t rem = 0;
    for (size_t i = FLimbs.size(); i-- > 0;) {
      const uint64_t v = (rem << 32) | FLimbs[i];
      FLimbs[i] = static_cast<uint32_t>(v / div);
      rem = v % div;
    }
    Trim();
    return static_cast<uint32_t>(rem);
  }
  // Zero is the empty vector, not a limb of 0. This holds because the operations that can leave
  // zero limbs at the top, Sub and DivMod, trim them.
  [[nodiscard]] bool IsZero() const { return FLimbs.empty(); }
  [[nodiscard]] bool Below(uint32_t n) const { return FLimbs.empty() || (FLimbs.size() == 1 && FLimbs[0] < n); }
  [[nodiscard]] uint32_t Low() const { return FLimbs.empty() ? 0 : FLimbs[0]; }
  // Splits a copy into chunks of nine decimal digits, lowest first, and writes them from the top.
  // All but the highest chunk are padded to nine digits: 5000000007 gives the chunks 7 and 5 and
  // is written as "5" followed by "000000007". Without the padding the inner zeros would be lost.
  [[nodiscard]] std::string ToDecimal() const {
    if (FLimbs.empty()) return "0";
    TArc copy = *this;
    std::vector<uint32_t> chunks;  // base 10^9, least significant first
    while (!copy.IsZero()) chunks.push_back(copy.DivMod(1000000000u));
    std::string out = std::to_string(chunks.back());
    for (size_t i = chunks.size() - 1; i-- > 0;) {
      const std::string part = std::to_string(chunks[i]);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

private:
  void Trim() {
    while (!FLimbs.empty() && FLimbs.back() == 0) FLimbs.pop_back();
  }
  // Lowest limb first, with no zero limb at the top. IsZero and Below judge by the number of limbs
  // and would answer wrongly if one were left there.
  std::vector<uint32_t> FLimbs;
};

// At seven bits an octet this allows 896 bits, a number of up to 270 decimal digits. The two
// limits belong together: one bounds arcs read from DER, the other arcs read from text, so a
// change to one calls for the same change to the other.
constexpr int kMaxArcOctets = 128;
constexpr size_t kMaxArcDigits = 270;  // about the decimal length of the largest decodable arc

// Cuts the arc into groups of seven bits, lowest first, then writes them highest first with the
// top bit set on all but the last octet. 840 is 6 * 128 + 72 and becomes 86 48. The loop body runs
// at least once, so that an arc of 0 still yields its one octet. The arc is taken by value because
// the division uses it up.
void AppendBase128(TBytes& out, TArc arc) {
  uint8_t groups[64];
  size_t n = 0;
  std::vector<uint8_t> big;
  do {
    const uint8_t g = static_cast<uint8_t>(arc.DivMod(128));
    if (n < sizeof groups) {
      groups[n++] = g;
    } else {
      // Up to 64 groups (448 bits) are collected on the stack. The first group beyond that moves
      // them all into the vector, which then takes the rest; a shorter arc is copied there after
      // the loop, so the output step has one source to read.
      if (big.empty()) big.assign(groups, groups + n);
      big.push_back(g);
    }
  } while (!arc.IsZero());
  if (big.empty()) big.assign(groups, groups + n);
  for (size_t i = big.size(); i-- > 0;) out.push_back(static_cast<uint8_t>(big[i] | (i != 0 ? 0x80 : 0)));
}

// Whether end-of-contents octets stand at the offset at of in.
bool IsEndOfContents(std::span<const uint8_t> in, int64_t at) {
  return at >= 0 && static_cast<uint64_t>(at) + 2 <= in.size() && in[static_cast<size_t>(at)] == 0 &&
         in[static_cast<size_t>(at) + 1] == 0;
}

// Declared ahead because the two functions call each other: an element of indefinite length ends
// where the elements inside it end.
int64_t ContentsEnd(std::span<const uint8_t> in, int64_t at, int64_t limit, int depth);

// Where the one element that starts at the offset at of in ends, within limit: after a
// definite length that fits, or after the end-of-contents octets that close a constructed
// element of indefinite length (whose elements are read to find them; what a definite
// length holds is not looked into). -1 when there is no such element; an identifier 0,
// which only end-of-contents octets have, is none.
int64_t ElementEnd(std::span<const uint8_t> in, int64_t at, int64_t limit, int depth) {
  // Depth grows with each indefinite length nested in another, so hostile nesting ends in an error
  // before it can exhaust the stack. This raises instead of returning -1, which callers take to
  // mean that no element stands here.
  if (depth > kASN1MaxDepth) Raise(TTlErrorCode::seWrongDataFormat);
  PollWorkDeadline();
  // An element needs at least an identifier and one length octet. The limit is also checked
  // against the input here, so that the reads below need only respect the limit.
  if (at < 0 || limit - at < 2 || static_cast<uint64_t>(limit) > in.size()) return -1;
  const uint8_t id = in[static_cast<size_t>(at)];
  const uint8_t first = in[static_cast<size_t>(at) + 1];
  if (id == 0) return -1;
  int64_t p = at + 2;
  // Only constructed content can be of indefinite length.
  if (first == 0x80) return (id & 0x20) != 0 ? ContentsEnd(in, p, limit, depth + 1) : -1;
  uint64_t length = first;
  if (first > 0x80) {
    const int n = first - 0x80;
    // More than eight length octets would not fit the 64-bit length, and the second test keeps the
    // loop from reading length octets beyond the limit.
    if (n > 8 || limit - p < n) return -1;
    length = 0;
    for (int k = 0; k < n; ++k) length = (length << 8) | in[static_cast<size_t>(p++)];
  }
  // Compared unsigned, before the length is converted: eight length octets can give a number above
  // the signed range, which would turn negative and seem to fit.
  return length <= static_cast<uint64_t>(limit - p) ? p + static_cast<int64_t>(length) : -1;
}

// Where the elements from the offset at of in on end with the end-of-contents octets that
// close them (after those octets), within limit; -1 when they do not.
int64_t ContentsEnd(std::span<const uint8_t> in, int64_t at, int64_t limit, int depth) {
  // Reads whole elements until the two zero octets turn up where an element would start; zeros
  // inside an element's content are thus not mistaken for the end. ElementEnd moves at least two
  // octets on, so the loop makes progress or stops with -1.
  while (!IsEndOfContents(in, at)) {
    at = ElementEnd(in, at, limit, depth);
    if (at < 0) return -1;
  }
  // IsEndOfContents looks at the whole input, so octets found just beyond the limit have to be
  // refused here. They would belong to something outside the element being read.
  return at + 2 <= limit ? at + 2 : -1;
}

}  // namespace

// ---- Departures from a description ------------------------------------------------------------

namespace {

constexpr std::string_view kUndefinedData = "it holds data its structure does not define";

// Where an element read through an explicit tag departs from it: the tag holds the
// element it describes and nothing after it, or, around open content (whose element is
// then the element's whole content), exactly one element.
std::string TagDeparture(const TTlLexemData& d, std::span<const uint8_t> stream) {
  // Tells by HeaderSize what TMatcher recorded. Around a described element it covers the tag's
  // header and the inner one: A0 03 02 01 05 has a HeaderSize of 4 and a Size of 1, and the tag
  // must end where the element does. Around open content it is the tag's header alone, and the
  // content is examined instead.
  const int64_t start = d.Offset + d.HeaderSize, end = start + d.Size;
  const uint8_t first = stream[static_cast<size_t>(d.Offset) + 1];
  const int64_t tagHeader = first <= 0x80 ? 2 : 2 + (first - 0x80);
  const bool indefinite = first == 0x80;
  if (d.HeaderSize == tagHeader) {
    // Open content, of indefinite length with the tag's end-of-contents octets.
    const int64_t oneEnd = indefinite ? end - 2 : end;
    return ElementEnd(stream, start, oneEnd, 0) == oneEnd ? std::string() : std::string(kUndefinedData);
  }
  // The tag's own end is found afresh from its first octet. For a tag of indefinite length it
  // includes the closing zeros, which the wrapped element's size does not, hence the two octets of
  // difference allowed.
  const int64_t tagEnd = ElementEnd(stream, d.Offset, static_cast<int64_t>(stream.size()), 0);
  return tagEnd == end + (indefinite ? 2 : 0) ? std::string() : std::string(kUndefinedData);
}

// Walks a matched tree depth first and returns the first departure it meets, or an empty text.
// Absent elements have nothing to examine, and elements whose place does not lie in the stream are
// passed over, as the reads below depend on those bounds.
std::string Departure(const TTlLexemInfo& e, std::span<const uint8_t> stream, int depth) {
  if (e.GetIsNull() || depth > kASN1MaxDepth) return {};
  const TTlLexemData& d = e.LexemData;
  const int64_t start = d.Offset + d.HeaderSize, end = start + d.Size;
  if (d.Offset < 0 || start < 0 || d.Size < 0 || static_cast<uint64_t>(end) > stream.size()) return {};
  // Values of an array are copies of the array and carry its tag, yet they have no header of their
  // own. The test of HeaderSize keeps them from being read as tagged elements.
  if (IsTagged(e.Identifier) && !e.Flags.Contains(TTlLexemFlag::Implicit) && d.HeaderSize >= 2) {
    if (std::string departure = TagDeparture(d, stream); !departure.empty()) return departure;
  }
  if (d.DataType == dtObjectIdentifier) {
    const std::span<const uint8_t> content = stream.subspan(static_cast<size_t>(start), static_cast<size_t>(d.Size));
    // An octet of 0x80 at the start of an arc is a leading group of seven zero bits. In 2A 80 86
    // 48 it follows 2A, whose top bit is clear, so it opens an arc and is redundant. In 2A 86 80
    // 48 it follows 86 and is part of an arc, which is allowed.
    for (size_t i = 0; i < content.size(); ++i)
      if (content[i] == 0x80 && (i == 0 || (content[i - 1] & 0x80) == 0))
        return "it writes an object identifier with a redundant octet";
    return {};
  }
  const auto* complex = dynamic_cast<const TTlComplexLexemInfo*>(&e);
  // What the description leaves open (ANY) is not looked into further.
  if (complex == nullptr || complex->Generic || complex->Items.empty()) return {};
  if (const auto* array = dynamic_cast<const TTlArrayLexemInfo*>(complex)) {
    std::string departure;
    // ForEachValue offers no way to stop early, so once a departure is found the remaining values
    // are visited without being examined.
    array->ForEachValue([&](TTlLexemInfo& value) {
      if (departure.empty()) departure = Departure(value, stream, depth + 1);
    });
    return departure;
  }
  // A CHOICE has no content beside its chosen alternative, so it is judged by that one alone; with
  // no alternative chosen there is nothing to judge.
  if (d.DataType == dtChoice) {
    if (complex->ChoiceIndex < 0 || static_cast<size_t>(complex->ChoiceIndex) >= complex->Items.size()) return {};
    return Departure(*complex->Items[static_cast<size_t>(complex->ChoiceIndex)], stream, depth + 1);
  }
  // Follows the end of the last present child. The children stand in input order, so after the
  // loop this is where the described content stops, and anything between it and the end of the
  // element is data the description does not name.
  int64_t at = start;
  for (const auto& item : complex->Items) {
    if (item->GetIsNull()) continue;
    if (std::string departure = Departure(*item, stream, depth + 1); !departure.empty()) return departure;
    const TTlLexemData& i = item->LexemData;
    at = i.Offset + i.HeaderSize + i.Size;
    // An explicit tag written with an indefinite length closes with end-of-contents octets
    // of its own after the element it wraps (whose header follows the tag's, making the
    // header longer than an indefinite one alone).
    const bool wrapperIndefinite = i.HeaderSize > 2 && stream[static_cast<size_t>(i.Offset) + 1] == 0x80;
    if (wrapperIndefinite && at + 2 <= end && stream[static_cast<size_t>(at)] == 0 &&
        stream[static_cast<size_t>(at) + 1] == 0)
      at += 2;
  }
  // Leftover octets are looked for in a SEQUENCE or SET only. For an OCTET STRING or BIT STRING
  // with described content the children have been examined above, and that is all.
  if (d.DataType != dtSequence && d.DataType != dtSet) return {};
  // An element written with an indefinite length keeps its end-of-contents octets.
  const bool indefinite = d.HeaderSize == 2 && stream[static_cast<size_t>(d.Offset) + 1] == 0x80;
  if (at == end || (indefinite && at + 2 == end)) return {};
  return std::string(kUndefinedData);
}

}  // namespace

// Meant for a tree that has already matched. TMatcher tolerates trailing data and redundant octets
// in object identifiers, and this tells a caller that wants to be stricter what was tolerated. The
// element must hang below a root, since the stream is found through it.
std::string StructureDeparture(const TTlLexemInfo& element) { return Departure(element, element.GetStream(), 0); }

// An INTEGER is minimal when its first nine bits are not all equal. 00 7F and FF 80 have an octet
// too many; in 00 80 the zero is needed to keep the number positive. A single octet is never
// redundant, so 00 alone passes.
bool HasRedundantLeadingOctet(std::span<const uint8_t> content) {
  return content.size() > 1 && (content[0] == 0x00 || content[0] == 0xff) && (content[0] & 0x80) == (content[1] & 0x80);
}

// Writes the dotted form. An arc ends at the first octet with a clear top bit, so 2A 86 48 gives
// 42 and 840 and reads 1.2.840. Content that stops in the middle of an arc raises an error; empty
// content gives an empty text.
std::string DecodeOIDContent(std::span<const uint8_t> content) {
  std::string out;
  if (content.empty()) return out;
  out.reserve(content.size() * 3);
  size_t i = 0;
  bool first = true;
  while (i < content.size()) {
    // Arcs of up to 63 bits are collected in a machine word, longer ones in limbs.
    uint64_t small = 0;
    TArc big;
    bool isBig = false;
    int groups = 0;
    for (;;) {
      // An arc of more than kMaxArcOctets groups (some 900 bits) is no identifier anyone
      // assigns; refusing it keeps the conversion linear in the input.
      if (i >= content.size() || groups >= kMaxArcOctets) Raise(TTlErrorCode::seWrongDataFormat);
      const uint8_t b = content[i++];
      // Nine groups fill 63 bits and a tenth would push bits out of the machine word. At the tenth
      // octet the value so far is moved into the limbs byte by byte from the top, and this octet
      // and those after it are shifted in there.
      if (!isBig && groups == 9) {
        isBig = true;
        for (int shift = 56; shift >= 0; shift -= 8) {
          big.MulAdd(256, static_cast<uint32_t>((small >> shift) & 0xFF));
        }
      }
      if (isBig) {
        big.ShiftIn7(b & 0x7F);
      } else {
        small = (small << 7) | (b & 0x7F);
      }
      ++groups;
      if ((b & 0x80) == 0) break;
    }
    if (first) {
      first = false;
      // The first number holds two arcs, 40 times the first plus the second. The first arc is at
      // most 2, and under 0 and 1 the second stays below 40, so the ranges tell them apart: 42 is
      // 1.2, and 1079 is 2.999.
      if (!isBig && small < 40) {
        out += "0.";
      } else if (!isBig && small < 80) {
        out += "1.";
        small -= 40;
      } else {
        out += "2.";
        if (isBig) big.Sub(80); else small -= 80;
      }
    } else {
      out += '.';
    }
    out += isBig ? big.ToDecimal() : std::to_string(small);
  }
  return out;
}

// The inverse of DecodeOIDContent, with the same limit on the size of an arc. Whatever is not a
// plain dotted number raises seCannotConvert before anything is returned.
TBytes EncodeOIDContent(std::string_view text) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') Raise(TTlErrorCode::seCannotConvert);
  }
  const std::vector<std::string> parts = SplitString(text, '.');
  if (parts.size() < 2) Raise(TTlErrorCode::seCannotConvert);
  std::vector<TArc> arcs(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    // An empty part comes from two dots in a row or a dot at either end. The limit on digits also
    // bounds the work, as each further digit multiplies all limbs collected so far.
    if (parts[i].empty() || parts[i].size() > kMaxArcDigits) Raise(TTlErrorCode::seCannotConvert);
    for (char c : parts[i]) arcs[i].MulAdd(10, static_cast<uint32_t>(c - '0'));
  }
  // The first two arcs share one subidentifier: 40 * first + second.
  if (!arcs[0].Below(3)) Raise(TTlErrorCode::seCannotConvert);
  const uint32_t top = arcs[0].Low();
  // Without this check two texts would share one encoding: 1.40 would become 40 + 40 = 80, the
  // number that stands for 2.0.
  if (top < 2 && !arcs[1].Below(40)) Raise(TTlErrorCode::seCannotConvert);
  // For 2.999 this makes 999 + 80 = 1079, written as 88 37. The addition is done in limbs because
  // the second arc under 2 may be far larger than a machine word.
  TArc firstSub = arcs[1];
  firstSub.MulAdd(1, top * 40);
  TBytes out;
  AppendBase128(out, firstSub);
  for (size_t i = 2; i < arcs.size(); ++i) AppendBase128(out, arcs[i]);
  return out;
}

// ---- Elements -----------------------------------------------------------------------------

std::unique_ptr<TTlLexemInfo> TTlLexemInfo::Create() const { return std::make_unique<TTlLexemInfo>(); }

// What an element that is no array answers: asking for a value or changing their number is an
// error, while visiting its values does nothing, so a visitor need not test first.
TTlLexemInfo* TTlLexemInfo::GetValue(int32_t) const { Raise(TTlErrorCode::seInvalidInputArgs); }

void TTlLexemInfo::SetValueCount(int32_t) { Raise(TTlErrorCode::seCannotConvert); }

void TTlLexemInfo::ForEachValue(const std::function<void(TTlLexemInfo&)>&) const {}

// Copies what the description says and where the element lies, but not the content octets set for
// writing. Subclasses call this and then add their own part. Flags come along, so a copy of an
// absent element is absent too.
void TTlLexemInfo::AssignTo(TTlLexemInfo& dest) const {
  dest.LexemData.Offset = LexemData.Offset;
  dest.LexemData.Size = LexemData.Size;
  dest.LexemData.HeaderSize = LexemData.HeaderSize;
  dest.LexemData.DataType = LexemData.DataType;
  dest.Name = Name;
  dest.Identifier = Identifier;
  dest.Flags = Flags;
  dest.ChoiceTypes = ChoiceTypes;
}

// The copy gets this element as its parent, which is what a value of an array needs to reach the
// root. Callers that want the copy elsewhere must set the parent themselves, as the cloning of
// children and NewTree do. A class passed in replaces the element's own, which is how an array
// yields values that are plain groups.
std::unique_ptr<TTlLexemInfo> TTlLexemInfo::Clone(TTlLexemInfoClass lexemClass) const {
  std::unique_ptr<TTlLexemInfo> copy = lexemClass != nullptr ? lexemClass() : Create();
  AssignTo(*copy);
  copy->Parent = const_cast<TTlLexemInfo*>(this);
  return copy;
}

// A plain element has nothing below it to find. Throwing here means LexemByName does not return
// null, and GetValueByName uses its result without a test.
TTlLexemInfo* TTlLexemInfo::LexemByName(std::string_view name) const {
  throw ETlError::CreateFmt("Lexem '%s' not found", {std::string(name)}, TTlErrorCode::seLexemNotFound);
}

// A name that belongs to a CHOICE gives the alternative chosen in it, so callers can read the
// value without knowing which one the input held. With none chosen, the CHOICE itself is returned.
TTlLexemInfo* TTlLexemInfo::GetValueByName(std::string_view name) const {
  TTlLexemInfo* found = LexemByName(name);
  return found->IsChoice() ? found->GetChoiceLexem() : found;
}

TTlLexemInfo* TTlLexemInfo::GetChoiceLexem() { return this; }

void TTlLexemInfo::SetChoiceLexem(std::string_view) { Raise(TTlErrorCode::seInvalidInputArgs); }

// A type can be settled once, and only on an element the description left open. Changing it later
// would make content already written disagree with its tag.
void TTlLexemInfo::SetDataType(TTlASN1DataType value) {
  if (LexemData.DataType != dtAny) Raise(TTlErrorCode::seDataTypeIsSet);
  LexemData.DataType = value;
}

// The input is kept at the root alone and found by climbing the parents, so elements store offsets
// and no pointer. A tree that does not end in a root has no input, and reading from it raises an
// error.
std::span<const uint8_t> TTlLexemInfo::GetStream() const {
  const TTlLexemInfo* top = this;
  while (top->Parent != nullptr) top = top->Parent;
  const auto* root = dynamic_cast<const TTlRootLexemInfo*>(top);
  if (root == nullptr) Raise(TTlErrorCode::seInvalidInputArgs);
  return root->Stream;
}

// Returns the header and content as they stand in the input, tags included. The size is compared
// with what remains after the offset instead of adding the two, so that large numbers cannot wrap
// around. A place outside the stream gives an empty result, not an error.
TBytes TTlLexemInfo::GetEncodedData() const {
  const std::span<const uint8_t> stream = GetStream();
  const int64_t size = LexemData.HeaderSize + LexemData.Size;
  if (LexemData.Offset < 0 || size < 0 || LexemData.Offset > static_cast<int64_t>(stream.size()) ||
      size > static_cast<int64_t>(stream.size()) - LexemData.Offset) {
    return {};
  }
  const auto begin = stream.begin() + LexemData.Offset;
  return TBytes(begin, begin + size);
}

// The bytes must be a complete element with any tag around it, because TBuilder copies them as
// they are and adds no header.
void TTlLexemInfo::SetEncodedData(const TBytes& bytes) {
  LexemData.Value = bytes;
  Flags.Include(TTlLexemFlag::Encoded);
  ValueSet();
}

// An element can be present only inside present ones: Measure gives up at the first absent element
// and would leave out everything below it. A value set deep in the tree therefore marks the whole
// path up to the root.
void TTlLexemInfo::SetParentNotNulls() {
  for (TTlLexemInfo* p = Parent; p != nullptr; p = p->Parent) p->Flags.Exclude(TTlLexemFlag::IsNull);
}

// Must follow every change of content, otherwise the new octets sit in an element that still
// counts as absent and is not written.
void TTlLexemInfo::ValueSet() {
  Flags.Exclude(TTlLexemFlag::IsNull);
  SetParentNotNulls();
}

// These readers decode from the input at the recorded offsets each time they are called and keep
// no result. They do not look at content stored by the setters, which is there for Build.
TBytes TTlLexemInfo::GetAsBytes() const { return TTlASN1Reader::GetAsBytes(GetStream(), LexemData); }
std::string TTlLexemInfo::GetAsString() const { return TTlASN1Reader::GetAsString(GetStream(), LexemData); }
bool TTlLexemInfo::GetAsBoolean() const { return TTlASN1Reader::GetAsBoolean(GetStream(), LexemData); }
int64_t TTlLexemInfo::GetAsInteger() const { return TTlASN1Reader::GetAsInteger(GetStream(), LexemData); }
TBytes TTlLexemInfo::GetAsBigInteger() const { return TTlASN1Reader::GetAsBigInteger(GetStream(), LexemData); }
std::string TTlLexemInfo::GetAsOID() const { return TTlASN1Reader::GetAsOID(GetStream(), LexemData); }
TDateTime TTlLexemInfo::GetAsDateTime() const { return TTlASN1Reader::GetAsDateTime(GetStream(), LexemData); }

// In these setters the writer comes first and raises when the type does not fit, so a refused
// value does not leave the element marked as present.
void TTlLexemInfo::SetAsBytes(std::span<const uint8_t> bytes) {
  TTlASN1Writer::SetAsBytes(LexemData, bytes);
  ValueSet();
}
void TTlLexemInfo::SetAsInteger(int64_t value) {
  TTlASN1Writer::SetAsInteger(LexemData, value);
  ValueSet();
}
void TTlLexemInfo::SetAsBigInteger(std::span<const uint8_t> bytes) {
  TTlASN1Writer::SetAsBigInteger(LexemData, bytes);
  ValueSet();
}
void TTlLexemInfo::SetAsOID(std::string_view text) {
  TTlASN1Writer::SetAsOID(LexemData, text);
  ValueSet();
}

std::unique_ptr<TTlLexemInfo> TTlOidLexemInfo::Create() const { return std::make_unique<TTlOidLexemInfo>(); }

// Clone may be given another class for the copy, so the destination need not have a place for the
// fixed identifier; then only the common part is copied.
void TTlOidLexemInfo::AssignTo(TTlLexemInfo& dest) const {
  TTlLexemInfo::AssignTo(dest);
  if (auto* oid = dynamic_cast<TTlOidLexemInfo*>(&dest)) oid->FixedOID = FixedOID;
}

std::unique_ptr<TTlLexemInfo> TTlComplexLexemInfo::Create() const {
  return std::make_unique<TTlComplexLexemInfo>();
}

void TTlComplexLexemInfo::AssignTo(TTlLexemInfo& dest) const {
  TTlLexemInfo::AssignTo(dest);
  if (auto* complex = dynamic_cast<TTlComplexLexemInfo*>(&dest)) complex->ChoiceIndex = ChoiceIndex;
}

// Copies the whole subtree. For an array it copies the template children but not the values, which
// makes the result a fresh, empty one whatever the source holds.
std::unique_ptr<TTlLexemInfo> TTlComplexLexemInfo::Clone(TTlLexemInfoClass lexemClass) const {
  std::unique_ptr<TTlLexemInfo> copy = TTlLexemInfo::Clone(lexemClass);
  if (auto* complex = dynamic_cast<TTlComplexLexemInfo*>(copy.get())) {
    complex->Items.reserve(Items.size());
    for (const auto& item : Items) {
      std::unique_ptr<TTlLexemInfo> child = item->Clone();
      // The child's own Clone has set its parent to the original child. Without this correction
      // GetStream and SetParentNotNulls would climb into the tree that was copied.
      child->Parent = complex;
      complex->Items.push_back(std::move(child));
    }
  }
  return copy;
}

// Picks the class by what the element may have to hold later. ANY gets one with children because
// the input may turn out to be a SEQUENCE of indefinite length, whose elements TMatcher adds to
// it. The returned pointer stays valid as more elements are added, since the list holds owning
// pointers and not the elements themselves.
TTlLexemInfo* TTlComplexLexemInfo::AddElem(TTlASN1DataType dataType, bool isArray) {
  std::unique_ptr<TTlLexemInfo> elem;
  if (isArray) {
    elem = std::make_unique<TTlArrayLexemInfo>();
  } else {
    switch (dataType) {
      case dtAny:
      case dtImplicitArray:
      case dtChoice:
      case dtBit:
      case dtOctetString:
      case dtSequence:
      case dtSet:
        elem = std::make_unique<TTlComplexLexemInfo>();
        break;
      case dtObjectIdentifier:
        elem = std::make_unique<TTlOidLexemInfo>();
        break;
      default:
        elem = std::make_unique<TTlLexemInfo>();
        break;
    }
  }
  elem->LexemData.DataType = dataType;
  elem->Parent = this;
  Items.push_back(std::move(elem));
  return Items.back().get();
}

namespace {
bool IsChosenChoice(const TTlComplexLexemInfo& c) {
  return c.LexemData.DataType == dtChoice && c.ChoiceIndex >= 0 &&
         c.ChoiceIndex < static_cast<int32_t>(c.Items.size());
}
}  // namespace

// Looks at the direct children first and only then inside them, so the name nearest the top wins.
// In a private key description Version occurs at several levels, and the search returns the outer
// one. In the second pass the children are searched in order, each to its full depth.
TTlLexemInfo* TTlComplexLexemInfo::FindLexem(std::string_view name) const {
  for (const auto& item : Items) {
    if (SameText(item->Name, name)) return item.get();
  }
  for (const auto& item : Items) {
    auto* complex = dynamic_cast<TTlComplexLexemInfo*>(item.get());
    if (complex == nullptr) continue;
    // Once an alternative is chosen, the others are left out of the search; they hold nothing from
    // the input, and a name found there would give an absent element. While none is chosen, the
    // alternatives are searched like ordinary children.
    if (IsChosenChoice(*complex)) {
      TTlLexemInfo* chosen = complex->Items[complex->ChoiceIndex].get();
      if (SameText(chosen->Name, name)) return chosen;
      if (auto* inner = dynamic_cast<TTlComplexLexemInfo*>(chosen)) {
        if (TTlLexemInfo* found = inner->FindLexem(name)) return found;
      }
    } else if (!complex->Items.empty()) {
      if (TTlLexemInfo* found = complex->FindLexem(name)) return found;
    }
  }
  return nullptr;
}

TTlLexemInfo* TTlComplexLexemInfo::LexemByName(std::string_view name) const {
  if (TTlLexemInfo* found = FindLexem(name)) return found;
  return TTlLexemInfo::LexemByName(name);
}

TTlLexemInfo* TTlComplexLexemInfo::GetChoiceLexem() {
  if (IsChosenChoice(*this)) return Items[ChoiceIndex].get();
  return this;
}

// Only records the choice and does not mark anything as present. Setting a value in the chosen
// alternative does that, by climbing through this element. An unknown name raises an error and
// leaves the earlier choice in force.
void TTlComplexLexemInfo::SetChoiceLexem(std::string_view name) {
  if (LexemData.DataType != dtChoice) Raise(TTlErrorCode::seInvalidInputArgs);
  for (size_t i = 0; i < Items.size(); ++i) {
    if (SameText(Items[i]->Name, name)) {
      ChoiceIndex = static_cast<int32_t>(i);
      return;
    }
  }
  Raise(TTlErrorCode::seInvalidInputArgs);
}

std::unique_ptr<TTlLexemInfo> TTlArrayLexemInfo::Create() const { return std::make_unique<TTlArrayLexemInfo>(); }

TTlArrayLexemInfo::TTlArrayLexemInfo() = default;
TTlArrayLexemInfo::~TTlArrayLexemInfo() = default;

std::unique_ptr<TTlLexemInfo> TTlRootLexemInfo::Create() const { return std::make_unique<TTlRootLexemInfo>(); }

TTlLexemInfo* TTlRootLexemInfo::FindLexem(std::string_view name) const { return TTlComplexLexemInfo::FindLexem(name); }

// ---- Reading values -------------------------------------------------------------------------

std::span<const uint8_t> TTlASN1Reader::Content(std::span<const uint8_t> stream, const TTlLexemData& data) {
  // The one place where readers turn a recorded position into octets. Absent, empty and
  // out-of-range content all give an empty span, so each reader has to decide what emptiness means
  // for its type.
  const int64_t start = data.Offset + data.HeaderSize;
  if (data.Size <= 0 || start < 0 || start > static_cast<int64_t>(stream.size()) ||
      data.Size > static_cast<int64_t>(stream.size()) - start) {
    return {};
  }
  return stream.subspan(static_cast<size_t>(start), static_cast<size_t>(data.Size));
}

TBytes TTlASN1Reader::GetAsBytes(std::span<const uint8_t> stream, const TTlLexemData& data) {
  std::span<const uint8_t> content = Content(stream, data);
  // The first content octet of a BIT STRING counts the unused bits at its end and is not part of
  // the data. With fewer than two octets there is no data behind it.
  if (data.DataType == dtBit) {
    if (content.size() < 2) return {};
    content = content.subspan(1);
  }
  return TBytes(content.begin(), content.end());
}

bool TTlASN1Reader::GetAsBoolean(std::span<const uint8_t> stream, const TTlLexemData& data) {
  if (data.DataType != dtBoolean) Raise(TTlErrorCode::seCannotConvert);
  const std::span<const uint8_t> content = Content(stream, data);
  // Any octet but zero counts as true, the wider reading of BER; DER itself would write FF.
  // Missing content reads as false.
  return !content.empty() && content[0] != 0;
}

// Joins the octets from the highest down: 00 80 gives 128. More than eight are refused even when
// the first is a mere leading zero, so longer numbers have to go through GetAsBigInteger. Missing
// content gives 0.
int64_t TTlASN1Reader::GetAsInteger(std::span<const uint8_t> stream, const TTlLexemData& data) {
  if ((data.DataType != dtInteger && data.DataType != dtEnumerated) || data.Size > 8) {
    Raise(TTlErrorCode::seCannotConvert);
  }
  uint64_t value = 0;
  for (uint8_t b : Content(stream, data)) value = (value << 8) | b;
  return static_cast<int64_t>(value);
}

TBytes TTlASN1Reader::GetAsBigInteger(std::span<const uint8_t> stream, const TTlLexemData& data) {
  if (data.DataType != dtInteger) Raise(TTlErrorCode::seCannotConvert);
  const std::span<const uint8_t> content = Content(stream, data);
  if (content.empty()) return {};
  // Drops the zero octet that keeps a number with its top bit set positive, so 00 80 comes back as
  // 80. The last octet is kept in any case, so the number zero gives one zero octet and not an
  // empty result.
  size_t skip = 0;
  while (skip + 1 < content.size() && content[skip] == 0) ++skip;
  return TBytes(content.begin() + static_cast<std::ptrdiff_t>(skip), content.end());
}

std::string TTlASN1Reader::GetAsOID(std::span<const uint8_t> stream, const TTlLexemData& data) {
  if (data.DataType != dtObjectIdentifier) Raise(TTlErrorCode::seCannotConvert);
  return DecodeOIDContent(Content(stream, data));
}

TDateTime TTlASN1Reader::GetAsDateTime(std::span<const uint8_t> stream, const TTlLexemData& data) {
  // An element that was not in the input has no content, and its date is 0 instead of an error.
  if (data.Size == 0) return 0;
  const std::span<const uint8_t> c = Content(stream, data);
  // The lengths follow from the forms: YYMMDDhhmmssZ has 13 octets, and YYYYMMDDhhmmssZ has 15. A
  // time without seconds or with an offset has another length and is refused at once.
  const bool utc = data.DataType == dtUTCTime && c.size() == 13;
  const bool general = data.DataType == dtGeneralizedTime && c.size() == 15;
  if (!utc && !general) Raise(TTlErrorCode::seCannotConvert);
  // The forms certificates must use (RFC 5280 4.1.2.5): digits only, then Z; no fractions,
  // no offsets, every field in its range. A leap second (60) is refused, as OpenSSL and the
  // other mainstream clients refuse it.
  if (c.back() != 'Z') Raise(TTlErrorCode::seWrongDataFormat);
  // All but the closing Z must be digits before two() is used, as it subtracts '0' without looking
  // at what it gets.
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i] < '0' || c[i] > '9') Raise(TTlErrorCode::seWrongDataFormat);
  auto two = [&](size_t at) { return (c[at] - '0') * 10 + (c[at + 1] - '0'); };
  int year;
  size_t at;
  if (utc) {
    year = two(0);
    // Two-digit years cover 1950 to 2049: 50 becomes 1950 and 49 becomes 2049.
    year += year >= 50 ? 1900 : 2000;
    at = 2;
  } else {
    year = two(0) * 100 + two(2);
    at = 4;
  }
  // Every field in its range, the day in its month (the date library checks; year 0000 of
  // a GeneralizedTime is before the first date it holds).
  try {
    // From here on both forms have the same layout, with month, day, hour, minute and second two
    // digits apart. In 250131120000Z, at is 2 and the month is read from there as 01, the day
    // after it as 31.
    return EncodeDateTime(year, two(at), two(at + 2), two(at + 4), two(at + 6), two(at + 8), 0);
  } catch (const EConvertError&) {
    // Callers of the readers expect ETlError, so an impossible date such as the 30th of February
    // is reported like other malformed data.
    Raise(TTlErrorCode::seWrongDataFormat);
  }
}

namespace {

// UTF-32BE to UTF-8; code points no text can hold become U+FFFD.
std::string UniversalToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  // Takes four octets at a time; one to three left over at the end do not make a character and are
  // ignored.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t cp = (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) |
                  bytes[i + 3];
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    AppendUtf8(cp, out);
  }
  return out;
}

// The date as "yyyy-mm-dd" and the time as "hh:nn:ss", the time left out at midnight.
std::string DateTimeText(TDateTime value) {
  const TDateTimeParts p = DecodeDateTime(value);
  if (p.Hour == 0 && p.Minute == 0 && p.Second == 0 && p.MSec == 0) {
    return FormatSqlDateTime(value).substr(0, 10);
  }
  return FormatSqlDateTime(value);
}

}  // namespace

// Gives a text for whatever type the element has, so that it can be shown without asking for the
// type. Numbers, bit strings and raw content come out in hexadecimal. The conversions for
// identifiers and dates are the strict ones above and can raise errors.
std::string TTlASN1Reader::GetAsString(std::span<const uint8_t> stream, const TTlLexemData& data) {
  const std::span<const uint8_t> content = Content(stream, data);
  switch (data.DataType) {
    case dtBoolean:
      return GetAsBoolean(stream, data) ? "True" : "False";
    case dtInteger:
    case dtEnumerated:
      return BytesToHex(content.data(), content.size(), true);
    case dtBit:
      if (content.size() < 2) return {};
      return BytesToHex(content.data() + 1, content.size() - 1, true);
    case dtNull:
      return {};
    case dtObjectIdentifier:
      return GetAsOID(stream, data);
    case dtUTF8String:
    case dtNumericString:
    case dtPrintableString:
    case dtTeletexString:
    case dtVideotexString:
    case dtIA5String:
    case dtGraphicString:
    case dtVisibleString:
    case dtGeneralString:
      // The octets are passed on as they are, without any conversion between character sets; just
      // the two types with wide characters, handled below, are converted.
      return std::string(content.begin(), content.end());
    case dtUniversalString:
      return UniversalToUtf8(content);
    case dtBMPString:
      return Encoding::BigEndianUnicode().GetString(TBytes(content.begin(), content.end()));
    case dtUTCTime:
    case dtGeneralizedTime:
      return DateTimeText(GetAsDateTime(stream, data));
    case dtAny:
    case dtImplicitArray:
    case dtChoice:
    case dtSimpleChoice:
    case dtOctetString:
    case dtSequence:
    case dtSet:
      if (content.empty()) return {};
      return BytesToHexStr(content, " ");
  }
  return {};
}

// ---- Writing values ---------------------------------------------------------------------------

void TTlASN1Writer::SetAsBytes(TTlLexemData& data, std::span<const uint8_t> bytes) {
  data.Value.clear();
  // The unused-bits octet is written as 0, so a BIT STRING set in this way consists of whole
  // octets. GetAsBytes removes the same octet again.
  if (data.DataType == dtBit) data.Value.push_back(0);
  data.Value.insert(data.Value.end(), bytes.begin(), bytes.end());
}

void TTlASN1Writer::SetAsInteger(TTlLexemData& data, int64_t value) {
  if (data.DataType != dtInteger && data.DataType != dtEnumerated) Raise(TTlErrorCode::seCannotConvert);
  data.Value.clear();
  // Zero has to be dealt with here: the loop below produces no octet for it, and the test of the
  // highest octet would then read in front of the buffer.
  if (value <= 0) {
    data.Value.push_back(0);
    return;
  }
  uint8_t be[8];
  int n = 0;
  // Collects the octets lowest first and stops at the last one that is not zero, which makes the
  // result as short as possible. A zero is put in front when the top bit is set, as the number
  // would otherwise read as negative: 127 is 7F, while 128 becomes 00 80.
  for (uint64_t v = static_cast<uint64_t>(value); v != 0; v >>= 8) be[n++] = static_cast<uint8_t>(v);
  if (be[n - 1] >= 0x80) data.Value.push_back(0);
  while (n > 0) data.Value.push_back(be[--n]);
}

// Takes an unsigned number, highest octet first, and puts a zero before it when its top bit is
// set. GetAsBigInteger strips that zero, so 80 is stored as 00 80 and read back as 80.
void TTlASN1Writer::SetAsBigInteger(TTlLexemData& data, std::span<const uint8_t> bytes) {
  if (data.DataType != dtInteger) Raise(TTlErrorCode::seCannotConvert);
  data.Value.clear();
  // An empty number is written as zero rather than as an INTEGER without content.
  if (bytes.empty() || bytes[0] >= 0x80) data.Value.push_back(0);
  data.Value.insert(data.Value.end(), bytes.begin(), bytes.end());
}

void TTlASN1Writer::SetAsOID(TTlLexemData& data, std::string_view text) {
  if (data.DataType != dtObjectIdentifier) Raise(TTlErrorCode::seCannotConvert);
  // The encoding is complete before it is assigned, so a text that is refused leaves the earlier
  // content in place.
  data.Value = EncodeOIDContent(text);
}

// ---- Reading schema texts -----------------------------------------------------------------------

namespace {

// A recursive reader for the schema language. An element is an optional quoted name, then
// OPTIONAL, a tag in brackets, IMPLICIT, a type word, [] for an array, and a body in braces or a
// fixed identifier in parentheses. The order is fixed, as in "PublicKey" OPTIONAL [1] IMPLICIT
// BIT. Blanks and commas between elements mean the same, so a trailing comma does no harm.
class TDescriptionReader {
public:
  explicit TDescriptionReader(std::string_view text) : FText(text) {}

  // Reads elements into parent up to the end of the body. The top level has no brace of its own,
  // so several elements may stand side by side there, as in the text that lists AttrType and
  // AttrValue.
  void ReadBody(TTlComplexLexemInfo& parent, bool braced, int depth) {
    if (depth > kASN1MaxDepth) Fail();
    for (;;) {
      SkipSeparators();
      if (AtEnd()) {
        if (braced) Fail();  // a body without its closing brace
        return;
      }
      // A closing brace ends a body; at the top it ends the text (one of the fixed texts
      // closes one brace more than it opens).
      if (Peek() == '}') {
        ++FPos;
        return;
      }
      ReadElement(parent, depth);
    }
  }

private:
  [[noreturn]] static void Fail() { Raise(TTlErrorCode::seWrongDataFormat); }
  [[nodiscard]] bool AtEnd() const { return FPos >= FText.size(); }
  // Gives a zero character at the end of the text, so that callers can compare with the character
  // they expect without testing for the end first.
  [[nodiscard]] char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  void SkipBlanks() {
    while (!AtEnd() && FText[FPos] == ' ') ++FPos;
  }
  void SkipSeparators() {
    while (!AtEnd() && (FText[FPos] == ' ' || FText[FPos] == ',')) ++FPos;
  }
  // Compares a prefix only and leaves the position alone when it differs. That suffices because
  // none of the type words begins with OPTIONAL or IMPLICIT, so a word is not cut in two.
  bool TakeWord(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    SkipBlanks();
    return true;
  }
  std::string_view UpTo(char close) {
    const size_t end = FText.find(close, FPos);
    if (end == std::string_view::npos) Fail();
    const std::string_view s = FText.substr(FPos, end - FPos);
    FPos = end + 1;
    return s;
  }

  void ReadElement(TTlComplexLexemInfo& parent, int depth) {
    std::string_view name;
    if (Peek() == '"') {
      ++FPos;
      name = UpTo('"');
      SkipBlanks();
    }
    const bool optional = TakeWord("OPTIONAL");
    bool hasTag = false;
    int tag = 0;
    if (Peek() == '[') {
      ++FPos;
      const std::string_view digits = UpTo(']');
      int64_t n = 0;
      // A sign is refused before the conversion, so that only plain digits can name a tag.
      if (digits.empty() || digits[0] == '+' || digits[0] == '-' || !TryStrToInt64(digits, n)) {
        throw EConvertError(Format("'%s' is not a valid integer value", {std::string(digits)}));
      }
      // Tags of 31 and more need identifiers of several octets, which no text uses.
      if (n < 0 || n > 30) Fail();
      hasTag = true;
      tag = static_cast<int>(n);
      SkipBlanks();
    }
    const bool implicit = TakeWord("IMPLICIT");
    if (implicit && !hasTag) Fail();
    const size_t wordStart = FPos;
    while (!AtEnd() && ((Peek() >= '0' && Peek() <= '9') || (Peek() >= 'A' && Peek() <= 'Z'))) ++FPos;
    TTlASN1DataType type;
    // The word taken is the longest run of capitals and digits; the digits are needed for names
    // such as UTF8STR. A small letter or an unknown word ends in an error instead of being
    // skipped.
    if (!ASN1KeywordToType(FText.substr(wordStart, FPos - wordStart), type)) Fail();
    SkipBlanks();
    // An implicit tag takes the place of the type's own tag. ANY, ARRAY and CHOICE have none to
    // replace, and the matcher could no longer tell what they hold.
    if (implicit && (type == dtAny || type == dtImplicitArray || type == dtChoice)) Fail();
    bool isArray = false;
    // Brackets after the type word mean an array and must be empty; the tag's brackets, which hold
    // a number, stand before the word.
    if (Peek() == '[') {
      if (FPos + 1 >= FText.size() || FText[FPos + 1] != ']') Fail();
      FPos += 2;
      isArray = true;
      SkipBlanks();
    }

    // The element joins its parent before its body is read, so the path to the root is complete
    // when a fixed identifier further down marks its ancestors as present.
    TTlLexemInfo* elem = parent.AddElem(type, isArray);
    elem->Name = std::string(name);
    if (implicit) elem->Flags.Include(TTlLexemFlag::Implicit);
    if (optional) elem->Flags.Include(TTlLexemFlag::Optional);
    if (hasTag) {
      // An explicit tag contains a whole element and is therefore constructed, giving 0xA0 plus
      // the number. An implicit one keeps the form of the type it replaces: [0] IMPLICIT SET[] is
      // A0, [1] IMPLICIT BIT is 81. These octets are compared directly with the input, so the bit
      // must be right.
      const bool constructed = type == dtImplicitArray || type == dtSequence || type == dtSet || !implicit;
      elem->Identifier = static_cast<uint8_t>(tag | (constructed ? 0xA0 : 0x80));
    } else {
      // An ANY without a tag gets 0xFF, which IsTagged excludes, and the matcher lets it take an
      // element of any identifier.
      elem->Identifier = type == dtAny ? 0xFF : UniversalTag(type);
    }

    switch (type) {
      case dtImplicitArray:
      case dtChoice:
      case dtBit:
      case dtOctetString:
      case dtSequence:
      case dtSet:
        if (Peek() == '{') {
          ++FPos;
          ReadBody(static_cast<TTlComplexLexemInfo&>(*elem), true, depth + 1);
        } else if (type == dtChoice || type == dtSequence || type == dtSet) {
          Fail();
        }
        break;
      case dtNull:
        // NULL has no content that a caller could set, so it counts as present from the beginning.
        elem->Flags.Exclude(TTlLexemFlag::IsNull);
        break;
      case dtObjectIdentifier:
        if (Peek() == '(') {
          ++FPos;
          // A fixed identifier serves both ways: the matcher refuses input with another one, and
          // Build writes it without the caller setting it. For the latter it and all elements
          // around it must already count as present.
          static_cast<TTlOidLexemInfo*>(elem)->FixedOID = std::string(UpTo(')'));
          elem->Flags.Exclude(TTlLexemFlag::IsNull);
          elem->SetParentNotNulls();
        }
        break;
      default:
        break;
    }
    // This may replace the element just added, after which elem points to a destroyed object. It
    // has to stay the last step.
    if (type == dtChoice) MakeSimpleChoice(parent);
  }

  // A CHOICE between plain universal types becomes one element that takes whichever of
  // them the input holds.
  static void MakeSimpleChoice(TTlComplexLexemInfo& parent) {
    auto& choice = static_cast<TTlComplexLexemInfo&>(*parent.Items.back());
    TTlASN1DataTypes types;
    for (const auto& alt : choice.Items) {
      // An alternative with members or a name to choose by, such as a SEQUENCE or an identifier,
      // needs its own element, so the first one of that kind leaves the CHOICE as it is. CHOICE
      // {UTCTIME, GENTIME} passes and becomes one element that accepts either type.
      const TTlASN1DataType t = alt->LexemData.DataType;
      const bool simple = t == dtBoolean || t == dtInteger || t == dtNull || t == dtEnumerated ||
                          (t >= dtUTF8String && t <= dtGeneralizedTime);
      if (!simple || alt->Flags.Contains(TTlLexemFlag::Implicit)) return;
      types.Include(t);
    }
    auto simple = std::make_unique<TTlLexemInfo>();
    simple->Name = choice.Name;
    simple->Identifier = choice.Identifier;
    simple->Flags = choice.Flags;
    simple->LexemData.DataType = dtSimpleChoice;
    // The replacement keeps the tag and flags of the CHOICE, so it is found in the input by the
    // same identifier and is optional if the CHOICE was. Only the set of types remains of the
    // alternatives.
    simple->ChoiceTypes = types;
    simple->Parent = &parent;
    parent.Items.back() = std::move(simple);
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

// Adds to the root what the text describes. A text without any element is refused, since GetRoot
// and Build rely on there being at least one.
void ReadASN1Description(std::string_view text, TTlComplexLexemInfo& root) {
  TDescriptionReader reader(text);
  reader.ReadBody(root, false, 0);
  if (root.Items.empty()) Raise(TTlErrorCode::seWrongDataFormat);
}

// ---- Matching DER against a tree ------------------------------------------------------------------

namespace {

// A header as read, before it is known whether it fits. Length stays 0 for an indefinite length,
// so Indefinite has to be asked first.
struct THeader {
  uint8_t Id = 0;
  bool Indefinite = false;
  uint64_t Length = 0;
};

void ResetToTemplate(TTlLexemInfo& e, const TTlLexemInfo& t);

// Puts the children of a working copy back as they are in the template t, undoing what the
// last match found. Only what a match made present has anything to undo, so the work is
// in proportion to the value matched, not to the template.
void ResetChildren(TTlComplexLexemInfo& e, const TTlComplexLexemInfo& t) {
  if (e.Items.size() > t.Items.size()) e.Items.resize(t.Items.size());  // children made from the input
  // An absent child was not placed by a match and is skipped with all that lies below it. A match
  // that fails half way may have settled a type on a child still absent, which is why such a copy
  // is thrown away and not reset.
  for (size_t j = 0; j < e.Items.size(); ++j)
    if (!e.Items[j]->GetIsNull()) ResetToTemplate(*e.Items[j], *t.Items[j]);
}

// Both trees must have the same shape: the cast below and the pairing of children by position
// depend on it. Content octets need no reset because matching does not write any.
void ResetToTemplate(TTlLexemInfo& e, const TTlLexemInfo& t) {
  e.LexemData.Offset = t.LexemData.Offset;
  e.LexemData.Size = t.LexemData.Size;
  e.LexemData.HeaderSize = t.LexemData.HeaderSize;
  e.LexemData.DataType = t.LexemData.DataType;
  e.LexemData.Indefinite = false;
  e.Flags = t.Flags;
  auto* complex = dynamic_cast<TTlComplexLexemInfo*>(&e);
  if (complex == nullptr) return;
  const auto& template_ = static_cast<const TTlComplexLexemInfo&>(t);
  complex->ChoiceIndex = template_.ChoiceIndex;
  complex->Generic = false;
  ResetChildren(*complex, template_);
  // The positions and trees an inner array kept belong to the value matched before, and would
  // otherwise be taken for those of the next one.
  if (auto* array = dynamic_cast<TTlArrayLexemInfo*>(complex)) array->ClearBound();
}

// A new tree for one value of an array: a copy of its template.
std::unique_ptr<TTlComplexLexemInfo> NewValueTree(const TTlArrayLexemInfo& array) {
  // Asks for a plain group instead of another array: the template children of the array become the
  // children of one value. Clone leaves the array as the parent, through which the value reaches
  // the input.
  std::unique_ptr<TTlLexemInfo> made =
      array.Clone(+[]() -> std::unique_ptr<TTlLexemInfo> { return std::make_unique<TTlComplexLexemInfo>(); });
  return std::unique_ptr<TTlComplexLexemInfo>(static_cast<TTlComplexLexemInfo*>(made.release()));
}

// The working copy of an array's template for as long as one reader matches values into
// it: the array's own, or a copy of the reader's own when another reader holds that one. A
// reader that ends before Done (a value that did not match, an exception) leaves a copy in
// an unknown state, which is dropped.
class TScratchValue {
public:
  // The array lends its working copy to one reader at a time. Someone who walks an array again
  // while already visiting it, for example from within ForEachValue, gets a separate copy and so
  // cannot overwrite the value being looked at.
  explicit TScratchValue(const TTlArrayLexemInfo& array) : FArray(array), FValue(array.TakeScratch()) {
    if (FValue == nullptr) {
      FOwn = NewValueTree(array);
      FValue = FOwn.get();
    }
  }
  ~TScratchValue() {
    // A copy of the reader's own dies with it. A lent one goes back to the array, together with
    // word whether it may be used again.
    if (!FOwn) FArray.ReturnScratch(FValue, FDone);
  }
  TScratchValue(const TScratchValue&) = delete;
  TScratchValue& operator=(const TScratchValue&) = delete;

  [[nodiscard]] TTlComplexLexemInfo& Get() { return *FValue; }
  void Done() {
    // Clears the last match, so whatever was found in the working copy must have been used or
    // searched for again elsewhere before this is called.
    ResetChildren(*FValue, FArray);
    FDone = true;
  }

private:
  const TTlArrayLexemInfo& FArray;
  // Points either to the array's working copy or to FOwn, never to something this object would
  // have to free itself.
  TTlComplexLexemInfo* FValue;
  std::unique_ptr<TTlComplexLexemInfo> FOwn;
  bool FDone = false;
};

// An explicit tag read around an element: where its content ends in the content of the
// element it stands in, or that it has an indefinite length.
struct TWrapper {
  int64_t End = 0;
  bool Indefinite = false;
};

// The explicit tags read around one element: one in every description (a tagged CHOICE's
// alternatives are untagged or implicit), a tagged CHOICE of tagged alternatives would
// make two; a text with more never matches.
constexpr size_t kMaxWrappers = 4;

class TWrappers {
public:
  [[nodiscard]] bool empty() const { return FCount == 0; }
  [[nodiscard]] size_t size() const { return FCount; }
  // Does not check for room; OpenWrapper compares the count with kMaxWrappers before it adds one.
  void push_back(const TWrapper& wrapper) { FItems[FCount++] = wrapper; }
  [[nodiscard]] const TWrapper& At(size_t index) const { return FItems[index]; }

private:
  std::array<TWrapper, kMaxWrappers> FItems{};
  size_t FCount = 0;
};

// Matches without copying content: elements receive offsets into the input. Two positions advance
// together, the index of the next described child and the place in the content. A result of false
// means well-formed data of another structure, while headers that cannot be read raise an error.
class TMatcher {
public:
  explicit TMatcher(std::span<const uint8_t> input) : FIn(input) {}

  // Matches the children of c from content position pos; pos ends after what they took.
  bool MatchChildren(TTlComplexLexemInfo& c, int64_t& pos, int depth) {
    if (depth > kASN1MaxDepth) Raise(TTlErrorCode::seWrongDataFormat);
    size_t i = 0;
    for (;;) {
      // With the described children used up the match holds, even if content is left;
      // StructureDeparture reports that. A generic element has no fixed number of children and
      // goes on until its content ends.
      if (!c.Generic && i >= c.Items.size()) return true;
      // No header fits into fewer than two octets, so the children not yet matched must all be
      // optional.
      if (c.LexemData.Size - pos < 2) return RestOptional(c, i);
      const int64_t start = pos;
      THeader h;
      TTlLexemInfo* x;
      TTlLexemInfo* choice = nullptr;  // the outermost CHOICE resolved to x
      // The explicit tags read around x, outermost first, and where x may end: within the
      // innermost one whose length is given, else within c.
      TWrappers wrappers;
      int64_t limit = c.LexemData.Size;
      if (c.Generic) {
        // A generic child: its type comes from the input.
        h = ReadHeader(c, pos);
        if (!h.Indefinite && h.Length > Rest(c, pos)) return false;
        // Two zero octets end a generic element. The position is set back before them because
        // CheckContent reads them itself and fails if they are missing.
        if (h.Id == 0 && !h.Indefinite && h.Length == 0) {
          pos -= 2;
          return true;
        }
        // The child is made from the input and does not exist in the template, which is how
        // ResetChildren recognises it later and removes it.
        x = c.AddElem(dtAny, false);
        x->Flags.Include(TTlLexemFlag::Optional);
        x->Identifier = 0xFF;
      } else {
        x = c.Items[i].get();
        if (x->LexemData.DataType == dtImplicitArray) {
          // An ARRAY has no header of its own: it takes the rest of the content.
          Place(*x, c, start, pos, c.LexemData.Size - pos, false);
          // Nothing is left after an ARRAY, so any child described behind it can only be absent.
          pos = c.LexemData.Size;
          if (!CheckContent(*x, depth)) return false;
          ++i;
          continue;
        }
        h = ReadHeader(c, pos);
        if (!h.Indefinite && h.Length > Rest(c, pos)) return false;
        // The content of an element of indefinite length ends here. The position goes back to the
        // zero octets, as they are read by CheckContent, and the children still to come must be
        // optional.
        if (c.LexemData.Indefinite && h.Id == 0 && !h.Indefinite && h.Length == 0) {
          pos -= 2;
          return RestOptional(c, i);
        }
        // Select the child that the identifier belongs to, passing over absent options. A
        // tagged element is told by its tag alone, whatever it holds (open content too);
        // only an untagged ANY takes an element of any identifier.
        while (x->Identifier != h.Id && IsTagged(x->Identifier)) {
          // When a certificate leaves out its version, the identifier read is 02 while the child
          // expects A0. The child is optional, so the next one, the serial number, is tried with
          // the same header. A required child that does not fit ends the match.
          if (!x->Flags.Contains(TTlLexemFlag::Optional)) return false;
          if (++i >= c.Items.size()) return true;
          x = c.Items[i].get();
        }
        while (x->LexemData.DataType != dtAny && !x->IsChoice() && x->Identifier != h.Id) {
          if (!x->Flags.Contains(TTlLexemFlag::Optional)) return false;
          if (++i >= c.Items.size()) return true;
          x = c.Items[i].get();
        }
        // A CHOICE has no identifier of its own unless tagged, so it is followed down to the
        // alternative that fits. With a tag, the header inside is read first, as it is the one
        // that names the alternative. The loop goes on while the alternative is itself a CHOICE.
        while (x->IsChoice()) {
          if (IsTagged(x->Identifier) && !OpenWrapper(c, pos, h, wrappers, limit)) return false;
          if (x->LexemData.DataType == dtSimpleChoice) {
            TTlASN1DataType t;
            if (!ASN1TagToType(h.Id, t) || !x->ChoiceTypes.Contains(t)) return false;
            // The element takes the type the input holds, and the readers then treat it as such.
            // ResetToTemplate restores the open form before the next value of an array is matched.
            x->LexemData.DataType = t;
            break;
          }
          auto& alternatives = static_cast<TTlComplexLexemInfo&>(*x);
          TTlLexemInfo* chosen = nullptr;
          for (size_t a = 0; a < alternatives.Items.size(); ++a) {
            if (alternatives.Items[a]->Identifier == h.Id) {
              alternatives.ChoiceIndex = static_cast<int32_t>(a);
              chosen = alternatives.Items[a].get();
              break;
            }
          }
          if (chosen == nullptr) return false;
          // Kept so that Place can give the CHOICE the position of its alternative; a caller
          // asking for its encoding gets that element with the tag.
          if (choice == nullptr) choice = x;
          x = chosen;
        }
      }
      // The order of these steps matters. TypeOf may replace the header by the one inside a tag
      // and settles the type; Place needs that header, and CheckContent needs both the type and
      // the position.
      if (!TypeOf(*x, c, pos, h, wrappers, limit)) return false;
      Place(*x, c, start, pos, h, choice, limit);
      ++i;
      if (!CheckContent(*x, depth)) return false;
      // Comes after the content was checked because an element of indefinite length has its true
      // size only then, and the next child is looked for right behind it.
      if (wrappers.empty()) {
        AfterChild(*x, c, pos);
      } else if (!CloseWrappers(*x, c, wrappers, pos)) {
        return false;
      }
    }
  }

private:
  static bool RestOptional(const TTlComplexLexemInfo& c, size_t i) {
    for (; i < c.Items.size(); ++i) {
      if (!c.Items[i]->Flags.Contains(TTlLexemFlag::Optional)) return false;
    }
    return true;
  }

  static uint64_t Rest(const TTlLexemInfo& c, int64_t pos) {
    return static_cast<uint64_t>(c.LexemData.Size - pos);
  }

  int64_t ContentStart(const TTlLexemInfo& c) const { return c.LexemData.Offset + c.LexemData.HeaderSize; }

  // Reads an octet of c's content and moves on. A header cut off by the end of its container
  // raises an error here: the data is damaged, not merely of another structure.
  uint8_t Octet(const TTlLexemInfo& c, int64_t& pos) const {
    if (pos < 0 || pos >= c.LexemData.Size) Raise(TTlErrorCode::seWrongDataFormat);
    return FIn[static_cast<size_t>(ContentStart(c) + pos++)];
  }

  THeader ReadHeader(const TTlLexemInfo& c, int64_t& pos) const {
    // Matching takes time in proportion to the input; it ends with the check's time.
    PollWorkDeadline();
    THeader h;
    h.Id = Octet(c, pos);
    const uint8_t first = Octet(c, pos);
    if (first == 0x80) {
      h.Indefinite = true;
    } else if (first < 0x80) {
      h.Length = first;
    } else {
      const int n = first - 0x80;
      // More octets than this would shift the upper part of the length out of 64 bits. Up to eight
      // are joined from the top, so 82 01 00 gives 256.
      if (n > 8) Raise(TTlErrorCode::seWrongDataFormat);
      for (int k = 0; k < n; ++k) h.Length = (h.Length << 8) | Octet(c, pos);
    }
    return h;
  }

  // Reads the header of the element an explicit tag (whose header is h, pos just after it)
  // wraps into h, and records the tag; false when it does not fit the tag.
  bool OpenWrapper(const TTlLexemInfo& c, int64_t& pos, THeader& h, TWrappers& wrappers, int64_t& limit) const {
    if (wrappers.size() >= kMaxWrappers) return false;
    TWrapper wrapper;
    wrapper.Indefinite = h.Indefinite;
    if (!h.Indefinite) {
      wrapper.End = pos + static_cast<int64_t>(h.Length);
      // What the tag contains must end within it, so the limit narrows with each tag of definite
      // length. For A0 03 02 01 05 the content begins at 2 and the limit becomes 5; the inner
      // header ends at 4 and its one octet just fits. A tag of indefinite length leaves the limit
      // as it was.
      limit = wrapper.End;
    }
    wrappers.push_back(wrapper);
    h = ReadHeader(c, pos);
    // The position is tested first, because the unsigned difference would wrap to a huge number if
    // the header had already run past the limit.
    return pos <= limit && (h.Indefinite || h.Length <= static_cast<uint64_t>(limit - pos));
  }

  // Ends the explicit tags around x, innermost first; pos moves past the outermost. What a
  // tag holds after x is passed over unread, as what a SEQUENCE holds after its last
  // described element is (StructureDeparture tells it): never read as the next element.
  // One of indefinite length ends with the end-of-contents octets that close it.
  bool CloseWrappers(const TTlLexemInfo& x, const TTlLexemInfo& c, const TWrappers& wrappers, int64_t& pos) const {
    // An element whose end nothing settled (raw content of indefinite length) leaves no
    // place from which to find its tag's end.
    if (x.LexemData.Indefinite) return false;
    const int64_t base = ContentStart(c);
    // Positions are kept relative to c's content here, as in MatchChildren; only the call to
    // ContentsEnd below needs offsets into the whole input.
    int64_t end = x.LexemData.Offset + x.LexemData.HeaderSize + x.LexemData.Size - base;
    for (size_t k = wrappers.size(); k-- > 0;) {
      const TWrapper& wrapper = wrappers.At(k);
      if (!wrapper.Indefinite) {
        end = wrapper.End;
        continue;
      }
      // The closing zeros must be found before the nearest enclosing tag of known length ends, or
      // before c ends if there is none. In A0 80 02 01 05 00 00 the element ends at 5 and the
      // search returns 7, after the zeros.
      int64_t outer = c.LexemData.Size;
      for (size_t o = k; o-- > 0;)
        if (!wrappers.At(o).Indefinite) {
          outer = wrappers.At(o).End;
          break;
        }
      const int64_t closed = ContentsEnd(FIn, base + end, base + outer, 0);
      if (closed < 0) return false;
      end = closed - base;
    }
    pos = end;
    return true;
  }

  // Returns true so that it can stand as the last term of a condition, where the type is set only
  // if the tests before it held.
  static bool SetType(TTlLexemInfo& x, TTlASN1DataType t) {
    x.LexemData.DataType = t;
    return true;
  }

  // An ANY whose content of indefinite length runs from begin to end (absolute offsets, its
  // end-of-contents octets included; -1 when they were not found) takes the type of the
  // element it starts with, which must have one.
  bool SettleIndefinite(TTlLexemInfo& x, THeader& h, int64_t begin, int64_t end) const {
    // Changes the header to a definite length that includes the closing zeros. Place then records
    // a final size, and the element needs no further search for its end.
    TTlASN1DataType t;
    if (end < 0 || end - begin < 2 || !ASN1TagToType(FIn[static_cast<size_t>(begin)], t)) return false;
    h.Indefinite = false;
    h.Length = static_cast<uint64_t>(end - begin);
    return SetType(x, t);
  }

  // Settles the type of x from the identifier (reading the inner header of an explicit
  // tag, which it records in wrappers); false when the input holds another type.
  bool TypeOf(TTlLexemInfo& x, const TTlLexemInfo& c, int64_t& pos, THeader& h, TWrappers& wrappers, int64_t& limit) {
    // An implicit tag hides the type, so the description's word is taken; the identifier itself
    // was compared when the child was selected.
    if (x.Flags.Contains(TTlLexemFlag::Implicit)) return true;
    if (x.LexemData.DataType != dtAny) {
      // An identifier of 0x40 or more is an explicit tag here, since implicit ones are handled
      // above. Its inner header replaces h, and that one must name exactly the type described.
      if (h.Id >= 0x40 && !OpenWrapper(c, pos, h, wrappers, limit)) return false;
      TTlASN1DataType t;
      return ASN1TagToType(h.Id, t) && t == x.LexemData.DataType;
    }
    // The type given to open content whose identifier says nothing usable. Its octets then pass
    // through the readers unchanged.
    TTlASN1DataType t = dtPrintableString;
    const int64_t begin = ContentStart(c) + pos;
    if (IsTagged(x.Identifier)) {
      // Open content under an explicit tag is an element of any type, as an untagged ANY
      // is: x's content is what the tag holds (with the end-of-contents octets of a tag of
      // indefinite length), which begins with a whole element; StructureDeparture tells
      // one that holds more.
      if (!h.Indefinite) {
        const int64_t tagEnd = begin + static_cast<int64_t>(h.Length);
        return ElementEnd(FIn, begin, tagEnd, 0) >= 0 && SetType(x, t);
      }
      const int64_t limitEnd = ContentStart(c) + limit;
      return ElementEnd(FIn, begin, limitEnd, 0) >= 0 &&
             SettleIndefinite(x, h, begin, ContentsEnd(FIn, begin, limitEnd, 0));
    }
    if (h.Id >= 0x40 && h.Indefinite) {
      // A context-tagged element of indefinite length (its header two octets) as a whole.
      return SettleIndefinite(x, h, begin, ElementEnd(FIn, begin - 2, ContentStart(c) + limit, 0));
    }
    // A tagged element or an unlisted identifier taken by an open ANY is accepted as raw octets,
    // not refused, because the description does not say what may stand there.
    if (!ASN1TagToType(h.Id, t)) t = dtPrintableString;
    // The end of such an element is known only after its members have been read, so it is matched
    // with children made from the input. Of definite length, it is left unread as raw content. The
    // cast holds because AddElem creates every ANY that is no array with room for children, and
    // arrays derive from the same class.
    if ((t == dtSequence || t == dtSet) && h.Indefinite) static_cast<TTlComplexLexemInfo&>(x).Generic = true;
    x.LexemData.DataType = t;
    return true;
  }

  // x's content ends where its length says, or (indefinite) it may take what is left up to
  // limit.
  void Place(TTlLexemInfo& x, const TTlLexemInfo& c, int64_t start, int64_t pos, const THeader& h, TTlLexemInfo* choice,
             int64_t limit) {
    // For an indefinite length this is a provisional size, the most the element can take;
    // CheckContent shortens it once the closing zeros are found.
    const int64_t size = h.Indefinite ? limit - pos : static_cast<int64_t>(h.Length);
    Place(x, c, start, pos, size, h.Indefinite);
    if (choice != nullptr) {
      choice->LexemData.Offset = x.LexemData.Offset;
      choice->LexemData.HeaderSize = x.LexemData.HeaderSize;
      choice->LexemData.Size = x.LexemData.Size;
    }
  }

  void Place(TTlLexemInfo& x, const TTlLexemInfo& c, int64_t start, int64_t pos, int64_t size, bool indefinite) {
    // The offset is turned from relative to absolute, so readers need no knowledge of the
    // container. The header size runs from the first tag to the content and thus includes explicit
    // tags as well as the inner header.
    x.LexemData.Offset = ContentStart(c) + start;
    x.LexemData.HeaderSize = static_cast<int32_t>(pos - start);
    x.LexemData.Size = size;
    x.LexemData.Indefinite = indefinite;
    x.Flags.Exclude(TTlLexemFlag::IsNull);
    x.SetParentNotNulls();
  }

  // Moves pos in c past a placed child.
  static void AfterChild(const TTlLexemInfo& x, const TTlLexemInfo& c, int64_t& pos) {
    if (x.LexemData.Indefinite) return;  // raw indefinite content: nothing settles its end
    // The reverse of Place: the absolute end of the child becomes a position in c's content again.
    pos = x.LexemData.Offset + x.LexemData.HeaderSize + x.LexemData.Size - (c.LexemData.Offset + c.LexemData.HeaderSize);
  }

  bool ReadEndOfContents(const TTlLexemInfo& x, int64_t& pos) const {
    const uint8_t a = Octet(x, pos);
    const uint8_t b = Octet(x, pos);
    return a == 0 && b == 0;
  }

  // The checks of a placed element's content by type, matching constructed content.
  bool CheckContent(TTlLexemInfo& x, int depth) {
    const TTlASN1DataType t = x.LexemData.DataType;
    const int64_t size = x.LexemData.Size;
    auto* complex = dynamic_cast<TTlComplexLexemInfo*>(&x);
    if (IsConstructedType(t)) {
      // Without described members the content is accepted unread. If it is of indefinite length,
      // its flag stays set, and CloseWrappers refuses to go on from it.
      if (complex == nullptr || (complex->Items.empty() && !complex->Generic)) return true;
      if (auto* array = dynamic_cast<TTlArrayLexemInfo*>(complex)) return MatchArray(*array, depth);
      int64_t inner = 0;
      if (!MatchChildren(*complex, inner, depth + 1)) return false;
      // The members have been read, so the zeros must stand at this point. The size now includes
      // them and is final: for 30 80 02 01 05 00 00 the members end at 3 and the size becomes 5.
      if (x.LexemData.Indefinite) {
        if (!ReadEndOfContents(x, inner)) return false;
        x.LexemData.Size = inner;
        x.LexemData.Indefinite = false;
      }
      return true;
    }
    switch (t) {
      case dtBoolean:
        return size == 1 && !x.LexemData.Indefinite;
      case dtInteger:
      case dtEnumerated:
      case dtUTCTime:
      case dtGeneralizedTime:
        return size > 0;
      case dtNull:
        return size == 0;
      case dtBit:
        if (complex != nullptr && !complex->Items.empty()) {
          if (size == 0) Raise(TTlErrorCode::seWrongDataFormat);
          // Starts behind the unused-bits octet, so that a key nested in a BIT STRING, as in BIT
          // {SEQ {...}}, is matched from its own first octet.
          int64_t inner = 1;
          return MatchChildren(*complex, inner, depth + 1);
        }
        return size > 0;
      case dtObjectIdentifier: {
        if (size <= 0) return false;
        const auto* oid = dynamic_cast<const TTlOidLexemInfo*>(&x);
        if (oid == nullptr || oid->FixedOID.empty()) return true;
        // This tells apart descriptions that differ only in the algorithm they name. A different
        // identifier fails the whole match, and the caller may try another description.
        return DecodeOIDContent(TTlASN1Reader::Content(FIn, x.LexemData)) == oid->FixedOID;
      }
      default:
        if (IsStringType(t)) return !x.LexemData.Indefinite;
        return true;
    }
  }

  // Matches the values of an array one after the other into one working copy of its
  // template, keeping where each starts.
  bool MatchArray(TTlArrayLexemInfo& x, int depth) {
    // An array of indefinite length was given all that remains of its container, and the last two
    // octets of that are taken as its closing zeros; they are checked after the loop.
    const int64_t end = x.LexemData.Indefinite ? x.LexemData.Size - 2 : x.LexemData.Size;
    x.ClearBound();
    // The end must be set before the first value is matched, since MatchValue allows each value to
    // reach that far.
    x.Bound = true;
    x.BoundEnd = ContentStart(x) + end;
    TScratchValue value(x);
    int64_t consumed = 0;
    while (consumed < end) {
      const int64_t offset = ContentStart(x) + consumed;
      int64_t size = 0;
      // Leaving here without Done has the working copy dropped by its holder, so the half-filled
      // tree is not reused.
      if (!MatchValue(x, value.Get(), offset, depth, size)) return false;
      // An array of many thousand values costs one number for each. The trees are built when a
      // value is asked for, by matching again from this offset.
      x.BoundValues.push_back(offset);
      consumed += size;
    }
    value.Done();
    if (x.LexemData.Indefinite) {
      int64_t pos = consumed;
      if (!ReadEndOfContents(x, pos)) return false;
      // The array keeps the rest of its container: nothing after it is read.
      x.LexemData.Indefinite = false;
    }
    return true;
  }

public:
  // Matches value (a copy of x's template) as the value of x that starts at offset; size
  // is what it took. Matching is the same whenever it is done: a value is read from its
  // start to the end of the array's content, as when the array was first matched.
  bool MatchValue(const TTlArrayLexemInfo& x, TTlComplexLexemInfo& value, int64_t offset, int depth, int64_t& size) {
    ResetChildren(value, x);
    value.LexemData.Offset = offset;
    value.LexemData.HeaderSize = 0;
    // Where the value ends is not known beforehand, so it may take everything up to the end of the
    // array. After the match the size is cut to what its children took.
    value.LexemData.Size = x.BoundEnd - offset;
    value.LexemData.Indefinite = false;
    value.Flags.Exclude(TTlLexemFlag::IsNull);
    int64_t pos = 0;
    if (!MatchChildren(value, pos, depth + 1)) return false;
    // A group that takes nothing would never end the loop.
    if (pos <= 0) return false;
    value.LexemData.Size = pos;
    size = pos;
    return true;
  }

  // A value of a bound array again, as it was matched when the input was bound.
  void Rematch(const TTlArrayLexemInfo& x, TTlComplexLexemInfo& value, int64_t offset) {
    // The same matching succeeded when the input was bound, so a failure now means that the input
    // has changed since, and it is reported as damaged data.
    int64_t size = 0;
    if (!MatchValue(x, value, offset, 0, size)) Raise(TTlErrorCode::seWrongDataFormat);
  }

private:
  std::span<const uint8_t> FIn;
};

}  // namespace

// ---- Values of arrays ---------------------------------------------------------------------------

void TTlArrayLexemInfo::ClearBound() {
  // Also destroys the trees handed out by GetValue, so pointers to them must not be kept beyond a
  // new match or reset.
  Bound = false;
  BoundValues.clear();
  BoundEnd = 0;
  Values.clear();
}

TTlComplexLexemInfo* TTlArrayLexemInfo::TakeScratch() const {
  // A null result tells the caller that the copy is in use and that it has to make its own. The
  // copy is created on first use and then kept for the later readers.
  if (FScratchTaken) return nullptr;
  if (!FScratch) FScratch = NewValueTree(*this);
  FScratchTaken = true;
  return FScratch.get();
}

void TTlArrayLexemInfo::ReturnScratch(TTlComplexLexemInfo* scratch, bool reusable) const {
  if (scratch != FScratch.get()) return;
  FScratchTaken = false;
  // A copy in an unknown state is destroyed, and the next reader gets a new one. Clearing the mark
  // first lets that happen in any case.
  if (!reusable) FScratch.reset();
}

TTlLexemInfo* TTlArrayLexemInfo::GetValue(int32_t index) const {
  if (GetValueCount() == 0) Raise(TTlErrorCode::seInvalidInputArgs);
  if (index < 0 || index >= GetValueCount()) throw EListError(Format("List index out of bounds (%d)", {index}));
  const auto i = static_cast<size_t>(index);
  if (Bound) {
    // The list of trees grows to full length with empty entries, and an empty entry means that
    // this value has not been asked for yet. Later calls return the same tree, so pointers and
    // changes to it persist.
    if (Values.size() < BoundValues.size()) Values.resize(BoundValues.size());
    if (!Values[i]) {
      std::unique_ptr<TTlComplexLexemInfo> value = NewValueTree(*this);
      TMatcher(GetStream()).Rematch(*this, *value, BoundValues[i]);
      // Stored only after the match has succeeded; an error on the way leaves the entry empty
      // instead of keeping a half-filled tree.
      Values[i] = std::move(value);
    }
  }
  return Values[i].get();
}

void TTlArrayLexemInfo::SetValueCount(int32_t count) {
  const TTlASN1DataType t = LexemData.DataType;
  if (t != dtImplicitArray && t != dtSequence && t != dtSet) Raise(TTlErrorCode::seCannotConvert);
  if (Bound) {
    // Every bound value becomes a tree of its own; from here on the array is built.
    for (int32_t i = 0; i < GetValueCount(); ++i) (void)GetValue(i);
    // The switch happens after the loop above, since GetValue needs both the flag and the offsets
    // to build the trees.
    Bound = false;
    BoundValues.clear();
  }
  if (count <= 0) {
    Values.clear();
    return;
  }
  while (GetValueCount() > count) Values.pop_back();
  while (GetValueCount() < count) {
    // New values are copies of the template with this array as their parent, so setting something
    // in one of them marks the array as present too.
    std::unique_ptr<TTlLexemInfo> value = Clone();
    Values.emplace_back(static_cast<TTlComplexLexemInfo*>(value.release()));
  }
}

// For a bound array one working copy is filled anew for each value. The reference passed to visit
// is good only during that call, and what is to be kept has to be copied out. In return, walking a
// long array takes the memory of a single value.
void TTlArrayLexemInfo::ForEachValue(const std::function<void(TTlLexemInfo&)>& visit) const {
  if (!Bound) {
    for (const auto& value : Values) visit(*value);
    return;
  }
  if (BoundValues.empty()) return;
  TMatcher matcher(GetStream());
  TScratchValue value(*this);
  for (const int64_t offset : BoundValues) {
    matcher.Rematch(*this, value.Get(), offset);
    visit(value.Get());
  }
  value.Done();
}

TTlLexemInfo* TTlArrayLexemInfo::FindLexem(std::string_view name) const {
  // Without values the names are looked up in the template children, so a described name is still
  // found, as an absent element.
  if (GetValueCount() == 0) return TTlComplexLexemInfo::FindLexem(name);
  if (!Bound) {
    for (const auto& value : Values) {
      if (TTlLexemInfo* found = value->FindLexem(name)) return found;
    }
    return nullptr;
  }
  // The values are searched in a working copy; the one that holds the name is kept.
  TMatcher matcher(GetStream());
  TScratchValue value(*this);
  for (size_t i = 0; i < BoundValues.size(); ++i) {
    // A value that already has a tree is searched there and not matched again. The pointer
    // returned is then the same one GetValue gave out.
    if (i < Values.size() && Values[i]) {
      if (TTlLexemInfo* found = Values[i]->FindLexem(name)) {
        value.Done();
        return found;
      }
      continue;
    }
    matcher.Rematch(*this, value.Get(), BoundValues[i]);
    if (value.Get().FindLexem(name) != nullptr) {
      value.Done();
      (void)GetValue(static_cast<int32_t>(i));
      // The hit in the working copy cannot be returned, as the next match would overwrite it. The
      // value gets a lasting tree and is searched once more in that. The first value holding the
      // name wins.
      return Values[i]->FindLexem(name);
    }
  }
  value.Done();
  return nullptr;
}

// ---- Building DER ---------------------------------------------------------------------------------

namespace {

// Counts the octets PutLength writes, and the two must agree: Measure adds these counts into the
// lengths of all containers. 127 takes one octet, 128 takes two (81 80), and 256 three (82 01 00).
int LengthOctets(int64_t length) {
  if (length < 128) return 1;
  int n = 0;
  for (uint64_t v = static_cast<uint64_t>(length); v != 0; v >>= 8) ++n;
  return 1 + n;
}

void PutLength(TBytes& out, int64_t length) {
  if (length < 128) {
    out.push_back(static_cast<uint8_t>(length));
    return;
  }
  const int n = LengthOctets(length) - 1;
  out.push_back(static_cast<uint8_t>(0x80 | n));
  for (int k = n - 1; k >= 0; --k) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(length) >> (8 * k)));
}

// Works in two passes because in DER a length stands before the content it counts. Measure records
// sizes from the inside out, and Emit writes from the outside in using them. The tree must not
// change between the passes, and a case added to one needs its counterpart in the other.
class TBuilder {
public:
  // The encoded length of e (0 when it is not written); records content and header sizes.
  int64_t Measure(TTlLexemInfo& e, int depth) {
    if (depth > kASN1MaxDepth) Raise(TTlErrorCode::seWrongDataFormat);
    TTlLexemData& d = e.LexemData;
    // Comes before all other cases: an element given in encoded form is written as it is, whatever
    // its type or children say.
    if (e.Flags.Contains(TTlLexemFlag::Encoded)) {
      d.HeaderSize = 0;
      d.Size = static_cast<int64_t>(d.Value.size());
      return d.Size;
    }
    if (d.DataType == dtChoice) {
      if (e.GetIsNull()) return 0;
      auto& choice = static_cast<TTlComplexLexemInfo&>(e);
      if (!IsChosenChoice(choice)) Raise(TTlErrorCode::seChoiceLexemNotDefined);
      const int64_t inner = Measure(*choice.Items[choice.ChoiceIndex], depth + 1);
      d.Size = inner;
      // Any tag on a CHOICE is explicit, so its header is just the tag and a length around the
      // chosen element. If that element is absent, the tag is left out too and does not remain as
      // an empty shell.
      d.HeaderSize = inner > 0 && IsTagged(e.Identifier) ? 1 + LengthOctets(inner) : 0;
      return inner > 0 ? d.HeaderSize + inner : 0;
    }
    // NULL is exempt because it has no value that would mark it as present.
    if (e.GetIsNull() && d.DataType != dtNull) return 0;
    int64_t content = 0;
    auto* complex = dynamic_cast<TTlComplexLexemInfo*>(&e);
    // Content set directly takes precedence over children, so an OCTET STRING with a described
    // structure can also be given as plain octets.
    if (!d.Value.empty()) {
      content = static_cast<int64_t>(d.Value.size());
    } else if (auto* array = dynamic_cast<TTlArrayLexemInfo*>(complex)) {
      // Asking for the count it already has turns a bound array into trees, since sizes can be
      // recorded only in trees and not in offsets.
      if (array->Bound) array->SetValueCount(array->GetValueCount());
      for (auto& value : array->Values) content += MeasureGroup(*value, depth + 1);
    } else if (complex != nullptr && !complex->Items.empty()) {
      content = MeasureGroup(*complex, depth + 1);
      if (d.DataType == dtBit) ++content;  // the unused-bits octet
    } else if (d.DataType == dtInteger || d.DataType == dtEnumerated) {
      // A present number without content is written as 0, for an INTEGER must have at least one
      // octet. Emit writes the matching octet.
      content = 1;
    } else if (d.DataType == dtObjectIdentifier) {
      const auto* oid = dynamic_cast<const TTlOidLexemInfo*>(&e);
      if (oid != nullptr && !oid->FixedOID.empty()) {
        // The encoding is stored in the element so that Emit finds it as ordinary content and need
        // not know about fixed identifiers.
        d.Value = EncodeOIDContent(oid->FixedOID);
        content = static_cast<int64_t>(d.Value.size());
      }
    }
    d.Size = content;
    if (d.DataType == dtImplicitArray) {
      d.HeaderSize = 0;
    } else if (IsTagged(e.Identifier) && !e.Flags.Contains(TTlLexemFlag::Implicit)) {
      // An explicit tag holds a complete element, so its length counts the inner header too. For
      // an INTEGER 5 under [0] the content is 1, the inner element 3 and both headers together 4
      // octets: A0 03 02 01 05.
      const int64_t inner = 1 + LengthOctets(content) + content;
      d.HeaderSize = static_cast<int32_t>(1 + LengthOctets(inner) + 1 + LengthOctets(content));
    } else {
      d.HeaderSize = 1 + LengthOctets(content);
    }
    return d.HeaderSize + content;
  }

  // Writes what Measure counted and takes the same branches in the same order. It also sets each
  // written element's offset to its place in the output.
  void Emit(TTlLexemInfo& e, TBytes& out) {
    TTlLexemData& d = e.LexemData;
    if (e.Flags.Contains(TTlLexemFlag::Encoded)) {
      d.Offset = static_cast<int64_t>(out.size());
      out.insert(out.end(), d.Value.begin(), d.Value.end());
      return;
    }
    if (d.DataType == dtChoice) {
      if (e.GetIsNull() || d.Size == 0) return;
      auto& choice = static_cast<TTlComplexLexemInfo&>(e);
      d.Offset = static_cast<int64_t>(out.size());
      if (d.HeaderSize > 0) {
        out.push_back(e.Identifier);
        PutLength(out, d.Size);
      }
      Emit(*choice.Items[choice.ChoiceIndex], out);
      return;
    }
    if (e.GetIsNull() && d.DataType != dtNull) return;
    d.Offset = static_cast<int64_t>(out.size());
    const uint8_t universal = UniversalTag(d.DataType);
    if (d.DataType == dtImplicitArray) {
      // no header
    } else if (IsTagged(e.Identifier) && !e.Flags.Contains(TTlLexemFlag::Implicit)) {
      out.push_back(e.Identifier);
      PutLength(out, 1 + LengthOctets(d.Size) + d.Size);
      out.push_back(universal);
      PutLength(out, d.Size);
    } else {
      // An implicit tag replaces the type's identifier. It already carries the constructed bit
      // where the type needs it, set when the description was read.
      out.push_back(IsTagged(e.Identifier) ? e.Identifier : universal);
      PutLength(out, d.Size);
    }
    auto* complex = dynamic_cast<TTlComplexLexemInfo*>(&e);
    if (!d.Value.empty()) {
      out.insert(out.end(), d.Value.begin(), d.Value.end());
    } else if (auto* array = dynamic_cast<TTlArrayLexemInfo*>(complex)) {
      for (auto& value : array->Values) EmitGroup(*value, out);
    } else if (complex != nullptr && !complex->Items.empty()) {
      if (d.DataType == dtBit) out.push_back(0);
      EmitGroup(*complex, out);
    } else if (d.DataType == dtInteger || d.DataType == dtEnumerated) {
      out.push_back(0);
    }
  }

private:
  // The children of e, without a header of e's own (array values, the root).
  int64_t MeasureGroup(TTlComplexLexemInfo& e, int depth) {
    // A group has no header, so its size is the sum of its children alone and can be 0 when all of
    // them are absent.
    int64_t total = 0;
    for (auto& item : e.Items) total += Measure(*item, depth);
    e.LexemData.HeaderSize = 0;
    e.LexemData.Size = total;
    return total;
  }
  void EmitGroup(TTlComplexLexemInfo& e, TBytes& out) {
    e.LexemData.Offset = static_cast<int64_t>(out.size());
    for (auto& item : e.Items) Emit(*item, out);
  }

public:
  int64_t MeasureRoot(TTlComplexLexemInfo& root) { return MeasureGroup(root, 0); }
  void EmitRoot(TTlComplexLexemInfo& root, TBytes& out) { EmitGroup(root, out); }
};

// ---- The cache of compiled descriptions ----------------------------------------------------------

struct TCompiledDescriptions {
  // Each slot is empty until its description is first asked for and then keeps its tree until the
  // program ends. The slots own the trees, which the destructor deletes.
  std::array<std::atomic<TTlRootLexemInfo*>, kASN1DescriptionCount> Slots{};
  std::mutex Lock;  // guards the filling of the slots
  ~TCompiledDescriptions() {
    for (auto& slot : Slots) delete slot.load();
  }
};

TCompiledDescriptions& CompiledDescriptions() {
  // A local static is initialised on first use, even when several threads arrive together, and
  // independently of the order in which other globals are set up.
  static TCompiledDescriptions cache;
  return cache;
}

// Parses a text at most once successfully and shares the result among threads. The tree is handed
// out as const and must stay unchanged, since clones may be made from it at any moment.
const TTlRootLexemInfo& CompiledDescription(TTlASN1Description description) {
  const auto index = static_cast<size_t>(description);
  if (index >= kASN1DescriptionCount) Raise(TTlErrorCode::seInvalidInputArgs);
  TCompiledDescriptions& cache = CompiledDescriptions();
  // The acquire here pairs with the release below: a thread that sees the pointer also sees the
  // finished tree behind it. The common case takes no lock.
  TTlRootLexemInfo* compiled = cache.Slots[index].load(std::memory_order_acquire);
  if (compiled != nullptr) return *compiled;
  std::lock_guard<std::mutex> guard(cache.Lock);
  // Another thread may have filled the slot while this one waited. The lock already orders the
  // two, so a relaxed load is enough.
  compiled = cache.Slots[index].load(std::memory_order_relaxed);
  if (compiled == nullptr) {
    auto root = std::make_unique<TTlRootLexemInfo>();
    ReadASN1Description(ASN1DescriptionTexts[index], *root);
    // Ownership passes to the slot only after the text was read without error. If reading throws,
    // the tree is freed, the slot stays empty, and a later call tries again.
    compiled = root.release();
    cache.Slots[index].store(compiled, std::memory_order_release);
  }
  return *compiled;
}

}  // namespace

// ---- The compiler -----------------------------------------------------------------------------------

TTlASN1Compiler::TTlASN1Compiler() = default;
TTlASN1Compiler::~TTlASN1Compiler() = default;

void TTlASN1Compiler::NewTree(TTlASN1Description description) {
  FRoot.reset();
  const TTlRootLexemInfo& compiled = CompiledDescription(description);
  std::unique_ptr<TTlLexemInfo> copy = compiled.Clone();
  FRoot.reset(static_cast<TTlRootLexemInfo*>(copy.release()));
  // Clone has left the shared tree as the parent. With that link in place, GetStream would climb
  // past this root and find the shared one's stream, and marking elements as present would write
  // into a tree other threads use.
  FRoot->Parent = nullptr;
}

// Prepares an empty tree to be filled by the setters and then built. There is no input to match,
// hence the fixed result.
bool TTlASN1Compiler::Parse(TTlASN1Description description) {
  FStream.clear();
  NewTree(description);
  return true;
}

bool TTlASN1Compiler::Parse(TTlASN1Description description, const TBytes& data) {
  // The tree points into the compiler's own copy, so the caller may discard its data afterwards.
  // The next Parse replaces both, which ends the life of elements obtained before.
  FStream = data;
  return Bind(description, FStream);
}

bool TTlASN1Compiler::Parse(TTlASN1Description description, const TBytes& data, int32_t offset, int32_t count) {
  // The sum is formed in size_t because two large 32-bit values could overflow when added.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > data.size()) {
    Raise(TTlErrorCode::seInvalidInputArgs);
  }
  FStream.assign(data.begin() + offset, data.begin() + offset + count);
  return Bind(description, FStream);
}

// Spares the copy; in exchange the caller must keep the input in place and unchanged as long as
// the tree is read, because values, and array members above all, are decoded from it later.
bool TTlASN1Compiler::ParseInPlace(TTlASN1Description description, std::span<const uint8_t> input) {
  FStream.clear();
  return Bind(description, input);
}

bool TTlASN1Compiler::Bind(TTlASN1Description description, std::span<const uint8_t> input) {
  NewTree(description);
  // The root is treated as an element without header whose content is the entire input, so its
  // children are matched like those of any other. The stream has to be set before matching starts.
  FRoot->Stream = input;
  FRoot->LexemData.Offset = 0;
  FRoot->LexemData.HeaderSize = 0;
  FRoot->LexemData.Size = static_cast<int64_t>(input.size());
  TMatcher matcher(input);
  int64_t pos = 0;
  // True says that the described elements were found, not that the input ends with them. After
  // false the tree may be partly filled, so the result must be looked at before any value is.
  return matcher.MatchChildren(*FRoot, pos, 0);
}

TTlLexemInfo* TTlASN1Compiler::GetRoot() const {
  if (!FRoot || FRoot->Items.empty()) return nullptr;
  return FRoot->Items.front().get();
}

// Gives null when nothing has been parsed, but throws when the tree does not contain the name.
TTlLexemInfo* TTlASN1Compiler::GetValueByName(std::string_view name) const {
  if (!FRoot) return nullptr;
  return FRoot->GetValueByName(name);
}

TBytes TTlASN1Compiler::Build() {
  if (!FRoot || FRoot->Items.empty()) Raise(TTlErrorCode::seInternalError);
  TBuilder builder;
  // The measured total is what Emit will write, so the output is allocated once. Measuring can
  // raise errors, for instance for a present CHOICE without a chosen alternative, and then nothing
  // has been written yet.
  const int64_t total = builder.MeasureRoot(*FRoot);
  TBytes out;
  out.reserve(static_cast<size_t>(total));
  builder.EmitRoot(*FRoot, out);
  return out;
}

}  // namespace orv
