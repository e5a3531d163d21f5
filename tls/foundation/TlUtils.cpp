/*
 * Provides support code for the TLS stack: exceptions with error codes, typed object lists, a
 * name/value list, text splitting and wildcard matching. Exceptions are copied by exact class,
 * with a registry behind one mutex that other units can extend. The name/value list has a sorted
 * flag that decides how Find searches, and IndexOf, GetName and SetName go through Find; its
 * change event waits while an update count is not zero. A mask is compiled into a row of states
 * once and then matched with a stack of retry points.
 */
#include "tls/foundation/TlUtils.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <tuple>
#include <ostream>

#include "base/Base.Strings.h"
#include "tls/foundation/TlCLRClasses.h"

namespace orv {

// ---- ETlError ----

ETlError::ETlError(TTlErrorCode code) : Exception(std::string(ErrorMessage(code))), ErrorCode(code) {}

ETlError::ETlError(std::string message) : Exception(std::move(message)), ErrorCode(TTlErrorCode::seInternalError) {}

ETlError::ETlError(std::string message, TTlErrorCode code) : Exception(std::move(message)), ErrorCode(code) {}

ETlError ETlError::CreateFmt(std::string_view msg, std::initializer_list<TFormatArg> args, TTlErrorCode code) {
  return ETlError(Format(msg, args), code);
}

// Uses the constructor that takes both values; the one that takes only a code would replace a
// formatted message by the table's text.
std::unique_ptr<ETlError> ETlError::Clone() const { return std::make_unique<ETlError>(Message, ErrorCode); }

// ---- CloneException ----

namespace {

std::mutex& ClonerLock() {
  static std::mutex lock;
  return lock;
}

// A function-local static is built on first use, so a registration made while another unit's
// globals are initialised finds the map ready.
std::map<std::type_index, TExceptionCloner>& Cloners() {
  static std::map<std::type_index, TExceptionCloner> cloners;
  return cloners;
}

template <class T>
std::unique_ptr<Exception> CloneAs(const Exception& e) {
  return std::make_unique<T>(e.Message);
}

}  // namespace

bool RegisterExceptionCloner(std::type_index exactClass, TExceptionCloner cloner) {
  std::lock_guard<std::mutex> guard(ClonerLock());
  Cloners()[exactClass] = std::move(cloner);
  return true;
}

std::unique_ptr<Exception> CloneException(const Exception* e) {
  if (!e) return nullptr;
  // Compares the dynamic class exactly, so an object of a class derived from ETlError skips the
  // next line and reaches the registry, then the plain Exception at the end.
  const std::type_index cls(typeid(*e));
  if (cls == typeid(ETlError)) return static_cast<const ETlError*>(e)->Clone();
  {
    std::lock_guard<std::mutex> guard(ClonerLock());
    const auto found = Cloners().find(cls);
    // The cloner runs with the lock held and the mutex is not recursive, so it must not call
    // CloneException or RegisterExceptionCloner itself.
    if (found != Cloners().end()) return found->second(*e);
  }
  if (cls == typeid(ArgumentException)) return CloneAs<ArgumentException>(*e);
  if (cls == typeid(InvalidDataException)) return CloneAs<InvalidDataException>(*e);
  if (cls == typeid(InvalidOperationException)) return CloneAs<InvalidOperationException>(*e);
  if (cls == typeid(JSONException)) return CloneAs<JSONException>(*e);
  if (cls == typeid(OperationCanceledException)) return CloneAs<OperationCanceledException>(*e);
  return std::make_unique<Exception>(e->Message);
}

std::string GetHomePath() {
  const char* home = std::getenv("HOME");
  return home ? std::string(home) : std::string();
}

// ---- TTlPersistent and its lists ----

void TTlPersistent::RaiseAssignError(const TTlPersistent* source) const {
  const std::string_view sourceName = source ? source->ClassName() : std::string_view("nil");
  throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seAssignError), {sourceName, ClassName()},
                            TTlErrorCode::seAssignError);
}

