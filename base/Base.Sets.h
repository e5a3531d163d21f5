// TSet<E>: Pascal's "set of TEnum" as a bit mask. Member n of the enumeration is bit n,
// so a set's integer value is the one Pascal stores (a 16-member set fits 16 bits).
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace orv {

template <typename E, std::size_t N = 64>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet holds members of an enumeration");

public:
  constexpr TSet() = default;
  TSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }

  static TSet FromBits(uint64_t bits) {
    static_assert(N <= 64, "FromBits needs a set of at most 64 members");
    TSet s;
    s.FBits = std::bitset<N>(bits);
    return s;
  }
  [[nodiscard]] uint64_t ToBits() const {
    static_assert(N <= 64, "ToBits needs a set of at most 64 members");
    return FBits.to_ullong();
  }

  TSet& Include(E m) {
    if (InRange(m)) FBits.set(Index(m));
    return *this;
  }
  TSet& Exclude(E m) {
    if (InRange(m)) FBits.reset(Index(m));
    return *this;
  }
  [[nodiscard]] bool Contains(E m) const { return InRange(m) && FBits.test(Index(m)); }
  [[nodiscard]] bool Empty() const { return FBits.none(); }
  [[nodiscard]] std::size_t Count() const { return FBits.count(); }
  void Clear() { FBits.reset(); }

  friend bool operator==(const TSet& a, const TSet& b) { return a.FBits == b.FBits; }
  friend TSet operator+(TSet a, const TSet& b) { a.FBits |= b.FBits; return a; }
  friend TSet operator-(TSet a, const TSet& b) { a.FBits &= ~b.FBits; return a; }
  friend TSet operator*(TSet a, const TSet& b) { a.FBits &= b.FBits; return a; }
  TSet& operator+=(const TSet& b) { FBits |= b.FBits; return *this; }
  TSet& operator-=(const TSet& b) { FBits &= ~b.FBits; return *this; }
  TSet& operator*=(const TSet& b) { FBits &= b.FBits; return *this; }

private:
  static std::size_t Index(E m) { return static_cast<std::size_t>(m); }
  static bool InRange(E m) {
    // A negative value of a signed enumeration becomes huge here, so it is out of range too.
    return static_cast<uint64_t>(static_cast<std::underlying_type_t<E>>(m)) < N;
  }

  std::bitset<N> FBits;
};

}  // namespace orv
