// Editable text inside a document: the single-line field (input of type text or password, or
// without a type) and the multi-line text area. Each keeps its own text, caret, selection,
// scroll offsets and one undo step, and answers the keys, typed text and mouse gestures the
// document forwards to the focused or pressed element. Offsets are 0-based bytes of UTF-8
// and always lie on character boundaries. Text is measured in the element's font through the
// document container; without a container, clicks put the caret at 0 and Up and Down do not
// move it.
#pragma once

#include <cstdint>
#include <string>

#include "html/dom/Tesselo.HtmlTag.h"

namespace orv::tesselo {

class TTesseloCanvas;

// Virtual key codes OnKeyDown receives.
inline constexpr uint16_t kVkBack = 8;
inline constexpr uint16_t kVkReturn = 13;
inline constexpr uint16_t kVkEnd = 35;
inline constexpr uint16_t kVkHome = 36;
inline constexpr uint16_t kVkLeft = 37;
inline constexpr uint16_t kVkUp = 38;
inline constexpr uint16_t kVkRight = 39;
inline constexpr uint16_t kVkDown = 40;
inline constexpr uint16_t kVkDelete = 46;

class TTesseloElTextBase : public TTesseloHtmlTag {
 public:
  using TTesseloHtmlTag::TTesseloHtmlTag;

  std::string Value;  // lines of a text area are separated by a line feed
  int32_t CaretPos = 0;
  int32_t SelectionStart = -1;  // the anchor; -1: no selection
  int32_t SelectionEnd = -1;    // the moving end; -1: no selection
  float ScrollX = 0;
  bool IsPassword = false;
  std::string Placeholder;
  bool ReadOnly = false;
  int32_t MaxLength = -1;  // in code points; negative: no limit
  bool IsMultiLine = false;
  float ScrollY = 0;
  bool NeedScroll = false;  // the next draw scrolls the caret into view
  std::string UndoText;
  int32_t UndoCaret = 0;
  bool HasUndo = false;
  bool WordDrag = false;  // a double click selected a word; a drag extends by whole words
  int32_t WordAnchorStart = 0;
  int32_t WordAnchorEnd = 0;

  // ---- text model
  [[nodiscard]] int32_t GetLineCount() const;
  [[nodiscard]] int32_t GetLineStart(int32_t Line) const;
  [[nodiscard]] int32_t GetLineEnd(int32_t Line) const;
  [[nodiscard]] std::string GetLineText(int32_t Line) const;
  void CaretToLineCol(int32_t& Line, int32_t& Col) const;
  // Value, or one bullet per code point for a password field.
  [[nodiscard]] std::string DisplayText() const;

  // ---- selection and caret
  [[nodiscard]] bool HasSelection() const;
  void ClearSelection();
  // Selects the whole value. The elements' selector search of the same name stays callable.
  using TTesseloHtmlTag::SelectAll;
  void SelectAll();
  [[nodiscard]] std::string GetSelectedText() const;
  void MoveCaret(int32_t Dir, bool Extend);
  void MoveCaretWord(int32_t Dir, bool Extend);
  void MoveCaretHome(bool Extend);
  void MoveCaretEnd(bool Extend);
  // The word at Pos, or the one just before it when Pos is on a separator; false for none.
  bool FindWordBounds(int32_t Pos, int32_t& WordStart, int32_t& WordEnd) const;
  void SelectWordAtCaret();

  // ---- editing (refused without an undo step when read-only or disabled)
  void SaveUndo();
  void InsertText(const std::string& S);
  // Removes the selected bytes; callers check read-only and disabled and save the undo step.
  void DeleteSelection();
  void DeleteChar(bool Forward);

  // ---- coordinates (CSS pixels)
  // Document coordinates to the content box's; false (and unchanged) without a render item.
  bool DocToLocal(float& LX, float& LY, float X, float Y) const;
  // The caret offset nearest to a point of the content box.
  [[nodiscard]] int32_t ClickToCaret(float LX, float LY) const;

  [[nodiscard]] bool IsDisabled() const;

