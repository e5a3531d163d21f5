// The storage model of keys and certificates: storage items (the base of TTlKey and
// TTlCertificate) with their lock, Ready state and lazy loading; named lists of items that
// belong to a store; and the abstract store that fills the lists and loads, saves,
// deletes and renames items on its medium.
//
// Items created by a list or added to one are owned by the list (its entry holds the
// object); items outside any list belong to whoever created them. Pascal's constructor
// that registers a new item with a list in one step is replaced by creating the item
// without a list and handing it to the list with Add or through GetItem.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Base.Thread.h"
#include "tls/foundation/TlTypes.h"

namespace orv {

class TTlStorageList;
class TTlStorage;

// One block of a PEM text, as NextPEMBlock finds it.
struct TTlPEMBlock {
  std::string_view Label;  // between "-----BEGIN " and the dashes that close the begin marker
  std::string_view Body;   // what lies between the markers, characters below 33 trimmed at both ends
  // Ended by "-----END <its label>-----". A block cut short (by the next begin line, or by an
  // end marker of another label) or never ended holds nothing that can be read.
  bool Complete = false;
  // Where the text after the block starts: just past its end marker; for a block cut short by
  // a begin line, that line; the end of the text when no end marker follows.
  size_t Next = 0;
};

// The first PEM block of text at or after from whose begin marker "-----BEGIN <label>-----"
// starts a line, alone on it but for characters below 33 after it: the marker elsewhere (in a
// comment between blocks), or with more after it on its line (Base64 begun there), begins no
// block. One UTF-8 byte-order mark may stand before the marker at the start of its line. The
// end marker may follow the body on its line. Linear in the text it looks at, whatever it
// holds. None: nullopt.
[[nodiscard]] std::optional<TTlPEMBlock> NextPEMBlock(std::string_view text, size_t from);

class TTlStorageItem {
public:
  TTlStorageItem();
  // Subclasses free their data in their own destructor; this one detaches from the list.
  virtual ~TTlStorageItem();
  TTlStorageItem(const TTlStorageItem&) = delete;
  TTlStorageItem& operator=(const TTlStorageItem&) = delete;

  [[nodiscard]] virtual std::string_view ClassName() const { return "TTlStorageItem"; }
  // The virtual constructor: a new item of this item's class, without a list.
  [[nodiscard]] virtual std::unique_ptr<TTlStorageItem> Create() const = 0;

  // Under the item lock. True: loads the item through its list (no list: ETlError
  // seStorageNoSet) and raises seStorageNoSet when it stays not Ready. False: FreeData.
  void SetReady(bool value);
  [[nodiscard]] bool GetReady() const { return FReady; }
  // SetReady(true); still not Ready: ETlError seObjNotReady "<class> is not ready".
  void CheckAvailable();

  virtual void SaveToStorageIfPossible();
  virtual void SetItemName(std::string_view name);
  [[nodiscard]] const std::string& GetItemName() const { return FItemName; }
  virtual void SetStorageList(TTlStorageList* list);
  [[nodiscard]] TTlStorageList* GetStorageList() const { return FStorageList; }

  // Source of this item's class: SetReady(false), InternalAssign, SaveToStorageIfPossible;
  // anything else: ETlError seAssignError.
  void Assign(const TTlStorageItem* source);
  // Whether item is an object of this item's class; subclasses compare the content.
  [[nodiscard]] virtual bool Equals(const TTlStorageItem* item) const;
  // A new item of the same class with no list, the same name and InternalAssign(this).
  [[nodiscard]] std::unique_ptr<TTlStorageItem> Clone() const;

  // "TTlCertificate" gives "Certificate".
  [[nodiscard]] std::string GetObjDefName() const;

