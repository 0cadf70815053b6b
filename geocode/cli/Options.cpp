#include "geocode/cli/Options.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <system_error>

#include "geocode/Settings.h"
#include "rtl/PlainText.h"

namespace geocode::cli {
namespace {

// A plain decimal number: an optional "-", digits, an optional "." and digits. No blanks, no
// "+", no exponent, no locale: the text is meant to come from other programs.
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

std::string Shown(std::string_view arg) { return rtl::SafeMessageText(arg); }

}  // namespace

std::optional<LatLon> ParseLatLon(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto lat = PlainNumber(text.substr(0, comma));
  const auto lon = PlainNumber(text.substr(comma + 1));
  if (!lat || !lon || *lat < -90 || *lat > 90 || *lon < -180 || *lon > 180) return std::nullopt;
  return LatLon{*lat, *lon};
}

Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  bool optionsDone = false;
  int addresses = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    // The value of an option that takes one: "--opt VALUE" or "--opt=VALUE".
    auto value = [&](std::string_view name) -> std::optional<std::string_view> {
      if (arg == name) {
        if (i + 1 >= argc) throw UsageError("missing value after " + std::string(name));
        return std::string_view(argv[++i]);
      }
      if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        return arg.substr(name.size() + 1);
      }
      return std::nullopt;
    };
    if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
      ++addresses;
      o.Address = arg;
    } else if (arg == "--") {
      optionsDone = true;
    } else if (arg == "--help" || arg == "-h") {
      o.Help = true;
      return o;
    } else if (arg == "--json") {
      o.Json = true;
    } else if (const auto provider = value("--provider")) {
      if (provider->empty()) throw UsageError("the provider name is empty");
      o.Provider = *provider;
    } else if (const auto point = value("--reverse")) {
      o.Reverse = ParseLatLon(*point);
      if (!o.Reverse) {
        throw UsageError(
            "--reverse takes LAT,LON with \".\" as the decimal point, latitude from "
            "-90 to 90, longitude from -180 to 180, not " +
            Shown(*point));
      }
    } else {
      throw UsageError("unknown option " + Shown(arg));
    }
  }
  if (o.Reverse) {
    if (addresses > 0) throw UsageError("give either an address or --reverse, not both");
    return o;
  }
  if (addresses == 0) throw UsageError("no address given");
  if (addresses > 1) throw UsageError("give one address (quote it when it holds blanks)");
  if (o.Address.empty()) throw UsageError("the address is empty");
  return o;
}

const char* Usage() {
  return "usage: geocode [--json] [--provider NAME] [--] ADDRESS\n"
         "       geocode [--json] [--provider NAME] --reverse LAT,LON\n"
         "       geocode --batch [FILE|-] [options]   (geocode --batch --help tells more)";
}

void PrintHelp(std::ostream& out) {
  out << Usage() << "\n"
      << "Looks up ADDRESS (or, with --reverse, what is at a point) and prints the summary of\n"
         "the answer, one key=value a line, numbers with the decimal separator of your locale.\n"
         "\n"
         "Options:\n"
         "  --json             print the service's answer, its JSON text pretty-printed, instead\n"
         "                     of the summary\n"
         "  --provider NAME    google, osm or offline (default: google when an API key is set,\n"
         "                     otherwise offline; "
      << kProviderVar
      << " sets another default)\n"
         "  --reverse LAT,LON  what is at a point, e.g. 40.4168,-3.7038 (always with \".\")\n"
         "  --help             show this help and exit\n"
         "  --                 end of options (for an address that begins with \"-\")\n"
         "\n"
         "Settings, from the environment:\n"
         "  "
      << kServiceUrlVar
      << "    base URL of the Google geocoding service, http:// or https://\n"
         "                         (default "
      << DefaultServiceUrl() << ")\n"
      << "  " << kApiKeyVar
      << "        Google API key sent with each lookup (default: none)\n"
         "  "
      << kNominatimUrlVar << "  base URL of OpenStreetMap Nominatim (default\n"
      << "                         " << DefaultNominatimUrl() << ")\n"
      << "  " << kProviderVar
      << "       the provider when --provider is not given\n"
         "\n"
         "Exit status: 0 when the service answers OK or ZERO_RESULTS; 1 when the lookup fails or\n"
         "the service answers any other status (the reason, or the service's own message, goes\n"
         "to standard error); 2 on bad usage.\n";
}

}  // namespace geocode::cli
