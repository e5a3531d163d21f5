// The interpreter of the tests' reference scripts, in a header of its own so that code without
// GoogleTest (the benchmarks' input makers) names the same one.
#pragma once

#include <string>

namespace orv::test {

// The Python that runs every reference script of the tests: Debian's, with the python3-*
// modules of scripts/packages.txt. Never the python3 a user's PATH finds first: a pyenv, conda
// or venv Python may lack those modules or carry other versions of them, and a shim can take
// seconds to start. Scripts use only what Debian's versions offer (python3-cryptography 38:
// public_bytes(Encoding.Raw, PublicFormat.Raw), not public_bytes_raw()).
inline const std::string kPython = "/usr/bin/python3";

}  // namespace orv::test
