// Helpers shared by the test suites.
#pragma once

#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Python.h"

namespace orv::test {

// The test-data folder (tests/data: html5lib-tests, Wycheproof, RFC 8448), from the
// ORV_TESTDATA_DIR environment variable or the path CMake compiled in; empty when the
// folder does not exist. Tests that need it use ORV_REQUIRE_TEST_DATA.
[[nodiscard]] std::filesystem::path TestDataDir();

// True when the tests run in continuous integration (the CI variable is "true").
[[nodiscard]] bool InCI();

}  // namespace orv::test

// Missing test data (a data folder, a Debian data package, the system CA bundle): the test
// is skipped on a developer's machine but fails in CI, where everything must be present.
// An independent reference that fails (a helper exiting non-zero, a missing tool) is never
// a reason to skip: let the exception of RunCommand fail the test, or assert.
#define ORV_MISSING_TEST_DATA(message)                           \
  do {                                                           \
    if (::orv::test::InCI()) GTEST_FAIL() << message;            \
    GTEST_SKIP() << message;                                     \
  } while (0)

// Declares `var` as the path `relative` inside the test-data folder; the test is skipped
// (fails in CI) when it is absent.
#define ORV_REQUIRE_TEST_DATA(var, relative)                                                   \
  const std::filesystem::path var = ::orv::test::TestDataDir() / (relative);                  \
  if (::orv::test::TestDataDir().empty() || !std::filesystem::exists(var))                    \
  ORV_MISSING_TEST_DATA("test data " << std::filesystem::path(relative) << " is absent; set ORV_TESTDATA_DIR")

namespace orv::test {

// A fresh folder removed with its contents when the object goes.
class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return FPath; }

private:
  std::filesystem::path FPath;
};

// Sets an environment variable for the object's lifetime, restoring the old value after.
class TScopedEnv {
public:
  TScopedEnv(std::string name, const char* value);  // nullptr unsets
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string FName;
  bool FHad = false;
  std::string FOld;
};

// Reads a whole file; throws std::runtime_error when it cannot.
[[nodiscard]] std::string ReadFile(const std::filesystem::path& path);

// Reads a whole file as bytes / writes bytes to a file; throw std::runtime_error when they
// cannot.
[[nodiscard]] std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Runs a shell command and returns what it wrote to standard output; throws
// std::runtime_error when it cannot start or exits non-zero. For computing expected values
// with an independent implementation (kPython, openssl) at test time.
[[nodiscard]] std::string RunCommand(const std::string& command);

// A PEM bundle of count distinct self-signed CA certificates under one key of the kind given
// ("ec" for P-256, "rsa" for RSA-2048), made by Python's cryptography
// (tests/support/bulk_certificates.py); throws as RunCommand does.
[[nodiscard]] std::string BulkCertificates(int count, const std::string& keyKind);

}  // namespace orv::test
