// Friendly names of object identifiers: one fixed table that gives each known identifier
// a short display name ("CN", "sha256RSA", "Subject Alternative Name").
#pragma once

#include <string>
#include <string_view>

namespace orv {

struct TTlOIDDesc {
  std::string_view OID;   // dotted decimal
  std::string_view Name;  // friendly name
};

// The table in ascending order of the identifier text.
extern const TTlOIDDesc OID_DESCS[];
extern const int OID_DESCS_COUNT;

// The friendly name of an identifier compared whole, or an empty string when the table
// has none. Safe from any thread.
[[nodiscard]] std::string OIDToFriendlyName(std::string_view oid);

}  // namespace orv
