// The engine's limits on hostile input, together so that a reader sees them at once; the
// README's "What it does not do" names those a user can meet. Each limit ends only the piece
// of work that reaches it (a picture, a layer, a run of text); the rest of the page goes on.
// Budgets count the work that costs and hold for one document or one paint: repaints and
// nested pictures do not start a fresh one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::tesselo {

// --- numbers
// Numbers read from style sheets are clamped to this magnitude (the largest float), so no
// infinity reaches layout or painting; arithmetic on two such values can still overflow, so
// painting clamps what it derives again (see kTesseloMaxGradientOffset).
inline constexpr float kTesseloMaxCssNumber = 3.40282347e38f;

// --- style (var(), generated content)
// Tokens one value may grow to through var() substitution. Each name may be repeated, so
// nested custom properties could otherwise double the value at every level.
inline constexpr int64_t kCssMaxVarTokensPerValue = int64_t(1) << 16;

// Tokens that var() substitution may add (beyond the var() it replaces) to all the values of
// one document together, restyles included: a restyle does not start a fresh budget. With
// the per-value bound alone, a 3 KB page whose values double per level and are used by a
// few hundred elements took 1.6 GB; a million tokens is far beyond what real pages add and
// stays around a hundred megabytes at worst.
inline constexpr int64_t kCssMaxVarTokensPerDocument = int64_t(1) << 20;

// Tokens of values waiting for a calc() context (calc() over em, rem, ex, ch or viewport
// units) that one document may parse again for the contexts its elements give them, restyles
// included. A block is resolved once per font and view size and shared by the elements that
// hold it, so this is spent only by elements of many distinct fonts: a calc() of 20,000 terms
// resolved for 2,000 paragraphs took 8.2 s. Past it such values are dropped.
inline constexpr int64_t kCssMaxCalcTokensPerDocument = int64_t(1) << 20;

// Pieces (words, spaces, images) of generated content that one document holds at once, unless
// the page has more elements of its own (then as many as it has). Every piece is an element
// laid out and painted like a word of the page, and a long content string on every element
// (or one that var() made long) would otherwise make millions: 131,072 pieces took 75 s
// under the sanitizers. Content grows at most with the page, and a ::before on every cell of
// a large table keeps all its pieces.
inline constexpr int64_t kMaxGeneratedPieces = int64_t(1) << 14;
// Bytes of text those pieces hold at once, unless the page has more elements of its own than
// a sixteenth of it (then sixteen bytes for each). A piece is a word, and one word can be long:
// a 20 KB word before each of 5,000 paragraphs made 100 MB of text to shape (8.4 s), and
// counters() repeats its separator at every level of nesting (a 20 KB separator on 1,000
// list items, 16.6 s and 342 MB). A piece that does not fit is left out with the rest of its
// content; a list of numbered headings keeps all of its numbers.
inline constexpr int64_t kMaxGeneratedBytes = int64_t(1) << 20;
inline constexpr int64_t kMaxGeneratedBytesPerElement = 16;

// Values that the declaration blocks combined by one walk of the cascade over a document
// may hold together (a block that elements alike share counts once); past it an element keeps
// the blocks combined so far and the rest of its run is left out. Siblings that :nth-child()
// rules tell apart, each matched by a thousand rules of a custom property of their own, make
// a block of a thousand values each: 12,000 of them made 13 million (1.36 GB). A page of
// 100,000 elements each unlike all the others, given 20 values each, makes 2 million.
inline constexpr int64_t kCssMaxCombinedValuesPerWalk = int64_t(1) << 21;

// Counter changes (one name of a counter-reset or counter-increment applied to one element)
// one build of a document makes; past it, further counter declarations are left out. Each
// element a counter rule matches applies every name of it, so a 43 KB page of 4,000
// paragraphs incrementing 2,000 counters made 8 million changes; a long list numbering its
// items makes one per item.
inline constexpr int64_t kCssMaxCounterChangesPerBuild = int64_t(1) << 20;

// Bytes of linked style sheets (link rel=stylesheet) one build of a document reads. A sheet
// linked again is neither read nor parsed again, but a page that links its own file under
// many spellings of its address would read it once per spelling: 1,500 links to a 100 KB
// page read 150 MB. Real pages link a few sheets of at most a megabyte or two; the links past
// the bound are skipped.
inline constexpr int64_t kCssMaxLinkedSheetBytes = int64_t(16) * 1024 * 1024;

// --- layout
// Tracks of a grid on each axis, explicit and implicit: line numbers, spans and
// auto-placement stop there (an item that finds no room overlaps the last tracks), so
// `grid-row: span 1000` on many items cannot make millions of tracks. Browsers use the same
// bound.
inline constexpr int32_t kGridMaxTracks = 1000;

