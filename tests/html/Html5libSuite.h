// Shared by the html5lib suite adapters: the suite's files and the three-group tally.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orv::tesselo::html5lib {

// The files with Extension below Folder (recursively), in name order; empty when the
// folder does not exist.
inline std::vector<std::filesystem::path> SuiteFiles(const std::filesystem::path& Folder, const std::string& Extension) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(Folder)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Folder))
    if (e.path().extension() == Extension) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Pass, prescribed departures (by the names of the rules that explain them) and failures.
struct TSuiteTally {
  int Passed = 0;
  int Departed = 0;
  int Failed = 0;
  std::map<std::string, int> ByDeparture;

  void Departure(const std::string& Rules) {
    ++Departed;
    ++ByDeparture[Rules];
  }
  void Print(const char* Suite) const {
    std::printf("html5lib %s: %d passed, %d prescribed departures, %d failed\n", Suite, Passed, Departed, Failed);
    for (const auto& [name, count] : ByDeparture) std::printf("  departure \"%s\": %d\n", name.c_str(), count);
  }
};

}  // namespace orv::tesselo::html5lib
