#include "tls/client/TlTLSCertificateChain.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/Base.DateTime.h"
#include "base/Base.Strings.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlCertificateExts.h"
#include "tls/certificates/TlHostNames.h"
#include "tls/certificates/TlSystemRootStorage.h"
#include "tls/foundation/TlLimits.h"
#include "tls/foundation/TlUtils.h"
#include "tls/foundation/TlWorkBudget.h"

namespace orv {

using enum TTlCertificateStatus;

namespace {

constexpr std::string_view kCommonName = "2.5.4.3";

// ---- Global root storage ----

std::mutex gRootStorageLock;
std::unique_ptr<TTlCryptoAPIStorage> gRootStorage;

// ---- Ordering ----

bool IsSelfIssued(TTlCertificate& certificate) {
  return certificate.GetIssuerName().Equals(&certificate.GetSubjectName());
}

// The received certificates as a chain, leaf first, each followed by its issuer as far as
// the server sent them; self-issued certificates (roots the server sent) are left out.
std::vector<TTlCertificate*> OrderChain(std::vector<TTlCertificate*>& received, bool reorder) {
  std::vector<TTlCertificate*> chain{received[0]};
  if (!reorder) {
    chain.insert(chain.end(), received.begin() + 1, received.end());
    return chain;
  }
  if (IsSelfIssued(*received[0])) return chain;
  TTlCertificate* current = received[0];
  for (size_t i = 1; i < received.size(); ++i) {
    auto found = std::find_if(received.begin() + static_cast<std::ptrdiff_t>(i), received.end(),
                              [&](TTlCertificate* c) { return c->GetSubjectName().Equals(&current->GetIssuerName()); });
    if (found == received.end()) break;
    std::rotate(received.begin() + static_cast<std::ptrdiff_t>(i), found, found + 1);
    if (IsSelfIssued(*received[i])) break;
    chain.push_back(received[i]);
    current = received[i];
  }
  return chain;
}

// ---- Names ----

bool MatchesHostName(TTlCertificate& leaf, std::string_view identity) {
  auto* san = leaf.GetExtensions().FindExtensionByClass<TTlCertSubjectAlternativeNameExtension>();
  const TBytes address = HostAddressOctets(identity);
  bool hasNames = false;
  for (int32_t i = 0; san != nullptr && san->GeneralNames && i < san->GeneralNames->Count(); ++i) {
    const TTlGeneralName* name = san->GeneralNames->GetGeneralName(i);
    if (SameText(name->Name, "DNSName")) {
      hasNames = true;
      if (address.empty() && TTlTLSCertificateChain::MatchesDomainName(identity, name->Value)) return true;
    } else if (SameText(name->Name, "IPAddress")) {
      hasNames = true;
      if (!address.empty() && IPAddressNameOctets(name->Value) == address) return true;
    }
  }
  // The common name counts only in a certificate without DNS and IP names, and only for a
  // host name: an address is proven by an iPAddress entry alone. A subject without a
  // common name names no host.
  const TTlDistinguishedName& subject = leaf.GetSubjectName();
  if (hasNames || !address.empty() || subject.IndexOfOID(kCommonName) < 0) return false;
  return TTlTLSCertificateChain::MatchesDomainName(identity, subject.GetValue(kCommonName));
}

// The finding's test, stricter than what makes clients refuse the leaf (a path fault,
// TTlCertificateChain::KeyUsageAllowsServer): the key may sign, and serves TLS servers.
bool LeafMaySignAsServer(TTlCertificate& leaf) {
  if (auto* ku = leaf.GetExtensions().FindExtensionByClass<TTlCertKeyUsageExtension>();
      ku != nullptr && !ku->KeyUsage.Contains(TTlKeyUsageFlag::kuDigitalSignature))
    return false;
  return TTlCertificateChain::ExtendedKeyUsageAllowsServer(leaf);
}

// ---- Issuer look-up ----

std::string AuthorityKeyId(TTlCertificate& certificate) {
  auto* aki = certificate.GetExtensions().FindExtensionByClass<TTlCertAuthorityKeyIdExtension>();
  return aki != nullptr ? LowerCase(aki->KeyIdentifier) : std::string();
}

bool SignatureVerifies(TTlCertificate& certificate, TTlCertificate& issuer) {
  try {
    return certificate.CheckSignature(issuer);
  } catch (const Exception&) {
    return false;
  }
}

// How well a candidate fits as a certificate's issuer, lower is better: those whose key
// identifier matches the certificate's authority key identifier first, those without one
// next and those with another last (they did not issue it), and currently valid ones before
// expired ones.
// The certificate's own extensions are read at the first comparison: one candidate or none
// needs no ranking, and no reading.
class TIssuerRank {
public:
  explicit TIssuerRank(TTlCertificate& certificate) : FCertificate(certificate), FNow(NowUTC()) {}

