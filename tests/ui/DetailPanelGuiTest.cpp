#include "ui/GUI.DetailPanel.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QImage>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>
#include <thread>
#include <tuple>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "engine/Common.Lang.h"
#include "engine/Core.CertChecker.h"
#include "engine/Core.CertWorker.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Storage.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "tools/tess/TessBoxes.h"
#include "ui/Common.ColorSchemes.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.Main.h"
#include "ui/GUI.Notification.h"

namespace orv {
namespace {

using tesselo::TTesseloDocument;
using tesselo::TTesseloElement;

// A page as Python's own HTML parser reads it.
struct TOutline {
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> Elements;
  std::string Text;
  std::vector<std::string> Errors;

  [[nodiscard]] std::vector<std::string> Tags() const {
    std::vector<std::string> out;
    for (const auto& e : Elements) out.push_back(e.first);
    return out;
  }
  [[nodiscard]] const std::map<std::string, std::string>* ById(const std::string& id) const {
    for (const auto& e : Elements)
      if (auto it = e.second.find("id"); it != e.second.end() && it->second == id) return &e.second;
    return nullptr;
  }
};

TOutline ParseWithPython(const std::string& page) {
  test::TTempDir dir;
  const std::filesystem::path file = dir.Path() / "page.html";
  std::ofstream(file, std::ios::binary) << page;
  const std::string script = orv::build::SourcePath("tests/ui/page_outline.py");
  const std::string json = test::RunCommand(test::kPython + " '" + script + "' '" + file.string() + "'");
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  TOutline out;
  for (const QJsonValue& e : o["elements"].toArray()) {
    std::map<std::string, std::string> attrs;
    const QJsonObject a = e.toArray()[1].toObject();
    for (auto it = a.begin(); it != a.end(); ++it) attrs[it.key().toStdString()] = it.value().toString().toStdString();
    out.Elements.emplace_back(e.toArray()[0].toString().toStdString(), attrs);
  }
  out.Text = o["text"].toString().toStdString();
  for (const QJsonValue& e : o["errors"].toArray()) out.Errors.push_back(e.toString().toStdString());
  return out;
}

// The top left of the element's box in widget points, the view being unscrolled.
QPoint PointIn(TTesseloElement* el, int dx = 4, int dy = 4) {
  const auto boxes = TessElementBoxes(*el->GetDocument());
  const auto& b = boxes.at(el->GetAttr("id", ""));
  return QPoint(int(b.X) + dx, int(b.Y) + dy);
}

class DetailPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void SetUp() override {
    Settings().SetString("COLOR_SCHEME", "Frost");
    Panel.resize(700, 500);
  }
  void TearDown() override {
    FreeHostManager();
    FreeSettings();
    FreeDB();
  }
  // A host with the facts of a good certificate, expiring in Days days.
  static THostSnapshot Host(int days = 90) {
    THostSnapshot s;
    s.ID = 1;
    s.Address = "www.example.test";
    s.Status = TCertStatus::csOK;
    s.Grade = 'A';
    s.SubjectCN = "www.example.test";
    s.Issuer = "Example CA";
    s.SANs = "www.example.test,example.test";
    s.SerialNumber = "01AB";
    s.NotBefore = EncodeDateTime(2026, 1, 5, 9, 7);
    s.NotAfter = Now() + days + 0.5;
    s.Fingerprint = "AA:BB";
    s.KeyAlgorithm = "RSA";
    s.KeySize = 2048;
    s.SignatureAlgorithm = "sha256WithRSAEncryption";
    s.TLSVersion = "TLS 1.3";
    s.CipherSuite = "TLS_AES_128_GCM_SHA256";
    return s;
  }

  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
  QWidget Panel;
};

// Frost's text (#888888), accent (#0078D4) and error red (#EF4444) read below 4.5:1 on its
// white and near-white backgrounds: each is the nearest readable colour instead.
TEST_F(DetailPanelTest, StyleSheetOfALightAndADarkScheme) {
  const struct {
    const char* Scheme;
    const char* Css;
  } cases[] = {
      {"Frost",
       "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; background: #FFFFFF; color: "
       "#707070; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; border-bottom: 1px solid "
       "#DDDDDD; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; vertical-align: middle; "
       "}.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: 4px; padding: 2px 8px; color: "
       "white; font-weight: bold; font-size: 14px; }.explanation { color: #555; font-size: 11px; margin-left: auto; "
       "}.tabs { display: flex; border-bottom: 1px solid #DDDDDD; }.tab { padding: 6px 16px; cursor: pointer; color: "
       "#555; }.tab.active { border-bottom: 2px solid #0072CA; color: #0072CA; font-weight: bold; }.tab:hover { "
       "background: #f5f5f5; }.fields { width: 100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; "
       "}.fields td { padding: 3px 8px; vertical-align: top; }.fields td.label { font-weight: bold; width: 120px; "
       "}.section-head { font-weight: bold; color: navy; padding: 10px 8px 4px 8px; }.error-head { font-weight: bold; "
       "color: #CD3A3A; padding: 10px 8px 4px 8px; }.error-text { color: #CD3A3A; padding: 2px 8px; }.history { width: "
       "100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; "
       "text-align: left; font-weight: bold; border-bottom: 1px solid #DDDDDD; }.history td { padding: 3px 8px; "
       "vertical-align: top; }.history tr:hover { background: #f5f5f5; }.grade-cell { white-space: nowrap; "
       "}.date-cell { color: #555; }.history-pages { display: flex; gap: 16px; padding: 6px 8px; color: #555; }"
       ".page-link { cursor: pointer; color: #0072CA; }.page-link:hover { text-decoration: underline; }.no-host { "
       "text-align: center; padding: 40px 20px; color: #555; }.detail-card { "
       "border: 1px solid #DDDDDD; border-radius: 6px; background: #f5f7fa; padding: 6px 10px; margin: 4px 8px 4px "
       "28px; position: relative; }.detail-card .fields td.label { width: 100px; }"},
      {"Sunset",
       "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; background: #000000; color: "
       "#AAAAAA; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; border-bottom: 1px solid "
       "#555555; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; vertical-align: middle; "
       "}.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: 4px; padding: 2px 8px; color: "
       "white; font-weight: bold; font-size: 14px; }.explanation { color: #999; font-size: 11px; margin-left: auto; "
       "}.tabs { display: flex; border-bottom: 1px solid #555555; }.tab { padding: 6px 16px; cursor: pointer; color: "
       "#999; }.tab.active { border-bottom: 2px solid #4fc1ff; color: #4fc1ff; font-weight: bold; }.tab:hover { "
       "background: #141414; }.fields { width: 100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; "
       "}.fields td { padding: 3px 8px; vertical-align: top; }.fields td.label { font-weight: bold; width: 120px; "
       "}.section-head { font-weight: bold; color: #569cd6; padding: 10px 8px 4px 8px; }.error-head { font-weight: "
       "bold; color: #EF4444; padding: 10px 8px 4px 8px; }.error-text { color: #EF4444; padding: 2px 8px; }.history { "
       "width: 100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; "
       "text-align: left; font-weight: bold; border-bottom: 1px solid #555555; }.history td { padding: 3px 8px; "
       "vertical-align: top; }.history tr:hover { background: #141414; }.grade-cell { white-space: nowrap; "
       "}.date-cell { color: #999; }.history-pages { display: flex; gap: 16px; padding: 6px 8px; color: #999; }"
       ".page-link { cursor: pointer; color: #4fc1ff; }.page-link:hover { text-decoration: underline; }.no-host { "
       "text-align: center; padding: 40px 20px; color: #999; }.detail-card { "
       "border: 1px solid #555555; border-radius: 6px; background: #141414; padding: 6px 10px; margin: 4px 8px 4px "
       "28px; position: relative; }.detail-card .fields td.label { width: 100px; }"},
  };
  TDetailPanelHelper panel(&Panel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Scheme);
    Settings().SetString("COLOR_SCHEME", c.Scheme);
    EXPECT_EQ(panel.BuildCss(), c.Css);
    // The view's own background follows the scheme, so no white shows around the page.
    EXPECT_EQ(panel.View()->Color, ColorToQColor(FindColorScheme(c.Scheme)->Background));
  }
}

