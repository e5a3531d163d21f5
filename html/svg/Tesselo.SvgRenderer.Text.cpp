// Text and images of TTesseloSvgRendererBase: text chunks with their anchors, tspans with
// their offsets and per-character positions, and the image element. Text lies on one line per
// chunk: no wrapping, no text on a path, no per-character rotation.
#include "base/Base.Strings.h"
#include "html/css/Tesselo.UTF8.h"
#include "html/svg/Tesselo.SvgRenderer.h"

namespace orv::tesselo {

namespace {

// Gathers text in document order through all nested elements, leaving out the subtrees of desc,
// title and metadata. Out is added to, not cleared.
void CollectText(const TDOMNode* Node, std::string& Out) {
  for (const TDOMNode* c = Node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType == 1) {
      const std::string name = SvgElementName(static_cast<const TDOMElement*>(c));
      if (name != "desc" && name != "title" && name != "metadata") CollectText(c, Out);
    } else {
      Out += c->NodeValue;
    }
  }
}

// Tells an attribute that is present but empty from one that is missing, which the returned string
// alone may not show.
bool HasAttr(const TDOMElement* Node, const char* Name) { return Node->Attributes->GetNamedItem(Name) != nullptr; }

}  // namespace

std::string CollectAllText(const TDOMNode* Node) {
  std::string out;
  if (Node != nullptr) CollectText(Node, out);
  return out;
}

// Cleans one text node. MeasureTextChunkWidth and RenderTextChunkContents both use it with the
// same flag, which keeps measured and drawn text equal.
std::string NormalizeTextNode(std::string_view S, bool Preserve) {
  std::string out;
  out.reserve(S.size());
  if (Preserve) {
    for (const char c : S) out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    return out;
  }
  for (const char c : S) {
    // Line breaks vanish instead of becoming spaces: "a\nb" gives "ab", while "a\n  b" gives "a b"
    // because the run of spaces shrinks to one.
    if (c == '\n' || c == '\r') continue;
    const char d = c == '\t' ? ' ' : c;
    if (d == ' ' && !out.empty() && out.back() == ' ') continue;
    out += d;
  }
  // The cast to unsigned matters: bytes of multi-byte UTF-8 characters can be negative as plain
  // char and would be trimmed as if they were spaces.
  size_t a = 0;
  size_t b = out.size();
  while (a < b && static_cast<unsigned char>(out[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(out[b - 1]) <= 32) --b;
  return out.substr(a, b - a);
}

void TTesseloSvgRendererBase::RenderText(const TDOMElement* Node, const TTesseloSvgState& State) {
  const std::string all = CollectAllText(Node);
  // Text is scanned and measured again wherever it is used: its length counts as work.
  if (Trim(all).empty() || !ChargePaintWork(int64_t(all.size() / kSvgStyleBytesPerWorkUnit))) return;
  float x = ParseSvgLengthEm(GetAttr(Node, "x", "0"), State.FontSize);
  float y = ParseSvgLengthEm(GetAttr(Node, "y", "0"), State.FontSize);
  if (HasAttr(Node, "dx")) x += ParseSvgLengthEm(Node->GetAttribute("dx"), State.FontSize);
  if (HasAttr(Node, "dy")) y += ParseSvgLengthEm(Node->GetAttribute("dy"), State.FontSize);
  const bool pushed = BeginFrame(Node, State);
  RenderTextChunk(Node, State, x, y);
  EndFrame(pushed);
}

// Measures the whole chunk first, since the anchor shift must be known before the first run is
// drawn. X and Y are references and come back as the position after the text.
void TTesseloSvgRendererBase::RenderTextChunk(const TDOMElement* Node, const TTesseloSvgState& State, float& X,
                                              float& Y) {
  const float w = MeasureTextChunkWidth(Node, State);
  // At X = 100 with a width of 40, value 2 starts the text at 80 and value 1 at 60; other values
  // leave X alone.
  if (State.TextAnchor == 2) X -= w * 0.5f;
  if (State.TextAnchor == 1) X -= w;
  RenderTextChunkContents(Node, State, X, Y);
}

float TTesseloSvgRendererBase::MeasureTextChunkWidth(const TDOMElement* Node, const TTesseloSvgState& State) {
  float w = 0;
  for (const TDOMNode* c = Node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != 1) {
      const std::string s = NormalizeTextNode(c->NodeValue, State.PreserveSpace);
      if (!s.empty()) w += DoMeasureTextRun(s, State);
      continue;
    }
    const auto* el = static_cast<const TDOMElement*>(c);
    // A tspan with its own x starts a new chunk and is anchored separately, so its width must not
    // shift this one.
    if (SvgElementName(el) == "tspan" && !HasAttr(el, "x")) w += MeasureTextChunkWidth(el, InheritState(el, State));
  }
  return w;
}

void TTesseloSvgRendererBase::RenderTextChunkContents(const TDOMElement* Node, const TTesseloSvgState& State,
                                                      float& X, float& Y) {
  for (const TDOMNode* c = Node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != 1) {
      const std::string s = NormalizeTextNode(c->NodeValue, State.PreserveSpace);
      if (!s.empty()) {
        DoRenderTextRun(s, State, X, Y);
        // Advances by the same measure that the anchor used, so the drawn runs fill the width
        // computed before.
        X += DoMeasureTextRun(s, State);
      }
      continue;
    }
    const auto* span = static_cast<const TDOMElement*>(c);
    if (SvgElementName(span) != "tspan") continue;
    const TTesseloSvgState t = InheritState(span, State);
    // Em lengths of a span refer to the span's own font size, not to that of its parent.
    const auto length = [&](const char* Name) { return ParseSvgLengthEm(span->GetAttribute(Name), t.FontSize); };
    // Added before the span and taken off after it, so when nothing inside sets a vertical
    // position, the text that follows returns to the former baseline.
    Y += t.BaselineShift;
    if (HasAttr(span, "x")) {
      const TTesseloSingleArray xs = ParseSvgFloatList(span->GetAttribute("x"));
      if (xs.size() <= 1) {
        float cx = xs.empty() ? 0.0f : xs[0];
        float cy = HasAttr(span, "y") ? length("y") : Y;
        if (HasAttr(span, "dx")) cx += length("dx");
        if (HasAttr(span, "dy")) cy += length("dy");
        // cx and cy are changed by the call to the end of the span's text; copying them back makes
        // the next sibling continue from there.
        RenderTextChunk(span, t, cx, cy);
        X = cx;
        Y = cy;
      } else {
        const TTesseloSingleArray ys =
            HasAttr(span, "y") ? ParseSvgFloatList(span->GetAttribute("y")) : TTesseloSingleArray{Y};
        const float ox = HasAttr(span, "dx") ? length("dx") : 0.0f;
        const float oy = HasAttr(span, "dy") ? length("dy") : 0.0f;
        RenderTextPositioned(span, t, xs, ys, X, ox, oy, Y);
      }
    } else {
      // Without x the span stays in the current chunk, so its contents are drawn directly; going
      // through RenderTextChunk would apply the anchor a second time.
      if (HasAttr(span, "y")) Y = length("y");
      if (HasAttr(span, "dx")) X += length("dx");
      if (HasAttr(span, "dy")) Y += length("dy");
      RenderTextChunkContents(span, t, X, Y);
    }
    Y -= t.BaselineShift;
  }
}

