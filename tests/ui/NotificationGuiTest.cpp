#include "ui/GUI.Notification.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "engine/Core.Snapshot.h"
#include "engine/Core.Storage.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/OpenSSLServer.h"
#include "tests/support/QtApplication.h"
#include "tests/support/TestSupport.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.HostDialog.h"
#include "ui/GUI.Main.h"

namespace orv {
namespace {

using K = TStatusChangeKind;

std::vector<TStatusChangeInfo> Changes(std::initializer_list<std::pair<const char*, K>> items) {
  std::vector<TStatusChangeInfo> out;
  for (const auto& [name, kind] : items) out.push_back({name, kind});
  return out;
}

// Runs the deferred deletes a closed window asked for.
void Settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class NotificationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureQApplication(); }
  void SetUp() override { Settings().SetString("COLOR_SCHEME", "Frost"); }
  void TearDown() override {
    if (TfmNotification* n = TfmNotification::ActiveNotification()) n->close();
    Settle();
    FreeSettings();
    FreeDB();
  }
  test::TTempDir Home;
  test::TScopedEnv HomeEnv{"HOME", Home.Path().c_str()};
  test::TScopedEnv DataEnv{"XDG_DATA_HOME", nullptr};
};

TEST_F(NotificationTest, LinesAndDotColour) {
  const struct {
    const char* Name;
    std::vector<TStatusChangeInfo> List;
    std::vector<std::string> Lines;
    const char* Dot;
  } cases[] = {
      {"one expired", Changes({{"a", K::sckExpired}}), {"a certificate expired"}, "#E75329"},
      {"two expired", Changes({{"a", K::sckExpired}, {"b", K::sckExpired}}), {"2 certificates expired: a, b"}, "#E75329"},
      {"one expiring", Changes({{"a", K::sckExpiring}}), {"a certificate expiring soon"}, "#FFC61A"},
      {"three expiring", Changes({{"a", K::sckExpiring}, {"b", K::sckExpiring}, {"c", K::sckExpiring}}),
       {"3 certificates expiring: a, b, c"}, "#FFC61A"},
      {"one error", Changes({{"a", K::sckError}}), {"a has an error"}, "#EF4444"},
      {"errors and expiring", Changes({{"a", K::sckError}, {"b", K::sckExpiring}, {"c", K::sckError}}),
       {"b certificate expiring soon", "2 hosts have errors: a, c"}, "#EF4444"},
      {"one recovery", Changes({{"a", K::sckRecovery}}), {"a recovered"}, "#63BE1E"},
      {"five recoveries",
       Changes({{"a", K::sckRecovery}, {"b", K::sckRecovery}, {"c", K::sckRecovery}, {"d", K::sckRecovery},
                {"e", K::sckRecovery}}),
       {"5 hosts recovered: a, b, c... and 2 more"}, "#63BE1E"},
      {"expired and recoveries", Changes({{"r1", K::sckRecovery}, {"x", K::sckExpired}, {"r2", K::sckRecovery}}),
       {"x certificate expired", "2 hosts recovered: r1, r2"}, "#E75329"},
      {"all kinds in order",
       Changes({{"r", K::sckRecovery}, {"e", K::sckError}, {"s", K::sckExpiring}, {"x", K::sckExpired}}),
       {"x certificate expired", "s certificate expiring soon", "e has an error", "r recovered"}, "#E75329"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TfmNotification::BuildLines(c.List), c.Lines);
    EXPECT_EQ(TfmNotification::DotColor(c.List), c.Dot);
  }
}

