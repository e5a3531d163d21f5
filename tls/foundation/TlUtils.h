// The TLS stack's exception ETlError and its copier, lock helpers, the value-object base
// with Clone/Assign and its owning lists, the name/value string list, the (inactive)
// compression object, the stream line writer, Split, the Unix-time helpers and the
// wildcard mask matcher.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <bitset>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/Base.DateTime.h"
#include "base/Base.Exception.h"
#include "base/Base.Format.h"
#include "base/Base.Thread.h"
#include "tls/foundation/TlConsts.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

// The exception of the TLS stack: a message and a code of the error table.
class ETlError : public Exception {
public:
  // The message is the code's text, unchanged (a "%s" in it stays).
  explicit ETlError(TTlErrorCode code);
  // The message as given, code seInternalError.
  explicit ETlError(std::string message);
  // Message and code as given.
  ETlError(std::string message, TTlErrorCode code);
  // Message := Format(msg, args); throws EConvertError when the pattern does not fit.
  [[nodiscard]] static ETlError CreateFmt(std::string_view msg, std::initializer_list<TFormatArg> args,
                                          TTlErrorCode code);

  // A new ETlError with the same message and code (never a subclass).
  [[nodiscard]] std::unique_ptr<ETlError> Clone() const;

  TTlErrorCode ErrorCode;
};

// A copy of an exception for another owner or thread: nullptr for nullptr; ETlError (the
// exact class) keeps message and code; a class registered with RegisterExceptionCloner is
// copied by its cloner; ArgumentException, InvalidDataException, InvalidOperationException,
// JSONException and OperationCanceledException keep their class and message; any other
// class (including subclasses of these, such as ETlAlertError) becomes a plain Exception
// with the same message. The copy shares nothing with the original.
[[nodiscard]] std::unique_ptr<Exception> CloneException(const Exception* e);

// Lets a unit that owns an exception class with its own fields (the transport's
// SocketException) have CloneException copy it exactly. Matching is by exact class.
using TExceptionCloner = std::function<std::unique_ptr<Exception>(const Exception&)>;
bool RegisterExceptionCloner(std::type_index exactClass, TExceptionCloner cloner);

inline void Lock(TCriticalSection& cs) { cs.lock(); }
inline void Unlock(TCriticalSection& cs) { cs.unlock(); }

// The environment variable HOME; empty when unset.
[[nodiscard]] std::string GetHomePath();

// Base of the value objects (identifiers, names, extensions). Every concrete class
// overrides Clone, Assign and ClassName; ORV_TL_CLASS_NAME gives ClassName and the static
// StaticClassName that item-class checks use.
class TTlPersistent {
public:
  virtual ~TTlPersistent() = default;
  [[nodiscard]] virtual std::unique_ptr<TTlPersistent> Clone() const = 0;
  virtual void Assign(const TTlPersistent* source) = 0;
  [[nodiscard]] virtual std::string_view ClassName() const { return StaticClassName; }
  static constexpr std::string_view StaticClassName = "TTlPersistent";

  // Throws ETlError seAssignError "Cannot assign a <source class or nil> to a <this class>".
  [[noreturn]] void RaiseAssignError(const TTlPersistent* source) const;
};

#define ORV_TL_CLASS_NAME(Name)                                  \
  static constexpr std::string_view StaticClassName = #Name;    \
  [[nodiscard]] std::string_view ClassName() const override {   \
    return StaticClassName;                                      \
  }

// A class reference for item-class checks: its name and an instance test (the class or a
// descendant). Make one with TlClassOf<T>().
struct TTlPersistentClass {
  std::string_view Name;
  bool (*IsInstance)(const TTlPersistent*) = nullptr;
};

template <class T>
[[nodiscard]] TTlPersistentClass TlClassOf() {
  return {T::StaticClassName, [](const TTlPersistent* p) { return dynamic_cast<const T*>(p) != nullptr; }};
}

