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
#include "geocode/UserText.h"

namespace geocode {

// Bad usage of the command line; the message says what is wrong. Exit status 2.
class EUsageError : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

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
