/*
 * Finds PEM blocks in text and keeps named items in lists that load them from a store on first
 * use. A call runs from an item through its list to the store, whose public methods take the
 * store's lock and hand on to the Internal methods of the concrete store. Each list entry pairs a
 * name with an object that may not exist yet; GetItem creates it and asks the store to fill it.
 * Locks go from list to store, not the other way, so the store fills and frees its lists with its
 * own lock released. Pointers to items and lists are borrowed and end when the owner drops the
 * object.
 */
#include "tls/certificates/TlStorage.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <ostream>

#include "base/Base.Strings.h"
#include "tls/certificates/TlCRL.h"
#include "tls/certificates/TlCertificate.h"
#include "tls/certificates/TlKeys.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

using TLockGuard = std::lock_guard<TCriticalSection>;

// ---- PEM blocks ----------------------------------------------------------------------------

std::optional<TTlPEMBlock> NextPEMBlock(std::string_view text, size_t from) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kEnd = "-----END ";
  constexpr std::string_view kDashes = "-----";
  // What an editor that saves UTF-8 may write first: a marker behind it still starts its line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // With a byte-order mark at offsets 0 to 2 and the marker at 3, at goes back to 0 and counts as
  // a line start.
  const auto startsLine = [&](size_t at) {
    if (at >= kByteOrderMark.size() && text.substr(at - kByteOrderMark.size(), kByteOrderMark.size()) == kByteOrderMark)
      at -= kByteOrderMark.size();
    return at == 0 || text[at - 1] == '\n';
  };
  // The rest of the line that starts at from (the whole rest of the text when it has no end).
  const auto lineFrom = [&](size_t at) {
    const size_t end = text.find('\n', at);
    return text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
  };
  for (size_t at = text.find(kBegin, std::min(from, text.size())); at != std::string_view::npos;
       at = text.find(kBegin, at + 1)) {
    if (!startsLine(at)) continue;
    const size_t labelStart = at + kBegin.size();
    // The search stays within the line, so dashes further down can't close an unfinished begin
    // marker and turn body text into a label.
    const size_t labelLength = lineFrom(labelStart).find(kDashes);
    if (labelLength == std::string_view::npos) continue;
    TTlPEMBlock block;
    block.Label = text.substr(labelStart, labelLength);
    // For "-----BEGIN A-----\nQQ==\n-----END A-----\n" the label starts at 11 and the body at 17.
    // The end marker is found 6 characters into the region, so its label starts at 17 + 6 + 9 =
    // 32, and Next is 32 + 1 + 5 = 38, the final line feed.
    const size_t bodyStart = labelStart + labelLength + kDashes.size();
    // The begin marker is its line: one that goes on with more than blanks (Base64 begun on it)
    // begins no block.
    const std::string_view after = lineFrom(bodyStart);
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass for
    // blanks. A carriage return (13) counts as a blank, so CRLF files work.
    if (std::any_of(after.begin(), after.end(), [](char c) { return static_cast<uint8_t>(c) >= 33; })) continue;
    // The next begin line ends the search for this block's end: a block never swallows the
    // one after it, and no stretch of text is searched again for every block before it.
    size_t cut = bodyStart;
    while ((cut = text.find(kBegin, cut)) != std::string_view::npos && !startsLine(cut)) ++cut;
    const std::string_view region =
        text.substr(bodyStart, (cut == std::string_view::npos ? text.size() : cut) - bodyStart);
    const size_t end = region.find(kEnd);
    // Without an end marker, end is npos and the body is the whole region; the block is still
    // returned, but with Complete left false.
    std::string_view body = region.substr(0, end);
    while (!body.empty() && static_cast<uint8_t>(body.front()) < 33) body.remove_prefix(1);
    while (!body.empty() && static_cast<uint8_t>(body.back()) < 33) body.remove_suffix(1);
    block.Body = body;
    if (end == std::string_view::npos) {
      // This is the next begin line or the end of the text. Next always lies past this block's
      // begin marker, so a loop that passes it back as from moves on and ends.
      block.Next = bodyStart + region.size();
      return block;
    }
    const size_t endLabelStart = bodyStart + end + kEnd.size();
    const size_t endLabelLength = lineFrom(endLabelStart).find(kDashes);
    if (endLabelLength == std::string_view::npos) {
      // An end marker that never closes: the text goes on after its line.
      block.Next = endLabelStart + lineFrom(endLabelStart).size();
      return block;
    }
    // A different end label still ends the block, and the search resumes behind that marker; only
    // Complete tells the caller that the body must not be used.
    block.Complete = text.substr(endLabelStart, endLabelLength) == block.Label;
    block.Next = endLabelStart + endLabelLength + kDashes.size();
    return block;
  }
  return std::nullopt;
}

