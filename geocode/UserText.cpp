#include "geocode/UserText.h"

#include "rtl/PlainText.h"

namespace geocode {
namespace {

// Enough of an argument to recognise it in a message.
constexpr std::size_t kShownArgChars = 80;

}  // namespace

std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1U : 0U;
  return n;
}

std::optional<std::string> AddressTooLong(std::string_view utf8) {
  // A byte is one character at most, so short texts need no counting.
  if (utf8.size() <= kMaxAddressChars) return std::nullopt;
  const std::size_t chars = CharCount(utf8);
  if (chars <= kMaxAddressChars) return std::nullopt;
  return "the address is longer than " + std::to_string(kMaxAddressChars) + " characters (it has " +
         std::to_string(chars) + ")";
}

std::string ShownArg(std::string_view arg) { return rtl::SafeMessageText(arg, kShownArgChars); }

}  // namespace geocode
