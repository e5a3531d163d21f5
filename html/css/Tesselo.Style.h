// The CSS property tables (each keyword-valued property's keyword list; the longhands of
// each shorthand), the stored form of one declared property value, the parsers of single
// values (lengths, calc(), angles, keywords, colours, positions), and the declaration block
// that decides per property which syntax it accepts, expands shorthands, honours
// !important and defers values with var() or calc() over relative units. The tables are
// built on first use and read-only afterwards. Nothing here reports errors: a value that
// does not fit is dropped and the parsers return false.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/css/Tesselo.CssLength.h"
#include "html/css/Tesselo.CssTokenizer.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.WebColor.h"

namespace orv::tesselo {

// The keyword list of property Id ("none;block;...", a keyword's stored value is its 0-based
// position), or "" when the property takes no keyword of a fixed list.
[[nodiscard]] std::string_view TesseloGetValidValues(int32_t Id);

// The longhands of shorthand Id in their order, for spreading "inherit" over them; empty
// for a property that is no shorthand of the table (border-radius, border-spacing and
// background-position among them).
[[nodiscard]] std::span<const int32_t> TesseloGetShorthandLonghands(int32_t Id);

// Stored as ordinals: never reorder.
enum class TTesseloPropertyValueKind : uint8_t {
  pvkInvalid,  // no value: what a look-up of an absent property returns
  pvkInherit,
  pvkInt,
  pvkIntVec,
  pvkLength,
  pvkLengthVec,
  pvkFloat,
  pvkColor,
  pvkString,
  pvkStringVec,
  pvkSizeVec,
  pvkTokenVec,
};

class TTesseloImage;

// What a value of tokens parses into where it is used (the layers of background-image),
// made on first use and shared by every copy of the value.
struct TTesseloTokenValueUse {
  bool ImagesParsed = false;
  std::vector<std::shared_ptr<const TTesseloImage>> Images;
};

// One declared property: exactly one payload, the one Kind names, with the !important flag
// and the two flags of values that wait for var() substitution or a calc() context. A list
// or string payload is immutable once made and shared by the copies of a value (Clone), so
// that every element and every combination of blocks holding a long value (a gradient of
// many stops, a list of many layers) holds the one list; it is kept behind one pointer, as
// a page can hold millions of values (elements matched by thousands of rules of custom
// properties each), most of them without a list.
struct TTesseloPropertyValue {
  TTesseloPropertyValueKind Kind = TTesseloPropertyValueKind::pvkInvalid;
  bool Important = false;
  bool HasVar = false;   // TokenVec holds a value with var() waiting for substitution
  bool HasCalc = false;  // TokenVec holds a calc() over relative units waiting for a context
  int32_t IntValue = 0;  // integer, keyword index or bit set
  float FloatValue = 0;
  TTesseloCssLength LengthValue;
  TTesseloWebColor ColorValue;