// ---- TTlStorageItem -----------------------------------------------------------------------

TTlStorageItem::TTlStorageItem() = default;

// In a base destructor the virtual call below runs this class's SetStorageList, as the derived
// part is already gone.
TTlStorageItem::~TTlStorageItem() {
  // The owning list frees its items itself; an item that dies while still listed (a
  // caller holding a clone, a detached item) only has to drop the reference.
  if (FStorageList != nullptr) SetStorageList(nullptr);
}

// Setting true never sets FReady here: the store's load has to do it through SetReadyFlag. A list
// without a store loads nothing, so the flag stays false and the call ends in seStorageNoSet.
void TTlStorageItem::SetReady(bool value) {
  TLockGuard lock(FLock);
  if (value == FReady) return;
  if (value) {
    if (FStorageList == nullptr) throw ETlError(TTlErrorCode::seStorageNoSet);
    FStorageList->LoadFromStorage(this);
    if (!FReady) throw ETlError(TTlErrorCode::seStorageNoSet);
  } else {
    FreeData();
    FReady = false;
  }
}

void TTlStorageItem::RaiseInvalidObjectClass(std::string_view expected, const TTlStorageItem* source) {
  throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seInvalidObjectClass),
                            {expected, source == nullptr ? std::string_view("nil") : source->ClassName()},
                            TTlErrorCode::seInvalidObjectClass);
}

void TTlStorageItem::CheckAvailable() {
  SetReady(true);
  if (!FReady) {
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seObjNotReady), {ClassName()}, TTlErrorCode::seObjNotReady);
  }
}

void TTlStorageItem::SaveToStorageIfPossible() {
  // Loading keeps a store that is just filling the item from being asked to write it back, and an
  // item without a name has nothing to be stored under.
  if (!Loading && FReady && FStorageList != nullptr && !FItemName.empty()) FStorageList->SaveToStorage(this);
}

void TTlStorageItem::SetItemName(std::string_view name) {
  if (name == FItemName) return;
  // The list goes first because it may refuse the name or fail in the store; the exception then
  // leaves FItemName as it was.
  if (FStorageList != nullptr) FStorageList->RenameItem(this, name);
  FItemName = std::string(name);
}

// A non-null list moves the item out of its present list. Null only lets go of it: the list stops
// owning the object, and whoever holds the pointer must free it.
void TTlStorageItem::SetStorageList(TTlStorageList* list) {
  if (list == FStorageList) return;
  if (list != nullptr) {
    // Handing an item to a list by pointer only makes sense for an item that some list
    // owns; the ownership moves with Add.
    TTlStorageList* old = FStorageList;
    std::unique_ptr<TTlStorageItem> owned;
    if (old != nullptr) {
      TLockGuard oldLock(old->FLock);
      // Only the entry in the old list goes; the old store is not asked to delete its copy. The
      // old list's lock is released before Add takes the new one's, so the two are not held
      // together.
      owned = old->DetachUnlocked(this);
    }
    if (!owned) throw ETlError(TTlErrorCode::seInvalidInputArgs);
    // The item has no list at this point, so Add can't load it: it must be Ready already. If Add
    // throws, its parameter frees this very object, so no member may be touched after the call.
    list->Add(std::move(owned), true);
    return;
  }
  TLockGuard lock(FLock);
  TTlStorageList* old = FStorageList;
  {
    TLockGuard oldLock(old->FLock);
    // Releasing the pointer prevents a second delete when this runs from the destructor. The entry
    // stays with its name and no object, so a later GetItem creates a fresh one from the store.
    const int32_t index = old->IndexOfUnlocked(this);
    // The entry keeps its name; the object leaves it without being freed by the list.
    if (index >= 0) (void)old->FEntries[static_cast<size_t>(index)].Item.release();
  }
  FStorageList = nullptr;
}

