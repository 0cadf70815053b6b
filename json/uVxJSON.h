#pragma once
// The JSON document library: values, the balanced name index of objects, the reader
// (TvxJSON::ParseText, TvxJSON::ParseUtf8) and the writer (TvxJSON::GenerateText,
// TvxJSON::GenerateUtf8). This is the one header a user of the library includes.
//
// Ownership: a container owns its elements and a pair owns its value. Whatever a caller
// receives as std::unique_ptr is the caller's; raw pointers returned by look-ups give access
// without ownership and stay valid while the owning tree is unchanged.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/UString.h"
#include "rtl/Variant.h"

using WideString = rtl::UString;

enum TvxJSONtypes : uint8_t {
  jsBase = 0,
  jsNumber = 1,
  jsString = 2,
  jsBoolean = 3,
  jsNull = 4,
  jsList = 5,
  jsObject = 6,
};

// ---------------------------------------------------------------------------------------------
namespace vxjson {
class NameRef;
}  // namespace vxjson

// Balanced name index: an AA tree over a shared sentinel that maps names to non-negative keys.
// Names compare code unit by code unit (unsigned), the shorter prefix first.

struct TvxBalNode {
  TvxBalNode* left;
  TvxBalNode* right;
  uint8_t level;
  int32_t key;
  WideString nm;

  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};
using PvxBalNode = TvxBalNode*;

class TvxBalTree {
 public:
  TvxBalTree();
  virtual ~TvxBalTree();
  TvxBalTree(const TvxBalTree&) = delete;
  TvxBalTree& operator=(const TvxBalTree&) = delete;

  // Records ws -> x (x >= 0) and answers true when ws is absent; answers false otherwise.
  bool Insert(rtl::UStringView ws, int32_t x);
  // Removes ws, lowers by one every key greater than its key and answers true; false when absent.
  bool Delete(rtl::UStringView ws);
  // The key of ws, or -1.
  int32_t IndexOf(rtl::UStringView ws) const;
  // The same for a pair's name as the library keeps it (json/detail/Storage.h): compared as
  // it is, without making its UTF-16 text.
  bool Insert(const vxjson::NameRef& name, int32_t x);
  int32_t IndexOf(const vxjson::NameRef& name) const;
  void Clear();
  // "Balanced tree root node level is %d".
  WideString counters() const;

  // Read access for diagnostics and tests.
  const TvxBalNode* Root() const { return froot; }
  const TvxBalNode* Sentinel() const { return fbottom; }
  bool Empty() const { return froot == fbottom; }

 private:
  template <typename Key>
  bool InsertAt(PvxBalNode& t, const Key& ws, int32_t x);
  template <typename Key>
  int32_t Find(const Key& ws) const;
  bool DeleteAt(PvxBalNode& t, rtl::UStringView ws);
  void Skew(PvxBalNode& t);
  void Split(PvxBalNode& t);
  void Renumber(PvxBalNode t, int32_t above);
  void FreeNodes(PvxBalNode t);

  PvxBalNode fdeleted;
  PvxBalNode flast;
  TvxBalNode fsentinel;  // owned sentinel storage; fbottom points here
  PvxBalNode fbottom;
  PvxBalNode froot;
};

// ---------------------------------------------------------------------------------------------
// Values.

class TvxJSONbase;
class TvxJSONlist;

namespace vxjson::detail {
// What the library's own code takes a value for: the library class it is or derives from.
enum class ValueKind : uint8_t { Nothing, Number, String, Boolean, Null, List, Pair, Object };
}  // namespace vxjson::detail

class TvxJSONobject;
class TvxJSONobjectmethod;
struct TvxJSONAccess;  // the library's own code (reader) sets fields directly through this
// Frees trees without recursion (json/detail/FreeWork.h).
struct TvxJSONFreeWork;

// Callback of ForEach: the element's name (decimal position in a list, the pair's name in an
// object), the element (never null), the user data, and Continue (enters true; set it to false
// to stop). An empty std::function is "unset".
using TvxJSONFuncEnum =
    std::function<void(const WideString& ElName, TvxJSONbase* Elem, void* data, bool& Continue)>;

