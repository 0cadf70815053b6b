/*
 * Turns the arguments of a single lookup into an Options value and holds the usage and help texts.
 * ParseOptions steps an ArgReader through argv, storing each option as it comes, and checks how
 * the address and --reverse combine once all are read. Anything wrong raises UsageError, so a
 * returned Options holds either help, a point on Earth or one non-empty address of accepted
 * length.
 */
#include "geocode/cli/Options.h"

#include <ostream>

#include "geocode/Place.h"
#include "geocode/Settings.h"

namespace geocode::cli {

// Splits at the first comma: "40.4168,-3.7038" gives 40.4168 and -3.7038. In "1,2,3" the rest
// "2,3" is no plain number, so the result is nullopt, as it is for a blank after the comma.
std::optional<LatLon> ParseLatLon(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto lat = PlainNumber(text.substr(0, comma));
  const auto lon = PlainNumber(text.substr(comma + 1));
  if (!lat || !lon || !IsOnEarth(*lat, *lon)) return std::nullopt;
  return LatLon{*lat, *lon};
}

Options ParseOptions(int argc, const char* const* argv) {
  Options o;
  // Counted rather than judged by o.Address, which is empty both when no address came and when ""
  // was given; the two get different messages.
  int addresses = 0;
  ArgReader args(argc, argv, 1);
  while (args.Next()) {
    if (args.IsOperand()) {
      ++addresses;
      // A later operand overwrites an earlier one, which does no harm because more than one
      // address is refused below.
      o.Address = args.Operand();
    } else if (args.Flag("--help") || args.Flag("-h")) {
      // Returns at once, so help needs no address and later arguments go unread. A bad argument
      // before it still raises first.
      o.Help = true;
      return o;
    } else if (args.Flag("--json")) {
      o.Json = true;
    } else if (const auto provider = args.Value("--provider")) {
      // An empty Provider means that none was named, so "--provider=" would otherwise pass for
      // leaving the option out.
      if (provider->empty()) throw UsageError("the provider name is empty");
      o.Provider = *provider;
    } else if (const auto point = args.Value("--reverse")) {
      // When the option is repeated the last point counts, though each one has to be valid.
      o.Reverse = ParseLatLon(*point);
      if (!o.Reverse) {
        throw UsageError(
            "--reverse takes LAT,LON with \".\" as the decimal point, latitude from "
            "-90 to 90, longitude from -180 to 180, not " +
            ShownArg(*point));
      }
    } else {
      args.Unknown();
    }
  }
  // Checked after the loop so that the order of the address and --reverse makes no difference.
  if (o.Reverse) {
    if (addresses > 0) throw UsageError("give either an address or --reverse, not both");
    return o;
  }
  if (addresses == 0) throw UsageError("no address given");
  if (addresses > 1) throw UsageError("give one address (quote it when it holds blanks)");
  if (o.Address.empty()) throw UsageError("the address is empty");
  // AddressTooLong supplies the message itself, and nullopt when the length is accepted.
  if (const auto tooLong = AddressTooLong(o.Address)) throw UsageError(*tooLong);
  return o;
}

// Ends without a newline; whoever prints it adds one, as PrintHelp does below.
const char* Usage() {
  return "usage: geocode [--json] [--provider NAME] [--] ADDRESS\n"
         "       geocode [--json] [--provider NAME] --reverse LAT,LON\n"
         "       geocode --batch [FILE|-] [options]   (geocode --batch --help tells more)\n"
         "       geocode --import FILE... | --offline-data | --remove-data NAME";
}

// Most variable names and the default URLs come from the settings' own constants and functions, so
// the help follows a change there. The padding around them is fixed text, so a name of another
// length needs its blanks adjusted to keep the columns aligned.
void PrintHelp(std::ostream& out) {
  out << Usage() << "\n"
      << "Looks up ADDRESS (2000 characters at most; or, with --reverse, what is at a point) and\n"
         "prints the summary of the answer, one key=value a line, numbers with the decimal\n"
         "separator of your locale.\n"
         "\n"
         "Options (--name VALUE or --name=VALUE):\n"
         "  --json             print the service's answer, its JSON text pretty-printed, instead\n"
         "                     of the summary\n"
         "  --provider NAME    google, osm, offline, photon or pelias (default: google when an\n"
         "                     API key is set, otherwise offline; "
      << kProviderVar
      << " sets another default)\n"
         "  --reverse LAT,LON  what is at a point, e.g. 40.4168,-3.7038 (always with \".\")\n"
         "  --help             show this help and exit\n"
         "  --                 end of options (for an address that begins with \"-\")\n"
         "\n"
         "Offline data, for the offline provider to find streets, addresses and villages:\n"
         "  --import FILE...   put GeoNames dumps (plain or zipped) and OpenStreetMap extracts\n"
         "                     (.osm.pbf, .osm) into the offline index, one source a file;\n"
         "                     Ctrl+C cancels and leaves the index as it was\n"
         "  --offline-data     list the index's sources: file, kind, entries, date, licence\n"
         "  --remove-data NAME take the source NAME out of the index\n"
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
      << "  " << kPhotonUrlVar << "     base URL of a Photon server (default: none)\n"
      << "  " << kPeliasUrlVar << "     base URL of a Pelias server (default: none)\n"
      << "  " << kPeliasKeyVar << "     key for a hosted Pelias service (default: none)\n"
      << "  " << kProviderVar
      << "       the provider when --provider is not given\n"
         "  GEODEMO_DATA_DIR       folder of the offline index (default\n"
         "                         $XDG_DATA_HOME/geodemo, else ~/.local/share/geodemo)\n"
         "\n"
         "Exit status: 0 when the service answers OK or ZERO_RESULTS; 1 when the lookup fails,\n"
         "the service answers any other status (the reason, or the service's own message, goes\n"
         "to standard error) or standard output cannot be written; 2 on bad usage.\n";
}

}  // namespace geocode::cli