// Frost's text colour #888888 reads below 4.5:1 on white: the nearest readable grey is used.
TEST_F(NotificationTest, PageShowsNamesLiterally) {
  const std::string page =
      TfmNotification::BuildHtml(Changes({{"<b>a&b</b>", K::sckExpired}, {"c\"d", K::sckRecovery}}));
  EXPECT_EQ(page,
            "<html><head><style>html, body { height: 100%; margin: 0; padding: 0; font-family: system-ui, sans-serif; "
            "background: #FFFFFF; color: #767676; }.dot { width: 12px; height: 12px; border-radius: 50%; display: "
            "inline-block; vertical-align: middle; }</style></head><body><div style=\"padding: 10px 12px;\"><div "
            "style=\"font-weight: bold;\"><span class=\"dot\" style=\"background: #E75329;\"></span> Certificate "
            "Status Change</div><div style=\"margin-top: 4px; padding-left: 20px;\">&lt;b&gt;a&amp;b&lt;/b&gt; "
            "certificate expired<br>c&quot;d recovered</div></div></body></html>");
}

TEST_F(NotificationTest, WindowReplacesClosesAndSitsTopRight) {
  // An empty list shows nothing.
  TfmNotification::ShowNotification({});
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);

  TfmNotification::ShowNotification(Changes({{"first", K::sckError}}));
  QPointer<TfmNotification> first = TfmNotification::ActiveNotification();
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  const Qt::WindowFlags flags = first->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::Tool) && flags.testFlag(Qt::FramelessWindowHint) &&
              flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_NEAR(first->windowOpacity(), 230.0 / 255.0, 0.01);
  EXPECT_EQ(first->width(), 320);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(first->pos(), QPoint(area.right() + 1 - 320 - 8, area.top() + 8));
  ASSERT_NE(first->View()->GetDocument(), nullptr);
  EXPECT_EQ(first->CloseTimer()->interval(), 1000);
  EXPECT_TRUE(first->CloseTimer()->isActive());

  // An empty list leaves it open; a second notification replaces it.
  TfmNotification::ShowNotification({});
  EXPECT_EQ(TfmNotification::ActiveNotification(), first.data());
  first->CloseTimerTick();
  TfmNotification::ShowNotification(Changes({{"second", K::sckRecovery}}));
  QPointer<TfmNotification> second = TfmNotification::ActiveNotification();
  ASSERT_NE(second.data(), first.data());
  Settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(second->TickCount(), 0);

  // Five ticks close it; the fourth does not.
  for (int i = 0; i < 4; ++i) second->CloseTimerTick();
  EXPECT_TRUE(second->isVisible());
  second->CloseTimerTick();
  EXPECT_FALSE(second->CloseTimer()->isActive());
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);
  Settle();
  EXPECT_TRUE(second.isNull());
}

