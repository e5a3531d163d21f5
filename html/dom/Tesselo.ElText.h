// The leaves that carry a document's text: a word (TTesseloElText) and a white-space piece
// (TTesseloElSpace). They take their whole style from their parent and measure themselves
// when styles are computed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

// The text of a piece in 16 bytes: a word of up to 15 bytes in place, a longer text in a
// block of its own. A page holds one per word and per white-space piece.
class TTesseloPieceText {
 public:
  TTesseloPieceText() { FSmall[kTag] = 0; }
  explicit TTesseloPieceText(std::string_view Text);
  ~TTesseloPieceText();
  TTesseloPieceText(const TTesseloPieceText&) = delete;
  TTesseloPieceText& operator=(const TTesseloPieceText&) = delete;

  [[nodiscard]] std::string_view View() const;
  operator std::string_view() const { return View(); }  // NOLINT: reads as the text it holds
  [[nodiscard]] std::string Str() const { return std::string(View()); }
  friend bool operator==(const TTesseloPieceText& A, std::string_view B) { return A.View() == B; }

 private:
  // The last byte: the length of a text kept in place, or kOnHeap.
  static constexpr size_t kTag = 15;
  static constexpr unsigned char kOnHeap = 0xff;
  [[nodiscard]] bool OnHeap() const { return static_cast<unsigned char>(FSmall[kTag]) == kOnHeap; }
  // On the heap: the first bytes hold the address of a block holding the length (a size_t)
  // and then the bytes.
  [[nodiscard]] char* Block() const;
  char FSmall[16];
};
static_assert(sizeof(TTesseloPieceText) == 16);

class TTesseloElText : public TTesseloElement {
 public:
  TTesseloElText(const std::string& Text, TTesseloDocument* Document);

  // First, to sit in the padding at the end of the base element.
  bool DrawSpaces = true;

 private:
  bool FShowSpace = false;  // collapsible white space, shown as one space

 public:
  const TTesseloPieceText Text;
  TTesseloSize Size;

  void ComputeStyles(bool Recursive) override;
  [[nodiscard]] bool IsText() const override { return true; }
  void GetText(std::string& S) const override { S += Text.View(); }
  [[nodiscard]] std::string GetDisplayText() const override {
    return FShowSpace ? std::string(" ") : FShown ? *FShown : Text.Str();
  }
  void GetContentSize(TTesseloSize& S, float AvailableWidth) override;
  // Paints the display text in the render item's box (moved by X, Y) over the selection
  // highlight; nothing outside Clip.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override;

 private:
  // The display text where text-transform, tabs or dropped line breaks make it differ from
  // Text (white space aside); null where Text is shown as it stands.
  std::unique_ptr<std::string> FShown;
};

class TTesseloElSpace : public TTesseloElText {
 public:
  using TTesseloElText::TTesseloElText;

  [[nodiscard]] bool IsWhiteSpace() const override;
  [[nodiscard]] bool IsSpace() const override { return true; }
  [[nodiscard]] bool IsBreak() const override;
  [[nodiscard]] std::string DumpGetName() const override;
};

}  // namespace orv::tesselo
