#include "html/layout/Tesselo.FormattingContext.h"

#include <algorithm>

#include "html/dom/Tesselo.Element.h"
#include "html/layout/Tesselo.RenderItem.h"

namespace orv::tesselo {

namespace {

// Top inclusive, bottom exclusive.
bool Covers(const TTesseloFloatedBox& F, float Y) { return F.Pos.Y <= Y && Y < F.Pos.Bottom(); }

}  // namespace

void TTesseloFormattingContext::Init() {
  CacheLineLeft.Init();
  CacheLineRight.Init();
  CurrentTop = 0;
  CurrentLeft = 0;
}

void TTesseloFormattingContext::AddFloat(const TTesseloFloatedBox& Box) {
  TTesseloFloatedBox f = Box;
  f.Pos.X += CurrentLeft;
  f.Pos.Y += CurrentTop;
  if (f.FloatSide == TTesseloElementFloat::efLeft) {
    // Equal keys keep insertion order: insert before the first strictly smaller right edge.
    auto it = std::find_if(FloatsLeft.begin(), FloatsLeft.end(),
                           [&](const TTesseloFloatedBox& o) { return o.Pos.Right() < f.Pos.Right(); });
    FloatsLeft.insert(it, f);
    CacheLineLeft.Invalidate();
  } else if (f.FloatSide == TTesseloElementFloat::efRight) {
    auto it = std::find_if(FloatsRight.begin(), FloatsRight.end(),
                           [&](const TTesseloFloatedBox& o) { return o.Pos.X > f.Pos.X; });
    FloatsRight.insert(it, f);
    CacheLineRight.Invalidate();
  }
}

void TTesseloFormattingContext::ClearFloats(int32_t Context) {
  const auto drop = [&](std::vector<TTesseloFloatedBox>& list, TTesseloPixelPixelCache& cache) {
    const auto end = std::remove_if(list.begin(), list.end(),
                                    [&](const TTesseloFloatedBox& f) { return f.Context >= Context; });
    if (end != list.end()) {
      list.erase(end, list.end());
      cache.Invalidate();
    }
  };
  drop(FloatsLeft, CacheLineLeft);
  drop(FloatsRight, CacheLineRight);
}

float TTesseloFormattingContext::GetFloatsHeight(TTesseloElementFloat FloatSide) const {
  using enum TTesseloElementClear;
  float h = CurrentTop;
  const auto visit = [&](const std::vector<TTesseloFloatedBox>& list) {
    for (const TTesseloFloatedBox& f : list) {
      const bool counts =
          FloatSide == TTesseloElementFloat::efNone ||
          (FloatSide == TTesseloElementFloat::efLeft && (f.ClearSide == ecLeft || f.ClearSide == ecBoth)) ||
          (FloatSide == TTesseloElementFloat::efRight && (f.ClearSide == ecRight || f.ClearSide == ecBoth));
      if (!counts) continue;
      h = std::max(h, FloatSide == TTesseloElementFloat::efNone ? f.Pos.Bottom() : f.Pos.Y);
    }
  };
  visit(FloatsLeft);
  visit(FloatsRight);
  return std::max(0.0f, h - CurrentTop);
}

float TTesseloFormattingContext::GetLeftFloatsHeight() const {
  float h = 0;
  for (const TTesseloFloatedBox& f : FloatsLeft) h = std::max(h, f.Pos.Bottom());
  return h - CurrentTop;
}

float TTesseloFormattingContext::GetRightFloatsHeight() const {
  float h = 0;
  for (const TTesseloFloatedBox& f : FloatsRight) h = std::max(h, f.Pos.Bottom());
  return h - CurrentTop;
}

float TTesseloFormattingContext::GetLineLeft(float Y) {
  const float y = Y + CurrentTop;
  if (CacheLineLeft.Valid && CacheLineLeft.Key == y) return std::max(0.0f, CacheLineLeft.Value - CurrentLeft);
  float xx = 0;
  for (const TTesseloFloatedBox& f : FloatsLeft)
    if (Covers(f, y)) xx = std::max(xx, f.Pos.Right());
  CacheLineLeft.SetValue(y, xx);
  return std::max(0.0f, xx - CurrentLeft);
}

float TTesseloFormattingContext::GetLineRight(float Y, float DefRight) {
  const float y = Y + CurrentTop;
  float d = DefRight + CurrentLeft;
  if (CacheLineRight.Valid && CacheLineRight.Key == y) {
    if (CacheLineRight.UserFlag) return d - CurrentLeft;
    return std::max(0.0f, std::min(CacheLineRight.Value, d) - CurrentLeft);
  }
  bool isDefault = true;
  for (const TTesseloFloatedBox& f : FloatsRight)
    if (Covers(f, y)) {
      isDefault = false;
      d = std::min(d, f.Pos.X);
    }
  CacheLineRight.SetValue(y, d);
  CacheLineRight.UserFlag = isDefault;
  return std::max(0.0f, d - CurrentLeft);
}

void TTesseloFormattingContext::GetLineLeftRight(float Y, float DefRight, float& LineLeft, float& LineRight) {
  LineLeft = GetLineLeft(Y);
  LineRight = GetLineRight(Y, DefRight);
}

float TTesseloFormattingContext::FindNextLineTop(float Top, float Width, float DefRight) {
  const float y = Top + CurrentTop;
  const float r = DefRight + CurrentLeft;
  std::vector<float> points;
  const auto collect = [&](const std::vector<TTesseloFloatedBox>& list) {
    for (const TTesseloFloatedBox& f : list) {
      if (y <= f.Pos.Y) points.push_back(f.Pos.Y);
      if (y <= f.Pos.Bottom()) points.push_back(f.Pos.Bottom());
    }
  };
  collect(FloatsLeft);
  collect(FloatsRight);
  if (points.empty()) return Top;
  std::sort(points.begin(), points.end());
  float result = points.back();
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && points[i] == points[i - 1]) continue;
    float l = 0;
    float rr = 0;
    GetLineLeftRight(points[i] - CurrentTop, r - CurrentLeft, l, rr);
    if (rr - l >= Width) {
      result = points[i];
      break;
    }
  }
  return result - CurrentTop;
}

