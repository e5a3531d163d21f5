#include "html/svg/Tesselo.SimpleXml.h"

#include <map>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.UTF8.h"

namespace orv::tesselo {

TDOMNode::~TDOMNode() {
  std::vector<std::unique_ptr<TDOMNode>> pending = std::move(FChildren);
  FirstChild = LastChild = nullptr;
  while (!pending.empty()) {
    std::unique_ptr<TDOMNode> n = std::move(pending.back());
    pending.pop_back();
    for (auto& c : n->FChildren) pending.push_back(std::move(c));
    n->FChildren.clear();
  }
}

TDOMNode* TDOMNode::AppendChild(std::unique_ptr<TDOMNode> Child) {
  TDOMNode* child = Child.get();
  FChildren.push_back(std::move(Child));
  if (LastChild != nullptr) {
    LastChild->NextSibling = child;
  } else {
    FirstChild = child;
  }
  LastChild = child;
  return child;
}

TDOMElement::TDOMElement(std::string Name)
    : TDOMNode(1),
      NodeName(std::move(Name)),
      ValueNode(std::make_unique<TDOMNode>(3)),
      Attributes(std::make_unique<TDOMNamedNodeMap>(this)) {}

int32_t TDOMElement::FindAttribute(std::string_view Name) const {
  for (size_t i = 0; i < AttrNames.size(); ++i) {
    if (SameText(AttrNames[i], Name)) return int32_t(i);
  }
  return -1;
}

std::string TDOMElement::GetAttribute(std::string_view Name) const {
  const int32_t i = FindAttribute(Name);
  return i < 0 ? std::string() : AttrValues[size_t(i)];
}

TDOMNode* TDOMNamedNodeMap::GetNamedItem(std::string_view Name) const {
  const int32_t i = Element->FindAttribute(Name);
  if (i < 0) return nullptr;
  Element->ValueNode->NodeValue = Element->AttrValues[size_t(i)];
  return Element->ValueNode.get();
}

namespace {

constexpr char32_t kReplacementChar = 0xFFFD;

struct TXmlParser {
  std::string_view Text;
  size_t Pos = 0;
  size_t Len = 0;

