/*
 * Runs a batch of address lookups from the command line. Run reads the input twice: once to check
 * the cell counts and count the rows, then row by row as the runner asks for them. With --resume,
 * rows of the earlier output are matched to input rows by hashed cells and read back when their
 * turn comes. Results are written in input order to standard output or to a GrowingFile, whose
 * checkpoints also carry the kept rows still to come. The stream's callbacks share the positions
 * `fed`, `keptFed` and `keptWritten`, which move only forward.
 */
#include "geocode/cli/BatchCommand.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// Counts rows with a fresh outcome; rows kept from an earlier output do not bring a checkpoint
// nearer.
constexpr std::size_t kCheckpointEvery = 50;
// A checkpoint that took 2 seconds lets the next one start 20 seconds after it ended at the
// earliest.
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
    "                     own connection and --rate spaces them all together; google and the\n"
    "                     public OpenStreetMap server take 1\n"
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

// The optional fields tell "not given" from a value: a rate of 0 means no limit, while no rate
// leaves the choice to the provider's default.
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

// Below the largest 32-bit int, 2147483647, so the casts to int that test for whole numbers stay
// defined.
constexpr double kMaxNumber = 1e9;
constexpr double kMinTimeoutSeconds = 0.001;  // below a millisecond the time-out would be none
constexpr double kMinRate = 0.001;            // slower would be a pause of hours between rows
constexpr int kMaxJobs = 64;

// Zero passes here; the options that cannot take it set their own lower bound afterwards.
double ParseNumber(const std::string& option, const std::string& text) {
  const std::optional<double> v = PlainNumber(text);
  if (!v || *v < 0 || *v > kMaxNumber) {
    throw EUsage(option + " needs a number from 0 to 1000000000, not \"" + ShownArg(text) + "\"");
  }
  return *v;
}