float TTesseloFormattingContext::GetClearedTop(TTesseloElementClear Clear, TTesseloElementFloat FloatSide,
                                               float Y) const {
  float h = 0;
  switch (Clear) {
    case TTesseloElementClear::ecLeft: h = GetLeftFloatsHeight(); break;
    case TTesseloElementClear::ecRight: h = GetRightFloatsHeight(); break;
    case TTesseloElementClear::ecBoth: h = GetFloatsHeight(TTesseloElementFloat::efNone); break;
    case TTesseloElementClear::ecNone:
      if (FloatSide == TTesseloElementFloat::efNone) return Y;
      h = GetFloatsHeight(FloatSide);
      break;
  }
  return h != 0 && h > Y ? h : Y;
}

void TTesseloFormattingContext::UpdateFloats(float DY, const void* Parent) {
  const auto* parentItem = static_cast<const TTesseloRenderItem*>(Parent);
  if (!parentItem || !parentItem->GetElement()) return;
  const TTesseloElement* parentEl = parentItem->GetElement();
  const auto move = [&](std::vector<TTesseloFloatedBox>& list, TTesseloPixelPixelCache& cache) {
    for (TTesseloFloatedBox& f : list) {
      const auto* item = static_cast<const TTesseloRenderItem*>(f.El);
      if (item && item->GetElement() && item->GetElement()->IsAncestor(parentEl)) {
        f.Pos.Y += DY;
        cache.Invalidate();
      }
    }
  };
  move(FloatsLeft, CacheLineLeft);
  move(FloatsRight, CacheLineRight);
}

float TTesseloFormattingContext::FindMinLeft(float Y, int32_t Context) const {
  const float y = Y + CurrentTop;
  float x = CurrentLeft;
  for (const TTesseloFloatedBox& f : FloatsLeft)
    if (Covers(f, y) && f.Context == Context) x += f.Pos.Width;
  return std::max(0.0f, x - CurrentLeft);
}

float TTesseloFormattingContext::FindMinRight(float Y, float Right, int32_t Context) const {
  const float y = Y + CurrentTop;
  float x = Right + CurrentLeft;
  for (const TTesseloFloatedBox& f : FloatsRight)
    if (Covers(f, y) && f.Context == Context) x -= f.Pos.Width;
  return std::max(0.0f, x - CurrentLeft);
}

}  // namespace orv::tesselo