void TTlStorageItem::Assign(const TTlStorageItem* source) {
  // The class names must be equal; a descendant of this class is refused too.
  if (source == nullptr || source->ClassName() != ClassName()) {
    throw ETlError::CreateFmt(ErrorMessage(TTlErrorCode::seAssignError),
                              {source == nullptr ? std::string_view("nil") : source->ClassName(), ClassName()},
                              TTlErrorCode::seAssignError);
  }
  SetReady(false);
  // FReady is false by now, so InternalAssign must set it again if the save below is to happen.
  InternalAssign(source);
  SaveToStorageIfPossible();
}

bool TTlStorageItem::Equals(const TTlStorageItem* item) const {
  return item != nullptr && item->ClassName() == ClassName();
}

std::unique_ptr<TTlStorageItem> TTlStorageItem::Clone() const {
  std::unique_ptr<TTlStorageItem> copy = Create();
  // The field is set directly because the copy has no list to tell. No class check is needed
  // before InternalAssign, as Create gives an item of the same class.
  copy->FItemName = FItemName;
  copy->InternalAssign(this);
  return copy;
}

std::string TTlStorageItem::GetObjDefName() const {
  const std::string_view name = ClassName();
  // The first three characters are dropped unseen; a class name of three or fewer gives an empty
  // string.
  return std::string(name.size() > 3 ? name.substr(3) : std::string_view());
}

std::string TTlStorageItem::ParsePEMString(std::string_view text, std::string_view label, size_t& position) {
  position = 0;
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  // Unlike NextPEMBlock, this accepts the marker anywhere in a line and looks for one given label
  // only.
  const size_t start = text.find(begin);
  if (start == std::string_view::npos) return {};
  const size_t bodyStart = start + begin.size();
  const size_t stop = text.find(end, bodyStart);
  if (stop == std::string_view::npos) throw ETlError(TTlErrorCode::seUnexpectedEndStorageContent);
  // For label "X" with the begin marker at 0 and "\nQQ==\n" as the body, stop is 17 + 6 = 23 and
  // the end marker has 15 characters, so position is 39, the 1-based place after character 38.
  position = stop + end.size() + 1;
  std::string_view body = text.substr(bodyStart, stop - bodyStart);
  while (!body.empty() && static_cast<uint8_t>(body.front()) < 33) body.remove_prefix(1);
  while (!body.empty() && static_cast<uint8_t>(body.back()) < 33) body.remove_suffix(1);
  return std::string(body);
}

void TTlStorageItem::WriteBlockInPEMStyle(std::ostream& stream, std::span<const uint8_t> data, int32_t lineLength,
                                          bool backslash) {
  constexpr size_t kBufferSize = 65536;
  // With backslash a line carries lineLength - 1 bytes, so a length of 1 would take nothing and
  // the loop would never advance.
  if (lineLength < 2) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  // The buffer stays with the item for later calls and no lock is taken here, so one item must not
  // be written by two threads at once.
  if (!FPEMBuffer) FPEMBuffer = std::make_unique<TBytes>(kBufferSize);
  TBytes& buffer = *FPEMBuffer;
  size_t used = 0;
  auto flush = [&] {
    stream.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(used));
    used = 0;
  };
  size_t pos = 0;
  const size_t line = static_cast<size_t>(lineLength);
  while (pos < data.size()) {
    const size_t rest = data.size() - pos;
    const bool last = rest <= line;
    // Ten bytes at length 4 give lines of 4, 4 and 2. With backslash they give 3 and 3, each
    // followed by the backslash, then 4: the last line needs no mark and may use the full length.
    const size_t take = last ? rest : (backslash ? line - 1 : line);
    // The 2 leaves room for the backslash and the line feed.
    if (used + take + 2 > buffer.size()) flush();
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), take, buffer.begin() + static_cast<std::ptrdiff_t>(used));
    used += take;
    if (!last && backslash) buffer[used++] = '\\';
    buffer[used++] = '\n';
    pos += take;
  }
  flush();
}

// ---- TTlStorageList -----------------------------------------------------------------------

TTlStorageList::TTlStorageList(TTlStorage* storage) : FStorage(storage) {}

TTlStorageList::~TTlStorageList() { ClearList(); }

void TTlStorageList::Flush() {
  if (FStorage != nullptr) FStorage->Flush();
}

