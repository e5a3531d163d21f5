// Paint servers and filters of TTesseloSvgRendererBase: gradient definitions and their href
// chains, pattern definitions, and the colour-matrix filter.
#include <algorithm>
#include <cmath>

#include "base/Base.Strings.h"
#include "html/svg/Tesselo.SvgRenderer.h"

namespace orv::tesselo {

namespace {

// Gradient and pattern href chains end after this many links, so a cycle ends.
constexpr int kSvgMaxHrefLinks = 10;

float Clamp01(float V) { return V < 0 ? 0 : (V > 1 ? 1 : V); }

}  // namespace

// Registers a gradient under its id. One without an id is dropped, since nothing could refer to
// it, and when an id occurs twice the first definition stays. Missing units, coordinates,
// transform and stops are only flagged or left empty here; ResolveGradientStops fills them from
// the reference.
void TTesseloSvgRendererBase::ParseGradient(const TDOMElement* Node, bool Radial) {
  if (!Gradients) Gradients = std::make_unique<std::unordered_map<std::string, std::unique_ptr<TTesseloSvgGradient>>>();
  const std::string id = Node->GetAttribute("id");
  if (id.empty() || Gradients->count(id) != 0) return;
  auto g = std::make_unique<TTesseloSvgGradient>();
  g->Id = id;
  g->IsRadial = Radial;
  const std::string units = Node->GetAttribute("gradientUnits");
  // Kept apart from the value, so units written out as objectBoundingBox still count as given and
  // are not replaced by those of a referenced gradient.
  g->HasUnits = !units.empty();
  g->UserSpaceOnUse = LowerCase(units) == "userspaceonuse";
  const std::string href = GetHref(Node);
  // The '#' is cut off because the map is keyed by the bare id; an href that is not a local
  // fragment leaves the gradient without a reference.
  if (!href.empty() && href[0] == '#') g->Href = href.substr(1);
  g->GradientTransform = Node->GetAttribute("gradientTransform");
  g->HasTransform = !g->GradientTransform.empty();
  const auto coord = [&](const char* Name, float Default) {
    const TDOMNode* a = Node->Attributes->GetNamedItem(Name);
    if (a == nullptr) return Default;
    g->HasCoords = true;
    return ParseSvgFloat(a->NodeValue);
  };
  if (Radial) {
    g->CX = coord("cx", 0.5f);
    g->CY = coord("cy", 0.5f);
    g->R = coord("r", 0.5f);
    g->FX = ParseSvgFloat(GetAttr(Node, "fx", "-1"));
    g->FY = ParseSvgFloat(GetAttr(Node, "fy", "-1"));
  } else {
    g->X1 = coord("x1", 0);
    g->Y1 = coord("y1", 0);
    g->X2 = coord("x2", 1);
    g->Y2 = coord("y2", 0);
  }
  ForEachSvgChildElement(Node, [&](const TDOMElement* stop) {
    if (SvgElementName(stop) != "stop") return;
    TTesseloSvgGradientStop s;
    s.Offset = Clamp01(ParseSvgFloat(GetAttr(stop, "offset", "0")));
    const std::string style = stop->GetAttribute("style");
    std::string colour = stop->GetAttribute("stop-color");
    if (colour.empty()) colour = ParseStyleAttribute(style, "stop-color");
    if (colour.empty()) colour = "black";
    // An unreadable colour still gives a stop, in black, so the gradient keeps its number of
    // stops.
    if (!ParseSvgColor(colour, s.Color)) s.Color = TTesseloWebColor::Black();
    std::string opacity = stop->GetAttribute("stop-opacity");
    if (opacity.empty()) opacity = ParseStyleAttribute(style, "stop-opacity");
    const float o = opacity.empty() ? 1.0f : Clamp01(ParseSvgFloat(opacity));
    // Stop opacity multiplies the alpha the colour already has: alpha 128 with opacity 0.5 is
    // stored as 64.
    s.Color.A = uint8_t(SvgRoundClamped(float(s.Color.A) * o, 0, 255, 0));
    g->Stops.push_back(s);
  });
  (*Gradients)[id] = std::move(g);
}

// Completes a gradient in place from its href chain and returns it, or null when the id is unknown
// or no stop turns up. The map keeps ownership of the result. What was inherited stays written in
// the entry, so a later call finds the flags set and has less to walk.
TTesseloSvgGradient* TTesseloSvgRendererBase::ResolveGradientStops(const std::string& Id) {
  if (!Gradients) return nullptr;
  const auto it = Gradients->find(Id);
  if (it == Gradients->end()) return nullptr;
  TTesseloSvgGradient* g = it->second.get();
  const TTesseloSvgGradient* link = g;
  for (int n = 0; n < kSvgMaxHrefLinks && !link->Href.empty(); ++n) {
    const auto r = Gradients->find(link->Href);
    if (r == Gradients->end()) break;
    const TTesseloSvgGradient* ref = r->second.get();
    // Value and flag are copied together. When the referenced gradient lacks the property as well,
    // the flag stays false and the next link can still supply it; once it is true, links further
    // away can't override the nearer one.
    if (!g->HasUnits) {
      g->UserSpaceOnUse = ref->UserSpaceOnUse;
      g->HasUnits = ref->HasUnits;
    }
    if (!g->HasCoords) {
      g->X1 = ref->X1;
      g->Y1 = ref->Y1;
      g->X2 = ref->X2;
      g->Y2 = ref->Y2;
      g->CX = ref->CX;
      g->CY = ref->CY;
      g->R = ref->R;
      g->FX = ref->FX;
      g->FY = ref->FY;
      g->HasCoords = ref->HasCoords;
    }
    if (!g->HasTransform) {
      g->GradientTransform = ref->GradientTransform;
      g->HasTransform = ref->HasTransform;
    }
    if (g->Stops.empty() && !ref->Stops.empty() && ref != g) g->Stops = ref->Stops;
    if (g->HasUnits && g->HasCoords && g->HasTransform && !g->Stops.empty()) break;
    link = ref;
  }
  return g->Stops.empty() ? nullptr : g;
}

// Stores the colour matrix of a filter's first usable feColorMatrix, looking at direct children in
// document order. Later primitives are not looked at once it is found. Without one nothing is
// stored; a second filter with the same id replaces the first, unlike gradients.
void TTesseloSvgRendererBase::ParseFilter(const TDOMElement* Node) {
  const std::string id = Node->GetAttribute("id");
  if (id.empty()) return;
  const TDOMElement* matrixNode = nullptr;
  for (const TDOMNode* c = Node->FirstChild; c != nullptr && matrixNode == nullptr; c = c->NextSibling) {
    if (c->NodeType != 1) continue;
    const auto* el = static_cast<const TDOMElement*>(c);
    const std::string name = SvgElementName(el);
    if (name == "feblend" || name == "feflood" || name == "feoffset" || name == "fegaussianblur" ||
        name == "fecomposite" || name == "femerge") {
      return;  // a primitive we cannot apply comes first: the filter has no effect
    }
    if (name != "fecolormatrix") continue;
    // A matrix fed by the source's alpha doesn't act on the picture's colours, so the search goes
    // on to the next primitive.
    if (LowerCase(Trim(el->GetAttribute("in"))) == "sourcealpha") continue;
    matrixNode = el;
  }
  if (matrixNode == nullptr) return;
  const std::string type = LowerCase(Trim(GetAttr(matrixNode, "type", "matrix")));
  const std::string values(Trim(matrixNode->GetAttribute("values")));
  TTesseloSvgColorMatrix m;
  if (type == "matrix") {
    size_t i = 0;
    size_t n = 0;
    const auto sep = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ','; };
    // Runs of blanks and commas count as one separator. Reading stops at 20 numbers, four rows of
    // five, which also keeps the writes inside the matrix; a shorter list leaves the remaining
    // entries at their defaults.
    while (n < 20) {
      while (i < values.size() && sep(values[i])) ++i;
      if (i >= values.size()) break;
      const size_t start = i;
      while (i < values.size() && !sep(values[i])) ++i;
      m.M[n++] = ParseSvgFloat(std::string_view(values).substr(start, i - start));
    }
  } else if (type == "saturate") {
    const float s = Clamp01(ParseSvgFloat(values));
    // Blends between luminance and identity. At s = 1 the first row is 1, 0, 0; at s = 0 all three
    // colour rows are 0.2126, 0.7152, 0.0722, which gives grey. Alpha passes unchanged.
    m.M = {0.2126f + 0.7874f * s, 0.7152f - 0.7152f * s, 0.0722f - 0.0722f * s, 0, 0,
           0.2126f - 0.2126f * s, 0.7152f + 0.2848f * s, 0.0722f - 0.0722f * s, 0, 0,
           0.2126f - 0.2126f * s, 0.7152f - 0.7152f * s, 0.0722f + 0.9278f * s, 0, 0,
           0, 0, 0, 1, 0};
  } else {
    // Rows are five wide, so the diagonal entry of row r is at 6 * r: 0, 6, 12 and 18.
    m.M[0] = m.M[6] = m.M[12] = m.M[18] = 1;
  }
  if (!ColorMatrices) ColorMatrices = std::make_unique<std::unordered_map<std::string, TTesseloSvgColorMatrix>>();
  (*ColorMatrices)[id] = m;
}

