// Goldens written by the browser oracle (scripts/oracle): JSON files beside the tests that
// name each input they were made from with its SHA-256. Loading one checks the hashes, so
// a test fails when an input changed and its golden was not made again.
#pragma once

#include <filesystem>

#include "tests/support/TestVectors.h"

namespace orv::test {

// The repository's root folder, as CMake configured it.
[[nodiscard]] std::filesystem::path SourceDir();

// Loads Golden (relative to the repository) and checks every input it names (relative to
// the golden's folder) against its recorded hash, computed again with sha256sum. Throws
// std::runtime_error naming the input and the script to run when one differs or is missing.
[[nodiscard]] TJson LoadGolden(const std::filesystem::path& Golden);

}  // namespace orv::test
