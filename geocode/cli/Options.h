#pragma once
// The command line of `geocode`: what it was asked to do, its usage and its help.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "geocode/cli/CommandLine.h"
#include "geocode/cli/ExitCodes.h"

namespace geocode::cli {

using geocode::EUsageError;

struct LatLon {
  double Lat = 0;
  double Lon = 0;
};

struct Options {
  bool Help = false;
  bool Json = false;
  std::string Provider;           // empty: none named on the command line
  std::optional<LatLon> Reverse;  // --reverse LAT,LON
  std::string Address;            // UTF-8, as typed; empty with --reverse
};

// Bad usage; the message says what is wrong.
using UsageError = EUsageError;

// Reads argv[1..argc-1]; raises UsageError.
Options ParseOptions(int argc, const char* const* argv);

// "LAT,LON" with "." as the decimal point, latitude in [-90, 90], longitude in [-180, 180].
std::optional<LatLon> ParseLatLon(std::string_view text);

// The one-line usage and the full help.
const char* Usage();
void PrintHelp(std::ostream& out);

}  // namespace geocode::cli
