// Parse throughput of TesseloParseHtml against Gumbo on the same large page. The page
// (about 5 MB) is made from the repository's own sources: every file becomes a section with
// headings, paragraphs, a table of numbered lines, links, lists and character references.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/dom/Tesselo.HtmlParser.h"
#include "tests/support/BuildPaths.h"

namespace {

// Works byte by byte in one pass, so the ampersands it writes are not escaped again and multi-byte
// UTF-8 passes through unchanged. Single quotes stay as they are: the result fits text and
// double-quoted attributes, not single-quoted ones.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string MakePage() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"base", "html", "tests", "engine", "tls", "cmake", "scripts"}) {
    const std::filesystem::path root = std::filesystem::path(orv::build::SourceDir()) / dir;
    // The directory iterator throws on a path that does not exist, so an absent folder is skipped
    // here.
    if (!std::filesystem::is_directory(root)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      const auto ext = e.path().extension();
      if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".md" || ext == ".txt" || ext == ".py"))
        files.push_back(e.path());
    }
  }
  // Directory iteration has no specified order; sorting keeps the section numbers, and the file
  // the page ends on, the same from run to run.
  std::sort(files.begin(), files.end());
  std::string page =
      "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Sources</title>"
      "<style>td.ln{color:#888}</style></head>\n<body>\n<nav><ul>\n";
  // Link i points at the id that section i gets below. List items are left unclosed, so the parser
  // has to end each one itself.
  for (size_t i = 0; i < files.size(); ++i)
    page += "<li><a href=\"#f" + std::to_string(i) + "\">" + Escape(files[i].filename().string()) + "</a>\n";
  page += "</ul></nav>\n";
  // 5 * 1,048,576 = 5,242,880 bytes. The size is tested only before a section starts, so the page
  // runs past this by the rest of the last file.
  const size_t target = 5u << 20;
  // Starts over with the first file until the page is large enough, which repeats the section ids.
  // With no files the page would never grow, hence the test for empty.
  for (int round = 0; page.size() < target && !files.empty(); ++round) {
    for (size_t i = 0; i < files.size() && page.size() < target; ++i) {
      std::ifstream in(files[i]);
      std::string line;
      page += "<section id=f" + std::to_string(i) + " class='file round" + std::to_string(round) + "'>\n<h2>" +
              Escape(files[i].string()) + "</h2>\n<p>Listing of <b>" + Escape(files[i].filename().string()) +
              "</b> &mdash; round " + std::to_string(round) + " &copy; <i>Orvanta</i>.</p>\n<table class=listing>\n";
      for (int n = 1; std::getline(in, line); ++n) {
        // Neither cell has an end tag: the next cell or the row's end closes it.
        page += "<tr><td class=ln>" + std::to_string(n) + "<td><code>" + Escape(line) + "</code></tr>\n";
      }
      page += "</table>\n<p>End of <a href=#top title=\"back to the top\">file</a>.<br>\n</section>\n";
    }
  }
  return page + "</body></html>\n";
}

// Built on the first call, which both benchmarks make before their timed loop.
const std::string& Page() {
  static const std::string page = MakePage();
  return page;
}

void BM_TesseloParseHtml(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    // The document is freed at the end of each pass, so its destruction is timed, as Gumbo's is
    // below.
    auto doc = orv::tesselo::TesseloParseHtml(page);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_TesseloParseHtml)->Unit(benchmark::kMillisecond);

void BM_GumboParse(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    benchmark::DoNotOptimize(output);
    // The options carry the deallocator, so they must be the ones the tree was parsed with.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

}  // namespace
