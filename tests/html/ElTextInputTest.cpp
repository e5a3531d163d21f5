// Text fields and text areas: attributes, the text model, caret moves, selection, editing
// with one undo step, the clipboard keys, clicks and drags, and random edit runs that must
// keep the value valid UTF-8 and every offset in bounds.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Base.Strings.h"
#include "html/dom/Tesselo.Clipboard.h"
#include "html/dom/Tesselo.ElTextInput.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/BoxFontContainer.h"
#include "tests/html/DocumentSupport.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo::test {
namespace {

TTesseloElTextBase& Field(const TBuiltDocument& Built, const std::string& Id) {
  auto* field = dynamic_cast<TTesseloElTextBase*>(&Built.ById(Id));
  if (!field) throw std::runtime_error(Id + " is no text field");
  return *field;
}

// An in-process clipboard for the duration of a test.
struct TTestClipboard {
  std::string Text;
  TTestClipboard() {
    TesseloSetClipboardFunctions([this] { return Text; }, [this](const std::string& T) { Text = T; });
  }
  ~TTestClipboard() { TesseloSetClipboardFunctions({}, {}); }
};

// Runs a script of space-separated steps on Field: L R U D H E (arrows, Home, End), BS, DEL,
// RET, "^" for Ctrl and "+" for Shift in front of a key (^+L), ^A ^C ^X ^V ^Z, and 't:TEXT'
// for typed text.
void RunScript(TTesseloElTextBase& Field, const std::string& Script) {
  for (std::string step : SplitString(Script, ' ')) {
    if (step.empty()) continue;
    if (step.rfind("t:", 0) == 0) {
      Field.OnUTF8KeyPress(step.substr(2));
      continue;
    }
    uint32_t shift = 0;
    while (step.size() > 1 && (step[0] == '^' || step[0] == '+')) {
      shift |= step[0] == '^' ? kTesseloCtrl : kTesseloShift;
      step.erase(0, 1);
    }
    uint16_t key = 0;
    if (step == "L") key = kVkLeft;
    else if (step == "R") key = kVkRight;
    else if (step == "U") key = kVkUp;
    else if (step == "D") key = kVkDown;
    else if (step == "H") key = kVkHome;
    else if (step == "E") key = kVkEnd;
    else if (step == "BS") key = kVkBack;
    else if (step == "DEL") key = kVkDelete;
    else if (step == "RET") key = kVkReturn;
    else if (step.size() == 1) key = uint16_t(step[0]);
    else ADD_FAILURE() << "bad step " << step;
    Field.OnKeyDown(key, shift);
  }
}

// The value with the caret as "|" and the selection's ends as "[" (anchor) and "]" (moving end).
std::string Show(const TTesseloElTextBase& F) {
  std::string out;
  for (int32_t i = 0; i <= int32_t(F.Value.size()); ++i) {
    if (F.HasSelection() && i == F.SelectionStart) out += "[";
    if (i == F.CaretPos) out += "|";
    if (F.HasSelection() && i == F.SelectionEnd) out += "]";
    if (i < int32_t(F.Value.size())) out += F.Value[size_t(i)];
  }
  return out;
}

struct TKeyCase {
  const char* Html;  // the element has id f
  int32_t Caret;
  const char* Script;
  const char* Result;     // Show() after the script
  const char* Clipboard;  // after the script; the clipboard starts as "clip"
};

TEST(ElTextInputTest, KeysMoveTheCaretSelectAndEdit) {
  const TKeyCase cases[] = {
      // Caret moves over multi-byte characters (é is 2 bytes, € 3, 😀 4).
      {"<input id=f value='aé€😀b'>", 0, "R R R R", "aé€😀|b", "clip"},
      {"<input id=f value='aé€😀b'>", 11, "L L L", "aé|€😀b", "clip"},
      {"<input id=f value='abc'>", 1, "H", "|abc", "clip"},
      {"<input id=f value='abc'>", 1, "E", "abc|", "clip"},
      {"<input id=f value='abc'>", 0, "L", "|abc", "clip"},
      {"<input id=f value='abc'>", 3, "R", "abc|", "clip"},
      // Word moves: backwards to the previous word's start, forwards to the next word's start.
      {"<input id=f value='one, two three'>", 14, "^L", "one, two |three", "clip"},
      {"<input id=f value='one, two three'>", 14, "^L ^L ^L", "|one, two three", "clip"},
      {"<input id=f value='one, two three'>", 0, "^R", "one, |two three", "clip"},
      {"<input id=f value='one, two three'>", 0, "^R ^R ^R", "one, two three|", "clip"},
      {"<input id=f value='é€ x'>", 0, "^R", "é€ |x", "clip"},
      // Shift extends from the caret; a plain move clears the selection.
      {"<input id=f value='abcd'>", 1, "+R +R", "a[bc|]d", "clip"},
      {"<input id=f value='abcd'>", 3, "+L +L", "a|]bc[d", "clip"},
      {"<input id=f value='ab cd'>", 0, "^+R", "[ab |]cd", "clip"},
      {"<input id=f value='abcd'>", 1, "+E", "a[bcd|]", "clip"},
      {"<input id=f value='abcd'>", 1, "+R R", "abc|d", "clip"},
      // Backspace and Delete remove whole characters.
      {"<input id=f value='a€b'>", 4, "BS", "a|b", "clip"},
      {"<input id=f value='a😀b'>", 1, "DEL", "a|b", "clip"},
      {"<input id=f value='ab'>", 0, "BS", "|ab", "clip"},
      {"<input id=f value='ab'>", 2, "DEL", "ab|", "clip"},
      {"<input id=f value='abcd'>", 1, "+R +R BS", "a|d", "clip"},
      {"<input id=f value='abcd'>", 3, "+L +L DEL", "a|d", "clip"},
      // One undo step, no redo.
      {"<input id=f value='ab'>", 2, "t:x t:y ^Z", "abx|", "clip"},
      {"<input id=f value='ab'>", 2, "BS ^Z", "ab|", "clip"},
      {"<input id=f value='ab'>", 2, "BS ^Z ^Z", "ab|", "clip"},
      // Ctrl+A selects everything and leaves the caret.
      {"<input id=f value='ab'>", 1, "^A", "[a|b]", "clip"},
      {"<input id=f value='ab'>", 1, "^A t:z", "z|", "clip"},
      // The clipboard keys.
      {"<input id=f value='hello'>", 0, "+R +R ^C", "[he|]llo", "he"},
      {"<input id=f value='hello'>", 0, "+R +R ^X", "|llo", "he"},
      {"<input id=f value='hello'>", 0, "+R +R ^X ^Z", "he|llo", "he"},
      {"<input id=f value='hello'>", 5, "^V", "helloclip|", "clip"},
      {"<input id=f value='hello'>", 0, "^A ^V", "clip|", "clip"},
      {"<input id=f value='hello'>", 5, "^C ^X", "hello|", "clip"},  // nothing selected
      // Password fields never give their text away.
      {"<input id=f type=password value='secret'>", 0, "^A ^C", "[|secret]", "clip"},
      {"<input id=f type=password value='secret'>", 0, "^A ^X", "[|secret]", "clip"},
      // Read-only: moves and copies work, edits are refused.
      {"<input id=f readonly value='abc'>", 3, "BS DEL t:x ^V", "abc|", "clip"},
      {"<input id=f readonly value='abc'>", 3, "+L ^X ^C", "ab|]c[", "c"},
      // Disabled: no key is handled.
      {"<input id=f disabled value='abc'>", 3, "L BS t:x", "abc|", "clip"},
      // Control characters typed are not inserted.
      {"<input id=f value='ab'>", 2, "t:\t", "ab|", "clip"},
      // A length limit counts code points; a selection still goes.
      {"<input id=f maxlength=3 value='a€'>", 4, "t:xyz", "a€x|", "clip"},
      {"<input id=f maxlength=3 value='abc'>", 3, "t:x", "abc|", "clip"},
      {"<input id=f maxlength=3 value='abc'>", 0, "+R +R t:😀😀😀", "😀😀|c", "clip"},
      // Text areas: Return, Home and End of the line, Ctrl+Home and Ctrl+End, Up and Down.
      {"<textarea id=f>ab\ncd</textarea>", 4, "H", "ab\n|cd", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 1, "E", "ab|\ncd", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 4, "^H", "|ab\ncd", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 1, "^+E", "a[b\ncd|]", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 1, "RET", "a\n|b\ncd", "clip"},
      {"<textarea id=f readonly>ab</textarea>", 1, "RET", "a|b", "clip"},
      {"<textarea id=f>abc\nx\nabcd</textarea>", 2, "D", "abc\nx|\nabcd", "clip"},
      {"<textarea id=f>abc\nx\nabcd</textarea>", 2, "D D", "abc\nx\na|bcd", "clip"},
      {"<textarea id=f>abc\nx\nabcd</textarea>", 10, "U +U", "a|]bc\nx[\nabcd", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 1, "U", "a|b\ncd", "clip"},
      {"<textarea id=f>ab\ncd</textarea>", 4, "D", "ab\nc|d", "clip"},
      {"<textarea id=f>ab</textarea>", 2, "^V", "abclip|", "clip"},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.Html) + " / " + c.Script);
    TTestClipboard clipboard;
    clipboard.Text = "clip";
    const TBuiltDocument built = Build(c.Html);
    TTesseloElTextBase& f = Field(built, "f");
    f.CaretPos = c.Caret;
    RunScript(f, c.Script);
    EXPECT_EQ(Show(f), c.Result);
    EXPECT_EQ(clipboard.Text, c.Clipboard);
  }
}

