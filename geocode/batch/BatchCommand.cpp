/*
 * Turns a CSV of addresses into the same rows with coordinates. The arguments become an Options,
 * the whole input is read and checked, and the runner then fills one outcome slot per row. Rows,
 * addresses, outcomes and rendered texts are parallel vectors, so one index means the same row in
 * all of them. As rows finish, a callback streams them or rewrites the output file at intervals.
 * Bad options and bad input are refused before that file is first replaced, so they leave an
 * earlier result as it was. Ctrl+C only sets a flag, which the sleeps and the hooks read.
 */
#include "geocode/batch/BatchCommand.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "geocode/ProviderFactory.h"
#include "geocode/RateLimiter.h"
#include "geocode/Settings.h"
#include "geocode/batch/BatchOutput.h"
#include "geocode/batch/BatchRunner.h"
#include "geocode/batch/Cache.h"
#include "geocode/batch/Progress.h"
#include "geocode/batch/Rate.h"
#include "geodemo/BuildConfig.h"

namespace geocode::batch {
namespace {

// Counts rows finished in this run; rows kept from an earlier one do not count. The usage text
// names the same number, so the two change together.
constexpr std::size_t kCheckpointEvery = 50;
constexpr int kCheckpointCostShare = 10;  // at least ten times a checkpoint's cost between two

constexpr const char* kUsageText =
    "usage: geocode --batch [FILE|-] [options]\n"
    "Reads a CSV of addresses from FILE (or standard input) and writes every row with its\n"
    "coordinates to standard output or -o FILE.\n"
    "\n"
    "Options:\n"
    "  -d CHAR            delimiter: one character, or \"tab\" (default ,)\n"
    "  --no-header        the first row is data, not column names\n"
    "  -c NAME|INDEX      the address column, by name or by number from 1; give it again to\n"
    "                     join several columns with \", \" (default: a column named address or\n"
    "                     direccion, else the first)\n"
    "  -o FILE            write to FILE (through a temporary file, renamed into place every\n"
    "                     50 rows and at the end)\n"
    "  --resume           keep the rows of -o FILE that have a status other than ERROR and\n"
    "                     ask only for the rest\n"
    "  --format csv|jsonl CSV (default) or one JSON object a row with every place:\n"
    "                     {\"input\":[cells],\"address\":...,\"status\":...,\"error\":...,\n"
    "                     \"places\":[{\"formatted_address\",\"lat\",\"lon\",\"types\"}]}\n"
    "  --provider NAME    google, osm or offline (default: as for a single lookup)\n"
    "  --rate N           requests a second (default: osm 1, google 10, offline no limit;\n"
    "                     never above 1 for the public OpenStreetMap server)\n"
    "  --cache FILE       keep osm answers in an SQLite file between runs (not for google:\n"
    "                     its terms forbid keeping answers)\n"
    "  --timeout SECONDS  time allowed for one request (default 30)\n"
    "  --retries N        tries after a time-out, HTTP 429/5xx, OVER_QUERY_LIMIT or\n"
    "                     UNKNOWN_ERROR, 0 to 3 (default 3)\n"
    "  --progress MODE    auto (default), bar, lines or none\n"
    "\n"
    "Output columns: the input's, then lat, lon, formatted_address, status, places, partial\n"
    "(true when the first place matched only part of the address), error.\n"
    "Exit status: 0 every row has a status, 1 some rows failed, 2 bad usage or input,\n"
    "3 stopped by a key or quota error, 130 interrupted (Ctrl+C).\n";

// Ends in kExitUsage. It derives from EGeoCodeError, so a handler for that type placed around a
// throwing call would take it first; Run calls AddressColumns outside such handlers to let it
// reach RunBatchCommand.
class EUsage : public EGeoCodeError {
 public:
  using EGeoCodeError::EGeoCodeError;
};

// The initial values are what applies when an option is absent. The optional members tell "not
// given" from a given value, such as --rate 0 from no --rate.
struct Options {
  std::string input = "-";
  char delimiter = ',';
  bool header = true;
  std::vector<std::string> columns;
  std::optional<std::string> output;
  bool resume = false;
  OutputFormat format = OutputFormat::kCsv;
  std::string provider;  // empty: the same default as a single lookup
  std::optional<double> rate;
  std::optional<std::string> cache;
  double timeoutSeconds = 30;
  int retries = 3;
  std::string progress = "auto";
  bool help = false;
};

// The whole text must be a number, so "5s" fails while "1e3" gives 1000. errno is cleared first
// because strtod sets it on overflow but does not reset it. The test !(v >= 0) also turns away
// NaN, and the upper bound turns away infinity and keeps the later cast to int in range.
double ParseNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || errno != 0 || !(v >= 0) || v > 1e9) {
    throw EUsage(option + " needs a number of at least 0, not \"" + text + "\"");
  }
  return v;
}