  [[nodiscard]] bool AtEnd() const { return Pos >= Len; }
  [[nodiscard]] bool MatchAt(std::string_view S) const { return Text.substr(Pos, S.size()) == S; }
  void SkipBlanks() {
    while (Pos < Len && uint8_t(Text[Pos]) <= 32) ++Pos;
  }
  void SkipPast(std::string_view Terminator) {
    const size_t p = Text.find(Terminator, Pos);
    Pos = p == std::string_view::npos ? Len : p + Terminator.size();
  }
  void SkipComment() { SkipPast("-->"); }
  void SkipProcessingInstruction() { SkipPast("?>"); }
  void SkipDeclaration() {
    int32_t depth = 1;
    while (Pos < Len) {
      const char c = Text[Pos++];
      if (c == '<') ++depth;
      if (c == '>' && --depth == 0) return;
    }
  }
  std::string ReadName() {
    const size_t start = Pos;
    while (Pos < Len) {
      const char c = Text[Pos];
      if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '=' || c == '>') break;
      ++Pos;
    }
    return std::string(Text.substr(start, Pos - start));
  }
  std::string ReadText(char Terminator);
  std::string ReadQuotedValue() {
    SkipBlanks();
    if (Pos >= Len || (Text[Pos] != '"' && Text[Pos] != '\'')) return {};
    const char quote = Text[Pos++];
    std::string v = ReadText(quote);
    if (Pos < Len && Text[Pos] == quote) ++Pos;
    return v;
  }
  // A start tag at "<": the element with its attributes, nullptr for an empty name.
  std::unique_ptr<TDOMElement> ParseStartTag(bool& SelfClosing);
};

std::string StripPrefix(std::string Name) {
  const size_t colon = Name.find(':');
  if (colon != std::string::npos) Name.erase(0, colon + 1);
  return Name;
}

// The text of a reference "&Name;" with the ";" consumed.
std::string DecodeEntity(std::string_view Name) {
  const size_t L = Name.size();
  if (L == 2 && Name == "lt") return "<";
  if (L == 2 && Name == "gt") return ">";
  if (L == 3 && Name == "amp") return "&";
  if (L == 4 && Name == "quot") return "\"";
  if (L == 4 && Name == "apos") return "'";
  if (L >= 2 && Name[0] == '#') {
    const bool hex = L >= 3 && (Name[1] == 'x' || Name[1] == 'X');
    const std::string_view digits = Name.substr(hex ? 2 : 1);
    // Accumulate with saturation: any value past the Unicode range is out of range however
    // long the digit run is.
    uint32_t value = 0;
    bool valid = true;
    for (const char c : digits) {
      uint32_t d;
      if (c >= '0' && c <= '9') {
        d = uint32_t(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = uint32_t(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = uint32_t(c - 'A' + 10);
      } else {
        valid = false;
        break;
      }
      value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + d;
    }
    if (valid && value > 0) {
      std::string out;
      // Code points beyond Unicode and lone surrogates cannot be encoded: they stand for
      // the replacement character.
      const bool encodable = value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
      AppendUtf8Char(out, encodable ? value : uint32_t(kReplacementChar));
      return out;
    }
  }
  std::string out = "&";
  out.append(Name);
  out += ';';
  return out;
}

std::string TXmlParser::ReadText(char Terminator) {
  std::string out;
  while (Pos < Len) {
    const char c = Text[Pos];
    if (c == Terminator) break;
    if (c == '&') {
      const size_t semi = Text.find(';', Pos + 1);
      const size_t end = semi == std::string_view::npos ? Len : semi;
      out += DecodeEntity(Text.substr(Pos + 1, end - Pos - 1));
      Pos = semi == std::string_view::npos ? Len : semi + 1;
      continue;
    }
    size_t stop = Pos;
    while (stop < Len && Text[stop] != Terminator && Text[stop] != '&') ++stop;
    out.append(Text.substr(Pos, stop - Pos));
    Pos = stop;
  }
  return out;
}

std::unique_ptr<TDOMElement> TXmlParser::ParseStartTag(bool& SelfClosing) {
  SelfClosing = false;
  if (Pos >= Len || Text[Pos] != '<') return nullptr;
  ++Pos;
  std::string name = ReadName();
  if (name.empty()) return nullptr;
  auto el = std::make_unique<TDOMElement>(StripPrefix(std::move(name)));
  while (Pos < Len) {
    SkipBlanks();
    if (Pos >= Len || Text[Pos] == '/' || Text[Pos] == '>') break;
    std::string attr = ReadName();
    if (attr.empty()) {
      ++Pos;
      continue;
    }
    attr = StripPrefix(std::move(attr));
    SkipBlanks();
    std::string value;
    if (Pos < Len && Text[Pos] == '=') {
      ++Pos;
      value = ReadQuotedValue();
    } else {
      value = attr;
    }
    el->AttrNames.push_back(std::move(attr));
    el->AttrValues.push_back(std::move(value));
  }
  if (Pos < Len && Text[Pos] == '/') {
    ++Pos;
    SelfClosing = true;
  }
  if (Pos < Len && Text[Pos] == '>') ++Pos;
  return el;
}

bool HasVisibleByte(std::string_view S) {
  for (const char c : S) {
    if (uint8_t(c) > 32) return true;
  }
  return false;
}

// The content of Root up to its end tag (or the end of input), with an explicit stack of
// open elements instead of recursion. Elements opened deeper than kXmlMaxDepth are skipped
// together with everything inside them; Dropped counts how many of them are open.
void ParseContent(TXmlParser& P, TDOMElement* Root) {
  std::vector<TDOMElement*> open{Root};
  int64_t dropped = 0;
  while (!open.empty() && P.Pos < P.Len) {
    TDOMElement* parent = open.back();
    if (P.Text[P.Pos] == '<') {
      if (P.MatchAt("</")) {
        P.Pos += 2;
        (void)P.ReadName();
        P.SkipPast(">");
        if (dropped > 0) {
          --dropped;
        } else {
          open.pop_back();
        }
      } else if (P.MatchAt("<!--")) {
        P.Pos += 4;
        P.SkipComment();
      } else if (P.MatchAt("<![CDATA[")) {
        P.Pos += 9;
        const size_t end = P.Text.find("]]>", P.Pos);
        const size_t stop = end == std::string_view::npos ? P.Len : end;
        if (stop > P.Pos && dropped == 0) {
          auto t = std::make_unique<TDOMNode>(3);
          t->NodeValue = std::string(P.Text.substr(P.Pos, stop - P.Pos));
          parent->AppendChild(std::move(t));
        }
        P.Pos = end == std::string_view::npos ? P.Len : end + 3;
      } else if (P.MatchAt("<?")) {
        P.Pos += 2;
        P.SkipProcessingInstruction();
      } else if (P.MatchAt("<!")) {
        P.Pos += 2;
        P.SkipDeclaration();
      } else {
        bool selfClosing = false;
        std::unique_ptr<TDOMElement> el = P.ParseStartTag(selfClosing);
        if (el == nullptr) continue;
        if (dropped > 0 || int32_t(open.size()) >= kXmlMaxDepth) {
          if (!selfClosing) ++dropped;
          continue;
        }
        TDOMElement* element = el.get();
        parent->AppendChild(std::move(el));
        if (!selfClosing) open.push_back(element);
      }
    } else {
      std::string text = P.ReadText('<');
      if (dropped == 0 && HasVisibleByte(text)) {
        auto t = std::make_unique<TDOMNode>(3);
        t->NodeValue = std::move(text);
        parent->AppendChild(std::move(t));
      }
    }
  }
}

}  // namespace

void ReadXMLFile(std::unique_ptr<TXMLDocument>& Doc, std::string_view Text) {
  Doc.reset();
  if (Text.empty()) return;
  if (Text.size() > 2 && Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
  // Names, text and attribute values are UTF-8 from here on: a stray byte is one U+FFFD
  // and cannot take the characters after it along.
  const std::string valid = ToValidUtf8(Text);
  Text = valid;
  TXmlParser P{Text, 0, Text.size()};
  while (true) {
    P.SkipBlanks();
    if (P.AtEnd()) break;
    if (P.MatchAt("<?")) {
      P.Pos += 2;
      P.SkipProcessingInstruction();
    } else if (P.MatchAt("<!--")) {
      P.Pos += 4;
      P.SkipComment();
    } else if (P.MatchAt("<!")) {
      P.Pos += 2;
      P.SkipDeclaration();
    } else {
      break;
    }
  }
  if (P.AtEnd()) return;
  bool selfClosing = false;
  std::unique_ptr<TDOMElement> root = P.ParseStartTag(selfClosing);
  if (root == nullptr) return;
  Doc = std::make_unique<TXMLDocument>();
  Doc->DocumentElement = root.get();
  Doc->AppendChild(std::move(root));
  if (!selfClosing) ParseContent(P, Doc->DocumentElement);
}

void ExpandDoctypeEntities(std::string& Text, size_t DoctypeStart, size_t DoctypeEnd) {
  if (DoctypeStart >= Text.size()) return;
  DoctypeEnd = std::min(DoctypeEnd, Text.size() - 1);
  if (DoctypeEnd < DoctypeStart) return;
  // Every declaration of the internal subset, read before anything is replaced.
  std::map<std::string, std::string, std::less<>> entities;
  const size_t open = Text.find('[', DoctypeStart);
  if (open != std::string::npos && open <= DoctypeEnd) {
    size_t close = Text.find(']', open + 1);
    if (close == std::string::npos || close > DoctypeEnd) close = DoctypeEnd + 1;
    const std::string_view subset = std::string_view(Text).substr(open + 1, close - open - 1);
    size_t p = 0;
    while (true) {
      const size_t kw = subset.find("<!ENTITY", p);
      if (kw == std::string_view::npos) break;
      p = kw + 8;
      while (p < subset.size() && uint8_t(subset[p]) < 33) ++p;
      const size_t nameStart = p;
      while (p < subset.size() && uint8_t(subset[p]) > 32 && subset[p] != '"' && subset[p] != '\'') ++p;
      const std::string_view name = subset.substr(nameStart, p - nameStart);
      while (p < subset.size() && uint8_t(subset[p]) < 33) ++p;
      if (p >= subset.size()) break;
      if (subset[p] != '"' && subset[p] != '\'') {
        ++p;  // an external entity: nothing to insert
        continue;
      }
      const char quote = subset[p];
      const size_t valueEnd = std::min(subset.find(quote, p + 1), subset.size());
      const std::string_view value = subset.substr(p + 1, valueEnd - p - 1);
      p = valueEnd + 1;
      if (!name.empty()) entities.emplace(std::string(name), std::string(value));
    }
  }
  std::string rest = Text.substr(0, DoctypeStart);
  rest.append(Text, DoctypeEnd + 1, std::string::npos);
  if (entities.empty()) {
    Text = std::move(rest);
    return;
  }
  std::string out;
  out.reserve(rest.size());
  const size_t limit = rest.size() + kXmlMaxEntityGrowth;
  size_t p = 0;
  size_t semi = 0;  // the first ";" after the current "&", searched again only when passed
  while (p < rest.size()) {
    const size_t amp = rest.find('&', p);
    if (amp == std::string::npos) break;
    out.append(rest, p, amp - p);
    if (semi != std::string::npos && semi <= amp) semi = rest.find(';', amp + 1);
    if (semi != std::string::npos) {
      const auto it = entities.find(std::string_view(rest).substr(amp + 1, semi - amp - 1));
      if (it != entities.end() && out.size() + it->second.size() + (rest.size() - semi) <= limit) {
        out += it->second;
        p = semi + 1;
        continue;
      }
    }
    out += '&';
    p = amp + 1;
  }
  if (p < rest.size()) out.append(rest, p, std::string::npos);
  Text = std::move(out);
}

}  // namespace orv::tesselo
