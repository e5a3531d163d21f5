/*
 * Covers the foundation helpers: the error table and exception cloning, persistent and owning
 * lists, the keyed string list, small stream, text and time functions, and wildcard masks.
 * Expected results are mostly literal texts, counts and positions, so a change in wording or order
 * fails a test. Tests that touch process-wide state, such as environment variables and the time
 * zone, use scoped overrides, and the time zone has to be reloaded with tzset after each change.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "base/Base.Strings.h"

#include "tls/foundation/TlCLRClasses.h"
#include "tls/foundation/TlConsts.h"
#include "tests/support/TestSupport.h"
#include "tls/foundation/TlUtils.h"

namespace orv {
namespace {

using EC = TTlErrorCode;

// ---- Error codes and ETlError ----

TEST(TlErrorTest, TableHasOneTextPerCodeAndKeepsItsWording) {
  // The ordinal of a code is its index in the table, so the size is the last ordinal plus one: 301
  // + 1 = 302.
  EXPECT_EQ(SCErrorMessages.size(), 302u);
  EXPECT_EQ(SCErrorMessages[0], "");
  EXPECT_EQ(static_cast<int>(EC::seInvalidInputArg), 3);
  EXPECT_EQ(static_cast<int>(EC::sePropertyNotDefined), 301);
  EXPECT_EQ(static_cast<int>(EC::seInvalidEncData), 7);
  EXPECT_EQ(sizeof(TTlErrorCode), 2u);
  // Ordinal is written out by hand instead of being taken from Code, so a shift in the enumeration
  // and a shift in the table both show up.
  struct Row {
    EC Code;
    int Ordinal;
    std::string_view Text;
  };
  // Misspellings are part of the texts that users and stored results already show.
  const Row rows[] = {
      {EC::seInternalError, 1, "Internal Error"},
      {EC::seInvalidInputArgs, 2, "Invalid input arguments"},
      {EC::seInvalidObjectClass, 5, "Invalid object class: %s expected instead of %s"},
      {EC::seHashVerificationNotCorrespond, 98,
       "The computed hash verification does not correspond to the recieved"},
      {EC::seErrorPublicKeyLength, 112, "The pulic key length should be at least 1024 bits"},
      {EC::seErrorDiffieHelmanKeyLength, 113, "The Diffie-Helman key length should be at least 1024 bits"},
      {EC::seFailureAlert, 114, "The other side has sent a failure alert: [%d]"},
      {EC::seSesionTicketTimeExpired, 139, "Sesion ticket time expired"},
      {EC::seStorageNoSet, 145, "Storage is no set"},
      {EC::seCertStorageCannotBeChanged, 209, "Ceritificate's storage cannot be changed"},
      {EC::sewNAFError, 220, "Error on Non-Adjacent Form comptuting"},
      {EC::seLexemNotFound, 241, "Lexem '%s' not found"},
      {EC::seInvalidEncData, 7, "Encrypted data is corrupt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Ordinal);
    EXPECT_EQ(static_cast<int>(row.Code), row.Ordinal);
    EXPECT_EQ(SCErrorMessages[size_t(row.Ordinal)], row.Text);
  }
  // Starts at 1 because entry 0, the success code, is the one text that is meant to be empty.
  for (size_t i = 1; i < SCErrorMessages.size(); ++i) EXPECT_FALSE(SCErrorMessages[i].empty()) << i;
}

TEST(TlErrorTest, ConstructorsSetMessageAndCode) {
  const ETlError byCode(EC::seInvalidInputArgs);
  EXPECT_EQ(byCode.Message, "Invalid input arguments");
  EXPECT_EQ(byCode.ErrorCode, EC::seInvalidInputArgs);

  const ETlError byText(std::string("x"));
  EXPECT_EQ(byText.Message, "x");
  // A text given without a code is filed under seInternalError.
  EXPECT_EQ(byText.ErrorCode, EC::seInternalError);

  // The code's text is never run through the formatter.
  EXPECT_EQ(ETlError(EC::seUnsupportedExtension).Message, "Unsupported extension: %s");
  EXPECT_EQ(ETlError(EC::seSuccess).Message, "");

  // Formatting happens in CreateFmt alone: %d takes the 40 and the code is passed separately,
  // since the text does not carry it.
  const ETlError fmt = ETlError::CreateFmt(ErrorMessage(EC::seFailureAlert), {40}, EC::seFailureAlert);
  EXPECT_EQ(fmt.Message, "The other side has sent a failure alert: [40]");
  EXPECT_EQ(fmt.ErrorCode, EC::seFailureAlert);

  const auto clone = fmt.Clone();
  EXPECT_EQ(clone->Message, fmt.Message);
  EXPECT_EQ(clone->ErrorCode, fmt.ErrorCode);
}

// A subclass of ETlError with nothing of its own, as the alert error is.
class ETestAlertError : public ETlError {
public:
  using ETlError::ETlError;
};

// Has a field of its own that a copy as plain Exception would lose, which makes it a case for a
// registered cloner.
class ETestSocketError : public Exception {
public:
  ETestSocketError(std::string message, int32_t code) : Exception(std::move(message)), ErrorCode(code) {}
  int32_t ErrorCode;
};

// The copy is chosen by the dynamic type, not by the nearest base class. A class without a cloner
// comes back as a plain Exception that keeps just the message, so ETestAlertError loses its code
// although it derives from ETlError.
TEST(TlErrorTest, CloneExceptionPicksTheCopyByExactClass) {
  EXPECT_EQ(CloneException(nullptr), nullptr);

  const ETlError tl(EC::seCorruptMessage);
  auto copy = CloneException(&tl);
  // Stops the test on a wrong class, because the static_cast below would then be undefined
  // behavior.
  ASSERT_EQ(typeid(*copy), typeid(ETlError));
  EXPECT_EQ(static_cast<ETlError&>(*copy).ErrorCode, EC::seCorruptMessage);
  EXPECT_EQ(copy->Message, tl.Message);

  const ETestAlertError alert(EC::seCorruptMessage);
  copy = CloneException(&alert);
  EXPECT_EQ(typeid(*copy), typeid(Exception));
  EXPECT_EQ(copy->Message, "Protocol error: message is corrupt");

  const InvalidDataException data("bad data");
  copy = CloneException(&data);
  EXPECT_EQ(typeid(*copy), typeid(InvalidDataException));
  EXPECT_EQ(copy->Message, "bad data");
  const OperationCanceledException canceled("stop");
  EXPECT_EQ(typeid(*CloneException(&canceled)), typeid(OperationCanceledException));

  const EConvertError rtl("conversion");
  copy = CloneException(&rtl);
  EXPECT_EQ(typeid(*copy), typeid(Exception));
  EXPECT_EQ(copy->Message, "conversion");

  // The cast inside is valid because a cloner is picked by exact class, so it receives an
  // ETestSocketError. The registration has no matching removal here and outlives this test.
  RegisterExceptionCloner(typeid(ETestSocketError), [](const Exception& e) -> std::unique_ptr<Exception> {
    const auto& s = static_cast<const ETestSocketError&>(e);
    return std::make_unique<ETestSocketError>(s.Message, s.ErrorCode);
  });
  const ETestSocketError socketError("Socket Error Code: 111($6F)", 111);
  copy = CloneException(&socketError);
  ASSERT_EQ(typeid(*copy), typeid(ETestSocketError));
  EXPECT_EQ(static_cast<ETestSocketError&>(*copy).ErrorCode, 111);
}

TEST(TlErrorTest, HomePathComesFromTheEnvironment) {
  {
    // The inner block ends this override before the next one begins, so HOME is restored in the
    // right order.
    test::TScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(GetHomePath(), "/home/someone");
  }
  test::TScopedEnv none("HOME", nullptr);
  EXPECT_EQ(GetHomePath(), "");
}

// ---- Persistent objects and lists ----

class TTestOId : public TTlPersistent {
public:
  explicit TTestOId(std::string value = {}) : Value(std::move(value)) {}
  // Sets the class name that error messages show; the tests below expect TTlOId, not the C++ name.
  ORV_TL_CLASS_NAME(TTlOId)
  std::unique_ptr<TTlPersistent> Clone() const override { return std::make_unique<TTestOId>(Value); }
  void Assign(const TTlPersistent* source) override {
    // Yields null both for a null source and for an unrelated class, so one check covers the two.
    // RaiseAssignError has to throw, as the next line dereferences s. A TTestExtension is accepted
    // because it derives from this class.
    const auto* s = dynamic_cast<const TTestOId*>(source);
    if (!s) RaiseAssignError(source);
    Value = s->Value;
  }
  std::string Value;
};

// Inherits the value and Assign but has its own class name and Clone, so a cloned item keeps its
// class and the list can tell it from its base.
class TTestExtension : public TTestOId {
public:
  using TTestOId::TTestOId;
  ORV_TL_CLASS_NAME(TTlCertificateExtension)
  std::unique_ptr<TTlPersistent> Clone() const override { return std::make_unique<TTestExtension>(Value); }
};

class TTestExtensions : public TTlPersistentObjectList {
public:
  // The class that Add compares new items with.
  TTlPersistentClass GetItemClassType() const override { return TlClassOf<TTestExtension>(); }
};

TEST(TlPersistentTest, AssignErrorNamesSourceAndTarget) {
  TTestOId oid;
  try {
    oid.Assign(nullptr);
    FAIL();
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, EC::seAssignError);
    // A null source is named "nil" in the text, where the name of the source class would otherwise
    // stand.
    EXPECT_EQ(e.Message, "Cannot assign a nil to a TTlOId");
  }
}

TEST(TlPersistentTest, ListRefusesItemsOfAnotherClass) {
  TTestExtensions list;
  list.Add(std::make_unique<TTestExtension>("a"));
  try {
    // TTestOId is the base of the accepted class, and a base object is still refused. The count of
    // 1 below shows that the failed Add left the list as it was.
    list.Add(std::make_unique<TTestOId>("b"));
    FAIL();
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, EC::seInvalidObjectClass);
    EXPECT_EQ(e.Message, "Invalid object class: TTlCertificateExtension expected instead of TTlOId");
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW((void)list.Items(1), EListError);
  // Valid indexes run from 0 to Count() - 1, and a negative one raises the same error as one past
  // the end.
  EXPECT_THROW((void)list.Items(-1), EListError);
}

TEST(TlPersistentTest, AssignClonesAndSelfAssignKeeps) {
  auto source = std::make_unique<TTestExtensions>();
  source->Add(std::make_unique<TTestExtension>("one"));
  source->Add(std::make_unique<TTestExtension>("two"));
  TTestExtensions target;
  target.Add(std::make_unique<TTestExtension>("old"));
  // Replaces the content instead of appending to it: "old" is gone and the count is 2, not 3.
  target.Assign(source.get());
  source.reset();  // the clones do not depend on the source
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(static_cast<TTestOId*>(target.Items(1))->Value, "two");
  // Clearing the target before copying would empty the source here as well, so self-assignment
  // needs its own handling.
  target.Assign(&target);
  EXPECT_EQ(target.Count(), 2);
  EXPECT_THROW(target.Assign(nullptr), ETlError);
}

// Counts destructor calls through a pointer, so the count can be read after the objects are gone.
struct TTracked {
  explicit TTracked(int* deaths) : Deaths(deaths) {}
  ~TTracked() { ++*Deaths; }
  int* Deaths;
};

TEST(TlObjectListTest, DeleteFreesAndExtractDoesNot) {
  int deaths = 0;
  TTlObjectList<TTracked> list;
  list.Add(std::make_unique<TTracked>(&deaths));
  list.Add(std::make_unique<TTracked>(&deaths));
  list.Add(std::make_unique<TTracked>(&deaths));
  list.Delete(0);
  EXPECT_EQ(deaths, 1);
  // Passes ownership back to the caller: deaths stays at 1 and one item remains. Clear then frees
  // that one, making 2, and resetting kept makes 3.
  std::unique_ptr<TTracked> kept = list.Extract(list.Items(0));
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_EQ(deaths, 2);
  kept.reset();
  EXPECT_EQ(deaths, 3);
}

// ---- TStrValueStringList ----

TEST(StrValueStringListTest, UnsortedFindReportsTheFirstEqualKey) {
  TStrValueStringList list;
  list.Add("CN", "first");
  list.Add("O", "org");
  list.Add("cn", "second");
  int32_t index = 99;
  EXPECT_TRUE(list.Find("Cn", index));
  // Keys are compared without case, so "Cn" equals both entry 0 and entry 2; the first wins.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.GetName("CN"), "first");
  EXPECT_EQ(list.GetName("x"), "");
  EXPECT_EQ(list.IndexOf("x"), -1);
  EXPECT_FALSE(list.Find("x", index));
  // In an unsorted list a failed Find sets the index to -1; a sorted list gives an insertion
  // position instead.
  EXPECT_EQ(index, -1);
}

TEST(StrValueStringListTest, SortedListKeepsOrderAndRefusesDuplicates) {
  TStrValueStringList list;
  for (const char* k : {"delta", "Alpha", "charlie", "echo"}) list.Add(k, std::string("v-") + k);
  list.Sort();
  EXPECT_EQ(list.Keys(0), "Alpha");
  int32_t index;
  EXPECT_FALSE(list.Find("bravo", index));
  // The order is now Alpha, charlie, delta, echo, so "bravo" belongs at index 1, and the Add below
  // puts it there.
  EXPECT_EQ(index, 1);
  EXPECT_EQ(list.Add("bravo", "b"), 1);
  EXPECT_FALSE(list.Find("zulu", index));
  // A key greater than all others gets the position past the end, here 5, so this index must not
  // be used to read an entry.
  EXPECT_EQ(index, list.Count());
  EXPECT_TRUE(list.Find("CHARLIE", index));
  EXPECT_EQ(list.Keys(index), "charlie");
  try {
    list.Add("ECHO", "again");
    FAIL();
  } catch (const ETlError&) {
    // ETlError derives from Exception, so this handler has to come first or the one below would
    // take both.
    FAIL() << "a plain Exception is expected";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "String \"ECHO\" is already in the list");
  }
  EXPECT_EQ(list.Count(), 5);
  // SetName adds a missing name, here as the sixth entry. The loop below asks for strictly rising
  // keys, which rules out duplicates as well.
  list.SetName("foxtrot", "f");  // an absent name keeps the sorted order
  EXPECT_EQ(list.GetName("foxtrot"), "f");
  for (int32_t i = 1; i < list.Count(); ++i) EXPECT_LT(CompareText(list.Keys(i - 1), list.Keys(i)), 0);
  EXPECT_THROW((void)list.Values(list.Count()), EListError);
}

TEST(StrValueStringListTest, ChangeEventsAreHeldDuringUpdates) {
  TStrValueStringList list;
  int changes = 0;
  list.OnChange = [&](TStrValueStringList* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  list.Add("a", "1");
  EXPECT_EQ(changes, 1);
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b", "2");
  list.SetName("a", "3");
  // Updates nest: this call closes the inner block and reports nothing. The outer EndUpdate then
  // reports the addition and the changed value as one event.
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.EndUpdate();
  EXPECT_EQ(changes, 2);

  TStrValueStringList sorted;
  sorted.Sort();
  int sortedChanges = 0;
  sorted.OnChange = [&](TStrValueStringList*) { ++sortedChanges; };
  list.AssignTo(sorted);
  // Two entries are copied, yet the target reports a single change.
  EXPECT_EQ(sortedChanges, 1);
  EXPECT_EQ(sorted.GetName("a"), "3");
  // The unsorted list accepts "A" next to "a", but a sorted target refuses equal keys, so the copy
  // raises.
  list.Add("A", "dup");
  EXPECT_THROW(list.AssignTo(sorted), Exception);
}

// ---- Compression, streams, Split, time ----

TEST(TlUtilsTest, CompressionObjectDoesNothing) {
  TTlZCompression z;
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t out[8] = {};
  // Starts at -1 so that the 0 expected afterwards proves the call wrote the length.
  int32_t n = -1;
  z.Compress(in, out, n);
  EXPECT_EQ(n, 0);
  n = -1;
  // Reports success although it produces no bytes, so a caller has to look at the length too.
  EXPECT_TRUE(z.Decompress(in, out, n));
  EXPECT_EQ(n, 0);
  std::istringstream is("x");
  std::ostringstream os;
  try {
    z.CompressStream(is, os);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Operation is not implemented");
  }
}

TEST(TlUtilsTest, WriteLineAppendsOneLineFeed) {
  std::ostringstream empty;
  TStreamUtils::WriteLine(empty, "");
  EXPECT_EQ(empty.str(), "\n");
  std::ostringstream text;
  // The two bytes \xC3\xA9 are one UTF-8 character and must come out unchanged, without any
  // conversion.
  TStreamUtils::WriteLine(text, "-----BEGIN \xC3\xA9");
  EXPECT_EQ(text.str(), "-----BEGIN \xC3\xA9\n");
}

TEST(TlUtilsTest, SplitDropsEmptyPieces) {
  // The old entry shows that Split replaces the content of the vector instead of adding to it.
  std::vector<std::string> parts{"stale"};
  // The leading and trailing dots produce empty pieces, which are dropped with or without
  // trimming. The last argument only decides whether " a " becomes "a".
  Split(&parts, ". a . b .", '.', true);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
  Split(&parts, ". a . b .", '.', false);
  EXPECT_EQ(parts, (std::vector<std::string>{" a ", " b "}));
  Split(&parts, "", '.', true);
  EXPECT_TRUE(parts.empty());
  Split(&parts, "www.example.com", '.', false);
  EXPECT_EQ(parts, (std::vector<std::string>{"www", "example", "com"}));
  // Trimming takes tabs and line breaks as well as spaces.
  Split(&parts, "a.\t\r\n .b", '.', true);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
  try {
    Split(nullptr, "a", '.', true);
    FAIL();
  } catch (const ETlError& e) {
    EXPECT_EQ(e.ErrorCode, EC::seInvalidInputArgs);
  }
}

TEST(TlUtilsTest, UnixTimeAndZoneOffset) {
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  const uint32_t t = GetUnixTime();
  EXPECT_GE(t, before);
  // Two seconds of slack allow for the clock moving on between the calls.
  EXPECT_LE(t, before + 2);
  {
    test::TScopedEnv tz("TZ", "UTC0");
    // The C library keeps the zone it has loaded, so a new TZ value takes effect reliably only
    // after this call.
    tzset();
    EXPECT_EQ(GetLocaltimeZoneOffset(), 0.0);
  }
  {
    // POSIX counts offsets west of Greenwich as positive, hence the minus sign for an eastern
    // zone. The result is a fraction of a day: 3 / 24 = 0.125.
    test::TScopedEnv tz("TZ", "XYZ-3");  // three hours east of Greenwich
    tzset();
    EXPECT_DOUBLE_EQ(GetLocaltimeZoneOffset(), 3.0 / 24.0);
  }
  // The overrides have ended by now, so this reloads the zone the process had before and later
  // tests are not left in XYZ.
  tzset();
}

// ---- Wildcard masks ----

TEST(TlMaskTest, MatchesTable) {
  struct Row {
    std::string_view Mask;
    std::string_view Text;
    bool Matches;
  };
  // Several rows need a second try. For "*aab" on "aaab" the star first takes nothing, the third
  // character is "a" where "b" is due, and the match succeeds once the star takes one "a".
  const Row rows[] = {
      // "*" alone: anything, also nothing.
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "", true},
      // Letters ignore ASCII case; "*" can swallow the whole rest or nothing.
      {"w*", "WWW", true},
      {"w*", "w", true},
      {"w*", "xw", false},
      {"*.com", ".com", true},
      {"*.com", "example.com", true},
      {"*.com", "example.co", false},
      {"*.com", "a.com.com", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*ab", "aab", true},
      {"*aab", "aaab", true},
      // "?" is exactly one character; after "*" it is dropped.
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abbc", false},
      {"?", "", false},
      {"*?", "", true},
      {"*?", "x", true},
      // Sets, ranges, negation; members ignore case on both sides.
      {"[a-c]x", "Bx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]x", "dx", true},
      {"[!a-c]x", "ax", false},
      {"[xyz]", "Y", true},
      {"[xyz]", "", false},
      {"*[0-9]", "abc7", true},
      {"*[0-9]", "abc", false},
      {"[a-]", "-", true},
      // The whole text must match; a byte past the mask fails.
      {"abc", "abcd", false},
      {"abc", "ab", false},
      // Multi-byte UTF-8 characters are bytes matched one by one; no case folding there.
      {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true},
      {"\xC3\xA9", "\xC3\x89", false},
      {"?", "\xC3\xA9", false},
      {"??", "\xC3\xA9", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Mask) + " ~ " + std::string(row.Text));
    // Each row goes through the one-call function and through a TTlMask object, so the two must
    // agree.
    EXPECT_EQ(TlMatchesMask(row.Text, row.Mask), row.Matches);
    EXPECT_EQ(TTlMask(row.Mask).Matches(row.Text), row.Matches);
  }
}

// Positions count from 1 and name the character where parsing stopped. In "[]" that is the bracket
// closing an empty set, at 2; "[a" ends too early, so the position is 3, one past its length.
TEST(TlMaskTest, InvalidMasksRaiseWithTheirPosition) {
  struct Row {
    std::string Mask;
    std::string Message;
  };
  std::string thirtyOne;
  // Makes 31 pairs, one more star than allowed. The mask has 62 characters and the error is
  // reported at the last of them.
  for (int i = 0; i < 31; ++i) thirtyOne += "*a";
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "*a";
  const Row rows[] = {
      {"[]", "'[]' is an invalid mask at (2)"},
      {"[a", "'[a' is an invalid mask at (3)"},
      {"x[!]", "'x[!]' is an invalid mask at (4)"},
      {"[-a]", "'[-a]' is an invalid mask at (2)"},
      {thirtyOne, "'" + thirtyOne + "' is an invalid mask at (62)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Mask);
    try {
      // The constructor parses the mask, so a bad one raises here, before there is any text to
      // match.
      TTlMask mask(row.Mask);
      ADD_FAILURE() << "no exception";
    } catch (const ETlError&) {
      ADD_FAILURE() << "a plain Exception is expected";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, row.Message);
    }
  }
  // Thirty skipping elements are still allowed; a trailing "*" on the end state counts too.
  EXPECT_TRUE(TlMatchesMask(std::string(30, 'a'), thirty));
  // The added star is the thirty-first, so it breaks the limit although no character follows it.
  EXPECT_THROW(TTlMask(thirty + "*"), Exception);
}

TEST(TlMaskTest, BacktracksThroughEverySkip) {
  // Each "*a" can take several a's; only one split makes the tail match.
  const std::string mask = "*a*a*a*b";
  EXPECT_TRUE(TlMatchesMask("aaaaaaab", mask));
  EXPECT_TRUE(TlMatchesMask("xaxaxaxb", mask));
  // The mask needs three a's before the "b" and this text has two. The next text has enough a's
  // but no "b", so it fails however the stars divide it.
  EXPECT_FALSE(TlMatchesMask("aab", mask));
  EXPECT_FALSE(TlMatchesMask("aaaaaaa", mask));
}

}  // namespace
}  // namespace orv
