// geocode: one lookup from the command line, printing the summary (or the answer's JSON text).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/GeoCode.h"
#include "geocode/Settings.h"
#include "rtl/NumberFormat.h"
#include "rtl/Utf8.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage = "usage: geocode [--json] [--] ADDRESS";

void PrintHelp() {
  std::cout << kUsage << "\n"
            << "Looks up ADDRESS with the geocoding service and prints the summary of the answer,\n"
               "one key=value a line, numbers with the decimal separator of your locale.\n"
               "\n"
               "Options:\n"
               "  --json   print the service's answer (its JSON text) instead of the summary\n"
               "  --help   show this help and exit\n"
               "  --       end of options (for an address that begins with \"-\")\n"
               "\n"
               "Settings, from the environment:\n"
               "  "
            << geocode::kServiceUrlVar
            << "  base URL of the geocoding service, http:// or https://\n"
               "                       (default "
            << geocode::DefaultServiceUrl() << ")\n"
            << "  " << geocode::kApiKeyVar
            << "      API key sent with each lookup (default: none)\n"
               "\n"
               "Exit status: 0 on success, 1 when the lookup fails (the reason goes to standard\n"
               "error), 2 on bad usage.\n";
}

int Usage(const std::string& problem) {
  std::cerr << "geocode: " << problem << "\n" << kUsage << "\n";
  return kExitUsage;
}

void PrintLines(const std::vector<rtl::UString>& lines) {
  for (const rtl::UString& line : lines) std::cout << rtl::EncodeUtf8(line) << '\n';
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  rtl::InitFromUserLocale();

  bool json = false;
  bool optionsDone = false;
  std::vector<std::string_view> addresses;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      PrintHelp();
      return kExitOk;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else {
      addresses.push_back(arg);
    }
  }
  if (addresses.empty()) return Usage("no address given");
  if (addresses.size() > 1) return Usage("give one address (quote it when it holds blanks)");
  if (addresses.front().empty()) return Usage("the address is empty");

  try {
    TGeoCode gc;
    std::vector<rtl::UString> summary;
    gc.AfterGetValues = [&summary](TGeoCode*, const rtl::TStrings& values) {
      summary = values.Items();
    };
    gc.SetDireccion(rtl::DecodeUtf8(addresses.front()));
    gc.Execute();
    PrintLines(json ? gc.Data().Items() : summary);
    return kExitOk;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return kExitFailed;
  }
}