TEST_F(NotificationTest, ClickOnThePageClosesIt) {
  TfmNotification::ShowNotification(Changes({{"host", K::sckExpiring}}));
  QPointer<TfmNotification> n = TfmNotification::ActiveNotification();
  ASSERT_FALSE(n.isNull());
  (void)QTest::qWaitForWindowExposed(n.data());
  n->View()->grab();
  QTest::mouseClick(n->View(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
  // Closed at once, freed only once the click has returned.
  EXPECT_EQ(TfmNotification::ActiveNotification(), nullptr);
  EXPECT_FALSE(n.isNull());
  Settle();
  EXPECT_TRUE(n.isNull());
}


// The text of a loaded page.
std::string PageText(const tesselo::TTesseloElement* el) {
  if (el->IsText()) return el->GetDisplayText();
  std::string out;
  for (const tesselo::TTesseloElement* c : el->Children()) out += PageText(c);
  return out;
}

// The lowest row of the window's picture that differs from its bottom-left pixel (the page
// background); -1 when none.
int LowestInk(QWidget& window) {
  const QImage image = window.grab().toImage();
  const QRgb background = image.pixel(0, image.height() - 1);
  for (int y = image.height() - 1; y >= 0; --y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) return y;
  return -1;
}

// The window is as tall as its lines (no line is cut off below), up to a maximum height;
// beyond it the lines that do not fit give way to one line counting their hosts.
TEST_F(NotificationTest, TheWindowFitsItsLinesUpToAMaximum) {
  const struct {
    const char* Name;
    std::vector<TStatusChangeInfo> List;
    bool Clipped;
  } cases[] = {
      {"one line", Changes({{"host", K::sckExpiring}}), false},
      {"four kinds",
       Changes({{"shop.example.com", K::sckExpired},
                {"mail.example.com", K::sckExpiring},
                {"intranet.example.com", K::sckExpiring},
                {"vpn.example.com", K::sckError},
                {"www.example.com", K::sckRecovery}}),
       false},
      {"too many", {}, true},
  };
  std::vector<TStatusChangeInfo> many;
  for (const K kind : {K::sckExpired, K::sckExpiring, K::sckError, K::sckRecovery})
    for (int i = 0; i < 5; ++i)
      many.push_back({"a-rather-long-host-name-" + std::to_string(i) + ".department.example.com", kind});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TfmNotification::ShowNotification(c.Clipped ? many : c.List);
    TfmNotification* n = TfmNotification::ActiveNotification();
    ASSERT_NE(n, nullptr);
    (void)QTest::qWaitForWindowExposed(n);
    EXPECT_EQ(n->width(), 320);
    EXPECT_LE(n->height(), 240);
    // The page's bottom padding shows: the last line stands whole inside the window.
    const int ink = LowestInk(*n);
    EXPECT_GT(ink, 0);
    EXPECT_LT(ink, n->height() - 6) << "height " << n->height();
    const std::string text = PageText(n->View()->GetDocument()->Root);
    if (c.Clipped) {
      // 20 hosts in four lines of five: the lines that fit, then the count of the others.
      EXPECT_NE(text.find("certificates expired"), std::string::npos) << text;
      EXPECT_EQ(text.find("hosts recovered"), std::string::npos) << text;
      EXPECT_TRUE(text.find("... and 5 more") != std::string::npos || text.find("... and 10 more") != std::string::npos ||
                  text.find("... and 15 more") != std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text.find("more"), std::string::npos) << text;
    }
    n->close();
    Settle();
  }
}

// The main window's notification names a host as the table does: one without a display name
// by its address and port, an IPv6 address in brackets. The host is ::1 at an openssl s_server
// that goes down (its port held, so that it stays closed), and its status changes to Unreachable.
TEST_F(NotificationTest, TheWindowNamesAHostWithItsPortAsTheTableDoes) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const std::string d = certs.Path().string();
  auto server = std::make_unique<test::TOpenSSLServer>(
      std::vector<std::string>{"-cert", d + "/cert.pem", "-key", d + "/key.pem", "-quiet"}, "/dev/null", "openssl",
      false, /*ipv6=*/true);
  const std::string port = std::to_string(server->Port());
  HostManager().Add("::1", server->Port(), "");
  const auto status = [] { return HostManager().GetSnapshot().at(0).Status; };
  const auto waitUntil = [](const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !done() && std::chrono::steady_clock::now() < until;)
      QTest::qWait(20);
    return done();
  };
  {
    TfmMain window;
    // The first result (the server's certificate is trusted by no one) is recorded.
    ASSERT_TRUE(waitUntil([&] { return status() != TCertStatus::csPending && status() != TCertStatus::csChecking; }));
    ASSERT_NE(status(), TCertStatus::csUnreachable) << HostManager().GetSnapshot().at(0).ErrorMessage;
    window.CheckStatusChanges();
    server->Down();
    ASSERT_TRUE(waitUntil([] { return !HostManager().Checking(); }));
    ASSERT_TRUE(HostManager().RefreshAll());
    ASSERT_TRUE(waitUntil([&] { return status() == TCertStatus::csUnreachable; }));
    // Raised by the window's tick, or else here.
    if (TfmNotification::ActiveNotification() == nullptr) window.CheckStatusChanges();
    TfmNotification* n = TfmNotification::ActiveNotification();
    ASSERT_NE(n, nullptr);
    const std::string text = PageText(n->View()->GetDocument()->Root);
    EXPECT_NE(text.find("[::1]:" + port + " has an error"), std::string::npos) << text;
    HostManager().StopChecking();
  }
  FreeHostManager();
}