// Reading starts at argv[0], so the caller passes the arguments without a program name. When an
// option is repeated the last one wins, except -c, which collects; a second input name is an
// error.
Options ParseArgs(int argc, char** argv) {
  Options o;
  bool inputSeen = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument whatever it looks like and moves i past it, so "-o -d" names a file
    // "-d" instead of starting another option.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw EUsage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "-d") {
      const std::string d = value();
      // The size is in bytes, so an empty text or a character outside ASCII is refused. A quote,
      // CR or LF cannot delimit because CSV already gives them a meaning.
      if (d == "tab" || d == "\\t" || d == "\t") {
        o.delimiter = '\t';
      } else if (d.size() == 1 && d != "\"" && d != "\r" && d != "\n") {
        o.delimiter = d[0];
      } else {
        throw EUsage("-d needs one character (or \"tab\"), not \"" + d + "\"");
      }
    } else if (arg == "--no-header") {
      o.header = false;
    } else if (arg == "-c") {
      o.columns.push_back(value());
    } else if (arg == "-o") {
      o.output = value();
      if (o.output->empty()) throw EUsage("-o needs a file name");
    } else if (arg == "--resume") {
      o.resume = true;
    } else if (arg == "--format") {
      const std::string f = value();
      if (f == "csv") {
        o.format = OutputFormat::kCsv;
      } else if (f == "jsonl") {
        o.format = OutputFormat::kJsonl;
      } else {
        throw EUsage("--format is csv or jsonl, not \"" + f + "\"");
      }
    } else if (arg == "--provider") {
      o.provider = value();
      if (o.provider != "google" && o.provider != "osm" && o.provider != "offline") {
        throw EUsage("--provider is google, osm or offline, not \"" + o.provider + "\"");
      }
    } else if (arg == "--rate") {
      o.rate = ParseNumber(arg, value());
    } else if (arg == "--cache") {
      o.cache = value();
    } else if (arg == "--timeout") {
      o.timeoutSeconds = ParseNumber(arg, value());
      if (o.timeoutSeconds <= 0) throw EUsage("--timeout needs a number above 0");
    } else if (arg == "--retries") {
      const double r = ParseNumber(arg, value());
      // The cast drops the fraction, so 2.5 becomes 2, differs from the original and is refused,
      // while 2.0 passes.
      if (r > 3 || r != static_cast<double>(static_cast<int>(r))) {
        throw EUsage("--retries is a whole number from 0 to 3");
      }
      o.retries = static_cast<int>(r);
    } else if (arg == "--progress") {
      o.progress = value();
      if (o.progress != "auto" && o.progress != "bar" && o.progress != "lines" &&
          o.progress != "none") {
        throw EUsage("--progress is auto, bar, lines or none, not \"" + o.progress + "\"");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw EUsage("unknown option " + arg);
    } else {
      // A lone "-" is too short for the option test above and lands here as the name of standard
      // input.
      if (inputSeen) throw EUsage("give one input file (or - for standard input)");
      o.input = arg;
      inputSeen = true;
    }
  }
  // Help returns before the checks between options, so it works without a usable provider setting.
  // A malformed argument has already thrown by now.
  if (o.help) return o;
  // From here on provider holds the resolved name, not an empty default; the cache rule below
  // depends on that, since google may have been chosen through the environment.
  o.provider = ChooseProviderName(o.provider.empty() ? ProviderFromEnv() : o.provider,
                                  !ApiKeyFromEnv().empty());
  if (o.resume && !o.output) throw EUsage("--resume needs -o FILE, the output to go on with");
  if (o.cache && o.provider == "google") {
    throw EUsage("--cache is not for google: its terms allow no keeping of answers beyond the run");
  }
  return o;
}

