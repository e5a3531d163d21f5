// The SVG files of tests/view/svg rendered by the svg2png tool and compared with rsvg-convert's
// pictures of them (committed with the script that makes them, make-references.py). Where a
// file uses a construct our renderer draws differently on purpose, the reference is rsvg's
// picture of the file rewritten to what our renderer must draw; this test finds those
// constructs itself and checks its finding against the committed outcomes, so no file is
// excused by its name.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace {

namespace fs = std::filesystem;

// Succeeds when the pattern matches anywhere in the text, so patterns need no leading or trailing
// wildcard.
bool Has(const std::string& T, const char* Pattern) { return std::regex_search(T, std::regex(Pattern)); }

// Works on raw text: for each gradient element with a double-quoted id it cuts out the body up to
// the matching closing tag and counts the stops there. One stop gives true; none, or two and more,
// leave the search going.
bool HasSingleStopGradient(const std::string& T) {
  // The attribute group is lazy so that the slash of a self-closing tag lands in group 3; a greedy
  // group would take the slash itself and leave group 3 empty.
  const std::regex open(R"(<(linearGradient|radialGradient)\b([^>]*?)(/?)>)");
  for (auto it = std::sregex_iterator(T.begin(), T.end(), open); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // A self-closing gradient has no body. Without this skip, the search for a closing tag would
    // run on into a later gradient and count that one's stops.
    if (m[3] == "/" || !std::regex_search(m[2].str(), std::regex(R"(\bid=")"))) continue;
    const size_t start = size_t(m.position(0) + m.length(0));
    const size_t end = T.find("</" + m[1].str() + ">", start);
    if (end == std::string::npos) continue;
    const std::string body = T.substr(start, end - start);
    const std::regex stop(R"(<stop\b)");
    if (std::distance(std::sregex_iterator(body.begin(), body.end(), stop), std::sregex_iterator()) == 1) return true;
  }
  return false;
}

// Looks at the first listed primitive in the body of each filter with an id. If that is
// feColorMatrix, the filter does not count, even when others follow: feColorMatrix then feOffset
// gives nothing, feOffset then feColorMatrix gives true. Primitives outside the list are passed
// over.
bool HasFilterWithPrimitiveFirst(const std::string& T) {
  // The body is matched with [\s\S] because a dot does not match line breaks here; the lazy repeat
  // stops at the nearest closing tag instead of joining several filters.
  const std::regex filter(R"(<filter\b([^>]*)>([\s\S]*?)</filter>)");
  const std::regex first(R"(<(feBlend|feFlood|feOffset|feGaussianBlur|feComposite|feMerge|feColorMatrix)\b)");
  for (auto it = std::sregex_iterator(T.begin(), T.end(), filter); it != std::sregex_iterator(); ++it) {
    if (!std::regex_search((*it)[1].str(), std::regex(R"(\bid=")"))) continue;
    // The body needs a name of its own: the match results point into this string and are read
    // after the search.
    const std::string body = (*it)[2].str();
    std::smatch m;
    if (std::regex_search(body, m, first) && m[1] != "feColorMatrix") return true;
  }
  return false;
}

// The constructs whose prescribed rendering differs from a browser's, by rule name.
std::vector<std::string> PrescribedConstructs(const std::string& T) {
  std::vector<std::string> out;
  const auto add = [&](bool Found, const char* Name) {
    if (Found) out.emplace_back(Name);
  };
  // The order of these calls is the order of the names in the result. The test compares it with
  // the committed list element by element, so outcomes.txt must list a file's rules in this same
  // order.
  add(HasSingleStopGradient(T), "single-stop-gradient");
  add(T.find("spreadMethod=") != std::string::npos, "spread-method");
  add(T.find("marker-mid") != std::string::npos, "marker-mid");
  // White space must stand directly before the marker property, so a style value that begins with
  // it does not match, while an attribute of its own does.
  add(Has(T, R"(<(rect|circle|ellipse|polygon)\b[^>]*\smarker-)"), "shape-markers");
  add(T.find("<mask") != std::string::npos, "image-mask");
  add(Has(T, R"(clipPathUnits=|maskUnits=|maskContentUnits=|clip-rule)"), "units-and-clip-rule");
  add(HasFilterWithPrimitiveFirst(T), "filter-primitive-first");
  add(Has(T, R"(style="[^"]*!important)"), "important");
  add(T.find("hsl(") != std::string::npos || T.find("hsla(") != std::string::npos, "hsl");
  add(T.find("preserveAspectRatio=") != std::string::npos, "preserve-aspect-ratio");
  return out;
}

// Each line holds a file name and then its rule names, separated by white space. Blank lines are
// skipped, and a path that cannot be opened gives an empty map.
std::map<std::string, std::vector<std::string>> ReadOutcomes(const fs::path& P) {
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(P);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string file;
    std::string rule;
    if (!(words >> file)) continue;
    // Creates the entry before any rule is read, so a file marked "plain" is present with an empty
    // list and differs from a file that is not recorded at all.
    std::vector<std::string>& rules = out[file];
    while (words >> rule) {
      if (rule != "plain") rules.push_back(rule);
    }
  }
  return out;
}

// Share of pixels where some colour channel differs by more than 24.
double DifferentShare(const QImage& A, const QImage& B) {
  // B is read at A's coordinates, so the caller must make sure that both have the same size. Alpha
  // is not compared.
  int64_t bad = 0;
  for (int y = 0; y < A.height(); ++y) {
    for (int x = 0; x < A.width(); ++x) {
      const QColor a = A.pixelColor(x, y);
      const QColor b = B.pixelColor(x, y);
      const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
      if (d > 24) ++bad;
    }
  }
  // The conversion to double comes before the multiplication, which keeps the pixel count from
  // overflowing int and the division from being an integer one.
  return double(bad) / (double(A.width()) * A.height());
}

TEST(SvgConformance, FilesMatchTheReferencePictures) {
  orv::test::EnsureQApplication();
  const fs::path dir = orv::build::SourcePath("tests/view/svg");
  const auto outcomes = ReadOutcomes(dir / "outcomes.txt");
  orv::test::TTempDir out;
  int files = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".svg") continue;
    ++files;
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    const std::string text = orv::test::ReadFile(e.path());
    const auto committed = outcomes.find(name);
    ASSERT_NE(committed, outcomes.end()) << "no outcome recorded; run make-references.py";
    // Both the set of constructs and their order must agree with the recorded line.
    EXPECT_EQ(PrescribedConstructs(text), committed->second);

    const fs::path png = out.Path() / (e.path().stem().string() + ".png");
    const std::string command = "\"" + orv::build::TargetFile("svg2png") + "\" -b white \"" + e.path().string() + "\" \"" +
                                png.string() + "\"";
    // Stops the whole test, not just this file, since later checks need the picture the tool
    // wrote.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const QImage ours(QString::fromStdString(png.string()));
    const QImage reference(QString::fromStdString((dir / "references" / png.filename()).string()));
    // A picture that fails to load is null and has size 0 × 0. Two null pictures would pass the
    // size check below, so the reference is tested first.
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(ours.size(), reference.size());
    // Glyph rasterisation differs between the two font renderers, so text gets more room.
    const double limit = text.find("<text") != std::string::npos ? 0.03 : 0.005;
    EXPECT_LE(DifferentShare(ours.convertToFormat(QImage::Format_ARGB32),
                             reference.convertToFormat(QImage::Format_ARGB32)),
              limit);
  }
  // Each file found has a recorded outcome by now, so equal counts also prove that no outcome is
  // left over for a file that is gone.
  EXPECT_EQ(size_t(files), outcomes.size());
}

// Arguments go to the shell as they are, so callers quote their paths. A command that does not
// exit normally gives -1, which matches none of the expected statuses.
int Svg2Png(const std::string& Arguments) {
  const std::string command = "\"" + orv::build::TargetFile("svg2png") + "\" " + Arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool's answers, and hostile pictures that end: an image naming its own file, markers
// and patterns that use themselves, tiny tiles, and image files outside the picture's folder.
TEST(Svg2Png, ExitStatusAndHostilePictures) {
  orv::test::TTempDir dir;
  const auto write = [&](const std::string& Name, const std::string& Text) {
    // The stream is a temporary: it is closed, and the text flushed, at the end of this statement,
    // before the tool is started on the path.
    std::ofstream(dir.Path() / Name, std::ios::binary) << Text;
    return (dir.Path() / Name).string();
  };
  const std::string out = (dir.Path() / "out.png").string();
  const auto quoted = [](const std::string& S) { return "\"" + S + "\""; };
  EXPECT_EQ(Svg2Png(quoted(write("bad.svg", "not svg")) + " " + quoted(out)), 1);
  EXPECT_EQ(Svg2Png(quoted((dir.Path() / "missing.svg").string()) + " " + quoted(out)), 1);
  // No output path is given, hence status 2. The file written here is used again by the next two
  // calls.
  EXPECT_EQ(Svg2Png(quoted(write("ok.svg", "<svg width='4' height='3'/>"))), 2);
  EXPECT_EQ(Svg2Png("-s 0 " + quoted(dir.Path() / "ok.svg") + " " + quoted(out)), 2);
  EXPECT_EQ(Svg2Png("-s 2 " + quoted((dir.Path() / "ok.svg").string()) + " " + quoted(out)), 0);
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(8, 6));
  // Sizes round to whole pixels with ties to even.
  EXPECT_EQ(Svg2Png(quoted(write("half.svg", "<svg width='10.5' height='20.5'/>")) + " " + quoted(out)), 0);
  // Rounding halves up would give 11 × 21 here.
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(10, 20));

  // In the pattern case, tiles of 0.2 units on a 50 × 50 picture come to 250 × 250 = 62500 tiles,
  // each filled with the pattern itself.
  const char* hostile[] = {
      "<svg width='50' height='50'><image width='50' height='50' href='self.svg'/></svg>",
      "<svg width='50' height='50'><marker id='m'><path d='M0 0 L 1 1' stroke='black' marker-start='url(#m)' "
      "marker-end='url(#m)'/></marker><path d='M0 0 L 40 40' stroke='black' marker-end='url(#m)'/></svg>",
      "<svg width='50' height='50'><pattern id='p' patternUnits='userSpaceOnUse' width='0.2' height='0.2'>"
      "<rect width='1' height='1' fill='url(#p)'/></pattern><rect width='50' height='50' fill='url(#p)'/></svg>",
      "<svg width='50' height='50'><image width='50' height='50' href='../self.svg'/>"
      "<image width='50' height='50' href='/etc/passwd'/></svg>",
  };
  for (const char* text : hostile) {
    SCOPED_TRACE(text);
    // Written under the name self.svg so that the first picture's href leads back to itself. The
    // call waits for the tool, so a picture that did not end would hang the test here.
    EXPECT_EQ(Svg2Png(quoted(write("self.svg", text)) + " " + quoted(out)), 0);
  }
}

}  // namespace
