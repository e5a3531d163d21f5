/*
 * Parsing peels the parts off a shrinking view of the text, and joining writes them back with
 * their delimiters. TesseloResolveUrl works on two parsed URLs: it chooses each part from the
 * reference or the base, then has the five-part Create build a result whose Text matches those
 * parts. The path helpers work on plain strings, and nothing here keeps state between calls.
 */
#include "html/layout/Tesselo.Url.h"

namespace orv::tesselo {

static bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

TTesseloUrl TTesseloUrl::Create(std::string_view Text) {
  TTesseloUrl url;
  url.Text = std::string(Text);
  std::string_view rest = Text;
  // A colon counts only if every character before it fits a scheme: in "a/b:c" the slash rules
  // that out, so the colon stays in the path.
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
    bool allScheme = true;
    for (size_t i = 0; i < colon && allScheme; ++i) allScheme = IsSchemeChar(rest[i]);
    if (allScheme) {
      url.Scheme = std::string(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  // The authority may end without a slash: "//h?x" gives authority "h", an empty path and query
  // "x".
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    url.Authority = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  // The fragment must come off before the query, since a "?" after "#" belongs to the fragment:
  // "a#b?c" has fragment "b?c" and no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.Query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.Path = std::string(rest);
  return url;
}

TTesseloUrl TTesseloUrl::Create(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                                std::string_view Query, std::string_view Fragment) {
  TTesseloUrl url;
  url.Scheme = std::string(Scheme);
  url.Authority = std::string(Authority);
  url.Path = std::string(Path);
  url.Query = std::string(Query);
  url.Fragment = std::string(Fragment);
  if (!Scheme.empty()) url.Text.append(Scheme).append(":");
  if (!Authority.empty()) url.Text.append("//").append(Authority);
  url.Text.append(Path);
  if (!Query.empty()) url.Text.append("?").append(Query);
  if (!Fragment.empty()) url.Text.append("#").append(Fragment);
  return url;
}

bool TesseloIsUrlPathAbsolute(std::string_view Path) { return Path.starts_with('/'); }

std::string TesseloUrlPathDirectoryName(std::string_view Path) {
  const size_t slash = Path.rfind('/');
  // With "." as the directory, "g" against the base path "b" becomes "./g".
  if (slash == std::string_view::npos) return ".";
  return std::string(Path.substr(0, slash + 1));
}

std::string TesseloUrlPathAppend(std::string_view Base, std::string_view Relative) {
  std::string result(Base);
  if (!Base.empty() && !Relative.empty() && !Base.ends_with('/')) result += '/';
  result.append(Relative);
  return result;
}

std::string TesseloUrlPathResolve(std::string_view BasePath, std::string_view Relative) {
  if (TesseloIsUrlPathAbsolute(Relative)) return std::string(Relative);
  return TesseloUrlPathAppend(TesseloUrlPathDirectoryName(BasePath), Relative);
}

TTesseloUrl TesseloResolveUrl(const TTesseloUrl& Base, const TTesseloUrl& Relative) {
  const TTesseloUrl& b = Base;
  const TTesseloUrl& r = Relative;
  if (r.HasScheme()) return r;
  if (r.HasAuthority()) return TTesseloUrl::Create(b.Scheme, r.Authority, r.Path, r.Query, r.Fragment);
  if (!r.HasPath()) return TTesseloUrl::Create(b.Scheme, b.Authority, b.Path, r.HasQuery() ? r.Query : b.Query,
                                               r.Fragment);
  if (TesseloIsUrlPathAbsolute(r.Path)) return TTesseloUrl::Create(b.Scheme, b.Authority, r.Path, r.Query, r.Fragment);
  // Without this, "g" against "http://a" would give "http://a./g".
  const std::string basePath = b.HasAuthority() && !b.HasPath() ? std::string("/") : b.Path;
  return TTesseloUrl::Create(b.Scheme, b.Authority, TesseloUrlPathResolve(basePath, r.Path), r.Query, r.Fragment);
}

}  // namespace orv::tesselo
