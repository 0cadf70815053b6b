/*
 * Runs the offline index commands: the word in argv[1] picks import, listing or removal, and the
 * result is an exit status, or nullopt when the word is none of them. An import hands the importer
 * a cancel flag, which the SIGINT handler sets, and on a terminal two callbacks that redraw one
 * status line. Outcome lines go to `out`, problems and progress to `err`. An IndexError raised by
 * the index code ends the command with kExitFailed.
 */
#include "geocode/cli/OfflineDataCommand.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/batch/Progress.h"
#include "geocode/cli/Options.h"
#include "geocode/providers/gazetteer/index/Import.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode::cli {

namespace {

// Set by the signal handler and handed to the importer by address, so it has to outlive the
// handler's scope; being lock-free is what lets a handler store to it.
std::atomic<bool> gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Keeps to an atomic store and write(), both allowed in a signal handler; iostreams are not. The
// import stops when the importer sees the flag, not here.
extern "C" void OnImportSigint(int) {
  gCancel.store(true);
  constexpr char kSay[] = "\ngeocode: cancelling the import\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kSay, sizeof kSay - 1);
}

// Ctrl+C cancels for the life of the object; the handler in place before comes back.
class CancelOnSigint {
 public:
  CancelOnSigint() {
    // Cleared before the handler goes in, so a cancel from an earlier import does not stop this
    // one and a Ctrl+C right after installation is not lost.
    gCancel.store(false);
    struct sigaction sa {};
    sa.sa_handler = &OnImportSigint;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &fOld);
  }
  ~CancelOnSigint() { ::sigaction(SIGINT, &fOld, nullptr); }
  CancelOnSigint(const CancelOnSigint&) = delete;
  CancelOnSigint& operator=(const CancelOnSigint&) = delete;

 private:
  struct sigaction fOld {};
};

// For names and source fields that go to a terminal: decoded, reduced to one printable line and
// encoded again.
std::string Safe(const std::string& s) {
  return rtl::EncodeUtf8(rtl::PrintableLine(rtl::DecodeUtf8(s)));
}

int Fail(std::ostream& err, const std::string& problem) {
  err << "geocode: " << rtl::SafeMessageText(problem) << "\n";
  return kExitFailed;
}

// Decimal megabytes with one digit after the point: 4000000 bytes give "4.0".
std::string Megabytes(uint64_t bytes) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string("?");
}

// Asks about standard error, where the bar is drawn; 80 when it is no terminal or reports zero
// columns.
int TerminalWidth() {
  struct winsize ws {};
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
}

}  // namespace

std::string ImportBarText(std::string_view name, bool writing, uint64_t done, uint64_t total,
                          uint64_t objects, std::chrono::steady_clock::duration elapsed,
                          int width) {
  std::string line = "\r";
  // Returning here also keeps a zero total out of the divisions below.
  if (total == 0) {
    line += "geocode: " + std::string(name) + ": " + std::to_string(objects) + " read";
    return line + "\x1b[K";
  }
  // A count past the total would wrap the unsigned `total - done` and overfill the bar.
  done = std::min(done, total);
  std::string figures = std::string(name) + ": ";
  figures += !writing
                 ? "reading " + Megabytes(done) + " of " + Megabytes(total) + " MB"
                 : "writing " + std::to_string(done) + " of " + std::to_string(total) + " entries";
  figures += "  elapsed " + batch::Progress::FormatDuration(elapsed) + "  left ";
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // The time left assumes the pace so far: 4 of 10 MB after 2 s gives 2 * 6 / 4 = 3 s. With
  // nothing done or no time elapsed there is no pace, hence "?".
  if (done > 0 && seconds > 0) {
    const double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
    figures += batch::Progress::FormatDuration(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(left)));
  } else {
    figures += "?";
  }
  const uint64_t percent = done * 100 / total;
  const std::string pct = std::to_string(percent) + "%";
  // The 5 covers both brackets, two blanks and a spare column at the end. At width 80, 55
  // characters of figures and "40%" leave 80 - 58 - 5 = 17 cells, of which 17 * 4 / 10 = 6 are
  // filled. The bar stays between 10 and 50 cells.
  const int room = width - static_cast<int>(figures.size() + pct.size()) - 5;
  const auto barWidth = static_cast<uint64_t>(std::clamp(room, 10, 50));
  const uint64_t filled = barWidth * done / total;
  line += "[";
  line.append(filled, '#');
  line.append(barWidth - filled, '-');
  line += "] " + pct + " " + figures;
  return line + "\x1b[K";  // clears what a longer line left behind
}

