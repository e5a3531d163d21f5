/*
 * Checks how block boxes get their size and place: width and height limits, floats, collapsing
 * margins, vertical alignment, and the render tree the document builds. Most tests parse a small
 * HTML string, hang hand-made render items on its elements, call Render and then read Pos. A block
 * of fixed content size stands in for real content, so the expected numbers follow from the styles
 * alone. Items are laid out in the order they were added, and the formatting context carries
 * floats from one to the next. The list and thousand-float tests instead let the document render
 * its own tree.
 */
#include "html/layout/Tesselo.RenderBlock.h"
#include "html/layout/Tesselo.RenderBlockContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/layout/Tesselo.FormattingContext.h"
#include "tests/html/DocumentSupport.h"

namespace orv::tesselo {
namespace {

// Gives Parent a new child of class T made from Args; the child.
template <class T, class... A>
T* AddNew(TTesseloRenderItem& Parent, A&&... Args) {
  auto item = std::make_unique<T>(std::forward<A>(Args)...);
  // The raw pointer is taken before the move, since the unique_ptr is null afterwards. Parent owns
  // the child, so the result is valid only while Parent keeps it.
  T* raw = item.get();
  Parent.AddChild(std::move(item));
  return raw;
}

// A block whose content has a fixed size; records the widths it was laid out in.
class TFixedContentBlock : public TTesseloRenderBlock {
 public:
  TFixedContentBlock(TTesseloElement* El, float W, float H) : TTesseloRenderBlock(El), ContentW(W), ContentH(H) {}
  // Stands in for laying out real children: sets the content height and returns the content width,
  // whatever width it is offered. The enclosing Render then applies the style to both, which is
  // what the tests measure.
  float RenderContent(float, float, bool SecondPass, const TTesseloContainingBlockContext& ChildCB,
                      TTesseloFormattingContext*) override {
    // Logged on entry to each pass, so the length of the list is also the number of layouts.
    Passes.push_back({ChildCB.RenderWidth.Value, SecondPass});
    Pos.Height = ContentH;
    return ContentW;
  }
  float ContentW, ContentH;
  // One entry per pass: the offered width, then whether it was the second pass.
  std::vector<std::pair<float, bool>> Passes;
};

// A containing block of definite size. RenderWidth gets the same value as Width because it is the
// one TFixedContentBlock records.
TTesseloContainingBlockContext Context(float Width, float Height, int32_t SizeMode = 0) {
  TTesseloContainingBlockContext cb;
  // Init comes before the assignments, so nothing it sets can replace the values given here.
  cb.Init();
  cb.Width = cb.RenderWidth = TTesseloTypedPixel::Create(Width, TTesseloCbcValueType::cbcvAbsolute);
  cb.Height = TTesseloTypedPixel::Create(Height, TTesseloCbcValueType::cbcvAbsolute);
  cb.SizeMode = SizeMode;
  return cb;
}

// Tells apart the content box left in Pos and the width Render returns, which also counts padding
// and border. A 120 wide content with 5 px padding and 2 px border on both sides gives 120 + 14 =
// 134.
TEST(RenderBlockTest, SizingFrame) {
  struct TCase {
    const char* Style;
    float CbHeight;
    int32_t SizeMode;
    float Width, Height, Result;
  };
  // In the border-box row the 14 px of padding and border come off both axes: 400 - 14 = 386 wide
  // and 100 - 14 = 86 high. Where 50% of a zero height falls back to the content under border-box,
  // the padding is still taken off: 50 - 10 = 40.
  const TCase cases[] = {
      {"", 600, 0, 400, 50, 120},
      {"width:200px", 600, 0, 200, 50, 200},
      {"min-width:300px;max-width:200px", 600, 0, 300, 50, 120},  // min wins over max
      {"min-height:300px;max-height:200px", 600, 0, 400, 200, 120},  // max wins over min
      {"height:100px", 600, 0, 400, 100, 120},
      {"height:100px;padding:5px;border:2px solid #000;box-sizing:border-box", 600, 0, 386, 86, 134},
      {"height:50%", 0, 0, 400, 50, 120},  // a percentage resolving to 0 keeps the content height
      {"height:50%;padding:5px;box-sizing:border-box", 0, 0, 390, 40, 130},
      {"height:50%", 300, 0, 400, 150, 120},
      {"", 600, 4, 120, 50, 120},  // shrink-to-fit
      {"width:100px", 600, 4, 120, 50, 100},
      {"height:20px", 600, 4, 120, 20, 120},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<div id=p><div id=b style='") + c.Style + "'></div></div>");
    // Declared after the document, so the items are destroyed before the elements they point to.
    TTesseloRenderBlock parent(&built.ById("p"));
    auto* item = AddNew<TFixedContentBlock>(parent, &built.ById("b"), 120, 50);
    TTesseloFormattingContext fmt;
    const float result = item->Render(0, 0, Context(400, c.CbHeight, c.SizeMode), &fmt, false);
    EXPECT_EQ(item->Pos.Width, c.Width) << c.Style;
    EXPECT_EQ(item->Pos.Height, c.Height) << c.Style;
    EXPECT_EQ(result, c.Result) << c.Style;
  }
}

// The first pass is offered the full 400. max-width then cuts the box to 150, so the content must
// be laid out once more at the width it really gets, flagged as a second pass. A box whose width
// needs no correction must not pay for that.
TEST(RenderBlockTest, WidthCorrectionLaysTheContentOutAgain) {
  const auto built = test::Build("<div id=p><div id=b style='max-width:150px'></div><div id=c></div></div>");
  TTesseloRenderBlock parent(&built.ById("p"));
  auto* item = AddNew<TFixedContentBlock>(parent, &built.ById("b"), 120, 50);
  auto* plain = AddNew<TFixedContentBlock>(parent, &built.ById("c"), 120, 50);
  TTesseloFormattingContext fmt;
  item->Render(0, 0, Context(400, 600), &fmt, false);
  const std::vector<std::pair<float, bool>> twice = {{400, false}, {150, true}};
  EXPECT_EQ(item->Passes, twice);
  plain->Render(0, 0, Context(400, 600), &fmt, false);
  EXPECT_EQ(plain->Passes.size(), 1u);
}

// The floats share one formatting context, so each is placed against those before it and the order
// of the table matters. l1 ends at 40 and r1 at 30 + 10 = 40, so r2 has the whole 300 free there
// and sits at 300 - 150 = 150.
TEST(RenderBlockTest, FloatsArePlacedBesideAndBelowEachOther) {
  const auto built = test::Build(
      "<div id=p>"
      "<div id=l1 style='float:left;width:100px'></div><div id=l2 style='float:left;width:100px'></div>"
      "<div id=l3 style='float:left;width:100px'></div><div id=r1 style='float:right;width:60px'></div>"
      "<div id=r2 style='float:right;width:150px'></div><div id=c style='float:left;clear:left;width:10px'></div>"
      "</div>");
  TTesseloRenderBlock parent(&built.ById("p"));
  struct TCase {
    const char* Id;
    float Height;
    float X, Y;
  };
  const TCase cases[] = {
      {"l1", 40, 0, 0},
      {"l2", 20, 100, 0},
      {"l3", 30, 200, 0},    // fills the line
      {"r1", 10, 240, 30},   // no room until l3 ends at 30 (l1 still stands)
      {"r2", 10, 150, 40},   // at 30 only 140 px are left beside r1: below it
      {"c", 5, 0, 40},       // clears every left float
  };
  TTesseloContainingBlockContext cb = Context(300, 600);
  TTesseloFormattingContext fmt;
  for (const TCase& c : cases) {
    // The content width is 0, so the widths in the results come from the styles alone.
    auto* item = AddNew<TFixedContentBlock>(parent, &built.ById(c.Id), 0, c.Height);
    // Called directly on the parent, which is never rendered itself; the context alone tells where
    // earlier floats stand.
    parent.PlaceFloat(item, cb, &fmt, 0);
    EXPECT_EQ(item->Pos.X, c.X) << c.Id;
    EXPECT_EQ(item->Pos.Y, c.Y) << c.Id;
  }
  // Left and right floats are kept in separate lists; together they must hold the six placed
  // above, without losses or repeats.
  EXPECT_EQ(fmt.GetFloatsLeft().size() + fmt.GetFloatsRight().size(), 6u);
}

// A block formatting context over leaf blocks of the given content heights, inside an outer box
// so that its own margins may collapse.
struct TStack {
  // Must stay declared before Outer, whose constructor looks up an element in it. Members are
  // destroyed in reverse order, so the items also go before the document.
  test::TBuiltDocument Built;
  TTesseloRenderBlock Outer;
  // Owned by Outer. The tests render this box directly; Outer only gives it a parent.
  TTesseloRenderBlockContext* Box;
  explicit TStack(const std::string& Html)
      : Built(test::Build("<div id=outer>" + Html + "</div>")), Outer(&Built.ById("outer")) {
    Box = AddNew<TTesseloRenderBlockContext>(Outer, &Built.ById("box"));
  }
  // The HTML only supplies elements and styles; a block takes part in the layout once it is added
  // here. Call this in document order, with an id that exists in the HTML.
  TFixedContentBlock* Add(const char* Id, float H, float W = 0) {
    auto* c = AddNew<TFixedContentBlock>(*Box, &Built.ById(Id), W, H);
    return c;
  }
};

// The first block is 10 high, so the second sits at 10 plus the collapsed gap: max(20, 30) gives
// 40. The negative margin is added instead: 10 + 20 - 5 = 25. A hidden first block gives neither
// height nor margin, which leaves the 30 of the second.
TEST(RenderBlockTest, SiblingMarginsCollapse) {
  struct TCase {
    const char* FirstStyle;
    const char* SecondStyle;
    float SecondY;
  };
  const TCase cases[] = {
      {"margin-bottom:20px", "margin-top:30px", 40},   // 30 apart
      {"margin-bottom:30px", "margin-top:20px", 40},
      {"margin-bottom:20px", "margin-top:-5px", 25},   // a negative margin does not collapse
      {"margin-bottom:20px;display:none", "margin-top:30px", 30},
  };
  for (const TCase& c : cases) {
    // The border keeps the margins of the first and last child inside the box; without it the last
    // case would pass its 30 up to the box.
    TStack st(std::string("<div id=box style='border:1px solid #000'><div id=a style='") + c.FirstStyle +
              "'></div><div id=b style='" + c.SecondStyle + "'></div></div>");
    st.Add("a", 10);
    TFixedContentBlock* b = st.Add("b", 10);
    st.Box->Render(0, 0, Context(400, 600), nullptr, false);
    EXPECT_EQ(b->Pos.Y, c.SecondY) << c.FirstStyle << " / " << c.SecondStyle;
  }
}

// Traced for the third case: the first block ends at 10, then margins of 60, 10, 40 and 20 meet
// through the empty box. The largest, 60, is the whole gap, so the next block starts at 70.
TEST(RenderBlockTest, MarginsCollapseThroughAnEmptyBox) {
  struct TCase {
    const char* BoxStyle;
    const char* FirstStyle;
    const char* NextStyle;
    float NextY;
  };
  // The empty box (margins 10 and 40) adds nothing by itself: the largest margin wins.
  const TCase cases[] = {
      {"border:1px solid #000", "margin-bottom:10px", "margin-top:40px", 50},
      {"border:1px solid #000", "margin-bottom:10px", "", 50},
      {"border:1px solid #000", "margin-bottom:60px", "margin-top:20px", 70},
      {"padding-top:1px", "display:none", "margin-top:40px", 40},  // first in a walled box
  };
  for (const TCase& c : cases) {
    TStack st(std::string("<div id=box style='") + c.BoxStyle + "'><div id=a style='" + c.FirstStyle +
              "'></div><div id=e style='margin:10px 0 40px'></div><div id=b style='" + c.NextStyle + "'></div></div>");
    st.Add("a", 10);
    // The zero height is what lets the top and bottom margins of this box meet.
    st.Add("e", 0);
    TFixedContentBlock* b = st.Add("b", 10);
    st.Box->Render(0, 0, Context(400, 600), nullptr, false);
    EXPECT_EQ(b->Pos.Y, c.NextY) << c.FirstStyle << " / " << c.NextStyle;
  }
}

// Without padding or border the box takes over the outer margins of its children: max(5, 20) = 20
// on top and max(5, 15) = 15 below. The children then lie flush inside, which makes the height 10
// + 10 = 20.
TEST(RenderBlockTest, FirstAndLastMarginsCollapseThroughTheParent) {
  TStack st("<div id=box style='margin:5px 0'><div id=a style='margin-top:20px'></div>"
            "<div id=b style='margin-bottom:15px'></div></div>");
  TFixedContentBlock* a = st.Add("a", 10);
  TFixedContentBlock* b = st.Add("b", 10);
  TTesseloFormattingContext fmt;
  st.Box->Render(0, 0, Context(400, 600), &fmt, false);
  EXPECT_EQ(st.Box->Margins().Top, 20);
  EXPECT_EQ(a->Pos.Y, 0);
  EXPECT_EQ(b->Pos.Y, 10);
  EXPECT_EQ(st.Box->Pos.Height, 20);
  EXPECT_EQ(st.Box->Margins().Bottom, 15);
  // The margin has moved to the box, so the child must give it up, or it would count twice.
  EXPECT_EQ(b->Margins().Bottom, 0);

  // One pixel of padding is enough to stop the collapse: the 20 stays inside and adds to the
  // height, 20 + 10 = 30.
  TStack walled("<div id=box style='padding:1px'><div id=a style='margin-top:20px'></div></div>");
  TFixedContentBlock* inner = walled.Add("a", 10);
  walled.Box->Render(0, 0, Context(400, 600), nullptr, false);
  EXPECT_EQ(walled.Box->Margins().Top, 0);
  EXPECT_EQ(inner->Pos.Y, 20);  // relative to the content box, below the padding
  EXPECT_EQ(walled.Box->Pos.Height, 30);
}

// A box with overflow:hidden starts its own formatting context and may not overlap the float,
// which is 100 by 50. Beside it 400 - 100 = 300 px are left; a fixed width of 350 does not fit
// there and drops to Y 50.
TEST(RenderBlockTest, FormattingContextRootsAvoidFloats) {
  struct TCase {
    const char* Style;
    float X, Y, Width;
  };
  const TCase cases[] = {
      {"overflow:hidden", 100, 0, 300},                // beside the float, narrowed
      {"overflow:hidden;width:350px", 0, 50, 350},     // too wide: below the float
      {"", 0, 0, 400},                                  // a plain block runs under it
  };
  for (const TCase& c : cases) {
    TStack st(std::string("<div id=box><div id=f style='float:left;width:100px'></div><div id=b style='") +
              c.Style + "'></div></div>");
    // The float goes in first, so that it is already placed when the next block looks for room.
    st.Add("f", 50);
    TFixedContentBlock* b = st.Add("b", 10);
    st.Box->Render(0, 0, Context(400, 600), nullptr, false);
    EXPECT_EQ(b->Pos.X, c.X) << c.Style;
    EXPECT_EQ(b->Pos.Y, c.Y) << c.Style;
    EXPECT_EQ(b->Pos.Width, c.Width) << c.Style;
  }
}

// The alignment shares out the height the content does not use: 100 - 40 = 60, of which middle
// takes half as the offset, bottom the whole and top nothing.
TEST(RenderBlockTest, CellContentAlignsVertically) {
  struct TCase {
    const char* Align;
    float Y;
  };
  const TCase cases[] = {{"middle", 30}, {"bottom", 60}, {"top", 0}};
  for (const TCase& c : cases) {
    TStack st(std::string("<div id=box style='vertical-align:") + c.Align + "'><div id=a></div></div>");
    TFixedContentBlock* a = st.Add("a", 40);
    st.Box->Render(0, 0, Context(400, 600), nullptr, false);
    // Stretches the box after its layout, as a taller row does to a cell. At its own content
    // height there would be no room to share out.
    st.Box->Pos.Height = 100;
    st.Box->ApplyVerticalAlign();
    EXPECT_EQ(a->Pos.Y, c.Y) << c.Align;
  }
}

// The render items under the element with the given id, as "tag" or "anon" (anonymous block)
// or "text" names, with their class: B block context, b plain block.
std::string Shape(const TTesseloRenderItem* Item) {
  std::string out;
  for (const TTesseloRenderItem* c : Item->GetChildren()) {
    if (!out.empty()) out += ' ';
    // The cast also gives null for an element that is no tag, which is how text is told apart.
    const auto* tag = dynamic_cast<const TTesseloHtmlTag*>(c->GetElement());
    std::string name = tag ? tag->GetTagName() : "text";
    if (tag && name.empty()) name = "anon";
    // The block context is tested first, so an item that is both kinds is named B. Items of
    // neither kind, such as inline ones, get no suffix.
    if (dynamic_cast<const TTesseloRenderBlockContext*>(c)) name += ":B";
    else if (dynamic_cast<const TTesseloRenderBlock*>(c)) name += ":b";
    out += name;
    if (!c->GetChildren().empty()) out += "[" + Shape(c) + "]";
  }
  return out;
}

// The tree is read straight after the document is built, with no Render call, so it shows the
// boxes made while building. Inline content next to a block is wrapped in anonymous blocks, and a
// span holding a block is split around it. A parent with nothing but floats stays a plain block.
TEST(RenderBlockTest, InitBuildsFormattingContexts) {
  struct TCase {
    const char* Body;
    const char* Shape;
  };
  const TCase cases[] = {
      {"<div>   <div></div>   <div></div> </div>", "div:B[div:b div:b]"},  // spaces between blocks vanish
      {"<div>x<div></div></div>", "div:B[anon:b[text] div:b]"},
      {"<div><span>a<p></p>b</span></div>", "div:B[anon:b[span[text]] p:b anon:b[span[text]]]"},
      {"<div><i style='float:left;display:block'></i><b style='float:right'></b></div>", "div:b[i:b b:b]"},
  };
  for (const TCase& c : cases) {
    const auto built = test::Build(std::string("<body style='margin:0'>") + c.Body + "</body>");
    const TTesseloRenderItem* body = built.Doc->RootRender()->GetChildren().at(0);
    EXPECT_EQ(Shape(body), c.Shape) << c.Body;
  }
}

// The paragraph between the items takes no number, so the first list runs 5, 6, 7. Each list
// counts on its own, also when it is a flex container.
TEST(RenderBlockTest, ListItemsAreNumberedFromStart) {
  // The markers drawn, in document order; the elements keep no number of their own.
  const auto built = test::Build(
      "<ol start=5><li id=a>a</li><p>x</p><li id=b>b</li><li id=c>c</li></ol><ol start=x><li id=d>d</li></ol>"
      "<ol style='display:flex'><li>e</li><li>f</li></ol>");
  built.Doc->Render(800);
  // Drops what the layout logged, so that the markers found below come from drawing.
  built.Container->Log.clear();
  built.Doc->Draw(0, 0, 0, nullptr);
  std::vector<std::string> markers;
  // The marker is the first word after the 9 characters of "DrawText ". The item texts contain no
  // ". ", so they are passed over.
  for (const std::string& line : built.Container->Log)
    if (line.starts_with("DrawText ") && line.find(". ") != std::string::npos)
      markers.push_back(line.substr(9, line.find(' ', 9) - 9));
  // A malformed start counts from 1.
  EXPECT_EQ(markers, (std::vector<std::string>{"5.", "6.", "7.", "1.", "1.", "2."}));
  EXPECT_EQ(built.ById("a").GetAttr("list_index", "none"), "none");
}

// The height is the larger of content and marker image: 40 for an empty item, 50 once the content
// is taller. With no image, or one of unknown size, the line height of 18 is the minimum.
TEST(RenderBlockTest, ListItemsAreAtLeastAsHighAsTheirMarkerImage) {
  test::TBuiltDocument built;
  // Registered before the document is created, so the size is there whenever the image is first
  // asked for.
  built.Container->ImageSizes["m.png"] = {10, 40};
  built.Doc = TTesseloDocument::CreateFromString(
      "<ul style='line-height:18px'><li id=a style='list-style-image:url(m.png)'></li>"
      "<li id=b style='list-style-image:url(m.png)'></li><li id=c></li>"
      "<li id=d style='list-style-image:url(unknown.png)'></li></ul>",
      built.Container.get(), {}, {});
  const struct {
    const char* Id;
    float ContentHeight, Height;
  } cases[] = {{"a", 0, 40}, {"b", 50, 50}, {"c", 0, 18}, {"d", 0, 18}};
  for (const auto& c : cases) {
    TFixedContentBlock item(&built.ById(c.Id), 100, c.ContentHeight);
    item.Render(0, 0, Context(400, 600), nullptr, false);
    EXPECT_EQ(item.Pos.Height, c.Height) << c.Id;
  }
}

// Widths run from 40 to 239 and heights from 10 to 59, and every third float goes right. Float 2,
// for example, is a right one of 40 + 74 = 114 by 10 + 26 = 36.
TEST(RenderBlockTest, AThousandFloatsLayOutWithoutOverlapping) {
  std::string html = "<div id=box style='width:800px'>";
  for (int i = 0; i < 1000; ++i)
    html += "<div id=f" + std::to_string(i) + " style='float:" + (i % 3 == 2 ? "right" : "left") +
            ";width:" + std::to_string(40 + i * 37 % 200) + "px;height:" + std::to_string(10 + i * 13 % 50) +
            "px'></div>";
  html += "<div id=after style='clear:both;height:1px'></div></div>";
  const auto built = test::Build(html);
  built.Doc->Render(800);
  std::vector<TTesseloPosition> boxes;
  for (int i = 0; i < 1000; ++i) {
    const TTesseloRenderItem* f = built.ById("f" + std::to_string(i)).GetRenderItem();
    ASSERT_NE(f, nullptr);
    boxes.push_back(f->Pos);
    EXPECT_GE(f->Pos.X, 0);
    EXPECT_LE(f->Pos.Right(), 800);
  }
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TTesseloPosition& a = boxes[i];
      const TTesseloPosition& b = boxes[j];
      // Strict comparisons, so boxes that merely share an edge do not count as overlapping.
      const bool overlap = a.X < b.Right() && b.X < a.Right() && a.Y < b.Bottom() && b.Y < a.Bottom();
      ASSERT_FALSE(overlap) << "floats " << i << " and " << j;
    }
  float lowest = 0;
  for (const TTesseloPosition& b : boxes) lowest = std::max(lowest, b.Bottom());
  EXPECT_GE(built.ById("after").GetRenderItem()->Pos.Y, lowest);  // cleared below every float
}

}  // namespace
}  // namespace orv::tesselo