// The cells whose texts, joined with ", ", are the row's address.
std::vector<std::size_t> AddressColumns(const Options& o, const std::optional<CsvRecord>& header,
                                        std::size_t width) {
  std::vector<std::size_t> cols;
  for (const std::string& c : o.columns) {
    // Three readings are tried in turn: the exact header name, the folded name, then a number. A
    // column really named "2" therefore wins over the second column.
    std::optional<std::size_t> found;
    if (header) {
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if ((*header)[k] == c) found = k;
      }
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if (FoldAddress((*header)[k]) == FoldAddress(c)) found = k;
      }
    }
    // Only plain digits count as a number, so a sign or a space rules it out. With width 3, "3"
    // gives index 2, while "0" and "4" are not found; a number too large for strtoul comes back as
    // its maximum and fails the width test as well.
    if (!found && !c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long n = std::strtoul(c.c_str(), nullptr, 10);
      if (n >= 1 && n <= width) found = n - 1;
    }
    if (!found) {
      throw EUsage("-c " + PlainText(c) + ": no such column" +
                   (header ? " (the header has " : " (the rows have ") + std::to_string(width) +
                   (width == 1 ? " column)" : " columns)"));
    }
    cols.push_back(*found);
  }
  // Without -c, the first header cell that folds to one of the known names is taken, and failing
  // that column 0.
  if (cols.empty()) {
    if (header) {
      for (std::size_t k = 0; k < header->size(); ++k) {
        const std::string f = FoldAddress((*header)[k]);
        if (f == "address" || f == "direccion" || f == "dirección") {
          cols.push_back(k);
          break;
        }
      }
    }
    if (cols.empty()) cols.push_back(0);
  }
  return cols;
}

// Blank parts are left out so that no empty ", " pair appears: "Calle Mayor 1", " ", "Madrid"
// gives "Calle Mayor 1, Madrid". Other parts keep their own spaces, and a row with only blank
// parts gives an empty address. Each index must lie within cells; Run ensures this by checking
// that all rows have the same width.
std::string JoinAddress(const CsvRecord& cells, const std::vector<std::size_t>& cols) {
  std::string address;
  for (const std::size_t k : cols) {
    const std::string& part = cells[k];
    if (part.find_first_not_of(" \t") == std::string::npos) continue;
    if (!address.empty()) address += ", ";
    address += part;
  }
  return address;
}

std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// nullopt means the file could not be opened; an empty file gives an empty string. Resuming relies
// on the difference, as a missing output simply means starting from nothing.
std::optional<std::string> ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  return ReadAll(f);
}

// Writes `text` next to `path` and renames it into place, so that readers see the old file or
// the new one, never half of one.
void ReplaceFile(const std::string& path, const std::string& text) {
  // The temporary file sits in the target's own directory because rename replaces a file
  // atomically only within one file system. mkstemp fills in the X characters in place, so it
  // needs a writable buffer.
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    throw EGeoCodeError("cannot write next to " + path + ": " + std::strerror(errno));
  }
  // mkstemp creates the file readable by its owner alone, and the rename would carry that mode
  // over. The umask can be read only by setting it, so it is put back at once; a mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::size_t written = 0;
  // write may accept only part of the text, so the loop goes on from what was taken. A call
  // interrupted by a signal before writing anything is repeated.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved first, since close and unlink may change it before the message is built.
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw EGeoCodeError("cannot write " + path + ": " + std::strerror(e));
    }
    written += static_cast<std::size_t>(n);
  }
  // close can report a write error that came late, so it is checked before the rename. If it fails
  // the rename is not tried and the old file stays in place.
  if (::close(fd) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throw EGeoCodeError("cannot write " + path + ": " + std::strerror(e));
  }
}

// The handler may run between any two instructions, and volatile sig_atomic_t is the type it may
// write for normal code to read.
volatile std::sig_atomic_t gInterrupted = 0;
// The first Ctrl+C ends the request in flight and writes what is done; a second one ends the
// program at once, leaving the output as of the last checkpoint.
extern "C" void OnSigint(int) {
  // SIGINT is blocked while its handler runs, so the raised signal is delivered on return, now
  // with the default action that ends the process.
  if (gInterrupted != 0) {
    ::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    return;
  }
  gInterrupted = 1;
  // Only calls allowed inside a signal handler are used here, which is why this is a plain write
  // and not a stream. The - 1 leaves out the terminating null.
  constexpr char kSay[] =
      "\ngeocode: stopping after writing what is done (Ctrl+C again to quit now)\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kSay, sizeof kSay - 1);
}

// SIGINT sets a flag for the run; the handler in place before comes back afterwards.
class SigintScope {
 public:
  SigintScope() {
    // Cleared before the handler goes in, so that an interrupt of an earlier run in the same
    // process does not stop this one.
    gInterrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = &OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // reads of the input are not cut short
    ::sigaction(SIGINT, &sa, &fOld);
  }
  ~SigintScope() { ::sigaction(SIGINT, &fOld, nullptr); }
  // A copy would put the old handler back twice, the first time while the run still needs its own.
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;

