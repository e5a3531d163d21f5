/*
 * Edits the text of single-line and multi-line fields in response to keys and the mouse. Value
 * holds UTF-8, and the caret and selection are byte offsets into it that must fall on character
 * boundaries, so movement goes through Next and Prev. Mouse positions become offsets through
 * DocToLocal and then ClickToCaret. An edit saves the undo state first, changes Value, and
 * finishes with ValueEdited, which drops stale selection anchors. NeedScroll tells the next paint
 * to bring the caret into view.
 */
#include "html/dom/Tesselo.ElTextInput.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/Base.Strings.h"
#include "html/css/Tesselo.CssProperties.h"
#include "html/css/Tesselo.Limits.h"
#include "html/css/Tesselo.StringId.h"
#include "html/css/Tesselo.Utils.h"
#include "html/dom/Tesselo.Clipboard.h"
#include "html/dom/Tesselo.Document.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo {

namespace {

// ClickToCaret divides offsets by this length of three bytes, so another mask character would need
// the same length or a change there.
constexpr const char* kBullet = "\xE2\x80\xA2";  // U+2022, three bytes

int32_t Len(const std::string& S) { return static_cast<int32_t>(S.size()); }

// The next character boundary after P (P itself at the end).
int32_t Next(const std::string& S, int32_t P) {
  if (P >= Len(S)) return Len(S);
  const auto b = static_cast<uint8_t>(S[size_t(P)]);
  // The lead byte gives the length: 0xE2, for example, starts a three-byte character. The step is
  // at least 1, so loops built on this function always advance, even on malformed text.
  const int32_t step = b < 0x80 ? 1 : b < 0xE0 ? 2 : b >= 0xF0 ? 4 : 3;
  // A sequence cut off at the end of the text must not carry the offset past it.
  return std::min(P + step, Len(S));
}

// The character boundary before P.
int32_t Prev(const std::string& S, int32_t P) {
  if (P < 1) return 0;
  // Goes back one byte, then on over continuation bytes. After "é" (offset 2) it lands on 1, sees
  // a continuation byte and moves to 0.
  --P;
  while (P > 0 && (static_cast<uint8_t>(S[size_t(P)]) & 0xC0) == 0x80) --P;
  return P;
}

// Counts in steps of Next, as OffsetOfCodePoints does, so a count from here leads back to the same
// boundary there.
int32_t CodePoints(const std::string& S) {
  int32_t n = 0;
  for (int32_t p = 0; p < Len(S); p = Next(S, p)) ++n;
  return n;
}

// The byte offset after Count code points.
int32_t OffsetOfCodePoints(const std::string& S, int32_t Count) {
  int32_t p = 0;
  // If S has fewer than Count characters, the result is its length.
  for (int32_t i = 0; i < Count && p < Len(S); ++i) p = Next(S, p);
  return p;
}

// A single-line field takes pasted line breaks (CR LF, LF or CR) as one space each.
std::string LineBreaksToSpaces(const std::string& S) {
  std::string out;
  for (size_t i = 0; i < S.size(); ++i) {
    // Skipping the CR of a pair leaves the LF to give the single space: "a\r\nb" becomes "a b",
    // while "a\n\nb" gets two spaces.
    if (S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n') ++i;
    out += S[i] == '\r' || S[i] == '\n' ? ' ' : S[i];
  }
  return out;
}

// Works on single bytes because every byte of a multi-byte UTF-8 character is 0x80 or above and
// matches nothing here. Accented letters therefore stay inside their word.
bool IsSeparatorByte(uint8_t B) {
  return B <= 0x20 || std::string_view(",.!?;:\"'()/").find(char(B)) != std::string_view::npos;
}

}  // namespace

// ---- text model

int32_t TTesseloElTextBase::GetLineCount() const {
  // Breaks separate lines, so an empty Value has one line and "a\n" has two.
  return 1 + static_cast<int32_t>(std::count(Value.begin(), Value.end(), '\n'));
}

int32_t TTesseloElTextBase::GetLineStart(int32_t Line) const {
  if (Line <= 0) return 0;
  int32_t found = 0;
  for (int32_t i = 0; i < Len(Value); ++i)
    if (Value[size_t(i)] == '\n' && ++found == Line) return i + 1;
  return Len(Value);
}

// The end is the offset of the line's break, or the end of the text, so the break itself is not
// part of the line.
int32_t TTesseloElTextBase::GetLineEnd(int32_t Line) const {
  const size_t end = Value.find('\n', size_t(GetLineStart(Line)));
  return end == std::string::npos ? Len(Value) : static_cast<int32_t>(end);
}

std::string TTesseloElTextBase::GetLineText(int32_t Line) const {
  const int32_t start = GetLineStart(Line);
  return Value.substr(size_t(start), size_t(std::max(0, GetLineEnd(Line) - start)));
}

// Col is in bytes, not characters. A caret right after a break belongs to the new line, at column
// 0.
void TTesseloElTextBase::CaretToLineCol(int32_t& Line, int32_t& Col) const {
  Line = 0;
  int32_t lineStart = 0;
  for (int32_t i = 0; i < CaretPos && i < Len(Value); ++i)
    if (Value[size_t(i)] == '\n') {
      ++Line;
      lineStart = i + 1;
    }
  Col = CaretPos - lineStart;
}

std::string TTesseloElTextBase::DisplayText() const {
  if (!IsPassword) return Value;
  std::string bullets;
  // One bullet per character, not per byte, so the mask's length matches what was typed.
  for (int32_t n = CodePoints(Value); n > 0; --n) bullets += kBullet;
  return bullets;
}

// ---- selection and caret

bool TTesseloElTextBase::HasSelection() const {
  // An offset of -1 means unset. Equal ends are only an anchor, such as a click leaves behind, and
  // do not count as a selection.
  return SelectionStart >= 0 && SelectionEnd >= 0 && SelectionStart != SelectionEnd;
}

void TTesseloElTextBase::ClearSelection() { SelectionStart = SelectionEnd = -1; }

// The caret stays where it is and NeedScroll is not set, so selecting everything does not make the
// view jump.
void TTesseloElTextBase::SelectAll() {
  SelectionStart = 0;
  SelectionEnd = Len(Value);
}

std::string TTesseloElTextBase::GetSelectedText() const {
  if (!HasSelection()) return {};
  // SelectionStart is the anchor and may be the larger of the two, as after extending to the left.
  const int32_t from = std::clamp(std::min(SelectionStart, SelectionEnd), 0, Len(Value));
  const int32_t to = std::clamp(std::max(SelectionStart, SelectionEnd), 0, Len(Value));
  return Value.substr(size_t(from), size_t(to - from));
}

void TTesseloElTextBase::SetCaret(int32_t NewPos, bool Extend) {
  if (Extend) {
    // The anchor is taken from the old caret, so CaretPos must be updated last. From caret 2, two
    // steps right with Shift keep the start at 2 while the end goes to 3 and then 4.
    if (SelectionStart == -1) SelectionStart = CaretPos;
    SelectionEnd = NewPos;
  } else {
    ClearSelection();
  }
  CaretPos = NewPos;
  NeedScroll = true;
}

void TTesseloElTextBase::MoveCaret(int32_t Dir, bool Extend) {
  SetCaret(Dir < 0 ? Prev(Value, CaretPos) : Next(Value, CaretPos), Extend);
}

void TTesseloElTextBase::MoveCaretWord(int32_t Dir, bool Extend) {
  // Positions outside the text count as separators, which ends a word at either edge.
  const auto separatorAt = [this](int32_t P) {
    return P < 0 || P >= Len(Value) || IsSeparatorByte(static_cast<uint8_t>(Value[size_t(P)]));
  };
  int32_t p = CaretPos;
  // Going left skips separators and then the word; going right skips the word and then the
  // separators. Both stop at a word's start: in "one two", right from 0 gives 4, and left from 7
  // gives 4 too.
  if (Dir < 0) {
    while (p > 0 && separatorAt(Prev(Value, p))) p = Prev(Value, p);
    while (p > 0 && !separatorAt(Prev(Value, p))) p = Prev(Value, p);
  } else {
    while (p < Len(Value) && !separatorAt(p)) p = Next(Value, p);
    while (p < Len(Value) && separatorAt(p)) p = Next(Value, p);
  }
  SetCaret(p, Extend);
}

void TTesseloElTextBase::MoveCaretHome(bool Extend) {
  int32_t line = 0;
  int32_t col = 0;
  CaretToLineCol(line, col);
  // In a single-line field Home goes to the start of the whole text, whatever line the caret was
  // counted on.
  SetCaret(IsMultiLine ? GetLineStart(line) : 0, Extend);
}

void TTesseloElTextBase::MoveCaretEnd(bool Extend) {
  int32_t line = 0;
  int32_t col = 0;
  CaretToLineCol(line, col);
  SetCaret(IsMultiLine ? GetLineEnd(line) : Len(Value), Extend);
}

bool TTesseloElTextBase::FindWordBounds(int32_t Pos, int32_t& WordStart, int32_t& WordEnd) const {
  if (Value.empty()) return false;
  const auto separatorAt = [this](int32_t P) {
    return P < 0 || P >= Len(Value) || IsSeparatorByte(static_cast<uint8_t>(Value[size_t(P)]));
  };
  WordStart = WordEnd = Pos;
  // On a separator or at the end of the text, the word that ends just before Pos is taken: in "foo
  // bar", position 3 gives 0 to 3. Between two separators there is no word and the result is
  // false.
  if (separatorAt(Pos)) {
    if (Pos < 1 || separatorAt(Prev(Value, Pos))) return false;
    WordStart = WordEnd = Prev(Value, Pos);
  }
  while (WordStart > 0 && !separatorAt(Prev(Value, WordStart))) WordStart = Prev(Value, WordStart);
  while (WordEnd < Len(Value) && !separatorAt(WordEnd)) WordEnd = Next(Value, WordEnd);
  return WordStart != WordEnd;
}

void TTesseloElTextBase::SelectWordAtCaret() {
  int32_t start = 0;
  int32_t end = 0;
  if (!FindWordBounds(CaretPos, start, end)) return;
  SelectionStart = start;
  SelectionEnd = end;
  CaretPos = end;
  NeedScroll = true;
}

// ---- editing

void TTesseloElTextBase::ValueEdited() {
  NeedScroll = true;
  // Anchors left by a click or a double click no longer point into the same text.
  ClearSelection();
  WordDrag = false;
}

// Holds a single step: each call replaces the one before. It must be called before Value changes.
void TTesseloElTextBase::SaveUndo() {
  UndoText = Value;
  UndoCaret = CaretPos;
  HasUndo = true;
}

void TTesseloElTextBase::InsertText(const std::string& S) {
  if (CannotEdit()) return;
  // Saved before the selection is deleted, so that one undo brings back the replaced text as well.
  SaveUndo();
  DeleteSelection();
  // std::string::insert throws on a position past the end.
  CaretPos = std::clamp(CaretPos, 0, Len(Value));
  std::string piece = S;
  if (MaxLength >= 0) {
    // The limit counts characters and is checked after the selection is gone, so replaced text
    // makes room. With MaxLength 5 and "ell" selected in "hello", pasting "abcd" inserts "abc".
    const int32_t room = MaxLength - CodePoints(Value);
    if (room <= 0) {
      // Deleting the selection may already have changed Value, so the edit is finished properly
      // even though nothing is inserted.
      ValueEdited();
      return;
    }
    piece = S.substr(0, size_t(OffsetOfCodePoints(S, std::min(CodePoints(S), room))));
  }
  Value.insert(size_t(CaretPos), piece);
  CaretPos += Len(piece);
  ValueEdited();
}

// Neither checks whether editing is allowed nor saves the undo state; callers do both first. The
// caret ends at the lower edge of the removed range.
void TTesseloElTextBase::DeleteSelection() {
  if (!HasSelection()) return;
  const int32_t from = std::clamp(std::min(SelectionStart, SelectionEnd), 0, Len(Value));
  const int32_t to = std::clamp(std::max(SelectionStart, SelectionEnd), 0, Len(Value));
  Value.erase(size_t(from), size_t(to - from));
  CaretPos = from;
  NeedScroll = true;
  ClearSelection();
}

void TTesseloElTextBase::DeleteChar(bool Forward) {
  if (CannotEdit()) return;
  SaveUndo();
  // With a selection, Backspace and Delete do the same: they remove it and no further character.
  if (HasSelection()) {
    DeleteSelection();
    ValueEdited();
    return;
  }
  if (Forward) {
    if (CaretPos < Len(Value)) Value.erase(size_t(CaretPos), size_t(Next(Value, CaretPos) - CaretPos));
  } else if (CaretPos > 0) {
    // The boundary is found before erasing, since it is both the start of the removed range and
    // the new caret. Deleting forward leaves the caret in place.
    const int32_t prev = Prev(Value, CaretPos);
    Value.erase(size_t(prev), size_t(CaretPos - prev));
    CaretPos = prev;
  }
  ValueEdited();
}

// ---- coordinates

bool TTesseloElTextBase::DocToLocal(float& LX, float& LY, float X, float Y) const {
  // Without a render item the result is false and the outputs still hold the document position.
  LX = X;
  LY = Y;
  const TTesseloRenderItem* item = GetRenderItem();
  if (!item) return false;
  for (; item; item = item->GetParentItem()) {
    // Row groups and rows do not offset their children.
    if (dynamic_cast<const TTesseloRenderTablePart*>(item) || dynamic_cast<const TTesseloRenderTableRow*>(item))
      continue;
    // Taking off the offset of each ancestor leaves a point relative to the content box. Scrolling
    // is not included; ClickToCaret adds it.
    LX -= item->Pos.X;
    LY -= item->Pos.Y;
  }
  return true;
}

bool TTesseloElTextBase::CanMeasure() const { return GetDocContainer() != nullptr; }

// Uses the container's own measure, so mouse positions can be resolved even where there is no
// native canvas.
float TTesseloElTextBase::MeasureText(const std::string& Text) const {
  TTesseloContainer* container = GetDocContainer();
  if (!container || Text.empty()) return 0;
  return container->TextWidth(Text, Css().FontHandle);
}

int32_t TTesseloElTextBase::NearestBoundary(const std::string& Text, float X) const {
  // The character boundaries, each measured as the prefix that ends there. Prefix widths grow
  // with the prefix, so the nearest one lies where they pass X: a binary search measures a
  // few prefixes instead of all of them (measuring all costs the square of the length).
  std::vector<int32_t> bounds{0};
  // At the end of the text Next returns the same offset again, which ends the loop.
  for (int32_t p = Next(Text, 0); p > bounds.back(); p = Next(Text, p)) bounds.push_back(p);
  // -1 marks a prefix not yet measured, so repeated searches measure each one at most once.
  std::vector<float> widths(bounds.size(), -1);
  widths[0] = 0;
  const auto width = [&](size_t I) {
    if (widths[I] < 0) widths[I] = MeasureText(Text.substr(0, size_t(bounds[I])));
    return widths[I];
  };
  // The first boundary whose prefix reaches X, and the first of those as wide as the one
  // before it (a run of zero-width characters), as a walk over all of them would pick.
  const auto firstReaching = [&](float V) {
    size_t lo = 0, hi = bounds.size();
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (width(mid) < V) lo = mid + 1; else hi = mid;
    }
    return lo;
  };
  // With prefix widths 0, 10 and 20 and X at 14, k is 2. The distance to 20 is 6 and to 10 is 4,
  // so boundary 1 wins; an exact tie also goes to the left one.
  const size_t k = firstReaching(X);
  if (k == 0) return 0;
  size_t best = k - 1;
  // When X lies beyond the whole text, k equals the number of boundaries and must not be used as
  // an index; best is then the last one.
  if (k < bounds.size() && width(k) - X < X - width(k - 1)) best = k;
  return bounds[firstReaching(width(best))];
}

