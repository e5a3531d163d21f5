// The detail panel of hosts whose certificates hold what the TLS client accepts at its limits,
// as a user meets it: the real main window checks real servers (openssl s_server on
// 127.0.0.1) with its own worker and shows each host when it is selected, in a process of
// its own that measures each step (tests/ui/HostilePanelProbe.cpp). Every step ends within a
// second and 100 MB, and the certificates' text reaches the page as text: no markup of
// theirs becomes an element, and no bidi control or right-to-left letter of theirs can turn
// round the panel's own text.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/TestSupport.h"
#include "ui/GUI.DetailPanel.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

struct TStep {
  double Ms = -1;
  long Kb = -1;
  int Status = -1;
};

// A page as Python's own HTML parser reads it (tests/ui/page_outline.py).
struct TPage {
  std::vector<std::string> Tags, Ids, Errors, Reorders;
  std::string Text;
};

std::vector<TPage> Outlines(const std::vector<fs::path>& pages) {
  std::string command = test::kPython + " '" + orv::build::SourcePath("tests/ui/page_outline.py") + "'";
  for (const fs::path& page : pages) command += " '" + page.string() + "'";
  std::istringstream lines(test::RunCommand(command));
  std::vector<TPage> out;
  for (std::string line; std::getline(lines, line);) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    TPage& page = out.emplace_back();
    for (const QJsonValue& e : o["elements"].toArray()) {
      page.Tags.push_back(e.toArray()[0].toString().toStdString());
      const QJsonObject attrs = e.toArray()[1].toObject();
      if (attrs.contains("id")) page.Ids.push_back(attrs["id"].toString().toStdString());
    }
    for (const QJsonValue& e : o["errors"].toArray()) page.Errors.push_back(e.toString().toStdString());
    for (const QJsonValue& e : o["reorders"].toArray()) page.Reorders.push_back(e.toString().toStdString());
    page.Text = o["text"].toString().toStdString();
  }
  if (out.size() != pages.size())
    throw std::runtime_error("page_outline.py read " + std::to_string(out.size()) + " pages");
  return out;
}

// The ids the panel gives its tabs, history rows and cards.
bool PanelId(const std::string& id) {
  if (id == "tab-cert" || id == "tab-history") return true;
  const size_t digits = id.starts_with("hist-") ? 5 : id.starts_with("detail-") ? 7 : id.size();
  return digits < id.size() && id.find_first_not_of("0123456789", digits) == std::string::npos;
}

std::string JsonText(const fs::path& file, const char* key) {
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(test::ReadFile(file))).object();
  return o[key].toString().toStdString();
}

