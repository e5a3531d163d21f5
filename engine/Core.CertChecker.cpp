#include "engine/Core.CertChecker.h"

#include <chrono>

#include "base/Base.Strings.h"
#include "engine/Core.IdnHost.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlHostNames.h"
#include "tls/certificates/TlKeys.h"
#include "tls/certificates/TlStorage.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/client/TlCipherSuites.h"
#include "tls/client/TlSecureSocket.h"
#include "tls/client/TlSSLClient.h"
#include "tls/client/TlTLSCertificateChain.h"
#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {
namespace {

// The friendly name of a certificate's signature algorithm; empty when it cannot be read.
std::string SignatureAlgorithmName(TTlCertificate& certificate) {
  try {
    return certificate.GetSignatureAlgorithm().Algorithm->GetFriendlyName();
  } catch (const Exception&) {
    return {};
  }
}

// A validity date of a certificate as the engine keeps it: local time, and 0 ("no date")
// only when the time does not parse (the chain check reports such a certificate as
// malformed). A date that is present is never 0, even at the engine's epoch itself
// (1899-12-30 00:00 local time): it is kept a second later, which no comparison with the
// present can tell apart and which the database keeps as a date.
TDateTime CertificateDate(TTlCertificate& certificate, bool notAfter) {
  if (certificate.GetMalformedTime() == (notAfter ? "notAfter" : "notBefore")) return 0;
  // The certificate's dates are UTC; the engine keeps local times.
  const TDateTime local = UTCToLocal(notAfter ? certificate.GetNotAfter() : certificate.GetNotBefore());
  return local != 0 ? local : 1 / kSecsPerDay;
}

// Why a certificate of the chain is outside its validity period, with the date that says
// so (UTC, as the certificate gives it).
std::string ValidityText(TTlCertificate& certificate) {
  const TDateTime from = certificate.GetNotBefore(), to = certificate.GetNotAfter();
  if (from > to)
    return Format("never valid (its notBefore %s UTC is after its notAfter %s UTC)",
                  {FormatSqlDateTime(from), FormatSqlDateTime(to)});
  if (to < NowUTC()) return Format("expired (since %s UTC)", {FormatSqlDateTime(to)});
  return Format("not yet valid (from %s UTC)", {FormatSqlDateTime(from)});
}

bool NeedsQuotes(std::string_view item) {
  for (char c : item)
    if (static_cast<unsigned char>(c) < '!' || c == '"' || c == ',') return true;
  return false;
}

// Appends one item of comma text.
void AppendCommaItem(std::string& out, std::string_view item, bool first) {
  if (!first) out += ',';
  if (!NeedsQuotes(item)) {
    out += item;
    return;
  }
  out += '"';
  for (char c : item) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string ProtocolToStr(TTlSSLProtocol protocol) {
  switch (protocol) {
    case TTlSSLProtocol::spSsl3: return "SSL 3.0";
    case TTlSSLProtocol::spTls1: return "TLS 1.0";
    case TTlSSLProtocol::spTls11: return "TLS 1.1";
    case TTlSSLProtocol::spTls12: return "TLS 1.2";
    case TTlSSLProtocol::spTls13: return "TLS 1.3";
  }
  return {};
}

std::string KeyAlgorithmToStr(TTlAsymmetricAlgorithm algorithm) {
  switch (algorithm) {
    case TTlAsymmetricAlgorithm::aaDSA: return "DSA";
    case TTlAsymmetricAlgorithm::aaRSA: return "RSA";
    case TTlAsymmetricAlgorithm::aaEC: return "EC";
  }
  return {};
}

std::string JoinCommaText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) AppendCommaItem(out, items[i], i == 0);
  return out;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (static_cast<unsigned char>(text[i]) <= ' ' || text[i] == ',')) ++i;
    if (i >= text.size()) break;
    std::string item;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && static_cast<unsigned char>(text[i]) > ' ') item += text[i++];
    }
    items.emplace_back(Trim(item));
  }
  return items;
}