int32_t TTesseloElTextBase::ClickToCaret(float LX, float LY) const {
  if (!CanMeasure()) return 0;
  if (!IsMultiLine) {
    const int32_t best = NearestBoundary(DisplayText(), LX + ScrollX);
    // A password field measures bullets, three bytes each.
    return IsPassword ? OffsetOfCodePoints(Value, best / 3) : best;
  }
  const float lineHeight = Css().LineHeightPx > 0 ? Css().LineHeightPx : Css().FontMetrics.Height;
  int32_t line = 0;
  if (lineHeight > 0) {
    // Clamped while still a float, because converting an out-of-range float to an integer is
    // undefined. With a line height of 16, ScrollY 32 and LY 20, the row is 52 / 16, cut to 3.
    const float row = std::trunc((LY + ScrollY) / lineHeight);
    line = static_cast<int32_t>(std::clamp(row, 0.0f, float(GetLineCount() - 1)));
  }
  return GetLineStart(line) + NearestBoundary(GetLineText(line), LX + ScrollX);
}

bool TTesseloElTextBase::IsDisabled() const {
  return std::find(PseudoClasses.begin(), PseudoClasses.end(), tsid_disabled) != PseudoClasses.end();
}

// ---- events

bool TTesseloElTextBase::OnLButtonDown() {
  // The base class sees the press even when the field is disabled, and its result is then passed
  // on.
  const bool result = TTesseloHtmlTag::OnLButtonDown();
  if (IsDisabled()) return result;
  WordDrag = false;
  float lx = 0;
  float ly = 0;
  if (FDocument) {
    // Focus comes before the caret: OnFocus moves the caret to the end when there is no anchor,
    // and the clicked position set below has to win.
    FDocument->SetFocus(this);
    DocToLocal(lx, ly, FDocument->PressX, FDocument->PressY);
  }
  CaretPos = ClickToCaret(lx, ly);
  NeedScroll = true;
  ClearSelection();
  // Leaves only an anchor. HasSelection stays false until a drag sets the other end.
  SelectionStart = CaretPos;
  return true;
}

