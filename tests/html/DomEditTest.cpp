// Editing a built page: look-ups by id, replacing content, inserting and removing elements,
// each followed by a restyle and a new render tree.
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "html/css/Tesselo.StringId.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "tests/html/BoxFontContainer.h"
#include "tests/html/DocumentSupport.h"
#include "tools/tess/TessBoxes.h"

namespace orv::tesselo::test {
namespace {

// Every element reachable from the root is registered and points to its parent; every render
// item refers to a registered element and to its parent item.
void ExpectConsistent(const TTesseloDocument& Doc) {
  // Membership in this set is the test for a live element: the registry owns the elements, so a
  // pointer that is not in it refers to nothing the document still holds.
  std::set<const TTesseloElement*> registered;
  for (const auto& el : Doc.Registry()) registered.insert(el.get());
  // A std::function, because the lambda has to call itself by name. A failed ASSERT returns only
  // from the current call, so a caller that must stop has to check for fatal failures itself.
  const std::function<void(const TTesseloElement&)> walk = [&](const TTesseloElement& El) {
    ASSERT_TRUE(registered.count(&El));
    for (const TTesseloElement* child : El.Children()) {
      ASSERT_EQ(child->Parent(), &El);
      walk(*child);
    }
  };
  if (Doc.Root) walk(*Doc.Root);
  // Each of the three may be null. They are only looked up in the set and not followed, so a stale
  // pointer is reported without being read.
  for (const TTesseloElement* p : {Doc.Hovered, Doc.Focused, Doc.Pressed}) {
    if (p) {
      ASSERT_TRUE(registered.count(p));
    }
  }
  const std::function<void(const TTesseloRenderItem&)> items = [&](const TTesseloRenderItem& Item) {
    ASSERT_TRUE(registered.count(Item.GetElement()));
    for (const TTesseloRenderItem* child : Item.GetChildren()) {
      ASSERT_EQ(child->GetParentItem(), &Item);
      items(*child);
    }
  };
  // A document whose root was removed has no render tree, which counts as consistent.
  if (Doc.RootRender()) items(*Doc.RootRender());
}

// Counts direct children only; an element with the same tag deeper down is not included.
size_t CountTag(const TTesseloElement& El, int32_t Tag) {
  size_t n = 0;
  for (const TTesseloElement* child : El.Children()) n += child->GetTag() == Tag ? 1 : 0;
  return n;
}

// Both trees hold the same elements with the same computed values, element by element.
void ExpectSameStyles(const TTesseloElement& A, const TTesseloElement& B, const std::string& Path) {
  ASSERT_EQ(A.GetTag(), B.GetTag()) << Path;
  // Font handles count the fonts in the order each document asked for them.
  TTesseloCssProperties b = B.Css();
  // The handle is overwritten in a copy, so the rest can be compared as a whole without touching
  // the element of the second document.
  b.FontHandle = A.Css().FontHandle;
  EXPECT_TRUE(A.Css().SameValues(b)) << Path;
  // Equal counts are required before the loop, which uses one index for both lists. The path grows
  // by the child's index, so "html/1/0" in a failure names the first child of the root's second
  // child.
  ASSERT_EQ(A.Children().size(), B.Children().size()) << Path;
  for (size_t i = 0; i < A.Children().size(); ++i)
    ExpectSameStyles(*A.Children()[i], *B.Children()[i], Path + "/" + std::to_string(i));
}

TEST(DomEditTest, AClassChangeThenARebuildGivesWhatAFreshBuildOfTheChangedPageGives) {
  // Classes change on the element with id "t" from Before to After; the page built with
  // After from the start is the reference. Rules name the class in the subject, left of a
  // descendant or child combinator, through a sibling combinator, inside :not(), as an
  // attribute, with a custom property that descendants use, or not at all.
  struct TCase {
    const char* Name;
    const char* Sheet;
    const char* Before;
    const char* After;
  };
  // The values cover a class that appears, one that goes and one replaced by others. "off on2"
  // must no longer match .on, since a class is compared as a whole word, and in "unnamed class"
  // neither value matches the rule.
  const TCase cases[] = {
      {"descendant on", ".on td { color: red; padding: 3px 5px }", "", "on"},
      {"descendant off", ".on td { color: red; padding: 3px 5px }", "on", ""},
      {"unnamed class", ".on td { color: red }", "x", "y"},
      {"subject inherits", ".on { font-size: 24px; color: blue } p { margin: 1em }", "", "on"},
      {"universal descendant", ".on * { margin-left: 7px }", "on", "off on2"},
      {"child", ".on > body { margin: 20px } .on2 > body { margin: 3px }", "on", "on2"},
      {"tag and class", "span.s { margin-left: 4px } .on span.s { margin-left: 9px }", "", "on"},
      {"custom property", ".on { --w: 60px } td { width: var(--w, 10px) }", "", "on"},
      {"not", "td:not(.on td) { color: green } :not(.on) > body { padding: 2px }", "", "on"},
      {"attribute", "[class~=on] td { color: red } [class] p { margin: 0 }", "", "on"},
      {"display", ".on tr { display: block } .on p { display: none }", "", "on"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The two pages differ only in the class on the html element, so any difference in the result
    // comes from how the change was applied.
    const auto page = [&](const char* Class) {
      return std::string("<!DOCTYPE html><html id=t class='") + Class + "'><head><style>body { font: 16px/20px 'Box Test' } " +
             c.Sheet +
             "</style></head><body><p id=p>text <span class=s id=s>in</span></p><table><tr id=r><td id=d1>1</td>"
             "<td id=d2><span class=s id=s2>x</span></td></tr></table></body></html>";
    };
    TBuiltDocument built = Build(page(c.Before), {}, true, std::make_unique<TBoxFontContainer>());
    // Laying out before the change makes the rebuild replace styles and boxes that already exist,
    // as it would on a page in use.
    built.Doc->Render(400);
    built.ById("t").SetAttr("class", c.After);
    built.Doc->Rebuild();
    built.Doc->Render(400);
    TBuiltDocument fresh = Build(page(c.After), {}, true, std::make_unique<TBoxFontContainer>());
    fresh.Doc->Render(400);
    ExpectSameStyles(*built.Doc->Root, *fresh.Doc->Root, "html");
    // Comparing the boxes as JSON text covers the layout in one check and shows both versions when
    // they differ.
    EXPECT_EQ(TessBoxesJson(TessElementBoxes(*built.Doc)), TessBoxesJson(TessElementBoxes(*fresh.Doc)));
    ExpectConsistent(*built.Doc);
  }
}

// Several changes are collected before a single Rebuild, which must act on the final attributes
// and not on the states in between.
TEST(DomEditTest, ClassChangesOnSeveralElementsAndSiblingsBeforeOneRebuildGiveTheFreshBuild) {
  // Two elements change, one of them twice, and a rule reaches later siblings.
  const auto page = [](const char* A, const char* B) {
    return std::string("<!DOCTYPE html><style>body { font: 16px/20px 'Box Test' } .a + p { margin-left: 9px }"
                       " .b span { padding-left: 6px } .a ~ div span { color: red }</style><body><p id=p1 class='") +
           A + "'>one</p><p id=p2>two <span>s</span></p><div id=d class='" + B + "'><span>x</span></div></body>";
  };
  TBuiltDocument built = Build(page("", ""), {}, true, std::make_unique<TBoxFontContainer>());
  built.Doc->Render(400);
  // p1 goes from no class over "b" to "a", and only "a" may count. In the end p2 gets the 9 px
  // margin as the sibling after .a, and the span in d gets both the padding from .b and the red
  // from the .a before it.
  built.ById("p1").SetAttr("class", "b");
  built.ById("d").SetAttr("class", "b");
  built.ById("p1").SetAttr("class", "a");
  built.Doc->Rebuild();
  built.Doc->Render(400);
  TBuiltDocument fresh = Build(page("a", "b"), {}, true, std::make_unique<TBoxFontContainer>());
  fresh.Doc->Render(400);
  ExpectSameStyles(*built.Doc->Root, *fresh.Doc->Root, "html");
  EXPECT_EQ(TessBoxesJson(TessElementBoxes(*built.Doc)), TessBoxesJson(TessElementBoxes(*fresh.Doc)));
  ExpectConsistent(*built.Doc);
}

// Ids match in either case, but the name of an anchor has to match exactly. FindAnchorTarget
// accepts both kinds: "p" is found by its id and "Part" by its name.
TEST(DomEditTest, ElementsAreFoundByIdIgnoringCase) {
  TBuiltDocument built = Build("<div id=main>x</div><p id=other>y</p>");
  EXPECT_EQ(built.Doc->GetElementById("MAIN"), &built.ById("main"));
  EXPECT_EQ(built.Doc->GetElementById("nothing"), nullptr);
  TBuiltDocument anchors = Build("<a name=Part>x</a><p id=p>y</p>");
  EXPECT_EQ(anchors.Doc->FindAnchorTarget("p"), &anchors.ById("p"));
  ASSERT_NE(anchors.Doc->FindAnchorTarget("Part"), nullptr);
  EXPECT_EQ(anchors.Doc->FindAnchorTarget("Part")->GetTagName(), "a");
  EXPECT_EQ(anchors.Doc->FindAnchorTarget("part"), nullptr);  // names compare exactly
}

TEST(DomEditTest, InnerHtmlReplacesTheContentAndItsStyleAppliesAfterTheRebuild) {
  TBuiltDocument built = Build("<table><tr><td id=cell>old <i>text</i></td></tr></table><div id=d></div><p id=p>a</p>");
  int changes = 0;
  // Counts the notifications. The test makes three SetInnerHtml calls and expects three in total,
  // one for each call.
  built.Doc->OnChange = [&](TTesseloDocument*) { ++changes; };
  TTesseloHtmlTag& cell = built.ById("cell");
  // Only the children of the cell are replaced. The cell itself stays registered, so the reference
  // to it is still good afterwards.
  built.Doc->SetInnerHtml(&cell, "<b id=b>new</b> words");
  EXPECT_EQ(ChildText(cell), "new words");
  EXPECT_EQ(built.Doc->GetElementById("b")->Parent(), &cell);
  EXPECT_EQ(changes, 1);
  ExpectConsistent(*built.Doc);

  // The new sheet sits in a div that has nothing to do with p, yet it colours p without a separate
  // call to Rebuild. Emptying the div takes the rule away again, so the styles follow the sheets
  // that are in the tree at the time.
  built.Doc->SetInnerHtml(&built.ById("d"), "<style>p { color: #ff0000 }</style>");
  EXPECT_EQ(built.Css("p").Color, TTesseloWebColor::Create(255, 0, 0, 255));
  built.Doc->SetInnerHtml(&built.ById("d"), "");
  EXPECT_TRUE(built.ById("d").Children().empty());
  EXPECT_NE(built.Css("p").Color, TTesseloWebColor::Create(255, 0, 0, 255));
  EXPECT_EQ(changes, 3);
  ExpectConsistent(*built.Doc);
}

TEST(DomEditTest, RebuildsKeepOneGeneratedElementAndDoNotPileUpAnonymousBoxes) {
  // Anonymous table boxes, and the anonymous blocks around the inline runs of a box that
  // also holds blocks, belong to one render tree.
  TBuiltDocument built = Build(
      "<style>body { margin: 0; font: 16px/20px 'Box Test' } p::before { content: 'x' } span { display: table-cell }"
      "</style><p id=p>a</p><div><span>1</span></div><div id=mixed>words <p id=inner>block</p> more <b id=b>bold</b>"
      "</div>",
      {}, true, std::make_unique<TBoxFontContainer>());
  built.Doc->Render(400);
  const auto boxes = TessBoxesJson(TessElementBoxes(*built.Doc));
  // Taken after the first layout, when the generated element and the anonymous boxes exist. Each
  // rebuild makes them anew, so the number stays the same only if the old ones are freed.
  const size_t registered = built.Doc->Registry().size();
  for (int i = 0; i < 3; ++i) {
    built.Doc->Rebuild();
    built.Doc->Render(400);
  }
  EXPECT_EQ(CountTag(built.ById("p"), tsid__tag_before), 1u);
  EXPECT_EQ(built.Doc->Registry().size(), registered);
  EXPECT_EQ(TessBoxesJson(TessElementBoxes(*built.Doc)), boxes);
  ExpectConsistent(*built.Doc);
  // No element points to a parent that is not registered any more.
  std::set<const TTesseloElement*> registeredSet;
  for (const auto& el : built.Doc->Registry()) registeredSet.insert(el.get());
  // This goes through the registry and not down from the root, and so also reaches registered
  // elements that are not in the tree, which ExpectConsistent does not visit.
  for (const auto& el : built.Doc->Registry()) {
    if (el->Parent()) {
      EXPECT_TRUE(registeredSet.count(el->Parent()));
    }
  }
}

TEST(DomEditTest, InnerHtmlOfAStyleElementReplacesItsSheet) {
  TBuiltDocument built = Build(
      "<style>#p { height: 50px }</style><body style='margin:0;font:16px/20px \"Box Test\"'><p id=p>x</p>",
      {}, true, std::make_unique<TBoxFontContainer>());
  // Renders again on each call, so the height always reflects the sheet as it is after the last
  // edit.
  const auto heightOfP = [&] {
    built.Doc->Render(400);
    return TessElementBoxes(*built.Doc).at("p").Height;
  };
  EXPECT_EQ(heightOfP(), 50);
  // The style element has no id to look it up by, so it is found by its tag.
  TTesseloElement* style = nullptr;
  for (const auto& el : built.Doc->Registry())
    if (el->GetTag() == tsid_style) style = el.get();
  ASSERT_NE(style, nullptr);
  // The content of a style element is taken as CSS text. The old rule has to go along with it, or
  // p could keep its 50 px.
  built.Doc->SetInnerHtml(style, "#p { height: 30px }");
  EXPECT_EQ(heightOfP(), 30);
  // No rule names p any more, so its height is that of its content, one line of 20 px.
  built.Doc->SetInnerHtml(style, "#q { height: 5px }");
  EXPECT_EQ(heightOfP(), 20);
  ExpectConsistent(*built.Doc);
}

TEST(DomEditTest, RemovingTheHoveredFocusedOrRootElementLeavesNoDanglingPointer) {
  TBuiltDocument built = Build("<div id=a><p id=b>x</p></div><p id=c>y</p>");
  built.Doc->Hovered = &built.ById("b");
  built.Doc->Focused = &built.ById("b");
  // The removed element is the parent of the hovered and focused one, so the pointers must be
  // cleared for descendants too.
  built.Doc->RemoveElement(&built.ById("a"));
  EXPECT_EQ(built.Doc->Hovered, nullptr);
  EXPECT_EQ(built.Doc->Focused, nullptr);
  EXPECT_EQ(built.Doc->GetElementById("b"), nullptr);
  ExpectConsistent(*built.Doc);

  // Without a root the document must stay usable: Changed has nothing to style, and Render returns
  // 0.
  built.Doc->RemoveElement(built.Doc->Root);
  EXPECT_EQ(built.Doc->Root, nullptr);
  EXPECT_EQ(built.Doc->RootRender(), nullptr);
  built.Doc->Changed();
  EXPECT_EQ(built.Doc->Render(500), 0);
}

// Applies random inserts, removals, content replacements and class changes to one document and
// checks the whole of it after each step.
TEST(DomEditTest, SeededRandomEditsKeepTheDocumentConsistent) {
  TBuiltDocument built = Build(
      "<style>li::before { content: counter(list-item) } .c { display: table-cell } .r { display: table-row }</style>"
      "<div id=top><ul><li>one</li></ul><table><tr><td>x</td></tr></table></div>");
  // With a fixed seed and plain remainders for the choices, the sequence of random numbers is the
  // same in every run, so the step number in a failure is enough to find it again.
  std::mt19937 rng(31);
  const char* const tags[] = {"div", "span", "p", "li", "td", "tr", "b"};
  // Some fragments are malformed on purpose of the test: cells and rows without a table, an empty
  // text and a list that is never closed.
  const char* const fragments[] = {"a <b>b</b>", "<td>c</td>", "<tr><td>d</td></tr>", "<p class=c>e</p>", "", "<ul><li>f"};
  const char* const classes[] = {"c", "r", "", "c r"};
  for (int step = 0; step < 10000; ++step) {
    // The targets: the tag elements of the DOM tree (not the anonymous boxes nor generated ones).
    std::vector<TTesseloElement*> tags_;
    // A generated element is left out together with everything below it, and so are elements that
    // are not tags, such as words and spaces.
    const std::function<void(TTesseloElement*)> collect = [&](TTesseloElement* El) {
      const int32_t t = El->GetTag();
      if (!dynamic_cast<TTesseloHtmlTag*>(El) || t == tsid__tag_before || t == tsid__tag_after) return;
      tags_.push_back(El);
      for (TTesseloElement* child : El->Children()) collect(child);
    };
    // The root is there at each step, because the removal below spares it and the other edits
    // leave it in place.
    collect(built.Doc->Root);
    ASSERT_FALSE(tags_.empty());
    TTesseloElement* target = tags_[rng() % tags_.size()];
    switch (rng() % 4) {
      case 0: {
        TTesseloElement* el = built.Doc->CreateElement(tags[rng() % std::size(tags)], nullptr);
        const TTesseloElementList& kids = target->Children();
        // The new element goes before a random child of the target, or in as its only child when
        // the target is empty and the reference is null.
        target->InsertBefore(el, kids.empty() ? nullptr : kids[rng() % kids.size()]);
        built.Doc->Changed();
        break;
      }
      case 1:
        // The root and very small trees are spared. The step then edits nothing but is still
        // checked.
        if (tags_.size() > 3 && target != built.Doc->Root) built.Doc->RemoveElement(target);
        break;
      case 2: built.Doc->SetInnerHtml(target, fragments[rng() % std::size(fragments)]); break;
      default:
        target->SetAttr("class", classes[rng() % std::size(classes)]);
        // Leaves a pointer to an element that a later step may remove or replace, so that its
        // clearing is tested in many situations.
        built.Doc->Hovered = target;
        built.Doc->Changed();
        break;
    }
    // The assertions in the helper end only the helper, so this wrapper is needed to stop the test
    // at the first broken step.
    ASSERT_NO_FATAL_FAILURE(ExpectConsistent(*built.Doc)) << "step " << step;
    // Inserts and fragments keep adding elements. Going back to a small page above 400 keeps the
    // full check after each of the 10000 steps short.
    if (built.Doc->Registry().size() > 400)
      built.Doc->SetInnerHtml(built.Doc->Root, "<body><div>reset <span>x</span></div></body>");
  }
}

}  // namespace
}  // namespace orv::tesselo::test
