#pragma once
// The library's own code (the reader) sets fields directly, as the value classes allow it.
// Not part of the public interface.
#include "json/uVxJSON.h"

struct TvxJSONAccess {
  static long double& Number(TvxJSONnumber& v) { return v.FValue; }
  static WideString& String(TvxJSONstring& v) { return v.FValue; }
  static bool& Boolean(TvxJSONboolean& v) { return v.FValue; }
  static std::unique_ptr<TvxJSONbase>& PairValue(TvxJSONobjectmethod& p) { return p.FValue; }
  static WideString& PairName(TvxJSONobjectmethod& p) { return p.FName; }
  static void MarkHeld(TvxJSONobjectmethod& p) { p.fHeld = true; }
  static std::vector<std::unique_ptr<TvxJSONbase>>& Elements(TvxJSONcustomlist& c) {
    return c.fList;
  }
  static TvxBalTree& Index(TvxJSONobject& o) { return o.ht; }
};