class TvxJSONbase {
 public:
  TvxJSONbase() = default;
  virtual ~TvxJSONbase() = default;
  TvxJSONbase(const TvxJSONbase&) = delete;
  TvxJSONbase& operator=(const TvxJSONbase&) = delete;

  // Properties.
  int Count() const { return ReadCount(); }
  rtl::Variant Value() const { return ReadValue(); }
  void SetValue(const rtl::Variant& v) { WriteValue(v); }

  virtual rtl::Variant ReadValue() const;          // null
  virtual void WriteValue(const rtl::Variant& v);  // nothing
  virtual TvxJSONbase* Item(int idx) const;        // none
  // A container with 0 <= idx < Count frees what idx holds and takes obj (which may be null);
  // the result is then null. Anywhere else obj stays with the caller and comes back as the
  // result.
  [[nodiscard]] virtual std::unique_ptr<TvxJSONbase> SetItem(int idx,
                                                             std::unique_ptr<TvxJSONbase> obj);
  virtual int ReadCount() const;                         // 0
  virtual TvxJSONbase* Member(const rtl::Variant& key);  // the value itself
  virtual TvxJSONtypes SelfType() const { return StaticSelfType(); }
  virtual WideString SelfTypeName() const { return StaticSelfTypeName(); }

  // Class-level type tags.
  static TvxJSONtypes StaticSelfType() { return jsBase; }
  static WideString StaticSelfTypeName() { return u"jsBase"; }

  // Values live in a pool of fixed-size blocks (plain heap under the sanitizers).
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  friend struct TvxJSONAccess;
  friend struct TvxJSONFreeWork;
  friend class TvxJSONobjectmethod;
  // The one way the library tells values apart (the writer, the typed getters, the object's
  // name look-ups): a class derived by a user is taken for the library class it derives from.
  virtual vxjson::detail::ValueKind Kind() const noexcept {
    return vxjson::detail::ValueKind::Nothing;
  }
  // True when deleting this value directly could free more than one level below it.
  virtual bool HoldsNested() const noexcept { return false; }
  // True when this value owns any other value.
  virtual bool OwnsValues() const noexcept { return false; }
  // Hands every value this one owns to work, leaving this one owning nothing.
  virtual void ReleaseValues(TvxJSONFreeWork& work) noexcept;
};

namespace vxjson::detail {
class WideNumber;
class DecimalNumber;
}  // namespace vxjson::detail

class TvxJSONnumber : public TvxJSONbase {
 public:
  TvxJSONnumber() = default;
  static std::unique_ptr<TvxJSONnumber> Generate(long double AValue);

  // The double nearest to the value; EOverflow when it lies beyond the range of a double.
  rtl::Variant ReadValue() const override;
  void WriteValue(const rtl::Variant& v) override;  // converted to double
  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsNumber; }
  static WideString StaticSelfTypeName() { return u"jsNumber"; }

  // The value, with all of its extended precision.
  long double AsExtended() const noexcept;

 private:
  friend struct TvxJSONAccess;
  friend class vxjson::detail::WideNumber;
  friend class vxjson::detail::DecimalNumber;
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::Number;
  }

  // A value that a double holds exactly is kept as that double, so most numbers take half the
  // room an extended value would. A decimal fraction read from text keeps its digits here
  // (vxjson::detail::DecimalNumber); any other value is kept by vxjson::detail::WideNumber.
  // Both derive from this class and use these eight bytes.
  double FValue = 0;
};

class TvxJSONstring : public TvxJSONbase {
 public:
  TvxJSONstring() noexcept = default;
  // Inline: freeing a tree ends many strings, most of them kept in the value.
  ~TvxJSONstring() override {
    if (Form() != kNear) FreeText();
  }
  static std::unique_ptr<TvxJSONstring> Generate(WideString wsValue);