 private:
  struct sigaction fOld {};
};

// A pause that ends early on Ctrl+C.
void InterruptibleSleep(Clock::duration d) {
  // Sleeps in slices of at most 50 ms and looks at the flag between them, so 120 ms becomes about
  // 50, 50 and 20. A zero or negative pause returns at once.
  const Clock::time_point until = Clock::now() + d;
  while (gInterrupted == 0) {
    const Clock::time_point now = Clock::now();
    if (now >= until) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
  }
}

// Requests a second for the provider; 0 for none.
double EffectiveRate(const Options& o, std::ostream& err) {
  // The rate depends on the provider, the --rate option and the server address from the
  // environment. Lowering it is reported, because the run then goes slower than the user asked.
  const RateChoice c = ChooseRate(o.provider, o.rate, NominatimUrlFromEnv());
  if (c.capped)
    err << "geocode: the public OpenStreetMap server allows 1 request a second; using 1\n";
  return c.perSecond;
}

Progress::Mode ProgressMode(const Options& o, const std::ostream& err, int& width) {
  width = 80;
  if (o.progress == "none") return Progress::Mode::kNone;
  if (o.progress == "lines") return Progress::Mode::kLines;
  // A stream cannot be asked whether it is a terminal, so err is compared with std::cerr by
  // address; another stream counts as no terminal and gets lines by default.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  // Rows printed to the same terminal would break into the bar: lines then.
  const bool rowsOnTerminal = !o.output && ::isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  }
  // An explicit "bar" is obeyed even without a terminal, with the width left at 80. Only "auto"
  // weighs where the rows go.
  if (o.progress == "bar") return Progress::Mode::kBar;
  return terminal && !rowsOnTerminal ? Progress::Mode::kBar : Progress::Mode::kLines;
}

