#pragma once
// UTF-8 to UTF-16 decoding. Valid UTF-8 is decoded exactly; each invalid sequence becomes one
// U+FFFD, as the WHATWG Encoding standard's decoder does it (maximal subparts). A leading
// byte-order mark is kept as U+FEFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

// Appends the decoding of `bytes` to `out`.
void DecodeUtf8Append(std::string_view bytes, std::u16string& out);

// Returns the decoding of `bytes`.
std::u16string DecodeUtf8(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate is written as U+FFFD.
std::string EncodeUtf8(std::u16string_view text);

}  // namespace rtl
