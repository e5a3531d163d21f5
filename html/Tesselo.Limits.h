// The limits the HTML, CSS, layout and SVG engine puts on what a page, a style sheet or a
// picture can make it do. Pages come from anywhere the view is pointed at, so every input
// must end within bounded time and memory; each limit here says why it has its value. A
// limit that is reached ends that piece of work (the value is dropped, the box is placed
// at the edge, the drawing stops) and the rest of the page goes on. README "What it does
// not do" names the ones a user can meet.
#pragma once

#include <cstdint>

namespace orv::tesselo {

// ---- style

// Tokens one value may grow to through var() substitution. Each name may be repeated, so
// nested custom properties could otherwise double the value at every level.
inline constexpr int64_t kCssMaxVarTokensPerValue = int64_t(1) << 16;

// Tokens that var() substitution may add (beyond the var() it replaces) to all the values of
// one document together, restyles included: a restyle does not start a fresh budget. With
// the per-value bound alone, a 3 KB page whose values double per level and are used by a
// few hundred elements took 1.6 GB; a million tokens is far beyond what real pages add and
// stays around a hundred megabytes at worst.
inline constexpr int64_t kCssMaxVarTokensPerDocument = int64_t(1) << 20;

// Pieces (words, spaces, images) of generated content that one document holds at once, unless
// the page has more elements of its own (then as many as it has). Every piece is an element
// laid out and painted like a word of the page, and a long content string on every element
// (or one that var() made long) would otherwise make millions: 131,072 pieces took 75 s
// under the sanitizers. Content grows at most with the page, and a ::before on every cell of
// a large table keeps all its pieces.
inline constexpr int64_t kMaxGeneratedPieces = int64_t(1) << 14;

// ---- layout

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

// HTML's limits for the spans of a table cell: larger values are cut to them, values below
// 1 count as 1.
inline constexpr int32_t kTableMaxColSpan = 1000;
inline constexpr int32_t kTableMaxRowSpan = 65534;

// Roman list markers grow with the number / 1000; above this the number is written in
// decimal.
inline constexpr int32_t kTesseloRomanLimit = 100000;

}  // namespace orv::tesselo
