// The SVG renderer frame, its styling and its canvas back end, seen through a canvas that
// records every call. Shapes are stand-ins (see SvgRecordingCanvas.h): "M x y" then the paint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/html/svg/SvgRecordingCanvas.h"

namespace orv::tesselo {
namespace {

using test::TSvgRecordingCanvas;
using test::TSvgTraceRenderer;

// Leaves out the first From entries and the last Drop entries. With six calls, From 3 and Drop 1,
// the entries at 3 and 4 remain. The test adds Drop to i instead of subtracting it from the size,
// which is unsigned and would wrap to a huge number when V holds fewer than Drop entries.
std::string Join(const std::vector<std::string>& V, size_t From = 0, size_t Drop = 0) {
  std::string s;
  for (size_t i = From; i + Drop < V.size(); ++i) {
    if (!s.empty()) s += "; ";
    s += V[i];
  }
  return s;
}

// One parsed document with the canvas it paints on. Canvas must stay declared before R: members
// are initialised in declaration order, and R is given the address of Canvas.
struct TSvg {
  TSvgRecordingCanvas Canvas;
  TSvgTraceRenderer R{&Canvas};
  float W = 0, H = 0;
  bool Ok = false;

  // W and H are filled in by the parser. Many tests pass a temporary string that is gone before
  // they paint or read states, so the parsed tree must not point into Text.
  explicit TSvg(std::string_view Text) { Ok = R.ParseSvg(Text.data(), int32_t(Text.size()), W, H); }