  rtl::Variant ReadValue() const override;
  void WriteValue(const rtl::Variant& v) override;  // converted to text; null gives ""
  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsString; }
  static WideString StaticSelfTypeName() { return u"jsString"; }

  // A string read from UTF-8 keeps its bytes until its text is first asked for here; it is
  // widened then, once. (So this may change the storage: one tree is used by one thread at a
  // time.)
  const WideString& Text() const {
    if (Form() != kWide) Widen();
    const WideString* w = WidePtr();
    return w != nullptr ? *w : EmptyText();
  }

 private:
  friend struct TvxJSONAccess;
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::String;
  }
  // The text in UTF-16, widened now if it is kept as bytes.
  WideString& Wide() {
    if (Form() != kWide) Widen();
    WideString* w = WidePtr();
    return w != nullptr ? *w : MakeWide();
  }
  void Widen() const;
  static const WideString& EmptyText() noexcept;
  // Keeps n bytes as the text, in place of the (empty, wide) text held: ASCII, or (nonAscii)
  // well-formed UTF-8. readable: how many bytes from p may be read (at least n).
  void SetBytes(const char* p, std::size_t n, bool nonAscii, std::size_t readable) {
    // The reader's usual case, inline: a new value and a short text, copied whole where it can
    // be (the bytes past it in the value are never read as text).
    if (n - 1 < kNearBytes && readable >= kNearBytes && fMeta == kWide && WidePtr() == nullptr) {
      std::memcpy(fRaw, p, kNearBytes);
      fMeta = static_cast<uint8_t>(kNear | (nonAscii ? kNonAsciiBit : 0) | (n << kNearShift));
      return;
    }
    SetOtherBytes(p, n, nonAscii);
  }
  void SetOtherBytes(const char* p, std::size_t n, bool nonAscii);
  // Takes over a pooled block (PoolAllocateNarrow(n)) of n > kNearBytes bytes as the text, in
  // place of the empty text held.
  void AdoptFar(char* bytes, std::size_t n, bool nonAscii) noexcept;
  // Frees the block of far bytes or the wide text.
  void FreeText() noexcept;
  // A pooled text of its own for a value that holds none yet (the empty text).
  WideString& MakeWide();

  // Sixteen bytes after the vtable: bytes up to kNearBytes sit in the value itself, the last byte
  // telling the form (and for near bytes their count). Longer bytes take a block of their own,
  // its address and size (56 bits) in fRaw; UTF-16 text is a pooled WideString whose address is
  // there, null for the empty text.
  static constexpr std::size_t kNearBytes = 15;
  static constexpr uint8_t kWide = 0, kNear = 1, kFar = 2;
  static constexpr uint8_t kFormMask = 3, kNonAsciiBit = 4;
  static constexpr unsigned kNearShift = 3;
  uint8_t Form() const noexcept { return fMeta & kFormMask; }
  bool NonAscii() const noexcept { return (fMeta & kNonAsciiBit) != 0; }
  std::size_t NearSize() const noexcept { return fMeta >> kNearShift; }
  char* FarBytes() const noexcept {
    char* p;
    std::memcpy(&p, fRaw, sizeof p);
    return p;
  }
  std::size_t FarSize() const noexcept {
    uint64_t n = 0;
    if constexpr (sizeof(char*) == 8 && std::endian::native == std::endian::little) {
      // One load of the byte before the size with it: the writer asks for every long string.
      std::memcpy(&n, fRaw + kNearBytes - 8, 8);
      return static_cast<std::size_t>(n >> 8);
    }
    for (std::size_t i = kNearBytes; i-- > sizeof(char*);) n = (n << 8) | fRaw[i];
    return static_cast<std::size_t>(n);
  }
  WideString* WidePtr() const noexcept {
    WideString* w;
    std::memcpy(&w, fRaw, sizeof(void*));
    return w;
  }
  void SetWidePtr(WideString* w) const noexcept { std::memcpy(fRaw, &w, sizeof(void*)); }

  // The text (FValue): mutable, as Text widens it.
  alignas(void*) mutable unsigned char fRaw[kNearBytes] = {};
  mutable uint8_t fMeta = kWide;
};
static_assert(sizeof(void*) != 8 || sizeof(TvxJSONstring) == 24, "a string value is 24 bytes");

class TvxJSONboolean : public TvxJSONbase {
 public:
  TvxJSONboolean() = default;
  static std::unique_ptr<TvxJSONboolean> Generate(bool AValue);