namespace {

int Import(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  if (files.empty()) {
    err << "geocode: --import needs one or more files (GeoNames dumps, OpenStreetMap extracts)\n";
    return kExitUsage;
  }
  std::vector<std::filesystem::path> ordered(files.begin(), files.end());
  // Stable, so files of equal ImportOrder keep their order from the command line.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return gazetteer::ImportOrder(a) < gazetteer::ImportOrder(b);
  });
  // One scope spans the whole loop: the flag is not cleared between files, so a cancel still
  // stands for those that follow.
  const CancelOnSigint cancel;
  // A count redrawn in place on a terminal; a log gets the outcome lines alone.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  // True while a bar stands on the current terminal line. endLine closes that line first, so that
  // an outcome or error message starts on its own.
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
        // A bar where the file's size tells how far the reading is, else the count.
        struct Shown {
          uint64_t objects = 0;
          bool measured = false;
          gazetteer::ImportStage stage = gazetteer::ImportStage::Reading;
          std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
          std::chrono::steady_clock::time_point last{};
        };
        // Shared by both callbacks, and by any copies of them, so that the count seen by one
        // reaches the bar drawn by the other. `name` and `drawn` are captured by reference, which
        // holds because both outlive the ImportFile call.
        auto shown = std::make_shared<Shown>();
        const int width = TerminalWidth();
        control.progress = [&err, &name, &drawn, shown](uint64_t n) {
          shown->objects = n;
          // Once a total is known the measured callback does the drawing; this one just keeps the
          // object count current.
          if (shown->measured) return;
          err << ImportBarText(name, false, 0, 0, n, {}) << std::flush;
          drawn = true;
        };
        control.measured = [&err, &name, &drawn, shown, width](gazetteer::ImportStage stage,
                                                               uint64_t done, uint64_t total) {
          const auto now = std::chrono::steady_clock::now();
          // Writing gets its own line and its own clock, since an estimate that included the
          // reading time would be wrong for it.
          if (stage != shown->stage) {
            shown->stage = stage;
            shown->start = now;
            err << "\n";  // the reading's bar stays, full
          }
          shown->measured = total > 0;
          // Limits redraws to about ten a second, but lets the final one through so that the bar
          // ends full.
          if (done < total && now - shown->last < std::chrono::milliseconds(100)) return;
          shown->last = now;
          err << ImportBarText(name, stage == gazetteer::ImportStage::Writing, done, total,
                               shown->objects, now - shown->start, width)
              << std::flush;
          drawn = true;
        };
      }
      const gazetteer::SourceInfo s = gazetteer::ImportFile(index, file, control);
      endLine();
      out << "imported " << Safe(s.name) << ": " << s.entries << " entries (" << Safe(s.kind)
          << ", " << Safe(s.licence) << ")\n";
    }
  } catch (const gazetteer::IndexError& e) {
    // Returning from here skips the remaining files; those already imported have had their outcome
    // lines.
    endLine();
    return Fail(err, e.what());
  }
  return kExitOk;
}

int List(std::ostream& out, std::ostream& err) {
  try {
    const std::filesystem::path index = gazetteer::DefaultIndexPath();
    // Written before the sources are read, so the path is shown even when reading them fails.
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
    // False means no source has that name, which counts as a failure rather than bad usage. The
    // name is looked up as typed and made printable just for messages.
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
  // Also guards the range below: `argv + 2` would lie beyond `argv + argc` with fewer than two
  // arguments. With exactly two, `rest` is empty.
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
  // Tells the caller to go on and read the arguments as another kind of command.
  return std::nullopt;
}

}  // namespace geocode::cli
