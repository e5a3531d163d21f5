// Any import file gives hosts whose address is a host name CheckHostAddress takes and a port
// in 1..65535, and never crashes or throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Core.Host.h"
#include "reporting/Reporting.HostImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const orv::THostImportEntry& host : orv::ParseHostImport(text)) {
    if (host.Address.empty() || host.Port < 1 || host.Port > 65535) std::abort();
    if (host.Address.find_first_of("\r\n") != std::string::npos) std::abort();
    if (orv::CheckHostAddress(host.Address).Fault != orv::THostAddressFault::hafNone) std::abort();
  }
  return 0;
}