// --------------------------------------------------------------------------- patterns

void TTesseloSvgPatternInfo::Init() {
  // Transform is the one field carried over the reset; the others return to their defaults.
  const TTesseloSvgMatrix keep = Transform;
  *this = TTesseloSvgPatternInfo{};
  Transform = keep;
}

bool TTesseloSvgRendererBase::IsPatternFill(const std::string& Id) const {
  if (!IdMap || Id.empty()) return false;
  const auto it = IdMap->find(Id);
  return it != IdMap->end() && SvgElementName(it->second) == "pattern";
}

// Depth-first search in document order for the first image, following local use references. Null
// may mean that there is none, that the depth limit was reached or that the paint budget ran out.
const TDOMElement* TTesseloSvgRendererBase::FindImageElement(const TDOMElement* Node, int32_t Depth) {
  // Uses fan out: a search through them is bounded by the paint's budget, not by the depth.
  if (Depth >= 10 || Node == nullptr || !ChargePaintWork(1)) return nullptr;
  const std::string name = SvgElementName(Node);
  if (name == "image") return Node;
  if (name == "use") {
    const std::string href = GetHref(Node);
    if (!IdMap || href.empty() || href[0] != '#') return nullptr;
    const auto it = IdMap->find(href.substr(1));
    // Following a reference costs a level like a child does, so a use that points back to its own
    // ancestor ends at depth 10.
    return it == IdMap->end() ? nullptr : FindImageElement(it->second, Depth + 1);
  }
  const TDOMElement* found = nullptr;
  for (const TDOMNode* c = Node->FirstChild; c != nullptr && found == nullptr; c = c->NextSibling) {
    if (c->NodeType == 1) found = FindImageElement(static_cast<const TDOMElement*>(c), Depth + 1);
  }
  return found;
}