  rtl::Variant ReadValue() const override;
  void WriteValue(const rtl::Variant& v) override;  // converted to boolean
  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsBoolean; }
  static WideString StaticSelfTypeName() { return u"jsBoolean"; }

  bool AsBoolean() const { return FValue; }

 private:
  friend struct TvxJSONAccess;
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::Boolean;
  }
  bool FValue = false;
};

class TvxJSONnull : public TvxJSONbase {
 public:
  TvxJSONnull() = default;
  rtl::Variant ReadValue() const override;  // null
  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsNull; }
  static WideString StaticSelfTypeName() { return u"jsNull"; }

 private:
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::Null;
  }
};

#include "json/detail/Storage.h"  // needs TvxJSONbase complete

// A name/value pair: the element of an object.
class TvxJSONobjectmethod : public TvxJSONbase {
 public:
  TvxJSONobjectmethod() = default;
  ~TvxJSONobjectmethod() override;
  static std::unique_ptr<TvxJSONobjectmethod> Generate(WideString aname,
                                                       std::unique_ptr<TvxJSONbase> aobj);

  TvxJSONbase* ObjValue() const { return FValue.get(); }
  const WideString& Name() const { return FName.Text(); }
  // Renames a pair that no object holds. A pair held by an object is renamed through
  // TvxJSONobject::SetNameAt, which keeps the object's name index in step; renaming it here
  // raises rtl::Exception.
  void SetName(WideString aname);

 private:
  friend struct TvxJSONAccess;
  friend struct TvxJSONFreeWork;
  friend class TvxJSONobject;
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::Pair;
  }
  bool HoldsNested() const noexcept override;
  bool OwnsValues() const noexcept override { return FValue.Owned() != nullptr; }
  void ReleaseValues(TvxJSONFreeWork& work) noexcept override;

  // An object holds this pair: kept in the name's spare bit.
  void MarkHeld() noexcept { FName.SetFlag(true); }

  vxjson::ValueSlot FValue;
  vxjson::NameRef FName;
};

class TvxJSONcustomlist : public TvxJSONbase {
 public:
  TvxJSONcustomlist() = default;
  // Frees every element, without recursion. Inline: freeing a tree ends each container it
  // has emptied itself, and a call per container would cost more than the test.
  ~TvxJSONcustomlist() override {
    if (!fList.empty()) FreeElements(*this);
  }

  TvxJSONbase* Item(int idx) const override;
  [[nodiscard]] std::unique_ptr<TvxJSONbase> SetItem(int idx,
                                                     std::unique_ptr<TvxJSONbase> obj) override;
  int ReadCount() const override;
  TvxJSONbase* Member(const rtl::Variant& key) override;

  // Sets ElName to the decimal position and returns Item(idx); objects override.
  virtual TvxJSONbase* EnumElement(int idx, WideString& ElName) const;

  // Typed getters by position (see TvxJSONobject for the object's reading through names).
  // A missing element gives 0 / "" / false; an element of another class raises EInvalidCast.
  virtual int32_t getInt(int idx) const;
  virtual WideString getString(int idx) const;
  virtual WideString getWideString(int idx) const;
  virtual double getDouble(int idx) const;
  virtual bool getBoolean(int idx) const;

  void ForEach(const TvxJSONFuncEnum& fnCallBack, void* pUserData) const;

 protected:
  // -1 for null; otherwise appends and returns the new position.
  virtual int AddItem(std::unique_ptr<TvxJSONbase> obj);
  // Frees the element at idx and moves the last element into its place.
  virtual void DeleteItem(int idx);
  // Position of this very value, or -1.
  virtual int IndexOfItem(const TvxJSONbase* obj) const;

  // The typed getters' element: Item(idx) on lists, ValueAt(idx) on objects.
  virtual TvxJSONbase* GetterElement(int idx) const { return Item(idx); }

 private:
  friend struct TvxJSONAccess;
  friend struct TvxJSONFreeWork;
  friend class TvxJSONobject;
  bool HoldsNested() const noexcept override { return !fList.empty(); }
  bool OwnsValues() const noexcept override { return !fList.empty(); }
  void ReleaseValues(TvxJSONFreeWork& work) noexcept override;
  // The destructor's freeing of what is left, through the library's own work list.
  static void FreeElements(TvxJSONcustomlist& c) noexcept;

