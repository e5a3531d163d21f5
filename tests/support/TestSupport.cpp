/*
 * Gives tests their surroundings: the data folder, temporary folders, changed environment
 * variables, whole-file reads and writes, and the output of shell commands. Folders and variables
 * are put back by destructors, while failed file access and failed commands throw
 * std::runtime_error.
 */
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include "tests/support/BuildPaths.h"

namespace orv::test {

std::filesystem::path TestDataDir() {
  const char* env = std::getenv("ORV_TESTDATA_DIR");
  // A variable that is set but empty counts as unset.
  std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path(build::ConfiguredTestDataDir());
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

TTempDir::TTempDir() {
  // mkdtemp writes the name it chose over the X's in this string, so the string must be writable
  // and is the path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "orv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  FPath = pattern;
}

TTempDir::~TTempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

TScopedEnv::TScopedEnv(std::string name, const char* value) : FName(std::move(name)) {
  // The old value is copied before setenv can invalidate getenv's pointer. FHad tells a variable
  // that was empty from one that was absent.
  if (const char* old = std::getenv(FName.c_str())) {
    FHad = true;
    FOld = old;
  }
  if (value)
    setenv(FName.c_str(), value, 1);
  else
    unsetenv(FName.c_str());
}

TScopedEnv::~TScopedEnv() {
  if (FHad)
    setenv(FName.c_str(), FOld.c_str(), 1);
  else
    unsetenv(FName.c_str());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string text = ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string RunCommand(const std::string& command) {
  // The command goes through the shell; its standard error is not captured and appears with the
  // tests' own.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Closed after the output has been read to its end, so a command with much to say is not cut
  // off. The status is also non-zero when a signal killed the shell.
  const int status = pclose(pipe);
  if (status != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

std::string BulkCertificates(int count, const std::string& keyKind) {
  // keyKind goes in unquoted, so it must be one plain shell word.
  return RunCommand(kPython + " '" + build::SourcePath("tests/support/bulk_certificates.py") + "' " +
                    std::to_string(count) + " " + keyKind);
}

}  // namespace orv::test