void TTlStorageList::ClearList() {
  TLockGuard lock(FLock);
  while (!FEntries.empty()) {
    std::unique_ptr<TTlStorageItem> item = std::move(FEntries.back().Item);
    FEntries.pop_back();
    // Clearing the field first keeps the item's destructor from calling back into this list to
    // detach itself. The item is then freed at the end of this pass, and pointers to it that
    // GetItem gave out are dead.
    if (item) item->SetStorageListField(nullptr);
  }
}

int32_t TTlStorageList::GetCount() const {
  TLockGuard lock(FLock);
  return static_cast<int32_t>(FEntries.size());
}

TTlStorageItem* TTlStorageList::GetItem(int32_t index) {
  TLockGuard lock(FLock);
  if (index < 0 || static_cast<size_t>(index) >= FEntries.size()) {
    throw EListError(Format("List index out of bounds (%d)", {index}));
  }
  TEntry& entry = FEntries[static_cast<size_t>(index)];
  if (entry.Item) {
    entry.Item->SetStorageListField(this);
    return entry.Item.get();
  }
  std::unique_ptr<TTlStorageItem> item = NewItem();
  item->SetStorageListField(this);
  // SetItemName would start a rename in the store, so the name is written straight to the field.
  // List and name have to be there before the load, since the store gets nothing but the item.
  item->FItemName = entry.Name;
  TTlStorageItem* raw = item.get();
  entry.Item = std::move(item);
  LoadFromStorage(raw);
  return raw;
}

TTlStorageItem* TTlStorageList::FindItem(std::string_view name) {
  TLockGuard lock(FLock);
  for (size_t i = 0; i < FEntries.size(); ++i) {
    // GetItem takes FLock again on the same thread, so this relies on TCriticalSection being
    // re-entrant.
    if (SameText(FEntries[i].Name, name)) return GetItem(static_cast<int32_t>(i));
  }
  return nullptr;
}

// The caller holds FLock. Null would match the first entry whose object is not yet created, which
// is why RenameItem and Remove turn null away beforehand.
int32_t TTlStorageList::IndexOfUnlocked(const TTlStorageItem* item) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (FEntries[i].Item.get() == item) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t TTlStorageList::IndexOf(const TTlStorageItem* item) const {
  TLockGuard lock(FLock);
  return IndexOfUnlocked(item);
}

std::unique_ptr<TTlStorageItem> TTlStorageList::DetachUnlocked(const TTlStorageItem* item) {
  const int32_t index = IndexOfUnlocked(item);
  if (index < 0) return nullptr;
  std::unique_ptr<TTlStorageItem> out = std::move(FEntries[static_cast<size_t>(index)].Item);
  // The whole entry goes, name included, unlike SetStorageList(nullptr), which leaves the name
  // behind. The caller must hold FLock.
  FEntries.erase(FEntries.begin() + index);
  out->SetStorageListField(nullptr);
  return out;
}

void TTlStorageList::Add(std::unique_ptr<TTlStorageItem> item, bool checkName) {
  if (!item) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  if (!IsItemClass(item.get())) TTlStorageItem::RaiseInvalidObjectClass(GetItemClassName(), item.get());
  TLockGuard lock(FLock);
  // With checkName false only the duplicate test is skipped; a list with a store still refuses an
  // empty name.
  CheckItemName(item->GetItemName(), checkName);
  item->SetReady(true);
  // Saving comes before appending, so a store that refuses the item leaves the list unchanged.
  SaveToStorage(item.get());
  {
    TLockGuard itemLock(item->FLock);
    item->SetStorageListField(this);
  }
  std::string name = item->GetItemName();
  FEntries.push_back({std::move(name), std::move(item)});
}

void TTlStorageList::CheckItemName(std::string_view name, bool checkDuplicate) const {
  if (name.empty() && FStorage != nullptr) throw ETlError(TTlErrorCode::seObjNameMissing);
  if (!checkDuplicate) return;
  TLockGuard lock(FLock);
  for (const TEntry& entry : FEntries) {
    // The comparison ignores ASCII case, so "Root" and "ROOT" can't both be in one list when
    // duplicates are checked.
    if (SameText(entry.Name, name)) throw ETlError(TTlErrorCode::seDuplicateObjName);
  }
}