  int operator()(TTlCertificate& candidate, std::string_view subjectKeyId) {
    PollWorkDeadline();
    if (!FKeyId) FKeyId = AuthorityKeyId(FCertificate);
    const int key = FKeyId->empty() || subjectKeyId == *FKeyId ? 0 : subjectKeyId.empty() ? 1 : 2;
    return key * 2 + (candidate.IsValidAt(FNow) ? 0 : 1);
  }

private:
  TTlCertificate& FCertificate;
  const TDateTime FNow;
  std::optional<std::string> FKeyId;
};

// Orders items by rank(item), the order staying among equals. Each rank found once: a name
// that thousands of certificates share sorts in n log n comparisons of numbers.
template <class T, class Rank>
void SortByRank(std::vector<T>& items, Rank&& rank) {
  if (items.size() <= 1) return;
  std::vector<std::pair<int, T>> ranked;
  ranked.reserve(items.size());
  for (const T& item : items) ranked.emplace_back(rank(item), item);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < ranked.size(); ++i) items[i] = ranked[i].second;
}

void RankIssuers(TTlCertificate& certificate, std::vector<TTlCertificate*>& candidates) {
  TIssuerRank rank(certificate);
  SortByRank(candidates, [&](TTlCertificate* c) { return rank(*c, TTlCertificateChain::SubjectKeyId(*c)); });
}

// The system store's certificates of the certificate's issuer name, ranked (TIssuerRank) by
// what the store read of them once.
std::vector<const TTlNamedCertificates::TEntry*> RankedStored(TTlCertificate& certificate,
                                                             const TTlNamedCertificates& named) {
  std::vector<const TTlNamedCertificates::TEntry*> stored;
  stored.reserve(named.Entries.size());
  for (const TTlNamedCertificates::TEntry& entry : named.Entries) stored.push_back(&entry);
  TIssuerRank rank(certificate);
  SortByRank(stored, [&](const TTlNamedCertificates::TEntry* e) { return rank(*e->Certificate, e->SubjectKeyId); });
  return stored;
}

// The certificates of storage whose subject is the certificate's issuer name, ranked. One
// whose trust settings deny it to servers takes no part in a server's chain as an issuer
// that may lead on: it anchors no path, and a path through it to another anchor would trust
// what its owner refused. The system store finds them by their name's key; any other store
// is looked through.
std::vector<TTlCertificate*> StoredIssuers(TTlCertificate& certificate, TTlStorage& storage) {
  std::vector<TTlCertificate*> candidates;
  if (auto* roots = dynamic_cast<TTlCryptoAPIStorage*>(&storage)) {
    const std::shared_ptr<const TTlNamedCertificates> named = roots->CertificatesNamed(certificate.GetIssuerName());
    for (const TTlNamedCertificates::TEntry* e : RankedStored(certificate, *named))
      if (!e->Distrusted) candidates.push_back(e->Certificate);
    return candidates;
  }
  TTlCertificateList& list = *storage.GetCertificates();
  {
    std::lock_guard<TCriticalSection> lock(list.ListLock());
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      TTlCertificate* candidate = list.GetCertificate(i);
      candidate->CheckAvailable();
      if (candidate->GetSubjectName().Equals(&certificate.GetIssuerName()) &&
          TTlCertificateChain::TrustSettingsAllowServer(*candidate))
        candidates.push_back(candidate);
    }
  }
  RankIssuers(certificate, candidates);
  return candidates;
}

