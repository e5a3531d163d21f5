// Shared vocabulary of the TLS stack: byte arrays, the selectors that keys, certificates,
// cipher suites and handshakes exchange, method references, and the owned collection that
// holds the client component's cipher-suite list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

using TBytes = std::vector<uint8_t>;
// UTF-16 text (the run-time library's WideString).
using WideString = std::u16string;

// Protocol versions; ordinals are stored (a set of them is one byte, bit n = ordinal n).
enum class TTlSSLProtocol : uint8_t { spSsl3 = 0, spTls1, spTls11, spTls12, spTls13 };

// The digest selector; values are stored and compared across the stack.
enum class TTlHashAlgorithm : uint8_t {
  haNone = 0,
  haSHA1 = 1,
  haSHA256 = 2,
  haSHA512 = 3,
  haSHA224 = 4,
  haSHA384 = 5,
  haMD5 = 6,
  haMD4 = 7,
  haMD2 = 8,
};

// Public-key algorithms of keys and certificates.
enum class TTlAsymmetricAlgorithm : uint8_t { aaDSA = 0, aaRSA = 1, aaEC = 2 };

// Padding of RSA operations; signatures of DSA, ECDSA and Ed25519 carry pmNone.
enum class TTlPaddingMode : uint8_t {
  pmPKCS1Signature = 0,   // EMSA-PKCS1-v1_5, block type 1
  pmPKCS1Encryption = 1,  // EME-PKCS1-v1_5, block type 2
  pmOAEP = 2,
  pmPSS = 3,
  pmNone = 4,  // raw
};

// A method reference: code plus the object it runs on, comparable like Pascal's TMethod
// (equal when both the code and the data are equal). Make one with Of<&T::Method>(obj).
struct TThreadMethod {
  void (*Code)(void*) = nullptr;
  void* Data = nullptr;

  template <auto Method, class T>
  [[nodiscard]] static TThreadMethod Of(T* object) {
    return {[](void* data) { (static_cast<T*>(data)->*Method)(); }, object};
  }
  [[nodiscard]] bool Assigned() const { return Code != nullptr; }
  void operator()() const { Code(Data); }
};

class TTlCollection;

// An item of a TTlCollection; AsString is the item's text form (empty here).
class TTlCollectionItem {
public:
  virtual ~TTlCollectionItem() = default;
  [[nodiscard]] virtual std::string GetAsString() const { return {}; }
  virtual void SetAsString(std::string_view value) { (void)value; }
  // Copies the content of another item of the same kind; the base refuses (ETlError 6).
  virtual void Assign(const TTlCollectionItem& source);
  [[nodiscard]] virtual std::string_view ClassName() const { return "TTlCollectionItem"; }

  [[nodiscard]] TTlCollection* Collection() const { return FCollection; }
  // Tells the collection that this item changed (OnUpdate with Sender = the collection).
  void Changed();

private:
  friend class TTlCollection;
  TTlCollection* FCollection = nullptr;
};

// An owned collection of items created by one factory (the item class). Adding, deleting
// and clearing notify through Update(nullptr) unless an update is in progress; Update
// calls OnUpdate when it is assigned and does nothing else.
class TTlCollection {
public:
  using TItemFactory = std::function<std::unique_ptr<TTlCollectionItem>()>;

  TTlCollection(void* owner, TItemFactory itemClass);
  virtual ~TTlCollection();
  TTlCollection(const TTlCollection&) = delete;
  TTlCollection& operator=(const TTlCollection&) = delete;

  [[nodiscard]] void* Owner() const { return FOwner; }
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Throws EListError for an index outside 0..Count-1.
  [[nodiscard]] TTlCollectionItem& Items(int32_t index) const;
  TTlCollectionItem& Add();
  void Delete(int32_t index);
  void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  // Replaces the items by new ones assigned from the source's items.
  virtual void Assign(const TTlCollection& source);
  virtual void Update(TTlCollectionItem* item);

  std::function<void(TTlCollection* sender)> OnUpdate;

private:
  friend class TTlCollectionItem;
  void Changed();

  void* FOwner;
  TItemFactory FItemClass;
  std::vector<std::unique_ptr<TTlCollectionItem>> FItems;
  int32_t FUpdateCount = 0;
};

}  // namespace orv
