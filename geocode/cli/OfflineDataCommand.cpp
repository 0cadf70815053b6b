#include "geocode/cli/OfflineDataCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/cli/Options.h"
#include "geocode/providers/gazetteer/index/Import.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode::cli {

namespace {

std::atomic<bool> gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnImportSigint(int) {
  gCancel.store(true);
  constexpr char kSay[] = "\ngeocode: cancelling the import\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kSay, sizeof kSay - 1);
}

// Ctrl+C cancels for the life of the object; the handler in place before comes back.
class CancelOnSigint {
 public:
  CancelOnSigint() {
    gCancel.store(false);
    struct sigaction sa {};
    sa.sa_handler = &OnImportSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &fOld);
  }
  ~CancelOnSigint() { ::sigaction(SIGINT, &fOld, nullptr); }
  CancelOnSigint(const CancelOnSigint&) = delete;
  CancelOnSigint& operator=(const CancelOnSigint&) = delete;

 private:
  struct sigaction fOld {};
};

std::string Safe(const std::string& s) {
  return rtl::EncodeUtf8(rtl::PrintableLine(rtl::DecodeUtf8(s)));
}

int Fail(std::ostream& err, const std::string& problem) {
  err << "geocode: " << rtl::SafeMessageText(problem) << "\n";
  return kExitFailed;
}

int Import(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  if (files.empty()) {
    err << "geocode: --import needs one or more files (GeoNames dumps, OpenStreetMap extracts)\n";
    return kExitUsage;
  }
  std::vector<std::filesystem::path> ordered(files.begin(), files.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return gazetteer::ImportOrder(a) < gazetteer::ImportOrder(b);
  });
  const CancelOnSigint cancel;
  // A count redrawn in place on a terminal; a log gets the outcome lines alone.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  bool drawn = false;
  const auto endLine = [&] {
    if (drawn) err << "\n";
    drawn = false;
  };
  try {
    const std::filesystem::path index = gazetteer::DefaultIndexPath();
    for (const std::filesystem::path& file : ordered) {
      gazetteer::ImportControl control;
      control.cancel = &gCancel;
      const std::string name = Safe(file.filename().string());
      if (terminal) {
        control.progress = [&err, &name, &drawn](uint64_t n) {
          err << "\rgeocode: " << name << ": " << n << " read" << std::flush;
          drawn = true;
        };
      }
      const gazetteer::SourceInfo s = gazetteer::ImportFile(index, file, control);
      endLine();
      out << "imported " << Safe(s.name) << ": " << s.entries << " entries (" << Safe(s.kind)
          << ", " << Safe(s.licence) << ")\n";
    }
  } catch (const gazetteer::IndexError& e) {
    endLine();
    return Fail(err, e.what());
  }
  return kExitOk;
}

int List(std::ostream& out, std::ostream& err) {
  try {
    const std::filesystem::path index = gazetteer::DefaultIndexPath();
    out << "index: " << Safe(index.string()) << "\n";
    for (const gazetteer::SourceInfo& s : gazetteer::ListSources(index)) {
      out << Safe(s.name) << "\t" << Safe(s.kind) << "\t" << s.entries << " entries\t"
          << Safe(s.date) << "\t" << Safe(s.licence) << "\t" << Safe(s.file) << "\n";
    }
  } catch (const gazetteer::IndexError& e) {
    return Fail(err, e.what());
  }
  return kExitOk;
}

int Remove(const std::vector<std::string>& names, std::ostream& out, std::ostream& err) {
  if (names.size() != 1) {
    err << "geocode: --remove-data needs the name of one source (see --offline-data)\n";
    return kExitUsage;
  }
  try {
    if (!gazetteer::RemoveSource(gazetteer::DefaultIndexPath(), names[0])) {
      return Fail(err, "the offline data has no source named \"" + names[0] + "\"");
    }
  } catch (const gazetteer::IndexError& e) {
    return Fail(err, e.what());
  }
  out << "removed " << Safe(names[0]) << "\n";
  return kExitOk;
}

}  // namespace

std::optional<int> RunOfflineDataCommand(int argc, char** argv, std::ostream& out,
                                         std::ostream& err) {
  if (argc < 2) return std::nullopt;
  const std::string_view command(argv[1]);
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (command == "--import") return Import(rest, out, err);
  if (command == "--remove-data") return Remove(rest, out, err);
  if (command == "--offline-data") {
    if (!rest.empty()) {
      err << "geocode: --offline-data takes no arguments\n";
      return kExitUsage;
    }
    return List(out, err);
  }
  return std::nullopt;
}

}  // namespace geocode::cli