// Items one inline formatting context lays out again in one layout because floats narrowed
// the line they stood on. Each float placed inside a line re-flows that line, so floats in
// one long line cost the square of its length (a 266 KB nowrap line took 14 s); past the
// budget a line is narrowed and keeps its items. Ordinary pages stay far below it.
inline constexpr int64_t kLayoutMaxReflowItems = int64_t(1) << 18;

// Lengths are held within this many pixels either way where they are resolved (a length, its
// percentage or calc() parts, a length in em or vw converted to pixels, a percentage taken of
// a box, a line height): page positions add up the lengths of nested boxes, and lengths near
// the largest float a style sheet can give overflowed that arithmetic into infinities and
// NaN. A hundred million pixels is far beyond any real box, and the sums of many such lengths
// stay far inside the float range.
inline constexpr float kTesseloMaxLength = 1.0e8f;

// HTML's limits for the spans of a table cell: larger values are cut to them, values below
// 1 count as 1.
inline constexpr int32_t kTableMaxColSpan = 1000;
inline constexpr int32_t kTableMaxRowSpan = 65534;

// Characters a text field is sized for across (input size, textarea cols) and lines down
// (textarea rows): larger attribute values are cut to this where they are read. Such a field
// is far wider than any screen (800,000 px in a 16 px font) and stays far inside the length
// limit; its width is one character's width times the count, never a string that long.
inline constexpr int32_t kTesseloMaxFieldChars = 100000;

// Roman list markers grow with the number / 1000; above this the number is written in
// decimal.
inline constexpr int32_t kTesseloRomanLimit = 100000;

// --- backgrounds and gradients
// Layers of one element's background: the first (topmost) images are kept, the rest left out.
// Each layer fills the element's box, so a box paints its area once per layer (1,000 image
// layers on one box took 13.8 s, 4,000 gradient layers 8.4 s); pages use a handful.
inline constexpr size_t kTesseloMaxBackgroundLayers = 32;
// Pixels that picture and gradient background layers may cover in one paint, over all the
// elements it paints (the area each layer is clipped to within the painted area). A picture's
// tiles cost about 10 ns a pixel, so 300 view-sized boxes of 32 picture layers each took 47 s;
// 64 M pixels are five layers over the tallest page tess-render paints (800 x 16,384). Past
// it such layers are left out for the rest of the paint; colour layers are always painted.
inline constexpr int64_t kTesseloMaxBackgroundPixelsPerPaint = int64_t(64) * 1024 * 1024;
// Colour stops and hints of one gradient; a gradient of more is not read (as any invalid
// value). Qt draws a gradient through a ramp of 1024 colours, so more stops cannot show; a
// gradient is parsed once per declaration and its stops kept with it.
inline constexpr int32_t kTesseloMaxGradientStops = 1024;
// A gradient stop lies at most this many gradient lines before or after the line: farther
// stops paint exactly as stops at this distance would, and every repeat count stays finite.
inline constexpr float kTesseloMaxGradientOffset = 1.0e6f;
// A repeating gradient expands to at most this many colour points on its line. Qt draws a
// gradient through a ramp of 1024 colours, so more points cannot show more stripes; beyond
// it the gradient paints the mean colour of one period.
inline constexpr int64_t kTesseloMaxGradientColorPoints = 16384;