// Returns the exit status. Input, columns, earlier output and provider are settled in that order
// before the first write, and an EUsage from the column choice passes through to the caller.
int Run(const Options& o, std::istream& in, std::ostream& out, std::ostream& err,
        const LookupFactory& makeLookup) {
  // The input.
  std::string text;
  if (o.input == "-") {
    text = ReadAll(in);
  } else {
    std::optional<std::string> t = ReadFileText(o.input);
    if (!t) {
      err << "geocode: cannot read " << PlainText(o.input) << ": " << std::strerror(errno) << "\n";
      return kExitUsage;
    }
    text = std::move(*t);
  }
  const std::string inputName = o.input == "-" ? std::string("standard input") : PlainText(o.input);
  std::vector<CsvRow> rows;
  OutputLayout layout;
  layout.format = o.format;
  layout.delimiter = o.delimiter;
  try {
    rows = ReadCsv(text, o.delimiter);
  } catch (const ECsvError& e) {
    err << "geocode: " << inputName << ", " << e.what() << "\n";
    return kExitUsage;
  }
  // Once the header is moved out, rows holds data only and its indexes match those of addresses
  // and outcomes. With --no-header the layout has no header, and so the output gets none either.
  if (o.header && !rows.empty()) {
    layout.header = std::move(rows.front().cells);
    rows.erase(rows.begin());
  }
  const std::size_t width =
      layout.header ? layout.header->size() : (rows.empty() ? 0 : rows.front().cells.size());
  const std::size_t firstLine = layout.header ? 1 : (rows.empty() ? 0 : rows.front().line);
  // Equal widths are what makes a column index checked once valid in every row, and lets the
  // reader of earlier output take the first row's width for all of them.
  for (const CsvRow& r : rows) {
    if (r.cells.size() != width) {
      err << "geocode: " << inputName << ", line " << r.line << ": " << r.cells.size()
          << (r.cells.size() == 1 ? " cell" : " cells") << " where line " << firstLine << " has "
          << width << "\n";
      return kExitUsage;
    }
  }
  // The width is raised to 1 for an input without rows, so that "-c 1" is accepted there; "-c 2"
  // is still an error.
  const std::vector<std::size_t> cols =
      AddressColumns(o, layout.header, std::max<std::size_t>(width, 1));
  std::vector<std::string> addresses;
  addresses.reserve(rows.size());
  // A row without cells has not even the default column 0, so it gets an empty address directly.
  for (const CsvRow& r : rows)
    addresses.push_back(r.cells.empty() ? std::string() : JoinAddress(r.cells, cols));

  // What an earlier run settled.
  std::vector<std::optional<RowOutcome>> outcomes(rows.size());
  // A missing output file is no error, and all rows are then asked. One that does not fit ends the
  // run here, before anything overwrites it.
  if (o.resume) {
    if (std::optional<std::string> earlier = ReadFileText(*o.output)) {
      try {
        outcomes = ReadEarlierOutput(*earlier, layout, rows);
      } catch (const EGeoCodeError& e) {
        err << "geocode: cannot resume from " << PlainText(*o.output) << ", " << e.what()
            << " (was it written from this input with the same options?)\n";
        return kExitUsage;
      }
    }
  }

  // Ctrl+C while the input was being read only set the flag, as the reads are restarted. It is
  // honoured here, ahead of the first replacement of the output file.
  if (gInterrupted != 0) {
    err << "geocode: interrupted before any row was asked; nothing was written\n";
    return kExitInterrupted;
  }

  // The service, its rate and the cache.
  LookupSettings settings;
  settings.timeoutMs = static_cast<long>(o.timeoutSeconds * 1000);
  settings.interrupted = [] { return gInterrupted != 0; };
  std::unique_ptr<BatchLookup> lookup;
  try {
    lookup = makeLookup(o.provider, settings);
    // A factory that gives back nothing is made to fail the same way as one that throws.
    if (!lookup) throw EGeoCodeError("the provider \"" + o.provider + "\" is not available");
  } catch (const EGeoCodeError& e) {
    err << "geocode: " << e.what() << "\n";
    return kExitUsage;
  }
  const double rate = EffectiveRate(o, err);
  // The gap between two requests: 4 a second gives 250 ms. Rate 0 means no limit and must not
  // reach the division.
  const Clock::duration interval =
      rate > 0
          ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))
          : Clock::duration::zero();
  RateLimiter ownLimiter(interval, &Clock::now, &InterruptibleSleep);
  RunHooks hooks;
  // Only one limiter may pace the requests. If the lookup brings its own, that one takes the
  // interval and the runner gets no waitTurn; otherwise each request would wait twice.
  if (RateLimiter* shared = lookup->SharedLimiter()) {
    shared->SetInterval(interval);
  } else if (rate > 0) {
    hooks.waitTurn = [&ownLimiter] { ownLimiter.Wait(); };
  }
  hooks.sleep = &InterruptibleSleep;
  hooks.interrupted = [] { return gInterrupted != 0; };
  // The cache only saves requests, so failing to open it costs a warning and leaves a null pointer
  // for the runner. It is declared before the runner, which holds the raw pointer, and so outlives
  // it.
  std::unique_ptr<AnswerCache> cache;
  if (o.cache) {
    try {
      cache = std::make_unique<AnswerCache>(*o.cache, o.provider);
    } catch (const EGeoCodeError& e) {
      err << "geocode: " << e.what() << "; going on without the cache\n";
    }
  }

  int barWidth = 80;
  Progress progress(err, ProgressMode(o, err, barWidth), barWidth);
  RetryPolicy policy;
  policy.maxRetries = o.retries;
  BatchRunner runner(*lookup, policy, hooks);
  runner.SetCache(cache.get());
  runner.SetProgress(&progress);
  runner.SetWarning([&progress](const std::string& w) { progress.Note("geocode: " + w); });

  // The output: streamed in row order to standard output, or kept and written to -o FILE at
  // every checkpoint.
  std::vector<std::string> rendered(rows.size());
  const auto render = [&](std::size_t i) -> const std::string& {
    if (rendered[i].empty())
      rendered[i] = RenderRow(layout, rows[i].cells, addresses[i], *outcomes[i]);
    return rendered[i];
  };
  // Rows without an outcome are left out, so a checkpoint holds the finished rows in input order.
  // render needs a filled slot, hence the test.
  const auto wholeOutput = [&] {
    std::string all = RenderHead(layout);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (outcomes[i]) all += render(i);
    }
    return all;
  };
  // Once set, the output file is not written again, though the run goes on, and the exit status
  // reports the failure.
  std::optional<std::string> writeError;
  std::size_t sinceCheckpoint = 0;
  Clock::time_point lastCheckpoint = Clock::now();
  Clock::duration lastCheckpointCost{};
  if (o.output) {
    try {
      ReplaceFile(*o.output, wholeOutput());  // a path that cannot be written fails now, not later
    } catch (const EGeoCodeError& e) {
      err << "geocode: " << e.what() << "\n";
      return kExitUsage;
    }
  }
  if (!o.output) out << RenderHead(layout);
  runner.SetRowDone([&](std::size_t i) {
    if (!o.output) {
      out << render(i);
      return;
    }
    // Kept rows are already in the file since the write before the run.
    if (outcomes[i]->source == RowOutcome::Source::kKept) return;
    // The count is reset only when a checkpoint is really made. If the time test below puts one
    // off, the next finished row tries again at once and not 50 rows later.
    if (++sinceCheckpoint < kCheckpointEvery || writeError) return;
    // Each checkpoint rewrites the whole file. Rows from a network service come far slower
    // than that, but local answers can come fast enough for the rewriting to dominate a long
    // run: a checkpoint then waits until it would cost at most a tenth of the time.
    const Clock::time_point now = Clock::now();
    // A checkpoint that took 200 ms blocks the next one until 2 s after it ended. The first has no
    // earlier cost and passes at once.
    if (now - lastCheckpoint < kCheckpointCostShare * lastCheckpointCost) return;
    sinceCheckpoint = 0;
    try {
      ReplaceFile(*o.output, wholeOutput());
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
    }
    lastCheckpoint = Clock::now();
    lastCheckpointCost = lastCheckpoint - now;
  });

  BatchSummary sum;
  bool runFailed = false;
  try {
    sum = runner.Run(addresses, outcomes);
  } catch (const std::exception& e) {  // the rows done so far are still written below
    err << "geocode: " << e.what() << "\n";
    // The exception kept Run from returning its counts, so they are fetched from the runner.
    sum = runner.Summary();
    runFailed = true;
  }
  // Writes the rows finished since the last checkpoint, also after an interrupt or an exception.
  if (o.output && !writeError) {
    try {
      ReplaceFile(*o.output, wholeOutput());
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
    }
  }
  out.flush();

  // Counted from the slots, so kept, cached and repeated rows are included along with freshly
  // asked ones.
  std::size_t done = 0;
  for (const auto& oc : outcomes) done += oc && oc->status != "ERROR" ? 1U : 0U;
  err << "geocode: " << sum.rows << (sum.rows == 1 ? " row" : " rows") << ": " << done << " done ("
      << sum.fromCache << " from cache, " << sum.kept << " kept, " << sum.duplicates
      << " repeated), " << sum.failed << " failed";
  if (sum.pending > 0) err << ", " << sum.pending << " not done";
  err << "; " << sum.requests << (sum.requests == 1 ? " request" : " requests") << ", elapsed "
      << Progress::FormatDuration(progress.Elapsed()) << "\n";

  // The first case that applies sets the exit status: a failed write, then a stop by the service,
  // then an interrupt, then failed rows. A stopped run that also has failed rows thus returns
  // kExitStopped.
  if (writeError) {
    if (!writeError->empty()) err << "geocode: " << *writeError << "\n";
    return kExitFailedRows;
  }
  const std::string howToResume =
      o.output ? "run the same command again with --resume to go on"
               : "with -o FILE instead of standard output, --resume could go on from there";
  if (sum.stopped) {
    err << "geocode: stopped: " << PlainText(*sum.stopped)
        << ". Every further row would fail the same way: check the API key ("
        << "GEODEMO_API_KEY"
        << ") and the account's quota, or choose another provider with --provider; then "
        << howToResume << ".\n";
    return kExitStopped;
  }
  if (sum.interrupted) {
    err << "geocode: interrupted; " << howToResume << ".\n";
    return kExitInterrupted;
  }
  return sum.failed > 0 || runFailed ? kExitFailedRows : kExitOk;
}

}  // namespace

const char* BatchUsage() { return kUsageText; }

// Uses the real providers; the overload below lets a caller supply its own lookups.
int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  return RunBatchCommand(argc, argv, in, out, err, &MakeProviderLookup);
}

int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
                    const LookupFactory& makeLookup) {
  Options o;
  try {
    o = ParseArgs(argc, argv);
  } catch (const EUsage& e) {
    err << "geocode: " << e.what()
        << "\nusage: geocode --batch [FILE|-] [options] (--help lists them)\n";
    return kExitUsage;
  }
  if (o.help) {
    out << kUsageText;
    return kExitOk;
  }
  // Installed only after the arguments are accepted, so usage errors and help leave the caller's
  // SIGINT handling alone. Its destructor restores that on every way out, exceptions included.
  const SigintScope sigint;
  try {
    return Run(o, in, out, err, makeLookup);
  } catch (const EUsage& e) {
    err << "geocode: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace geocode::batch
