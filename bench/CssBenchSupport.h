// Shared by the CSS benchmarks: the style sheet they time (Debian's libjs-bootstrap5
// bootstrap.css) and the run of a reference timing script that prints
// {"secondsPerRun": s, ...}.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orv::bench {

inline constexpr const char* kBootstrapCss = "/usr/share/javascript/bootstrap5/css/bootstrap.css";

// The sheet's text; empty when the package is not installed.
inline const std::string& BootstrapCss() {
  static const std::string text = [] {
    std::ifstream in(kBootstrapCss, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return text;
}

// The next word of a repeatable pseudo-random text in a certificate monitor's vocabulary;
// advances Seed, so the same seed gives the same text in every run.
inline const char* NextWord(uint32_t& Seed) {
  static const char* const words[] = {"certificate", "host", "expires", "in", "the", "chain", "of", "trust",
                                      "validity", "a", "revoked", "issuer", "signature", "monitor", "days"};
  Seed = Seed * 1103515245u + 12345u;
  return words[(Seed >> 16) % 15];
}

// Runs Command and returns the secondsPerRun it prints; negative with Error set when it
// cannot run or fails.
inline double RunTimingScript(const std::string& Command, std::string& Error) {
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) {
    Error = "cannot start node";
    return -1;
  }
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  const int status = pclose(pipe);
  const size_t at = out.find("\"secondsPerRun\":");
  if (status != 0 || at == std::string::npos) {
    Error = "the reference failed: " + out;
    return -1;
  }
  return std::stod(out.substr(at + 16));
}

// Runs the timing script bench/css-reference/<Script> (Args already quoted) in the browser
// oracle of the repository at Root and returns its seconds per run; negative with Error
// set when the oracle is not installed or the script fails.
inline double RunBrowserReference(const std::filesystem::path& Root, const std::string& Script,
                                  const std::string& Args, std::string& Error) {
  if (!std::filesystem::is_directory(Root / "scripts" / "oracle" / "node_modules")) {
    Error = "the browser oracle is not installed: run scripts/oracle/install";
    return -1;
  }
  return RunTimingScript("node '" + (Root / "bench" / "css-reference" / Script).string() + "' " + Args, Error);
}

}  // namespace orv::bench