bool TTesseloElTextBase::OnLButtonDblClick() {
  if (IsDisabled()) return false;
  SelectWordAtCaret();
  if (HasSelection()) {
    // From now on a drag selects whole words; the edges of the first word are kept so that it
    // always stays selected.
    WordDrag = true;
    WordAnchorStart = std::min(SelectionStart, SelectionEnd);
    WordAnchorEnd = std::max(SelectionStart, SelectionEnd);
  }
  return HasSelection();
}

void TTesseloElTextBase::OnFocus() {
  // An anchor means a click has already placed the caret; without one, focus puts it at the end of
  // the text.
  if (SelectionStart < 0) CaretPos = Len(Value);
}

void TTesseloElTextBase::OnBlur() { ClearSelection(); }

bool TTesseloElTextBase::OnMouseDrag(float X, float Y) {
  if (IsDisabled()) return false;
  float lx = 0;
  float ly = 0;
  DocToLocal(lx, ly, X, Y);
  int32_t p = ClickToCaret(lx, ly);
  if (!WordDrag) {
    // Small movements over the same character change nothing.
    if (p == CaretPos) return false;
    SelectionEnd = p;
  } else {
    int32_t start = 0;
    int32_t end = 0;
    if (!FindWordBounds(p, start, end)) {
      // The pointer is between separators, so no word is added there. The anchor is the far edge
      // of the first word, which keeps that word inside the selection.
      SelectionStart = p < WordAnchorStart ? WordAnchorEnd : WordAnchorStart;
      SelectionEnd = p;
    } else if (p < WordAnchorStart) {
      // In "one two three" with "two" (4 to 7) double-clicked, dragging back to 1 selects from 7
      // to 0, which is "one two". Dragging on to 10 selects from 4 to 13 instead.
      SelectionStart = WordAnchorEnd;
      SelectionEnd = p = start;
    } else {
      SelectionStart = WordAnchorStart;
      SelectionEnd = p = end;
    }
  }
  CaretPos = p;
  NeedScroll = true;
  return true;
}

