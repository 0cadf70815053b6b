#pragma once
// The library's own code (the reader) sets fields directly, as the value classes allow it.
// Not part of the public interface.
#include "json/uVxJSON.h"

struct TvxJSONAccess {
  // The kind a value's own class gives; vxjson::detail::KindOf (json/detail/Kind.h) is the way to
  // ask.
  static vxjson::detail::ValueKind DeclaredKind(const TvxJSONbase& v) noexcept { return v.Kind(); }
  static void SetDouble(TvxJSONnumber& v, double x) { v.FValue = x; }
  static double Double(const TvxJSONnumber& v) { return v.FValue; }
  static WideString& String(TvxJSONstring& v) { return v.Wide(); }
  // v's text from n ASCII bytes at p, of which `readable` may be read; v holds the empty text.
  static void SetAscii(TvxJSONstring& v, const char* p, std::size_t n, std::size_t readable) {
    v.SetBytes(p, n, false, readable);
  }
  // The same from n bytes of well-formed UTF-8 (not all ASCII).
  static void SetUtf8(TvxJSONstring& v, const char* p, std::size_t n, std::size_t readable) {
    v.SetBytes(p, n, true, readable);
  }
  // v's text from a pooled block (PoolAllocateNarrow(n)) of n bytes (n > 0) of well-formed UTF-8;
  // v holds the empty text. True when v keeps the block, false when it copied the bytes and the
  // block is still the caller's.
  static bool AdoptBlock(TvxJSONstring& v, char* p, std::size_t n, bool nonAscii) noexcept {
    if (n > TvxJSONstring::kNearBytes) {
      v.AdoptFar(p, n, nonAscii);
      return true;
    }
    v.SetOtherBytes(p, n, nonAscii);  // no allocation for the near form
    return false;
  }
  // The bytes of a string kept as bytes, and how many bytes from p may be read (at least n);
  // false when the string holds UTF-16 text. nonAscii tells whether they are UTF-8 beyond ASCII.
  static bool ByteText(const TvxJSONstring& v, const char*& p, std::size_t& n,
                       std::size_t& readable, bool& nonAscii) noexcept {
    nonAscii = v.NonAscii();
    switch (v.Form()) {
      case TvxJSONstring::kNear:
        p = reinterpret_cast<const char*>(v.fRaw);
        n = v.NearSize();
        // The form byte after the bytes is the value's too.
        readable = TvxJSONstring::kNearBytes + 1;
        return true;
      case TvxJSONstring::kFar:
        p = v.FarBytes();
        n = v.FarSize();
        readable = n;
        return true;
      default:
        break;
    }
    return false;
  }
  static bool& Boolean(TvxJSONboolean& v) { return v.FValue; }
  static vxjson::ValueSlot& PairValue(TvxJSONobjectmethod& p) { return p.FValue; }
  static const vxjson::ValueSlot& PairValue(const TvxJSONobjectmethod& p) { return p.FValue; }
  static vxjson::NameRef& PairName(TvxJSONobjectmethod& p) { return p.FName; }
  static const vxjson::NameRef& PairName(const TvxJSONobjectmethod& p) { return p.FName; }
  static void MarkHeld(TvxJSONobjectmethod& p) { p.MarkHeld(); }
  static vxjson::ElementArray& Elements(TvxJSONcustomlist& c) { return c.fList; }
  static const vxjson::ElementArray& Elements(const TvxJSONcustomlist& c) { return c.fList; }
  // The element the typed getters read, as c's class gives it.
  static TvxJSONbase* GetterElement(const TvxJSONcustomlist& c, int idx) {
    return c.GetterElement(idx);
  }
};