TEST(ElTextInputTest, PastedLineBreaksBecomeSpacesInASingleLineField) {
  TTestClipboard clipboard;
  clipboard.Text = "a\r\nb\nc\rd\n\re";
  const TBuiltDocument built = Build("<input id=i><textarea id=t></textarea>");
  Field(built, "i").OnKeyDown('V', kTesseloCtrl);
  EXPECT_EQ(Field(built, "i").Value, "a b c d  e");
  Field(built, "t").OnKeyDown('V', kTesseloCtrl);
  EXPECT_EQ(Field(built, "t").Value, "a\r\nb\nc\rd\n\re");
  // Without an installed clipboard pasting inserts nothing.
  TesseloSetClipboardFunctions({}, {});
  Field(built, "i").OnKeyDown('V', kTesseloCtrl);
  EXPECT_EQ(Field(built, "i").Value, "a b c d  e");
}

TEST(ElTextInputTest, AttributesAndTheClassChosenByType) {
  const TBuiltDocument built = Build(
      "<input id=a><input id=b type=PASSWORD value='x€' placeholder=p maxlength=abc disabled readonly>"
      "<input id=c type=checkbox><input id=d maxlength=-4><input id=e maxlength=7>"
      "<textarea id=t rows=5 cols=x placeholder=q>\nline1\nline2</textarea><textarea id=u rows=0></textarea>");
  EXPECT_EQ(Field(built, "a").DumpGetName(), "input type=\"text\"");
  const TTesseloElTextBase& b = Field(built, "b");
  EXPECT_EQ(b.DumpGetName(), "input type=\"password\"");
  EXPECT_TRUE(b.IsPassword);
  EXPECT_EQ(b.DisplayText(), "\xE2\x80\xA2\xE2\x80\xA2");
  EXPECT_EQ(b.Placeholder, "p");
  EXPECT_EQ(b.MaxLength, -1);
  EXPECT_TRUE(b.IsDisabled());
  EXPECT_FALSE(b.IsFocusable());
  EXPECT_TRUE(b.ReadOnly);
  EXPECT_EQ(dynamic_cast<TTesseloElTextBase*>(&built.ById("c")), nullptr);
  EXPECT_EQ(Field(built, "d").MaxLength, -4);
  EXPECT_EQ(Field(built, "e").MaxLength, 7);
  EXPECT_TRUE(Field(built, "e").IsFocusable());
  auto& t = dynamic_cast<TTesseloElTextArea&>(Field(built, "t"));
  EXPECT_EQ(t.Value, "line1\nline2");
  EXPECT_EQ(t.Rows, 5);
  EXPECT_EQ(t.Cols, 20);
  EXPECT_EQ(t.Placeholder, "q");
  EXPECT_TRUE(t.IsMultiLine);
  EXPECT_EQ(t.DumpGetName(), "textarea");
  EXPECT_EQ(dynamic_cast<TTesseloElTextArea&>(Field(built, "u")).Rows, 2);
}