void TTlStorageList::RenameItem(TTlStorageItem* item, std::string_view newName) {
  if (item == nullptr) throw ETlError(TTlErrorCode::seInvalidInputArgs);
  TLockGuard lock(FLock);
  CheckItemName(newName, true);
  const int32_t index = IndexOfUnlocked(item);
  if (index < 0) {
    // An item not in this list has no entry to rename; if Ready, it is saved under the new name.
    if (item->GetReady()) {
      item->FItemName = std::string(newName);
      SaveToStorage(item);
    }
    return;
  }
  if (!item->GetItemName().empty()) {
    // The store still sees the old name in the item and gets the new one as an argument.
    // SetItemName updates the item's own field after this method returns.
    if (FStorage != nullptr) FStorage->Rename(item, newName, item->GetReady());
  } else if (item->GetReady()) {
    // An item without a name was not stored under one, so this is a first save, and the name must
    // be in place before it.
    item->FItemName = std::string(newName);
    SaveToStorage(item);
  }
  FEntries[static_cast<size_t>(index)].Name = std::string(newName);
}

std::unique_ptr<TTlStorageItem> TTlStorageList::Remove(TTlStorageItem* item) {
  if (item == nullptr) return nullptr;
  TLockGuard lock(FLock);
  if (IndexOfUnlocked(item) < 0) return nullptr;
  // The store goes first: if it throws, as a read-only one does, the entry stays. A caller that
  // ignores the returned pointer frees the item.
  DeleteFromStorage(item);
  return DetachUnlocked(item);
}

void TTlStorageList::Clear() {
  TLockGuard lock(FLock);
  while (!FEntries.empty()) {
    // Deleting needs an object, so entries never accessed are created and loaded just to be
    // removed. Going from the end spares the vector from shifting entries.
    TTlStorageItem* last = GetItem(static_cast<int32_t>(FEntries.size()) - 1);
    std::unique_ptr<TTlStorageItem> removed = Remove(last);
  }
}

void TTlStorageList::Refresh() {
  // The entries of a memory store have no medium to be rebuilt from, so clearing them would lose
  // them.
  if (FStorage == nullptr || FStorage->IsMemoryStorage()) return;
  ClearList();
  std::vector<TTlStorageName> names;
  // If the store throws here, the list has already been cleared and stays empty.
  FStorage->GetNames(*this, names);
  TLockGuard lock(FLock);
  for (TTlStorageName& name : names) {
    // A name that comes without an item stays a bare entry until GetItem creates the object.
    if (name.Item) name.Item->SetStorageListField(this);
    FEntries.push_back({std::move(name.Name), std::move(name.Item)});
  }
}

void TTlStorageList::SaveToStorage(TTlStorageItem* item) {
  if (FStorage != nullptr && item != nullptr) FStorage->Save(item);
}

void TTlStorageList::LoadFromStorage(TTlStorageItem* item) {
  if (FStorage != nullptr && item != nullptr) FStorage->Load(item);
}

void TTlStorageList::DeleteFromStorage(TTlStorageItem* item) {
  if (FStorage != nullptr && item != nullptr) FStorage->Delete(item);
}

void TTlStorageList::RenameInStorage(TTlStorageItem* item, std::string_view newName) {
  if (FStorage != nullptr && item != nullptr) FStorage->Rename(item, newName, true);
}

void TTlStorageList::RenameInStorageIfExists(TTlStorageItem* item, std::string_view newName) {
  if (FStorage != nullptr && item != nullptr) FStorage->Rename(item, newName, false);
}

// ---- TTlStorage ---------------------------------------------------------------------------

TTlStorage::TTlStorage() = default;

TTlStorage::~TTlStorage() {
  std::vector<std::pair<const void*, std::function<void(TTlStorage*)>>> notifications;
  {
    TLockGuard lock(FLock);
    // The swap lets the callbacks run without the lock, and one that calls RemoveFreeNotification
    // can't disturb the loop.
    notifications.swap(FFreeNotifications);
  }
  // A holder's callback only drops its pointer; nothing it does may stop the destruction.
  for (auto& [key, callback] : notifications) {
    try {
      if (callback) callback(this);
    } catch (...) {
    }
  }
  // Overrides are out of reach in this destructor, so a subclass with its own Invalidate calls it
  // from its own destructor. Freeing the lists makes no call to the store, whose Internal methods
  // are gone by now.
  TTlStorage::Invalidate();
}