  // The text between "-----BEGIN <label>-----" and "-----END <label>-----" with leading
  // and trailing characters below 33 removed. No start marker: empty, position 0. A start
  // marker without an end marker: ETlError seUnexpectedEndStorageContent. position is the
  // 1-based index just past the end marker.
  [[nodiscard]] static std::string ParsePEMString(std::string_view text, std::string_view label, size_t& position);
  // Data as lines of lineLength characters, each ended by a line feed; with backslash every
  // line but the last holds one character less followed by "\".
  void WriteBlockInPEMStyle(std::ostream& stream, std::span<const uint8_t> data, int32_t lineLength,
                            bool backslash);

  // Set by a store while it reads the item; while set the item is not saved back.
  bool Loading = false;

  [[nodiscard]] TCriticalSection& ItemLock() const { return FLock; }

protected:
  friend class TTlStorageList;
  // Copies the content of an item of the same class; nothing here.
  virtual void InternalAssign(const TTlStorageItem* source) { (void)source; }
  // Frees the content, under the item lock; nothing here.
  virtual void FreeData() {}
  // ETlError seInvalidObjectClass "Invalid object class: <expected> expected instead of
  // <source's class>".
  [[noreturn]] static void RaiseInvalidObjectClass(std::string_view expected, const TTlStorageItem* source);
  // A lazily built part: made available first, then built by build() once, under the item
  // lock.
  template <class T, class F>
  T& Cached(std::unique_ptr<T>& cache, F&& build) {
    CheckAvailable();
    std::lock_guard<TCriticalSection> lock(ItemLock());
    if (!cache) cache = build();
    return *cache;
  }
  // Sets the flag without loading or freeing anything (the decoders' final step).
  void SetReadyFlag(bool value) { FReady = value; }
  // The list the item sits in, set without any bookkeeping.
  void SetStorageListField(TTlStorageList* list) { FStorageList = list; }

private:
  TTlStorageList* FStorageList = nullptr;
  mutable TCriticalSection FLock;
  std::string FItemName;
  bool FReady = false;
  std::unique_ptr<TBytes> FPEMBuffer;
};

class TTlStorageList {
public:
  explicit TTlStorageList(TTlStorage* storage);
  virtual ~TTlStorageList();
  TTlStorageList(const TTlStorageList&) = delete;
  TTlStorageList& operator=(const TTlStorageList&) = delete;

  // The item class: a new item of it and an instance test (the class or a descendant).
  [[nodiscard]] virtual std::unique_ptr<TTlStorageItem> NewItem() const = 0;
  [[nodiscard]] virtual bool IsItemClass(const TTlStorageItem* item) const = 0;
  [[nodiscard]] virtual std::string_view GetItemClassName() const = 0;
  [[nodiscard]] virtual std::string GetItemDefName() const = 0;
  virtual void Flush();

  [[nodiscard]] TTlStorage* GetStorage() const { return FStorage; }
  // Frees every materialised item, last first, and removes all entries; the store keeps
  // its items.
  void ClearList();
  [[nodiscard]] int32_t GetCount() const;
  // The item of the entry, created and loaded on first access. Index out of range:
  // EListError.
  [[nodiscard]] TTlStorageItem* GetItem(int32_t index);
  // The first entry of that name (ASCII case-insensitive), materialised; nullptr if none.
  [[nodiscard]] TTlStorageItem* FindItem(std::string_view name);
  [[nodiscard]] int32_t IndexOf(const TTlStorageItem* item) const;
  // Takes ownership after the checks: wrong class ETlError seInvalidObjectClass, name
  // checks as CheckItemName, an item that cannot be made Ready seStorageNoSet; on any of
  // them the item is freed. The item is saved to the store, then appended.
  void Add(std::unique_ptr<TTlStorageItem> item, bool checkName);
  // Empty name in a list with a store: ETlError seObjNameMissing; with checkDuplicate an
  // existing entry of that name: seDuplicateObjName.
  void CheckItemName(std::string_view name, bool checkDuplicate) const;
  void RenameItem(TTlStorageItem* item, std::string_view newName);
  // Deletes the item from the store and the list and hands it back, detached.
  std::unique_ptr<TTlStorageItem> Remove(TTlStorageItem* item);
  // Deletes every item from the store and frees it.
  void Clear();
  // Rebuilds the entries from the names the store reports (not for memory stores).
  void Refresh();

