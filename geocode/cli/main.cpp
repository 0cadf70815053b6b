// geocode: one lookup from the command line, printing the summary (or the answer's JSON text,
// pretty-printed).
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "geocode/ProviderFactory.h"
#include "geocode/Settings.h"
#include "geocode/batch/BatchCommand.h"
#include "geocode/cli/OfflineDataCommand.h"
#include "geocode/cli/Options.h"
#include "json/uVxJSON.h"
#include "rtl/NumberFormat.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace {

using namespace geocode::cli;

int BadUsage(const std::string& problem) {
  std::cerr << "geocode: " << rtl::SafeMessageText(problem) << "\n" << Usage() << "\n";
  return kExitUsage;
}

// The answer's lines may hold anything a service sends: print them without control characters.
void PrintLines(const std::vector<rtl::UString>& lines) {
  for (const rtl::UString& line : lines)
    std::cout << rtl::EncodeUtf8(rtl::PrintableLine(line)) << '\n';
  std::cout.flush();
}

// The answer's JSON text in the library's pretty form, a line per entry. The client has read it
// before it gets here; should the text still not read, its lines are shown as they came.
std::vector<rtl::UString> PrettyAnswer(const rtl::TStrings& answer) {
  const auto tree = TvxJSON::ParseText(answer.Text());
  if (tree == nullptr) return answer.Items();
  constexpr int kIndent = 2;
  const rtl::UString text = TvxJSON::GenerateText(tree.get(), kIndent);
  std::vector<rtl::UString> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(u'\n', start)) != rtl::UString::npos; start = end + 1) {
    lines.emplace_back(text, start, end - start);
  }
  lines.emplace_back(text, start);
  return lines;
}

// Only these two statuses mean the service did what was asked.
bool IsSuccessStatus(const rtl::UString& status) {
  return status == u"OK" || status == u"ZERO_RESULTS";
}

int Run(const Options& o) {
  TGeoCode gc;
  const std::string name = geocode::ChooseProviderName(
      o.Provider.empty() ? geocode::ProviderFromEnv() : o.Provider, gc.HasApiKey());
  try {
    gc.SetProvider(geocode::MakeProvider(name, geocode::ProviderSettingsFromEnv()));
  } catch (const geocode::EGeoCodeError& e) {
    return BadUsage(e.what());
  }
  std::vector<rtl::UString> summary;
  gc.AfterGetValues = [&summary](TGeoCode*, const rtl::TStrings& values) {
    summary = values.Items();
  };
  if (o.Reverse) {
    gc.ExecuteReverse(o.Reverse->Lat, o.Reverse->Lon);
  } else {
    gc.SetDireccion(rtl::DecodeUtf8(o.Address));
    gc.Execute();
  }
  PrintLines(o.Json ? PrettyAnswer(gc.Data()) : summary);
  if (!gc.ErrorMessage().empty()) {
    std::cerr << rtl::EncodeUtf8(rtl::SafeMessageText(gc.ErrorMessage())) << "\n";
  }
  return IsSuccessStatus(gc.GeoStatus()) ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  rtl::InitFromUserLocale();
  if (const auto rc = RunOfflineDataCommand(argc, argv, std::cout, std::cerr)) return *rc;
  // A batch takes every other argument, wherever "--batch" stands before a lone "--".
  std::vector<char*> batchArgs;
  bool batch = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!batch && arg == "--batch") {
      batch = true;
    } else {
      if (arg == "--" && !batch) break;
      batchArgs.push_back(argv[i]);
    }
  }
  if (batch) {
    return geocode::batch::RunBatchCommand(static_cast<int>(batchArgs.size()), batchArgs.data(),
                                           std::cin, std::cout, std::cerr);
  }
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    return BadUsage(e.what());
  }
  if (options.Help) {
    PrintHelp(std::cout);
    return kExitOk;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << rtl::SafeMessageText(e.what()) << "\n";
    return kExitFailed;
  }
}
