/*
 * Checks how host and certificate records turn into the labels, colours and day counts shown to
 * the user, and how snapshots stand apart from the hosts they were taken from. The RecordsTest
 * cases work on THost, TCertificateInfo and the free formatting functions, the SnapshotTest cases
 * on THostSnapshot and FindHostsIn. Tests that depend on the time construct a FixedClock before
 * anything reads it. The clock and the language are state shared across tests, so a test that
 * changes either one puts it back before it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Base.DateTime.h"
#include "engine/Common.Lang.h"
#include "engine/Common.Types.h"
#include "engine/Core.Host.h"
#include "engine/Core.Snapshot.h"

namespace orv {
namespace {

// Pins "now" for the duration of a test.
class FixedClock {
public:
  // The lambda captures the time by value, so the clock it installs stays valid after the
  // constructor has returned.
  explicit FixedClock(TDateTime now) { SetClockForTesting([now] { return now; }); }
  // An empty function takes the place of the pinned one, so that no later test runs on this test's
  // time.
  ~FixedClock() { SetClockForTesting({}); }
};

// Nine in the morning is chosen with effect: ten hours earlier is 23:00 on 21 December, another
// calendar day, yet the tests below expect a day count of 0 for it. Days are thus spans of 24
// hours, not changes of date.
const TDateTime kNow = EncodeDateTime(2026, 12, 22, 9, 0, 0);
// A TDateTime counts in days, so an hour is a twenty-fourth of one.
constexpr double kHour = 1.0 / 24;

TEST(RecordsTest, StatusLabelsAndColours) {
  struct Case {
    TCertStatus Status;
    const char* Label;
    TColor Colour;
  } cases[] = {
      {TCertStatus::csOK, "OK", 0x1EBE63},
      {TCertStatus::csExpiring, "Expiring Soon", 0x1AC6FF},
      {TCertStatus::csExpired, "Expired", 0x2953E7},
      {TCertStatus::csChainError, "Chain Error", 0x4444EF},
      {TCertStatus::csMismatch, "Mismatch", 0x4444EF},
      {TCertStatus::csUnreachable, "Unreachable", 0x4444EF},
      {TCertStatus::csTLSError, "TLS Error", 0x4444EF},
      {TCertStatus::csPending, "Pending", 0x8C8C8C},
      {TCertStatus::csChecking, "Checking...", 0xC4BE19},
      {kCertStatusUnknown, "Unknown", 0x8C8C8C},
      {static_cast<TCertStatus>(255), "Unknown", 0x8C8C8C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(CertStatusToStr(c.Status), c.Label);
    EXPECT_EQ(CertStatusToColor(c.Status), c.Colour);
  }
}

// Valid ordinals run from 0 to 8. The bad values include some that would look valid if they were
// narrowed before the range check: 256 cut to eight bits is 0, which is csOK, and so is INT64_MIN
// cut to 32 bits.
TEST(RecordsTest, OrdinalsFromOutsideAreClamped) {
  EXPECT_EQ(CertStatusFromOrdinal(0), TCertStatus::csOK);
  EXPECT_EQ(CertStatusFromOrdinal(8), TCertStatus::csChecking);
  for (int64_t bad : std::initializer_list<int64_t>{9, 255, 256, -1, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(CertStatusFromOrdinal(bad), kCertStatusUnknown);
    EXPECT_EQ(CertStatusToStr(CertStatusFromOrdinal(bad)), "Unknown");
  }
}

TEST(RecordsTest, CheckingKeepsItsEllipsisThroughTheTranslator) {
  TLanguage& lang = Lang();
  // The key is "Checking" without dots, while the expected text ends in "...": the dots are kept
  // out of the lookup and added to the translation afterwards.
  lang.SetStrings({"[English]", "[Japanese]", "Checking=確認中", "%d days=%d 日"});
  lang.SetCurrLang("Japanese");
  EXPECT_EQ(CertStatusToStr(TCertStatus::csChecking), "確認中...");
  EXPECT_EQ(FormatDaysRemaining(5), "5 日");
  // Tests further down expect English texts, so the language must not outlive this one. The EXPECT
  // checks above do not return on failure, so this line is reached even then.
  FreeLang();
}

// The key takes a number (%d) but its translation asks for a string (%s). Formatting 3 with it
// would treat the number as a pointer in printf terms, so the English pattern has to be used
// instead.
TEST(RecordsTest, FaultyTranslationFallsBackToEnglish) {
  Lang().SetStrings({"[Broken]", "%d days=%s Tage"});
  Lang().SetCurrLang("Broken");
  EXPECT_EQ(FormatDaysRemaining(3), "3 days");
  FreeLang();
}

TEST(RecordsTest, GradeColours) {
  EXPECT_EQ(GradeToColor('A'), 0x1EBE63u);
  EXPECT_EQ(GradeToColor('B'), 0x16CC84u);
  EXPECT_EQ(GradeToColor('C'), 0x08B3EAu);
  EXPECT_EQ(GradeToColor('D'), 0x1673F9u);
  EXPECT_EQ(GradeToColor('F'), 0x4444EFu);
  EXPECT_EQ(GradeToColor('-'), 0x8C8C8Cu);
  // Grades are case-sensitive: a lower-case letter gets the same grey as no grade.
  EXPECT_EQ(GradeToColor('a'), 0x8C8C8Cu);
}

TEST(RecordsTest, DaysRemainingTexts) {
  EXPECT_EQ(FormatDaysRemaining(-1), "Expired");
  EXPECT_EQ(FormatDaysRemaining(-30), "Expired");
  EXPECT_EQ(FormatDaysRemaining(0), "Today");
  EXPECT_EQ(FormatDaysRemaining(1), "1 day");
  EXPECT_EQ(FormatDaysRemaining(2), "2 days");
}

// The difference is cut toward zero, not rounded down: 36 hours ahead is 1.5 days and gives 1, 36
// hours ago gives -1, and 73 hours ago gives -3. Hence a certificate that expired 10 hours ago
// still counts as 0.
TEST(RecordsTest, DaysUntilExpiryAroundNow) {
  FixedClock clock(kNow);
  struct Case {
    double OffsetHours;
    int32_t Days;
  } cases[] = {{12, 0}, {36, 1}, {-36, -1}, {-10, 0}, {24 * 7, 7}, {24 * 6 + 23, 6}, {-24 * 3 - 1, -3}};
  THost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.OffsetHours);
    host.CertInfo.NotAfter = kNow + c.OffsetHours * kHour;
    EXPECT_EQ(host.DaysUntilExpiry(), c.Days);
  }
  // Zero means that no date is known. It gives a fixed -1 rather than the distance to day zero,
  // which would be about -46,000. An expiry 36 hours ago gives -1 too, so the count alone does not
  // tell the two apart.
  host.CertInfo.NotAfter = 0;
  EXPECT_EQ(host.DaysUntilExpiry(), -1);
}

TEST(RecordsTest, NewHostDefaults) {
  // The clock comes before the host because the constructor stamps CreatedAt from it; only a
  // pinned time allows the exact comparison below.
  FixedClock clock(kNow);
  THost host;
  EXPECT_EQ(host.ID, 0);
  EXPECT_EQ(host.Port, 443);
  EXPECT_TRUE(host.Enabled);
  EXPECT_EQ(host.Status, TCertStatus::csPending);
  EXPECT_EQ(host.Grade, GradeUnknown);
  EXPECT_TRUE(host.Chain.empty());
  EXPECT_EQ(host.CreatedAt, kNow);
  EXPECT_EQ(host.LastCheck, 0);
}

TEST(RecordsTest, CertificateInfoClear) {
  TCertificateInfo info;
  info.SubjectCN = "x";
  info.NotAfter = 5;
  info.KeySize = 2048;
  info.IsSelfSigned = true;
  info.CipherSuite = "TLS_AES_128_GCM_SHA256";
  info.Clear();
  EXPECT_TRUE(info.SubjectCN.empty());
  EXPECT_EQ(info.NotAfter, 0);
  EXPECT_EQ(info.KeySize, 0);
  EXPECT_FALSE(info.IsSelfSigned);
  EXPECT_TRUE(info.CipherSuite.empty());
}

TEST(SnapshotTest, DeepCopySurvivesChangesAndFreeingOfTheHost) {
  // Held by pointer so that the host can be destroyed while its snapshot lives on.
  auto host = std::make_unique<THost>();
  host->ID = 7;
  host->Address = "example.org";
  host->Port = 8443;
  host->Status = TCertStatus::csOK;
  host->Grade = 'A';
  host->CertInfo.SubjectCN = "example.org";
  host->CertInfo.KeySize = 2048;
  host->Chain.push_back({"CN=leaf", "CN=ca", 1, 2, false, "01"});
  host->Chain.push_back({"CN=ca", "CN=ca", 1, 3, true, "02"});

  const THostSnapshot snap = THostSnapshot::CreateFrom(*host);
  host->Address = "changed.example";
  host->CertInfo.SubjectCN = "changed";
  // The entry is edited in place before the list is cleared, so a snapshot sharing the entries
  // would show the new subject.
  host->Chain[0].Subject = "CN=changed";
  host->Chain.clear();
  host.reset();

  EXPECT_EQ(snap.ID, 7);
  EXPECT_EQ(snap.Address, "example.org");
  EXPECT_EQ(snap.SubjectCN, "example.org");
  EXPECT_EQ(snap.KeySize, 2048);
  EXPECT_EQ(snap.Grade, 'A');
  // ASSERT rather than EXPECT, since the lines after it index into the chain.
  ASSERT_EQ(snap.Chain.size(), 2u);
  EXPECT_EQ(snap.Chain[0].Subject, "CN=leaf");
  EXPECT_TRUE(snap.Chain[1].IsSelfSigned);
}

TEST(SnapshotTest, DisplayTextAndHostPort) {
  THostSnapshot s;
  s.Address = "example.org";
  EXPECT_EQ(s.GetDisplayText(), "example.org");
  // The port was never set, and a new snapshot shows none, just as a host on 443 does.
  EXPECT_EQ(s.GetHostPort(), "example.org");
  s.DisplayName = "Shop";
  s.Port = 8443;
  EXPECT_EQ(s.GetDisplayText(), "Shop");
  EXPECT_EQ(s.GetHostPort(), "example.org:8443");
}

// The Host column's text writes an address that holds a colon (IPv6, or an address another
// tool stored with a port in it) in brackets on every port, so that neither its last group nor
// what follows a colon in it reads as a port; a port stored as a text that reads as a number is
// quoted as SQL quotes a text. Wherever the window names one host it takes the display name,
// else that text, so that hosts on one address differ.
TEST(SnapshotTest, HostPortAndHostNameTellHostsApart) {
  const std::optional<std::string> none;
  const struct {
    const char* Address;
    const char* DisplayName;
    int64_t Port;
    bool NotANumber;
    std::optional<std::string> PortText;
    const char* HostPort;
    const char* HostName;
  } cases[] = {
      {"127.0.0.1", "", 443, false, none, "127.0.0.1", "127.0.0.1"},
      {"127.0.0.1", "", 47312, false, none, "127.0.0.1:47312", "127.0.0.1:47312"},
      {"127.0.0.1", "", 0, false, none, "127.0.0.1:0", "127.0.0.1:0"},
      {"127.0.0.1", "", 0, true, "abc", "127.0.0.1:abc", "127.0.0.1:abc"},
      {"127.0.0.1", "", 0, true, none, "127.0.0.1:\u2014", "127.0.0.1:\u2014"},
      {"example.org", "Shop", 8443, false, none, "example.org:8443", "Shop"},
      {"2001:db8::1", "", 8443, false, none, "[2001:db8::1]:8443", "[2001:db8::1]:8443"},
      {"2001:db8::1:8443", "", 443, false, none, "[2001:db8::1:8443]", "[2001:db8::1:8443]"},
      {"evil.example:8443", "", 443, false, none, "[evil.example:8443]", "[evil.example:8443]"},
      {"[::1]:8443", "", 443, false, none, "[[::1]:8443]", "[[::1]:8443]"},
      {"127.0.0.1", "", 0, true, "8443", "127.0.0.1:'8443'", "127.0.0.1:'8443'"},
      {"127.0.0.1", "", 0, true, "\x01+8443 ", "127.0.0.1:'\x01+8443 '", "127.0.0.1:'\x01+8443 '"},
      {"2001:db8::1", "Lab", 8443, false, none, "[2001:db8::1]:8443", "Lab"},
      {"[2001:db8::1]", "", 8443, false, none, "[2001:db8::1]:8443", "[2001:db8::1]:8443"},
      {"[2001:db8::1]", "", 443, false, none, "[2001:db8::1]", "[2001:db8::1]"},
      {"fe80::1%eth0", "", 993, false, none, "[fe80::1%eth0]:993", "[fe80::1%eth0]:993"},
      {"::1", "", 0, true, "abc", "[::1]:abc", "[::1]:abc"},
      {"::1", "", 0, true, none, "[::1]:\u2014", "[::1]:\u2014"},
  };
  // Two rules are easy to miss in the rows. An address already wholly in brackets,
  // "[2001:db8::1]", gets no second pair, but "[::1]:8443" does, because its bracket closes before
  // the end. With PortNotANumber set, Port is ignored: the stored text is shown, or a dash when
  // there is none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.HostPort);
    THostSnapshot s;
    s.Address = c.Address;
    s.DisplayName = c.DisplayName;
    s.Port = c.Port;
    s.PortNotANumber = c.NotANumber;
    s.PortText = c.PortText;
    EXPECT_EQ(s.GetHostPort(), c.HostPort);
    EXPECT_EQ(s.GetHostName(), c.HostName);
  }
}

// A host is found again by its object while the list holds it, edited or not; once its object
// is gone (the hosts read anew, as after an import of a configuration), by its address and port
// among the hosts new to the list: the one with its ID, else the only one. Never another host
// that took its ID, one of several alike, or a host the list held already.
TEST(SnapshotTest, FindHostsInFollowsEachHostAndNoOther) {
  const auto host = [](int32_t id, uint64_t instance, const char* address, int64_t port = 443,
                       std::optional<std::string> portText = std::nullopt, bool notANumber = false) {
    THostSnapshot s;
    s.ID = id;
    s.Instance = instance;
    s.Address = address;
    s.Port = port;
    s.PortNotANumber = notANumber;
    s.PortText = std::move(portText);
    return s;
  };
  const THostSnapshot chosen = host(2, 2, "b.example");
  // Hosts 2 and 3 share address and port on purpose, so that only Instance can tell the chosen one
  // from its copy.
  const std::vector<THostSnapshot> before{host(1, 1, "a.example"), chosen, host(3, 3, "b.example")};
  const struct {
    const char* Case;
    std::vector<THostSnapshot> After;
    std::vector<size_t> Found;
  } cases[] = {
      {"as it was", before, {1}},
      {"edited to another address", {host(1, 1, "a.example"), host(2, 2, "moved.example")}, {1}},
      {"removed beside its copy", {host(1, 1, "a.example"), host(3, 3, "b.example")}, {}},
      {"imported: another host under its ID", {host(1, 11, "a.example"), host(2, 12, "x.example")}, {}},
      {"imported under another ID", {host(2, 12, "x.example"), host(7, 13, "b.example")}, {1}},
      {"imported under its ID beside another alike", {host(5, 12, "b.example"), host(2, 13, "b.example")}, {1}},
      {"imported twice under other IDs", {host(5, 12, "b.example"), host(7, 13, "b.example")}, {}},
      {"imported on another port", {host(7, 13, "b.example", 8443)}, {}},
      {"imported with no number as its port", {host(7, 13, "b.example", 443, "443", true)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // The result holds positions in After, not IDs. In "removed beside its copy", instance 3 has
    // the right address but was already in before, so nothing is found; in "imported under another
    // ID", instance 13 is new and the only match, so position 1 is.
    EXPECT_EQ(FindHostsIn(c.After, before, {&before[1]}), c.Found);
  }
  // Several chosen, each found once.
  const std::vector<THostSnapshot> after{host(9, 19, "a.example"), host(2, 2, "b.example")};
  // The result follows the order of the choice, not of the list. before[1] is found by its
  // instance at 1; before[0] is gone, but the new instance 19 has its address, which gives 0; the
  // repeated before[1] adds nothing.
  EXPECT_EQ(FindHostsIn(after, before, {&before[1], &before[0], &before[1]}), (std::vector<size_t>{1, 0}));
}

TEST(SnapshotTest, ExpiryTexts) {
  FixedClock clock(kNow);
  THostSnapshot s;
  EXPECT_EQ(s.GetExpiryText(), "-");
  s.NotAfter = EncodeDateTime(2027, 1, 3, 9, 0, 0);  // twelve days ahead
  EXPECT_EQ(s.GetExpiryText(), "12 days  3 Jan 2027");
  // This is 23:00 on the day before, so "Today" stands beside yesterday's date: the word comes
  // from a day count of 0.
  s.NotAfter = kNow - 10 * kHour;
  EXPECT_EQ(s.GetExpiryText(), "Today  " + FormatDayMonthYear(s.NotAfter));
  // 28 hours is one whole day and a remainder, which yields the singular; from here on the text
  // leaves out the date.
  s.NotAfter = kNow - 28 * kHour;
  EXPECT_EQ(s.GetExpiryText(), "Expired 1 day ago");
  s.NotAfter = kNow - 3 * 24 * kHour;
  EXPECT_EQ(s.GetExpiryText(), "Expired 3 days ago");
}

// The days text goes into the expiry text as it stands, in the plural form its count
// takes ("3 Tage", "3 dny"), so the surrounding words must not ask for another case of
// it ("vor 3 Tagen", "před 3 dny").
TEST(SnapshotTest, ExpiredTextsTakeTheDaysTextAsItStands) {
  FixedClock clock(kNow);
  THostSnapshot s;
  const struct {
    const char* Language;
    const char* OneDay;
    const char* ThreeDays;
  } cases[] = {
      {"German", "Abgelaufen (1 Tag her)", "Abgelaufen (3 Tage her)"},
      {"Czech", "Vypršel, uplynulo: 1 den", "Vypršel, uplynulo: 3 dny"},
      {"Slovak", "Vypršal, uplynulo: 1 deň", "Vypršal, uplynulo: 3 dni"},
      {"Slovenian", "Poteklo, minilo: 1 dan", "Poteklo, minilo: 3 dni"},
      {"Hungarian", "Lejárt, azóta eltelt 1 nap", "Lejárt, azóta eltelt 3 nap"},
      {"Russian", "Истёк 1 день назад", "Истёк 3 дня назад"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    // No SetStrings call comes first, so these languages come from the translations Lang() has by
    // itself.
    Lang().SetCurrLang(c.Language);
    s.NotAfter = kNow - 28 * kHour;
    EXPECT_EQ(s.GetExpiryText(), c.OneDay);
    // Three days rather than two or five, as Czech, Slovak, Slovenian and Russian have a plural
    // form of their own for small counts.
    s.NotAfter = kNow - 3 * 24 * kHour;
    EXPECT_EQ(s.GetExpiryText(), c.ThreeDays);
  }
  FreeLang();
}

}  // namespace
}  // namespace orv