bool WildcardMatch(std::string_view pattern, std::string_view host) {
  // Blanks around a name are trimmed; a name holding a control character names no host.
  if (HoldsControlCharacter(pattern) || HoldsControlCharacter(host)) return false;
  const std::string p = LowerCase(Trim(pattern));
  std::string h = LowerCase(Trim(host));
  const bool qualified = h.size() > 1 && h.back() == '.';
  if (qualified) h.pop_back();
  if (p.empty() || h.empty()) return false;
  // A host typed fully qualified is the host without its final dot, and matches a name
  // written either way; a name written fully qualified matches only such a host.
  if (p == h || (qualified && p.size() == h.size() + 1 && p.back() == '.' && p.compare(0, h.size(), h) == 0))
    return true;
  if (p.size() <= 2 || p.compare(0, 2, "*.") != 0) return false;
  const size_t dot = h.find('.');
  // The wildcard stands for one whole, non-empty label, and never for every name directly
  // under an ICANN public suffix (*.com, *.co.uk); a private suffix's owner may hold one
  // (*.github.io).
  if (dot == std::string::npos || dot == 0) return false;
  return h.compare(dot, std::string::npos, p, 1, std::string::npos) == 0 && !IsICANNPublicSuffix(p.substr(2));
}

bool MatchesHostName(const TCertificateInfo& info, std::string_view host) {
  const TBytes hostIp = HostAddressOctets(Trim(host));
  for (const TBytes& address : info.SANIPAddresses)
    if (!hostIp.empty() && address == hostIp) return true;
  for (const std::string& name : info.SANDNSNames)
    if (hostIp.empty() && WildcardMatch(name, host)) return true;
  // The common name counts only in a certificate without DNS and IP names, when the
  // subject has one (not its stand-in display name), and only for a host name: an address
  // is proven by an iPAddress entry alone, as clients require.
  if (!info.SANDNSNames.empty() || !info.SANIPAddresses.empty() || info.SubjectCNIsDisplayName ||
      Trim(info.SubjectCN).empty() || HoldsControlCharacter(info.SubjectCN) || !hostIp.empty())
    return false;
  return WildcardMatch(info.SubjectCN, host);
}

bool IsNotYetValid(const TCertificateInfo& info) { return info.NotBefore != 0 && info.NotBefore > Now(); }

TCertStatus DetermineStatus(const TCertificateInfo& info, const TTlCertificateStatusSet& errors,
                            std::string_view host, const std::vector<TCertPathFault>& faults) {
  using CS = TTlCertificateStatus;
  if (info.NotAfter != 0 && info.NotAfter < Now()) return TCertStatus::csExpired;
  // A chain that mainstream clients refuse is broken for a monitor, whichever finding or
  // fault makes them refuse it; the anchor's own validity and the leaf's key usage only
  // report.
  if (errors.Contains(CS::csInvalidBasicConstraints) || errors.Contains(CS::csUntrustedRoot) ||
      errors.Contains(CS::csInvalidSignature) || errors.Contains(CS::csUnknownCriticalExtension) ||
      IsNotYetValid(info) || !faults.empty())
    return TCertStatus::csChainError;
  if (!MatchesHostName(info, host)) return TCertStatus::csMismatch;
  if (info.NotAfter == 0) return TCertStatus::csOK;
  return WholeDaysBetween(info.NotAfter, Now()) <= 30 ? TCertStatus::csExpiring : TCertStatus::csOK;
}

