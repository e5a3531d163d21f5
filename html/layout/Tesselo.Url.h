// URLs as the engine's loading code needs them: a split into scheme, authority, path, query
// and fragment, the join back into text, path helpers and the resolution of a reference
// against a base. Nothing is decoded, lower-cased or validated, and dot segments stay in a
// resolved path (the server or the file system resolves them). Parsing never fails: text
// that is not a URL ends up in the path.
#pragma once

#include <string>
#include <string_view>

namespace orv::tesselo {

struct TTesseloUrl {
  std::string Text;       // the text given to Create, or the joined parts
  std::string Scheme;     // without ":"
  std::string Authority;  // without "//"
  std::string Path;       // without query and fragment
  std::string Query;      // without "?"
  std::string Fragment;   // without "#"

  [[nodiscard]] static TTesseloUrl Create(std::string_view Text);
  [[nodiscard]] static TTesseloUrl Create(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                                          std::string_view Query, std::string_view Fragment);

  [[nodiscard]] bool HasScheme() const { return !Scheme.empty(); }
  [[nodiscard]] bool HasAuthority() const { return !Authority.empty(); }
  [[nodiscard]] bool HasPath() const { return !Path.empty(); }
  [[nodiscard]] bool HasQuery() const { return !Query.empty(); }
};

// True when Path begins with "/".
[[nodiscard]] bool TesseloIsUrlPathAbsolute(std::string_view Path);
// Path up to and including its last "/"; "." when it has none.
[[nodiscard]] std::string TesseloUrlPathDirectoryName(std::string_view Path);
// Base, a "/" when both are non-empty and Base does not end in one, then Relative.
[[nodiscard]] std::string TesseloUrlPathAppend(std::string_view Base, std::string_view Relative);
// Relative when it is absolute, else Relative appended to the directory of BasePath.
[[nodiscard]] std::string TesseloUrlPathResolve(std::string_view BasePath, std::string_view Relative);
// Relative resolved against Base. A base with an authority and an empty path stands for the
// path "/", so "g" against "http://a" gives "http://a/g".
[[nodiscard]] TTesseloUrl TesseloResolveUrl(const TTesseloUrl& Base, const TTesseloUrl& Relative);

}  // namespace orv::tesselo