  void SaveToStorage(TTlStorageItem* item);
  void LoadFromStorage(TTlStorageItem* item);
  void DeleteFromStorage(TTlStorageItem* item);
  void RenameInStorage(TTlStorageItem* item, std::string_view newName);
  void RenameInStorageIfExists(TTlStorageItem* item, std::string_view newName);

  [[nodiscard]] TCriticalSection& ListLock() const { return FLock; }

private:
  friend class TTlStorageItem;
  struct TEntry {
    std::string Name;
    std::unique_ptr<TTlStorageItem> Item;
  };
  int32_t IndexOfUnlocked(const TTlStorageItem* item) const;
  // Removes the object from its entry (the name stays) and hands it back.
  std::unique_ptr<TTlStorageItem> DetachUnlocked(const TTlStorageItem* item);

  TTlStorage* FStorage;
  mutable TCriticalSection FLock;
  std::vector<TEntry> FEntries;
};

class TTlKeyList;
class TTlCertificateList;
class TTlUserList;
class TTlCRLList;

// What a store reports for one item: its name and, when the store has it at hand, the
// item itself.
struct TTlStorageName {
  std::string Name;
  std::unique_ptr<TTlStorageItem> Item;
};

// The abstract store. Lists are created on first use and belong to the store.
class TTlStorage {
public:
  TTlStorage();
  virtual ~TTlStorage();
  TTlStorage(const TTlStorage&) = delete;
  TTlStorage& operator=(const TTlStorage&) = delete;

  virtual TTlKeyList* GetKeys();
  virtual TTlUserList* GetUsers();
  virtual TTlCertificateList* GetCertificates();
  virtual TTlCRLList* GetCRLs();
  // Frees the lists with their items; the next access builds them again.
  virtual void Invalidate();
  // Deletes the store's content from its medium (what that means is the store's own
  // rule); read-only store: ETlError seChangingReadOnlyStorage.
  void DeleteStorage();

  void Load(TTlStorageItem* item);
  // Read-only store: ETlError seChangingReadOnlyStorage before anything else.
  void Save(TTlStorageItem* item);
  void Delete(TTlStorageItem* item);
  void Rename(TTlStorageItem* item, std::string_view newName, bool check);
  // Clears names and lets the store fill it with the items of listClass.
  void GetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names);
  virtual void Flush();

  [[nodiscard]] bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  // A store kept in memory only: its lists are never refreshed from a medium.
  [[nodiscard]] virtual bool IsMemoryStorage() const { return false; }

  // Free notification: whoever keeps a plain pointer to the store (a TLS client) registers
  // a callback under a key of its own; the store calls every callback, with itself, when
  // it is destroyed, so the holder can drop the pointer. Registering the same key again
  // replaces its callback; RemoveFreeNotification withdraws it (unknown keys are ignored).
  void FreeNotification(const void* key, std::function<void(TTlStorage*)> callback);
  void RemoveFreeNotification(const void* key);

protected:
  virtual void InternalLoad(TTlStorageItem* item) = 0;
  virtual void InternalSave(TTlStorageItem* item) = 0;
  virtual void InternalDelete(TTlStorageItem* item) = 0;
  virtual void InternalRename(TTlStorageItem* item, std::string_view newName, bool check) = 0;
  virtual void InternalGetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) = 0;
  virtual void InternalDeleteStorage() = 0;
  void CheckReadOnly() const;

  mutable TCriticalSection FLock;

private:
  std::unique_ptr<TTlKeyList> FKeys;
  std::unique_ptr<TTlUserList> FUsers;
  std::unique_ptr<TTlCertificateList> FCertificates;
  std::unique_ptr<TTlCRLList> FCRLs;
  bool FReadOnly = false;
  std::vector<std::pair<const void*, std::function<void(TTlStorage*)>>> FFreeNotifications;
};

}  // namespace orv
