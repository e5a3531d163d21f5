// Shows the detail panel and a notification on a real X display and saves what the screen
// shows of them as PNG files for the screenshot tests: the certificate tab and the history
// tab (with one row open) in a light and a dark scheme, then a notification. Takes the
// output folder and a file-name suffix; the settings and the database live in $HOME.
// Prints one line per file; exits 1 when a step fails.
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string>

#include "base/Base.DateTime.h"
#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/dom/Tesselo.Document.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Notification.h"

namespace {

// Keeps the event loop running for at least ms milliseconds, so that shown windows get painted and
// timers fire; a plain sleep would leave them undrawn.
void Pause(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Grabs the part of the screen the widget covers, not the widget itself, so a window lying over it
// would be in the picture too. The pause comes first to let pending changes reach the screen. The
// image format follows from the extension in path, so SUFFIX has to end in one, such as ".png".
bool Save(const QWidget& w, const std::string& path) {
  Pause(300);
  const QPoint at = w.mapToGlobal(QPoint(0, 0));
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), w.width(), w.height());
  if (shot.isNull() || !shot.save(QString::fromStdString(path))) return false;
  std::printf("%s %dx%d\n", path.c_str(), shot.width(), shot.height());
  return true;
}

// The same certificate but for its fingerprint. It expires relative to now, so the days left don't
// depend on the day of the run, and the extra half day keeps their count off a whole-day boundary.
orv::TCertificateInfo Info(const char* fingerprint) {
  orv::TCertificateInfo i;
  i.SubjectCN = "shop.example.test";
  i.Issuer = "Example Issuing CA 2";
  i.SANs = "shop.example.test,www.shop.example.test";
  i.SerialNumber = "4F:1C:09:A2";
  i.NotBefore = orv::EncodeDateTime(2026, 9, 1, 8, 0);
  i.NotAfter = orv::Now() + 20.5;
  i.Fingerprint = fingerprint;
  i.KeyAlgorithm = "EC";
  i.KeySize = 256;
  i.SignatureAlgorithm = "ecdsa-with-SHA256";
  i.TLSVersion = "TLS 1.3";
  i.CipherSuite = "TLS_AES_128_GCM_SHA256";
  return i;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orv;
  QApplication app(argc, argv);
  // Counted after QApplication has taken its own options out of argc and argv.
  if (argc < 3) return std::puts("usage: probe DIR SUFFIX"), 1;
  const std::string dir = argv[1], suffix = argv[2];

  // The snapshot below is taken from the first host, so this one should be the first in the
  // database.
  const int32_t id = HostManager().Add("shop.example.test", 8443, "Shop").ID;
  // A failed check without a certificate, two checks with one fingerprint, then a check with
  // another: the history holds an error, a repeat and a change of certificate.
  HostManager().SaveCheckHistory(id, TCertStatus::csUnreachable, GradeUnknown, TCertificateInfo(),
                                 "Connection refused", EncodeDateTime(2026, 10, 1, 7, 15));
  HostManager().SaveCheckHistory(id, TCertStatus::csOK, 'A', Info("9C:41:…:E0"), "", EncodeDateTime(2026, 10, 2, 9, 0));
  HostManager().SaveCheckHistory(id, TCertStatus::csOK, 'A', Info("9C:41:…:E0"), "", EncodeDateTime(2026, 11, 2, 9, 0));
  HostManager().SaveCheckHistory(id, TCertStatus::csExpiring, 'B', Info("D7:05:…:3A"), "",
                                 EncodeDateTime(2026, 12, 1, 12, 30));
  // A copy filled by hand to agree with the newest history row, so no real check is needed.
  THostSnapshot snap = HostManager().GetSnapshot().at(0);
  snap.Status = TCertStatus::csExpiring;
  snap.Grade = 'B';
  const TCertificateInfo info = Info("D7:05:…:3A");
  snap.SubjectCN = info.SubjectCN;
  snap.Issuer = info.Issuer;
  snap.SANs = info.SANs;
  snap.SerialNumber = info.SerialNumber;
  snap.NotBefore = info.NotBefore;
  snap.NotAfter = info.NotAfter;
  snap.Fingerprint = info.Fingerprint;
  snap.KeyAlgorithm = info.KeyAlgorithm;
  snap.KeySize = info.KeySize;
  snap.SignatureAlgorithm = info.SignatureAlgorithm;
  snap.TLSVersion = info.TLSVersion;
  snap.CipherSuite = info.CipherSuite;
  snap.Chain.resize(2);
  snap.Chain[0].Subject = "shop.example.test";
  snap.Chain[1].Subject = "Example Issuing CA 2";

  QWidget panel;
  panel.setWindowFlag(Qt::FramelessWindowHint);
  panel.setGeometry(20, 20, 640, 420);
  TDetailPanelHelper helper(&panel);
  panel.show();
  for (const char* scheme : {"Frost", "Sunset"}) {
    // Set before the panel is filled, so that the fill can use it.
    Settings().SetString("COLOR_SCHEME", scheme);
    // With DIR "out" and SUFFIX "-a.png", the first picture is out/panel-cert-light-a.png.
    const std::string tone = std::string(scheme) == "Frost" ? "light" : "dark";
    helper.UpdateFromSnapshot(&snap);
    if (!Save(panel, dir + "/panel-cert-" + tone + suffix)) return 1;
    helper.ViewElementClick(helper.View(), helper.View()->GetDocument()->GetElementById("tab-history"));
    helper.HandleHistoryRowClick(0);
    // Without this, a click that switched nothing would save the certificate tab under the history
    // tab's name.
    if (helper.ActiveTab() != 1) return std::puts("no history tab"), 1;
    if (!Save(panel, dir + "/panel-history-" + tone + suffix)) return 1;
    // The next scheme's first picture needs the certificate tab again.
    helper.ViewElementClick(helper.View(), helper.View()->GetDocument()->GetElementById("tab-cert"));
  }
  // Out of the way of the notification's screen grab.
  panel.hide();

  // The loop leaves "Sunset" set.
  Settings().SetString("COLOR_SCHEME", "Frost");
  TfmNotification::ShowNotification({{"shop.example.test", TStatusChangeKind::sckExpiring},
                                     {"Mail", TStatusChangeKind::sckError},
                                     {"intranet.example.test", TStatusChangeKind::sckRecovery},
                                     {"Wiki", TStatusChangeKind::sckRecovery}});
  TfmNotification* note = TfmNotification::ActiveNotification();
  if (note == nullptr) return std::puts("no notification"), 1;
  const QPoint at = note->pos();
  std::printf("notification at %d,%d\n", at.x(), at.y());
  if (!Save(*note, dir + "/notification" + suffix)) return 1;
  return 0;
}