bool TTesseloElTextBase::OnKeyDown(uint16_t Key, uint32_t Shift) {
  if (IsDisabled()) return false;
  const bool shift = (Shift & kTesseloShift) != 0;
  const bool ctrl = (Shift & kTesseloCtrl) != 0;
  switch (Key) {
    case kVkBack: DeleteChar(false); return true;
    case kVkDelete: DeleteChar(true); return true;
    case kVkLeft:
    case kVkRight: {
      const int32_t dir = Key == kVkLeft ? -1 : 1;
      if (ctrl)
        MoveCaretWord(dir, shift);
      else
        MoveCaret(dir, shift);
      return true;
    }
    case kVkHome: MoveCaretHome(shift); return true;
    case kVkEnd: MoveCaretEnd(shift); return true;
    default: break;
  }
  // Plain characters are left to OnUTF8KeyPress; below this point only Ctrl combinations are
  // handled.
  if (!ctrl) return false;
  switch (Key) {
    case 'A': SelectAll(); return true;
    case 'C':
      // Password text is not put on the clipboard, neither here nor by Ctrl+X.
      if (!HasSelection() || IsPassword) return false;
      TesseloClipboardSetText(GetSelectedText());
      return true;
    case 'X':
      if (!HasSelection() || ReadOnly || IsPassword) return false;
      TesseloClipboardSetText(GetSelectedText());
      // DeleteSelection does not save the undo state itself.
      SaveUndo();
      DeleteSelection();
      ValueEdited();
      return true;
    case 'V': {
      if (ReadOnly) return false;
      std::string text = TesseloClipboardGetText();
      if (!IsMultiLine) text = LineBreaksToSpaces(text);
      // InsertText replaces the selection, applies the length limit and saves the undo state.
      InsertText(text);
      return true;
    }
    case 'Z':
      if (!HasUndo) return false;
      Value = UndoText;
      CaretPos = std::clamp(UndoCaret, 0, Len(Value));
      // The single saved step is used up, so a second Ctrl+Z does nothing until another edit.
      HasUndo = false;
      ValueEdited();
      return true;
    default: return false;
  }
}

