// TLazySingleton: the process-wide object behind an accessor function, created on the
// first call and freed (free-and-clear) at program end; a later call creates it anew.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace orv {

template <typename T>
class TLazySingleton {
public:
  // The object, constructed on the first call. A constructor that throws keeps nothing, so
  // the next call tries again. Once the object exists it is returned without taking the
  // lock, so a caller holding a lock that the constructor also takes cannot deadlock here.
  T& Get() {
    if (T* existing = FPointer.load(std::memory_order_acquire)) return *existing;
    std::lock_guard<std::mutex> guard(FLock);
    if (!FObject) {
      FObject = std::make_unique<T>();
      FPointer.store(FObject.get(), std::memory_order_release);
    }
    return *FObject;
  }

  // Frees the object (nothing when there is none). Callers make sure no other thread still
  // uses it.
  void Free() {
    std::lock_guard<std::mutex> guard(FLock);
    FPointer.store(nullptr, std::memory_order_release);
    FObject.reset();
  }

private:
  std::mutex FLock;
  std::unique_ptr<T> FObject;
  std::atomic<T*> FPointer{nullptr};
};

}  // namespace orv