// The possible issuers of a certificate for the path search: the system roots first, then
// what the server sent, then the application's storage. Every certificate of the system
// store is a trust anchor, self-signed or not (a store may hold an intermediate); of the
// application's storage only self-signed ones are, the rest supply intermediates. A
// certificate the system store distrusts for servers, and any of its name and key wherever
// it comes from, is offered as the store's copy, which ends the path untrusted: the server's
// copy of it, or a cross-certificate of its key, would otherwise lead past it.
std::vector<TTlIssuerCandidate> IssuerCandidates(TTlCertificate& certificate, const std::vector<TTlCertificate*>& sent,
                                                 TTlStorage* appStorage) {
  const std::shared_ptr<const TTlNamedCertificates> named =
      GetGlobalRootStorage().CertificatesNamed(certificate.GetIssuerName());
  const std::vector<const TTlNamedCertificates::TEntry*> stored = RankedStored(certificate, *named);
  // Every candidate bears the issuer name, so its key tells which distrusted one it stands
  // for: the first of its key group in rank order, offered once.
  std::vector<TTlCertificate*> distrusted(static_cast<size_t>(named->KeyGroups), nullptr);
  for (const TTlNamedCertificates::TEntry* e : stored)
    if (e->Distrusted && distrusted[static_cast<size_t>(e->KeyGroup)] == nullptr)
      distrusted[static_cast<size_t>(e->KeyGroup)] = e->Certificate;
  std::vector<bool> offered(distrusted.size(), false);
  std::vector<TTlIssuerCandidate> candidates;
  const auto offer = [&](TTlCertificate* c, bool trusted, int32_t group) {
    PollWorkDeadline();
    if (group < 0) {
      candidates.push_back({c, trusted});
    } else if (!offered[static_cast<size_t>(group)]) {
      offered[static_cast<size_t>(group)] = true;
      candidates.push_back({distrusted[static_cast<size_t>(group)], false, true});
    }
  };
  for (const TTlNamedCertificates::TEntry* e : stored) offer(e->Certificate, true, e->KeyGroup);
  const auto groupOf = [&](TTlCertificate* c) { return named->KeyGroupOf(c->GetPublicKeyInfoEncoding()); };
  std::vector<TTlCertificate*> fromServer;
  for (TTlCertificate* c : sent)
    if (c->GetSubjectName().Equals(&certificate.GetIssuerName())) fromServer.push_back(c);
  RankIssuers(certificate, fromServer);
  for (TTlCertificate* c : fromServer) offer(c, false, groupOf(c));
  if (appStorage != nullptr)
    for (TTlCertificate* c : StoredIssuers(certificate, *appStorage)) offer(c, c->GetIsSelfSigned(), groupOf(c));
  return candidates;
}