  [[nodiscard]] static TTesseloPropertyValue Invalid();
  [[nodiscard]] static TTesseloPropertyValue Inherit(bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromInt(int32_t Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromLength(const TTesseloCssLength& Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromFloat(float Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromColor(const TTesseloWebColor& Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromString(std::string Value, bool Important);
  // The list functions take ownership of the list (null gives a value of that kind with no
  // list).
  [[nodiscard]] static TTesseloPropertyValue FromIntVec(std::unique_ptr<std::vector<int32_t>> Value, bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromLengthVec(std::unique_ptr<std::vector<TTesseloCssLength>> Value,
                                                           bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromStringVec(std::unique_ptr<std::vector<std::string>> Value,
                                                           bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromSizeVec(std::unique_ptr<std::vector<TTesseloCssSize>> Value,
                                                         bool Important);
  [[nodiscard]] static TTesseloPropertyValue FromTokenVec(std::unique_ptr<TTesseloCssTokenList> Value, bool Important,
                                                          bool HasVar);

  // The payload of each kind: null when the value is of another kind or holds none.
  [[nodiscard]] const std::string* StringValue() const { return Payload<std::string>(TTesseloPropertyValueKind::pvkString); }
  [[nodiscard]] const std::vector<int32_t>* IntVec() const {
    return Payload<std::vector<int32_t>>(TTesseloPropertyValueKind::pvkIntVec);
  }
  [[nodiscard]] const std::vector<TTesseloCssLength>* LengthVec() const {
    return Payload<std::vector<TTesseloCssLength>>(TTesseloPropertyValueKind::pvkLengthVec);
  }
  [[nodiscard]] const std::vector<std::string>* StringVec() const {
    return Payload<std::vector<std::string>>(TTesseloPropertyValueKind::pvkStringVec);
  }
  [[nodiscard]] const std::vector<TTesseloCssSize>* SizeVec() const {
    return Payload<std::vector<TTesseloCssSize>>(TTesseloPropertyValueKind::pvkSizeVec);
  }
  [[nodiscard]] const TTesseloCssTokenList* TokenVec() const {
    const TTokens* tokens = Payload<TTokens>(TTesseloPropertyValueKind::pvkTokenVec);
    return tokens ? &tokens->List : nullptr;
  }
  // With TokenVec: what it parses into, shared with the copies.
  [[nodiscard]] TTesseloTokenValueUse* TokenUse() const {
    const TTokens* tokens = Payload<TTokens>(TTesseloPropertyValueKind::pvkTokenVec);
    return tokens ? &tokens->Use : nullptr;
  }
  // TokenVec kept alive for as long as the caller holds it, whatever becomes of the value.
  [[nodiscard]] std::shared_ptr<const TTesseloCssTokenList> SharedTokenVec() const;

  // The string payload ("" when there is none).
  [[nodiscard]] const std::string& String() const;
  // Every field copied, the list or string shared.
  [[nodiscard]] TTesseloPropertyValue Clone() const;
  // Lets go of the list; the scalar fields and the string stay as they are.
  void FreeOwnedObjects() {
    if (Kind != TTesseloPropertyValueKind::pvkString) FPayload.reset();
  }

 private:
  struct TTokens {
    TTesseloCssTokenList List;
    mutable TTesseloTokenValueUse Use;
  };
  template <typename T>
  [[nodiscard]] const T* Payload(TTesseloPropertyValueKind Of) const {
    return Kind == Of ? static_cast<const T*>(FPayload.get()) : nullptr;
  }
  // The list or string of Kind (see the accessors for its type), or null.
  std::shared_ptr<const void> FPayload;
};

// ---- Value parsers

// Options of TesseloParseCssLength, combined with "|".
inline constexpr uint32_t cloLength = 1;       // a dimension
inline constexpr uint32_t cloPercent = 2;      // a percentage
inline constexpr uint32_t cloNumber = 4;       // a unitless number other than 0
inline constexpr uint32_t cloInteger = 8;      // a unitless number of integer type
inline constexpr uint32_t cloNonNegative = 16; // numbers, percentages and dimensions below 0 refused

// The token at Index of List; null when Index is outside the list.
[[nodiscard]] const TTesseloCssToken* TesseloTokenAt(TTesseloCssTokenSpan List, int32_t Index);
// An url token, or url()/src() with one string argument; the address trimmed.
[[nodiscard]] bool TesseloParseUrl(const TTesseloCssToken* Token, std::string& Url);
// A length, percentage, number or calc() as Options allow, or a keyword of Keywords
// (";"-separated, may be empty) as a predefined length holding its position. A unitless 0
// is 0 px whatever the options.
[[nodiscard]] bool TesseloParseCssLength(const TTesseloCssToken* Token, TTesseloCssLength& L, uint32_t Options,
                                         std::string_view Keywords);
// An angle (deg, grad, rad, turn, a unitless 0, and a percentage of a full turn when
// AllowPercent) in degrees.
[[nodiscard]] bool TesseloParseAngle(const TTesseloCssToken* Token, float& Degrees, bool AllowPercent);
// Offset plus the position of the token's ident in Keywords.
[[nodiscard]] bool TesseloParseKeyword(const TTesseloCssToken* Token, int32_t& Value, std::string_view Keywords,
                                       int32_t Offset);
// A hexadecimal, named or current colour, or rgb(), rgba(), hsl(), hsla() in the comma or
// the space-and-slash syntax.
[[nodiscard]] bool TesseloParseCssColor(const TTesseloCssToken* Token, TTesseloWebColor& C);
// One background position (one or two tokens) from Index, which is advanced past it. The
// keywords left, right, top, bottom, center are predefined lengths 0 to 4, or percentages
// when ToPercent.
[[nodiscard]] bool TesseloParseBgPosition(TTesseloCssTokenSpan List, int32_t& Index, TTesseloCssLength& X,
                                          TTesseloCssLength& Y, bool ToPercent);

// ---- calc() and var()

// What calc() needs to turn font- and viewport-relative units into pixels.
struct TCalcContext {
  float EmSize = 0;
  float RemSize = 0;
  float ExSize = 0;
  float ChSize = 0;
  float ViewportWidth = 0;
  float ViewportHeight = 0;
};

// The element whose custom properties var() reads: the tokens of custom property Id as
// declared on it or its nearest ancestor that declares it, or null when none does.
class TTesseloCustomPropertySource {
 public:
  virtual ~TTesseloCustomPropertySource() = default;
  [[nodiscard]] virtual const TTesseloCssTokenList* GetCustomProperty(int32_t Id) const = 0;
  // The same list kept alive for as long as the caller holds it, for a source whose lists
  // are shared by the values that declare them (CanShare); null otherwise.
  [[nodiscard]] virtual std::shared_ptr<const TTesseloCssTokenList> SharedCustomProperty(int32_t Id) const {
    (void)Id;
    return nullptr;
  }
  [[nodiscard]] virtual bool CanShare() const { return false; }
};

// The custom properties a substitution looked up, each with the list it was given (null:
// none), kept alive: another element that gives the same lists gets the same result.
using TTesseloVarLookups = std::vector<std::pair<int32_t, std::shared_ptr<const TTesseloCssTokenList>>>;

// ---- Declaration blocks

// One stored value per property. Values with var() (or, outside ResolveCalc, calc() over
// relative units) are stored as raw tokens under the identifier they were declared with and
// parsed again by SubstVars and ResolveCalc. A block made through std::make_shared (a sheet's
// rule, a presentational hint) can be kept by the elements it is given to instead of copied.
class TTesseloStyle : public std::enable_shared_from_this<TTesseloStyle> {
 public:
  // Read freely; changed only through the methods, which keep ContentSerial true.
  std::unordered_map<int32_t, TTesseloPropertyValue> Properties;

  TTesseloStyle() = default;
  TTesseloStyle(const TTesseloStyle&) = delete;
  TTesseloStyle& operator=(const TTesseloStyle&) = delete;
  TTesseloStyle(TTesseloStyle&& Other) noexcept;
  TTesseloStyle& operator=(TTesseloStyle&& Other) noexcept;
  ~TTesseloStyle() = default;

  void Clear() {
    Properties.clear();
    Changed();
  }
  // A number naming this block's present content: asked again while the block is unchanged it
  // is the same, and no other block, nor this one after a change, ever has it.
  [[nodiscard]] uint64_t ContentSerial() const;
  // Whether a value waits for var() substitution (Var) or for a calc() context (!Var).
  [[nodiscard]] bool HasWaitingValues(bool Var) const;
  // A declaration list (a style attribute, "display: block").
  void Add(std::string_view Text, std::string_view BaseUrl);
  // The same for component values (a rule's block contents); Tokens stay the caller's.
  void Add(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl);
  // One property value as text, or as whitespace-free component values.
  void AddProperty(int32_t Id, std::string_view Text, std::string_view BaseUrl, bool Important);
  void AddProperty(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);
  // The stored value, or an invalid one. The reference lives until the block changes.
  [[nodiscard]] const TTesseloPropertyValue& GetProperty(int32_t Id) const;
  // Merges a clone of every value of Other as AddParsedProperty does.
  void Combine(const TTesseloStyle& Other);
  // inherit for Id, or for each longhand when Id is a shorthand of the table.
  void InheritProperty(int32_t Id, bool Important);
  // Stores Value unless the stored one is !important and Value is not.
  void AddParsedProperty(int32_t Id, TTesseloPropertyValue Value);
  void AddLengthProperty(int32_t Id, const TTesseloCssToken* Token, std::string_view Keywords, uint32_t Options,
                         bool Important);
  // The four longhands FirstId .. FirstId + 3 (top, right, bottom, left) from 1 to 4 values
  // by the box-edge rule.
  void AddFourLengths(int32_t FirstId, const TTesseloCssLength* V, int32_t Count, bool Important);
  void AddFourInts(int32_t FirstId, const int32_t* V, int32_t Count, bool Important);
  void AddFourColors(int32_t FirstId, const TTesseloWebColor* V, int32_t Count, bool Important);

  // The steps of AddProperty, in its order; each is true when Id is a property it parses,
  // whether or not the value was valid for it.
  // A value that waits for var() substitution or for a calc() context is kept as tokens.
  bool DeferValue(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  // Properties of a keyword list or a length rule of the property tables.
  bool AddTableDrivenValue(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  // One to four values for the sides or corners of a box (margin, padding, border-width...).
  bool AddBoxSideList(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  // Longhands of one value: colours, widths, radii, strings, numbers, grid lines, counters.
  bool AddSingleValue(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);
  // Shorthands and list-valued properties, each through its own parser below.
  bool AddShorthand(int32_t Id, TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);

  // Replaces var() in every value waiting for it, with the element's custom properties, and
  // parses the result again. A value that still holds var() stays deferred; one that no
  // longer fits its property is dropped. No value grows past kCssMaxVarTokensPerValue
  // tokens; DocumentBudget, when given, is what the whole document may still add (it is
  // decreased; once spent, var() is no longer replaced).
  void SubstVars(const TTesseloCustomPropertySource& Element, int64_t* DocumentBudget = nullptr);
  // Parses every value that waits for a calc() context again with Context in force, each
  // drawing its tokens from Budget when given; a value they no longer fit in is dropped.
  void ResolveCalc(const TCalcContext& Context, int64_t* Budget = nullptr);

  // Shorthand and list-valued properties; each stores all its longhands or nothing.
  void ParseBackground(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);
  void ParseBackgroundImage(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);
  void ParseKeywordCommaList(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  void ParseBackgroundPosition(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseBackgroundSize(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseBorder(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseBorderSide(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  void ParseBorderRadius(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseListStyle(TTesseloCssTokenSpan Tokens, std::string_view BaseUrl, bool Important);
  void ParseFont(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseTextDecoration(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseTextDecorationLine(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseTextEmphasis(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseTextEmphasisPosition(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseFlex(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseFlexFlow(TTesseloCssTokenSpan Tokens, bool Important);
  void ParseAlignSelf(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  void ParseGridTemplate(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);
  void ParseGridLine(int32_t Id, TTesseloCssTokenSpan Tokens, bool Important);

 private:
  static constexpr uint8_t kWaitingKnown = 1, kWaitingVar = 2, kWaitingCalc = 4;
  // Forgets what was found of the content.
  void Changed() {
    FSerial = 0;
    FWaiting = 0;
  }
  mutable uint64_t FSerial = 0;  // 0: not asked since the last change
  mutable uint8_t FWaiting = 0;  // kWaiting* bits; 0: not asked since the last change
};

// The blocks a document's cascade combines, kept so that elements given the same blocks in
// the same order share one combined block, and a presentational hint or a style attribute is
// parsed once per distinct value. Bounded: past a few thousand kinds it starts afresh (the elements keep
// what they hold).
class TTesseloDeclarationTable {
 public:
  // The combination of Blocks in order (a later value wins as in TTesseloStyle::Combine).
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> Combined(std::span<const std::shared_ptr<const TTesseloStyle>> Blocks);
  // The block holding property Id declared as Text (a hint's value), or as the single
  // component value Token.
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> Hint(int32_t Id, std::string_view Text);
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> Hint(int32_t Id, std::unique_ptr<TTesseloCssToken> Token);
  // The block of the declaration list Text (a style attribute), parsed once per distinct text.
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> Declarations(std::string_view Text);
  // Block with its values that wait for a calc() context resolved in Context: once per block
  // and context, for all the elements that hold the block and have the font and view it names.
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> Resolved(const std::shared_ptr<const TTesseloStyle>& Block,
                                                            const TCalcContext& Context);
  // The block made of Block by var() substitution for an element whose custom properties
  // give what Lookups noted for an earlier one, or null.
  [[nodiscard]] std::shared_ptr<const TTesseloStyle> FindSubstituted(const TTesseloStyle& Block,
                                                                     const TTesseloCustomPropertySource& Element) const;
  // Keeps Result, made of Block by var() substitution with the custom properties noted in
  // Lookups, for the elements that give the same.
  void KeepSubstituted(const TTesseloStyle& Block, TTesseloVarLookups Lookups,
                       const std::shared_ptr<const TTesseloStyle>& Result);
  // Text kept once for all who ask for the same (a long generated content on many elements).
  [[nodiscard]] std::shared_ptr<const std::string> SharedText(std::string_view Text);
  // Forgets every kind (the elements keep what they hold): for a new set of sheets, whose
  // blocks no kept combination names.
  void Clear();

  // The tokens of values waiting for a calc() context that may still be parsed again for a
  // context (see kCssMaxCalcTokensPerDocument); the document's one budget, which Clear keeps.
  int64_t CalcTokenBudget = kCssMaxCalcTokensPerDocument;
  // The values the blocks Combined makes may still hold in this walk of the cascade (see
  // kCssMaxCombinedValuesPerWalk); once spent, Combined gives the first of the blocks.
  int64_t CombinedValueBudget = kCssMaxCombinedValuesPerWalk;

 private:
  struct TSerialsHash {
    size_t operator()(const std::vector<uint64_t>& Serials) const noexcept;
  };
  std::unordered_map<std::vector<uint64_t>, std::shared_ptr<const TTesseloStyle>, TSerialsHash> FCombined;
  std::unordered_map<std::string, std::shared_ptr<const TTesseloStyle>> FHints;
  std::unordered_map<std::string_view, std::shared_ptr<const std::string>> FTexts;  // keyed by their own text
  struct TSubstitution {
    TTesseloVarLookups Lookups;
    std::shared_ptr<const TTesseloStyle> Result;
  };
  std::unordered_map<uint64_t, std::vector<TSubstitution>> FSubstituted;  // by the source block's serial
  size_t FSubstitutedCount = 0;
  std::vector<uint64_t> FKey;
};

// An element's cascaded declarations: the blocks the cascade gives it, combined in cascade
// order when first read. Elements given the same blocks share one combined block through the
// document's table; an element that changes its own declarations (a style attribute, var()
// substitution, calc() in a font-relative unit) works on a copy of its own.
class TTesseloDeclaredStyle {
 public:
  // Table may be null (no sharing).
  explicit TTesseloDeclaredStyle(TTesseloDeclarationTable* Table) : FTable(Table) {}

  void Clear();
  // Block joins the cascade after the blocks given before. A block made through
  // std::make_shared is kept as it is (it must not change while kept); any other is copied.
  void Combine(const TTesseloStyle& Block);
  // The same for a block already held as shared (it must not change while kept).
  void Combine(std::shared_ptr<const TTesseloStyle> Block);
  // The cascade has given the blocks of one sheet: a long run waiting is combined now, so
  // that no element holds more than a short list of blocks until its first read.
  void EndRun();
  // A presentational hint: property Id declared as Text or as the one component value Token.
  void AddHint(int32_t Id, std::string_view Text);
  void AddHint(int32_t Id, std::unique_ptr<TTesseloCssToken> Token);
  // A declaration list of the element's own (its style attribute): AddAttribute shares the
  // parsed list with the elements of the same text, Add parses it into the element's own block.
  void AddAttribute(std::string_view Text);
  void Add(std::string_view Text, std::string_view BaseUrl) { Own().Add(Text, BaseUrl); }

  [[nodiscard]] const TTesseloStyle& Get() const;
  [[nodiscard]] const TTesseloPropertyValue& GetProperty(int32_t Id) const { return Get().GetProperty(Id); }
  // TTesseloStyle's, copying a shared block first only when it has values that wait.
  void SubstVars(const TTesseloCustomPropertySource& Element, int64_t* DocumentBudget = nullptr);
  void ResolveCalc(const TCalcContext& Context);
  // The element's own block, copied from the shared one first.
  TTesseloStyle& Own();

 private:
  void CombinePending() const;
  TTesseloDeclarationTable* FTable;
  mutable std::vector<std::shared_ptr<const TTesseloStyle>> FPending;
  mutable std::shared_ptr<const TTesseloStyle> FShared;
  mutable std::unique_ptr<TTesseloStyle> FOwn;
};

}  // namespace orv::tesselo