TEST(ElTextInputTest, AnEmptyTypeIsATextField) {
  TBuiltDocument built = Build(
      "<body style='margin:0;font:16px/20px \"Box Test\"'><input id=a value=abc><br><input id=b type='' value=abc>",
      {}, true, std::make_unique<TBoxFontContainer>());
  built.Doc->Render(400);
  const auto boxes = TessElementBoxes(*built.Doc);
  EXPECT_EQ(Field(built, "b").DumpGetName(), "input type=\"text\"");
  EXPECT_TRUE(Field(built, "b").IsFocusable());
  EXPECT_EQ(boxes.at("b").Width, boxes.at("a").Width);
  EXPECT_EQ(boxes.at("b").Height, boxes.at("a").Height);
  EXPECT_GT(boxes.at("b").Height, 0);
}

TEST(ElTextInputTest, ARebuildKeepsWhatWasTyped) {
  const TBuiltDocument built = Build("<input id=i value=start><textarea id=t>start</textarea>");
  for (const char* id : {"i", "t"}) {
    SCOPED_TRACE(id);
    TTesseloElTextBase& f = Field(built, id);
    f.CaretPos = 5;
    f.OnUTF8KeyPress("ed");
    built.Doc->Rebuild();
    EXPECT_EQ(f.Value, "started");
  }
}

