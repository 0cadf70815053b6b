#pragma once
// The user's own text (an address, an argument, a file name) as a lookup takes it and as a
// message repeats it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace geocode {

// The longest address a lookup takes, in characters; far more than any postal address needs.
inline constexpr std::size_t kMaxAddressChars = 2000;

// The characters (code points) of UTF-8 text; a byte that is not UTF-8 counts as one.
std::size_t CharCount(std::string_view utf8);
// "the address is longer than 2000 characters (it has N)" for an address over the limit.
std::optional<std::string> AddressTooLong(std::string_view utf8);

// The user's text as a message may repeat it: control characters replaced, cut when long.
std::string ShownArg(std::string_view arg);

}  // namespace geocode
