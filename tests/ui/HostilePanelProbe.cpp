// The main window checks hosts (127.0.0.1 at the given ports, real TLS servers) with the
// application's own worker, and then shows each in its detail panel as a user selecting the
// host meets it: the certificate tab, the history tab, and the history tab with its first
// row open. For each step it prints how long the panel took until it had painted the page
// and how much the process's largest resident set grew meanwhile (the checks' own memory is
// left out: the high-water mark is reset before each step), and writes the page the panel
// loaded (for the open card, the row it put into the page) and the text of the document the
// view holds to OUTDIR/<step>-<n>.html and .txt, n counting the hosts from 0.
//
//   orvanta_hostilepanel_probe OUTDIR SHOTS PORT...
//
// SHOTS is "-" or a file-name prefix: the window is then saved as SHOTS-<n>-cert.png and
// SHOTS-<n>-history.png. Settings and the database live in $HOME. Prints one line per step,
// "<step>-<n> ms=<milliseconds> kb=<growth> status=<ordinal>"; exits 1 when a step fails.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Core.HostManager.h"
#include "engine/Core.Settings.h"
#include "html/dom/Tesselo.Document.h"
#include "html/dom/Tesselo.Element.h"
#include "html/view/Tesselo.HtmlView.h"
#include "ui/GUI.CommonTree.h"
#include "ui/GUI.DetailPanel.h"
#include "ui/GUI.Main.h"

namespace {

using namespace orv;

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Gives back what the check freed and makes the resident set now the high-water mark.
long ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS");
}

template <class TDone>
bool RunUntil(TDone&& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 4) return std::puts("usage: probe OUTDIR SHOTS PORT..."), 1;
  const std::string dir = argv[1];
  const std::string shots = std::string(argv[2]) == "-" ? "" : argv[2];

  Settings().SetString("COLOR_SCHEME", "Frost");
  Settings().SetBoolean("ALERT_NOTIFICATIONS", false);
  Settings().SetInteger("TIMEOUT", 60000);
  for (int i = 3; i < argc; ++i) HostManager().Add("127.0.0.1", std::atoi(argv[i]), "Host " + std::to_string(i - 3));

  TfmMain window;
  window.resize(1000, 760);
  window.show();
  const auto checked = [] {
    if (HostManager().Checking()) return false;
    for (const THostSnapshot& host : HostManager().GetSnapshot())
      if (host.Status == TCertStatus::csPending || host.Status == TCertStatus::csChecking) return false;
    return true;
  };
  if (!RunUntil(checked, 240000)) return std::puts("the checks did not end"), 1;
  HostManager().StopChecking();
  window.RefreshHosts();
  RunUntil([] { return false; }, 200);

  TDetailPanelHelper& panel = *window.Detail();
  bool painted = false;
  panel.View()->SetOnAfterPaint([&](QObject*) { painted = true; });
  // Runs Step and waits until the panel has painted; prints the time and the memory.
  const auto measure = [&](const std::string& name, auto&& step) {
    const long base = ResetPeak();
    painted = false;
    QElapsedTimer t;
    t.start();
    step();
    if (!RunUntil([&] { return painted; }, 120000) || panel.Snapshot() == nullptr) return false;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("%s ms=%.1f kb=%ld status=%d\n", name.c_str(), ms, StatusKb("VmHWM") - base,
                int(panel.Snapshot()->Status));
    std::fflush(stdout);
    // An open card is not in the page: it is written as the row the panel puts in the table.
    std::string page = panel.LastHtml();
    if (name.starts_with("card")) {
      const std::vector<TCheckHistoryRecord> history = HostManager().GetCheckHistory(panel.Snapshot()->ID);
      if (history.empty()) return false;
      page = "<html><body><table><tr id=\"detail-0\">" + panel.BuildHistoryDetailHtml(0, history[0]) +
             "</tr></table></body></html>";
    }
    Write(dir + "/" + name + ".html", page);
    Write(dir + "/" + name + ".txt", panel.View()->GetDocument()->Root->GetTextContent());
    return true;
  };
  const auto click = [&](const char* id) {
    panel.ViewElementClick(panel.View(), panel.View()->GetDocument()->GetElementById(id));
  };
  const auto shoot = [&](int n, const char* tab) {
    if (!shots.empty())
      window.grab().save(QString::fromStdString(shots + "-" + std::to_string(n) + "-" + tab + ".png"));
  };

  TVetraStringTree& table = *window.HostList();
  arbolith::PVetraNode node = table.GetFirst();
  for (int n = 0; node != nullptr; ++n, node = table.GetNext(node)) {
    const std::string suffix = "-" + std::to_string(n);
    table.ClearSelection();
    if (!measure("cert" + suffix, [&] { table.SetSelected(node, true); })) return std::puts("no certificate tab"), 1;
    shoot(n, "cert");
    if (!measure("history" + suffix, [&] { click("tab-history"); })) return std::puts("no history tab"), 1;
    if (!measure("card" + suffix, [&] { click("hist-0"); })) return std::puts("no history card"), 1;
    if (panel.View()->GetDocument()->GetElementById("detail-0") == nullptr) return std::puts("no card"), 1;
    shoot(n, "history");
    click("tab-cert");
  }
  return 0;
}
