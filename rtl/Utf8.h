#pragma once
// UTF-8 to UTF-16 decoding. Valid UTF-8 is decoded exactly; each invalid sequence becomes one
// U+FFFD, as the WHATWG Encoding standard's decoder does it (maximal subparts). A leading
// byte-order mark is kept as U+FEFF.
#include <cstddef>
#include <string>
#include <string_view>

#include "rtl/UString.h"

namespace rtl {

// Appends the decoding of `bytes` to `out`.
void DecodeUtf8Append(std::string_view bytes, UString& out);

// Returns the decoding of `bytes`.
UString DecodeUtf8(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate is written as U+FFFD.
std::string EncodeUtf8(UStringView text);

}  // namespace rtl
