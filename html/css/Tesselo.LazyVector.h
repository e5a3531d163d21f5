// TTesseloLazyVector: a std::vector behind one pointer, made on first use.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace orv::tesselo {

// A vector that costs one pointer until something is put in it: most elements and render
// items of a page are words and white-space pieces, which hold no children. Once made it
// stays (cleared, not freed), so a view of it taken earlier keeps seeing it. Its iterators
// are pointers.
template <class T>
class TTesseloLazyVector {
 public:
  [[nodiscard]] size_t size() const { return FItems ? FItems->size() : 0; }
  [[nodiscard]] bool empty() const { return !FItems || FItems->empty(); }
  T& operator[](size_t I) { return (*FItems)[I]; }
  const T& operator[](size_t I) const { return (*FItems)[I]; }
  [[nodiscard]] T* begin() { return FItems ? FItems->data() : nullptr; }
  [[nodiscard]] T* end() { return begin() + size(); }
  [[nodiscard]] const T* begin() const { return FItems ? FItems->data() : nullptr; }
  [[nodiscard]] const T* end() const { return begin() + size(); }
  T& front() { return FItems->front(); }
  T& back() { return FItems->back(); }
  const T& front() const { return FItems->front(); }
  const T& back() const { return FItems->back(); }
  void push_back(T Item) { W().push_back(std::move(Item)); }
  // Inserts Item before At (an iterator of this vector); an iterator to it.
  T* insert(T* At, T Item) {
    const auto index = At - begin();
    std::vector<T>& items = W();
    return &*items.insert(items.begin() + index, std::move(Item));
  }
  // Removes [First, Last) (iterators of this vector).
  void erase(T* First, T* Last) {
    if (First == Last) return;
    const auto from = First - begin();
    FItems->erase(FItems->begin() + from, FItems->begin() + (Last - begin()));
  }
  void clear() {
    if (FItems) FItems->clear();
  }
  operator const std::vector<T>&() const { return Items(); }
  // The vector to read (an empty one shared by all while none is made).
  [[nodiscard]] const std::vector<T>& Items() const {
    static const std::vector<T> kEmpty;
    return FItems ? *FItems : kEmpty;
  }
  // The vector to change, made on first use.
  std::vector<T>& W() {
    if (!FItems) FItems = std::make_unique<std::vector<T>>();
    return *FItems;
  }

 private:
  std::unique_ptr<std::vector<T>> FItems;
};

}  // namespace orv::tesselo