TEST(ElTextInputTest, LinesAndWords) {
  const TBuiltDocument built = Build("<textarea id=t></textarea>");
  TTesseloElTextBase& f = Field(built, "t");
  f.Value = "ab\n\ncd€";
  EXPECT_EQ(f.GetLineCount(), 3);
  struct TLine {
    int32_t Line, Start, End;
    const char* Text;
  };
  for (const TLine& l : {TLine{-1, 0, 2, "ab"}, TLine{0, 0, 2, "ab"}, TLine{1, 3, 3, ""}, TLine{2, 4, 9, "cd€"},
                         TLine{5, 9, 9, ""}}) {
    SCOPED_TRACE(l.Line);
    EXPECT_EQ(f.GetLineStart(l.Line), l.Start);
    EXPECT_EQ(f.GetLineEnd(l.Line), l.End);
    EXPECT_EQ(f.GetLineText(l.Line), l.Text);
  }
  struct TCaret {
    int32_t Caret, Line, Col;
  };
  for (const TCaret& c : {TCaret{0, 0, 0}, TCaret{2, 0, 2}, TCaret{3, 1, 0}, TCaret{9, 2, 5}}) {
    f.CaretPos = c.Caret;
    int32_t line = -1, col = -1;
    f.CaretToLineCol(line, col);
    EXPECT_EQ(line, c.Line) << c.Caret;
    EXPECT_EQ(col, c.Col) << c.Caret;
  }
  f.Value = "(one) two,three";
  struct TWord {
    int32_t Pos;
    bool Found;
    int32_t Start, End;
  };
  for (const TWord& w : {TWord{0, false, 0, 0}, TWord{1, true, 1, 4}, TWord{4, true, 1, 4}, TWord{5, false, 0, 0},
                         TWord{7, true, 6, 9}, TWord{9, true, 6, 9}, TWord{15, true, 10, 15}}) {
    SCOPED_TRACE(w.Pos);
    int32_t start = -1, end = -1;
    EXPECT_EQ(f.FindWordBounds(w.Pos, start, end), w.Found);
    if (w.Found) {
      EXPECT_EQ(start, w.Start);
      EXPECT_EQ(end, w.End);
    }
  }
  f.Value.clear();
  int32_t start = 0, end = 0;
  EXPECT_FALSE(f.FindWordBounds(0, start, end));
}

