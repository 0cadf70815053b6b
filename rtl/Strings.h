#pragma once
// An ordered list of UTF-16 strings with the text and comma-text forms the whole system shares.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

class TStrings {
 public:
  TStrings() = default;

  int Count() const { return static_cast<int>(fItems.size()); }
  const std::u16string& operator[](int idx) const { return fItems.at(static_cast<size_t>(idx)); }
  std::u16string& operator[](int idx) { return fItems.at(static_cast<size_t>(idx)); }
  const std::vector<std::u16string>& Items() const { return fItems; }

  int Add(std::u16string s);  // returns the new item's position
  void Clear() { fItems.clear(); }

  // Every item followed by CR LF, the last one included; an empty list gives empty text.
  std::u16string Text() const;
  // Empties the list and splits `text` at CR LF, lone LF and lone CR. A break at the very end
  // adds no item, empty items inside are kept, and a NUL ends the text.
  void SetText(std::u16string_view text);

  // Items joined by ","; an item holding U+0001..U+0020, a comma or a double quote is enclosed
  // in double quotes with inner quotes doubled.
  std::u16string CommaText() const;

  bool operator==(const TStrings&) const = default;

 private:
  std::vector<std::u16string> fItems;
};

using TStringList = TStrings;

}  // namespace rtl