  // ---- events
  [[nodiscard]] bool IsReplaced() const override { return true; }
  bool OnLButtonDown() override;
  bool OnLButtonDblClick() override;
  void OnFocus() override;
  void OnBlur() override;
  bool OnKeyDown(uint16_t Key, uint32_t Shift) override;
  bool OnUTF8KeyPress(const std::string& Key) override;
  [[nodiscard]] bool IsFocusable() const override { return !IsDisabled(); }
  bool OnMouseDrag(float X, float Y) override;
  void ParseAttributes() override;

  // ---- drawing and size (only on the native container's canvas)
  std::unique_ptr<TTesseloRenderItem> CreateRenderItem(TTesseloRenderItem* ParentRender) override;
  // The tag's own background and borders, then DrawContent in the render item's content box.
  void Draw(uint64_t Hdc, float X, float Y, const TTesseloPosition* Clip, TTesseloRenderItem* Render) override;
  // The field's own frame or focus ring, its text, placeholder, selection and caret.
  void DrawContent(TTesseloCanvas& Canvas, bool Focused, const TTesseloPosition& Content,
                   const TTesseloMargins& Padding);
  // The caret relative to the content box, scroll applied; false (0, 0) without the canvas.
  bool CaretToPixelXY(float& CX, float& CY);
  // Scrolls so that the caret lies inside a view of that size (4 pixels from the sides).
  void AdjustScroll(float ViewWidth, float ViewHeight);
  // The caret's top in document coordinates and the line height; false without the canvas
  // or a render item.
  bool GetCaretDocPos(float& X, float& Y, float& Height);
  [[nodiscard]] float LineHeight() const;
  // Width of Text on the native canvas, 0 without it.
  [[nodiscard]] float CanvasTextWidth(const std::string& Text) const;
  [[nodiscard]] TTesseloCanvas* NativeCanvas() const;
  // The width of N zeros in the element's font (N x ChWidth without the canvas).
  [[nodiscard]] float ZerosWidth(int32_t N) const;

 protected:
  // The width of Text in the element's font; 0 without a container or font.
  [[nodiscard]] float MeasureText(const std::string& Text) const;
  [[nodiscard]] bool CanMeasure() const;
  // The boundary of Text nearest to X (a tie keeps the earlier one).
  [[nodiscard]] int32_t NearestBoundary(const std::string& Text, float X) const;
  // Puts the caret at NewPos, extending the selection from the old caret or clearing it.
  void SetCaret(int32_t NewPos, bool Extend);
  // After Value changed: the caret is scrolled into view and no selection or drag anchor
  // survives.
  void ValueEdited();

 protected:
  // Set once Value has been taken from the markup: a rebuild parses the attributes again and
  // must not throw away what the user typed.
  bool FValueRead = false;

 private:
  [[nodiscard]] bool CannotEdit() const { return ReadOnly || IsDisabled(); }
};

class TTesseloElTextInput : public TTesseloElTextBase {
 public:
  using TTesseloElTextBase::TTesseloElTextBase;
  void ParseAttributes() override;
  // As wide as "size" zeros (20 when absent, not a number or below 1), one line high.
  void GetContentSize(TTesseloSize& Size, float AvailableWidth) override;
  [[nodiscard]] std::string DumpGetName() const override;

 private:
  std::string FType = "text";
};

class TTesseloElTextArea : public TTesseloElTextBase {
 public:
  explicit TTesseloElTextArea(TTesseloDocument* Document) : TTesseloElTextBase(Document) { IsMultiLine = true; }

  int32_t Rows = 2;
  int32_t Cols = 20;

  bool OnKeyDown(uint16_t Key, uint32_t Shift) override;
  void ParseAttributes() override;
  [[nodiscard]] std::string DumpGetName() const override { return "textarea"; }
  // Cols zeros wide, Rows lines high.
  void GetContentSize(TTesseloSize& Size, float AvailableWidth) override;
  // Scrolls three lines per step; false when the lines fit (the page scrolls instead).
  bool OnMouseWheel(int32_t Delta) override;
};

}  // namespace orv::tesselo
