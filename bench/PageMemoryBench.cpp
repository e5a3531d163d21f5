// Peak memory and time of painting a whole page, each run in a process of its own so the
// system measures its largest resident set (wait4's rusage): tess-render (lay the page out
// at 800 px, paint it on an image as high as the page, write a PNG) against Qt's
// QTextDocument doing the same with the same page (setHtml, setTextWidth 800, drawContents
// onto an image of the same size, write a PNG). Five pages: 5.3 MB of paragraphs of text, a
// table of 1 MB, a mixed 215 KB page (headings, lists, inline markup, a small table), one
// paragraph of a million words and a <pre> of a million lines (what a word, a white-space
// piece, a line break and a line cost). The
// peak_MB counter is the child's peak; the x_qtextdocument counter of our runs says how many
// times QTextDocument's peak on the same page ours is (QTextDocument's runs come first).
//
// ORV_PAGEMEM_TESS_RENDER names another tess-render to measure (an older build, for runs
// that alternate between two). The QTextDocument side is this program started again with ORV_PAGEMEM_QTD=<page> in its
// environment: it then does that one job before the benchmark framework starts.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"

extern char** environ;

namespace {

constexpr int kWidth = 800;
constexpr int kMinHeight = 600;
constexpr int kMaxHeight = 16384;  // as tess-render clamps its image
constexpr const char* kQtdEnv = "ORV_PAGEMEM_QTD";

// ---- the child job of the QTextDocument side

int RunQTextDocument(const char* Page, const char* Png) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "PageMemoryBench";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  std::ifstream in(Page, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  QTextDocument doc;
  doc.setHtml(QString::fromStdString(text.str()));
  doc.setTextWidth(kWidth);
  const int height = std::clamp(int(std::ceil(std::max<double>(kMinHeight, doc.size().height()))), 1, kMaxHeight);
  QImage image(kWidth, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  doc.drawContents(&painter, QRectF(0, 0, kWidth, height));
  painter.end();
  return image.save(QString::fromLocal8Bit(Png), "PNG") ? 0 : 1;
}

// Runs before the benchmark framework's main when this program is the QTextDocument child.
const int kChildJob = [] {
  if (const char* page = std::getenv(kQtdEnv)) {
    const std::string png = std::string(page) + ".qtd.png";
    std::fflush(nullptr);
    _exit(RunQTextDocument(page, png.c_str()));
  }
  return 0;
}();

// ---- pages

struct TWords {
  uint32_t Seed = 12345;
  const char* Next() {
    static const char* const kWords[] = {"certificate", "host",   "expires", "in",        "the",     "chain",
                                         "of",          "trust",  "validity", "a",        "revoked", "issuer",
                                         "signature",   "monitor", "days",    "handshake", "cipher",  "grade"};
    Seed = Seed * 1103515245u + 12345u;
    return kWords[(Seed >> 16) % (sizeof(kWords) / sizeof(kWords[0]))];
  }
};

std::string TextPage(size_t Bytes) {
  TWords words;
  std::string s = "<html><body style='font-family:DejaVu Sans'>";
  while (s.size() < Bytes) {
    s += "<p>";
    for (int w = 0; w < 60; ++w) {
      s += words.Next();
      s += ' ';
    }
    s += "</p>\n";
  }
  return s + "</body></html>";
}

std::string TablePage(size_t Bytes) {
  TWords words;
  std::string s = "<html><body style='font-family:DejaVu Sans'><table border=1>";
  for (int r = 0; s.size() < Bytes; ++r) {
    s += "<tr>";
    for (int c = 0; c < 6; ++c) s += std::string("<td>") + words.Next() + " " + std::to_string(r) + "</td>";
    s += "</tr>\n";
  }
  return s + "</table></body></html>";
}

std::string MixedPage(size_t Bytes) {
  TWords words;
  std::string s =
      "<html><head><style>h2{color:#234;border-bottom:1px solid #ccc} .note{background:#ffe;padding:4px}"
      "td{padding:2px 6px} tr:nth-child(2n){background:#f4f4f4}</style></head>"
      "<body style='font-family:DejaVu Sans'>";
  for (int section = 0; s.size() < Bytes; ++section) {
    s += "<h2>Section " + std::to_string(section) + "</h2><p>";
    for (int w = 0; w < 80; ++w) {
      if (w % 13 == 5) s += "<b>";
      if (w % 17 == 3) s += "<a href='#s" + std::to_string(section) + "'>";
      s += words.Next();
      if (w % 17 == 4) s += "</a>";
      if (w % 13 == 7) s += "</b>";
      s += ' ';
    }
    s += "</p><ul>";
    for (int i = 0; i < 5; ++i) s += std::string("<li>") + words.Next() + " " + words.Next() + "</li>";
    s += "</ul><div class=note>";
    for (int w = 0; w < 20; ++w) s += std::string(words.Next()) + " ";
    s += "</div><table>";
    for (int r = 0; r < 6; ++r) {
      s += "<tr>";
      for (int c = 0; c < 4; ++c) s += std::string("<td>") + words.Next() + "</td>";
      s += "</tr>";
    }
    s += "</table>\n";
  }
  return s + "</body></html>";
}

// Count words in one paragraph.
std::string WordsPage(size_t Count) {
  std::string s = "<p>";
  s.reserve(Count * 5 + 8);
  for (size_t i = 0; i < Count; ++i) s += "word ";
  return s + "</p>";
}

// A <pre> of Count lines of one word.
std::string PreLinesPage(size_t Count) {
  std::string s = "<pre>";
  s.reserve(Count * 2 + 12);
  for (size_t i = 0; i < Count; ++i) s += "x\n";
  return s + "</pre>";
}

struct TPage {
  const char* Name;
  std::string (*Make)(size_t);
  size_t Bytes;  // what Make is given
};

const TPage kPages[] = {
    {"text-5.3MB", &TextPage, 5300 * 1000},
    {"table-1MB", &TablePage, 1000 * 1000},
    {"mixed-215KB", &MixedPage, 215 * 1000},
    {"words-1M", &WordsPage, 1000 * 1000},  // a count of words, not bytes
    {"pre-lines-1M", &PreLinesPage, 1000 * 1000},  // a count of lines
};
constexpr int kLastPage = int(sizeof(kPages) / sizeof(kPages[0])) - 1;

// The page written once to a file of this run, removed when the program ends.
const std::string& PageFile(int Index) {
  static struct TFiles {
    std::map<int, std::string> Paths;
    ~TFiles() {
      for (const auto& [index, path] : Paths) std::filesystem::remove(path);
    }
  } files;
  auto it = files.Paths.find(Index);
  if (it != files.Paths.end()) return it->second;
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("orv-pagemem-" + std::to_string(getpid()) + "-" + kPages[Index].Name + ".html");
  std::ofstream(path, std::ios::binary) << kPages[Index].Make(kPages[Index].Bytes);
  return files.Paths.emplace(Index, path.string()).first->second;
}

struct TRun {
  bool Ok = false;
  double Seconds = 0;
  double PeakMB = 0;
};

TRun Spawn(const std::string& Program, std::vector<std::string> Args, char** Env) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(Program.c_str()));
  for (std::string& a : Args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, Program.c_str(), nullptr, nullptr, argv.data(), Env) != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.PeakMB = double(usage.ru_maxrss) / 1024.0;
  return run;
}

