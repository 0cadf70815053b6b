#pragma once
// Text in this system is UTF-16: `string` and `WideString` of the interfaces are both this type.
#include <string>
#include <string_view>

namespace rtl {
using UString = std::u16string;
using UStringView = std::u16string_view;
}  // namespace rtl