// --- images and layers
// Largest pixel buffer the canvas makes or decodes, in bytes (a 8192 x 8192 picture).
inline constexpr int64_t kTesseloMaxImageBytes = int64_t(256) * 1024 * 1024;
// What the pictures of one canvas (one page or picture with the pictures inside it) hold at
// once, in bytes: decoded pixels at four bytes each, an SVG picture's parsed document, and
// while a picture decodes what its decoder holds beside it. A picture that does not fit in
// what is left is not shown (pictures an earlier page of the view held make room first).
// A picture of the largest size fits with a quarter of that beside it (the SVG document that
// shows it, smaller pictures); with the page, its layers and its output the process stays
// within 512 MB (ten 4096 x 4096 pictures of one page took 680 MB).
inline constexpr int64_t kTesseloMaxDecodedBytes = kTesseloMaxImageBytes + kTesseloMaxImageBytes / 4;
// Scans of a JPEG picture: beyond it the picture is not decoded. Each scan passes over every
// block of the picture, so a small file of a thousand tiny scans over a large picture took
// seconds; encoders write about ten (libjpeg's progressive script: ten for colour, six for
// grey), and a picture of this many scans still decodes in a fraction of a second.
inline constexpr int64_t kTesseloMaxJpegScans = 100;
// The generic tiled fill draws at most this many tiles per call; beyond it nothing is drawn
// (a pattern of that many tiles is far below a pixel each on any real screen).
inline constexpr int64_t kTesseloMaxTiles = 65536;
// Pixels one paint may fill, counted on the device within the clip: solid fills and the
// compositing of layers at their area, gradients, pictures and repeated pictures at
// kTesseloCostlyFillWeight times theirs (measured, a pixel of them costs about four times as
// much). Beyond it further fills of that paint are left out. A page of 80,000 boxes the size
// of the view, each with an opacity, filled 38 billion pixels (78 s); 2^29 pixels are about
// forty fills of the largest page picture the page tools make, each pixel of a real page is
// filled a few times, and the budget paints in well under a second.
inline constexpr int64_t kTesseloMaxFillPixelsPerPaint = int64_t(1) << 29;
inline constexpr int64_t kTesseloCostlyFillWeight = 4;
// Pixels of the transparency layers (opacity groups, masks, blend groups) one paint may
// allocate, added up over the paint. Layers are sized to what the group may draw on (its clip
// within the target); once spent, a further opacity group is drawn straight onto its parent
// with the opacity applied to each drawing, a further mask or blend group without its effect.
// 16 M pixels are 64 MB: a 2000 x 2000 picture gets four layers of its whole size, an
// 800 x 600 view thirty-four.
inline constexpr int64_t kTesseloMaxLayerPixelsPerPaint = int64_t(16) * 1024 * 1024;

// --- text
// Glyphs are rasterised at most this many pixels high (after the canvas scale and any
// transform). Larger text is filled as outlines, whose cost follows the pixels covered; Qt's
// glyph cache would keep a bitmap of the whole size per glyph (70,000 px text took
// gigabytes). Outlines are not hinted, and neither is text of this size. Only the glyphs
// that can reach what the clip shows are outlined (or, for long texts, drawn): a word of
// 100,000 letters at 300 px was outlined whole on every paint (6 s, 800 MB).
inline constexpr float kTesseloMaxGlyphPixelSize = 256;
// A font's face is opened at most this many pixels high; larger text scales the face's
// metrics and outlines. FreeType's metrics overflow far above it (60,000 px gives a negative
// ascent), and 2048 px keeps them exact to a fraction of a pixel after scaling.
inline constexpr float kTesseloMaxFontFacePixelSize = 2048;
// Font sizes are clamped to this many pixels where text is measured and drawn; a line of text
// taller than any screen shows nothing more.
inline constexpr float kTesseloMaxFontPixelSize = 100000;
// Fonts that no page holds any more stay open for the next page, at most this many: a page
// uses a handful, and each keeps its face and the texts shaped in it.
inline constexpr size_t kTesseloMaxIdleFonts = 32;
// The texts a canvas keeps shaped (glyphs and advances, for measuring and painting), all
// fonts together, by count and by their bytes of text; past either, every font starts
// afresh. A screen shows far fewer words; a page of many distinct words or long words
// measured prefix by prefix must not keep them all.
inline constexpr size_t kTesseloMaxShapedTexts = 65536;
inline constexpr size_t kTesseloMaxShapedTextBytes = size_t(8) * 1024 * 1024;