// A list that owns its items: deleting an item (Delete, Remove, Clear, destruction) frees
// it; extracting hands it back to the caller without freeing it.
template <class T>
class TTlObjectList {
public:
  TTlObjectList() = default;
  virtual ~TTlObjectList() = default;
  TTlObjectList(const TTlObjectList&) = delete;
  TTlObjectList& operator=(const TTlObjectList&) = delete;
  TTlObjectList(TTlObjectList&&) noexcept = default;
  TTlObjectList& operator=(TTlObjectList&&) noexcept = default;

  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Throws EListError for an index outside 0..Count-1.
  [[nodiscard]] T* Items(int32_t index) const { return FItems[CheckIndex(index)].get(); }
  int32_t Add(std::unique_ptr<T> item) {
    FItems.push_back(std::move(item));
    return Count() - 1;
  }
  void Insert(int32_t index, std::unique_ptr<T> item) {
    if (index != Count()) CheckIndex(index);
    FItems.insert(FItems.begin() + index, std::move(item));
  }
  [[nodiscard]] int32_t IndexOf(const T* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == item) return static_cast<int32_t>(i);
    return -1;
  }
  void Delete(int32_t index) { FItems.erase(FItems.begin() + CheckIndex(index)); }
  // Deletes (and frees) the item; returns its former index, -1 when it is not in the list.
  int32_t Remove(const T* item) {
    const int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Takes the item out without freeing it; nullptr when it is not in the list.
  std::unique_ptr<T> Extract(const T* item) {
    const int32_t index = IndexOf(item);
    if (index < 0) return nullptr;
    std::unique_ptr<T> out = std::move(FItems[index]);
    FItems.erase(FItems.begin() + index);
    return out;
  }
  void Clear() { FItems.clear(); }

  [[nodiscard]] auto begin() const { return FItems.begin(); }
  [[nodiscard]] auto end() const { return FItems.end(); }

private:
  size_t CheckIndex(int32_t index) const {
    if (index < 0 || index >= Count())
      throw EListError(Format("List index out of bounds (%d)", {index}));
    return static_cast<size_t>(index);
  }

  std::vector<std::unique_ptr<T>> FItems;
};

// An owning list of value objects that refuses items of the wrong class. Subclasses
// override GetItemClassType only.
class TTlPersistentObjectList {
public:
  TTlPersistentObjectList() = default;
  virtual ~TTlPersistentObjectList() = default;
  TTlPersistentObjectList(const TTlPersistentObjectList&) = delete;
  TTlPersistentObjectList& operator=(const TTlPersistentObjectList&) = delete;

  [[nodiscard]] virtual TTlPersistentClass GetItemClassType() const { return TlClassOf<TTlPersistent>(); }
  // Nil source: ETlError seInvalidInputArgs; itself: nothing; else the items become clones
  // of the source's items.
  virtual void Assign(const TTlPersistentObjectList* source);

  // Checks the class (ETlError seInvalidObjectClass, list unchanged), then appends.
  int32_t Add(std::unique_ptr<TTlPersistent> item);
  void CheckType(const TTlPersistent& item) const;
  void Clear() { FList.Clear(); }
  [[nodiscard]] int32_t Count() const { return FList.Count(); }
  // Throws EListError for an index outside 0..Count-1.
  [[nodiscard]] TTlPersistent* Items(int32_t index) const { return FList.Items(index); }
  [[nodiscard]] TTlObjectList<TTlPersistent>& List() { return FList; }

protected:
  TTlObjectList<TTlPersistent> FList;
};

// A list of Key/Value pairs looked up without regard to ASCII case; sorted by Sort once,
// after which Add keeps the order and refuses duplicates.
class TStrValueStringList {
public:
  TStrValueStringList() = default;
  virtual ~TStrValueStringList();
  TStrValueStringList(const TStrValueStringList&) = delete;
  TStrValueStringList& operator=(const TStrValueStringList&) = delete;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Changed();

  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // Throw EListError for an index outside 0..Count-1.
  [[nodiscard]] const std::string& Keys(int32_t index) const;
  [[nodiscard]] const std::string& Values(int32_t index) const;

  // Unsorted: the first equal key, else index -1. Sorted: binary search; index is the
  // equal key's place or the place where the name would be inserted.
  bool Find(std::string_view name, int32_t& index) const;
  [[nodiscard]] int32_t IndexOf(std::string_view name) const;
  // Sorted list with the name present: Exception 'String "<name>" is already in the list'.
  int32_t Add(std::string_view name, std::string_view value);
  void Insert(int32_t index, std::string_view name, std::string_view value);
  void Clear();
  void Sort();
  [[nodiscard]] bool Sorted() const { return FSorted; }

