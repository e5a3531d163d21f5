/*
 * Turns a golden's path into a parsed document, handed back only after each input it lists has
 * been hashed by a shell command and matched; the first mismatch throws.
 */
#include "tests/support/Golden.h"

#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

namespace orv::test {

std::filesystem::path SourceDir() { return build::SourceDir(); }

namespace {

// Nothing can be escaped inside single quotes, so a quote in S closes the string, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& S) {
  std::string out = "'";
  for (char c : S) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string Sha256Of(const std::filesystem::path& File) {
  if (!std::filesystem::is_regular_file(File)) throw std::runtime_error("golden input missing: " + File.string());
  const std::string out = RunCommand("sha256sum -b -- " + ShellQuote(File.string()));
  // The digest ends at the first space, before the file name.
  return out.substr(0, out.find(' '));
}

}  // namespace

TJson LoadGolden(const std::filesystem::path& Golden) {
  const std::filesystem::path path = SourceDir() / Golden;
  TJson doc = TJson::Load(path);
  // Used only in the error text below.
  const std::string generator = doc.Has("generator") ? doc["generator"].Str() : "scripts/oracle";
  for (const auto& [input, hash] : doc["inputs"].Obj()) {
    if (Sha256Of(path.parent_path() / input) != hash.Str())
      throw std::runtime_error(input + " changed since " + Golden.string() + " was made: run " + generator +
                               " again (scripts/oracle/run)");
  }
  return doc;
}

}  // namespace orv::test
