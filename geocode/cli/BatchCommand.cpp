#include "geocode/cli/BatchCommand.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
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
#include "geocode/batch/Jobs.h"
#include "geocode/batch/PlaceJson.h"
#include "geocode/batch/Progress.h"
#include "geocode/batch/Rate.h"
#include "geocode/batch/ResumeRecord.h"
#include "geocode/cli/AtomicFile.h"
#include "geocode/cli/CommandLine.h"
#include "geocode/cli/ExitCodes.h"
#include "geocode/cli/Interrupt.h"
#include "geodemo/BuildConfig.h"
#include "rtl/PlainText.h"

namespace geocode::cli {
// The command drives the batch library; its types are the command's words.
using namespace geocode::batch;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::size_t kCheckpointEvery = 50;
constexpr int kCheckpointCostShare = 10;  // at least ten times a checkpoint's cost between two

constexpr const char* kUsageText =
    "usage: geocode --batch [FILE|-] [options]\n"
    "Reads a CSV of addresses from FILE (or standard input) and writes every row with its\n"
    "coordinates to standard output or -o FILE.\n"
    "\n"
    "Options (--name VALUE or --name=VALUE, -x VALUE or -xVALUE; -- ends the options):\n"
    "  -d CHAR            delimiter: one character, or \"tab\" (default ,)\n"
    "  --no-header        the first row is data, not column names\n"
    "  -c NAME|INDEX      the address column, by name or by number from 1; give it again to\n"
    "                     join several columns with \", \" (default: a column named address or\n"
    "                     direccion, else the first); an address has 2000 characters at most\n"
    "  -o FILE            write to FILE (through a temporary file, renamed into place every\n"
    "                     50 rows and at the end), never the input itself; FILE.geodemo-resume\n"
    "                     beside it records which input it was written from\n"
    "  --resume           keep the rows of -o FILE that have a status other than ERROR and\n"
    "                     ask only for the rest; a last row cut short is dropped and asked again\n"
    "  --force            with --resume: go on although FILE was written from another input\n"
    "                     (another name, size or first rows) or other options\n"
    "  --format csv|jsonl CSV (default) or one JSON object a row with every place:\n"
    "                     {\"input\":[cells],\"address\":...,\"status\":...,\"error\":...,\n"
    "                     \"places\":[{\"formatted_address\",\"lat\",\"lon\",\"types\"}]}\n"
    "  --provider NAME    google, osm, offline, photon or pelias (default: as for a single\n"
    "                     lookup)\n"
    "  --rate N           requests a second, 0 for no limit or at least 0.001 (default: google\n"
    "                     10, osm no limit but 1 on the public OpenStreetMap server, offline no\n"
    "                     limit; never above 1 for the public OpenStreetMap server)\n"
    "  --jobs N           requests under way at once, 1 to 64 (default 1); each job keeps its\n"
    "                     own connection and --rate spaces them all together; google, offline\n"
    "                     and the public OpenStreetMap server take 1\n"
    "  --cache FILE       keep osm answers in an SQLite file between runs (not for google:\n"
    "                     its terms forbid keeping answers)\n"
    "  --timeout SECONDS  time allowed for one request, at least 0.001 (default 30)\n"
    "  --retries N        tries after a time-out, a refused or broken connection, HTTP\n"
    "                     429/5xx, OVER_QUERY_LIMIT or UNKNOWN_ERROR, 0 to 3 (default 3)\n"
    "  --progress MODE    auto (default), bar, lines or none\n"
    "\n"
    "Output columns: the input's, then lat, lon, formatted_address, status, places, partial\n"
    "(true when the first place matched only part of the address), error.\n"
    "Exit status: 0 every row has a status, 1 some rows failed or the output could not be\n"
    "written, 2 bad usage or input, 3 stopped by a key or quota error, 130 interrupted (Ctrl+C).\n";

using EUsage = EUsageError;

struct BatchOptions {
  std::string input = "-";
  char delimiter = ',';
  bool header = true;
  std::vector<std::string> columns;
  std::optional<std::string> output;
  bool resume = false;
  bool force = false;
  OutputFormat format = OutputFormat::kCsv;
  std::string provider;  // empty: the same default as a single lookup
  std::optional<double> rate;
  std::optional<std::string> cache;
  double timeoutSeconds = 30;
  int retries = 3;
  int jobs = 1;
  std::string progress = "auto";
  bool help = false;
};

constexpr double kMaxNumber = 1e9;
constexpr double kMinTimeoutSeconds = 0.001;  // below a millisecond the time-out would be none
constexpr double kMinRate = 0.001;            // slower would be a pause of hours between rows
constexpr int kMaxJobs = 64;

double ParseNumber(const std::string& option, const std::string& text) {
  const std::optional<double> v = PlainNumber(text);
  if (!v || *v < 0 || *v > kMaxNumber) {
    throw EUsage(option + " needs a number from 0 to 1000000000, not \"" + ShownArg(text) + "\"");
  }
  return *v;
}

BatchOptions ParseArgs(int argc, char** argv) {
  BatchOptions o;
  bool inputSeen = false;
  ArgReader args(argc, argv, 0);
  while (args.Next()) {
    if (args.IsOperand()) {
      if (inputSeen) throw EUsage("give one input file (or - for standard input)");
      o.input = args.Operand();
      inputSeen = true;
      if (o.input.empty()) throw EUsage("the input file name is empty");
    } else if (args.Flag("--help") || args.Flag("-h")) {
      o.help = true;
    } else if (const auto d = args.Value("-d")) {
      if (*d == "tab" || *d == "\\t" || *d == "\t") {
        o.delimiter = '\t';
      } else if (d->size() == 1 && *d != "\"" && *d != "\r" && *d != "\n") {
        o.delimiter = (*d)[0];
      } else {
        throw EUsage("-d needs one character (or \"tab\"), not \"" + ShownArg(*d) + "\"");
      }
    } else if (args.Flag("--no-header")) {
      o.header = false;
    } else if (const auto c = args.Value("-c")) {
      o.columns.push_back(*c);
    } else if (const auto out = args.Value("-o")) {
      o.output = *out;
      if (o.output->empty()) throw EUsage("-o needs a file name");
    } else if (args.Flag("--resume")) {
      o.resume = true;
    } else if (args.Flag("--force")) {
      o.force = true;
    } else if (const auto f = args.Value("--format")) {
      if (*f == "csv") {
        o.format = OutputFormat::kCsv;
      } else if (*f == "jsonl") {
        o.format = OutputFormat::kJsonl;
      } else {
        throw EUsage("--format is csv or jsonl, not \"" + ShownArg(*f) + "\"");
      }
    } else if (const auto p = args.Value("--provider")) {
      o.provider = *p;
      if (FindProvider(o.provider) == nullptr) {
        throw EUsage("--provider is " + ProviderIdList() + ", not \"" + ShownArg(o.provider) +
                     "\"");
      }
    } else if (const auto rate = args.Value("--rate")) {
      o.rate = ParseNumber("--rate", *rate);
      if (*o.rate > 0 && *o.rate < kMinRate) {
        throw EUsage("--rate needs 0 (no limit) or at least 0.001 requests a second");
      }
    } else if (const auto cache = args.Value("--cache")) {
      o.cache = *cache;
      if (o.cache->empty()) throw EUsage("--cache needs a file name");
    } else if (const auto t = args.Value("--timeout")) {
      o.timeoutSeconds = ParseNumber("--timeout", *t);
      if (o.timeoutSeconds < kMinTimeoutSeconds) {
        throw EUsage("--timeout needs at least 0.001 seconds, not \"" + ShownArg(*t) + "\"");
      }
    } else if (const auto r = args.Value("--retries")) {
      const double n = ParseNumber("--retries", *r);
      if (n > 3 || n != static_cast<double>(static_cast<int>(n))) {
        throw EUsage("--retries is a whole number from 0 to 3");
      }
      o.retries = static_cast<int>(n);
    } else if (const auto j = args.Value("--jobs")) {
      const double n = ParseNumber("--jobs", *j);
      if (n < 1 || n > kMaxJobs || n != static_cast<double>(static_cast<int>(n))) {
        throw EUsage("--jobs is a whole number from 1 to 64");
      }
      o.jobs = static_cast<int>(n);
    } else if (const auto progress = args.Value("--progress")) {
      o.progress = *progress;
      if (o.progress != "auto" && o.progress != "bar" && o.progress != "lines" &&
          o.progress != "none") {
        throw EUsage("--progress is auto, bar, lines or none, not \"" + ShownArg(o.progress) +
                     "\"");
      }
    } else {
      args.Unknown();
    }
  }
  if (o.help) return o;
  o.provider = ChooseProviderName(o.provider.empty() ? ProviderFromEnv() : o.provider,
                                  !ApiKeyFromEnv().empty());
  if (o.resume && !o.output) throw EUsage("--resume needs -o FILE, the output to go on with");
  if (o.force && !o.resume) throw EUsage("--force goes with --resume");
  if (const ProviderInfo* row = FindProvider(o.provider);
      o.cache && row != nullptr && !row->MayCache) {
    throw EUsage("--cache is not for " + o.provider +
                 ": its terms allow no keeping of answers beyond the run");
  }
  return o;
}

// The cells whose texts, joined with ", ", are the row's address.
std::vector<std::size_t> AddressColumns(const BatchOptions& o,
                                        const std::optional<CsvRecord>& header, std::size_t width) {
  std::vector<std::size_t> cols;
  for (const std::string& c : o.columns) {
    std::optional<std::size_t> found;
    if (header) {
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if ((*header)[k] == c) found = k;
      }
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if (FoldAddress((*header)[k]) == FoldAddress(c)) found = k;
      }
    }
    if (!found && !c.empty() && c.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long n = std::strtoul(c.c_str(), nullptr, 10);
      if (n >= 1 && n <= width) found = n - 1;
    }
    if (!found) {
      throw EUsage("-c " + ShownArg(c) + ": no such column" +
                   (header ? " (the header has " : " (the rows have ") + std::to_string(width) +
                   (width == 1 ? " column)" : " columns)"));
    }
    cols.push_back(*found);
  }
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