  vxjson::ElementArray fList;
};

class TvxJSONlist : public TvxJSONcustomlist {
 public:
  TvxJSONlist() = default;
  static std::unique_ptr<TvxJSONlist> Generate();

  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsList; }
  static WideString StaticSelfTypeName() { return u"jsList"; }

  int Add(std::unique_ptr<TvxJSONbase> obj);  // -1 for null
  // A literal null would otherwise pick the text overload.
  int Add(std::nullptr_t) { return -1; }
  int Add(bool aboolean);
  int Add(double nmb);
  int Add(int32_t inmb);
  int Add(WideString s);
  int Add(const char16_t* s) { return Add(WideString(s)); }

  void Delete(int idx);
  int IndexOf(const TvxJSONbase* obj) const;

 private:
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::List;
  }
};

class TvxJSONobject : public TvxJSONcustomlist {
 public:
  explicit TvxJSONobject(bool bUseHash);
  ~TvxJSONobject() override;
  static std::unique_ptr<TvxJSONobject> Generate(bool AUseHash);

  TvxJSONtypes SelfType() const override { return StaticSelfType(); }
  WideString SelfTypeName() const override { return StaticSelfTypeName(); }
  static TvxJSONtypes StaticSelfType() { return jsObject; }
  static WideString StaticSelfTypeName() { return u"jsObject"; }

  bool UseHash() const { return fList.OwnerFlag(); }
  // With UseHash the index is built on the first look-up by name (or the first call of this)
  // and kept in step from then on; without it, an empty index.
  const TvxBalTree& HashTable() const;

  TvxJSONbase* Member(const rtl::Variant& key) override;
  TvxJSONbase* EnumElement(int idx, WideString& ElName) const override;
  // Replacing a pair keeps the name index in step.
  [[nodiscard]] std::unique_ptr<TvxJSONbase> SetItem(int idx,
                                                     std::unique_ptr<TvxJSONbase> obj) override;

  // Adds a new pair; -1 (and nothing made) when aobj is null.
  int Add(WideString aname, std::unique_ptr<TvxJSONbase> aobj);
  // As the list's: a literal null is refused, not taken as text.
  int Add(const WideString&, std::nullptr_t) { return -1; }
  int Add(WideString aname, bool aboolean);
  int Add(WideString aname, double nmb);
  int Add(WideString aname, int32_t inmb);
  int Add(WideString aname, WideString s);
  int Add(WideString aname, const char16_t* s) { return Add(std::move(aname), WideString(s)); }

  int IndexOfName(rtl::UStringView aname) const;
  TvxJSONbase* OldGetField(rtl::UStringView nm) const;
  WideString NameAt(int idx) const;  // EInvalidCast when the element is no pair
  TvxJSONbase* ValueAt(int idx) const;
  // Renames the pair at idx and keeps the name index in step; nothing out of range.
  void SetNameAt(int idx, WideString aname);

  void Delete(int idx);
  int IndexOfObject(const TvxJSONbase* aobj) const;
  // When nm is present the first pair bearing it takes AValue, and the value it held comes
  // back to the caller; when absent nothing changes and AValue itself comes back.
  [[nodiscard]] std::unique_ptr<TvxJSONbase> OldSetField(rtl::UStringView nm,
                                                         std::unique_ptr<TvxJSONbase> AValue);

  using TvxJSONcustomlist::getBoolean;
  using TvxJSONcustomlist::getDouble;
  using TvxJSONcustomlist::getInt;
  using TvxJSONcustomlist::getString;
  using TvxJSONcustomlist::getWideString;
  int32_t getInt(rtl::UStringView nm) const;
  WideString getString(rtl::UStringView nm) const;
  WideString getWideString(rtl::UStringView nm) const;
  double getDouble(rtl::UStringView nm) const;
  bool getBoolean(rtl::UStringView nm) const;

 protected:
  TvxJSONbase* GetterElement(int idx) const override { return ValueAt(idx); }

 private:
  friend struct TvxJSONAccess;
  void RebuildIndex();
  // The position of the first pair that bears name, or -1.
  int IndexOfName(const vxjson::NameRef& name) const;
  // The index of an object with UseHash, built now when it is not yet.
  TvxBalTree& Index() const;
  vxjson::detail::ValueKind Kind() const noexcept override {
    return vxjson::detail::ValueKind::Object;
  }