TEST(HostilePanelGuiTest, HostileCertificatesShowWithinBoundsAndAsText) {
  test::TTempDir dir;
  const char* kinds[] = {"ordinary", "sans", "names", "hex"};
  std::vector<std::unique_ptr<test::TOpenSSLServer>> servers;
  std::string ports;
  (void)test::RunCommand(test::kPython + " '" + orv::build::SourcePath("tests/ui/hostile_certificate.py") + "' '" +
                         dir.Path().string() + "' ordinary sans names hex");
  for (const char* kind : kinds) {
    const fs::path certs = dir.Path() / kind;
    servers.push_back(std::make_unique<test::TOpenSSLServer>(
        std::vector<std::string>{"-cert", (certs / "leaf.pem").string(), "-key", (certs / "key.pem").string(),
                                 "-cert_chain", (certs / "chain.pem").string(), "-quiet"}));
    ports += " " + std::to_string(servers.back()->Port());
  }
  const fs::path home = dir.Path() / "home", out = dir.Path() / "out";
  fs::create_directories(home);
  fs::create_directories(out);
  const std::string report =
      test::RunCommand("env -u XDG_DATA_HOME HOME='" + home.string() + "' QT_QPA_PLATFORM=offscreen '" +
                       orv::build::TargetFile("orvanta_hostilepanel_probe") + "' '" + out.string() + "' -" + ports);
  SCOPED_TRACE(report);
  std::map<std::string, TStep> steps;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    char name[32];
    TStep s;
    if (std::sscanf(line.c_str(), "%31s ms=%lf kb=%ld status=%d", name, &s.Ms, &s.Kb, &s.Status) == 4) steps[name] = s;
  }

  const char* tabs[] = {"cert", "history", "card"};
  std::vector<fs::path> files;
  for (size_t n = 0; n < std::size(kinds); ++n)
    for (const char* step : tabs) files.push_back(out / (std::string(step) + "-" + std::to_string(n) + ".html"));
  const std::vector<TPage> pages = Outlines(files);

  const std::set<std::string> panelTags = {"html",  "head", "style", "body", "div", "span",
                                           "table", "tr",   "td",    "th",   "wbr"};
  for (size_t n = 0; n < std::size(kinds); ++n) {
    SCOPED_TRACE(kinds[n]);
    for (size_t t = 0; t < std::size(tabs); ++t) {
      const char* step = tabs[t];
      SCOPED_TRACE(step);
      const std::string name = std::string(step) + "-" + std::to_string(n);
      ASSERT_TRUE(steps.count(name));
      const TStep& s = steps[name];
      // Every server's chain is from an unknown root: a chain error, with every fact shown.
      EXPECT_EQ(s.Status, int(TCertStatus::csChainError));
      EXPECT_LT(s.Ms, 1000);
      EXPECT_LT(s.Kb, 100 * 1024);

      EXPECT_LT(fs::file_size(files[n * std::size(tabs) + t]), 256u * 1024);
      const TPage& o = pages[n * std::size(tabs) + t];
      EXPECT_TRUE(o.Errors.empty()) << o.Errors.front();
      for (const std::string& tag : o.Tags) EXPECT_TRUE(panelTags.count(tag)) << tag;
      for (const std::string& id : o.Ids) EXPECT_TRUE(PanelId(id)) << id;
      EXPECT_EQ(std::set<std::string>(o.Ids.begin(), o.Ids.end()).size(), o.Ids.size());
      EXPECT_TRUE(o.Reorders.empty()) << o.Reorders.front();
      // The view holds what the page says: the tab strip, and the card once it is open.
      const std::string viewText = test::ReadFile(out / (name + ".txt"));
      EXPECT_NE(viewText.find("CertificateHistory"), std::string::npos);
      if (step == std::string("card")) {
        EXPECT_NE(viewText.find("Issuer"), std::string::npos);
      }

      const fs::path names = dir.Path() / kinds[n] / "names.json";
      const bool facts = step != std::string("history");  // the certificate tab or the card
      if (std::string(kinds[n]) == "sans" && facts) {
        // The first names as they are (a name with a quote in the quotes of the engine's
        // comma text), the list cut after some hundreds and the rest counted.
        for (const char* key : {"markup", "quotes", "first"}) {
          std::string san = JsonText(names, key);
          if (san.find('"') != std::string::npos) {
            for (size_t at = san.find('"'); at != std::string::npos; at = san.find('"', at + 2)) san.insert(at, 1, '"');
            san = '"' + san + '"';
          }
          EXPECT_NE(o.Text.find(san), std::string::npos) << key;
          EXPECT_NE(viewText.find(san), std::string::npos) << key;
        }
        EXPECT_NE(o.Text.find("\xE2\x80\xA6 (+"), std::string::npos);
        EXPECT_EQ(o.Text.find("h09997.hostile.example"), std::string::npos);
      }
      if (std::string(kinds[n]) == "names" && step != std::string("card")) {
        // The leaf's name (the subject): markup and quotes as text, isolated with its
        // override and its Hebrew; its letter with four of its 15,000 marks.
        const std::string leaf = JsonText(names, "leaf_cn");
        const std::string markup = leaf.substr(0, leaf.find(" \xE2\x80\xAE"));
        EXPECT_NE(o.Text.find("\xE2\x81\xA8" + markup), std::string::npos);
        EXPECT_NE(viewText.find(markup), std::string::npos);
        // The history reads the first 16 KiB of its 30 KB: the name ends there in "…".
        const std::string marks = JsonText(names, "marks");
        const std::string cut = step == std::string("history") ? "\xE2\x80\xA6" : "";
        EXPECT_NE(o.Text.find(marks.substr(0, 1 + 4 * 2) + cut + "\xE2\x81\xA9"), std::string::npos);
        EXPECT_EQ(o.Text.find(marks.substr(0, 1 + 5 * 2)), std::string::npos);
      }
      if (std::string(kinds[n]) == "names" && facts) {
        // The intermediate's name (the issuer): its 64 KB word cut.
        const std::string word = JsonText(names, "long_word");
        EXPECT_NE(o.Text.find(word.substr(0, 1000)), std::string::npos);
        EXPECT_EQ(o.Text.find(word.substr(0, kPanelValueChars)), std::string::npos);
      }
      if (std::string(kinds[n]) == "hex" && facts) {
        // The otherName's value (the certificate tab: cut, then the DNS names, the list cut too).
        const size_t other = o.Text.find(JsonText(names, "oid") + "=");
        ASSERT_NE(other, std::string::npos);
        if (step == std::string("cert")) {
          const size_t first = o.Text.find(JsonText(names, "first"));
          ASSERT_NE(first, std::string::npos);
          EXPECT_LT(first - other, 4 * kPanelSanChars);
          EXPECT_NE(o.Text.find("\xE2\x80\xA6 (+"), std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orv