std::string PathFaultsText(const std::vector<TCertPathFault>& faults) {
  std::string out;
  for (const TCertPathFault& f : faults) {
    if (!out.empty()) out += "; ";
    switch (f.Kind) {
      case TTlPathFaultKind::pfNotValidNow:
        out += Format("Certificate \"%s\" of the chain is %s", {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfIssuerCannotSign:
        out += Format("Certificate \"%s\" may not sign certificates (its key usage lacks keyCertSign)", {f.Subject});
        break;
      case TTlPathFaultKind::pfNotForServers:
        out += Format("Certificate \"%s\" is not for TLS servers (its extended key usage lacks serverAuth)",
                      {f.Subject});
        break;
      case TTlPathFaultKind::pfWeakSignature:
        out += Format("Certificate \"%s\" has a weak signature (%s)", {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfKeyNotForServers:
        out += Format(
            "Certificate \"%s\" is not for TLS servers (its key usage has none of digitalSignature, "
            "keyEncipherment and keyAgreement)",
            {f.Subject});
        break;
      case TTlPathFaultKind::pfNotIssuedByNext:
        out += Format("Certificate \"%s\" was not issued by \"%s\" (its authority key identifier names another key)",
                      {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfMalformed:
        out += Format("Certificate \"%s\" of the chain is malformed (%s)", {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfUnsupportedAlgorithm:
        out += Format("Certificate \"%s\" cannot be checked (%s is not supported)", {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfBeyondIssuerLimits:
        out += Format("Certificate \"%s\" is outside the name constraints or path length its issuers set", {f.Subject});
        break;
      case TTlPathFaultKind::pfSignatureNotVerified:
        out += Format("Certificate \"%s\" has a signature the key of \"%s\" does not verify", {f.Subject, f.Detail});
        break;
      case TTlPathFaultKind::pfDistrusted:
        out += Format("Certificate \"%s\" is distrusted for TLS servers by the trust store", {f.Subject});
        if (!f.Detail.empty()) out += " (" + f.Detail + ")";
        break;
    }
  }
  return out;
}

TCertStatus ClassifyConnectionFailure(std::string_view message) {
  const std::string lower = LowerCase(message);
  for (const char* word : {"timeout", "connect", "refused", "unreachable"})
    if (lower.find(word) != std::string::npos) return TCertStatus::csUnreachable;
  return TCertStatus::csTLSError;
}

// ---- The check ------------------------------------------------------------------------------

TCertChecker::TCertChecker(TTlStorage* trustStore, bool ownsTrustStore)
    : FTrustStore(trustStore), FOwnsTrustStore(ownsTrustStore), FCancelToken(std::make_unique<TTlCancellationToken>()) {}

TCertChecker::~TCertChecker() {
  if (FOwnsTrustStore) delete FTrustStore;
}

void TCertChecker::HandleCertValidation(void*, TTlCertificate*, const std::vector<TTlCertificate*>& certificateList,
                                        TTlCertificateStatusSet& errors) {
  FChain.clear();
  ExtractChain(certificateList, FChain);
  FHasChain = true;
  FErrors = errors;
  // The list is the validated path; it ends in its trust anchor unless the root is
  // untrusted.
  const bool anchored = !errors.Contains(TTlCertificateStatus::csUntrustedRoot);
  FPathFaults.clear();
  const size_t below = anchored && !certificateList.empty() ? certificateList.size() - 1 : certificateList.size();
  const bool badSignature = errors.Contains(TTlCertificateStatus::csInvalidSignature);
  for (const TTlPathFault& fault : TTlCertificateChain::PathFaults(certificateList, anchored, badSignature)) {
    TTlCertificate& certificate = *certificateList[fault.Index];
    TCertPathFault item{fault.Kind, certificate.GetSubject(), {}};
    if (fault.Kind == TTlPathFaultKind::pfNotValidNow)
      item.Detail = ValidityText(certificate);
    else if (fault.Kind == TTlPathFaultKind::pfWeakSignature)
      item.Detail = SignatureAlgorithmName(certificate);
    else if (fault.Kind == TTlPathFaultKind::pfNotIssuedByNext ||
             fault.Kind == TTlPathFaultKind::pfSignatureNotVerified)
      item.Detail = certificateList[fault.Index + 1]->GetSubject();
    else if (fault.Kind == TTlPathFaultKind::pfMalformed)
      item.Detail = TTlCertificateChain::MalformedReason(certificate, fault.Index < below);
    else if (fault.Kind == TTlPathFaultKind::pfUnsupportedAlgorithm)
      item.Detail = TTlCertificateChain::UnsupportedAlgorithm(certificate, fault.Index + 1 < below);
    else if (fault.Kind == TTlPathFaultKind::pfDistrusted && certificate.GetTrustSettings().Unreadable)
      item.Detail = "its trust settings cannot be read";
    FPathFaults.push_back(std::move(item));
  }
  FIntermediateSignatures.clear();
  for (size_t i = 1; i < below; ++i) FIntermediateSignatures.push_back(SignatureAlgorithmName(*certificateList[i]));
  errors.Clear();
}

void TCertChecker::ExtractCertInfo(TTlCertificate* certificate, TCertificateInfo& info) {
  info.Clear();
  if (!certificate) return;
  try {
    info.SubjectCN = certificate->GetSubjectName().GetValue("2.5.4.3");
  } catch (const Exception&) {
    info.SubjectCN.clear();
  }
  if (info.SubjectCN.empty()) {
    info.SubjectCN = certificate->GetSubject();
    info.SubjectCNIsDisplayName = true;
  }
  info.Issuer = certificate->GetIssuer();
  info.NotBefore = CertificateDate(*certificate, false);
  info.NotAfter = CertificateDate(*certificate, true);
  info.SerialNumber = certificate->GetSerialNumber();
  info.IsSelfSigned = certificate->GetIsSelfSigned();
  info.SANs = ExtractSANs(*certificate);
  ExtractHostNames(*certificate, info);
  try {
    info.Fingerprint = certificate->GetFingerprintText(TTlHashAlgorithm::haSHA256);
  } catch (const Exception&) {
    info.Fingerprint.clear();
  }
  TTlKey& key = certificate->GetKey();
  info.KeyAlgorithm = KeyAlgorithmToStr(key.GetAlgorithm());
  info.KeySize = key.GetBitCount();
  info.SignatureAlgorithm = SignatureAlgorithmName(*certificate);
}

void TCertChecker::ExtractChain(const std::vector<TTlCertificate*>& certificateList, TCertChain& chain) {
  for (TTlCertificate* certificate : certificateList) {
    if (!certificate) continue;
    TCertChainItem item;
    item.Subject = certificate->GetSubject();
    item.Issuer = certificate->GetIssuer();
    item.NotBefore = CertificateDate(*certificate, false);
    item.NotAfter = CertificateDate(*certificate, true);
    item.IsSelfSigned = certificate->GetIsSelfSigned();
    item.SerialNumber = certificate->GetSerialNumber();
    chain.push_back(std::move(item));
  }
}

std::string TCertChecker::ExtractSANs(TTlCertificate& certificate) {
  const auto* san = certificate.GetExtensions().FindExtensionByClass<TTlCertSubjectAlternativeNameExtension>();
  if (!san || !san->GeneralNames) return {};
  // Written as it is read: a certificate may hold a quarter of a million names.
  std::string out;
  for (int32_t i = 0; i < san->GeneralNames->Count(); ++i)
    AppendCommaItem(out, san->GeneralNames->GetGeneralName(i)->Value, i == 0);
  return out;
}

void TCertChecker::ExtractHostNames(TTlCertificate& certificate, TCertificateInfo& info) {
  const auto* san = certificate.GetExtensions().FindExtensionByClass<TTlCertSubjectAlternativeNameExtension>();
  for (int32_t i = 0; san != nullptr && san->GeneralNames && i < san->GeneralNames->Count(); ++i) {
    const TTlGeneralName& name = *san->GeneralNames->GetGeneralName(i);
    if (SameText(name.Name, "DNSName")) {
      info.SANDNSNames.push_back(name.Value);
    } else if (SameText(name.Name, "IPAddress")) {
      // A malformed address still counts as an address: it keeps the common name out.
      info.SANIPAddresses.push_back(IPAddressNameOctets(name.Value));
    }
  }
}

void TCertChecker::Cancel() {
  std::lock_guard<std::mutex> guard(FCancelLock);
  FCancelled = true;
  FCancelToken->Cancel();
  if (FTransport) FTransport->Close();
}

TCertCheckResult TCertChecker::Check(const std::string& address, int32_t port, int32_t timeoutSeconds) {
  TCertCheckResult result;
  FChain.clear();
  FHasChain = false;
  FErrors.Clear();
  FPathFaults.clear();
  FIntermediateSignatures.clear();

  {
    std::lock_guard<std::mutex> guard(FCancelLock);
    if (FCancelled) {
      result.Status = TCertStatus::csUnreachable;
      result.ErrorMessage = "Socket was aborted";
      return result;
    }
  }

  // A stored host is judged by the rule the host dialogs judge what is typed by: an address
  // they would refuse is no name DNS could answer for (a NUL would cut it, a space or a web
  // address is none), and a port outside 1-65535, cut to 16 bits, would name another port.
  // Neither is looked up nor connected to; the result says why.
  const THostCheck rule = CheckHost(address, port);
  if (!rule.Checkable()) {
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = HostNotCheckedText(rule);
    return result;
  }

  // Looked up, named to the server and matched with the certificate's names in its ASCII
  // form: that is how DNS and certificates know a name beyond ASCII.
  const TAsciiHost ascii = AsciiHostName(address);
  const std::string& host = ascii.Ascii;

  // The stores the handshake asks (the one given, and the system's, whose roots are the
  // anchors of the path search; the worker gives that one) are read before the server is
  // contacted, each wait under the store's own bound and ended by Cancel, so that the time-out
  // is the server's alone. A store that cannot serve (its bundle unreadable, or not read in
  // time) is this check's result, said without a connect.
  try {
    TTlCryptoAPIStorage& system = GetGlobalRootStorage();
    if (FTrustStore != nullptr && FTrustStore != &system) {
      if (auto* other = dynamic_cast<TTlCryptoAPIStorage*>(FTrustStore))
        (void)other->GetCertificates(FCancelToken.get());
      else
        (void)FTrustStore->GetCertificates();
    }
    (void)system.GetCertificates(FCancelToken.get());
  } catch (const ETlError& e) {
    result.Status = TCertStatus::csTLSError;
    result.ErrorMessage = e.Message;
    return result;
  }

  // Every public-key operation of this check, whatever the server sends, comes out of one
  // budget; and one deadline, from the connect to the verdict, ends the work that waits on
  // nothing (decoding the certificates, searching a path, reading their facts) as it ends
  // every wait.
  TTlWorkBudgetScope budget(kTlMaxCheckWork);
  if (timeoutSeconds > 0)
    budget.Budget().SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds));
  // Cancel ends the work that waits on nothing (the path search among a store's many
  // certificates of one name, say) as it ends the connection.
  budget.Budget().SetCancel(FCancelToken.get());

  TTlSSLClient client;
  client.SetHostName(host);
  client.SetPort(port);
  client.SetTimeout(timeoutSeconds);
  // A check reads no application data: no background receive is started after the handshake
  // (a thread per check, about a fifth of a handshake's process CPU).
  client.SetNonBlocking(false);
  client.SetProtocols({TTlSSLProtocol::spTls1, TTlSSLProtocol::spTls11, TTlSSLProtocol::spTls12,
                       TTlSSLProtocol::spTls13});
  TTlSSLSecurityOptions& options = client.SecurityOptions();
  options.IgnoreServerCertificateValidity = true;
  options.IgnoreServerCertificateConstraints = true;
  options.IgnoreServerCertificateInsecurity = true;
  options.TrustSelfSignedCertificate = true;
  options.DisableCRLValidation = true;
  options.ServerName = host;
  client.OnServerCertificateValidation = [this](void* sender, TTlCertificate* remote,
                                                const std::vector<TTlCertificate*>& list,
                                                TTlCertificateStatusSet& errors) {
    HandleCertValidation(sender, remote, list, errors);
  };
  if (FTrustStore) client.SetStorage(FTrustStore);

  // Cancel reaches the transport only while the client lives.
  struct TForgetTransport {
    TCertChecker& Checker;
    ~TForgetTransport() {
      std::lock_guard<std::mutex> guard(Checker.FCancelLock);
      Checker.FTransport = nullptr;
    }
  } forget{*this};
  try {
    client.Connect(FCancelToken.get());
    {
      std::lock_guard<std::mutex> guard(FCancelLock);
      if (TSecureSocket* connection = client.Connection()) FTransport = &connection->Vio();
      if (FCancelled) throw SocketException("Socket was aborted", 0);
    }
    client.SetIsSecure(true);
    TTlSSLSessionInfo* session = client.SessionInfo();
    TTlCertificate* certificate = session ? session->RemoteCertificate : nullptr;
    if (certificate) {
      CheckWorkDeadline();
      ExtractCertInfo(certificate, result.CertInfo);
      CheckWorkDeadline();
      result.CertInfo.TLSVersion = ProtocolToStr(session->Protocol);
      result.CertInfo.CipherSuite = TCipherSuites::CipherAlgorithmToName(session->CipherAlgorithm);
      result.CertInfo.IntermediateSignatureAlgorithms = FIntermediateSignatures;
      result.ValidationErrors = FErrors;
      if (FHasChain) result.Chain = std::move(FChain);
      result.HasCertificate = true;
      result.Status = DetermineStatus(result.CertInfo, result.ValidationErrors, host, FPathFaults);
      if (result.Status == TCertStatus::csChainError) {
        std::string message = IsNotYetValid(result.CertInfo) ? "Certificate is not yet valid" : "";
        const std::string faults = PathFaultsText(FPathFaults);
        if (!faults.empty()) message += (message.empty() ? "" : "; ") + faults;
        result.ErrorMessage = message;
      }
    } else {
      result.Status = TCertStatus::csTLSError;
      result.ErrorMessage = "TLS handshake completed but no certificate received";
    }
    client.Disconnect();
  } catch (const ETlError& e) {
    result.Status = TCertStatus::csTLSError;
    result.ErrorMessage = e.Message;
  } catch (const Exception& e) {
    result.Status = ClassifyConnectionFailure(e.Message);
    result.ErrorMessage = e.Message;
  }
  return result;
}

}  // namespace orv
