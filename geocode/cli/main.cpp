// geocode: one lookup from the command line, printing the summary (or the answer's JSON text,
// pretty-printed).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "geocode/JsonNumber.h"
#include "geocode/ProviderFactory.h"
#include "geocode/Settings.h"
#include "geocode/Status.h"
#include "geocode/cli/BatchCommand.h"
#include "geocode/cli/OfflineDataCommand.h"
#include "geocode/cli/Options.h"
#include "json/uVxJSON.h"
#include "rtl/NumberFormat.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace {

using namespace geocode::cli;
using geocode::kExitFailed;
using geocode::kExitOk;
using geocode::kExitUsage;

int BadUsage(const std::string& problem) {
  std::cerr << "geocode: " << rtl::SafeMessageText(problem) << "\n" << Usage() << "\n";
  return kExitUsage;
}

// Why standard output lost what was written to it, noticed at the first flush that failed.
int gStdoutErrno = 0;
bool gStdoutTold = false;  // and the message saying so has been given

void FlushStdout() {
  std::cout.flush();
  if (!std::cout && gStdoutErrno == 0) gStdoutErrno = errno != 0 ? errno : EIO;
}

// Standard output flushed and its descriptor closed, so that a full disk, a closed pipe or a
// file system that reports late is noticed before the exit status says success. Returns the
// reason when something written did not arrive.
std::optional<std::string> FinishStdout() {
  errno = 0;
  FlushStdout();
  if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && gStdoutErrno == 0) {
    gStdoutErrno = errno != 0 ? errno : EIO;
  }
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF && gStdoutErrno == 0) gStdoutErrno = errno;
  if (gStdoutErrno == 0) return std::nullopt;
  return std::string(std::strerror(gStdoutErrno));
}

// The answer's lines may hold anything a service sends: print them without control characters.
void PrintLines(const std::vector<rtl::UString>& lines) {
  for (const rtl::UString& line : lines)
    std::cout << rtl::EncodeUtf8(rtl::PrintableLine(line)) << '\n';
  FlushStdout();
}

// The answer's JSON text in the pretty form with every number as the service wrote it, written
// as it is made so that the memory stays that of the tree. The client has read the text before it
// gets here; should it still not read, its lines are shown as they came.
void PrintPrettyAnswer(const rtl::TStrings& answer) {
  const auto tree = TvxJSON::ParseUtf8(rtl::EncodeUtf8(answer.Text()));
  if (tree == nullptr) {
    PrintLines(answer.Items());
    return;
  }
  constexpr int kIndent = 2;
  std::string line;
  const auto printLine = [&line] {
    std::cout << rtl::EncodeUtf8(rtl::PrintableLine(rtl::DecodeUtf8(line))) << '\n';
    line.clear();
  };
  TvxJSON::GenerateUtf8(tree.get(), geocode::ExactJson(kIndent), [&](std::string_view piece) {
    for (std::size_t nl; (nl = piece.find('\n')) != std::string_view::npos;
         piece.remove_prefix(nl + 1)) {
      line.append(piece.substr(0, nl));
      printLine();
    }
    line.append(piece);
  });
  printLine();
  FlushStdout();
}

int Run(const Options& o) {
  TGeoCode gc;
  const std::string name =
      geocode::ChooseProviderName(o.Provider.empty() ? geocode::ProviderFromEnv() : o.Provider,
                                  !geocode::ApiKeyFromEnv().empty());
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
  if (o.Json) {
    PrintPrettyAnswer(gc.Data());
  } else {
    PrintLines(summary);
  }
  if (!gc.ErrorMessage().empty()) {
    std::cerr << rtl::EncodeUtf8(rtl::SafeMessageText(gc.ErrorMessage())) << "\n";
  } else if (!gc.Status().IsSuccess()) {
    std::cerr << geocode::StatusInWords(gc.Status()) << "\n";
  }
  return gc.Status().IsSuccess() ? kExitOk : kExitFailed;
}

int Main(int argc, char** argv) {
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
    const int rc = geocode::cli::RunBatchCommand(static_cast<int>(batchArgs.size()),
                                                 batchArgs.data(), std::cin, std::cout, std::cerr);
    // The batch says itself when its rows did not arrive, and fails; its help does not.
    gStdoutTold = !std::cout && rc != kExitOk;
    return rc;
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

}  // namespace

int main(int argc, char** argv) {
  rtl::InitFromUserLocale();
  int rc = Main(argc, argv);
  if (const std::optional<std::string> failed = FinishStdout()) {
    if (!gStdoutTold) std::cerr << "geocode: cannot write to standard output: " << *failed << "\n";
    if (rc == kExitOk) rc = kExitFailed;
  }
  return rc;
}