// --- SVG
// At most this many use elements render inside each other.
inline constexpr int32_t kSvgMaxUseDepth = 10;
// The work one paint of a picture may do, in units of one element drawn: a pattern tile, a
// layer begun and an element searched for a pattern's image each count as one more, a clip
// path child emitted as kSvgClipChildWork, and every kSvgStyleBytesPerWorkUnit characters of
// style and text and every kSvgAttributesPerWorkUnit attributes read as one. Use fan-out
// multiplies elements, so the use depth alone does not bound the work. SVG images drawn by
// the picture and the tiles of an SVG background share the budget of the paint that draws them.
inline constexpr int64_t kSvgMaxElementsPerPaint = 200000;
// A clip path's child is emitted again for every element it clips, and the canvas flattens
// and rasterises the whole clip each time: measured, a circle of a clip costs about as much
// as ten rectangles drawn.
inline constexpr int64_t kSvgClipChildWork = 10;
// What painting a shape costs is charged too, so that a few shapes that are costly to paint
// cannot use the time of thousands of elements. Measured with Qt's raster engine, one unit
// (one element) is about 10 us of painting:
// - the path: every kSvgSegmentsPerWorkUnit segments emitted (time and memory of building
//   it), and every kSvgCellsPerWorkUnit pixels its edges run through (flattening curves);
// - the rasteriser: on every row of pixels it sorts the edge pixels it meets there, which
//   grows with their square: the squares summed over the rows of the picture, this many to
//   a unit (a polygon of 3,000 random points across the picture took 10 s, 100,000 points
//   stroked minutes);
// - the pixels painted (the shape's area, a stroke's length times its width, an image's
//   rectangle, within the picture), this many to a unit;
// - text, by the glyphs it draws where the picture shows (the canvas draws no other): each
//   glyph its pixels (its em square, at most the picture), and placing it: this many small
//   glyphs to a unit, kSvgOutlinedGlyphWork units for a glyph above kSvgCachedGlyphPixels
//   device pixels, which Qt fills as a path. Measured in pictures, a glyph of 300 px takes
//   as long as 25 small rectangles; like the other costly shapes it is charged well above
//   that, so that a picture that spends the budget on them ends within about ten times a
//   picture of 10,000 rectangles (3,000 words of 300 px glyphs took 12 s);
// - a dashed stroke, which is cut along the whole path, inside the picture or not, after its
//   curves are flattened finely: kSvgDashedCurveWork units a curve and a unit for this many
//   lines (measured: 50 us and 2.9 KB a curve);
// - a stroke's curves that can reach the picture, kSvgStrokedCurveWork units each for every
//   kSvgStrokedCurveWidth device pixels of its width (at least once): the canvas flattens a
//   curve very finely before it outlines it, some fifty outline elements to a small curve,
//   whose edges and joins grow with the width (measured: 50-60 us a curve stroked 20 pixels
//   wide, ten times that at 200).
// A shape or text whose work does not fit in what is left of the budget is not painted, and
// nothing after it either. A path of more than kSvgMaxPathSegments segments is not painted at
// all.
inline constexpr int64_t kSvgSegmentsPerWorkUnit = 16;
inline constexpr int64_t kSvgCellsPerWorkUnit = 4096;
inline constexpr int64_t kSvgRowCellSquaresPerWorkUnit = 2048;
inline constexpr int64_t kSvgPixelsPerWorkUnit = 8192;
inline constexpr int64_t kSvgMaxPathSegments = 262144;
inline constexpr int64_t kSvgGlyphsPerWorkUnit = 16;
inline constexpr double kSvgCachedGlyphPixels = 64;
inline constexpr int64_t kSvgOutlinedGlyphWork = 64;
inline constexpr int64_t kSvgDashedCurveWork = 4;
inline constexpr int64_t kSvgDashedLinesPerWorkUnit = 2;
inline constexpr int64_t kSvgStrokedCurveWork = 8;
inline constexpr int64_t kSvgStrokedCurveWidth = 16;
// Style text is read once per property: this many of its characters count as one element.
inline constexpr int64_t kSvgStyleBytesPerWorkUnit = 64;
// An element's attributes are read each time it is drawn: this many count as one element.
inline constexpr int64_t kSvgAttributesPerWorkUnit = 16;
// Elements nested deeper than this (counting those reached through use) are not rendered.
inline constexpr int32_t kSvgMaxRenderDepth = 512;
// Markers drawn inside marker content nest at most this deep, so a marker whose content
// uses itself (directly or through other markers) ends.
inline constexpr int32_t kSvgMaxMarkerDepth = 4;
// Pattern tiles render their children at most this many levels inside each other.
inline constexpr int32_t kSvgMaxPatternDepth = 3;
// A pattern fill of more tiles than this draws nothing.
inline constexpr int64_t kSvgMaxPatternTiles = 100000;
// Documents painted inside each other's paint (SVG images drawn by SVG documents) nest at
// most this deep, the outermost counting as one, so an image that names its own file ends.
inline constexpr int32_t kSvgMaxImageNesting = 4;
// Elements one document may hold after its entities are expanded; a document beyond it does
// not load (an entity of 2000 groups used 1100 times would hold 2.2 million).
inline constexpr int64_t kSvgMaxDocumentElements = 500000;
// What a parsed SVG document is charged to the budget of decoded pictures, counted in its
// text (entities expanded) before it is read: this many bytes for each element or text node,
// for each attribute (each "="), and a byte for every byte of text. Measured on the reader's
// tree, an element takes about 350 bytes, a text node 280, an attribute 50-90; four pictures
// of 490,000 elements each took 708 MB.
inline constexpr int64_t kSvgDocumentBytesPerNode = 384;
inline constexpr int64_t kSvgDocumentBytesPerAttribute = 96;
// The style rules of one document's style elements, each selector of a rule counted once; a
// rule beyond it is ignored. Every element's style is looked up in them.
inline constexpr int64_t kSvgMaxStyleRules = 4096;
// The declarations joined for one selector stop growing at this many bytes.
inline constexpr int64_t kSvgMaxStyleRuleBytes = 16384;

}  // namespace orv::tesselo