// A field laid out with its content box at (100, 50) inside a parent at (10, 5); the recording
// container measures 8 px per code point.
struct TPlacedField {
  TBuiltDocument Built;
  std::unique_ptr<TTesseloRenderItem> Parent;
  TTesseloRenderItem* Item = nullptr;
  explicit TPlacedField(const std::string& Html) : Built(Build(Html)) {
    TTesseloElement& f = Built.ById("f");
    Parent = std::make_unique<TTesseloRenderItem>(f.Parent());
    Parent->Pos = TTesseloPosition::Create(10, 5, 500, 500);
    Item = Parent->AddChild(std::make_unique<TTesseloRenderItem>(&f));
    Item->Pos = TTesseloPosition::Create(100, 50, 200, 40);
    f.ClearRenders();
    f.AddRender(Item);
  }
  TTesseloElTextBase& F() { return Field(Built, "f"); }
  void Press(float X, float Y) {
    Built.Doc->PressX = X;
    Built.Doc->PressY = Y;
    F().OnLButtonDown();
  }
};

TEST(ElTextInputTest, ClicksAndDragsPlaceTheCaretAndSelect) {
  TPlacedField p("<input id=f value='hello, world'>");
  // 110 + 21 px lands between the 3rd and 4th characters (24 px is nearer than 16).
  p.Press(131, 60);
  EXPECT_EQ(p.F().CaretPos, 3);
  EXPECT_EQ(p.Built.Doc->Focused, &p.F());
  EXPECT_EQ(p.F().SelectionStart, 3);
  EXPECT_FALSE(p.F().OnMouseDrag(131, 60));  // the same place: nothing
  EXPECT_TRUE(p.F().OnMouseDrag(150, 60));
  EXPECT_EQ(Show(p.F()), "hel[lo|], world");
  // A tie keeps the earlier boundary; past the end gives the end; before the start 0.
  p.Press(114, 60);
  EXPECT_EQ(p.F().CaretPos, 0);
  p.Press(400, 60);
  EXPECT_EQ(p.F().CaretPos, 12);
  p.Press(0, 0);
  EXPECT_EQ(p.F().CaretPos, 0);
  // Scrolled text is measured from its scrolled start.
  p.F().ScrollX = 16;
  p.Press(110, 60);
  EXPECT_EQ(p.F().CaretPos, 2);
  p.F().ScrollX = 0;
  // A double click selects the word; a word-wise drag extends by whole words both ways, and
  // over a gap between words it ends at the pointer.
  p.Press(170, 60);
  EXPECT_TRUE(p.F().OnLButtonDblClick());
  EXPECT_EQ(Show(p.F()), "hello, [world|]");
  EXPECT_TRUE(p.F().OnMouseDrag(115, 60));
  EXPECT_EQ(Show(p.F()), "|]hello, world[");
  EXPECT_TRUE(p.F().OnMouseDrag(159, 60));
  EXPECT_EQ(Show(p.F()), "hello,|] world[");
  EXPECT_TRUE(p.F().OnMouseDrag(300, 60));
  EXPECT_EQ(Show(p.F()), "hello, [world|]");
  // A double click where no word ends selects nothing.
  p.Press(158, 60);
  EXPECT_FALSE(p.F().OnLButtonDblClick());
  // Typing drops the anchor the click left, so Shift extends from the new caret (an anchor
  // kept from before the edit could fall inside a character of the new text).
  p.Press(131, 60);
  p.F().OnUTF8KeyPress("XY");
  p.F().OnKeyDown(kVkLeft, kTesseloShift);
  EXPECT_EQ(Show(p.F()), "helX|]Y[lo, world");

  TPlacedField password("<input id=f type=password value='é€x'>");
  password.Press(127, 60);  // two bullets in
  EXPECT_EQ(password.F().CaretPos, 5);

  TPlacedField area("<textarea id=f>ab\ncdef\ngh</textarea>");
  const float line = area.F().Css().LineHeightPx;
  ASSERT_GT(line, 0);
  area.Press(126, 60 + line * 1.5f);  // second line, two characters in
  EXPECT_EQ(area.F().CaretPos, 5);
  area.Press(200, 60 + line * 10);  // below the last line: the last line's end
  EXPECT_EQ(area.F().CaretPos, 10);

  // A disabled field takes no focus or caret.
  TPlacedField disabled("<input id=f disabled value=abc>");
  disabled.F().CaretPos = 1;
  EXPECT_TRUE(disabled.F().OnLButtonDown()) << "the tag's own answer: :active was set";
  EXPECT_EQ(disabled.F().CaretPos, 1);
  EXPECT_EQ(disabled.Built.Doc->Focused, nullptr);
}

