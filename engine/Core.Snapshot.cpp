#include "engine/Core.Snapshot.h"

#include "engine/Common.Lang.h"

namespace orv {

THostSnapshot THostSnapshot::CreateFrom(const THost& host) {
  THostSnapshot s;
  s.ID = host.ID;
  s.Address = host.Address;
  s.DisplayName = host.DisplayName;
  s.Port = host.StoredPort();
  s.PortNotANumber = host.PortIsNoNumber();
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

std::string THostSnapshot::GetDisplayText() const { return DisplayName.empty() ? Address : DisplayName; }

std::string THostSnapshot::GetHostPort() const {
  if (PortNotANumber) return AddressWithPort(Address, PortText ? *PortText : "\u2014");
  return Port == 443 ? Address : AddressWithPort(Address, std::to_string(Port));
}

std::string THostSnapshot::GetHostName() const { return DisplayName.empty() ? GetHostPort() : DisplayName; }

std::string THostSnapshot::GetExpiryText() const {
  if (NotAfter == 0) return "-";
  const int32_t days = DaysUntilExpiry();
  if (days < 0) return LangFormat("Expired %s ago", {FormatDaysRemaining(-days)});
  return FormatDaysRemaining(days) + "  " + FormatDayMonthYear(NotAfter);
}

}  // namespace orv