// A host's last status is the host's own, never its row ID's. The last host, unreachable, is
// removed; Import Hosts then adds a host that takes its ID and fails otherwise (a certificate
// no one trusts): its first result is no change, and nothing is told. An Edit then moves that
// host to a closed port: unreachable there is its first result at that place, told neither.
TEST_F(NotificationTest, AHostThatTakesTheIDOfOneRemovedOrIsMovedIsToldNothing) {
  test::TTempDir certs;
  test::MakeSelfSignedCertificate(certs.Path(), "ec -pkeyopt ec_paramgen_curve:P-256");
  const std::string d = certs.Path().string();
  test::TOpenSSLServer server({"-cert", d + "/cert.pem", "-key", d + "/key.pem", "-quiet"});
  const test::TLoopbackPort closed;
  const int32_t id = HostManager().Add("127.0.0.1", closed.Port(), "").ID;
  Settings().SetBoolean("ALERT_ON_RECOVERY", true);
  const auto status = [] { return HostManager().GetSnapshot().at(0).Status; };
  const auto settled = [&] { return status() != TCertStatus::csPending && status() != TCertStatus::csChecking; };
  // Every notification raised meanwhile, by the window's ticks or by the test.
  std::vector<std::string> told;
  const auto look = [&] {
    if (TfmNotification* n = TfmNotification::ActiveNotification()) {
      told.push_back(PageText(n->View()->GetDocument()->Root));
      n->close();
      Settle();
    }
  };
  const auto waitUntil = [&](const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !done() && std::chrono::steady_clock::now() < until;) {
      QTest::qWait(20);
      look();
    }
    return done();
  };
  {
    TfmMain window;
    std::vector<QString> messages;
    window.ShowMessage = [&](const QString& text, bool) { messages.push_back(text); };
    window.ConfirmRemove = [](int) { return true; };
    const std::filesystem::path list = Home.Path() / "hosts.txt";
    std::ofstream(list) << "127.0.0.1:" << server.Port() << "\n";
    window.ChooseOpenFile = [&](const QString&, const QString&) { return QString::fromStdString(list.string()); };
    ASSERT_TRUE(waitUntil([&] { return status() == TCertStatus::csUnreachable; }));
    // Noted, as a tick notes it.
    window.CheckStatusChanges();
    look();
    // Removed, as the user removes it: selected, then Remove.
    window.HostList()->SetSelected(window.HostList()->GetFirst(), true);
    window.RemoveHostsCommand();
    ASSERT_TRUE(HostManager().GetSnapshot().empty());
    window.ImportHostsCommand();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].toStdString(), "Imported 1 host(s) from hosts.txt.");
    ASSERT_EQ(HostManager().GetSnapshot().size(), 1u);
    // The new host took the removed one's ID: the case at stake.
    ASSERT_EQ(HostManager().GetSnapshot().at(0).ID, id);
    ASSERT_TRUE(waitUntil(settled));
    ASSERT_NE(status(), TCertStatus::csUnreachable) << HostManager().GetSnapshot().at(0).ErrorMessage;
    ASSERT_NE(status(), TCertStatus::csOK);
    window.CheckStatusChanges();
    look();
    EXPECT_TRUE(told.empty()) << told.front();
    told.clear();

    // Edit moves it to the closed port, through the Edit Host dialog.
    ASSERT_TRUE(waitUntil([] { return !HostManager().Checking(); }));
    window.HostList()->SetSelected(window.HostList()->GetFirst(), true);
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog->sePort->setValue(closed.Port());
      ASSERT_TRUE(dialog->btOK->isEnabled());
      dialog->btOK->click();
    });
    window.EditHostCommand();
    ASSERT_EQ(HostManager().GetSnapshot().at(0).Port, closed.Port());
    ASSERT_TRUE(waitUntil([&] { return status() == TCertStatus::csUnreachable; }));
    window.CheckStatusChanges();
    look();
    EXPECT_TRUE(told.empty()) << told.front();
    HostManager().StopChecking();
  }
  FreeHostManager();
}

}  // namespace
}  // namespace orv
