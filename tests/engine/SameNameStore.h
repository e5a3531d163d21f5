// A trust bundle as a blocklist grown large makes it: many CAs that share the name of one root,
// each with a key of its own and rejected for TLS servers in OpenSSL's trusted form, before
// that root, plain; and a leaf for localhost under the root, whose authority key identifier
// names it. Made with libcrypto, in the folder given.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/engine/LibcryptoPki.h"

namespace orv::test {

class TSameNameStore {
public:
  static constexpr const char* kName = "Namesake Root";

  // most: the most namesakes a bundle of it holds.
  TSameNameStore(const std::filesystem::path& dir, int most) : FPki(dir) {
    FPki.Make("root", TCertSpec().Named(kName).AsCA());
    FPki.Make("leaf", TCertSpec().IssuedBy("root"));
    FRejected.reserve(static_cast<size_t>(most));
    for (int i = 0; i < most; ++i) {
      const std::string name = "namesake-" + std::to_string(i);
      FPki.Build(name, TCertSpec().Named(kName).AsCA());
      FRejected.push_back(FPki.RejectedForServersPem(name));
    }
  }

  // The bundle of the first count namesakes, then the root; its path.
  [[nodiscard]] std::string Bundle(int count) const {
    const std::string path = FPki.Path("bundle-" + std::to_string(count) + ".pem");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) out << FRejected.at(static_cast<size_t>(i));
    std::ifstream root(FPki.Path("root.pem"), std::ios::binary);
    out << root.rdbuf();
    return path;
  }

  [[nodiscard]] std::string Leaf() const { return FPki.Path("leaf.pem"); }
  [[nodiscard]] std::string LeafKey() const { return FPki.Path("leaf.key"); }

private:
  TLibcryptoPki FPki;
  std::vector<std::string> FRejected;
};

}  // namespace orv::test