void TTlPersistentObjectList::CheckType(const TTlPersistent& item) const {
  const TTlPersistentClass cls = GetItemClassType();
  if (!cls.IsInstance(&item))
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seInvalidObjectClass), {cls.Name, item.ClassName()},
                              TTlErrorCode::seInvalidObjectClass);
}

int32_t TTlPersistentObjectList::Add(std::unique_ptr<TTlPersistent> item) {
  if (!item) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  CheckType(*item);
  return FList.Add(std::move(item));
}

void TTlPersistentObjectList::Assign(const TTlPersistentObjectList* source) {
  if (!source) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  if (source == this) return;
  FList.Clear();
  // Null entries, which a caller can add through List(), are skipped, so Count may end up below
  // the source's.
  for (const auto& item : source->FList)
    if (item) FList.Add(item->Clone());
}

// ---- TStrValueStringList ----

TStrValueStringList::~TStrValueStringList() {
  FUpdateCount = 1;
  FList.clear();
}

void TStrValueStringList::EndUpdate() {
  --FUpdateCount;
  Changed();
}

void TStrValueStringList::Changed() {
  if (FUpdateCount == 0) Update();
}

void TStrValueStringList::Update() {
  if (OnChange) OnChange(this);
}

const std::string& TStrValueStringList::Keys(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return FList[static_cast<size_t>(index)].Key;
}

const std::string& TStrValueStringList::Values(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return FList[static_cast<size_t>(index)].Value;
}