  // Clears the old calls first, so the result holds exactly one paint, and leaves the new calls in
  // Canvas for callers that want to look at them one by one. A document that was refused gives an
  // empty string.
  std::string Paint(float X, float Y, float Width, float Height) {
    Canvas.Calls.clear();
    R.RenderToRect(X, Y, Width, Height);
    // These three checks run for every paint made through this helper: each save, opacity group
    // and mask that was opened must be closed again, whatever the document contains.
    EXPECT_EQ(Canvas.SaveDepth, 0);
    EXPECT_EQ(Canvas.OpacityDepth, 0);
    EXPECT_EQ(Canvas.MaskDepth, 0);
    return Join(Canvas.Calls);
  }
  // The document painted at its own size, without the frame's calls around it.
  std::string Body() {
    const std::string all = Paint(0, 0, W, H);
    // With the target equal to the document's own size the position and the scale are both
    // identity matrices. The centring and viewBox origin steps are left out when they are zero, so
    // the frame is exactly three calls at the front and one Restore at the end.
    const std::string frame = "Save; Concat 1 0 0 1 0 0; Concat 1 0 0 1 0 0";
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. It guards the fixed count of three calls skipped below.
    EXPECT_EQ(all.substr(0, frame.size()), frame);
    return Join(Canvas.Calls, 3, 1);
  }
};

// The paint of one stand-in shape at (X, Y) with the default black fill.
std::string Shape(const std::string& At, const std::string& Paint = "Fill 000000FF") {
  // The line style and dash are reset after the paint even for a shape that has no stroke, so they
  // are part of each expected shape.
  return "Save; M " + At + "; " + Paint + "; StrokeStyle 0 0; ClearDash; Restore";
}

TEST(SvgFrame, ParseSvgRefusesWhatHasNoRoot) {
  // Text in front of the root counts as a refusal too, even when a good svg element follows it.
  for (const char* text : {"", "   ", "text<svg/>", "<!-- only a comment -->", "<", "<>"}) {
    SCOPED_TRACE(text);
    TSvg s(text);
    EXPECT_FALSE(s.Ok);
    // A refused document leaves no root, and painting it must make no call at all, not even the
    // outer Save and Restore.
    EXPECT_EQ(s.R.Root, nullptr);
    EXPECT_EQ(s.Paint(0, 0, 10, 10), "");
  }
  TSvgRecordingCanvas canvas;
  TSvgTraceRenderer r(&canvas);
  // The sizes start at 1 so that the zero checked below proves that a refusal writes them.
  float w = 1, h = 1;
  // A null pointer comes with a length of 5 here, so the parser must test the pointer and not rely
  // on the length alone.
  EXPECT_FALSE(r.ParseSvg(nullptr, 5, w, h));
  EXPECT_EQ(w, 0);
}

TEST(SvgFrame, IntrinsicSize) {
  // W and H are the resulting size, the V fields the viewBox in force after parsing. A missing
  // side follows the viewBox ratio: width 100 with a 50 by 25 box gives height 50. Without a
  // viewBox the missing side copies the given one, so height 40 gives 40 by 40, and the viewBox
  // becomes 0 0 W H. With nothing usable the size is 300 by 150. Zero, negative and unreadable
  // sizes count as missing, and 100% is simply the number 1.
  struct Case {
    const char* Attrs;
    float W, H, VX, VY, VW, VH;
  } cases[] = {
      {"", 300, 150, 0, 0, 300, 150},
      {"width='100' viewBox='0 0 50 25'", 100, 50, 0, 0, 50, 25},
      {"viewBox='0 0 50 25'", 50, 25, 0, 0, 50, 25},
      {"height='40'", 40, 40, 0, 0, 40, 40},
      {"height='20' viewBox='5 6 50 25'", 40, 20, 5, 6, 50, 25},
      {"width='100%'", 1, 1, 0, 0, 1, 1},
      {"width='-5' height='0'", 300, 150, 0, 0, 300, 150},
      {"width='2in' height='abc'", 192, 192, 0, 0, 192, 192},
      {"width='0' viewBox='0 0 0 10'", 10, 10, 0, 0, 10, 10},
      // Sizes that are not finite count as absent.
      {"width='Inf' height='nan'", 300, 150, 0, 0, 300, 150},
      {"height='1e38' viewBox='0 0 1e38 1e-30'", 1e38f, 1e38f, 0, 0, 1e38f, 1e-30f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attrs);
    TSvg s(std::string("<svg ") + c.Attrs + "/>");
    ASSERT_TRUE(s.Ok);
    EXPECT_FLOAT_EQ(s.W, c.W);
    EXPECT_FLOAT_EQ(s.H, c.H);
    EXPECT_FLOAT_EQ(s.R.ViewBoxX, c.VX);
    EXPECT_FLOAT_EQ(s.R.ViewBoxY, c.VY);
    EXPECT_FLOAT_EQ(s.R.ViewBoxWidth, c.VW);
    EXPECT_FLOAT_EQ(s.R.ViewBoxHeight, c.VH);
  }
}

TEST(SvgFrame, RenderToRectFitsTheViewBoxCentredAtTheSmallerScale) {
  // The scale is the smaller of the two ratios. A 100 by 50 box in 300 by 300 gets min(3, 6) = 3,
  // is then 150 high, and half of the spare 150 gives the offset 75. In 400 by 200 both ratios are
  // 4, nothing is spare and the centring call is missing. The viewBox origin is subtracted after
  // the scale, so it appears in user units as -10 -20. The clip for a hidden overflow is in user
  // units as well, hence 100 by 50 and not 300 by 150.
  struct Case {
    const char* Svg;
    float X, Y, W, H;
    const char* Trace;
  } cases[] = {
      {"<svg viewBox='0 0 100 50'/>", 0, 0, 300, 300,
       "Save; Concat 1 0 0 1 0 0; Concat 1 0 0 1 0 75; Concat 3 0 0 3 0 0; Restore"},
      {"<svg viewBox='0 0 100 50' overflow=' Hidden '/>", 0, 0, 300, 300,
       "Save; Concat 1 0 0 1 0 0; Concat 1 0 0 1 0 75; Concat 3 0 0 3 0 0; ClipRect 0 0 100 50; Restore"},
      {"<svg viewBox='0 0 100 50'/>", 0, 0, 100, 200,
       "Save; Concat 1 0 0 1 0 0; Concat 1 0 0 1 0 75; Concat 1 0 0 1 0 0; Restore"},
      {"<svg viewBox='10 20 100 50'/>", 5, 6, 400, 200,
       "Save; Concat 1 0 0 1 5 6; Concat 4 0 0 4 0 0; Concat 1 0 0 1 -10 -20; Restore"},
      // The root's own transform and opacity are not applied; its fill reaches the children.
      {"<svg width='10' height='10' transform='scale(9)' opacity='0.5' fill='red'><rect/></svg>", 0, 0, 10, 10,
       "Save; Concat 1 0 0 1 0 0; Concat 1 0 0 1 0 0; Save; M 0 0; Fill FF0000FF; StrokeStyle 0 0; ClearDash; "
       "Restore; Restore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Svg);
    TSvg s(c.Svg);
    ASSERT_TRUE(s.Ok);
    EXPECT_EQ(s.Paint(c.X, c.Y, c.W, c.H), c.Trace);
  }
}

// Call sequences of the structural elements. Every document is 100 × 100 and painted at that
// size, so the frame adds nothing but identity matrices (removed by Body).
TEST(SvgFrame, StructuralElementTraces) {
  // Nearly all cases draw this one shape. Its own point stays "1 2" in the trace because
  // transforms are recorded as separate Concat calls, so a wrong transform shows in those calls
  // and not in the point.
  const std::string rect12 = Shape("1 2");
  // Some numbers are derived. A symbol with a 10 by 10 viewBox used at 20 by 10 gets the separate
  // scales 2 and 1. With origin 5 5 and scale 1, the shift of -5 -5 is folded into the same
  // Concat. A clip child with scale(2) at 3 4 is recorded as "M 6 8", since its transform is
  // applied to the points and makes no Concat. The mask has only x='1', so its y, width and height
  // come out as 0, 1 and 1.
  struct Case {
    const char* Content;
    std::string Trace;
  } cases[] = {
      // use: transform, opacity, then the x/y translation; the target inherits from the use.
      {"<defs><rect id='r' x='1' y='2'/></defs><use href='#r' x='5' y='6'/>",
       "Save; Concat 1 0 0 1 5 6; " + rect12 + "; Restore"},
      {"<defs><rect id='r' x='1' y='2'/></defs><use xlink:href='#r' transform='translate(3 4)' opacity='0.5' "
       "fill='blue'/>",
       "Save; Concat 1 0 0 1 3 4; PushOpacity 0.5; " + Shape("1 2", "Fill 0000FFFF") + "; PopOpacity; Restore"},
      {"<defs><rect id='r' x='1' y='2'/></defs><use href='r'/><use href='#missing'/><use/>", ""},
      // A symbol is scaled from its viewBox to the use's size, aspect ratio not kept.
      {"<defs><symbol id='s' viewBox='0 0 10 10'><rect x='1' y='2'/></symbol></defs><use href='#s' width='20' "
       "height='10'/>",
       "Save; Concat 2 0 0 1 0 0; " + rect12 + "; Restore"},
      {"<defs><symbol id='s' viewBox='5 5 10 10'><rect x='1' y='2'/></symbol></defs><use href='#s' width='10' "
       "height='10'/>",
       "Save; Concat 1 0 0 1 -5 -5; " + rect12 + "; Restore"},
      {"<defs><symbol id='s' viewBox='0 0 10 10'><rect x='1' y='2'/></symbol></defs><use href='#s'/>",
       "Save; " + rect12 + "; Restore"},
      // A symbol met in the tree draws like a group.
      {"<symbol viewBox='0 0 10 10'><rect x='1' y='2'/></symbol>", "Save; " + rect12 + "; Restore"},
      // switch: a language match beats an earlier child without conditions.
      {"<switch><rect x='1'/><rect x='2' systemLanguage='en'/></switch>", "Save; " + Shape("2 0") + "; Restore"},
      {"<switch><rect x='1'/><rect x='2' systemLanguage='en-US'/></switch>", "Save; " + Shape("1 0") + "; Restore"},
      {"<switch><rect x='2' systemLanguage='fr, EN'/><rect x='1'/></switch>", "Save; " + Shape("2 0") + "; Restore"},
      {"<switch><rect x='1' requiredFeatures='x'/><rect x='2' systemLanguage='de'/></switch>", "Save; Restore"},
      {"<switch opacity='0.25'><rect x='1' requiredExtensions='x'/><rect x='3'/><rect x='4'/></switch>",
       "Save; PushOpacity 0.25; " + Shape("3 0") + "; PopOpacity; Restore"},
      // Nested svg: translation, clip to its box, viewBox scale.
      {"<svg x='10' y='20' width='30' height='40' viewBox='0 0 15 20'><rect x='1' y='2'/></svg>",
       "Save; Concat 1 0 0 1 10 20; M 0 0; L 30 0; L 30 40; L 0 40; Z; Clip; Concat 2 0 0 2 0 0; " + rect12 +
           "; Restore"},
      {"<svg width='0' height='40'><rect x='1' y='2'/></svg>", "Save; " + rect12 + "; Restore"},
      {"<svg width='30' height='40' overflow='visible'><rect x='1' y='2'/></svg>", "Save; " + rect12 + "; Restore"},
      {"<svg width='30' height='40' style='overflow: visible'><rect x='1' y='2'/></svg>",
       "Save; " + rect12 + "; Restore"},
      // display none from the attribute or the style attribute, never from a <style> rule.
      {"<rect x='1' display='none'/><g style='display:none'><rect/></g>", ""},
      {"<style>rect { display: none }</style><rect x='1' y='2'/>", rect12},
      // A group: transform, clip, mask, opacity, children, then the closing brackets.
      {"<clipPath id='c'><rect x='3' y='4' transform='scale(2)'/><circle/></clipPath>"
       "<mask id='m' x='1'><rect/><image href='ok'/></mask>"
       "<g transform='translate(1)' clip-path='url(#c)' mask='url(#m)' opacity='0.5'><rect x='1' y='2'/></g>",
       "Save; Concat 1 0 0 1 1 0; M 6 8; Clip; PushMask 7 1 0 1 1; PushOpacity 0.5; " + rect12 +
           "; PopOpacity; PopMask; Restore"},
      // Missing or unusable references leave every bracket closed.
      {"<g clip-path='url(#nothing)' mask='url(#nothing)' opacity='0.5'><rect x='1' y='2'/></g>",
       "Save; PushOpacity 0.5; " + rect12 + "; PopOpacity; Restore"},
      {"<mask id='m'><image href='does-not-load'/></mask><g mask='url(#m)'><rect x='1' y='2' mask='url(#m)'/></g>",
       "Save; " + rect12 + "; Restore"},
      {"<rect id='m'/><g style='mask: url(#m)'><rect x='1' y='2'/></g>",
       Shape("0 0") + "; Save; " + rect12 + "; Restore"},
      // Unknown elements and definitions draw nothing.
      {"<title>t</title><foo><rect/></foo><linearGradient/><clipPath><rect/></clipPath>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Content);
    // The fixed size without a viewBox is what keeps the frame to the identity calls that Body
    // expects and strips.
    TSvg s(std::string("<svg width='100' height='100'>") + c.Content + "</svg>");
    ASSERT_TRUE(s.Ok);
    EXPECT_EQ(s.Body(), c.Trace);
  }
}

// The use refers to the group that contains it, so painting would never end without a depth limit.
TEST(SvgFrame, UseOfItsOwnAncestorStopsAtTenLevels) {
  TSvg s("<svg width='100' height='100'><g id='a'><rect/><use href='#a'/></g></svg>");
  ASSERT_TRUE(s.Ok);
  (void)s.Body();
  int shapes = 0;
  // Body leaves its calls in the canvas, so they can be counted here. The comparison binds tighter
  // than the addition, so each matching call adds one. The rect has no x or y, so it is recorded
  // as "M 0 0" once for each time it is drawn.
  for (const std::string& c : s.Canvas.Calls) shapes += c == "M 0 0";
  // The group draws its rect once by itself and once more for each level of use that is let
  // through, so a limit of ten gives eleven shapes.
  EXPECT_EQ(shapes, 1 + kSvgMaxUseDepth);
  // The counter must come back to zero, or a later paint would start with part of its allowance
  // already spent.
  EXPECT_EQ(s.R.UseDepth, 0);
}

// ---------------------------------------------------------------- styling

// The state of the element with the given id, inherited down the tree from the root.
bool FindPath(const TDOMElement* N, const std::string& Id, std::vector<const TDOMElement*>& Path) {
  // The element is added before it is tested, so on success Path runs from the starting element
  // down to the match, both included. A branch without a match takes itself off again at the end,
  // so its elements never stay in the result. The first match in document order wins.
  Path.push_back(N);
  if (N->GetAttribute("id") == Id) return true;
  for (const TDOMNode* c = N->FirstChild; c != nullptr; c = c->NextSibling) {
    // Node type 1 is an element in the DOM. The test must come before the cast, because text and
    // comment nodes are also in the child list.
    if (c->NodeType == 1 && FindPath(static_cast<const TDOMElement*>(c), Id, Path)) return true;
  }
  Path.pop_back();
  return false;
}

// Rebuilds a state the way inheritance works, from the root downwards, since each step needs the
// finished state of its parent. The document must have parsed, because the root is dereferenced
// without a test.
TTesseloSvgState StateOf(TSvg& S, const std::string& Id) {
  std::vector<const TDOMElement*> path;
  // When the id is missing the check fails but the test goes on. The path is then empty, the loop
  // below does not run, and the caller gets the state of the root.
  EXPECT_TRUE(FindPath(S.R.Root, Id, path)) << Id;
  TTesseloSvgState st = S.R.RootState;
  // Starts at 1 because path[0] is the root itself, whose own attributes are already in RootState.
  for (size_t i = 1; i < path.size(); ++i) st = S.R.InheritState(path[i], st);
  return st;
}

TEST(SvgStyle, CascadeOfRulesStyleAttributesAndPresentationAttributes) {
  // A style rule beats a presentation attribute and the style attribute beats both. Selectors by
  // id and the star match nothing, and of "g .x" only the last part counts, so it reaches a circle
  // outside any g. A value that cannot be read leaves the inherited one, which is why the
  // "!important" row stays black. currentColor is resolved on the element that names it: the child
  // inherits blue, and its own red colour changes nothing.
  struct Case {
    const char* Content;
    const char* Fill;    // colour of the element with id t, or "none"
    const char* Stroke;  // "none" when it has no stroke
  } cases[] = {
      {"<style>rect { fill: red } .hot { fill: blue }</style><rect id='t' class='hot' fill='green'/>", "0000FFFF",
       "none"},
      {"<style>rect { fill: red }</style><rect id='t' style='fill:yellow'/>", "FFFF00FF", "none"},
      {"<rect id='t' style='fill: yellow !important'/>", "000000FF", "none"},
      {"<rect id='t' style='fill:red; FILL : blue'/>", "0000FFFF", "none"},
      {"<style>#t { fill: red } * { fill: red }</style><rect id='t'/>", "000000FF", "none"},
      {"<style>svg rect, g .x { stroke: red }</style><rect id='t'/>", "000000FF", "FF0000FF"},
      {"<style>svg rect, g .x { stroke: red }</style><circle id='t' class='a x'/>", "000000FF", "FF0000FF"},
      {"<style>rect.big{fill:lime}</style><rect id='t' class='BIG'/>", "00FF00FF", "none"},
      {"<style>/* c */ .a{fill:red} @media x { .a{fill:blue} } .a{stroke:lime}</style><rect id='t' class='a'/>",
       "FF0000FF", "00FF00FF"},
      {"<style>.a{}</style><rect id='t' class='a' fill='red'/>", "FF0000FF", "none"},
      {"<g fill='red'><rect id='t' fill='inherit'/></g>", "FF0000FF", "none"},
      {"<g fill='red'><rect id='t' fill='bogus'/></g>", "FF0000FF", "none"},
      {"<g fill='none'><rect id='t' fill='red'/></g>", "FF0000FF", "none"},
      {"<g fill='none'><rect id='t'/></g>", "none", "none"},
      {"<g color='blue' fill='currentColor'><rect id='t' color='red'/></g>", "0000FFFF", "none"},
      {"<rect id='t' color='blue' fill='currentcolor' stroke='CurrentColor'/>", "0000FFFF", "0000FFFF"},
      {"<rect id='t' stroke='url(#g) red'/>", "000000FF", "000000FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Content);
    TSvg s(std::string("<svg>") + c.Content + "</svg>");
    const TTesseloSvgState st = StateOf(s, "t");
    EXPECT_EQ(st.HasFill ? test::Colour(st.FillColor) : "none", c.Fill);
    EXPECT_EQ(st.HasStroke ? test::Colour(st.StrokeColor) : "none", c.Stroke);
  }
}

TEST(SvgStyle, PropertiesOfTheState) {
  // The group g supplies the values that its children inherit, above all the font size of 10 that
  // relative sizes are measured against. The elements after it inherit from the root only.
  TSvg s(
      "<svg><g id='g' opacity='0.5' stroke-dasharray='5 3 2' font-size='10' fill='url(#p)' "
      "mix-blend-mode='multiply'>"
      "<rect id='child'/>"
      "<rect id='noDash' stroke-dasharray='inherit'/>"
      "<text id='em' font-size='2em'/><text id='pc' font-size='150%'/><text id='kw' font-size='large'/>"
      "<text id='font' style=\"font: italic bold 12px/30px 'Helvetica Neue', serif\"/>"
      "<text id='fontAttr' font='italic 30px x'/>"
      "<text id='weights' font-weight='650.5' font-style='oblique'/>"
      "<text id='bolder' font-weight='bolder' font-family='\"A B\", c'/>"
      "<text id='infWeight' font-weight='+Inf'/>"
      "</g>"
      "<text id='super' font-size='20' baseline-shift='super'/><text id='sub' font-size='20' baseline-shift='sub'/>"
      "<text id='pct' font-size='20' baseline-shift='50%'/><text id='px' font-size='20' baseline-shift='3px'/>"
      "<rect id='order' paint-order='stroke'/><rect id='order2' paint-order='fill stroke'/>"
      "<text id='deco' text-decoration='underline line-through' text-anchor='middle' xml:space='preserve'/>"
      "<rect id='caps' stroke-linecap='round' stroke-linejoin='bevel' fill-rule='evenodd' stroke-width='50%'/>"
      "<rect id='odd' stroke-linecap='Round' fill-rule='EVENODD' stroke-width='thick' opacity='x'/>"
      "<rect id='markers' marker='url(#m)' marker-mid='none'/>"
      "</svg>");
  ASSERT_TRUE(s.Ok);
  const TTesseloSvgState g = StateOf(s, "g");
  EXPECT_FLOAT_EQ(g.Opacity, 0.5f);
  // Only the id is kept for a fill reference, while the markers below keep the whole url text.
  EXPECT_EQ(g.FillUrl, "p");
  EXPECT_EQ(g.BlendMode, 1);
  const TTesseloSvgState child = StateOf(s, "child");
  EXPECT_FLOAT_EQ(child.Opacity, 1);  // reset for every element
  EXPECT_EQ(child.BlendMode, 0);      // likewise
  // An odd number of dashes is doubled, so that dashes and gaps alternate evenly: 5 3 2 becomes 5
  // 3 2 5 3 2.
  EXPECT_EQ(child.DashArray, (TTesseloSingleArray{5, 3, 2, 5, 3, 2}));
  EXPECT_EQ(child.FillUrl, "p");
  // Writing the word inherit gives an empty array, whereas leaving the attribute out, as child
  // does, keeps the dashes of the group.
  EXPECT_TRUE(StateOf(s, "noDash").DashArray.empty());
  // Relative sizes use the inherited 10: 2em gives 20 and 150% gives 15. A size keyword is not a
  // number and reads as 0.
  EXPECT_FLOAT_EQ(StateOf(s, "em").FontSize, 20);
  EXPECT_FLOAT_EQ(StateOf(s, "pc").FontSize, 15);
  EXPECT_FLOAT_EQ(StateOf(s, "kw").FontSize, 0);
  const TTesseloSvgState font = StateOf(s, "font");
  EXPECT_TRUE(font.FontItalic);
  EXPECT_EQ(font.FontWeight, 700);
  // The line height after the slash is skipped, and of the family list only the first name is
  // kept, without its quotes.
  EXPECT_FLOAT_EQ(font.FontSize, 12);
  EXPECT_EQ(font.FontFamily, "Helvetica Neue");
  const TTesseloSvgState fontAttr = StateOf(s, "fontAttr");  // "font" is read from style text only
  EXPECT_FALSE(fontAttr.FontItalic);
  EXPECT_FLOAT_EQ(fontAttr.FontSize, 10);
  EXPECT_EQ(StateOf(s, "weights").FontWeight, 650);
  EXPECT_TRUE(StateOf(s, "weights").FontItalic);
  EXPECT_EQ(StateOf(s, "bolder").FontWeight, 400);
  EXPECT_EQ(StateOf(s, "bolder").FontFamily, "A B");
  // An infinite weight is capped, so the field always gets a finite whole number.
  EXPECT_EQ(StateOf(s, "infWeight").FontWeight, 100000);
  // The stored shift has the opposite sign of the attribute, because y grows downwards: raised
  // text is negative. At font size 20, super gives -0.4 * 20 = -8, sub gives 0.2 * 20 = 4, and 50%
  // gives -10.
  EXPECT_FLOAT_EQ(StateOf(s, "super").BaselineShift, -8);
  EXPECT_FLOAT_EQ(StateOf(s, "sub").BaselineShift, 4);
  EXPECT_FLOAT_EQ(StateOf(s, "pct").BaselineShift, -10);
  EXPECT_FLOAT_EQ(StateOf(s, "px").BaselineShift, -3);
  // The first word decides, so "fill stroke" keeps the normal order although it mentions the
  // stroke.
  EXPECT_TRUE(StateOf(s, "order").PaintOrderStrokeFirst);
  EXPECT_FALSE(StateOf(s, "order2").PaintOrderStrokeFirst);
  const TTesseloSvgState deco = StateOf(s, "deco");
  EXPECT_EQ(deco.TextDecoration, kSvgDecorationUnderline | kSvgDecorationLineThrough);
  EXPECT_EQ(deco.TextAnchor, 2);
  EXPECT_TRUE(deco.PreserveSpace);
  const TTesseloSvgState caps = StateOf(s, "caps");
  EXPECT_EQ(caps.LineCap, 1);
  EXPECT_EQ(caps.LineJoin, 2);
  EXPECT_TRUE(caps.FillEvenOdd);
  // A percentage is only divided by 100. It is not taken from the size of the viewport.
  EXPECT_FLOAT_EQ(caps.StrokeWidth, 0.5f);
  const TTesseloSvgState odd = StateOf(s, "odd");  // keywords are case-sensitive
  EXPECT_EQ(odd.LineCap, 0);
  EXPECT_FALSE(odd.FillEvenOdd);
  // An unreadable width or opacity leaves the value that held before, here 1, and does not become
  // 0.
  EXPECT_FLOAT_EQ(odd.StrokeWidth, 1);
  EXPECT_FLOAT_EQ(odd.Opacity, 1);
  const TTesseloSvgState markers = StateOf(s, "markers");
  // The shorthand sets all three markers, then the separate marker-mid clears its own one, and
  // "none" is stored as an empty string.
  EXPECT_EQ(markers.MarkerStart, "url(#m)");
  EXPECT_EQ(markers.MarkerMid, "");
  EXPECT_EQ(markers.MarkerEnd, "url(#m)");
}

// ---------------------------------------------------------------- canvas back end

TEST(SvgCanvas, FillAndStrokeDecisions) {
  // Opacity becomes the last two hex digits: 0.5 * 255 = 127.5 is rounded to 80 hex. Values above
  // 1 count as 1, while those below 0 and not-a-number count as 0. A plain fill and stroke go out
  // as one FillStroke call. When they must be separate, the first paint uses up the path, so "M 0
  // 0" appears again before the second. Discard drops a path that is not painted.
  struct Case {
    const char* Attrs;
    std::string Paint;  // the calls after "M 0 0"
    // Whether the canvas takes a blend mode. The same markup is run both ways, because the
    // renderer has to cope with a refusal.
    bool AcceptBlend = false;
  } cases[] = {
      {"fill='none'", "Discard"},
      {"fill='red' fill-opacity='0.5'", "Fill FF000080"},
      {"fill='red' fill-opacity='0'", "Fill FF000000"},
      {"fill='red' fill-opacity='7'", "Fill FF0000FF"},
      {"fill='red' fill-opacity='+nan'", "Fill FF000000"},
      {"fill='red' fill-opacity='-Inf'", "Fill FF000000"},
      {"fill='red' fill-rule='evenodd'", "Fill FF0000FF evenodd"},
      {"fill='none' stroke='blue' stroke-width='3' stroke-opacity='0.5'", "StrokeStyle 0 0; Stroke 0000FF80 3"},
      {"stroke='blue' stroke-linecap='square' stroke-linejoin='round' stroke-dasharray='4'",
       "StrokeStyle 2 1; Dash 4 4 @0; FillStroke 000000FF 0000FFFF 1"},
      {"stroke-dasharray='4'", "Fill 000000FF"},
      {"stroke='blue' paint-order='stroke'", "StrokeStyle 0 0; Stroke 0000FFFF 1; M 0 0; Fill 000000FF"},
      // A gradient fill ignores paint-order: fill first, then the replayed path stroked.
      {"fill='url(#g)' stroke='blue' paint-order='stroke'", "StrokeStyle 0 0; Discard; M 0 0; Stroke 0000FFFF 1"},
      {"stroke='url(#g)'", "StrokeStyle 0 0; Fill 000000FF; M 0 0; Discard"},
      {"fill='none' stroke='url(#g)'", "StrokeStyle 0 0; Discard"},
      // A refused blend mode drops the fill; the stroke stays.
      {"fill='red' stroke='blue' mix-blend-mode='screen'", "StrokeStyle 0 0; SetBlend 2 refused; Stroke 0000FFFF 1"},
      {"fill='red' mix-blend-mode='screen'", "SetBlend 2 refused; Discard"},
      {"fill='red' mix-blend-mode='screen'", "SetBlend 2; Fill FF0000FF; ResetBlend", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attrs);
    TSvg s(std::string("<svg width='10' height='10'><rect ") + c.Attrs + "/></svg>");
    // Set after parsing and before Body, which does the painting that asks for the blend mode.
    s.Canvas.AcceptBlend = c.AcceptBlend;
    EXPECT_EQ(s.Body(), "Save; M 0 0; " + c.Paint + "; StrokeStyle 0 0; ClearDash; Restore");
  }
}

// Makes the drawing steps callable, so that tests can drive the path and the mask stack directly
// and without a document. It adds no behaviour.
class TExposedRenderer : public TSvgTraceRenderer {
 public:
  using TSvgTraceRenderer::TSvgTraceRenderer;
  using TTesseloSvgCanvasRenderer::DoBeginMask;
  using TTesseloSvgCanvasRenderer::DoClipPath;
  using TTesseloSvgCanvasRenderer::DoClosePath;
  using TTesseloSvgCanvasRenderer::DoCurveTo;
  using TTesseloSvgCanvasRenderer::DoEndMask;
  using TTesseloSvgCanvasRenderer::DoFillAndStroke;
  using TTesseloSvgCanvasRenderer::DoLineTo;
  using TTesseloSvgCanvasRenderer::DoMoveTo;
};

TEST(SvgCanvas, RecordedPathAndBox) {
  TSvgRecordingCanvas canvas;
  TExposedRenderer r(&canvas);
  EXPECT_FALSE(r.BBoxValid);
  r.DoMoveTo(0, 0);
  r.DoCurveTo(0, 20, 10, 20, 10, 0);
  r.DoClosePath();
  ASSERT_TRUE(r.BBoxValid);
  EXPECT_EQ(r.BBoxMaxX - r.BBoxMinX, 10);
  // The box covers the control points and not the drawn curve. The curve itself only reaches y =
  // 0.75 * 20 = 15, but the box is 20 high.
  EXPECT_EQ(r.BBoxMaxY - r.BBoxMinY, 20);
  ASSERT_EQ(r.Path.size(), 3U);
  // Cleared so that the next comparison sees the replay alone.
  canvas.Calls.clear();
  r.ReplayPath();
  EXPECT_EQ(Join(canvas.Calls), "M 0 0; C 0 20 10 20 10 0; Z");
  // A clip consumes the path with the non-zero rule.
  r.DoClipPath();
  EXPECT_EQ(canvas.Calls.back(), "Clip");
  EXPECT_TRUE(r.Path.empty());
  EXPECT_FALSE(r.BBoxValid);
  // A mask that did not load pops nothing; one that did pops its own.
  canvas.Calls.clear();
  r.DoBeginMask("ok", 1, 2, 3, 4);
  r.DoBeginMask("broken", 0, 0, 1, 1);
  // Ends match begins from the inside out. The first one belongs to "broken", which pushed
  // nothing, so it makes no call, and the second pops the mask of "ok". The renderer therefore has
  // to remember for each begin whether it pushed.
  r.DoEndMask();
  r.DoEndMask();
  r.DoEndMask();  // unmatched: nothing
  EXPECT_EQ(Join(canvas.Calls), "PushMask 7 1 2 3 4; PopMask");
}

TEST(SvgCanvas, ClearDocumentEmptiesThePath) {
  TSvgRecordingCanvas canvas;
  TExposedRenderer r(&canvas);
  float w = 0, h = 0;
  const std::string text = "<svg/>";
  ASSERT_TRUE(r.ParseSvg(text.data(), int32_t(text.size()), w, h));
  // Put in by hand after parsing, so that there is a path and a box for ClearDocument to remove
  // along with the tree.
  r.DoMoveTo(1, 1);
  r.ClearDocument();
  EXPECT_TRUE(r.Path.empty());
  EXPECT_FALSE(r.BBoxValid);
  EXPECT_EQ(r.Root, nullptr);
  canvas.Calls.clear();
  r.RenderToRect(0, 0, 10, 10);
  EXPECT_TRUE(canvas.Calls.empty());
}

}  // namespace
}  // namespace orv::tesselo