  // Values[Name]: empty when absent.
  [[nodiscard]] virtual std::string GetName(std::string_view name) const;
  // Replaces the value of a present name; an absent name is added (in its sorted place
  // when the list is sorted).
  virtual void SetName(std::string_view name, std::string_view value);
  // Dest.Clear, then Dest.Add of every pair in order, inside Dest's BeginUpdate/EndUpdate.
  void AssignTo(TStrValueStringList& dest) const;

  std::function<void(TStrValueStringList* sender)> OnChange;

protected:
  virtual void Update();

private:
  struct TStrValueItem {
    std::string Key;
    std::string Value;
  };
  std::vector<TStrValueItem> FList;
  bool FSorted = false;
  int32_t FUpdateCount = 0;
};

// Compression of records. No compression method is ever negotiated, so this object
// compresses nothing: both directions report 0 output bytes.
class ITlCompression {
public:
  virtual ~ITlCompression() = default;
  virtual void Compress(std::span<const uint8_t> input, std::span<uint8_t> output, int32_t& outCount) = 0;
  virtual bool Decompress(std::span<const uint8_t> input, std::span<uint8_t> output, int32_t& outCount) = 0;
  virtual void CompressStream(std::istream& input, std::ostream& output) = 0;
  virtual void DecompressToStream(std::istream& input, std::ostream& output) = 0;
};

class TTlZCompression : public ITlCompression {
public:
  void Compress(std::span<const uint8_t> input, std::span<uint8_t> output, int32_t& outCount) override;
  bool Decompress(std::span<const uint8_t> input, std::span<uint8_t> output, int32_t& outCount) override;
  // Both throw Exception "Operation is not implemented".
  void CompressStream(std::istream& input, std::ostream& output) override;
  void DecompressToStream(std::istream& input, std::ostream& output) override;
};

class TStreamUtils {
public:
  // The bytes of s (UTF-8, unchanged), then one LF.
  static void WriteLine(std::ostream& stream, std::string_view s);
};

// Clears strings and adds each non-empty piece of s between delimiters; with trim, tab,
// LF, CR and space are removed from both ends of each piece first. Nil strings: ETlError
// seInvalidInputArgs.
void Split(std::vector<std::string>* strings, std::string_view s, char delimiter, bool trim);

// Whole seconds since 1970-01-01 00:00:00 UTC, truncated to 32 bits.
[[nodiscard]] uint32_t GetUnixTime();
// The local time's offset from UTC (positive east) as a fraction of a day.
[[nodiscard]] TDateTime GetLocaltimeZoneOffset();

// ---- Wildcard masks --------------------------------------------------------------------

// A compiled wildcard pattern: "*" any run of characters (also none), "?" exactly one
// character, "[...]" one character of a set ("!" first negates it, "a-c" is a range),
// anything else itself. Letters compare without regard to ASCII case. The text is UTF-8,
// which has no double-byte lead bytes, so every byte is one character: a multi-byte
// character is matched byte for byte.
class TTlMask {
public:
  // Throws Exception "'<mask>' is an invalid mask at (<1-based position>)" for a "["
  // without "]", an empty set, a "-" with no character before it in a set, and more than
  // kMaxSkips elements preceded by "*".
  explicit TTlMask(std::string_view mask);

  // True when the whole text matches.
  [[nodiscard]] bool Matches(std::string_view text) const;

  static constexpr int32_t kMaxSkips = 30;

private:
  enum class TKind : uint8_t { Literal = 0, AnyChar = 1, CharSet = 2 };
  struct TMaskState {
    bool SkipTo = false;  // "*" came before: characters may be skipped before this element
    TKind Kind = TKind::Literal;
    char Literal = 0;       // upper-cased; 0 in the final state stands for the end of the text
    bool Negate = false;    // CharSet
    std::bitset<256> Set;   // CharSet, upper-cased members
  };

  [[nodiscard]] static TMaskState MakeState(TKind kind, char literal);
  [[nodiscard]] bool StateMatches(const TMaskState& state, std::string_view text, size_t pos) const;
  [[nodiscard]] bool MatchFrom(std::string_view text, size_t pos, size_t stateIndex,
                               std::vector<std::pair<size_t, size_t>>& retries) const;

  std::vector<TMaskState> FStates;
};

// TTlMask(mask).Matches(name).
[[nodiscard]] bool TlMatchesMask(std::string_view name, std::string_view mask);

}  // namespace orv
