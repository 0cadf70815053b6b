#pragma once
// The one way `geocode` reads its arguments, for a single lookup and for a batch alike:
// "--name VALUE" or "--name=VALUE" for long options, "-x VALUE" or "-xVALUE" for short ones,
// flags on their own, "--" before arguments that begin with "-", and anything else in place.
// Every piece of the user's text that a message repeats goes through ShownArg first.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "geocode/Errors.h"

namespace geocode {

// Bad usage of the command line; the message says what is wrong. Exit status 2.
class EUsageError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

// The longest address a lookup takes, in characters; far more than any postal address needs.
inline constexpr std::size_t kMaxAddressChars = 2000;

// The characters (code points) of UTF-8 text; a byte that is not UTF-8 counts as one.
std::size_t CharCount(std::string_view utf8);
// "the address is longer than 2000 characters (it has N)" for an address over the limit.
std::optional<std::string> AddressTooLong(std::string_view utf8);

// The user's text as a message may repeat it: control characters replaced, cut when long.
std::string ShownArg(std::string_view arg);

class ArgReader {
 public:
  // Reads argv[first..argc-1].
  ArgReader(int argc, const char* const* argv, int first);

  // Steps to the next argument; false when there is none left.
  bool Next();
  // Not an option: an operand such as the address or the input file ("-" and "" included,
  // and everything after "--").
  bool IsOperand() const { return fOperand; }
  const std::string& Operand() const { return fArg; }

  // True when the current argument is the flag `name` ("--json", "-h"); raises EUsageError
  // when it carries a value ("--json=1").
  bool Flag(std::string_view name);
  // The value when the current argument is the option `name`; raises EUsageError when the
  // value is missing.
  std::optional<std::string> Value(std::string_view name);
  // Raises EUsageError naming the current argument as unknown.
  [[noreturn]] void Unknown() const;

 private:
  int fArgc;
  const char* const* fArgv;
  int fNext;
  std::string fArg;
  bool fOperand = false;
  bool fOptionsDone = false;
};

// A plain decimal number as options take it: digits with an optional "." and fraction and an
// optional leading "-", no blanks, exponent or locale. Nullopt for anything else.
std::optional<double> PlainNumber(std::string_view text);

}  // namespace geocode