bool TStrValueStringList::Find(std::string_view name, int32_t& index) const {
  index = -1;
  if (!FSorted) {
    for (int32_t i = 0; i < Count(); ++i)
      if (CompareText(FList[size_t(i)].Key, name) == 0) {
        index = i;
        return true;
      }
    return false;
  }
  // The search halves the range until lo passes hi; on a miss lo is the insertion place. With keys
  // a, c, e and the name d, mid 1 moves lo to 2, mid 2 moves hi to 1, and index becomes 2. A hit
  // sets lo to mid and hi below it, which ends the loop; among equal keys any one may be found.
  bool found = false;
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    const int c = CompareText(FList[size_t(mid)].Key, name);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int32_t TStrValueStringList::IndexOf(std::string_view name) const {
  int32_t index;
  // On a miss in a sorted list Find leaves the insertion place in index, so its result decides,
  // not index.
  return Find(name, index) ? index : -1;
}

int32_t TStrValueStringList::Add(std::string_view name, std::string_view value) {
  if (!FSorted) {
    Insert(Count(), name, value);
    return Count() - 1;
  }
  int32_t index;
  if (Find(name, index))
    throw Exception("String \"" + std::string(name) + "\" is already in the list");
  Insert(index, name, value);
  return index;
}

// Does not check the order: on a sorted list the index must be the one Find gave, or later binary
// searches miss keys.
void TStrValueStringList::Insert(int32_t index, std::string_view name, std::string_view value) {
  if (index < 0 || index > Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  FList.insert(FList.begin() + index, TStrValueItem{std::string(name), std::string(value)});
  Changed();
}

void TStrValueStringList::Clear() {
  FList.clear();
  Changed();
}

void TStrValueStringList::Sort() {
  // Equal keys stay in the list and may change places, as std::sort is not stable. OnChange is not
  // called.
  std::sort(FList.begin(), FList.end(),
            [](const TStrValueItem& a, const TStrValueItem& b) { return CompareText(a.Key, b.Key) < 0; });
  FSorted = true;
}

std::string TStrValueStringList::GetName(std::string_view name) const {
  int32_t index;
  return Find(name, index) ? FList[size_t(index)].Value : std::string();
}

void TStrValueStringList::SetName(std::string_view name, std::string_view value) {
  int32_t index;
  if (Find(name, index)) {
    // Only the value changes; the key keeps the spelling it was added with.
    FList[size_t(index)].Value = std::string(value);
    Changed();
    return;
  }
  // A sorted list keeps its order so that Find's binary search stays right.
  Insert(FSorted ? index : Count(), name, value);
}

void TStrValueStringList::AssignTo(TStrValueStringList& dest) const {
  if (&dest == this) return;
  dest.BeginUpdate();
  try {
    dest.Clear();
    // A sorted destination puts the pairs in its own order and throws on keys that differ only in
    // case, such as Host and host, keeping the pairs added before.
    for (const auto& item : FList) dest.Add(item.Key, item.Value);
  } catch (...) {
    dest.EndUpdate();
    throw;
  }
  dest.EndUpdate();
}

// ---- Compression, streams ----

void TTlZCompression::Compress(std::span<const uint8_t>, std::span<uint8_t>, int32_t& outCount) { outCount = 0; }

bool TTlZCompression::Decompress(std::span<const uint8_t>, std::span<uint8_t>, int32_t& outCount) {
  outCount = 0;
  return true;
}

void TTlZCompression::CompressStream(std::istream&, std::ostream&) {
  throw Exception(std::string(SOperationNotImplemented));
}

void TTlZCompression::DecompressToStream(std::istream&, std::ostream&) {
  throw Exception(std::string(SOperationNotImplemented));
}

void TStreamUtils::WriteLine(std::ostream& stream, std::string_view s) {
  if (!s.empty()) stream.write(s.data(), static_cast<std::streamsize>(s.size()));
  stream.put('\n');
}

// ---- Strings and time ----

void Split(std::vector<std::string>* strings, std::string_view s, char delimiter, bool trim) {
  if (!strings) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  strings->clear();
  const auto isBlank = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  size_t start = 0;
  // With the delimiter ';' the text a;;b gives a and b: the empty middle piece is dropped. For the
  // last piece end is s.size(), so start passes it and the loop ends.
  while (start <= s.size()) {
    size_t end = s.find(delimiter, start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view piece = s.substr(start, end - start);
    if (trim) {
      while (!piece.empty() && isBlank(piece.front())) piece.remove_prefix(1);
      while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
    }
    if (!piece.empty()) strings->emplace_back(piece);
    start = end + 1;
  }
}

uint32_t GetUnixTime() { return static_cast<uint32_t>(std::time(nullptr)); }

TDateTime GetLocaltimeZoneOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is in seconds east of UTC with daylight saving included, so UTC+6 gives 21600
  // seconds, or 0.25 day.
  return static_cast<double>(local.tm_gmtoff) / kSecsPerDay;
}

// ---- Wildcard masks ----

namespace {

[[noreturn]] void RaiseInvalidMask(std::string_view mask, size_t index) {
  throw Exception(Format("'%s' is an invalid mask at (%d)", {mask, static_cast<int32_t>(index + 1)}));
}

// The unsigned result keeps bytes from 0x80 up within 0..255, the index range of TMaskState::Set.
uint8_t UpperByte(char c) { return static_cast<uint8_t>(AsciiUpper(c)); }

}  // namespace

TTlMask::TMaskState TTlMask::MakeState(TKind kind, char literal) {
  TMaskState state;
  state.Kind = kind;
  state.Literal = literal;
  return state;
}

TTlMask::TTlMask(std::string_view mask) {
  bool skipPending = false;
  int32_t skips = 0;
  // A '*' has no state of its own: it sets SkipTo on the element after it, so a*b becomes A, B
  // with SkipTo, and the end. A run such as ** counts as one skip, and the 31st skip throws.
  auto write = [&](TMaskState state, size_t at) {
    state.SkipTo = skipPending;
    if (skipPending && ++skips > kMaxSkips) RaiseInvalidMask(mask, at);
    skipPending = false;
    FStates.push_back(state);
  };

  for (size_t i = 0; i < mask.size(); ++i) {
    const char c = mask[i];
    if (c == '*') {
      skipPending = true;
    } else if (c == '?') {
      // "*?" acts as "*": the one-character element is dropped after a skip.
      if (!skipPending) write(MakeState(TKind::AnyChar, 0), i);
    } else if (c == '[') {
      const size_t start = i;
      TMaskState state = MakeState(TKind::CharSet, 0);
      ++i;
      if (i < mask.size() && mask[i] == '!') {
        state.Negate = true;
        ++i;
      }
      bool any = false;
      bool haveLast = false;
      uint8_t last = 0;
      for (;; ++i) {
        if (i >= mask.size()) RaiseInvalidMask(mask, i);
        const char m = mask[i];
        if (m == ']') break;
        any = true;
        // A '-' makes a range only between two characters; right before ']' it is a literal, as in
        // [a-]. A range's end cannot start another, so [a-c-e] throws at the second '-'.
        if (m == '-' && i + 1 < mask.size() && mask[i + 1] != ']') {
          if (!haveLast) RaiseInvalidMask(mask, i);
          ++i;
          const uint8_t to = UpperByte(mask[i]);
          // b is wider than a byte, so a range that ends at 255 still leaves the loop.
          for (unsigned b = last; b <= to; ++b) state.Set.set(b);
          haveLast = false;
        } else if (m == '-' && !haveLast) {
          RaiseInvalidMask(mask, i);
        } else {
          last = UpperByte(m);
          haveLast = true;
          state.Set.set(last);
        }
      }
      if (!any) RaiseInvalidMask(mask, i);
      write(state, start);
    } else {
      write(MakeState(TKind::Literal, static_cast<char>(UpperByte(c))), i);
    }
  }
  // The end of the text; it carries a trailing "*".
  write(MakeState(TKind::Literal, 0), mask.size());
}

bool TTlMask::StateMatches(const TMaskState& state, std::string_view text, size_t pos) const {
  switch (state.Kind) {
    case TKind::Literal:
      if (state.Literal == 0) return pos == text.size();
      return pos < text.size() && static_cast<char>(UpperByte(text[pos])) == state.Literal;
    case TKind::AnyChar:
      return pos < text.size();
    case TKind::CharSet:
      // The length test comes first, so a negated set still needs a character and does not match
      // the end of the text.
      return pos < text.size() && state.Set.test(UpperByte(text[pos])) != state.Negate;
  }
  return false;
}

// Runs the states from stateIndex at pos until one fails. A state with SkipTo takes the first
// place that fits and stores the next position as a retry, as the first fit may be too early.
bool TTlMask::MatchFrom(std::string_view text, size_t pos, size_t stateIndex,
                        std::vector<std::pair<size_t, size_t>>& retries) const {
  for (size_t i = stateIndex; i < FStates.size(); ++i) {
    const TMaskState& state = FStates[i];
    if (state.SkipTo) {
      if (state.Kind != TKind::AnyChar)
        while (pos < text.size() && !StateMatches(state, text, pos)) ++pos;
      if (state.Kind == TKind::Literal && state.Literal == 0) pos = text.size();
      // Retries hold at most one entry per skipping state, in state order.
      if (pos + 1 < text.size() && retries.size() < static_cast<size_t>(kMaxSkips) + 1)
        retries.emplace_back(pos + 1, i);
    }
    if (!StateMatches(state, text, pos)) return false;
    ++pos;
  }
  return true;
}

// Resumes from the newest retry until a run succeeds or none are left. With *ab and the text aab,
// the first run takes the a at 0, stores position 1 and fails on b; the retry from 1 matches ab
// and then the end.
bool TTlMask::Matches(std::string_view text) const {
  std::vector<std::pair<size_t, size_t>> retries;
  retries.reserve(kMaxSkips + 1);
  size_t pos = 0;
  size_t stateIndex = 0;
  for (;;) {
    if (MatchFrom(text, pos, stateIndex, retries)) return true;
    if (retries.empty()) return false;
    std::tie(pos, stateIndex) = retries.back();
    retries.pop_back();
  }
}

bool TlMatchesMask(std::string_view name, std::string_view mask) { return TTlMask(mask).Matches(name); }

}  // namespace orv