  // The index: null until first needed, as most objects a reading makes are never searched by
  // name, and building every index up front would cost more than the reading itself. Owned, and
  // kept in the elements' owner's word, as UseHash is in their owner's flag: an object takes no
  // more room than a list.
  TvxBalTree* IndexTree() const noexcept {
    const uintptr_t* w = fList.OwnerWord();
    // The pointer was stored as these bits.
    return w != nullptr ? reinterpret_cast<TvxBalTree*>(*w)  // NOLINT(performance-no-int-to-ptr)
                        : nullptr;
  }
};
static_assert(sizeof(void*) != 8 || sizeof(TvxJSONobject) == 32, "an object is 32 bytes");

// ---------------------------------------------------------------------------------------------
// Text <-> values. Stateless.

// How TvxJSON::GenerateUtf8 writes when asked with options.
struct TvxWriteOptions {
  // 0 (or less): the compact form; above 0: the pretty form with that many blanks per level.
  int Indent = 0;
  // false: numbers in the 15-significant-digit form of GenerateText. true: each number as the
  // shortest text that ParseUtf8 reads back to the very value kept (integers up to 2^64 in full,
  // -0 as -0), so that writing what was read and reading it again loses nothing; a NaN or an
  // infinity then raises rtl::Exception, as no JSON text reads back to it.
  bool ExactNumbers = false;
  // Whether "/" inside strings is written as "\/" (as GenerateText does) or as it is.
  bool EscapeSlash = true;
};

// Where and why ParseUtf8 found no value.
struct TvxParseError {
  std::size_t Offset = 0;  // bytes from the start of the text
  std::size_t Line = 1;    // from 1; a line ends at a line feed
  std::size_t Column = 1;  // from 1, in bytes from the start of the line
  std::string Message;     // empty when the text was read
};

class TvxJSON {
 public:
  TvxJSON() = delete;

  // The root of the tree the text holds, or null. Never throws.
  static std::unique_ptr<TvxJSONbase> ParseText(rtl::UStringView txt) noexcept;
  // The same tree as ParseText(rtl::DecodeUtf8(bytes)), read straight from UTF-8 bytes.
  static std::unique_ptr<TvxJSONbase> ParseUtf8(std::string_view bytes) noexcept;
  // The same; when no value is read, error (unless null) says where and why: the first fault
  // the reader met, at the byte where it stands (for a malformed \u escape, its string's
  // opening quotation mark). On success error's message is empty.
  static std::unique_ptr<TvxJSONbase> ParseUtf8(std::string_view bytes,
                                                TvxParseError* error) noexcept;

  // Compact JSON text of obj and its subtree; empty text for null.
  static WideString GenerateText(const TvxJSONbase* obj);
  // The same values in the pretty form: every pair of an object, and every element of a list
  // that holds a list or an object, on a line of its own, `indent` blanks deeper per level
  // (none when indent is negative); "name": value with a blank; a list of plain values on one
  // line, its elements separated by ", ". Empty lists and objects stay [] and {}.
  static WideString GenerateText(const TvxJSONbase* obj, int indent);
  // rtl::EncodeUtf8(GenerateText(obj)) and rtl::EncodeUtf8(GenerateText(obj, indent)), written
  // straight as UTF-8.
  static std::string GenerateUtf8(const TvxJSONbase* obj);
  static std::string GenerateUtf8(const TvxJSONbase* obj, int indent);
  // The text of obj as options ask. With the defaults it is GenerateUtf8(obj).
  static std::string GenerateUtf8(const TvxJSONbase* obj, const TvxWriteOptions& options);
  // The same text handed to sink in pieces as it is made: the writer keeps at most a small
  // buffer, whatever the size of the text. An exception from sink ends the writing.
  static void GenerateUtf8(const TvxJSONbase* obj, const TvxWriteOptions& options,
                           const std::function<void(std::string_view)>& sink);
};

// Frees a value and everything under it without recursion (also for very deep trees).
void FreeValue(TvxJSONbase* v) noexcept;
