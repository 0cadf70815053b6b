/*
 * Walks argv one argument at a time for a caller that loops on Next and then asks IsOperand, Flag
 * and Value about the current argument, ending with Unknown when nothing matched. Value may take
 * the following argument too, moving the same position that Next advances. Bad usage leaves as
 * EUsageError, while PlainNumber reports bad text as nullopt.
 */
#include "geocode/cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace geocode {
namespace {

bool IsLong(std::string_view name) { return name.starts_with("--"); }

}  // namespace

ArgReader::ArgReader(int argc, const char* const* argv, int first)
    : fArgc(argc), fArgv(argv), fNext(first) {}

bool ArgReader::Next() {
  while (fNext < fArgc) {
    fArg = fArgv[fNext++];
    // Only the first "--" is swallowed; a second one comes out as an operand.
    if (!fOptionsDone && fArg == "--") {
      fOptionsDone = true;
      continue;
    }
    fOperand = fOptionsDone || fArg.size() < 2 || fArg[0] != '-';
    return true;
  }
  return false;
}

bool ArgReader::Flag(std::string_view name) {
  if (fOperand) return false;
  if (fArg == name) return true;
  // "--json=1" raises here, while "--jsonx" falls through and can still match another option.
  if (IsLong(name) && fArg.starts_with(name) && fArg.size() > name.size() &&
      fArg[name.size()] == '=') {
    throw EUsageError(std::string(name) + " takes no value");
  }
  return false;
}

std::optional<std::string> ArgReader::Value(std::string_view name) {
  if (fOperand || !fArg.starts_with(name)) return std::nullopt;
  if (fArg.size() == name.size()) {
    // The next argument is taken whatever it begins with, so "--reverse -33.9,18.4" works.
    if (fNext >= fArgc) throw EUsageError("missing value after " + std::string(name));
    return std::string(fArgv[fNext++]);
  }
  if (!IsLong(name)) return fArg.substr(name.size());  // "-d;"
  if (fArg[name.size()] == '=') return fArg.substr(name.size() + 1);
  return std::nullopt;  // another option that begins the same way
}

void ArgReader::Unknown() const {
  const std::size_t eq = fArg.find('=');
  throw EUsageError("unknown option " +
                    ShownArg(IsLong(fArg) && eq != std::string::npos ? fArg.substr(0, eq) : fArg));
}

std::optional<double> PlainNumber(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('-')) digits.remove_prefix(1);
  const std::size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  auto allDigits = [](std::string_view s) {
    for (const char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  // An empty part passes allDigits, so ".5" and "5." need the separate emptiness tests.
  if (whole.empty() || !allDigits(whole) || !allDigits(frac) ||
      (dot != std::string_view::npos && frac.empty())) {
    return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace geocode
