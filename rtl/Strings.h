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

// What TStrings::SetText(text) then Text() would give, in one pass and without the list: every
// break made CR LF, the text cut at a NUL, and a final CR LF when the text does not end in one.
UString LineText(UStringView text);
// LineText(DecodeUtf8(bytes)), with the breaks found in the bytes (UTF-8 never hides a CR, LF
// or NUL inside a sequence, and the decoder ends an invalid one at any of them).
UString DecodeLineText(std::string_view bytes);
// The same into out, whose room is kept for the next text.
void DecodeLineText(std::string_view bytes, UString& out);
// The bytes whose decoding is DecodeLineText(bytes): the same breaks and cut, made in UTF-8,
// for a reader of the bytes that must see the text the lines hold. They are written into room,
// which keeps its size for the next text (its bytes past the view are of no use).
std::string_view LineBytes(std::string_view bytes, std::string& room);

}  // namespace rtl
