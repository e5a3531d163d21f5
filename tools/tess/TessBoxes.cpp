/*
 * Walks the render tree from its root, carrying down the page position of the parent's content
 * box, and gathers one border box per id in a map. The map is then written as JSON, sorted by id,
 * so equal layouts give equal text. Several render items may carry the same id, and their boxes
 * are merged.
 */
#include "tools/tess/TessBoxes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "html/css/Tesselo.CssProperties.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"
#include "html/layout/Tesselo.RenderTable.h"

namespace orv::tesselo {

namespace {

constexpr uint8_t kPositionFixed = 3;  // keyword ordinal of the computed style

TTesseloPosition Union(const TTesseloPosition& A, const TTesseloPosition& B) {
  const float x = std::min(A.X, B.X);
  const float y = std::min(A.Y, B.Y);
  return TTesseloPosition::Create(x, y, std::max(A.Right(), B.Right()) - x, std::max(A.Bottom(), B.Bottom()) - y);
}

// Item's content box is at its Pos from (X, Y), the page position of its parent's content box.
void CollectBoxes(TTesseloRenderItem& Item, float X, float Y, std::map<std::string, TTesseloPosition>& Out) {
  // A skipped item drops its whole subtree, ids of its descendants included.
  if (Item.Skip) return;
  const TTesseloElement* el = Item.GetElement();
  // A fixed box is laid out in viewport coordinates, which are the page's at scroll 0.
  if (el && el->Css().Position == kPositionFixed) X = Y = 0;
  const bool tablePart = dynamic_cast<TTesseloRenderTableRow*>(&Item) || dynamic_cast<TTesseloRenderTablePart*>(&Item);
  const std::string id = el ? el->GetAttr("id", "") : std::string();
  if (!id.empty()) {
    // Pos describes the content box, so padding and border are added outside it: with X 0, Pos.X
    // 20, left padding 5 and left border 1, the box starts at 14.
    TTesseloPosition box = TTesseloPosition::Create(
        X + Item.Pos.X - Item.Padding().Left - Item.Borders().Left, Y + Item.Pos.Y - Item.Padding().Top - Item.Borders().Top,
        Item.Pos.Width + Item.Padding().Width() + Item.Borders().Width(),
        Item.Pos.Height + Item.Padding().Height() + Item.Borders().Height());
    std::vector<TTesseloPosition> fragments;
    if (el->Css().Display == kDisplayInline) Item.GetInlineBoxes(fragments);
    if (!fragments.empty()) {
      box = fragments.front();
      for (const TTesseloPosition& f : fragments) box = Union(box, f);
      // The fragments are relative to the parent's content box, as Pos is, so the union is shifted
      // by X and Y only. Without fragments the box computed above stands.
      box.MoveTo(box.X + X, box.Y + Y);
    }
    const auto it = Out.find(id);
    if (it == Out.end())
      Out.emplace(id, box);
    else
      it->second = Union(it->second, box);
  }
  // The children of a row or row group keep the incoming origin; adding its Pos would shift the
  // cells twice.
  const float cx = tablePart ? X : X + Item.Pos.X;
  const float cy = tablePart ? Y : Y + Item.Pos.Y;
  for (TTesseloRenderItem* child : Item.GetChildren()) CollectBoxes(*child, cx, cy, Out);
}

std::string Number(float V) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", double(V));
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // 100 prints as "100.000" and shrinks to "100." and then "100"; -0.0001 prints as "-0.000" and
  // ends as "-0", which becomes "0".
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string JsonString(const std::string& S) {
  std::string out = "\"";
  for (const char c : S) {
    if (c == '"' || c == '\\') out += '\\';
    // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
    // characters, so UTF-8 text passes through unchanged.
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::map<std::string, TTesseloPosition> TessElementBoxes(const TTesseloDocument& Doc) {
  std::map<std::string, TTesseloPosition> boxes;
  if (TTesseloRenderItem* root = Doc.RootRender()) CollectBoxes(*root, 0, 0, boxes);
  return boxes;
}

std::string TessBoxesJson(const std::map<std::string, TTesseloPosition>& Boxes) {
  std::string out = "{";
  bool first = true;
  for (const auto& [id, b] : Boxes) {
    out += first ? "\n " : ",\n ";
    first = false;
    out += JsonString(id) + ": [" + Number(b.X) + ", " + Number(b.Y) + ", " + Number(b.Width) + ", " +
           Number(b.Height) + "]";
  }
  return out + "\n}\n";
}

}  // namespace orv::tesselo
