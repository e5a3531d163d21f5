// The leaves that carry a document's text: a word (TTesseloElText) and a white-space piece
// (TTesseloElSpace). They take their whole style from their parent and measure themselves
// when styles are computed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "html/dom/Tesselo.Element.h"

namespace orv::tesselo {

// The text of a piece in 12 bytes: a word of up to 11 bytes in place; a longer text, or one
// shown otherwise (see Shown), in a block of its own. A page holds one per word and per
// white-space piece.
class TTesseloPieceText {
 public:
  TTesseloPieceText() { FBytes[kTag] = 0; }
  explicit TTesseloPieceText(std::string_view Text);
  ~TTesseloPieceText();
  TTesseloPieceText(const TTesseloPieceText&) = delete;
  TTesseloPieceText& operator=(const TTesseloPieceText&) = delete;

  [[nodiscard]] std::string_view View() const;
  operator std::string_view() const { return View(); }  // NOLINT: reads as the text it holds
  [[nodiscard]] std::string Str() const { return std::string(View()); }
  friend bool operator==(const TTesseloPieceText& A, std::string_view B) { return A.View() == B; }
  // The text shown in its place, when it differs; false when none is kept.
  [[nodiscard]] bool GetShown(std::string_view& Shown) const;
  // Keeps Shown beside the text (a null Shown: none).
  void SetShown(const std::string* Shown);

 private:
  // The last byte: the length of a text kept in place, or kOnHeap.
  static constexpr size_t kTag = 11;
  static constexpr unsigned char kOnHeap = 0xff;
  // A block's shown length when it keeps none.
  static constexpr size_t kNoShown = SIZE_MAX;
  [[nodiscard]] bool OnHeap() const { return static_cast<unsigned char>(FBytes[kTag]) == kOnHeap; }
  // On the heap the first bytes hold the address of a block: the text's length and the shown
  // text's length (size_t each), then the text's bytes and the shown text's.
  [[nodiscard]] char* Block() const;
  [[nodiscard]] static size_t LengthAt(const char* Block, size_t Index);
  void Keep(std::string_view Text, const std::string_view* Shown);
  void Free();
  char FBytes[12];
};
static_assert(sizeof(TTesseloPieceText) == 12);

class TTesseloElText : public TTesseloElement {
 public:
  TTesseloElText(const std::string& Text, TTesseloDocument* Document);

  // First, to sit in the padding at the end of the base element.
  bool DrawSpaces = true;

 private:
  bool FShowSpace = false;  // collapsible white space, shown as one space

 public:
  const TTesseloPieceText& Text() const { return FText; }
  // The advance of the display text, measured when styles are computed.
  [[nodiscard]] float Width() const { return FWidth; }

  void ComputeStyles(bool Recursive) override;
  [[nodiscard]] bool IsText() const override { return true; }
  void GetText(std::string& S) const override { S += FText.View(); }
  [[nodiscard]] std::string GetDisplayText() const override;
  void GetContentSize(TTesseloSize& S, float AvailableWidth) override;
  // Paints the display text in the render item's box (moved by X, Y) over the selection
  // highlight; nothing outside Clip.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  [[nodiscard]] std::string DumpGetName() const override;

 private:
  // A line break has no height, nor has text without a font.
  [[nodiscard]] bool HasHeight() const;
  // The text, and the display text where text-transform, tabs or dropped line breaks make it
  // differ (white space aside). Right after the flags, in the base element's end padding.
  TTesseloPieceText FText;
  float FWidth = 0;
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