// Each value is checked as it is read, and rules between options wait until all are known, so
// their order on the command line does not matter.
BatchOptions ParseArgs(int argc, char** argv) {
  BatchOptions o;
  bool inputSeen = false;
  ArgReader args(argc, argv, 0);
  while (args.Next()) {
    if (args.IsOperand()) {
      // A separate flag is needed because the default input is already "-", which may also be
      // given by name.
      if (inputSeen) throw EUsage("give one input file (or - for standard input)");
      o.input = args.Operand();
      inputSeen = true;
      if (o.input.empty()) throw EUsage("the input file name is empty");
    } else if (args.Flag("--help") || args.Flag("-h")) {
      o.help = true;
    } else if (const auto d = args.Value("-d")) {
      // Accepts the word, a backslash followed by t, or a real tab, as shells differ in how easily
      // one can be typed.
      if (*d == "tab" || *d == "\\t" || *d == "\t") {
        // In the next branch the quote and the line ends are refused because CSV uses them itself
        // to delimit cells and rows.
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
      // Zero is let through on purpose: it stands for no limit, not for an endless pause.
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
      // The cast drops the fraction, so 2.5 becomes 2, differs from itself and is refused.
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
  // Before the checks between options, so that --help works beside options that do not fit
  // together.
  if (o.help) return o;
  // The environment is asked for a provider only when none was given; whether an API key is set
  // also goes into the choice.
  o.provider = ChooseProviderName(o.provider.empty() ? ProviderFromEnv() : o.provider,
                                  !ApiKeyFromEnv().empty());
  if (o.resume && !o.output) throw EUsage("--resume needs -o FILE, the output to go on with");
  if (o.force && !o.resume) throw EUsage("--force goes with --resume");
  // Checked after the provider is settled, so that a default provider that may not cache is
  // refused as well.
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
  // Holds indexes from 0, in the order of the -c options, which is also the order in which the
  // texts are joined.
  std::vector<std::size_t> cols;
  for (const std::string& c : o.columns) {
    std::optional<std::size_t> found;
    if (header) {
      // The exact name is tried over the whole header before the folded one, so two columns whose
      // names fold alike can still be told apart.
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if ((*header)[k] == c) found = k;
      }
      for (std::size_t k = 0; k < header->size() && !found; ++k) {
        if (FoldAddress((*header)[k]) == FoldAddress(c)) found = k;
      }
    }
    // A number is tried last, so a column whose name is "2" wins over the second column. With five
    // columns "3" gives index 2; strtoul returns its largest value on overflow, which is above the
    // width and refused.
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
  // No -c was given: the first header cell with a known name is taken, else the first column.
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

// Blank cells leave no stray comma: "Calle Mayor 1", " " and "Madrid" give "Calle Mayor 1,
// Madrid". The indexes are not checked here, so the row must have the width that AddressColumns
// was given.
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

// The whole file, or nullopt with errno saying why not.
std::optional<std::string> ReadFileText(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  // A directory can be opened for reading, so it has to be told apart here to give a clear reason.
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
      // close may change errno, which the caller needs for its message.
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

// Nothing comes back for a file that does not exist yet, and the comparisons then treat it as no
// clash.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The input's file: the named one, or what standard input reads when it is a regular file.
std::optional<FileId> InputId(const BatchOptions& o, const std::istream& in) {
  if (o.input != "-") return IdOf(o.input);
  struct stat st {};
  // A stream other than std::cin has nothing to do with descriptor 0, and a pipe or a terminal is
  // no file that the output could overwrite.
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
    // A path that does not exist fails the stat and passes, as the run will create it.
    if (::stat(o.output->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      throw EUsage("-o " + ShownArg(*o.output) +
                   " is not a regular file; leave -o out to write to standard output");
    }
    const std::optional<FileId> output = IdOf(*o.output);
    if (input && output && *input == *output) {
      throw EUsage("-o " + ShownArg(*o.output) + " is " + inputName +
                   ": writing it would destroy the input; choose another output file");
    }
    // The record is written beside the output under a name the user did not type, so a clash with
    // the input is checked for it as well.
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
    // The names are compared too, because on a first run neither file exists and there are no
    // inodes to compare.
    if ((cache && output && *cache == *output) || (o.output && *o.cache == *o.output)) {
      throw EUsage("--cache and -o name the same file; choose another cache file");
    }
  }
}

// The options that shape the output and decide which cells are the address, as one text.
std::string LayoutText(const BatchOptions& o, bool header, const std::vector<std::size_t>& cols) {
  // Goes into the input's record, so that --resume notices changed options. Columns 0 and 2 of a
  // comma CSV with a header give: csv, delimiter ",", header, address columns 1+3.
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

// Requests a second for the provider; 0 for none.
double EffectiveRate(const BatchOptions& o, std::ostream& err) {
  const ProviderInfo* row = FindProvider(o.provider);
  const std::string url = row != nullptr ? ServiceUrlOf(*row, ProviderSettingsFromEnv()) : "";
  // The server's address goes in beside the provider's name because the same engine can run on a
  // public or a private server, with different limits.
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

// `width` is set in all cases; the caller gives it to Progress whatever the mode.
Progress::Mode ProgressMode(const BatchOptions& o, const std::ostream& err, int& width) {
  width = 80;
  if (o.progress == "none") return Progress::Mode::kNone;
  if (o.progress == "lines") return Progress::Mode::kLines;
  // The descriptor is asked only when `err` really is std::cerr; another stream says nothing about
  // a terminal.
  const bool terminal = &err == &std::cerr && ::isatty(STDERR_FILENO) == 1;
  // Rows printed to the same terminal would break into the bar: lines then.
  const bool rowsOnTerminal = !o.output && ::isatty(STDOUT_FILENO) == 1;
  if (terminal) {
    winsize ws{};
    // A terminal may report 0 columns, and then the 80 set above stays.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width = ws.ws_col;
  }
  // A bar asked for by name is given even when the output is no terminal; the test below decides
  // for "auto" alone.
  if (o.progress == "bar") return Progress::Mode::kBar;
  return terminal && !rowsOnTerminal ? Progress::Mode::kBar : Progress::Mode::kLines;
}

// A row whose places could not be read back from the output (coordinates out of range) fails
// instead of being written.
void KeepStorable(RowOutcome& outcome) {
  // Has to run before the row is counted and rendered, because it may turn an answer into a
  // failure.
  if (!outcome.places) return;
  for (const auto& place : *outcome.places) {
    try {
      CheckPlaceCoordinates(*place);
    } catch (const EGeoCodeError& e) {
      outcome.status = ServiceStatus::LookupFailed();
      outcome.error = e.what();
      // The list is shared and const, so it is replaced by an empty one rather than edited. One
      // bad place fails the whole row.
      outcome.places = std::make_shared<const TObjectList>();
      return;
    }
  }
}

// A file descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fFd(fd) {}
  ~Fd() {
    if (fFd >= 0) ::close(fFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  // The source is left with -1, so the descriptor is closed once.
  Fd(Fd&& o) noexcept : fFd(o.fFd) { o.fFd = -1; }
  // The swap hands the old descriptor to `o`, whose destructor closes it; for a temporary that is
  // at the end of the statement.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fFd, o.fFd);
    return *this;
  }
  int Get() const { return fFd; }

 private:
  int fFd = -1;
};

constexpr std::size_t kPieceBytes = 1 << 16;

// Reads `fd` from its start in pieces; raises EGeoCodeError naming `name`.
class Pieces {
 public:
  // The descriptor is borrowed and must stay open for as long as the pieces are read.
  Pieces(int fd, std::string name) : fFd(fd), fName(std::move(name)), fBuf(kPieceBytes, '\0') {}
  // The next piece; empty at the end.
  std::string_view Next() {
    for (;;) {
      // pread with its own position leaves the descriptor's offset alone. So two readers can each
      // start at byte 0 of one descriptor, even when copying standard input left its offset at the
      // end. The view returned points into fBuf and holds until the following call.
      const ssize_t n = ::pread(fFd, fBuf.data(), fBuf.size(), fAt);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EGeoCodeError("cannot read " + fName + ": " + std::strerror(errno));
      fAt += n;
      return std::string_view(fBuf.data(), static_cast<std::size_t>(n));
    }
  }

 private:
  int fFd;
  std::string fName;
  std::string fBuf;
  off_t fAt = 0;
};

// The bytes of an earlier output at `offset`.
std::string ReadAt(int fd, std::uint64_t offset, std::size_t length, const std::string& name) {
  return ReadBytesAt(fd, offset, length, "cannot read ", name, " again", "it became shorter");
}

// The input's records, one at a time, read from its start.
class RowReader {
 public:
  RowReader(int fd, const std::string& name, char delimiter) : fPieces(fd, name), fCsv(delimiter) {}
  // Raises ECsvError for text that is not CSV.
  bool Next(CsvRow& row) {
    // A loop, since one piece may complete no row at all, for instance inside a quoted cell longer
    // than the piece.
    while (fPos == fRows.size()) {
      if (fEnded) return false;
      fRows.clear();
      fPos = 0;
      const std::string_view piece = fPieces.Next();
      if (piece.empty()) {
        // Gives the last row when the text does not end with a newline, and raises an error if the
        // text stops where CSV cannot.
        fCsv.Finish(fRows);
        fEnded = true;
      } else {
        fCsv.Feed(piece, fRows);
      }
    }
    row = std::move(fRows[fPos++]);
    return true;
  }

 private:
  Pieces fPieces;
  CsvReader fCsv;
  std::vector<CsvRow> fRows;
  std::size_t fPos = 0;
  bool fEnded = false;
};

// The input as a file that can be read twice: the named one, or standard input copied to a
// temporary file (it can be read only once). Nullopt with errno saying why not.
std::optional<Fd> OpenInput(const BatchOptions& o, std::istream& in) {
  if (o.input != "-") {
    Fd fd(::open(o.input.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return std::nullopt;
    }
    return fd;
  }
  std::FILE* tmp = std::tmpfile();
  if (tmp == nullptr) return std::nullopt;
  // Closing the FILE would close its descriptor too, so a duplicate is taken first.
  Fd fd(::dup(::fileno(tmp)));
  std::fclose(tmp);  // the copy lives on in the duplicate, unnamed
  if (fd.Get() < 0) return std::nullopt;
  std::string buf(kPieceBytes, '\0');
  // The last read usually comes up short and sets the stream's fail state; its bytes are still
  // written before the loop tests the stream again.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd.Get(), buf.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::nullopt;
      done += static_cast<std::size_t>(w);
    }
  }
  return fd;
}

// An earlier output's row settled and matched to an input row: where its bytes are.
struct KeptRef {
  // Counted from 0 without the header. The refs are collected in rising row order, and the run
  // depends on it to go through them with one position.
  std::size_t row = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: not kept after all
};

// The byte range of a written row's result, as the dedup table keeps it for a file.
std::string EncodeRange(std::uint64_t offset, std::uint32_t length) {
  // Twelve bytes: eight of offset, then four of length, in the machine's own byte order, which is
  // enough as they are read back within the same run.
  std::string r(sizeof offset + sizeof length, '\0');
  std::memcpy(r.data(), &offset, sizeof offset);
  std::memcpy(r.data() + sizeof offset, &length, sizeof length);
  return r;
}

std::pair<std::uint64_t, std::uint32_t> DecodeRange(const std::string& r) {
  // A text of any other size, such as the empty one left by a row that was not written, gives
  // offset 0 and length 0.
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  if (r.size() == sizeof offset + sizeof length) {
    std::memcpy(&offset, r.data(), sizeof offset);
    std::memcpy(&length, r.data() + sizeof offset, sizeof length);
  }
  return {offset, length};
}

// Goes through the input, the earlier output, the provider and then the output, in that order: the
// output is not touched before the others have passed. Most failures are reported here and
// returned as an exit code; EUsage is left to RunBatchCommand.
int Run(const BatchOptions& o, std::istream& in, std::ostream& out, std::ostream& err,
        const LookupFactory& makeLookup) {
  CheckDistinctFiles(o, in);
  // The input, read once to check it and count its rows, and again as the run goes.
  const std::optional<Fd> input = OpenInput(o, in);
  if (!input) {
    err << "geocode: cannot read "
        << (o.input == "-" ? std::string("standard input") : ShownArg(o.input)) << ": "
        << std::strerror(errno) << "\n";
    return kExitUsage;
  }
  const std::string inputName = o.input == "-" ? std::string("standard input") : ShownArg(o.input);
  OutputLayout layout;
  layout.format = o.format;
  layout.delimiter = o.delimiter;
  // Set by the first record, header or data; the others must have the same number of cells.
  std::size_t width = 0;
  std::size_t rowCount = 0;
  std::vector<CsvRow> firstRows;       // for the record
  std::vector<std::uint64_t> rowKeys;  // --resume: each row's input cells, hashed
  std::uint64_t inputSize = 0;
  {
    // The first row of a different width is remembered while reading goes on, so a CSV error
    // further down is reported in its place.
    std::optional<std::string> widthError;
    try {
      RowReader reader(input->Get(), inputName, o.delimiter);
      CsvRow r;
      bool first = true;
      std::size_t firstLine = 0;
      while (reader.Next(r)) {
        if (first) {
          first = false;
          width = r.cells.size();
          firstLine = r.line;
          if (o.header) {
            layout.header = std::move(r.cells);
            continue;
          }
        }
        if (r.cells.size() != width && !widthError) {
          widthError = inputName + ", line " + std::to_string(r.line) + ": " +
                       std::to_string(r.cells.size()) + (r.cells.size() == 1 ? " cell" : " cells") +
                       " where line " + std::to_string(firstLine) + " has " + std::to_string(width);
        }
        // Before the move below, which empties the cells. AsWritten gives them the form they take
        // in the output, so that the hash agrees with that of a row read back from there.
        if (o.resume) rowKeys.push_back(InputKey(AsWritten(layout, r.cells)));
        if (firstRows.size() < kHashedRows) firstRows.push_back(std::move(r));
        ++rowCount;
      }
    } catch (const ECsvError& e) {
      err << "geocode: " << inputName << ", " << e.what() << "\n";
      return kExitUsage;
    } catch (const EGeoCodeError& e) {
      err << "geocode: " << e.what() << "\n";
      return kExitUsage;
    }
    if (widthError) {
      err << "geocode: " << *widthError << "\n";
      return kExitUsage;
    }
    struct stat st {};
    if (::fstat(input->Get(), &st) == 0) inputSize = static_cast<std::uint64_t>(st.st_size);
  }
  // An empty input has no width; taking 1 lets the default first column stand.
  const std::vector<std::size_t> cols =
      AddressColumns(o, layout.header, std::max<std::size_t>(width, 1));

  // What an earlier run settled, if it was run on this input.
  std::string recordName = "-";
  if (o.input != "-") {
    // The absolute name without symlinks is recorded, so the same file named from another
    // directory still matches. If it cannot be resolved, the name as given is used.
    char* full = ::realpath(o.input.c_str(), nullptr);
    recordName = full != nullptr ? std::string(full) : o.input;
    std::free(full);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own allocation
  }
  const InputRecord record = RecordInput(recordName, inputSize, layout.header, firstRows,
                                         LayoutText(o, layout.header.has_value(), cols));
  // Released before the run, which can be long; assigning an empty size alone would keep the
  // memory.
  firstRows.clear();
  firstRows.shrink_to_fit();
  bool recordKept = false;  // the side file already says so
  // The earlier output stays open: its rows are read again as the run reaches them, after its
  // name has been given to the new output.
  Fd earlier;
  std::vector<KeptRef> kept;
  const std::string outName = o.output ? ShownArg(*o.output) : std::string();
  if (o.resume) {
    earlier = Fd(::open(o.output->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (earlier.Get() >= 0 && ::fstat(earlier.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
      // Closing comes first, because it may change errno, which the test below reads.
      earlier = Fd();
      errno = EISDIR;
    }
    // An output that does not exist is no error: there is nothing to keep and all rows are asked.
    if (earlier.Get() < 0 && errno != ENOENT) {
      err << "geocode: cannot read " << outName << " to resume from it: " << std::strerror(errno)
          << "\n";
      return kExitUsage;
    }
    if (earlier.Get() >= 0) {
      const std::string recordPath = RecordPath(*o.output);
      std::string mismatch;
      if (std::optional<std::string> then = ReadFileText(recordPath)) {
        try {
          mismatch = RecordMismatch(ReadRecord(*then), record);
        } catch (const EGeoCodeError& e) {
          mismatch = "an unreadable record (" + ShownArg(recordPath) + ": " + e.what() + ")";
        }
      } else {
        // A missing record counts as a mismatch, since nothing then shows which input the rows
        // came from.
        mismatch = "an unknown input (" + ShownArg(recordPath) + ", its record, is missing)";
      }
      if (!mismatch.empty() && !o.force) {
        err << "geocode: cannot resume from " << outName << ": it was written from " << mismatch
            << "; --force goes on with it all the same\n";
        return kExitUsage;
      }
      // Stays false when --force overrides a mismatch, so the old record is replaced by one for
      // this input.
      recordKept = mismatch.empty();
      // Where each earlier row is and which input cells it has: all the matching needs.
      struct Entry {
        std::uint64_t key = 0;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
        bool settled = false;
      };
      std::vector<Entry> rows;
      try {
        // The rows are read once here for their keys and positions, and their cells are let go
        // again, so a large output costs one small entry a row.
        EarlierReader reader(
            layout, width, [&rows](EarlierRow& r, std::uint64_t offset, std::string_view bytes) {
              rows.push_back(Entry{InputKey(r.input), offset, bytes.size(), r.settled.has_value()});
            });
        Pieces pieces(earlier.Get(), outName);
        if (rowCount > 0) {
          for (std::string_view p = pieces.Next(); !p.empty(); p = pieces.Next()) reader.Feed(p);
          if (const std::optional<EarlierReader::Cut> cut = reader.Finish()) {
            err << "geocode: " << outName << ", line " << cut->line
                << ": the last row was cut short; it is dropped and asked again\n";
          }
        }
      } catch (const std::exception& e) {
        err << "geocode: cannot resume from " << outName << ", " << e.what()
            << " (was it written from this input with the same options?); it is left as it is\n";
        return kExitUsage;
      }
      // Each input row takes the next earlier row with the same cells that follows the last
      // match.
      std::vector<std::pair<std::uint64_t, std::size_t>> byKey;
      byKey.reserve(rows.size());
      for (std::size_t k = 0; k < rows.size(); ++k) byKey.emplace_back(rows[k].key, k);
      // Pairs sort by key and then by index, so rows with equal cells stay in the order of the
      // file.
      std::sort(byKey.begin(), byKey.end());
      // Only the slot at a key's first position is used: it says how far the rows of that key have
      // been consumed, so repeated cells are not searched from their beginning again.
      std::vector<std::size_t> cursor(byKey.size());  // at the first slot of each key
      for (std::size_t k = 0; k < cursor.size(); ++k) cursor[k] = k;
      std::size_t after = 0;
      for (std::size_t i = 0; i < rowKeys.size(); ++i) {
        // The comparison looks at the key alone, so the 0 paired with it has no effect.
        const auto range =
            std::equal_range(byKey.begin(), byKey.end(), std::make_pair(rowKeys[i], std::size_t{0}),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        if (range.first == range.second) continue;
        const auto start = static_cast<std::size_t>(range.first - byKey.begin());
        const auto end = static_cast<std::size_t>(range.second - byKey.begin());
        std::size_t& at = cursor[start];
        while (at < end && byKey[at].second < after) ++at;
        if (at == end) continue;
        // With earlier rows A, B, A and input rows A, A, B, the first A takes row 0 and the second
        // takes row 2. `after` is then 3, so B's row 1 lies behind it, is not matched, and B is
        // asked again. The kept rows thus stay in file order.
        const std::size_t k = byKey[at++].second;
        after = k + 1;
        // An earlier row that was not settled uses up its match but is not kept, so its input row
        // is asked again.
        if (rows[k].settled) kept.push_back(KeptRef{i, rows[k].offset, rows[k].length});
      }
    }
  }
  rowKeys.clear();
  rowKeys.shrink_to_fit();

  // Reading a large input takes time, and Ctrl+C during it ends here, before any request or file
  // is made.
  if (Interrupted()) {
    err << "geocode: interrupted before any row was asked; nothing was written\n";
    return kExitInterrupted;
  }

  // The service, its rate and the cache.
  LookupSettings settings;
  // Rounded to whole milliseconds: 2.5 seconds give 2500, and the smallest value allowed, 0.001,
  // gives 1 rather than 0.
  settings.timeoutMs = static_cast<long>(std::llround(o.timeoutSeconds * 1000));
  settings.interrupted = [] { return Interrupted(); };
  std::unique_ptr<BatchLookup> lookup;
  // One lookup a job, each with its own connection.
  std::vector<std::unique_ptr<BatchLookup>> moreLookups;
  try {
    lookup = makeLookup(o.provider, settings);
    if (!lookup) throw EGeoCodeError("the provider \"" + o.provider + "\" is not available");
    const int jobs = EffectiveJobs(o, err);
    // Starts at 1 because `lookup` serves the first job: four jobs need three more.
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
  // Four requests a second give 250 ms between two; a rate of 0 gives no interval and avoids the
  // division.
  const Clock::duration interval =
      rate > 0
          ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))
          : Clock::duration::zero();
  RateLimiter ownLimiter(interval, &Clock::now, &InterruptibleSleep);
  RunHooks hooks;
  // A lookup that brings its own limiter is given the interval and `waitTurn` stays empty, so that
  // a request is not held back twice.
  if (RateLimiter* shared = lookup->SharedLimiter()) {
    shared->SetInterval(interval);
  } else if (rate > 0) {
    hooks.waitTurn = [&ownLimiter] { ownLimiter.Wait(); };
  }
  hooks.sleep = &InterruptibleSleep;
  // Rows that cannot be written are not worth asking for: a failed output stops the run.
  std::atomic<bool> outputLost{false};  // read by the jobs' threads
  // Losing the output looks like an interruption to the runner, which can then stop between
  // requests or during a pause.
  hooks.interrupted = [&outputLost] { return Interrupted() || outputLost.load(); };
  std::unique_ptr<AnswerCache> cache;
  if (o.cache) {
    try {
      // Two servers of one engine answer apart; the public server keeps the bare id, as
      // caches written before servers were told apart have it.
      std::string scope = o.provider;
      if (const ProviderInfo* row = FindProvider(o.provider)) {
        const std::string url = ServiceUrlOf(*row, ProviderSettingsFromEnv());
        if (!url.empty() && !RulesFor(*row, url).PublicServer) scope += " " + url;
      }
      // A cache that cannot be opened costs requests and no results, so the run goes on with a
      // null cache.
      cache = std::make_unique<AnswerCache>(*o.cache, scope);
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

  // The output: rows in row order as they finish, to standard output, or to -o FILE through a
  // temporary file put in place at every checkpoint (with the kept rows still to come).
  std::size_t keptWritten = 0;  // kept rows before the next row to write
  const auto keptTail = [&](const GrowingFile::TailWriter& write) {
    for (std::size_t k = keptWritten; k < kept.size(); ++k) {
      // These rows turned out to have other cells and are asked again; copying them would put a
      // wrong row in the output.
      if (kept[k].length == 0) continue;
      write(
          ReadAt(earlier.Get(), kept[k].offset, static_cast<std::size_t>(kept[k].length), outName));
    }
  };
  std::optional<GrowingFile> file;
  std::optional<std::string> writeError;
  std::size_t sinceCheckpoint = 0;
  Clock::time_point lastCheckpoint = Clock::now();
  Clock::duration lastCheckpointCost{};
  if (o.output) {
    // The output, then its record: cut off between the two, the output has no record and a
    // --resume asks before going on with it.
    const std::string recordPath = RecordPath(*o.output);
    try {
      // The old record goes first, so that it never stands beside an output written from another
      // input.
      if (!recordKept && ::unlink(recordPath.c_str()) != 0 && errno != ENOENT) {
        throw EGeoCodeError("cannot replace " + ShownArg(recordPath) + ": " + std::strerror(errno));
      }
      file.emplace(*o.output);
      file->Append(RenderHead(layout));
      // From here the path holds the head and all kept rows. `earlier` still reads the old file,
      // since an open descriptor outlives the rename over its name.
      file->Checkpoint(keptTail);  // a path that cannot be written fails now, not later
      if (!recordKept) ReplaceFile(recordPath, RenderRecord(record));
    } catch (const EGeoCodeError& e) {
      err << "geocode: " << e.what() << "\n";
      return kExitUsage;
    }
  }
  const auto noteLostOutput = [&] {
    // Reports the first failure only; later calls find `outputLost` set and keep the first
    // message.
    if (out || outputLost) return;
    outputLost = true;
    // Taken before the message is built, as making strings may change errno.
    const int e = errno;
    writeError = "cannot write to standard output" +
                 (e != 0 ? ": " + std::string(std::strerror(e)) : std::string()) +
                 "; the rows written there are incomplete";
  };
  if (!o.output) {
    out << RenderHead(layout);
    noteLostOutput();
  }

  // The rows read and not yet written: their cells, for the output.
  struct Unwritten {
    std::size_t row = 0;
    CsvRecord cells;
    std::string address;
  };
  // Filled by `next` and emptied by writeRow, both in row order, so the row to write is found at
  // its front.
  std::deque<Unwritten> unwritten;
  bool draining = false;  // the run has ended: only kept rows are still written
  std::optional<RowReader> reader;
  RowStream stream;
  stream.total = rowCount;
  stream.kept = kept.size();
  std::size_t fed = 0;
  std::size_t keptFed = 0;
  bool headerSkipped = !o.header;
  stream.next = [&](FedRow& row) {
    // Opened on the first call, inside the runner's Run, so that a read error ends the run like
    // others and the finished rows are saved.
    if (!reader) reader.emplace(input->Get(), inputName, o.delimiter);
    CsvRow r;
    if (!headerSkipped) {
      headerSkipped = true;
      if (!reader->Next(r)) return false;
    }
    if (!reader->Next(r)) return false;
    // The first reading fixed the width and the number of rows; a file edited since then would put
    // the kept rows beside the wrong input.
    if (r.cells.size() != width || fed >= rowCount) {
      throw EGeoCodeError(inputName + " changed while it was read; run the command again");
    }
    const std::size_t i = fed++;
    row.address = r.cells.empty() ? std::string() : JoinAddress(r.cells, cols);
    row.kept.reset();
    // Both sides rise, so comparing with the next ref is enough to know whether this row is kept.
    if (keptFed < kept.size() && kept[keptFed].row == i) {
      KeptRef& k = kept[keptFed++];
      EarlierRow e = ReadEarlierRow(
          ReadAt(earlier.Get(), k.offset, static_cast<std::size_t>(k.length), outName), layout,
          width);
      // Equal hashes do not prove equal cells, so the cells themselves are compared before the old
      // answer is taken over.
      if (e.settled && e.input == AsWritten(layout, r.cells)) {
        row.kept = std::move(e.settled);
      } else {
        k.length = 0;  // two inputs' cells with one hash: asked again
      }
    }
    // Once the run has ended, a row that is not kept gets no outcome and is not queued. The
    // address is copied because `row` needs it too.
    if (!draining || row.kept) unwritten.push_back(Unwritten{i, std::move(r.cells), row.address});
    return true;
  };
  // For a file it is the encoded byte range of the result, for standard output the text itself.
  std::string lastRemembered;  // what the repeats of the row written last are given
  std::size_t done = 0;        // rows with an outcome other than ERROR
  // Takes the outcomes in rising row order. Rows in the queue before i never got an outcome and
  // are dropped; a row that is not at the front then means that the order was broken.
  const auto writeRow = [&](std::size_t i, RowOutcome& outcome) {
    while (!unwritten.empty() && unwritten.front().row < i) unwritten.pop_front();
    if (unwritten.empty() || unwritten.front().row != i) {
      throw EGeoCodeError("row " + std::to_string(i + 1) + " finished out of order");
    }
    const Unwritten row = std::move(unwritten.front());
    unwritten.pop_front();
    while (keptWritten < kept.size() && kept[keptWritten].row <= i) ++keptWritten;
    // Before the count below, since it may turn the outcome into a failure.
    KeepStorable(outcome);
    if (!outcome.status.IsLookupFailure()) ++done;
    // Cleared before the early return, so that a row not written cannot hand on the range of the
    // one before it.
    lastRemembered.clear();
    if (outputLost || writeError) return;
    const std::string head = RenderInput(layout, row.cells, row.address);
    std::string result;
    // A repeated address takes the bytes already written for its first row, while the input cells
    // in `head` are its own.
    if (!outcome.repeats) {
      result = RenderResult(layout, outcome);
    } else if (file) {
      const auto [offset, length] = DecodeRange(outcome.remembered);
      result = file->Read(offset, length);
    } else {
      result = outcome.remembered;
    }
    if (!file) {
      out << head << result << RowEnd(layout);
      noteLostOutput();
      lastRemembered = std::move(result);
      return;
    }
    try {
      // Taken before anything is appended: with 1000 bytes so far and a head of 40, a result of 60
      // bytes is remembered as offset 1040, length 60.
      const std::uint64_t at = file->Size() + head.size();
      file->Append(head);
      file->Append(result);
      file->Append(RowEnd(layout));
      lastRemembered = EncodeRange(at, static_cast<std::uint32_t>(result.size()));
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
      outputLost = true;
    }
  };
  // Holds for the row written last and no other, so it has to be asked for before the next row is
  // written.
  stream.remember = [&](const RowOutcome&) { return lastRemembered; };
  stream.done = [&](std::size_t i, RowOutcome& outcome) {
    writeRow(i, outcome);
    // Kept rows are already at the path through the tail of the checkpoint before, so they need no
    // new one.
    if (!file || outcome.source == RowOutcome::Source::kKept) return;
    if (++sinceCheckpoint < kCheckpointEvery || writeError) return;
    // Each checkpoint copies the whole file. Rows from a network service come far slower
    // than that, but local answers can come fast enough for the copying to dominate a long
    // run: a checkpoint then waits until it would cost at most a tenth of the time.
    const Clock::time_point now = Clock::now();
    // The counter is not reset when a checkpoint is put off, so the next fresh row tests the time
    // again instead of waiting for 50 more.
    if (now - lastCheckpoint < kCheckpointCostShare * lastCheckpointCost) return;
    sinceCheckpoint = 0;
    try {
      file->Checkpoint(keptTail);
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
    }
    // Read after the copy, so that its own time does not count towards the wait.
    lastCheckpoint = Clock::now();
    lastCheckpointCost = lastCheckpoint - now;
  };
  stream.ended = [&] { draining = true; };
  // Writes without checkpoints: the run is over and the file is put in place just below.
  stream.keptAfterEnd = [&](std::size_t i, RowOutcome& outcome) { writeRow(i, outcome); };

  BatchSummary sum;
  bool runFailed = false;
  try {
    sum = runner.Run(stream);
  } catch (const std::exception& e) {  // the rows done so far are still written below
    err << "geocode: " << e.what() << "\n";
    // Run returned nothing, so the counts up to the failure are fetched from the runner.
    sum = runner.Summary();
    runFailed = true;
  }
  if (file && !writeError) {
    try {
      // After a failure the later kept rows have not passed through writeRow, and Commit adds no
      // tail, so a checkpoint puts them in place. The temporary file goes when `file` is
      // destroyed.
      if (runFailed) {
        file->Checkpoint(keptTail);  // the kept rows past the failure stay
      } else {
        file->Commit();
      }
    } catch (const EGeoCodeError& e) {
      writeError = e.what();
    }
  }
  if (!o.output) {
    // Cleared so that a failed flush does not report the reason of some earlier call.
    errno = 0;
    out.flush();
    noteLostOutput();
  }
  // The kept rows in that last tail are in the output but were never counted by writeRow; those
  // with length 0 are not there.
  if (runFailed) {
    for (std::size_t k = keptWritten; k < kept.size(); ++k) done += kept[k].length > 0 ? 1U : 0U;
  }

  err << "geocode: " << sum.rows << (sum.rows == 1 ? " row" : " rows") << ": " << done << " done ("
      << sum.fromCache << " from cache, " << sum.kept << " kept, " << sum.duplicates
      << " repeated), " << sum.failed << " failed";
  if (sum.pending > 0) err << ", " << sum.pending << " not done";
  err << "; " << sum.requests << (sum.requests == 1 ? " request" : " requests") << ", elapsed "
      << Progress::FormatDuration(progress.Elapsed()) << "\n";

  // The order sets the exit code when several things went wrong: a lost output comes before a key
  // or quota stop, then an interruption, then failed rows.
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

// The provider's real lookups are the default; the overload below takes any factory, so a run can
// be driven without a service.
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
  // Help goes to `out` with success, while bad usage goes to `err`, so the text can be piped.
  if (o.help) {
    out << kUsageText;
    return kExitOk;
  }
  // Ctrl+C is handled from here to the end of the run; parsing and help are over by then.
  const SigintScope sigint;
  try {
    return Run(o, in, out, err, makeLookup);
  } catch (const EUsage& e) {
    err << "geocode: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace geocode::cli