// ---- readable text in every scheme

// WCAG 2.1 relative luminance of an sRGB colour given as "#rgb", "#rrggbb" or one of the
// named colours the pages use.
double Luminance(const std::string& color) {
  static const std::map<std::string, std::string> named = {{"white", "#ffffff"}, {"navy", "#000080"}};
  std::string hex = named.contains(color) ? named.at(color) : color;
  if (hex.size() == 4) hex = {'#', hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
  EXPECT_EQ(hex.size(), 7u) << color;
  double l = 0;
  const double weights[] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    l += weights[i] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}

double Contrast(const std::string& a, const std::string& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A style sheet's declarations by selector: "sel { name: value; ... }" rules in a row (a
// selector keeps what precedes it after the last rule, without its trailing spaces).
std::map<std::string, std::map<std::string, std::string>> Rules(const std::string& css) {
  auto trimmed = [](std::string_view t, bool leading) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (leading && !t.empty() && space(t.front())) t.remove_prefix(1);
    while (!t.empty() && space(t.back())) t.remove_suffix(1);
    return std::string(t);
  };
  std::map<std::string, std::map<std::string, std::string>> rules;
  for (size_t at = 0;;) {
    const size_t open = css.find('{', at), close = open == std::string::npos ? open : css.find('}', open);
    if (close == std::string::npos) break;
    auto& decls = rules[trimmed(std::string_view(css).substr(at, open - at), false)];
    const std::string_view body = std::string_view(css).substr(open + 1, close - open - 1);
    for (size_t from = 0, semi; (semi = body.find(';', from)) != std::string_view::npos; from = semi + 1) {
      const std::string_view decl = body.substr(from, semi - from);
      const size_t colon = decl.find(':');
      if (colon != std::string_view::npos) decls[trimmed(decl.substr(0, colon), true)] = trimmed(decl.substr(colon + 1), true);
    }
    at = close + 1;
  }
  return rules;
}

// The declarations of every style attribute in a page, in page order.
std::vector<std::map<std::string, std::string>> InlineStyles(const std::string& html) {
  std::vector<std::map<std::string, std::string>> out;
  const std::string attr = "style=\"";
  for (size_t at = html.find(attr), end; at != std::string::npos; at = html.find(attr, end)) {
    end = html.find('"', at + attr.size());
    if (end == std::string::npos) break;
    out.push_back(Rules("x {" + html.substr(at + attr.size(), end - at - attr.size()) + "}")["x"]);
  }
  return out;
}

// Every text of the detail panel and of the notification keeps a contrast of at least
// 4.5:1 against each background it is shown on, in all seven schemes: the texts and
// backgrounds are read from the generated style sheets and pages.
TEST_F(DetailPanelTest, EveryTextIsReadableInEveryScheme) {
  TDetailPanelHelper panel(&Panel);
  for (const TGraphColorScheme& scheme : ColorSchemes()) {
    SCOPED_TRACE(scheme.Name);
    Settings().SetString("COLOR_SCHEME", scheme.Name);
    auto css = Rules(panel.BuildCss());
    const std::string body = css["body"]["background"], hover = css[".history tr:hover"]["background"],
                      tabHover = css[".tab:hover"]["background"], card = css[".detail-card"]["background"];
    const std::string text = css["body"]["color"];
    const struct {
      std::string What, Text;
      std::vector<std::string> On;
    } pairs[] = {
        {"text", text, {body, hover, card}},
        {"explanation", css[".explanation"]["color"], {body}},
        {"tab", css[".tab"]["color"], {body, tabHover}},
        {"active tab", css[".tab.active"]["color"], {body, tabHover}},
        {"section", css[".section-head"]["color"], {body}},
        {"error head", css[".error-head"]["color"], {body}},
        {"error text", css[".error-text"]["color"], {body}},
        {"date cell", css[".date-cell"]["color"], {body, hover}},
        {"no host", css[".no-host"]["color"], {body}},
    };
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> all;
    for (const auto& p : pairs) all.emplace_back(p.What, p.Text, p.On);
    // "Valid to" in its two warning colours.
    for (const int days : {5, 20}) {
      const THostSnapshot host = Host(days);
      panel.UpdateFromSnapshot(&host);
      for (const auto& style : InlineStyles(panel.BuildCertHtml()))
        if (style.contains("color")) all.emplace_back("valid to " + std::to_string(days), style.at("color"), std::vector{body});
    }
    // The grade badge of each grade: its letter on the grade's colour.
    for (const char grade : {'A', 'B', 'C', 'D', 'F'}) {
      THostSnapshot host = Host();
      host.Grade = grade;
      panel.UpdateFromSnapshot(&host);
      const std::string page = panel.BuildHtml();
      const size_t at = page.find("class=\"grade\"");
      ASSERT_NE(at, std::string::npos);
      const auto style = InlineStyles(page.substr(at, page.find('>', at) - at + 1)).at(0);
      all.emplace_back(std::string("grade ") + grade,
                       style.contains("color") ? style.at("color") : css[".grade"]["color"],
                       std::vector{style.at("background")});
    }
    // An error in an expanded history card, also in a hovered row.
    TCheckHistoryRecord record;
    record.ErrorMessage = "refused";
    for (const auto& style : InlineStyles(panel.BuildHistoryDetailHtml(0, record)))
      all.emplace_back("card error", style.at("color"), std::vector{card, hover});
    // The notification's text on its page.
    const std::string notePage = TfmNotification::PageHtml({"one line"}, "#63BE1E");
    const size_t sheet = notePage.find("<style>") + 7;
    auto note = Rules(notePage.substr(sheet, notePage.find("</style>") - sheet));
    all.emplace_back("notification", note["html, body"]["color"], std::vector{note["html, body"]["background"]});

    for (const auto& [what, color, backgrounds] : all)
      for (const std::string& bg : backgrounds) {
        SCOPED_TRACE(what);
        EXPECT_GE(Contrast(color, bg), 4.5) << what << ": " << color << " on " << bg;
      }
  }
}

TEST_F(DetailPanelTest, EscapingAndColours) {
  const struct {
    std::string In, Want;
  } cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"t\tl\nc\r", "t\tl\nc\r"},
      {std::string("x\x01y\x1Fz\x7F", 6), "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD"},
      {"\xE2\x96\xB6 \xC3\xA9", "\xE2\x96\xB6 \xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlEscape(c.In), c.Want) << c.In;
  EXPECT_EQ(ColorToHtml(RGBToColor(0x12, 0xAB, 0x0F)), "#12AB0F");
  EXPECT_EQ(FormatPanelDate(EncodeDateTime(2027, 3, 4, 7, 5)), "4 Mar 2027 07:05");
}

// A certificate's text as one fact: cut after so many characters, at most four marks on a
// letter, and isolated (FSI ... PDI) when it holds right-to-left letters or bidi controls,
// with its own isolates closed and a closing without an opening left out.
TEST_F(DetailPanelTest, PanelTextCutsStacksAndIsolates) {
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9", rlo = "\xE2\x80\xAE", rli = "\xE2\x81\xA7";
  const std::string acute = "\xCC\x81", alef = "\xD7\x90", ellipsis = "\xE2\x80\xA6";
  const auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const struct {
    const char* Name;
    std::string In;
    size_t Max;
    std::string Want;
  } cases[] = {
      {"ordinary", "www.example.test", kPanelValueChars, "www.example.test"},
      {"at the limit", std::string(2048, 'a'), 2048, std::string(2048, 'a')},
      {"past the limit", std::string(2049, 'a'), 2048, std::string(2048, 'a') + ellipsis},
      {"characters, not bytes", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9" + ellipsis},
      {"four marks on a letter", "Z" + times(acute, 6) + "e" + acute, 100, "Z" + times(acute, 4) + "e" + acute},
      {"marks on nothing", times(acute, 6) + "x", 100, times(acute, 4) + "x"},
      {"an override", "a" + rlo + "b", 100, fsi + "a" + rlo + "b" + pdi},
      {"right-to-left letters", alef + "1", 100, fsi + alef + "1" + pdi},
      {"a closing without an opening", pdi + "x" + pdi, 100, fsi + "x" + pdi},
      {"an isolate left open", rli + "x", 100, fsi + rli + "x" + pdi + pdi},
      {"cut inside its isolate", rli + "xxxxxxxx", 5, fsi + rli + "xxxx" + pdi + ellipsis + pdi},
      {"a paragraph separator", alef + "\xE2\x80\xA9" + "b", 100, fsi + alef + " b" + pdi},
      {"not UTF-8", "a\xFF\xC3(b\xED\xA0\x80", 100, "a\xEF\xBF\xBD\xEF\xBF\xBD(b" + times("\xEF\xBF\xBD", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(PanelText(c.In, c.Max), c.Want);
  }
}

TEST_F(DetailPanelTest, CertificatePagesParseToTheirText) {
  const struct {
    const char* Name;
    std::function<void(THostSnapshot&)> Edit;
    std::vector<std::string> Contains;  // in the page text as written
    std::vector<std::string> Absent;
    std::string TextPart;  // in the text Python reads
  } cases[] = {
      {"no grade",
       [](THostSnapshot& s) { s.Grade = GradeUnknown; },
       {"<span class=\"hostname\"><span class=\"dot\" style=\"background: "},
       {"class=\"grade\"", "class=\"explanation\""},
       "www.example.test"},
      {"display name and port",
       [](THostSnapshot& s) {
         s.DisplayName = "Shop";
         s.Port = 8443;
       },
       {"></span> Shop (www.example.test:8443)</span>"},
       {},
       "Shop (www.example.test:8443)"},
      {"display name on 443",
       [](THostSnapshot& s) { s.DisplayName = "Shop"; },
       {"></span> Shop (www.example.test)</span>"},
       {},
       "Shop (www.example.test)"},
      {"chain",
       [](THostSnapshot& s) {
         s.Chain = {TCertChainItem{}, TCertChainItem{}, TCertChainItem{}};
         s.Chain[0].Subject = "A";
         s.Chain[1].Subject = "B";
         s.Chain[2].Subject = "C";
       },
       {"<div class=\"section-head\">Certificate Chain</div><div style=\"padding: 2px 8px;\">C \xE2\x96\xB6 B "
        "\xE2\x96\xB6 A</div>"},
       {},
       "C \xE2\x96\xB6 B \xE2\x96\xB6 A"},
      {"chain of one",
       [](THostSnapshot& s) {
         s.Chain = {TCertChainItem{}};
         s.Chain[0].Subject = "Only";
       },
       {"<div style=\"padding: 2px 8px;\">Only</div>"},
       {"\xE2\x96\xB6"},
       "Only"},
      {"valid to 7 days", [](THostSnapshot& s) { s.NotAfter = Now() + 7.5; }, {"<span style=\"color: #CF4A25;\">"}, {},
       "(7 days)"},
      {"valid to 8 days", [](THostSnapshot& s) { s.NotAfter = Now() + 8.5; }, {"<span style=\"color: #93720F;\">"}, {},
       "(8 days)"},
      {"valid to 30 days", [](THostSnapshot& s) { s.NotAfter = Now() + 30.5; }, {"<span style=\"color: #93720F;\">"},
       {}, "(30 days)"},
      {"valid to 31 days", [](THostSnapshot& s) { s.NotAfter = Now() + 31.5; }, {}, {"style=\"color: "}, "(31 days)"},
      {"expired", [](THostSnapshot& s) { s.NotAfter = Now() - 3.5; }, {"<span style=\"color: #CF4A25;\">"}, {},
       "(Expired)"},
      {"error",
       [](THostSnapshot& s) {
         s.Status = TCertStatus::csTLSError;
         s.ErrorMessage = "handshake <failed> & \"closed\"";
       },
       {"<div class=\"error-head\">Error</div><div class=\"error-text\">handshake &lt;failed&gt; &amp; "
        "&quot;closed&quot;</div>"},
       {},
       "Errorhandshake <failed> & \"closed\""},
  };
  TDetailPanelHelper panel(&Panel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THostSnapshot s = Host();
    c.Edit(s);
    panel.UpdateFromSnapshot(&s);
    const std::string page = panel.LastHtml();
    EXPECT_EQ(page, panel.BuildHtml());
    EXPECT_TRUE(page.starts_with("<html><head><style>body { ")) << page;
    EXPECT_TRUE(page.ends_with("</body></html>"));
    EXPECT_EQ(page.find('\n'), std::string::npos);
    for (const std::string& want : c.Contains) EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
    for (const std::string& no : c.Absent) EXPECT_EQ(page.find(no), std::string::npos) << no;

    const TOutline o = ParseWithPython(page);
    EXPECT_TRUE(o.Errors.empty()) << o.Errors.front();
    EXPECT_NE(o.Text.find(c.TextPart), std::string::npos) << o.Text;
    // The header, the tab strip with the certificate tab active, the facts table.
    ASSERT_NE(o.ById("tab-cert"), nullptr);
    EXPECT_EQ(o.ById("tab-cert")->at("class"), "tab active");
    EXPECT_EQ(o.ById("tab-history")->at("class"), "tab");
    const std::string fields = "Subjectwww.example.testIssuerExample CASANswww.example.test, example.testSerial01AB"
                               "Valid from5 Jan 2026 09:07Valid to";
    EXPECT_NE(o.Text.find(fields), std::string::npos) << o.Text;
    EXPECT_NE(o.Text.find("FingerprintAA:BBKeyRSA 2048 bitTLS versionTLS 1.3CipherTLS_AES_128_GCM_SHA256"),
              std::string::npos);
    EXPECT_EQ(o.Text.starts_with(" " + s.GetDisplayText()), true) << o.Text;
    EXPECT_NE(panel.View()->GetDocument(), nullptr);
  }
  // Without a host: the one no-host line.
  panel.UpdateFromSnapshot(nullptr);
  const TOutline o = ParseWithPython(panel.LastHtml());
  EXPECT_EQ(o.Text, "No host selected");
  EXPECT_EQ(o.Tags(), (std::vector<std::string>{"html", "head", "style", "body", "div"}));
}

// A host in the database with three history records: an error run (grade "-"), a run seen
// once, and a run seen twice (first and last sighting differ). Newest first: the repeated
// run, the single one, the error.
class DetailPanelHistoryTest : public DetailPanelTest {
 protected:
  void SetUp() override {
    DetailPanelTest::SetUp();
    Id = HostManager().Add("hist.example.test", 443, "").ID;
    TCertificateInfo none;
    HostManager().SaveCheckHistory(Id, TCertStatus::csUnreachable, GradeUnknown, none, "connection <refused>",
                                   EncodeDateTime(2026, 2, 1, 8, 0));
    TCertificateInfo once = Info("AA:01");
    once.IsSelfSigned = true;
    HostManager().SaveCheckHistory(Id, TCertStatus::csOK, 'B', once, "", EncodeDateTime(2026, 3, 2, 9, 30));
    HostManager().SaveCheckHistory(Id, TCertStatus::csOK, 'A', Info("AA:02"), "", EncodeDateTime(2026, 4, 3, 10, 0));
    HostManager().SaveCheckHistory(Id, TCertStatus::csOK, 'A', Info("AA:02"), "", EncodeDateTime(2026, 4, 5, 11, 45));
    Snap = HostManager().GetSnapshot().at(0);
  }
  static TCertificateInfo Info(const std::string& fingerprint) {
    TCertificateInfo i;
    i.SubjectCN = "hist.example.test";
    i.Issuer = "Issuer & Co";
    i.SANs = "hist.example.test,www.hist.example.test";
    i.SerialNumber = "7F";
    i.NotBefore = EncodeDateTime(2026, 1, 1, 0, 0);
    i.NotAfter = EncodeDateTime(2027, 1, 1, 0, 0);
    i.Fingerprint = fingerprint;
    i.KeyAlgorithm = "EC";
    i.KeySize = 256;
    i.SignatureAlgorithm = "ecdsa-with-SHA256";
    i.TLSVersion = "TLS 1.2";
    i.CipherSuite = "ECDHE-ECDSA-AES128-GCM-SHA256";
    return i;
  }
  // Renders the panel so the page is laid out; returns the live document.
  TTesseloDocument* Shown(TDetailPanelHelper& panel) {
    Panel.show();
    (void)QTest::qWaitForWindowExposed(&Panel);
    panel.View()->grab();
    return panel.View()->GetDocument();
  }
  void Click(TDetailPanelHelper& panel, const char* id, int dx = 4, int dy = 4) {
    TTesseloDocument* doc = Shown(panel);
    ASSERT_NE(doc, nullptr);
    TTesseloElement* el = doc->GetElementById(id);
    ASSERT_NE(el, nullptr) << id;
    QTest::mouseClick(panel.View(), Qt::LeftButton, Qt::NoModifier, PointIn(el, dx, dy));
  }
  int32_t Id = 0;
  THostSnapshot Snap;
};

TEST_F(DetailPanelHistoryTest, HistoryTabRowsAndCards) {
  TDetailPanelHelper panel(&Panel);
  panel.UpdateFromSnapshot(&Snap);
  Click(panel, "tab-history");
  ASSERT_EQ(panel.ActiveTab(), 1);
  const std::string page = panel.LastHtml();
  EXPECT_NE(page.find("<div id=\"tab-cert\" class=\"tab\">Certificate</div><div id=\"tab-history\" class=\"tab "
                      "active\">History</div>"),
            std::string::npos);
  EXPECT_NE(page.find("<table class=\"history\"><tr><th>Grade</th><th>Status</th><th>Subject</th><th>First "
                      "seen</th><th>Last seen</th><th>Checks</th></tr><tr id=\"hist-0\" style=\"cursor: pointer;\"><td "
                      "class=\"grade-cell\"><span class=\"dot\" style=\"background: "),
            std::string::npos)
      << page;
  const TOutline o = ParseWithPython(page);
  EXPECT_TRUE(o.Errors.empty());
  const std::string rows = "GradeStatusSubjectFirst seenLast seenChecks"
                           " AOKhist.example.test3 Apr 2026 10:005 Apr 2026 11:452"
                           " BOKhist.example.test2 Mar 2026 09:301"
                           " connection <refused>1 Feb 2026 08:001";
  EXPECT_NE(o.Text.find(rows), std::string::npos) << o.Text;
  for (const char* id : {"hist-0", "hist-1", "hist-2"}) EXPECT_NE(o.ById(id), nullptr) << id;
  EXPECT_EQ(o.ById("hist-3"), nullptr);

  // A record's card: the facts not in its row; the error record's only fact is the error.
  const auto history = HostManager().GetCheckHistory(Id);
  const TOutline card = ParseWithPython(panel.BuildHistoryDetailHtml(1, history[1]));
  EXPECT_EQ(card.Text,
            "IssuerIssuer & CoSANshist.example.test, www.hist.example.testSerial7FValid from1 Jan 2026 00:00Valid to1 "
            "Jan 2027 00:00FingerprintAA:01KeyEC 256 bitSignatureecdsa-with-SHA256TLS versionTLS 1.2Cipher"
            "ECDHE-ECDSA-AES128-GCM-SHA256Self-signedYes");
  EXPECT_EQ(panel.BuildHistoryDetailHtml(2, history[2]),
            "<td colspan=\"6\"><div class=\"detail-card\"><table class=\"fields\"><tr><td class=\"label\" "
            "style=\"color: #CD3A3A;\">Error</td><td style=\"color: #CD3A3A;\">connection &lt;refused&gt;</td></tr>"
            "</table></div></td>");

  // A host without history.
  const int32_t bare = HostManager().Add("bare.example.test", 443, "").ID;
  for (const THostSnapshot& s : HostManager().GetSnapshot())
    if (s.ID == bare) panel.UpdateFromSnapshot(&s);
  EXPECT_EQ(panel.ActiveTab(), 1);  // switching hosts keeps the tab
  EXPECT_EQ(ParseWithPython(panel.LastHtml()).Text.find("No history available") != std::string::npos, true);
}

TEST_F(DetailPanelHistoryTest, ClicksSwitchTabsAndExpandRows) {
  TDetailPanelHelper panel(&Panel);
  panel.UpdateFromSnapshot(&Snap);
  // The active tab clicked again keeps the page.
  const std::string certPage = panel.LastHtml();
  Click(panel, "tab-cert");
  EXPECT_EQ(panel.LastHtml(), certPage);
  Click(panel, "tab-history");
  EXPECT_EQ(panel.ActiveTab(), 1);

  TTesseloDocument* doc = Shown(panel);
  const auto nextOf = [&](const char* id) -> std::string {
    TTesseloElement* row = doc->GetElementById(id);
    const auto& kids = row->Parent()->Children();
    for (size_t i = 0; i + 1 < kids.size(); ++i)
      if (kids[i] == row) return kids[i + 1]->GetAttr("id", "");
    return "(last)";
  };
  // Two rows open, each card directly under its row.
  Click(panel, "hist-0");
  Click(panel, "hist-2");
  doc = Shown(panel);
  ASSERT_NE(doc->GetElementById("detail-0"), nullptr);
  ASSERT_NE(doc->GetElementById("detail-2"), nullptr);
  EXPECT_EQ(nextOf("hist-0"), "detail-0");
  EXPECT_EQ(nextOf("hist-2"), "detail-2");
  EXPECT_EQ(nextOf("hist-1"), "hist-2");
  EXPECT_NE(doc->GetElementById("detail-0")->GetTextContent().find("FingerprintAA:02"), std::string::npos);

  // An identical refresh keeps them (the page is not reloaded).
  panel.UpdateFromSnapshot(&Snap);
  EXPECT_EQ(panel.View()->GetDocument(), doc);
  EXPECT_NE(doc->GetElementById("detail-0"), nullptr);

  // Collapse: one by its row, the other by a click inside its card.
  Click(panel, "hist-0");
  doc = Shown(panel);
  EXPECT_EQ(doc->GetElementById("detail-0"), nullptr);
  Click(panel, "detail-2", 40, 12);
  doc = Shown(panel);
  EXPECT_EQ(doc->GetElementById("detail-2"), nullptr);

  // A changed page reloads and drops an open card.
  Click(panel, "hist-1");
  ASSERT_NE(Shown(panel)->GetElementById("detail-1"), nullptr);
  HostManager().SaveCheckHistory(Id, TCertStatus::csOK, 'A', Info("AA:02"), "", EncodeDateTime(2026, 4, 6, 12, 0));
  panel.UpdateFromSnapshot(&Snap);
  doc = Shown(panel);
  EXPECT_EQ(doc->GetElementById("detail-1"), nullptr);
  EXPECT_NE(doc->GetElementById("hist-1"), nullptr);

  // Clicks the panel does not handle.
  EXPECT_FALSE(panel.ViewElementClick(panel.View(), nullptr));
  EXPECT_FALSE(panel.ViewElementClick(panel.View(), doc->GetElementById("hist-0")->Parent()));
  for (const char* id : {"hist-x", "detail-1a", "hist-", "other"}) {
    const tesselo::TTesseloAttributes attrs{{"id", id}};
    EXPECT_FALSE(panel.ViewElementClick(panel.View(), doc->CreateElement("div", &attrs))) << id;
  }
  // Indexes outside the history insert nothing.
  panel.HandleHistoryRowClick(7);
  panel.HandleHistoryRowClick(-1);
  EXPECT_EQ(doc->GetElementById("detail-7"), nullptr);
  // Back to the certificate tab.
  Click(panel, "tab-cert");
  EXPECT_EQ(panel.ActiveTab(), 0);
  panel.Clear();
  EXPECT_EQ(panel.ActiveTab(), 0);
  EXPECT_EQ(panel.Snapshot(), nullptr);
}

// A card with a certificate's real lengths of facts (a 20-byte serial, a SHA-256 fingerprint,
// a long host name and a non-ASCII issuer, none with a space) opened under its row keeps the
// history table as wide as the view, from the main window's least width, where they must
// wrap, to wider than its first: every column stays in view, the card and its text end
// inside the view's right edge, and the text reads as it was.
TEST_F(DetailPanelHistoryTest, AnOpenCardKeepsTheHistoryTableInTheView) {
  std::string serial;
  std::string fingerprint;
  for (int i = 0; i < 32; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", (i * 73 + 41) % 256);
    if (i < 20) serial += byte;
    fingerprint += (i ? ":" : "") + std::string(byte);
  }
  TCertificateInfo info = Info(fingerprint);
  info.SubjectCN = "a-rather-long-service-name.eu-central.shop.example.test";
  info.Issuer =
      "\xD0\xA3\xD0\xB4\xD0\xBE\xD1\x81\xD1\x82\xD0\xBE\xD0\xB2\xD0\xB5\xD1\x80\xD1\x8F\xD1\x8E\xD1\x89\xD0\xB8"
      "\xD0\xB9_\xD1\x86\xD0\xB5\xD0\xBD\xD1\x82\xD1\x80_Orvanta";
  info.SANs = "localhost";
  info.SerialNumber = serial;
  info.KeyAlgorithm = "RSA";
  info.KeySize = 2048;
  info.SignatureAlgorithm = "sha256WithRSAEncryption";
  info.TLSVersion = "TLS 1.3";
  info.CipherSuite = "TLS_AES_256_GCM_SHA384";
  HostManager().SaveCheckHistory(Id, TCertStatus::csOK, 'A', info, "", EncodeDateTime(2026, 5, 1, 8, 0));
  Panel.resize(900, 500);
  TDetailPanelHelper panel(&Panel);
  panel.UpdateFromSnapshot(&Snap);
  Click(panel, "tab-history");
  Click(panel, "hist-0");
  // The open card stays open while the panel is resized: each width lays the page out anew.
  for (const int width : {600, 900, 1000, 1280}) {
    SCOPED_TRACE(width);
    Panel.resize(width, 500);
    TTesseloDocument* doc = Shown(panel);
    ASSERT_NE(doc->GetElementById("detail-0"), nullptr);
    const auto boxes = TessElementBoxes(*doc);
    const float view = float(panel.View()->width());
    EXPECT_EQ(view, width);
    EXPECT_LE(doc->Width, view + 0.5f);
    for (const char* id : {"hist-0", "detail-0", "hist-1"}) {
      SCOPED_TRACE(id);
      EXPECT_GE(boxes.at(id).X, 0);
      EXPECT_LE(boxes.at(id).X + boxes.at(id).Width, view + 0.5f);
      // A full-width table: the rows take the whole view.
      EXPECT_GE(boxes.at(id).Width, view - 0.5f);
    }
    // The card's rows, a line or two each: the card is no taller than its ten facts need.
    EXPECT_LT(boxes.at("detail-0").Height, 300);
    const std::string card = doc->GetElementById("detail-0")->GetTextContent();
    for (const std::string& fact : {serial, fingerprint, info.Issuer})
      EXPECT_NE(card.find(fact), std::string::npos) << fact;
    EXPECT_NE(doc->GetElementById("hist-0")->GetTextContent().find(info.SubjectCN), std::string::npos);
  }
}

// A run that got no certificate (the server gone: the connection refused) keeps in its row the
// certificate facts the host held, those of the last certificate seen: its card says so above
// them, in the interface's language; the card of the run that got them does not. Real checks
// against a local server, the cards opened by clicks.
TEST_F(DetailPanelHistoryTest, ACardOfARunWithoutACertificateSaysItsFactsAreTheLastSeen) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  auto server = std::make_unique<test::TOpenSSLServer>(std::vector<std::string>{
      "-cert", (certs.Path() / "cert.pem").string(), "-key", (certs.Path() / "key.pem").string(), "-quiet"});
  const int port = server->Port();
  Settings().SetInteger("TIMEOUT", 5000);
  const int32_t id = HostManager().Add("localhost", port, "").ID;
  const auto cycle = [] {
    TCertCheckThread worker(HostManager());
    worker.DoCheckCycle();
  };
  cycle();
  // The server goes; its port stays bound and never listens, so connects are refused. The
  // connection the server closed may still wait out its time on the port.
  server.reset();
  const int refusing = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;
  ASSERT_EQ(::setsockopt(refusing, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
  sockaddr_storage address{};
  const socklen_t length = test::LoopbackAddress(false, port, address);
  ASSERT_EQ(::bind(refusing, reinterpret_cast<const sockaddr*>(&address), length), 0);
  cycle();
  ::close(refusing);
  const std::vector<TCheckHistoryRecord> runs = HostManager().GetCheckHistory(id);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_NE(runs[1].Fingerprint, "");
  ASSERT_EQ(runs[0].Grade, GradeUnknown);
  ASSERT_NE(runs[0].ErrorMessage.find("Connection refused"), std::string::npos) << runs[0].ErrorMessage;
  ASSERT_EQ(runs[0].Issuer, runs[1].Issuer);

  THostSnapshot shown;
  for (const THostSnapshot& s : HostManager().GetSnapshot())
    if (s.ID == id) shown = s;
  TDetailPanelHelper panel(&Panel);
  for (const char* language : {"English", "German"}) {
    SCOPED_TRACE(language);
    Lang().SetCurrLang(language);
    panel.Clear();
    panel.UpdateFromSnapshot(&shown);
    Click(panel, "tab-history");
    Click(panel, "hist-0");
    Click(panel, "hist-1");
    TTesseloDocument* doc = Shown(panel);
    ASSERT_NE(doc->GetElementById("detail-0"), nullptr);
    ASSERT_NE(doc->GetElementById("detail-1"), nullptr);
    const std::string note =
        Lang().GetItemName("No certificate was received; the certificate details below are the last ones seen");
    const std::string refused = doc->GetElementById("detail-0")->GetTextContent();
    const std::string got = doc->GetElementById("detail-1")->GetTextContent();
    EXPECT_TRUE(refused.starts_with(note)) << refused;
    EXPECT_NE(refused.find(runs[1].Fingerprint), std::string::npos) << refused;
    EXPECT_EQ(got.find(note), std::string::npos) << got;
    EXPECT_NE(got.find(runs[1].Fingerprint), std::string::npos) << got;
  }
  Lang().SetCurrLang("English");
}

// A connection failure reads in the interface's language, its reason too: the messages of
// real checks that failed (a closed port, a name in the reserved .invalid domain, a peer that
// resets the connection once made), shown by a German panel. An English panel shows each as
// the socket layer wrote it, its line breaks as spaces.
TEST_F(DetailPanelTest, ConnectionFailuresReadInTheInterfacesLanguage) {
  const test::TLoopbackPort held;
  const int closed = held.Port();
  // A peer that accepts and resets at once (a zero linger time sends a reset on close).
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::thread resetter([listener] {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) return;
    const linger now{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(peer);
  });
  const struct {
    std::string Address;
    int Port;
    std::vector<std::string> German;  // what the message reads as, one of these
  } cases[] = {
      {"127.0.0.1",
       closed,
       {"Verbindung zum Server auf Host '127.0.0.1' nicht möglich: Verbindung verweigert. Socket-Fehlercode: "
        "111($6F)"}},
      {"no-such-host.invalid",
       443,
       {"Unbekannter Host 'no-such-host.invalid': Name oder Dienst nicht bekannt",
        "Unbekannter Host 'no-such-host.invalid': Vorübergehender Fehler bei der Namensauflösung"}},
      {"127.0.0.1",
       ntohs(address.sin_port),
       // The reset can also come before the connection is set up (the peer closes at once).
       {"Verbindung zum Server auf Host '127.0.0.1' nicht möglich: Verbindung vom Kommunikationspartner "
        "zurückgesetzt. Socket-Fehlercode: 104($68)",
        "Fehler beim Lesen von Daten aus der Verbindung: Verbindung vom Kommunikationspartner zurückgesetzt. "
        "Socket-Fehlercode: 104($68)",
        "Fehler beim Schreiben von Daten in die Verbindung: Verbindung vom Kommunikationspartner zurückgesetzt. "
        "Socket-Fehlercode: 104($68)",
        "Fehler beim Schreiben von Daten in die Verbindung: Unterbrochene Datenübertragung (Broken Pipe). "
        "Socket-Fehlercode: 32($20)"}},
  };
  std::vector<std::string> messages;
  for (const auto& c : cases) {
    TCertChecker checker(nullptr, false);
    messages.push_back(checker.Check(c.Address, c.Port, 10).ErrorMessage);
  }
  resetter.join();
  ::close(listener);

  TDetailPanelHelper panel(&Panel);
  // The panel's text with its white space as the page shows it: runs of it as one space.
  const auto shownFor = [&](const std::string& message) {
    THostSnapshot s = Host();
    s.Status = TCertStatus::csUnreachable;
    s.Grade = GradeUnknown;
    s.ErrorMessage = message;
    panel.UpdateFromSnapshot(&s);
    std::string text;
    for (char c : ParseWithPython(panel.LastHtml()).Text) {
      const bool space = c == ' ' || c == '\r' || c == '\n' || c == '\t';
      if (!space || text.empty() || text.back() != ' ') text += space ? ' ' : c;
    }
    return text;
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& message = messages[i];
    SCOPED_TRACE(message);
    Lang().SetCurrLang("English");
    std::string oneLine = message;
    for (size_t at; (at = oneLine.find("\r\n")) != std::string::npos;) oneLine.replace(at, 2, " ");
    EXPECT_NE(shownFor(message).find("Error" + oneLine), std::string::npos);
    Lang().SetCurrLang("German");
    const std::string shown = shownFor(message);
    size_t found = 0;
    for (const std::string& german : cases[i].German) found += shown.find("Fehler" + german) != std::string::npos;
    EXPECT_EQ(found, 1u) << shown;
  }
  // Any other message is shown as it is.
  EXPECT_NE(shownFor("Cannot connect to the moon").find("FehlerCannot connect to the moon"), std::string::npos);
  Lang().SetCurrLang("English");
}

// A host the check does not contact (an address or port the host dialogs refuse) reads why in
// the interface's language, in the dialogs' words: the messages of real checks, shown by a
// German panel; an English panel shows each as the check wrote it.
TEST_F(DetailPanelTest, HostsNotCheckedSayWhyInTheInterfacesLanguage) {
  const struct {
    std::string Address;
    int32_t Port;
    std::string English, German;
  } cases[] = {
      {std::string("127.0.0.1\0.evil.example", 22), 443, "Host address is not a host name; the host is not checked",
       "Die Hostadresse ist kein Hostname; der Host wird nicht geprüft"},
      {"https://127.0.0.1:8443/", 443, "Host address is a web address; the host is not checked",
       "Die Hostadresse ist eine Webadresse; der Host wird nicht geprüft"},
      {"", 443, "Host address is empty; the host is not checked",
       "Die Hostadresse ist leer; der Host wird nicht geprüft"},
      {std::string(254, 'a'), 443, "Host name is longer than 253 characters; the host is not checked",
       "Der Hostname ist länger als 253 Zeichen; der Host wird nicht geprüft"},
      {"\u2603.example", 443,
       "Host name has no valid ASCII form (string contains a disallowed character); the host is not checked",
       "Der Hostname hat keine gültige ASCII-Form (string contains a disallowed character); der Host wird nicht "
       "geprüft"},
      {"localhost", 70000, "Port 70000 is outside 1-65535; the host is not checked",
       "Port 70000 liegt außerhalb von 1-65535; der Host wird nicht geprüft"},
  };
  TDetailPanelHelper panel(&Panel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.English);
    TCertChecker checker(nullptr, false);
    THostSnapshot s = Host();
    s.Status = TCertStatus::csUnreachable;
    s.Grade = GradeUnknown;
    s.ErrorMessage = checker.Check(c.Address, c.Port, 5).ErrorMessage;
    ASSERT_EQ(s.ErrorMessage, c.English);
    for (const auto& [language, words] : {std::pair{"English", c.English}, std::pair{"German", c.German}}) {
      Lang().SetCurrLang(language);
      panel.UpdateFromSnapshot(&s);
      const std::string text = ParseWithPython(panel.LastHtml()).Text;
      EXPECT_NE(text.find(Lang().GetItemName("Error") + words), std::string::npos) << text;
    }
  }
  Lang().SetCurrLang("English");
}

TEST_F(DetailPanelTest, HostileCertificateShowsAsText) {
  THostSnapshot s = Host();
  s.SubjectCN = "<img src=x>&\"'";
  s.Issuer = std::string("Evil\x01Issuer");
  s.SANs.clear();
  while (s.SANs.size() < 2048) s.SANs += "san" + std::to_string(s.SANs.size()) + ".example.test,";
  TDetailPanelHelper panel(&Panel);
  Panel.show();
  EXPECT_NO_THROW(panel.UpdateFromSnapshot(&s));
  const TOutline o = ParseWithPython(panel.LastHtml());
  EXPECT_TRUE(o.Errors.empty());
  EXPECT_NE(o.Text.find("Subject<img src=x>&\"'Issuer"), std::string::npos) << o.Text;
  EXPECT_NE(o.Text.find("IssuerEvil\xEF\xBF\xBDIssuer"), std::string::npos);
  for (const std::string& tag : o.Tags()) EXPECT_NE(tag, "img");
  // The view took the page and paints it.
  ASSERT_NE(panel.View()->GetDocument(), nullptr);
  EXPECT_NO_THROW(panel.View()->grab());
  EXPECT_TRUE(panel.View()->GetDocument()->GetElementById("tab-cert") != nullptr);

  // A page the view still refuses reaches the caller and is not taken for the page shown,
  // so the next refresh loads the good page again.
  const std::string good = panel.LastHtml();
  EXPECT_THROW(panel.ApplyHtml(std::string("<p>\x01</p>")), tesselo::ETesseloBinaryContent);
  EXPECT_EQ(panel.LastHtml(), "");
  panel.UpdateFromSnapshot(&s);
  EXPECT_EQ(panel.LastHtml(), good);
  ASSERT_NE(panel.View()->GetDocument(), nullptr);
}

// The stand-in main window shows the selected host in its detail panel at each refresh.
TEST_F(DetailPanelTest, MainWindowShowsTheSelectedHost) {
  HostManager().Add("a.example", 443, "Alpha");
  HostManager().Add("b.example", 8443, "");
  HostManager().SetCheckFunction([](const std::string&, int32_t, int32_t) -> TCertCheckResult {
    throw Exception("no peer in this test");
  });
  TfmMain window;
  ASSERT_NE(window.Detail(), nullptr);
  EXPECT_EQ(window.Detail()->Snapshot(), nullptr);
  EXPECT_NE(window.Detail()->LastHtml().find("No host selected"), std::string::npos);
  TVetraStringTree& table = *window.HostList();
  table.SetSelected(table.GetNext(table.GetFirst()), true);
  window.RefreshHosts();
  ASSERT_NE(window.Detail()->Snapshot(), nullptr);
  EXPECT_EQ(window.Detail()->Snapshot()->Address, "b.example");
  EXPECT_NE(window.Detail()->LastHtml().find("</span> b.example:8443</span>"), std::string::npos);
  HostManager().StopChecking();
}

// The probe on an X server of its own (Xvfb at 1024x768 logical pixels times Scale), its
// pictures kept under artifacts/screenshots of the build folder for people to look at.
class DetailPanelScreenshotTest : public ::testing::TestWithParam<int> {};

TEST_P(DetailPanelScreenshotTest, PanelTabsAndNotificationOnXvfb) {
  const int scale = GetParam();
  const std::filesystem::path dir = std::filesystem::current_path() / "artifacts" / "screenshots";
  std::filesystem::create_directories(dir);
  test::TTempDir home;
  const std::string suffix = "-" + std::to_string(scale) + "x.png";
  const std::string out = test::RunCommand(
      "bash -c 'set -eu; d=$(mktemp -d); Xvfb -displayfd 3 -screen 0 " + std::to_string(1024 * scale) + "x" +
      std::to_string(768 * scale) +
      "x24 -nolisten tcp 3>\"$d/display\" 2>/dev/null & x=$!; trap \"kill $x; wait; rm -rf $d\" EXIT; "
      "for i in $(seq 1200); do [ -s \"$d/display\" ] && break; sleep 0.05; done; "
      "DISPLAY=:$(head -n1 \"$d/display\") HOME=\"" + home.Path().string() +
      "\" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=" + std::to_string(scale) + " \"" + orv::build::TargetFile("orvanta_detailpanel_probe") + "\" \"" +
      dir.string() + "\" " + suffix + "'");
  SCOPED_TRACE(out);
  // 8 pixels below the top and from the right edge of a screen without panels.
  EXPECT_NE(out.find("notification at 696,8\n"), std::string::npos);
  const struct {
    const char* Name;
    QSize Size;
    QRgb Corner;  // the page background at the bottom right
  } shots[] = {
      {"panel-cert-light", {640, 420}, qRgb(255, 255, 255)},
      {"panel-history-light", {640, 420}, qRgb(255, 255, 255)},
      {"panel-cert-dark", {640, 420}, qRgb(0, 0, 0)},
      {"panel-history-dark", {640, 420}, qRgb(0, 0, 0)},
      {"notification", {320, 0}, qRgb(255, 255, 255)},  // as tall as its lines, at most 240
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.Name);
    const QImage img(QString::fromStdString((dir / (s.Name + suffix)).string()));
    if (s.Size.height() == 0) {
      ASSERT_EQ(img.width(), s.Size.width() * scale);
      ASSERT_GT(img.height(), 60 * scale);
      ASSERT_LE(img.height(), 240 * scale);
    } else {
      ASSERT_EQ(img.size(), s.Size * scale);
    }
    EXPECT_EQ(img.pixel(img.width() - 2, img.height() - 2) & 0xFFFFFF, s.Corner & 0xFFFFFF);
  }
  // The active tab's underline in the accent colour: light blue on the dark page.
  const QImage dark(QString::fromStdString((dir / ("panel-history-dark" + suffix)).string()));
  bool accent = false;
  for (int y = 0; y < dark.height() && !accent; ++y)
    for (int x = 0; x < dark.width() && !accent; ++x) accent = (dark.pixel(x, y) & 0xFFFFFF) == 0x4FC1FF;
  EXPECT_TRUE(accent);
}

INSTANTIATE_TEST_SUITE_P(Scales, DetailPanelScreenshotTest, ::testing::Values(1, 2));

}  // namespace
}  // namespace orv
