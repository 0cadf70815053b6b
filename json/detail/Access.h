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
  static WideString& String(TvxJSONstring& v) { return v.FValue; }
  static bool& Boolean(TvxJSONboolean& v) { return v.FValue; }
  static std::unique_ptr<TvxJSONbase>& PairValue(TvxJSONobjectmethod& p) { return p.FValue; }
  static vxjson::NameRef& PairName(TvxJSONobjectmethod& p) { return p.FName; }
  static void MarkHeld(TvxJSONobjectmethod& p) { p.MarkHeld(); }
  static vxjson::ElementArray& Elements(TvxJSONcustomlist& c) { return c.fList; }
};
