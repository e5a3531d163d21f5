// Readers of known-answer files: NIST CAVP response files (.rsp, and the RFC vector
// files written in the same "Key = Value" form) and Wycheproof JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orv::test {

// The folder of Debian's python3-cryptography-vectors; empty when it is not installed.
[[nodiscard]] std::filesystem::path CryptographyVectorsDir();

// Hex digits to bytes; throws std::runtime_error on an odd length or a non-hex character.
[[nodiscard]] std::vector<uint8_t> FromHex(std::string_view hex);
[[nodiscard]] std::string ToHex(const std::vector<uint8_t>& bytes);

// One record of a response file: its "Key = Value" lines (a bare word such as FAIL gets an
// empty value), the bracketed section lines in force ("[L = 32]" gives L -> "32", "[ENCRYPT]"
// gives ENCRYPT -> ""), and its line number for messages.
struct TRspRecord {
  std::map<std::string, std::string> Fields;
  std::map<std::string, std::string> Section;
  int Line = 0;

  [[nodiscard]] bool Has(const std::string& key) const { return Fields.count(key) != 0; }
  [[nodiscard]] bool InSection(const std::string& key) const { return Section.count(key) != 0; }
  // Throw std::runtime_error when the key is missing.
  [[nodiscard]] const std::string& Get(const std::string& key) const;
  [[nodiscard]] std::vector<uint8_t> Hex(const std::string& key) const;
};

// Records are separated by blank lines; "#" starts a comment line. A section line
// replaces the sections in force unless it directly follows another section line.
// Throws std::runtime_error when the file cannot be read.
[[nodiscard]] std::vector<TRspRecord> LoadRsp(const std::filesystem::path& path);

// A JSON value. Numbers keep their text and a double.
class TJson {
public:
  using TArray = std::vector<TJson>;
  using TObject = std::map<std::string, TJson>;

  TJson() = default;
  [[nodiscard]] bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
  [[nodiscard]] bool IsString() const { return std::holds_alternative<std::string>(FValue); }
  [[nodiscard]] bool IsArray() const { return std::holds_alternative<std::shared_ptr<TArray>>(FValue); }
  [[nodiscard]] bool IsObject() const { return std::holds_alternative<std::shared_ptr<TObject>>(FValue); }
  // Accessors throw std::runtime_error on the wrong kind or a missing member.
  [[nodiscard]] const std::string& Str() const;
  [[nodiscard]] double Num() const;
  [[nodiscard]] int64_t Int() const { return static_cast<int64_t>(Num()); }
  [[nodiscard]] bool Bool() const;
  [[nodiscard]] const TArray& Arr() const;
  [[nodiscard]] const TObject& Obj() const;
  [[nodiscard]] const TJson& operator[](const std::string& key) const;
  [[nodiscard]] bool Has(const std::string& key) const { return IsObject() && Obj().count(key) != 0; }
  // A hex string member as bytes.
  [[nodiscard]] std::vector<uint8_t> Hex(const std::string& key) const { return FromHex((*this)[key].Str()); }

  [[nodiscard]] static TJson Parse(std::string_view text);  // throws std::runtime_error
  [[nodiscard]] static TJson Load(const std::filesystem::path& path);

private:
  struct TNumber {
    double Value;
    std::string Text;
  };
  std::variant<std::monostate, bool, TNumber, std::string, std::shared_ptr<TArray>, std::shared_ptr<TObject>> FValue;
  friend class TJsonParser;
};

// A Wycheproof test file's groups and tests, flattened: each test with its group.
struct TWycheproofTest {
  const TJson* Group;
  const TJson* Test;
  [[nodiscard]] int64_t Id() const { return (*Test)["tcId"].Int(); }
  [[nodiscard]] const std::string& Result() const { return (*Test)["result"].Str(); }
  [[nodiscard]] bool HasFlag(std::string_view flag) const;
};
[[nodiscard]] std::vector<TWycheproofTest> WycheproofTests(const TJson& file);

}  // namespace orv::test
