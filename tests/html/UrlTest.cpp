// URL split, join, path helpers and resolution. The resolution examples of RFC 3986 section
// 5.4 are checked against Python's urllib.parse.urljoin, run at test time. Our resolution
// leaves dot segments in the path, so urllib removes them from our result before comparing.
#include "html/layout/Tesselo.Url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace orv::tesselo {
namespace {

TEST(Url, Parse) {
  struct Case {
    const char* Text;
    const char* Scheme;
    const char* Authority;
    const char* Path;
    const char* Query;
    const char* Fragment;
    const char* Joined = nullptr;  // the text joined from the parts, when it differs
  };
  const Case cases[] = {
      {"http://user@host:8080/a/b.html?x=1&y#top", "http", "user@host:8080", "/a/b.html", "x=1&y", "top"},
      {"//host/p", "", "host", "/p", "", ""},
      {"//host?q", "", "host", "", "q", ""},
      {"HTTPS://Host", "HTTPS", "Host", "", "", ""},
      {"1a+b-c.d:rest", "1a+b-c.d", "", "rest", "", ""},  // a scheme may begin with a digit
      {"a/b:c", "", "", "a/b:c", "", ""},                 // "/" before the colon: no scheme
      {":nothing", "", "", ":nothing", "", ""},           // nothing before the colon
      // An empty authority is not written back: the same file, the short form.
      {"file:///tmp/x.png", "file", "", "/tmp/x.png", "", "", "file:/tmp/x.png"},
      {"p?q#f?g", "", "", "p", "q", "f?g"},
      {"#f", "", "", "", "", "f"},
      {"%41/b", "", "", "%41/b", "", ""},  // nothing decoded
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const TTesseloUrl u = TTesseloUrl::Create(c.Text);
    EXPECT_EQ(u.Text, c.Text);
    EXPECT_EQ(u.Scheme, c.Scheme);
    EXPECT_EQ(u.Authority, c.Authority);
    EXPECT_EQ(u.Path, c.Path);
    EXPECT_EQ(u.Query, c.Query);
    EXPECT_EQ(u.Fragment, c.Fragment);
    // Joining the parts gives the text back.
    EXPECT_EQ(TTesseloUrl::Create(u.Scheme, u.Authority, u.Path, u.Query, u.Fragment).Text, c.Joined ? c.Joined : c.Text);
  }
  EXPECT_EQ(TTesseloUrl::Create("", "", "p", "q", "f").Text, "p?q#f");
  EXPECT_EQ(TTesseloUrl::Create("", "", "p", "", "").Text, "p");
}

TEST(Url, PathHelpers) {
  EXPECT_EQ(TesseloUrlPathDirectoryName("a.html"), ".");
  EXPECT_EQ(TesseloUrlPathDirectoryName(""), ".");
  EXPECT_EQ(TesseloUrlPathDirectoryName("/dir/file"), "/dir/");
  EXPECT_EQ(TesseloUrlPathDirectoryName("/dir/"), "/dir/");
  EXPECT_EQ(TesseloUrlPathAppend("a", "b"), "a/b");
  EXPECT_EQ(TesseloUrlPathAppend("a/", "b"), "a/b");
  EXPECT_EQ(TesseloUrlPathAppend("", "b"), "b");
  EXPECT_EQ(TesseloUrlPathAppend("a", ""), "a");
  EXPECT_EQ(TesseloUrlPathResolve("/x/y.html", "z.png"), "/x/z.png");
  EXPECT_EQ(TesseloUrlPathResolve("/x/", "z.png"), "/x/z.png");
  EXPECT_EQ(TesseloUrlPathResolve("/x/y.html", "/z.png"), "/z.png");
  EXPECT_TRUE(TesseloIsUrlPathAbsolute("/a"));
  EXPECT_FALSE(TesseloIsUrlPathAbsolute("a/"));
}

TEST(Url, ResolveKeepsDotSegmentsAndFragmentsOnly) {
  const TTesseloUrl base = TTesseloUrl::Create("http://h/d/f.html?q");
  EXPECT_EQ(TesseloResolveUrl(base, TTesseloUrl::Create("#s")).Text, "http://h/d/f.html?q#s");
  EXPECT_EQ(TesseloResolveUrl(base, TTesseloUrl::Create("../g")).Text, "http://h/d/../g");
  EXPECT_EQ(TesseloResolveUrl(TTesseloUrl::Create("file:///a/b/"), TTesseloUrl::Create("c.css")).Text,
            "file:/a/b/c.css");
  // A relative reference with a scheme comes back unchanged, text included.
  EXPECT_EQ(TesseloResolveUrl(base, TTesseloUrl::Create("mailto:x")).Text, "mailto:x");
}

// The references of RFC 3986 sections 5.4.1 and 5.4.2, against the RFC's base URI.
TEST(Url, ResolveAgainstUrllib) {
  const std::string baseText = "http://a/b/c/d;p?q";
  const std::vector<std::string> refs = {
      "g:h",     "g",         "./g",       "g/",          "/g",        "//g",         "?y",          "g?y",
      "#s",      "g#s",       "g?y#s",     ";x",          "g;x",       "g;x?y#s",     "",            ".",
      "./",      "..",        "../",       "../g",        "../..",     "../../",      "../../g",     "../../../g",
      "../../../../g", "/./g", "/../g",    "g.",          ".g",        "g..",         "..g",         "./../g",
      "./g/.",   "g/./h",     "g/../h",    "g;x=1/./y",   "g;x=1/../y", "g?y/./x",    "g?y/../x",    "g#s/./x",
      "g#s/../x",
  };
  test::TTempDir dir;
  std::ostringstream input;
  input << baseText << "\n";
  for (const std::string& r : refs) {
    const std::string ours = TesseloResolveUrl(TTesseloUrl::Create(baseText), TTesseloUrl::Create(r)).Text;
    input << r << "\t" << ours << "\n";
  }
  std::ofstream(dir.Path() / "refs.txt") << input.str();
  std::ofstream(dir.Path() / "join.py") << R"PY(
import sys
from urllib.parse import urljoin, urlsplit, urlunsplit
lines = open(sys.argv[1]).read().split("\n")
base = lines[0]
for line in lines[1:]:
    if not line:
        continue
    ref, ours = line.split("\t")
    p = urlsplit(ours)
    # urljoin removes the dot segments of an absolute-path reference.
    normalised = urljoin(ours, urlunsplit(("", "", p.path, p.query, p.fragment))) if p.netloc else ours
    print(ref + "\t" + urljoin(base, ref) + "\t" + normalised)
)PY";
  std::istringstream out(test::RunCommand(test::kPython + " " + (dir.Path() / "join.py").string() + " " +
                                          (dir.Path() / "refs.txt").string()));
  std::string line;
  size_t seen = 0;
  while (std::getline(out, line)) {
    const size_t t1 = line.find('\t');
    const size_t t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << line;
    const std::string ref = line.substr(0, t1);
    SCOPED_TRACE(ref);
    EXPECT_EQ(line.substr(t2 + 1), line.substr(t1 + 1, t2 - t1 - 1));
    ++seen;
  }
  EXPECT_EQ(seen, refs.size());
  // Where urllib is not strict: RFC 3986 makes "http:g" a URI of its own; urllib treats a
  // reference with the base's scheme as relative. Ours is strict.
  EXPECT_EQ(TesseloResolveUrl(TTesseloUrl::Create(baseText), TTesseloUrl::Create("http:g")).Text, "http:g");
  // A base with an authority and no path resolves as if its path were "/".
  EXPECT_EQ(TesseloResolveUrl(TTesseloUrl::Create("http://a"), TTesseloUrl::Create("g")).Text,
            test::RunCommand(test::kPython + " -c 'from urllib.parse import urljoin; print(urljoin(\"http://a\", \"g\"), end=\"\")'"));
}

}  // namespace
}  // namespace orv::tesselo
