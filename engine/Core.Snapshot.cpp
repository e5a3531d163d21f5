/*
 * Copies a host into a self-contained value for the user interface, builds the texts shown for it,
 * and finds chosen hosts again in a changed list. That look-up first matches by ID and Instance.
 * Only hosts this leaves over go to a second pass, which matches by stored address and port among
 * the entries Before did not hold.
 */
#include "engine/Core.Snapshot.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/Common.Lang.h"

namespace orv {

THostSnapshot THostSnapshot::CreateFrom(const THost& host) {
  THostSnapshot s;
  s.ID = host.ID;
  s.Instance = host.Instance;
  s.Address = host.Address;
  s.DisplayName = host.DisplayName;
  s.Port = host.StoredPort();
  s.PortNotANumber = host.PortIsNoNumber();
  // PortText stays unset for a numeric port, so SameAddressAndPort, which compares it too, then
  // decides by the number alone.
  if (s.PortNotANumber) s.PortText = host.PortText;
  s.Enabled = host.Enabled;
  s.SortOrder = host.SortOrder;
  s.Status = host.Status;
  s.Grade = host.Grade;
  s.LastCheck = host.LastCheck;
  s.ErrorMessage = host.ErrorMessage;
  const TCertificateInfo& info = host.CertInfo;
  s.SubjectCN = info.SubjectCN;
  s.Issuer = info.Issuer;
  s.SerialNumber = info.SerialNumber;
  s.NotBefore = info.NotBefore;
  s.NotAfter = info.NotAfter;
  s.SANs = info.SANs;
  s.Fingerprint = info.Fingerprint;
  s.KeyAlgorithm = info.KeyAlgorithm;
  s.KeySize = info.KeySize;
  s.SignatureAlgorithm = info.SignatureAlgorithm;
  s.IsSelfSigned = info.IsSelfSigned;
  s.TLSVersion = info.TLSVersion;
  s.CipherSuite = info.CipherSuite;
  s.Chain = host.Chain;
  return s;
}

bool SameAddressAndPort(const THostSnapshot& a, const THostSnapshot& b) {
  return a.Address == b.Address && a.Port == b.Port && a.PortNotANumber == b.PortNotANumber &&
         a.PortText == b.PortText;
}

bool SameHostObject(const THostSnapshot& a, const THostSnapshot& b) { return a.ID == b.ID && a.Instance == b.Instance; }

namespace {

// A key of the address and port SameAddressAndPort compares, for a look-up among many hosts.
std::string AddressAndPortKey(const THostSnapshot& s) {
  std::string key = s.Address;
  key += '\0';
  // The mark after the zero byte keeps the kinds of port apart: number 443 ends the key in "#443",
  // a stored text "abc" in "tabc", NULL in "n".
  if (!s.PortNotANumber) return key + '#' + std::to_string(s.Port);
  return s.PortText ? key + 't' + *s.PortText : key + 'n';
}

}  // namespace

std::vector<size_t> FindHostsIn(const std::vector<THostSnapshot>& after, const std::vector<THostSnapshot>& before,
                                const std::vector<const THostSnapshot*>& chosen) {
  std::vector<size_t> found;
  if (chosen.empty()) return found;
  std::unordered_map<int32_t, size_t> byID;
  byID.reserve(after.size());
  for (size_t i = 0; i < after.size(); ++i) byID.emplace(after[i].ID, i);
  std::unordered_set<size_t> taken;
  // Two chosen hosts may lead to one index; only the first adds it. Hosts matched by object come
  // first in the result, those matched by address after them.
  const auto take = [&](size_t index) {
    if (taken.insert(index).second) found.push_back(index);
  };
  std::vector<const THostSnapshot*> gone;
  for (const THostSnapshot* s : chosen) {
    const auto it = byID.find(s->ID);
    if (it != byID.end() && SameHostObject(after[it->second], *s))
      take(it->second);
    else
      gone.push_back(s);
  }
  if (gone.empty()) return found;
  // The hosts new to After, by address and port: how many have them, and one of them.
  std::unordered_map<int32_t, const THostSnapshot*> held;
  held.reserve(before.size());
  for (const THostSnapshot& s : before) held.emplace(s.ID, &s);
  std::vector<bool> isNew(after.size());
  std::unordered_map<std::string, std::pair<size_t, size_t>> fresh;
  for (size_t i = 0; i < after.size(); ++i) {
    const auto it = held.find(after[i].ID);
    if (it != held.end() && SameHostObject(*it->second, after[i])) continue;
    isNew[i] = true;
    // The count starts at 0 and is raised for each host with this key, while the index stays that
    // of the first. It is therefore used below only when the count is 1.
    ++fresh.try_emplace(AddressAndPortKey(after[i]), 0, i).first->second.first;
  }
  for (const THostSnapshot* s : gone) {
    const auto own = byID.find(s->ID);
    // The same ID is tried before the count. With new hosts 7 and 9 at one address and port, a
    // gone host 7 finds 7, but a gone host 3 meets a count of 2 and is left out.
    if (own != byID.end() && isNew[own->second] && SameAddressAndPort(after[own->second], *s)) {
      take(own->second);
      continue;
    }
    const auto alike = fresh.find(AddressAndPortKey(*s));
    if (alike != fresh.end() && alike->second.first == 1) take(alike->second.second);
  }
  return found;
}

std::string THostSnapshot::GetDisplayText() const { return DisplayName.empty() ? Address : DisplayName; }

std::string THostSnapshot::GetHostPort() const {
  return HostPortText(Address, PortNotANumber ? THostPort::NoNumber(PortText) : THostPort(Port));
}

std::string THostSnapshot::GetHostName() const { return DisplayName.empty() ? GetHostPort() : DisplayName; }

std::string THostSnapshot::GetExpiryText() const {
  if (NotAfter == 0) return "-";
  const int32_t days = DaysUntilExpiry();
  // At -5 the sign is turned, so the text is made from 5; 0 days is not yet expired and takes the
  // last line.
  if (days < 0) return LangFormat("Expired %s ago", {FormatDaysRemaining(-days)});
  return FormatDaysRemaining(days) + "  " + FormatDayMonthYear(NotAfter);
}

}  // namespace orv