// Ends chain (leaf first) at its first certificate after the leaf that the system store
// distrusts for servers or that stands for one (see IssuerCandidates), which takes its place;
// whether it did.
bool EndAtDistrusted(std::vector<TTlCertificate*>& chain) {
  for (size_t i = 1; i < chain.size(); ++i) {
    if (TTlCertificate* d = GetGlobalRootStorage().DistrustedStandingFor(*chain[i])) {
      chain[i] = d;
      chain.resize(i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

TBytes IPLiteralOctets(std::string_view text) {
  std::string bare(text);
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  uint8_t buffer[16];
  if (inet_pton(AF_INET, bare.c_str(), buffer) == 1) return TBytes(buffer, buffer + 4);
  if (inet_pton(AF_INET6, bare.c_str(), buffer) == 1) return TBytes(buffer, buffer + 16);
  return {};
}

TBytes IPAddressNameOctets(std::string_view value) {
  std::string digits;
  for (char c : value)
    if (c != ' ' && c != ':') digits += c;
  if (digits.size() % 2 != 0) return {};
  TBytes bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int byte = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = AsciiLower(digits[i + k]);
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else return {};
      byte = byte * 16 + v;
    }
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  return bytes;
}

void CreateCryptoAPIStorages() {
  std::lock_guard<std::mutex> lock(gRootStorageLock);
  if (!gRootStorage) gRootStorage = std::make_unique<TTlCryptoAPIStorage>();
}

void FreeCryptoAPIStorages() {
  std::lock_guard<std::mutex> lock(gRootStorageLock);
  gRootStorage.reset();
}

TTlCryptoAPIStorage& GetGlobalRootStorage() {
  std::lock_guard<std::mutex> lock(gRootStorageLock);
  if (!gRootStorage) gRootStorage = std::make_unique<TTlCryptoAPIStorage>();
  return *gRootStorage;
}

TTlCertificate* TTlTLSCertificateChain::FindIssuer(TTlCertificate& certificate, TTlStorage& storage) {
  std::vector<TTlCertificate*> candidates = StoredIssuers(certificate, storage);
  if (candidates.size() <= 1) return candidates.empty() ? nullptr : candidates.front();
  // Several roots share a subject (re-keyed or renewed CAs): take the first whose
  // signature on the certificate verifies.
  for (TTlCertificate* candidate : candidates) {
    PollWorkDeadline();
    if (SignatureVerifies(certificate, *candidate)) return candidate;
  }
  return candidates.front();
}

bool TTlTLSCertificateChain::MatchesDomainName(std::string_view identity, std::string_view name) {
  if (HoldsControlCharacter(identity) || HoldsControlCharacter(name)) return false;
  // A fully qualified identity may end in a dot; it matches a name written either way, and
  // a name written fully qualified (not a wildcard) matches only such an identity.
  if (!identity.empty() && identity.back() == '.') {
    identity.remove_suffix(1);
    if (!name.empty() && name.back() == '.' && name.find('*') == std::string_view::npos) name.remove_suffix(1);
  }
  const std::vector<std::string> hostLabels = SplitString(identity, '.');
  const std::vector<std::string> nameLabels = SplitString(name, '.');
  if (identity.empty() || hostLabels.size() != nameLabels.size()) return false;
  for (size_t i = 0; i < hostLabels.size(); ++i) {
    const std::string& host = hostLabels[i];
    const std::string& pattern = nameLabels[i];
    if (host.empty()) return false;
    if (i == 0 && pattern == "*") continue;
    if (pattern.find('*') != std::string::npos || !SameText(host, pattern)) return false;
  }
  // A wildcard stands for names under one registrant's domain, never for every name
  // directly under a public suffix of the ICANN section (*.com, *.co.uk); the owner of a
  // private-section suffix (github.io) owns its namespace and may hold *.github.io.
  return nameLabels[0] != "*" || (nameLabels.size() > 1 && !IsICANNPublicSuffix(name.substr(2)));
}

TTlCertificateStatusSet TTlTLSCertificateChain::VerifyChain(std::vector<TTlCertificate*>& certificates,
                                                            const TTlChainCheckOptions& options) {
  if (certificates.empty()) throw ETlError(TTlErrorCode::seCertificateNotExists);
  // Every signature below comes out of the check's work budget (or one of this chain's own
  // outside a check), all but the share the server's handshake signature needs.
  std::optional<TTlWorkBudgetScope> own;
  if (CurrentWorkBudget() == nullptr) own.emplace(kTlMaxCheckWork);
  const TTlWorkCeiling chainShare(CurrentWorkBudget()->Limit() - kTlHandshakeWorkReserve);
  TTlCertificate& leaf = *certificates[0];
  const std::vector<TTlCertificate*> sent(certificates.begin() + 1, certificates.end());
  std::vector<TTlCertificate*> chain = OrderChain(certificates, options.ReorderChain);

  // A chain the server ends with the ISRG root cross-signed by the expired DST root is
  // validated against the stored ISRG root instead.
  if (chain.size() >= 2) {
    TTlCertificate& last = *chain.back();
    if (SameText(last.GetIssuer(), "DST Root CA X3") && SameText(last.GetSubject(), "ISRG Root X1")) chain.pop_back();
  }

  TTlCertificateStatusSet status;
  if (chain.size() == 1 && leaf.GetIsSelfSigned()) {
    // Trusting a lone self-signed certificate trusts who it names, not when: its validity
    // findings stay.
    TTlCertificateChain::VerifyCertificateChain(leaf, options.OnObtainCRL, nullptr, status);
    if (TTlCertificate* d = GetGlobalRootStorage().DistrustedStandingFor(leaf)) {
      // Nor is one trusted that the system store distrusts, or one of its name and key: the
      // chain ends at the store's copy, which names it. The leaf stays the leaf when it is
      // another certificate of that key.
      if (d->GetIdentity() == leaf.GetIdentity()) chain[0] = d;
      else chain.push_back(d);
      status.Include(csUntrustedRoot);
    } else if (!options.TrustSelfSignedCertificate) {
      status.Include(csOtherError).Include(csUntrustedRoot);
    }
  } else if (options.CACertificate != nullptr) {
    chain.push_back(options.CACertificate);
    TTlCertificateChain::VerifyChain(options.OnObtainCRL, chain, status);
    chain.pop_back();
  } else if (!options.ReorderChain ||
             !TTlCertificateChain::BuildPath(
                 leaf,
                 [&](TTlCertificate& c) { return IssuerCandidates(c, sent, options.CAStorage); },
                 options.OnObtainCRL, chain, status)) {
    // No path reached a trusted root: the chain as the server ordered it, completed from
    // the stores, shows what is wrong; kept as short as a searched path, so that a long
    // chain sent costs no more.
    const size_t longest = static_cast<size_t>(TTlPathSearchLimits{}.MaxPathLength) - 1;
    if (chain.size() > longest) chain.resize(longest);
    TTlCertificate& current = *chain.back();
    TTlCertificate* issuer = FindIssuer(current, GetGlobalRootStorage());
    if (issuer == nullptr && options.CAStorage != nullptr) {
      issuer = FindIssuer(current, *options.CAStorage);
      if (issuer != nullptr && !issuer->GetIsSelfSigned()) {
        chain.push_back(issuer);
        issuer = FindIssuer(*issuer, GetGlobalRootStorage());
      }
    }
    if (issuer != nullptr) chain.push_back(issuer);
    // Nor does a chain lead past what the store distrusts: it ends there untrusted, as a
    // searched path does, whatever signs it.
    const bool distrusted = EndAtDistrusted(chain);
    TTlCertificateChain::VerifyChain(options.OnObtainCRL, chain, status);
    if (distrusted) status.Include(csUntrustedRoot);
  }

  if (!options.ServerName.empty() && !MatchesHostName(leaf, options.ServerName)) status.Include(csInvalidSubjectName);
  if (!LeafMaySignAsServer(leaf)) status.Include(csInvalidKeyUsage);

  if (options.OnServerCertificateValidation) options.OnServerCertificateValidation(nullptr, &leaf, chain, status);
  return status;
}

}  // namespace orv
