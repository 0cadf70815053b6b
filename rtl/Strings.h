#pragma once
// An ordered list of UTF-16 strings with the text and comma-text forms the whole system shares.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"

namespace rtl {

class TStrings {
 public:
  TStrings() = default;

  int Count() const { return static_cast<int>(fItems.size()); }
  const UString& operator[](int idx) const { return fItems.at(static_cast<size_t>(idx)); }
  UString& operator[](int idx) { return fItems.at(static_cast<size_t>(idx)); }
  const std::vector<UString>& Items() const { return fItems; }

  int Add(UString s);  // returns the new item's position
  void Clear() { fItems.clear(); }

  // Every item followed by CR LF, the last one included; an empty list gives empty text.
  UString Text() const;
  // Empties the list and splits `text` at CR LF, lone LF and lone CR. A break at the very end
  // adds no item, empty items inside are kept, and a NUL ends the text.
  void SetText(UStringView text);

  // Items joined by ","; an item holding U+0001..U+0020, a comma or a double quote is enclosed
  // in double quotes with inner quotes doubled.
  UString CommaText() const;

  bool operator==(const TStrings&) const = default;

 private:
  std::vector<UString> fItems;
};

using TStringList = TStrings;

}  // namespace rtl
