#include "html/dom/Tesselo.ElBeforeAfter.h"

#include <cstdlib>

#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.ElImage.h"
#include "html/dom/Tesselo.ElText.h"

namespace orv::tesselo {

static constexpr std::string_view kSpaces = " \n\r\t\f";

TTesseloElement* TesseloCreateBeforeAfter(TTesseloDocument* Document, bool IsBefore) {
  // Without a document nothing could own the element.
  if (!Document) return nullptr;
  if (IsBefore) return Document->RegisterElement(std::make_unique<TTesseloElBefore>(Document));
  return Document->RegisterElement(std::make_unique<TTesseloElAfter>(Document));
}

TTesseloElBeforeAfterBase::TTesseloElBeforeAfterBase(TTesseloDocument* Document, bool IsBefore)
    : TTesseloHtmlTag(Document) {
  Tag = IsBefore ? tsid__tag_before : tsid__tag_after;
}

void TTesseloElBeforeAfterBase::ComputeStyles(bool Recursive) {
  // The content is read once the element's cascade is complete and its counters are
  // applied, so counter() sees this element's own increments. A restyle that leaves the
  // content as it was keeps the children (and the numbers they show).
  DeclaredStyle.SubstVars(*this, FDocument ? &FDocument->VarTokenBudget : nullptr);
  HandleCounterProperties();
  const TTesseloPropertyValue& content = DeclaredStyle.GetProperty(tsid_content);
  static const std::string kNoContent;
  const std::string& value = content.Kind == TTesseloPropertyValueKind::pvkString ? content.String() : kNoContent;
  bool rebuilt = false;
  if (!FBuilt || !FLastContent || *FLastContent != value) {
    FBuilt = true;
    // Kept once per distinct text: a long content on every element of a page is one string.
    FLastContent = FDocument ? FDocument->Declarations.SharedText(value) : std::make_shared<const std::string>(value);
    rebuilt = BuildContent(*FLastContent);
  }
  const std::string& text = *FLastContent;
  TTesseloHtmlTag::ComputeStyles(Recursive);
  // Without a content value (none, normal, or no rule that declares one applies now, as for
  // a:hover::before while the pointer is elsewhere) the pseudo-element makes no box.
  const bool shown = !text.empty() && text != "none" && text != "normal";
  if (!shown) SetDisplayNone();
  if ((rebuilt || shown != FShown) && FDocument) FDocument->GeneratedContentChanged();
  FShown = shown;
}

TTesseloElBeforeAfterBase::~TTesseloElBeforeAfterBase() {
  if (!FDocument) return;
  FDocument->GeneratedPieces -= int64_t(FChildren.size());
  FDocument->GiveBackGeneratedBytes(FBytes);
}

bool TTesseloElBeforeAfterBase::IsFull() const {
  // Without a document nothing would own a piece.
  return FStopped || !FDocument || !FDocument->MayAddGeneratedPiece() || FDocument->GeneratedBytesLeft() <= 0;
}

size_t TTesseloElBeforeAfterBase::BytesLeft() const { return IsFull() ? 0 : size_t(FDocument->GeneratedBytesLeft()); }

void TTesseloElBeforeAfterBase::StopForBytes() {
  FStopped = true;
  if (FDocument) FDocument->GeneratedBytesSpent = true;
}

TTesseloElement* TTesseloElBeforeAfterBase::AddPiece(std::unique_ptr<TTesseloElement> El, size_t Bytes) {
  if (Bytes > BytesLeft()) StopForBytes();
  if (IsFull()) return nullptr;
  ++FDocument->GeneratedPieces;
  FDocument->GeneratedBytes += int64_t(Bytes);
  FBytes += int64_t(Bytes);
  TTesseloElement* el = FDocument->RegisterElement(std::move(El));
  AppendChild(el);
  return el;
}

bool TTesseloElBeforeAfterBase::BuildContent(const std::string& Content) {
  const TTesseloElementList saved = FChildren;
  const int64_t savedBytes = FBytes;
  FBytes = 0;
  FStopped = false;
  for (TTesseloElement* child : saved) RemoveChild(child);
  if (!Content.empty() &&
      TesseloValueIndex(Content, "none;normal;open-quote;close-quote;no-open-quote;no-close-quote", -1, ';') < 0) {
    std::string name;
    size_t i = 0;
    // Once the document holds all the pieces it may, the rest of the value adds none.
    while (i < Content.size() && !IsFull()) {
      const char c = Content[i];
      if (c == '"' || c == '\'') {
        name.clear();
        const size_t close = Content.find(c, i + 1);
        const size_t end = close == std::string::npos ? Content.size() : close;
        AddText(std::string_view(Content).substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (c == '(') {
        const std::string fn = TesseloLowerCase(TesseloTrim(name, kSpaces));
        const size_t close = Content.find(')', i + 1);
        const size_t end = close == std::string::npos ? Content.size() : close;
        AddFunction(fn, Content.substr(i + 1, end - i - 1));
        name.clear();
        i = end + 1;
      } else {
        name += c;
        ++i;
      }
    }
  }
  if (!FChildren.empty()) {
    // The render tree may still show the replaced pieces: the document keeps them until it
    // makes a new one, which ComputeStyles asks for.
    if (FDocument) {
      for (TTesseloElement* old : saved) FDocument->UnregisterElement(old);
      FDocument->GeneratedPieces -= int64_t(saved.size());
      FDocument->GiveBackGeneratedBytes(savedBytes);
    }
    return true;
  }
  for (TTesseloElement* child : saved) AppendChild(child);
  FBytes = savedBytes;
  return false;
}

static bool IsHex(char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F'); }

void TTesseloElBeforeAfterBase::AddText(std::string_view Text) {
  std::string word, escape;
  const auto flushEscape = [&] {
    if (escape.empty()) return;
    word += ConvertEscape(escape.substr(1));
    escape.clear();
  };
  const auto flushWord = [&] {
    if (word.empty()) return;
    const size_t bytes = word.size();
    AddPiece(std::make_unique<TTesseloElText>(std::move(word), FDocument), bytes);
    word.clear();
  };
  for (const char c : Text) {
    // Pieces past the document's limit would be made only to be dropped, and a word longer
    // than the bytes left is left out without being copied whole.
    if (IsFull()) return;
    if (word.size() > BytesLeft()) {
      StopForBytes();
      return;
    }
    if (c == '\\' || (!escape.empty() && escape.size() < 7 && IsHex(c))) {
      if (c == '\\') flushEscape();
      escape += c;
      continue;
    }
    flushEscape();
    if (kSpaces.find(c) != std::string_view::npos) {
      flushWord();
      AddPiece(std::make_unique<TTesseloElSpace>(std::string(1, c), FDocument), 1);
      continue;
    }
    word += c;
  }
  flushEscape();
  flushWord();
}

std::string TTesseloElBeforeAfterBase::ConvertEscape(const std::string& Hex) {
  uint32_t code = 0xFFFD;
  if (!Hex.empty() && Hex.size() <= 8) {
    bool ok = true;
    uint32_t v = 0;
    for (const char c : Hex) {
      if (!IsHex(c)) {
        ok = false;
        break;
      }
      v = v * 16 + uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (ok) code = v;
  }
  std::string out;
  AppendUtf8Char(out, code);
  return out;
}

void TTesseloElBeforeAfterBase::AddFunction(const std::string& Name, const std::string& Args) {
  if (Name == "attr") {
    if (!FParent) return;
    const std::string value = FParent->GetAttr(TesseloLowerCase(TesseloTrim(Args, kSpaces)), "");
    if (!value.empty()) AddText(value);
  } else if (Name == "counter") {
    AddText(GetCounterValue(Args));
  } else if (Name == "counters") {
    std::vector<std::string> items;
    TesseloSplitString(Args, items, ",", "", "\"");
    for (std::string& item : items) item = TesseloTrim(item, kSpaces);
    AddText(GetCountersValue(items, BytesLeft()));
  } else if (Name == "url") {
    std::string src = TesseloTrim(Args, kSpaces);
    if (!src.empty() && (src.front() == '"' || src.front() == '\'')) src.erase(0, 1);
    if (!src.empty() && (src.back() == '"' || src.back() == '\'')) src.pop_back();
    if (src.empty()) return;
    auto image = std::make_unique<TTesseloElImage>(FDocument);
    image->SetAttr("src", src);
    image->SetAttr("style", "display:inline-block");
    image->SetTagName("img");
    if (TTesseloElement* added = AddPiece(std::move(image), 0)) added->ParseAttributes();
  }
}

}  // namespace orv::tesselo
