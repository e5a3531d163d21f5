// Hostile pages and pictures, one maker per class of fault, scaled by their arguments: the
// hostile-input tests run them through tess-render and svg2png, the paint benchmarks time
// them (both link Qt, which writes the PNG some pictures embed). Each comment says what the input cost before the engine bounded it.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Python.h"

namespace orv::test {

inline std::string RepeatText(const std::string& S, int N) {
  std::string r;
  r.reserve(S.size() * size_t(N > 0 ? N : 0));
  for (int i = 0; i < N; ++i) r += S;
  return r;
}

// A small PNG as a data: address, made by Qt's own writer.
inline std::string PngDataUri() {
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(QColor(200, 30, 40));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// Repeating gradients whose stops or angles lie beyond the float range (linear, radial,
// conic, lengths, angles and calc() sums): the repeat loop used to start from LONG_MIN and
// never end.
inline std::string GradientsBeyondTheFloatRangePage() {
  const char* gradients[] = {
      "repeating-linear-gradient(red 0px, blue 9e38px)",
      "repeating-linear-gradient(red -9e38px, blue 0px, red 9e38px)",
      "repeating-linear-gradient(9e38turn, red 0px, blue 2px)",
      "repeating-radial-gradient(red 0px, blue 9e38px)",
      "repeating-radial-gradient(circle 9e38px, red 0px, blue 9e38%)",
      "repeating-conic-gradient(from 9e38turn, red 0deg, blue 9e38turn)",
      "repeating-conic-gradient(red -9e38deg, blue 9e38grad)",
      "repeating-linear-gradient(red calc(9e38px + 9e38px), blue calc(-9e38px - 9e38px))",
  };
  std::string html = "<body style='margin:0'>";
  for (const char* g : gradients) html += "<div style=\"height:40px;background:" + std::string(g) + "\"></div>";
  return html;
}

// Boxes of 2000 stops a hundredth of a pixel apart, repeated every 20 px down 8000 px:
// 800,000 colour points per box and paint (40 boxes took over a minute a paint).
inline std::string GradientManyStopsPage(int Boxes) {
  std::string stops;
  for (int i = 0; i < 2000; ++i) stops += std::string(i % 2 ? ",blue " : ",red ") + std::to_string(i * 0.01) + "px";
  return "<style>body{margin:0}.g{width:20px;height:8000px;float:left;background:repeating-linear-gradient(180deg" +
         stops + ")}</style>" + RepeatText("<div class=g></div>", Boxes);
}

// Opacity groups nested Depth deep: each used to get a layer of the whole page.
inline std::string NestedOpacityPage(int Depth) {
  return "<body style='margin:0'>" + RepeatText("<div style='opacity:0.99;padding:1px 0'>", Depth) + "x" +
         RepeatText("</div>", Depth);
}

// Groups nested Depth deep over a 2000 x 2000 picture: 16 MB a layer.
inline std::string NestedOpacityPicture(int Depth) {
  return "<svg width='2000' height='2000'>" + RepeatText("<g opacity='0.99'>", Depth) +
         "<rect width='2000' height='2000' fill='red'/>" + RepeatText("</g>", Depth) + "</svg>";
}

// Text at 70,000 px and beyond: Qt's glyph drawing took gigabytes.
inline std::string HugeFontPage() {
  return "<p style='font-size:70000px;margin:0'>Wide</p><p style='font-size:9e38px'>x</p>"
         "<p style='font:italic 300000px serif'>Ab</p>";
}
inline std::string HugeFontPicture() {
  return "<svg width='800' height='600'><text y='500' font-size='70000'>Wide</text>"
         "<text y='500' font-size='70000' stroke='red' stroke-width='3'>W</text>"
         "<text y='500' font-size='1e30'>x</text></svg>";
}

// Tiles of one unit whose content fills with the same pattern: at the innermost level the
// image tiles were drawn without counting, 10,000 for each tile above. ImageHref names the
// tile's image.
inline std::string PatternImageTilesPicture(const std::string& ImageHref) {
  return "<svg width='300' height='300'><pattern id='p' width='1' height='1' patternUnits='userSpaceOnUse'>"
         "<image x='0.5' width='0.5' height='0.5' href='" + ImageHref +
         "'/><rect width='100' height='100' fill='url(#p)'/></pattern>"
         "<rect width='300' height='300' fill='url(#p)'/></svg>";
}

// Patterns whose image is searched for through uses FanOut wide, each naming a group of FanOut
// uses: each search used to stop only ten references deep, after FanOut^4 elements (60: 13
// million), once per pattern. The use is not displayed, so the tiles draw nothing.
inline std::string PatternImageSearchPicture(int FanOut, int Patterns) {
  std::string defs;
  for (int level = 0; level < 6; ++level) {
    defs += "<g id='l" + std::to_string(level) + "'>" +
            RepeatText("<use href='#l" + std::to_string(level + 1) + "'/>", FanOut) + "</g>";
  }
  std::string svg = "<svg width='200' height='200'><defs>" + defs + "<g id='l6'/></defs>";
  for (int i = 0; i < Patterns; ++i) {
    const std::string id = "p" + std::to_string(i);
    svg += "<pattern id='" + id + "' width='10' height='10' patternUnits='userSpaceOnUse'><use href='#l0' display='none'/>"
           "</pattern><rect width='200' height='200' fill='url(#" + id + ")'/>";
  }
  return svg + "</svg>";
}

// A clip path of N circles on N elements: each used to emit all N again.
inline std::string ClipPathChildrenPicture(int N) {
  std::string circles;
  for (int i = 0; i < N; ++i)
    circles += "<circle cx='" + std::to_string(i % 200) + "' cy='" + std::to_string(i / 10 % 200) + "' r='3'/>";
  return "<svg width='200' height='200'><clipPath id='c'>" + circles + "</clipPath>" +
         RepeatText("<rect width='200' height='200' fill='red' clip-path='url(#c)'/>", N) + "</svg>";
}

// Rules whose 600 selectors all name one class, and elements naming it 200 times each: the
// rule used to join its body 600 times a rule, and every element to read it 200 times.
inline std::string StyleRulesPicture(int Elements) {
  const std::string body = "{" + RepeatText("fill:red;stroke:blue;", 40) + "}";
  const std::string rule = RepeatText(".a,", 600) + ".a" + body;
  return "<svg width='200' height='200'><style>" + RepeatText(rule, 4) + "</style>" +
         RepeatText("<rect class='" + RepeatText("a ", 200) + "' width='10' height='10'/>", Elements) + "</svg>";
}

// An SVG background of 200,000 elements (through use fan-out) on 10 px tiles over
// 800 x 600: every tile used to start a fresh budget (4800 tiles took minutes).
inline std::string TiledSvgBackgroundPage() {
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><g id='a'>" +
                    RepeatText("<rect width='1' height='1'/>", 10) + "</g>";
  const char* levels = "abcde";
  for (int i = 1; i < 5; ++i) {
    svg += "<g id='" + std::string(1, levels[i]) + "'>" +
           RepeatText("<use href='#" + std::string(1, levels[i - 1]) + "'/>", 10) + "</g>";
  }
  svg += "<g id='f'>" + RepeatText("<use href='#e'/>", 2) + "</g><use href='#f'/></svg>";
  const std::string base64 = QByteArray::fromStdString(svg).toBase64().toStdString();
  return "<body style='margin:0'><div style=\"width:800px;height:600px;background:url(data:image/svg+xml;base64," +
         base64 + ") 0 0 / 10px 10px\"></div>";
}

// An entity of 2000 groups used Uses times (1100: 2.2 million elements, 650 MB).
inline std::string EntityOfManyElementsPicture(int Uses) {
  return "<!DOCTYPE svg [<!ENTITY g \"" + RepeatText("<g/>", 2000) + "\">]><svg width='10' height='10'>" +
         RepeatText("&g;", Uses) + "</svg>";
}

// --- pictures held at once, and their decoders

// Encoded bytes of Image in Format (a progressive JPEG when Progressive).
inline QByteArray EncodePicture(const QImage& Image, const char* Format, bool Progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, Format);
  writer.setProgressiveScanWrite(Progressive);
  if (!writer.write(Image)) throw std::runtime_error("cannot encode a test picture");
  return bytes;
}

// A data: address of Bytes; the tag makes each address distinct while the picture stays the
// same.
inline std::string PictureDataUri(const char* Type, const QByteArray& Bytes, int Tag) {
  return std::string("data:") + Type + ";n=" + std::to_string(Tag) + ";base64," + Bytes.toBase64().toStdString();
}

// A row of Count distinct addresses of one 4096 x 4096 PNG of the colour (30, 120, 200), 80
// pixels square each, as a page (Picture false) or an SVG picture: every one was decoded and
// kept (ten: 680 MB).
inline std::string ManyLargePictures(int Count, bool Picture) {
  QImage image(4096, 4096, QImage::Format_ARGB32);
  image.fill(QColor(30, 120, 200));
  const QByteArray png = EncodePicture(image, "png");
  std::string out =
      Picture ? "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(80 * Count) + "' height='80'>"
              : "<body style='margin:0'>";
  for (int i = 0; i < Count; ++i) {
    const std::string uri = PictureDataUri("image/png", png, i);
    out += Picture ? "<image x='" + std::to_string(i * 80) + "' width='80' height='80' href='" + uri + "'/>"
                   : "<img src='" + uri + "' width=80 height=80>";
  }
  return out + (Picture ? "</svg>" : "");
}

// A page of Count SVG images, each an entity of 1,000 groups used 490 times (490,000
// elements, under the document limit) after a lime rectangle, 50 pixels square: every one
// was read and kept (four: 700 MB).
inline std::string ManyElementSvgImagesPage(int Count) {
  const std::string picture = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e '" + RepeatText("<g/>", 1000) +
                              "'>]><svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                              "<rect width='10' height='10' fill='lime'/>" +
                              RepeatText("&e;", 490) + "</svg>";
  std::string page = "<body style='margin:0'>";
  for (int i = 0; i < Count; ++i)
    page +=
        "<img src='" + PictureDataUri("image/svg+xml", QByteArray::fromStdString(picture), i) + "' width=50 height=50>";
  return page;
}

// A GIF of Side x Side pixels in 35 bytes: a two-colour table and LZW data of one pixel (an
// 8192 x 8192 one was decoded and then copied: 533 MB).
inline std::string TinyLargeGif(int Side) {
  std::string gif = "GIF89a";
  const auto word = [&](int V) {
    gif += char(V & 0xFF);
    gif += char(V >> 8);
  };
  word(Side);
  word(Side);
  gif += std::string("\x80\0\0", 3);  // a global table of two colours
  gif += std::string("\0\0\0\xff\xff\xff", 6);
  gif += ',';
  word(0);
  word(0);
  word(Side);
  word(Side);
  gif += '\0';
  // Minimum code size 2; three-bit codes clear (4), index 0, end (5), low bits first.
  gif += std::string("\x02\x02\x44\x01\x00;", 6);
  return gif;
}

// Writes an RGBA PNG of one colour (30, 120, 200), Side pixels square, with Python's zlib one
// row at a time; false when Python failed.
inline bool WriteOneColourPng(const std::string& File, int Side) {
  const std::string script =
      kPython + " -c \"import struct, sys, zlib\n"
      "w = h = " +
      std::to_string(Side) +
      "\n"
      "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d) & 0xffffffff)\n"
      "c = zlib.compressobj(1)\n"
      "row = b'\\\\0' + bytes([30, 120, 200, 255]) * w\n"
      "data = b''.join(c.compress(row) for _ in range(h)) + c.flush()\n"
      "open(sys.argv[1], 'wb').write(b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n' + chunk(b'IHDR', "
      "struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) + chunk(b'IDAT', data) + chunk(b'IEND', b''))\" '" +
      File + "'";
  return std::system(script.c_str()) == 0;
}

// The segments of JPEG data after its start marker, each from its marker to the next one (a
// scan's runs on through its entropy-coded data).
inline std::vector<std::string> JpegSegments(const QByteArray& Jpeg) {
  const std::string j = Jpeg.toStdString();
  std::vector<std::string> segments;
  size_t at = 2;
  while (at + 3 < j.size()) {
    const uint8_t marker = uint8_t(j[at + 1]);
    if (marker == 0xD9) break;
    size_t end = at + 2 + (uint8_t(j[at + 2]) << 8 | uint8_t(j[at + 3]));
    if (marker == 0xDA) {
      while (end + 1 < j.size() && !(uint8_t(j[end]) == 0xFF && j[end + 1] != 0 &&
                                     !(uint8_t(j[end + 1]) >= 0xD0 && uint8_t(j[end + 1]) <= 0xD7)))
        ++end;
    }
    segments.push_back(j.substr(at, end - at));
    at = end;
  }
  return segments;
}

// A progressive JPEG of Image whose second scan (with the tables before it) is repeated so
// that the picture has Scans scans, after which it ends. Each scan passes over every block of
// the picture: 2,000 over 8192 x 8192 pixels took seconds.
inline std::string JpegOfScans(const QImage& Image, int Scans) {
  const std::vector<std::string> segments = JpegSegments(EncodePicture(Image, "jpeg", true));
  std::vector<size_t> scans;
  for (size_t i = 0; i < segments.size(); ++i)
    if (uint8_t(segments[i][1]) == 0xDA) scans.push_back(i);
  if (scans.size() < 2) throw std::runtime_error("the writer made no progressive picture");
  std::string jpeg = "\xFF\xD8";
  for (size_t i = 0; i <= scans[0]; ++i) jpeg += segments[i];
  std::string repeated;
  for (size_t i = scans[0] + 1; i <= scans[1]; ++i) repeated += segments[i];
  for (int i = 1; i < Scans; ++i) jpeg += repeated;
  return jpeg + "\xFF\xD9";
}

// --- text drawn where it does not show

// A word of Letters letters at 300 px in DejaVu Sans, where glyphs are filled as outlines,
// at the top of a page: its whole run was outlined on every paint (100,000: 6 s, 800 MB).
inline std::string LongWordPage(size_t Letters) {
  return "<body style='margin:0'><p style='margin:0;font:300px DejaVu Sans;line-height:1'>" +
         std::string(Letters, 'x') + "</p>";
}

// The same word in an 800 x 600 picture, filled with its baseline at 250 and stroked in red
// with its baseline at 550.
inline std::string LongWordPicture(size_t Letters) {
  const std::string word(Letters, 'x');
  return "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600' font-family='DejaVu Sans' "
         "font-size='300'><text y='250'>" +
         word +
         "</text><text y='550' fill='none' stroke='red' "
         "stroke-width='6'>" +
         word + "</text></svg>";
}

// A word of Letters letters before each of 2,000 paragraphs: the whole run of every one was
// drawn, nearly all of it beyond the right edge of the page (50,000 letters: 9 s).
inline std::string LongGeneratedWordsPage(size_t Letters) {
  return "<style>p::before{content:'" + std::string(Letters, 'w') + "'}</style>" + RepeatText("<p>x</p>", 2000);
}

// --- strokes of many small curves

// A path of Count arcs of radius Radius zigzagging down the middle of a picture Width x
// Height, stroked 20 wide: its outline was filled with a cost growing with the square of the
// arcs in the picture (32,000 arcs down 16,000 rows: 7 s).
inline std::string ZigzagArcsPicture(int Count, double Radius, int Width, int Height) {
  const std::string r = std::to_string(Radius);
  const std::string d = std::to_string(Radius);
  std::string path = "M" + std::to_string(Width / 2) + ",0";
  for (int i = 0; i < Count; ++i)
    path += " a" + r + "," + r + " 0 0,1 " + (i % 2 ? "-" : "") + d + "," + d;
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(Width) + "' height='" +
         std::to_string(Height) + "'><path fill='none' stroke='red' stroke-width='20' d='" + path + "'/></svg>";
}

}  // namespace orv::test