void TTlStorage::FreeNotification(const void* key, std::function<void(TTlStorage*)> callback) {
  TLockGuard lock(FLock);
  for (auto& entry : FFreeNotifications) {
    if (entry.first == key) {
      entry.second = std::move(callback);
      return;
    }
  }
  FFreeNotifications.emplace_back(key, std::move(callback));
}

void TTlStorage::RemoveFreeNotification(const void* key) {
  TLockGuard lock(FLock);
  std::erase_if(FFreeNotifications, [key](const auto& entry) { return entry.first == key; });
}

namespace {
// Makes a storage's list on first use. The list is filled before it is published and outside
// the storage's lock, because filling takes the list's lock and then the storage's; a list
// made by a thread that lost the race is freed after the storage's lock is released.
template <class TList>
TList* PublishList(TTlStorage* storage, TCriticalSection& lock, std::unique_ptr<TList>& slot) {
  {
    TLockGuard guard(lock);
    if (slot) return slot.get();
  }
  auto fresh = std::make_unique<TList>(storage);
  // A list whose filling failed is kept all the same (the failure is reported once).
  std::exception_ptr failure;
  try {
    fresh->Refresh();
  } catch (...) {
    failure = std::current_exception();
  }
  TList* result;
  {
    TLockGuard guard(lock);
    if (!slot) slot = std::move(fresh);
    result = slot.get();
  }
  // Only the caller whose own filling failed gets the exception. Later callers get the list in the
  // slot, perhaps empty, until Invalidate drops it.
  if (failure) std::rethrow_exception(failure);
  return result;
}
}  // namespace

TTlKeyList* TTlStorage::GetKeys() { return PublishList(this, FLock, FKeys); }

TTlUserList* TTlStorage::GetUsers() { return PublishList(this, FLock, FUsers); }

TTlCertificateList* TTlStorage::GetCertificates() { return PublishList(this, FLock, FCertificates); }

TTlCRLList* TTlStorage::GetCRLs() { return PublishList(this, FLock, FCRLs); }

void TTlStorage::DeleteStorage() {
  CheckReadOnly();
  // No lock is held here: an override may clear a list, which takes the list's lock before the
  // store's.
  InternalDeleteStorage();
}

void TTlStorage::Invalidate() {
  // The lists are freed outside the storage's lock: a list saving an item holds its own lock
  // and then takes the storage's, so the two must never be taken the other way round.
  decltype(FKeys) keys;
  decltype(FUsers) users;
  decltype(FCertificates) certificates;
  decltype(FCRLs) crls;
  {
    // Moving leaves the members null, so the next getter builds new lists. The old ones die with
    // the locals at the end of the function, after this lock is released, and their pointers with
    // them.
    TLockGuard lock(FLock);
    keys = std::move(FKeys);
    users = std::move(FUsers);
    certificates = std::move(FCertificates);
    crls = std::move(FCRLs);
  }
}

void TTlStorage::Load(TTlStorageItem* item) {
  // Usually reached with the list's or the item's lock already held, so InternalLoad must not wait
  // for another thread that needs either. Reading is allowed on a read-only store.
  TLockGuard lock(FLock);
  InternalLoad(item);
}

void TTlStorage::CheckReadOnly() const {
  if (FReadOnly) throw ETlError(TTlErrorCode::seChangingReadOnlyStorage);
}

void TTlStorage::Save(TTlStorageItem* item) {
  CheckReadOnly();
  TLockGuard lock(FLock);
  InternalSave(item);
}

void TTlStorage::Delete(TTlStorageItem* item) {
  CheckReadOnly();
  TLockGuard lock(FLock);
  InternalDelete(item);
}

void TTlStorage::Rename(TTlStorageItem* item, std::string_view newName, bool check) {
  CheckReadOnly();
  TLockGuard lock(FLock);
  InternalRename(item, newName, check);
}

void TTlStorage::GetNames(const TTlStorageList& list, std::vector<TTlStorageName>& names) {
  TLockGuard lock(FLock);
  names.clear();
  InternalGetNames(list, names);
}

// There is nothing to write out at this level, but a read-only store still answers with an
// exception.
void TTlStorage::Flush() { CheckReadOnly(); }

void TTlStorage::SetReadOnly(bool value) {
  if (value == FReadOnly) return;
  FReadOnly = value;
  // A real change of the flag drops all four lists, so lists and items fetched before it must be
  // fetched again.
  Invalidate();
}

}  // namespace orv