namespace {

// A tile needs a positive area and something to draw, either child elements or an image.
bool PatternUsable(const TTesseloSvgPatternInfo& I) {
  return I.Width > 0 && I.Height > 0 && (I.HasContent || !I.ImageHref.empty());
}

}  // namespace

// Collects a pattern's attributes over its href chain and caches the result by id. Unusable
// patterns are cached as well, so they are not walked again; an id that names no pattern is not.
// Info is overwritten even when the result is false.
bool TTesseloSvgRendererBase::GetPatternInfo(const std::string& Id, TTesseloSvgPatternInfo& Info) {
  Info.Init();
  if (PatternInfos) {
    const auto it = PatternInfos->find(Id);
    if (it != PatternInfos->end()) {
      Info = it->second;
      return PatternUsable(Info);
    }
  }
  if (!IsPatternFill(Id)) return false;
  // IsPatternFill has just shown that IdMap exists and holds Id, so at() can't throw here.
  std::vector<const TDOMElement*> chain{IdMap->at(Id)};
  // The limit counts the pattern itself, so at most nine references are followed and a cycle ends
  // there.
  while (chain.size() < size_t(kSvgMaxHrefLinks)) {
    const std::string href = GetHref(chain.back());
    if (href.empty() || href[0] != '#') break;
    const auto it = IdMap->find(href.substr(1));
    if (it == IdMap->end() || SvgElementName(it->second) != "pattern") break;
    chain.push_back(it->second);
  }
  const auto present = [](const TDOMElement* E, const char* Name, std::string& Value) {
    Value = E->GetAttribute(Name);
    return !Value.empty();
  };
  // Runs from the furthest reference to the pattern itself, so nearer values overwrite inherited
  // ones. If A has width 10 and refers to B with width 20 and height 30, B is applied first and
  // the tile ends up 10 by 30.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const TDOMElement* p = *it;
    std::string v;
    if (present(p, "x", v)) Info.X = ParseSvgFloat(v);
    if (present(p, "y", v)) Info.Y = ParseSvgFloat(v);
    if (present(p, "width", v)) Info.Width = ParseSvgFloat(v);
    if (present(p, "height", v)) Info.Height = ParseSvgFloat(v);
    if (present(p, "viewBox", v)) {
      ParseViewBox(v, Info.ViewBoxX, Info.ViewBoxY, Info.ViewBoxWidth, Info.ViewBoxHeight);
      // Assigned rather than only set, so a nearer viewBox without a positive size switches off an
      // inherited one.
      Info.HasViewBox = Info.ViewBoxWidth > 0 && Info.ViewBoxHeight > 0;
    }
    if (present(p, "patternUnits", v)) Info.UserSpaceUnits = SameText(v, "userSpaceOnUse");
    if (present(p, "patternContentUnits", v)) Info.ContentBoxUnits = SameText(v, "objectBoundingBox");
    if (present(p, "patternTransform", v)) {
      Info.HasTransform = true;
      Info.Transform = ParseTransform(v);
    }
    bool hasChild = false;
    ForEachSvgChildElement(p, [&](const TDOMElement*) { hasChild = true; });
    if (hasChild) {
      // Content is taken whole from the nearest pattern with child elements; children of different
      // patterns in the chain are not merged.
      Info.ContentNode = p;
      Info.HasContent = true;
    }
    if (const TDOMElement* image = FindImageElement(p, 0)) {
      Info.ImageHref = GetHref(image);
      Info.ImageX = ParseSvgFloat(GetAttr(image, "x", "0"));
      Info.ImageY = ParseSvgFloat(GetAttr(image, "y", "0"));
      Info.ImageWidth = ParseSvgFloat(GetAttr(image, "width", "0"));
      Info.ImageHeight = ParseSvgFloat(GetAttr(image, "height", "0"));
    }
  }
  if (!PatternInfos) PatternInfos = std::make_unique<std::unordered_map<std::string, TTesseloSvgPatternInfo>>();
  (*PatternInfos)[Id] = Info;
  return PatternUsable(Info);
}

}  // namespace orv::tesselo
