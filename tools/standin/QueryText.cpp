/*
 * Turns raw query text into keys and numbers that routes can compare, without regard to the
 * locale.
 */
#include "tools/standin/QueryText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace standin {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay whole.
std::string Folded(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<double> Number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  double v = 0;
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, v);
  // from_chars reads "inf" and "nan" as numbers, hence the isfinite test.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace standin
