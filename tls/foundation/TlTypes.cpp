/*
 * Implements the owned collection and how it reports changes. The factory makes each item, Add
 * gives it a pointer back to its collection, and items and collection both report through Update.
 * BeginUpdate and EndUpdate move a shared counter; while it is not zero nothing is reported, and
 * the EndUpdate that returns it to zero sends one notification for the whole batch.
 */
#include "tls/foundation/TlTypes.h"

#include "base/Base.Format.h"
#include "tls/foundation/TlUtils.h"

namespace orv {

void TTlCollectionItem::Assign(const TTlCollectionItem& source) {
  throw ETlError::CreateFmt(SCErrorMessages[size_t(TTlErrorCode::seAssignError)],
                            {source.ClassName(), ClassName()}, TTlErrorCode::seAssignError);
}

void TTlCollectionItem::Changed() {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(this);
}

TTlCollection::TTlCollection(void* owner, TItemFactory itemClass)
    : FOwner(owner), FItemClass(std::move(itemClass)) {}

TTlCollection::~TTlCollection() = default;

TTlCollectionItem& TTlCollection::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", {index}));
  return *FItems[static_cast<size_t>(index)];
}

TTlCollectionItem& TTlCollection::Add() {
  std::unique_ptr<TTlCollectionItem> item = FItemClass();
  item->FCollection = this;
  FItems.push_back(std::move(item));
  Changed();
  return *FItems.back();
}

void TTlCollection::Delete(int32_t index) {
  (void)Items(index);
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TTlCollection::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TTlCollection::EndUpdate() {
  --FUpdateCount;
  Changed();
}

void TTlCollection::Assign(const TTlCollection& source) {
  // Clear would destroy the items about to be copied.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (const auto& item : source.FItems) Add().Assign(*item);
  } catch (...) {
    // The counter must come down on failure too, or later changes would go unreported.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TTlCollection::Update(TTlCollectionItem* item) {
  (void)item;
  if (OnUpdate) OnUpdate(this);
}

void TTlCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

}  // namespace orv
