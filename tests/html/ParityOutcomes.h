// The committed outcomes of the parity tests against the browser oracle: one line per case,
// the case's key, a tab and its outcome ("match", or "prescribed:" and the rules); lines
// starting with "#" are comments. A test writes the outcomes it finds to the file named
// by an environment variable, so they can be committed again after a golden changes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Golden.h"

namespace orv::tesselo::test {

// Key to outcome; a malformed line fails the test.
inline std::map<std::string, std::string> LoadOutcomes(const std::string& File) {
  std::map<std::string, std::string> committed;
  std::ifstream in(orv::test::SourceDir() / File);
  EXPECT_TRUE(in) << File;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab != std::string::npos) committed[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return committed;
}

// Writes Text to the file the environment variable Variable names, when it is set.
inline void WriteOutcomes(const char* Variable, const std::string& Text) {
  if (const char* out = std::getenv(Variable); out && *out) std::ofstream(out) << Text;
}

}  // namespace orv::tesselo::test