// Places one character at each x of the list and draws the rest as a single run after the last.
// Nested elements are flattened and drawn with this State. Empty text leaves EndX and Y as they
// were.
void TTesseloSvgRendererBase::RenderTextPositioned(const TDOMElement* Node, const TTesseloSvgState& State,
                                                   const TTesseloSingleArray& XList, const TTesseloSingleArray& YList,
                                                   float& EndX, float OffsetX, float OffsetY, float& Y) {
  const std::string text = CollectAllText(Node);
  if (text.empty()) return;
  float curY = Y;
  float lastX = 0;
  int32_t pos = 1;
  std::string lastCh;
  size_t drawn = 0;
  for (size_t i = 0; i < XList.size(); ++i) {
    const int32_t start = pos;
    if (ReadUtf8Char(text, pos) == 0) break;
    // pos counts from 1 and ReadUtf8Char moves it past the whole character, so start - 1 is the
    // byte offset and pos - start the byte length.
    lastCh = text.substr(size_t(start - 1), size_t(pos - start));
    const float x = OffsetX + XList[i];
    // When the y list is shorter than the x list its last value repeats: x="0 10 20" with y="5"
    // puts all three characters at 5 plus OffsetY.
    curY = OffsetY + (i < YList.size() ? YList[i] : (!YList.empty() ? YList.back() : Y));
    DoRenderTextRun(lastCh, State, x, curY);
    lastX = x;
    ++drawn;
  }
  const size_t restStart = size_t(pos - 1);
  const bool remains = restStart < text.size() && text[restStart] != '\0';
  if (!remains) {
    EndX = drawn > 0 ? lastX + DoMeasureTextRun(lastCh, State) : 0.0f;
  } else {
    // With x="0 10" and the text "abcd", a is drawn at 0, b at 10 and "cd" at 10 plus the width of
    // b.
    const std::string rest = text.substr(restStart);
    const float w = DoMeasureTextRun(lastCh, State);
    DoRenderTextRun(rest, State, lastX + w, curY);
    EndX = lastX + w + DoMeasureTextRun(rest, State);
  }
  Y = curY;
}

// --------------------------------------------------------------------------- images

void TTesseloSvgRendererBase::RenderImage(const TDOMElement* Node, const TTesseloSvgState& State) {
  const float x = ParseSvgFloat(GetAttr(Node, "x", "0"));
  const float y = ParseSvgFloat(GetAttr(Node, "y", "0"));
  const float w = ParseSvgFloat(GetAttr(Node, "width", "0"));
  const float h = ParseSvgFloat(GetAttr(Node, "height", "0"));
  const std::string href = GetHref(Node);
  // An image without a reference or with a side that is not positive is dropped before a frame is
  // opened.
  if (href.empty() || !(w > 0) || !(h > 0)) return;
  bool masked = false;
  const bool pushed = BeginMaskedFrame(Node, State, masked);
  DoDrawImage(href, x, y, w, h);
  // Both results of BeginMaskedFrame go back here so that the frame is ended in the way it was
  // begun.
  EndMaskedFrame(pushed, masked);
}

}  // namespace orv::tesselo