// QTextDocument's peak per page, for the ratio of our runs.
std::map<int, double>& QtdPeaks() {
  static std::map<int, double> peaks;
  return peaks;
}

void Report(benchmark::State& State, const TRun& Run, double& Peak) {
  if (!Run.Ok) {
    State.SkipWithError("the child process failed");
    return;
  }
  State.SetIterationTime(Run.Seconds);
  Peak = std::max(Peak, Run.PeakMB);
}

void BM_QTextDocumentPeak(benchmark::State& State) {
  const int index = int(State.range(0));
  const std::string& page = PageFile(index);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kQtdEnv) + "=" + page);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  double peak = 0;
  for (auto _ : State) Report(State, Spawn("/proc/self/exe", {}, envp.data()), peak);
  std::filesystem::remove(page + ".qtd.png");
  QtdPeaks()[index] = peak;
  State.counters["peak_MB"] = peak;
  State.SetLabel(kPages[index].Name);
}

void BM_TessRenderPeak(benchmark::State& State) {
  const int index = int(State.range(0));
  const std::string& page = PageFile(index);
  const std::string png = page + ".png";
  const char* other = std::getenv("ORV_PAGEMEM_TESS_RENDER");
  const std::string tool = other ? other : orv::build::TargetFile("tess-render");
  double peak = 0;
  for (auto _ : State)
    Report(State, Spawn(tool, {page, std::to_string(kWidth), png}, environ), peak);
  std::filesystem::remove(png);
  State.counters["peak_MB"] = peak;
  if (const auto it = QtdPeaks().find(index); it != QtdPeaks().end() && it->second > 0)
    State.counters["x_qtextdocument"] = peak / it->second;
  State.SetLabel(kPages[index].Name);
}

BENCHMARK(BM_QTextDocumentPeak)->DenseRange(0, kLastPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TessRenderPeak)->DenseRange(0, kLastPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