// The whole file, or nullopt with errno saying why not.
std::optional<std::string> ReadFileText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return std::nullopt;
  }
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Two names for one file: the same device and inode, so that a symlink or a hard link counts.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The input's file: the named one, or what standard input reads when it is a regular file.
std::optional<FileId> InputId(const BatchOptions& o, const std::istream& in) {
  if (o.input != "-") return IdOf(o.input);
  struct stat st {};
  if (&in != &std::cin || ::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

// Refuses, before anything is written, the files that would overwrite each other.
void CheckDistinctFiles(const BatchOptions& o, const std::istream& in) {
  const std::optional<FileId> input = InputId(o, in);
  const std::string inputName =
      o.input == "-" ? std::string("standard input") : "the input " + ShownArg(o.input);
  if (o.output) {
    // The output is replaced by renaming a new file onto its name: that would put a regular
    // file in place of a device, a pipe or a directory instead of writing into it.
    struct stat st {};
    if (::stat(o.output->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      throw EUsage("-o " + ShownArg(*o.output) +
                   " is not a regular file; leave -o out to write to standard output");
    }
    const std::optional<FileId> output = IdOf(*o.output);
    if (input && output && *input == *output) {
      throw EUsage("-o " + ShownArg(*o.output) + " is " + inputName +
                   ": writing it would destroy the input; choose another output file");
    }
    const std::optional<FileId> record = IdOf(RecordPath(*o.output));
    if (input && record && *input == *record) {
      throw EUsage(ShownArg(RecordPath(*o.output)) + " is " + inputName +
                   ": it is where -o keeps the input's record; choose another output file");
    }
  }
  if (o.cache) {
    const std::optional<FileId> cache = IdOf(*o.cache);
    if (input && cache && *input == *cache) {
      throw EUsage("--cache " + ShownArg(*o.cache) + " is " + inputName +
                   "; choose another cache file");
    }
    const std::optional<FileId> output = o.output ? IdOf(*o.output) : std::nullopt;
    if ((cache && output && *cache == *output) || (o.output && *o.cache == *o.output)) {
      throw EUsage("--cache and -o name the same file; choose another cache file");
    }
  }
}

// The options that shape the output and decide which cells are the address, as one text.
std::string LayoutText(const BatchOptions& o, bool header, const std::vector<std::size_t>& cols) {
  std::string t = o.format == OutputFormat::kCsv ? "csv" : "jsonl";
  t += o.delimiter == '\t' ? std::string(", delimiter tab")
                           : std::string(", delimiter \"") + o.delimiter + "\"";
  t += header ? ", header" : ", no header";
  t += ", address column";
  t += cols.size() == 1 ? " " : "s ";
  for (std::size_t k = 0; k < cols.size(); ++k)
    t += (k > 0 ? "+" : "") + std::to_string(cols[k] + 1);
  return t;
}

// An output cut by hand in the middle of a row: every row it holds ends with a line break, so
// whatever follows the last break outside quotes is the cut row. Returns the length of the
// text before it and the line it began on, or nullopt when nothing was cut.
struct CutRow {
  std::size_t keep = 0;
  std::size_t line = 0;
};

std::optional<CutRow> FindCutRow(std::string_view text, OutputFormat format) {
  const bool csv = format == OutputFormat::kCsv;
  bool quoted = false;
  std::size_t line = 1;
  CutRow cut{0, 1};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && csv) quoted = !quoted;
    const bool lineEnd =
        c == '\n' || (csv && c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
    if (!lineEnd) continue;
    ++line;
    if (!quoted) cut = CutRow{i + 1, line};
  }
  if (cut.keep == text.size()) return std::nullopt;
  return cut;
}

// Requests a second for the provider; 0 for none.
double EffectiveRate(const BatchOptions& o, std::ostream& err) {
  const ProviderInfo* row = FindProvider(o.provider);
  const std::string url = row != nullptr ? ServiceUrlOf(*row, ProviderSettingsFromEnv()) : "";
  const RateChoice c = ChooseRate(o.provider, o.rate, url);
  if (c.capped)
    err << "geocode: the public OpenStreetMap server allows 1 request a second; using 1\n";
  return c.perSecond;
}

// Requests under way at once: as asked, but never more than the service's rules allow.
int EffectiveJobs(const BatchOptions& o, std::ostream& err) {
  const ProviderInfo* row = FindProvider(o.provider);
  const std::string url = row != nullptr ? ServiceUrlOf(*row, ProviderSettingsFromEnv()) : "";
  const JobsChoice c = ChooseJobs(o.provider, o.jobs, url);
  if (c.Capped()) err << "geocode: " << c.note << "; using --jobs " << c.jobs << "\n";
  return c.jobs;
}

Progress::Mode ProgressMode(const BatchOptions& o, const std::ostream& err, int& width) {
  width = 80;
  if (o.progress == "none") return Progress::Mode::kNone;
  if (o.progress == "lines") return Progress::Mode::kLines;
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  // Rows printed to the same terminal would break into the bar: lines then.
  const bool rowsOnTerminal = !o.output && ::isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    winsize ws{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  }
  if (o.progress == "bar") return Progress::Mode::kBar;
  return terminal && !rowsOnTerminal ? Progress::Mode::kBar : Progress::Mode::kLines;
}

// A row whose places could not be read back from the output (coordinates out of range) fails
// instead of being written.
void KeepStorable(RowOutcome& outcome) {
  if (!outcome.places) return;
  for (const auto& place : *outcome.places) {
    try {
      CheckPlaceCoordinates(*place);
    } catch (const EGeoCodeError& e) {
      outcome.status = ServiceStatus::LookupFailed();
      outcome.error = e.what();
      outcome.places = std::make_shared<const TObjectList>();
      return;
    }
  }
}

int Run(const BatchOptions& o, std::istream& in, std::ostream& out, std::ostream& err,
        const LookupFactory& makeLookup) {
  CheckDistinctFiles(o, in);
  // The input.
  std::string text;
  if (o.input == "-") {
    text = ReadAll(in);
  } else {
    std::optional<std::string> t = ReadFileText(o.input);
    if (!t) {
      err << "geocode: cannot read " << ShownArg(o.input) << ": " << std::strerror(errno) << "\n";
      return kExitUsage;
    }
    text = std::move(*t);
  }
  const std::string inputName = o.input == "-" ? std::string("standard input") : ShownArg(o.input);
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
  if (o.header && !rows.empty()) {
    layout.header = std::move(rows.front().cells);
    rows.erase(rows.begin());
  }
  const std::size_t width =
      layout.header ? layout.header->size() : (rows.empty() ? 0 : rows.front().cells.size());
  const std::size_t firstLine = layout.header ? 1 : (rows.empty() ? 0 : rows.front().line);
  for (const CsvRow& r : rows) {
    if (r.cells.size() != width) {
      err << "geocode: " << inputName << ", line " << r.line << ": " << r.cells.size()
          << (r.cells.size() == 1 ? " cell" : " cells") << " where line " << firstLine << " has "
          << width << "\n";
      return kExitUsage;
    }
  }
  const std::vector<std::size_t> cols =
      AddressColumns(o, layout.header, std::max<std::size_t>(width, 1));
  std::vector<std::string> addresses;
  addresses.reserve(rows.size());
  for (const CsvRow& r : rows)
    addresses.push_back(r.cells.empty() ? std::string() : JoinAddress(r.cells, cols));

  // What an earlier run settled, if it was run on this input.
  std::string recordName = "-";
  if (o.input != "-") {
    char* full = ::realpath(o.input.c_str(), nullptr);
    recordName = full != nullptr ? std::string(full) : o.input;
    std::free(full);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  }
  const InputRecord record = RecordInput(recordName, text.size(), layout.header, rows,
                                         LayoutText(o, layout.header.has_value(), cols));
  bool recordKept = false;  // the side file already says so
  std::vector<std::optional<RowOutcome>> outcomes(rows.size());
  if (o.resume) {
    const std::string outName = ShownArg(*o.output);
    std::optional<std::string> earlier = ReadFileText(*o.output);
    if (!earlier && errno != ENOENT) {
      err << "geocode: cannot read " << outName << " to resume from it: " << std::strerror(errno)
          << "\n";
      return kExitUsage;
    }
    if (earlier) {
      const std::string recordPath = RecordPath(*o.output);
      std::string mismatch;
      if (std::optional<std::string> then = ReadFileText(recordPath)) {
        try {
          mismatch = RecordMismatch(ReadRecord(*then), record);
        } catch (const EGeoCodeError& e) {
          mismatch = "an unreadable record (" + ShownArg(recordPath) + ": " + e.what() + ")";
        }
      } else {
        mismatch = "an unknown input (" + ShownArg(recordPath) + ", its record, is missing)";
      }
      if (!mismatch.empty() && !o.force) {
        err << "geocode: cannot resume from " << outName << ": it was written from " << mismatch
            << "; --force goes on with it all the same\n";
        return kExitUsage;
      }
      recordKept = mismatch.empty();
      std::string_view settled = *earlier;
      if (const std::optional<CutRow> cut = FindCutRow(settled, o.format)) {
        settled = settled.substr(0, cut->keep);
        err << "geocode: " << outName << ", line " << cut->line
            << ": the last row was cut short; it is dropped and asked again\n";
      }
      try {
        outcomes = ReadEarlierOutput(settled, layout, rows);
      } catch (const std::exception& e) {
        err << "geocode: cannot resume from " << outName << ", " << e.what()
            << " (was it written from this input with the same options?); it is left as it is\n";
        return kExitUsage;
      }
    }
  }

  if (Interrupted()) {
    err << "geocode: interrupted before any row was asked; nothing was written\n";
    return kExitInterrupted;
  }

  // The service, its rate and the cache.
  LookupSettings settings;
  settings.timeoutMs = static_cast<long>(std::llround(o.timeoutSeconds * 1000));
  settings.interrupted = [] { return Interrupted(); };
  std::unique_ptr<BatchLookup> lookup;
  // One lookup a job, each with its own connection.
  std::vector<std::unique_ptr<BatchLookup>> moreLookups;
  try {
    lookup = makeLookup(o.provider, settings);
    if (!lookup) throw EGeoCodeError("the provider \"" + o.provider + "\" is not available");
    const int jobs = EffectiveJobs(o, err);
    for (int j = 1; j < jobs; ++j) {
      moreLookups.push_back(makeLookup(o.provider, settings));
      if (!moreLookups.back()) {
        throw EGeoCodeError("the provider \"" + o.provider + "\" is not available");
      }
    }
  } catch (const EGeoCodeError& e) {
    err << "geocode: " << e.what() << "\n";
    return kExitUsage;
  }
  const double rate = EffectiveRate(o, err);
  const Clock::duration interval =
      rate > 0
          ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))
          : Clock::duration::zero();
  RateLimiter ownLimiter(interval, &Clock::now, &InterruptibleSleep);
  RunHooks hooks;
  if (RateLimiter* shared = lookup->SharedLimiter()) {
    shared->SetInterval(interval);
  } else if (rate > 0) {
    hooks.waitTurn = [&ownLimiter] { ownLimiter.Wait(); };
  }
  hooks.sleep = &InterruptibleSleep;
  // Rows that cannot be written are not worth asking for: a failed output stops the run.
  std::atomic<bool> outputLost{false};  // read by the jobs' threads
  hooks.interrupted = [&outputLost] { return Interrupted() || outputLost.load(); };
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
  std::vector<BatchLookup*> more;
  more.reserve(moreLookups.size());
  for (const auto& l : moreLookups) more.push_back(l.get());
  runner.SetMoreLookups(std::move(more));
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
  const auto wholeOutput = [&] {
    std::string all = RenderHead(layout);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (outcomes[i]) all += render(i);
    }
    return all;
  };
  std::optional<std::string> writeError;
  std::size_t sinceCheckpoint = 0;
  Clock::time_point lastCheckpoint = Clock::now();
  Clock::duration lastCheckpointCost{};
  if (o.output) {
    // The output, then its record: cut off between the two, the output has no record and a
    // --resume asks before going on with it.
    const std::string recordPath = RecordPath(*o.output);
    try {
      if (!recordKept && ::unlink(recordPath.c_str()) != 0 && errno != ENOENT) {
        throw EGeoCodeError("cannot replace " + ShownArg(recordPath) + ": " + std::strerror(errno));
      }
      ReplaceFile(*o.output, wholeOutput());  // a path that cannot be written fails now, not later
      if (!recordKept) ReplaceFile(recordPath, RenderRecord(record));
    } catch (const EGeoCodeError& e) {
      err << "geocode: " << e.what() << "\n";
      return kExitUsage;
    }
  }
  const auto noteLostOutput = [&] {
    if (out || outputLost) return;
    outputLost = true;
    const int e = errno;
    writeError = "cannot write to standard output" +
                 (e != 0 ? ": " + std::string(std::strerror(e)) : std::string()) +
                 "; the rows written there are incomplete";
  };
  if (!o.output) {
    out << RenderHead(layout);
    noteLostOutput();
  }
  runner.SetRowDone([&](std::size_t i) {
    KeepStorable(*outcomes[i]);
    if (!o.output) {
      if (!outputLost) out << render(i);
      noteLostOutput();
      return;
    }
    if (outcomes[i]->source == RowOutcome::Source::kKept) return;
    if (++sinceCheckpoint < kCheckpointEvery || writeError) return;
    // Each checkpoint rewrites the whole file. Rows from a network service come far slower
    // than that, but local answers can come fast enough for the rewriting to dominate a long
    // run: a checkpoint then waits until it would cost at most a tenth of the time.
    const Clock::time_point now = Clock::now();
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
    sum = runner.Summary();
    runFailed = true;
  }
  if (o.output && !writeError) {
    try {
      ReplaceFile(*o.output, wholeOutput());
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
    }
  }
  if (!o.output) {
    errno = 0;
    out.flush();
    noteLostOutput();
  }

  std::size_t done = 0;
  for (const auto& oc : outcomes) done += oc && !oc->status.IsLookupFailure() ? 1U : 0U;
  err << "geocode: " << sum.rows << (sum.rows == 1 ? " row" : " rows") << ": " << done << " done ("
      << sum.fromCache << " from cache, " << sum.kept << " kept, " << sum.duplicates
      << " repeated), " << sum.failed << " failed";
  if (sum.pending > 0) err << ", " << sum.pending << " not done";
  err << "; " << sum.requests << (sum.requests == 1 ? " request" : " requests") << ", elapsed "
      << Progress::FormatDuration(progress.Elapsed()) << "\n";

  if (writeError) {
    if (!writeError->empty()) err << "geocode: " << *writeError << "\n";
    return kExitFailed;
  }
  const std::string howToResume =
      o.output ? "run the same command again with --resume to go on"
               : "with -o FILE instead of standard output, --resume could go on from there";
  if (sum.stopped) {
    err << "geocode: stopped: " << rtl::OneLineText(*sum.stopped)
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
  return sum.failed > 0 || runFailed ? kExitFailed : kExitOk;
}

}  // namespace

const char* BatchUsage() { return kUsageText; }

int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err) {
  return RunBatchCommand(argc, argv, in, out, err, &MakeProviderLookup);
}

int RunBatchCommand(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
                    const LookupFactory& makeLookup) {
  BatchOptions o;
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
  const SigintScope sigint;
  try {
    return Run(o, in, out, err, makeLookup);
  } catch (const EUsage& e) {
    err << "geocode: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace geocode::cli