bool TTesseloElTextBase::OnUTF8KeyPress(const std::string& Key) {
  if (IsDisabled() || ReadOnly) return false;
  // Control characters such as Backspace (8) or Return (13) must not end up in the text; OnKeyDown
  // deals with those keys.
  if (Key.size() == 1 && static_cast<uint8_t>(Key[0]) < 32) return false;
  InsertText(Key);
  return true;
}

void TTesseloElTextBase::ParseAttributes() {
  // The default "\x01" tells a missing attribute from an empty one, so a bare disabled or readonly
  // counts as set.
  if (GetAttr("disabled", "\x01") != "\x01") SetPseudoClass(tsid_disabled, true);
  ReadOnly = GetAttr("readonly", "\x01") != "\x01";
  TTesseloHtmlTag::ParseAttributes();
}

// ---- the single-line field

void TTesseloElTextInput::ParseAttributes() {
  FType = TesseloLowerCase(GetAttr("type", "text"));
  IsPassword = FType == "password";
  IsMultiLine = false;
  // The attribute supplies only the initial text; reading the attributes again must not overwrite
  // what the user typed.
  if (!FValueRead) Value = GetAttr("value", "");
  FValueRead = true;
  Placeholder = GetAttr("placeholder", "");
  // A missing or malformed maxlength gives -1, which InsertText takes as no limit.
  MaxLength = StrToIntDef(GetAttr("maxlength", ""), -1);
  TTesseloElTextBase::ParseAttributes();
}