TEST(ElTextInputTest, FocusPutsTheCaretAtTheEndAndBlurClearsTheSelection) {
  const TBuiltDocument built = Build("<input id=a value=abc><input id=b value=xy>");
  TTesseloElTextBase& a = Field(built, "a");
  built.Doc->SetFocus(&a);
  EXPECT_EQ(a.CaretPos, 3);
  a.SelectAll();
  built.Doc->SetFocus(&Field(built, "b"));
  EXPECT_FALSE(a.HasSelection());
  EXPECT_EQ(Field(built, "b").CaretPos, 2);
}

bool OnBoundary(const std::string& S, int32_t P) {
  return P == 0 || P == int32_t(S.size()) || (P > 0 && P < int32_t(S.size()) && (uint8_t(S[size_t(P)]) & 0xC0) != 0x80);
}

TEST(ElTextInputTest, RandomEditsKeepTheValueValidAndOffsetsInBounds) {
  TTestClipboard clipboard;
  const char* const pieces[] = {"a", "é", "€", "😀", " ", ",", "xy", "\n"};
  const uint16_t keys[] = {kVkLeft, kVkRight, kVkUp, kVkDown, kVkHome, kVkEnd, kVkBack, kVkDelete, kVkReturn,
                           'A', 'C', 'X', 'V', 'Z'};
  for (const char* html : {"<input id=f maxlength=12>", "<textarea id=f></textarea>",
                           "<input id=f type=password>"}) {
    SCOPED_TRACE(html);
    TPlacedField p(html);
    std::mt19937 random(20261213);
    std::string last;  // the step that broke a rule, for the failure message
    for (int step = 0; step < 5000; ++step) {
      TTesseloElTextBase& f = p.F();
      last = Show(f) + " then ";
      switch (random() % 5) {
        case 0: {
          const char* piece = pieces[random() % std::size(pieces)];
          last += std::string("type ") + piece;
          f.OnUTF8KeyPress(piece);
          break;
        }
        case 1: {
          const float x = 100 + float(random() % 300);
          const float y = 50 + float(random() % 120);
          last += "press " + std::to_string(x);
          p.Press(x, y);
          break;
        }
        case 2: {
          const float x = 100 + float(random() % 300);
          const float y = 50 + float(random() % 120);
          last += "drag " + std::to_string(x);
          f.OnMouseDrag(x, y);
          break;
        }
        case 3: last += "double click"; f.OnLButtonDblClick(); break;
        default: {
          const uint16_t key = keys[random() % std::size(keys)];
          const auto shift = uint32_t(random() % 8);
          last += "key " + std::to_string(key) + " shift " + std::to_string(shift);
          f.OnKeyDown(key, shift);
          break;
        }
      }
      SCOPED_TRACE(last);
      ASSERT_TRUE(IsValidUtf8(f.Value)) << step;
      ASSERT_TRUE(OnBoundary(f.Value, f.CaretPos)) << step << " caret " << f.CaretPos;
      // Every end that is set, the anchor of a drag included, is a boundary of the value.
      if (f.SelectionStart >= 0) {
        ASSERT_TRUE(OnBoundary(f.Value, f.SelectionStart)) << step;
      }
      if (f.SelectionEnd >= 0) {
        ASSERT_TRUE(OnBoundary(f.Value, f.SelectionEnd)) << step;
      }
      if (f.MaxLength >= 0) {
        int32_t n = 0;
        for (const char c : f.Value) n += (uint8_t(c) & 0xC0) != 0x80;
        ASSERT_LE(n, f.MaxLength) << step;
      }
    }
  }
}

}  // namespace
}  // namespace orv::tesselo::test