std::string TTesseloElTextInput::DumpGetName() const {
  return std::string("input type=\"") + (IsPassword ? "password" : "text") + "\"";
}

// ---- the text area

bool TTesseloElTextArea::OnKeyDown(uint16_t Key, uint32_t Shift) {
  const bool shift = (Shift & kTesseloShift) != 0;
  const bool ctrl = (Shift & kTesseloCtrl) != 0;
  switch (Key) {
    case kVkReturn:
      if (ReadOnly || IsDisabled()) return false;
      InsertText("\n");
      return true;
    case kVkHome:
      // Ctrl goes to the start or end of the whole text; without it the key stays on the current
      // line.
      if (ctrl) SetCaret(0, shift);
      else MoveCaretHome(shift);
      return true;
    case kVkEnd:
      if (ctrl) SetCaret(static_cast<int32_t>(Value.size()), shift);
      else MoveCaretEnd(shift);
      return true;
    case kVkUp:
    case kVkDown: {
      int32_t line = 0;
      int32_t col = 0;
      CaretToLineCol(line, col);
      const int32_t target = Key == kVkUp ? line - 1 : line + 1;
      // On the first or last line the key is still reported as handled, but the caret stays.
      if (target < 0 || target >= GetLineCount() || !CanMeasure()) return true;
      // The caret keeps its horizontal distance rather than its column, since characters differ in
      // width. It lands on the boundary of the target line nearest to that distance.
      const float x = MeasureText(GetLineText(line).substr(0, size_t(col)));
      SetCaret(GetLineStart(target) + NearestBoundary(GetLineText(target), x), shift);
      return true;
    }
    default: return TTesseloElTextBase::OnKeyDown(Key, Shift);
  }
}

void TTesseloElTextArea::ParseAttributes() {
  const auto count = [this](const char* Name, int32_t Default) {
    const std::string v = GetAttr(Name, "\x01");
    if (v == "\x01") return Default;
    // Text that is not a number becomes 0, and anything below 1 falls back to the current value;
    // large numbers are capped.
    const int32_t n = StrToIntDef(v, 0);
    return n < 1 ? Default : std::min(n, kTesseloMaxFieldChars);
  };
  Rows = count("rows", Rows);
  Cols = count("cols", Cols);
  if (!FValueRead) {
    std::string text;
    // The initial text is whatever the child elements hold. It is taken once, so later calls keep
    // the user's edits.
    for (const TTesseloElement* child : FChildren) child->GetText(text);
    // HTML ignores one line break right after the opening tag: "\nabc" becomes "abc", while
    // "\n\nabc" keeps its second break.
    if (!text.empty() && text.front() == '\n') text.erase(0, 1);
    Value = text;
  }
  FValueRead = true;
  Placeholder = GetAttr("placeholder", "");
  TTesseloElTextBase::ParseAttributes();
}

}  // namespace orv::tesselo
