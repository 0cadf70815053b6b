// The batch command run as a program against the stand-in: usage, exit statuses, output
// forms, a run killed halfway and resumed, Ctrl+C, and the progress display with and without
// a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "geocode/text/Csv.h"
#include "json/uVxJSON.h"
#include "rtl/Variant.h"

extern char** environ;

namespace geotest {
namespace {

using geocode::CsvRecord;
using geocode::ReadCsv;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return std::move(ss).str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder of the test's own files, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "geocode-batch-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) fPath = pattern;
  }
  ~TempDir() {
    if (!fPath.empty()) std::system(("rm -rf '" + fPath + "'").c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return fPath + "/" + name; }

 private:
  std::string fPath;
};

struct Proc {
  pid_t pid = -1;
  int exitCode = -1;
  std::string out, err;
};

class BatchCommandTest : public StandInTest {
 protected:
  std::vector<std::string> Env() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string s(*e);
      if (s.starts_with("GEODEMO_") || s.starts_with("LC_") || s.starts_with("LANG")) continue;
      env.push_back(s);
    }
    env.push_back("GEODEMO_SERVICE_URL=" + server.BaseUrl());
    env.push_back("GEODEMO_PROVIDER=google");  // the stand-in's Google-shaped answers
    env.push_back("LC_ALL=de_DE.UTF-8");       // a comma locale: the output keeps its points
    for (const auto& [name, value] : envOverride) {
      std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name + "="); });
      env.push_back(name + "=" + value);
    }
    return env;
  }

  // The Nominatim-shaped answers of the stand-in, for the provider that may be cached.
  void UseOsm() {
    envOverride["GEODEMO_PROVIDER"] = "osm";
    envOverride["GEODEMO_NOMINATIM_URL"] = server.BaseUrl();
  }

  // Starts the command with stdin from `input`, stdout and stderr to files in the folder.
  pid_t Start(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> env = Env();
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = {GEOCODE_CLI_PATH, "--batch"};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    WriteText(dir / "stdin", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, (dir / "stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     (stdoutPath.empty() ? dir / "stdout" : stdoutPath).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return pid;
  }

  Proc Finish(pid_t pid) {
    Proc p;
    p.pid = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    p.exitCode = WIFEXITED(status) ? WEXITSTATUS(status)
                                   : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
    p.out = ReadText(dir / "stdout");
    p.err = ReadText(dir / "stderr");
    return p;
  }

  Proc Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return Finish(Start(args, input));
  }

  // Finish() for a program that may hang: one still running after a minute is killed.
  Proc FinishOrKill(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid) {
        return Finish(pid);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the program did not stop";
    ::kill(pid, SIGKILL);
    return Finish(pid);
  }

  // Waits (a bounded time) until the stand-in has been asked for `address`.
  bool WaitForRequest(const std::string& encodedAddress) const {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& t : server.RequestTargets()) {
        if (t.find("address=" + encodedAddress + "&") != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int TimesAsked(const std::string& encodedAddress) const {
    int n = 0;
    for (const std::string& t : server.RequestTargets()) {
      n += t.find("address=" + encodedAddress + "&") != std::string::npos ? 1 : 0;
    }
    return n;
  }

  TempDir dir;
  std::map<std::string, std::string> envOverride;  // replaces what Env() would set
  std::string stdoutPath;                          // empty: a file in the folder
};

TEST_F(BatchCommandTest, BadUsageAndBadInputExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string says;
  } cases[] = {
      {{"--bogus"}, "", "unknown option --bogus"},
      {{"-d", ";;"}, "", "-d needs one character"},
      {{"--format", "xml"}, "", "csv or jsonl"},
      {{"--resume"}, "", "--resume needs -o FILE"},
      {{"--cache", "x.sqlite"}, "", "its terms"},
      {{"--provider", "bing"}, "", "google, osm, offline, photon or pelias"},
      {{"--retries", "9"}, "", "0 to 3"},
      {{"a.csv", "b.csv"}, "", "one input file"},
      {{"-c", "calle"}, "address,city\nx,y\n", "-c calle: no such column"},
      {{},
       "address,city\nGran Via,Madrid\nNowhere\nPlaza,Madrid\n",
       "line 3: 1 cell where line 1 has 2"},
      {{"--no-header", "-d", ";"}, "a;b\n\"Gran Via\";x\nc\n", "line 3: 1 cell where line 1 has 2"},
      {{}, "address\n\"open\n", "line 2: a quoted cell is never closed"},
      {{"missing-file.csv"}, "", "cannot read missing-file.csv"},
      // Both forms of an option, and the user's text shown without its controls.
      {{"--format=xml"}, "", "--format is csv or jsonl, not \"xml\""},
      {{"--no-header=1"}, "", "--no-header takes no value"},
      {{"--bo\x1b]0;x\x07gus=1"}, "", "unknown option --bo\uFFFD]0;x\uFFFDgus\n"},
      {{"-d", "\x1b[2J"}, "", "-d needs one character (or \"tab\"), not \"\uFFFD[2J\""},
      {{"--progress"}, "", "missing value after --progress"},
      // A time-out that rounds to no milliseconds would mean none at all.
      {{"--timeout", "0.0001"}, "", "--timeout needs at least 0.001 seconds"},
      {{"--timeout=0"}, "", "--timeout needs at least 0.001 seconds"},
      {{"--timeout", "1e-9"}, "", "--timeout needs a number"},
      {{"--rate", "0.00001"}, "", "--rate needs 0 (no limit) or at least 0.001"},
      {{"--force"}, "", "--force goes with --resume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Proc p = Run(c.args, c.input);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(server.RequestTargets().size(), 0u);
  }
}

TEST_F(BatchCommandTest, WritesEveryColumnThenTheResult) {
  const std::string input =
      "\xEF\xBB\xBFid;Calle;Ciudad;Nota\n"
      "1;Plaza España;;\"con ; y \"\"comillas\"\"\"\n"
      "2;Gran Via;;\"dos\nlíneas\"\n"
      "3;Nowhere;x;\n"
      "4;fault:404;;\n";
  const Proc p = Run({"-", "-d", ";", "-c", "calle", "-c", "3", "--rate", "0"}, input);
  EXPECT_EQ(p.exitCode, 1) << p.err;  // one row failed
  const std::vector<geocode::CsvRow> rows = ReadCsv(p.out, ';');
  ASSERT_EQ(rows.size(), 5u) << p.out;
  EXPECT_EQ(rows[0].cells,
            (CsvRecord{"id", "Calle", "Ciudad", "Nota", "lat", "lon", "formatted_address", "status",
                       "places", "partial", "error"}));
  EXPECT_EQ(rows[1].cells,
            (CsvRecord{"1", "Plaza España", "", "con ; y \"comillas\"", "40.4233807", "-3.7122567",
                       "Plaza de España, 28008 Madrid, España", "OK", "1", "false", ""}));
  EXPECT_EQ(rows[2].cells[3], "dos\nlíneas");
  EXPECT_EQ(rows[2].cells[7], "OK");
  EXPECT_EQ(rows[2].cells[8], "3");
  EXPECT_EQ(rows[3].cells[7], "ZERO_RESULTS");
  EXPECT_EQ(rows[3].cells[4], "");
  EXPECT_EQ(rows[3].cells[9], "");  // no place, so neither partial nor whole
  EXPECT_EQ(rows[4].cells[7], "ERROR");
  EXPECT_NE(rows[4].cells[10].find("404"), std::string::npos);
  // "Nowhere" and "x" were joined with ", ", and an empty city left out.
  EXPECT_EQ(TimesAsked("Nowhere%2C+x"), 1);
  EXPECT_EQ(TimesAsked("Plaza+Espa%C3%B1a"), 1);
  EXPECT_NE(p.err.find("4 rows: 3 done (0 from cache, 0 kept, 0 repeated), 1 failed"),
            std::string::npos)
      << p.err;
  EXPECT_NE(p.err.find("elapsed"), std::string::npos);
}

// A hostile service: no formula, control character or unfilled buffer reaches the file, a place
// off the earth fails its row, and the user's own cells stay as they were.
TEST_F(BatchCommandTest, HostileAnswersReachTheFileAsPlainTextOrAnError) {
  const std::string input =
      "address,nota\n"
      "fault:formula,=SUM(A1)\n"
      "fault:hugelat,-1\n"
      "fault:lng181,@x\n";
  const Proc p = Run({"--rate", "0"}, input);
  EXPECT_EQ(p.exitCode, 1) << p.err;
  const std::vector<geocode::CsvRow> rows = ReadCsv(p.out);
  ASSERT_EQ(rows.size(), 4u) << p.out;
  EXPECT_EQ(rows[1].cells, (CsvRecord{"fault:formula", "=SUM(A1)", "-33.4488897", "-70.6692655",
                                      "'=HYPERLINK(\"x\",\"Madrid\")", "OK", "2", "false",
                                      "'@SUM(1+1)*cmd|' /C calc'!A0"}));
  EXPECT_EQ(
      rows[2].cells,
      (CsvRecord{"fault:hugelat", "-1", "", "", "", "ERROR", "0", "",
                 "member \"results[0].geometry.location.lat\" is out of range (beyond ±90)"}));
  EXPECT_EQ(
      rows[3].cells,
      (CsvRecord{"fault:lng181", "@x", "", "", "", "ERROR", "0", "",
                 "member \"results[0].geometry.location.lng\" is out of range (beyond ±180)"}));
}

// The offline gazetteer says when it found only the city of an address.
TEST_F(BatchCommandTest, PartialMatchesAreMarkedInBothForms) {
  const std::string input = "\"Calle Mayor 5, 28013 Madrid\"\n\"Madrid, España\"\nQwxzv Qwxzv\n";
  const Proc csv = Run({"--provider", "offline", "--no-header"}, input);
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  const std::vector<geocode::CsvRow> rows = ReadCsv(csv.out);
  ASSERT_EQ(rows.size(), 3u) << csv.out;
  const struct {
    const char* status;
    const char* partial;
  } expected[] = {{"OK", "true"}, {"OK", "false"}, {"ZERO_RESULTS", ""}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].cells[0]);
    ASSERT_EQ(rows[i].cells.size(), 8u);
    EXPECT_EQ(rows[i].cells[4], expected[i].status);
    EXPECT_EQ(rows[i].cells[6], expected[i].partial);
  }

  const Proc jsonl = Run({"--provider", "offline", "--no-header", "--format", "jsonl"}, input);
  EXPECT_EQ(jsonl.exitCode, 0) << jsonl.err;
  std::istringstream lines(jsonl.out);
  std::string line;
  std::vector<bool> partial;
  while (std::getline(lines, line)) {
    const auto row = TvxJSON::ParseUtf8(line);
    const auto* obj = dynamic_cast<const TvxJSONobject*>(row.get());
    ASSERT_NE(obj, nullptr) << line;
    const auto* places = dynamic_cast<const TvxJSONlist*>(obj->OldGetField(u"places"));
    ASSERT_NE(places, nullptr) << line;
    if (places->Count() == 0) continue;
    const auto* first = dynamic_cast<const TvxJSONobject*>(places->Item(0));
    ASSERT_NE(first, nullptr) << line;
    const auto* b = dynamic_cast<const TvxJSONboolean*>(first->OldGetField(u"partial"));
    ASSERT_NE(b, nullptr) << line;
    partial.push_back(b->AsBoolean());
  }
  EXPECT_EQ(partial, (std::vector<bool>{true, false}));
}

TEST_F(BatchCommandTest, FindsTheAddressColumn) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string asked;
  } cases[] = {
      {{}, "id,ADDRESS\n1,Gran Via\n", "Gran+Via"},
      {{"-d", "tab"}, "id\tDirección\tciudad\n1\tGran Via\tMadrid\n", "Gran+Via"},
      {{}, "calle,ciudad\nGran Via,Madrid\n", "Gran+Via"},  // else the first column
      {{"--no-header"}, "Nowhere,1\n", "Nowhere"},
      {{"--no-header", "-c", "2", "-c", "1"}, "Gran Via,Nowhere\n", "Nowhere%2C+Gran+Via"},
      {{"-c", "CIUDAD"}, "calle,ciudad\nGran Via,Madrid\n", "Madrid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--rate", "0"});
    const std::size_t before = server.RequestTargets().size();
    const Proc p = Run(args, c.input);
    EXPECT_EQ(p.exitCode, 0) << p.err;
    ASSERT_EQ(server.RequestTargets().size(), before + 1);
    EXPECT_NE(server.RequestTargets().back().find("address=" + c.asked + "&"), std::string::npos)
        << server.RequestTargets().back();
  }
  const Proc unwritable = Run({"-o", dir / "no-such-dir/out.csv"}, "address\nGran Via\n");
  EXPECT_EQ(unwritable.exitCode, 2);
  EXPECT_NE(unwritable.err.find("cannot write next to"), std::string::npos) << unwritable.err;
}

TEST_F(BatchCommandTest, JsonLinesHoldEveryPlace) {
  const Proc p = Run({"--format=jsonl", "--no-header", "--rate=0"}, "Gran Via\nNowhere\n");
  EXPECT_EQ(p.exitCode, 0) << p.err;
  std::istringstream lines(p.out);
  std::string line;
  std::vector<std::unique_ptr<TvxJSONbase>> objs;
  while (std::getline(lines, line)) objs.push_back(TvxJSON::ParseUtf8(line));
  ASSERT_EQ(objs.size(), 2u) << p.out;
  const auto* first = dynamic_cast<const TvxJSONobject*>(objs[0].get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->OldGetField(u"status")->Value().ToString(), u"OK");
  EXPECT_EQ(first->OldGetField(u"address")->Value().ToString(), u"Gran Via");
  const auto* places = dynamic_cast<const TvxJSONlist*>(first->OldGetField(u"places"));
  ASSERT_NE(places, nullptr);
  ASSERT_EQ(places->Count(), 3);
  const auto* p0 = dynamic_cast<const TvxJSONobject*>(places->Item(0));
  ASSERT_NE(p0, nullptr);
  EXPECT_EQ(p0->OldGetField(u"formatted_address")->Value().ToString(), u"Gran Vía, Madrid, España");
  EXPECT_DOUBLE_EQ(p0->OldGetField(u"lat")->Value().ToDouble(), 40.4200344);
  const auto* second = dynamic_cast<const TvxJSONobject*>(objs[1].get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->OldGetField(u"status")->Value().ToString(), u"ZERO_RESULTS");
}

TEST_F(BatchCommandTest, StopsOnRequestDeniedWithExitThree) {
  const std::string out = dir / "out.csv";
  const Proc p = Run({"-o", out, "--rate", "0"}, "address\nGran Via\ndenied\nNowhere\n");
  EXPECT_EQ(p.exitCode, 3);
  EXPECT_NE(p.err.find("REQUEST_DENIED"), std::string::npos) << p.err;
  EXPECT_NE(p.err.find("--resume"), std::string::npos) << p.err;
  EXPECT_EQ(server.RequestTargets().size(), 2u);
  const std::vector<geocode::CsvRow> rows = ReadCsv(ReadText(out));
  ASSERT_EQ(rows.size(), 2u);  // the header and the row done before
  EXPECT_EQ(rows[1].cells[0], "Gran Via");
}

std::string Rows(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + ",Calle " + std::to_string(i) + "\n";
  return s;
}

// A run killed at its worst moment (mid-request) and resumed: no row that was written is asked
// again, and the output is that of a run never interrupted.
TEST_F(BatchCommandTest, ResumesARunKilledHalfway) {
  const std::string input = "id,address\n" + Rows(1, 50) + "51,fault:silent\n" + Rows(52, 60) +
                            "61,Calle 7\n62,Plaza España\n";
  const std::string out = dir / "out.csv";
  const pid_t pid = Start({"-o", out, "--rate", "0", "--timeout", "60"}, input);
  ASSERT_TRUE(WaitForRequest("fault%3Asilent"));
  // The checkpoint after 50 rows is in place before row 51 is asked.
  const std::vector<geocode::CsvRow> partial = ReadCsv(ReadText(out));
  EXPECT_EQ(partial.size(), 51u);
  ::kill(pid, SIGKILL);
  Finish(pid);

  const std::vector<std::string> args = {"-o",        out,   "--rate",    "0",
                                         "--timeout", "0.2", "--retries", "0"};
  const Proc resumed = Run(
      {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], "--resume"}, input);
  EXPECT_EQ(resumed.exitCode, 1) << resumed.err;  // the silent row failed
  EXPECT_NE(resumed.err.find("50 kept"), std::string::npos) << resumed.err;
  for (int i = 1; i <= 60; ++i) {
    if (i == 51) continue;
    EXPECT_EQ(TimesAsked("Calle+" + std::to_string(i)), 1) << "Calle " << i;
  }

  const std::string reference = dir / "reference.csv";
  std::vector<std::string> fresh = args;
  fresh[1] = reference;
  const Proc whole = Run(fresh, input);
  EXPECT_EQ(whole.exitCode, 1);
  EXPECT_EQ(ReadText(out), ReadText(reference));
  EXPECT_EQ(ReadCsv(ReadText(out)).size(), 63u);
}

// One connection carries a whole run; a server that closes it between two rows costs a new
// connection and no row.
TEST_F(BatchCommandTest, RowsShareOneConnectionAndSurviveItsClosing) {
  const Proc p = Run({"--no-header", "--rate", "0"}, Rows(1, 100));
  EXPECT_EQ(p.exitCode, 0) << p.err;
  EXPECT_EQ(server.Connections(), 1u);

  std::string input;
  for (int i = 1; i <= 40; ++i) {
    input +=
        std::to_string(i) + (i % 10 == 5 ? ",drop:Calle " : ",Calle ") + std::to_string(i) + "\n";
  }
  const Proc dropped = Run({"--no-header", "-c", "2", "--rate", "0", "--retries", "0"}, input);
  EXPECT_EQ(dropped.exitCode, 0) << dropped.err;
  EXPECT_EQ(dropped.out.find("ERROR"), std::string::npos) << dropped.out;
  EXPECT_EQ(ReadCsv(dropped.out).size(), 40u);
  EXPECT_EQ(server.Connections(), 1u + 1u + 4u);  // the first run's, then one after each drop
}

// --jobs 4 against a server of one's own writes what one job writes, asks a repeated address
// once, and a run killed with four requests under way resumes to that same output.
TEST_F(BatchCommandTest, FourJobsWriteWhatOneJobWritesAndResume) {
  UseOsm();
  const std::string input =
      "id,address\n" + Rows(1, 55) + "56,silent\n" + Rows(57, 65) + "66,CALLE 60\n67,Gran Via\n";
  const auto searches = [this](std::size_t from, const std::string& q) {
    const std::vector<std::string> targets = server.RequestTargets();
    return std::count_if(targets.begin() + static_cast<std::ptrdiff_t>(from), targets.end(),
                         [&q](const std::string& t) { return t.find("q=" + q + "&") != t.npos; });
  };
  const std::string out = dir / "out.csv";
  const pid_t pid = Start({"-o", out, "--jobs", "4", "--timeout", "60"}, input);
  for (int i = 0; i < 1000 && searches(0, "silent") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(searches(0, "silent"), 1);
  // The rows before the silent one are answered at once, but their checkpoint is written by the
  // runner after the jobs have moved on: wait for it rather than race it.
  const auto written = [&out] {
    std::error_code ec;
    return std::filesystem::exists(out, ec) ? ReadCsv(ReadText(out)).size() : std::size_t{0};
  };
  for (int i = 0; i < 1000 && written() < 51u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  Finish(pid);
  EXPECT_EQ(ReadCsv(ReadText(out)).size(), 51u);  // the checkpoint after 50 rows

  const std::vector<std::string> args = {"-o",        out, "--timeout", "0.2",
                                         "--retries", "0", "--jobs",    "4"};
  const std::size_t before = server.RequestTargets().size();
  const Proc resumed = Run(
      {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], "--resume"}, input);
  EXPECT_EQ(resumed.exitCode, 1) << resumed.err;  // the silent row failed
  EXPECT_NE(resumed.err.find("50 kept"), std::string::npos) << resumed.err;
  EXPECT_EQ(searches(before, "Calle+3"), 0);
  EXPECT_EQ(searches(before, "Calle+60"), 1);
  EXPECT_EQ(searches(before, "CALLE+60"), 0);

  const std::string reference = dir / "reference.csv";
  const Proc one = Run({"-o", reference, "--timeout", "0.2", "--retries", "0"}, input);
  EXPECT_EQ(one.exitCode, 1);
  EXPECT_EQ(ReadText(out), ReadText(reference));

  // Google's quota and the public server's rules keep one job, and say so.
  envOverride.erase("GEODEMO_PROVIDER");
  const Proc google = Run({"--no-header", "--jobs", "4"}, "Gran Via\n");
  EXPECT_EQ(google.exitCode, 0) << google.err;
  EXPECT_NE(google.err.find("google takes 1 request at a time; using --jobs 1"), std::string::npos)
      << google.err;
}

TEST_F(BatchCommandTest, CtrlCWritesWhatIsDoneAndSaysHowToGoOn) {
  const std::string input =
      "address\n" + std::string("Gran Via\nNowhere\nfault:silent\nPlaza España\n");
  const std::string out = dir / "out.jsonl";
  // The request in flight ends with Ctrl+C, not at its time-out.
  const pid_t pid =
      Start({"-o", out, "--format", "jsonl", "--rate", "0", "--timeout", "600"}, input);
  ASSERT_TRUE(WaitForRequest("fault%3Asilent"));
  ::kill(pid, SIGINT);
  const Proc p = FinishOrKill(pid);
  EXPECT_EQ(p.exitCode, 130);
  EXPECT_NE(p.err.find("interrupted; run the same command again with --resume"), std::string::npos)
      << p.err;
  EXPECT_NE(p.err.find("2 not done"), std::string::npos) << p.err;
  EXPECT_EQ(TimesAsked("fault%3Asilent"), 1);  // no retry once interrupted
  EXPECT_EQ(TimesAsked("Plaza+Espa%C3%B1a"), 0);
  std::istringstream written(ReadText(out));
  std::string line;
  int n = 0;
  while (std::getline(written, line)) ++n;
  EXPECT_EQ(n, 2);

  const Proc resumed = Run({"-o", out, "--format", "jsonl", "--rate", "0", "--timeout", "0.2",
                            "--retries", "0", "--resume"},
                           input);
  EXPECT_EQ(resumed.exitCode, 1);
  EXPECT_EQ(TimesAsked("Gran+Via"), 1);
  EXPECT_EQ(TimesAsked("Plaza+Espa%C3%B1a"), 1);
}

// With four jobs, Ctrl+C ends the requests under way and writes only the rows before the first
// unanswered one, whatever the later jobs brought in. How many of the rows before it were
// answered by then depends on the machine's speed; none after it is ever written.
TEST_F(BatchCommandTest, CtrlCWithFourJobsWritesOnlyTheRowsBeforeTheFirstOpenOne) {
  UseOsm();
  const std::string input = "address\nGran Via\nNowhere\nsilent\nPuerta del Sol\nCalle 1\n";
  const std::string out = dir / "out.jsonl";
  const pid_t pid =
      Start({"-o", out, "--format", "jsonl", "--jobs", "4", "--timeout", "600"}, input);
  const auto askedAll = [this] {
    const std::vector<std::string> targets = server.RequestTargets();
    for (const char* q : {"/search?q=silent&", "/search?q=Puerta+del+Sol&", "/search?q=Calle+1&"}) {
      if (std::none_of(targets.begin(), targets.end(),
                       [q](const std::string& t) { return t.starts_with(q); })) {
        return false;
      }
    }
    return true;
  };
  bool asked = false;
  for (int i = 0; i < 1000 && !(asked = askedAll()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(asked);
  ::kill(pid, SIGINT);
  const Proc p = FinishOrKill(pid);
  EXPECT_EQ(p.exitCode, 130);
  std::istringstream written(ReadText(out));
  const char* const before[] = {"Gran Via", "Nowhere"};
  std::string line;
  int n = 0;
  while (std::getline(written, line)) {
    ASSERT_LT(n, 2) << line;  // never "silent" or a row after it
    EXPECT_NE(line.find(before[n]), std::string::npos) << line;
    ++n;
  }
  EXPECT_NE(p.err.find(std::to_string(5 - n) + " not done"), std::string::npos) << p.err;
}

TEST_F(BatchCommandTest, WithoutATerminalProgressIsALineEveryTenth) {
  const Proc p = Run({"--no-header", "--rate", "0"}, Rows(1, 20));
  EXPECT_EQ(p.exitCode, 0);
  std::istringstream lines(p.err);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 11u) << p.err;
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(all[static_cast<std::size_t>(i)].starts_with(
        "geocode: " + std::to_string(2 * (i + 1)) + "/20 ("))
        << all[static_cast<std::size_t>(i)];
  }
  EXPECT_EQ(p.err.find('\r'), std::string::npos);
  EXPECT_TRUE(all.back().starts_with("geocode: 20 rows: 20 done")) << all.back();
}

TEST_F(BatchCommandTest, OnATerminalTheBarIsDrawnAndEndsCleanly) {
  WriteText(dir / "stdin", Rows(1, 30));
  std::vector<std::string> env = Env();
  int master = -1;
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 24;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open((dir / "stdin").c_str(), O_RDONLY);
    const int outFd = ::open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = GEOCODE_CLI_PATH;
    std::string a0 = "--batch", a1 = "--no-header", a2 = "--rate", a3 = "0";
    char* argv[] = {path.data(), a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  std::string screen;
  char buf[4096];
  for (;;) {
    pollfd pfd{master, POLLIN, 0};
    if (::poll(&pfd, 1, 30000) <= 0) break;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the child has gone
    screen.append(buf, static_cast<std::size_t>(n));
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_NE(screen.find("\r["), std::string::npos) << screen;
  const std::size_t last = screen.rfind("\r[");
  ASSERT_NE(last, std::string::npos);
  const std::string finalBar = screen.substr(last);
  // The last drawing is full, then the line is ended before the closing line.
  const std::size_t close = finalBar.find("] 100% 30/30  ");
  ASSERT_NE(close, std::string::npos) << finalBar;
  EXPECT_EQ(finalBar.substr(2, close - 2).find_first_not_of('#'), std::string::npos) << finalBar;
  const std::size_t end = finalBar.find("\x1b[K\r\n");
  ASSERT_NE(end, std::string::npos) << finalBar;
  EXPECT_TRUE(finalBar.substr(end + 5).starts_with("geocode: 30 rows: 30 done")) << finalBar;
  EXPECT_EQ(ReadCsv(ReadText(dir / "stdout")).size(), 30u);
}

// A service URL no request can go to fails every row the same way: said once, before any.
TEST_F(BatchCommandTest, ServiceUrlThatCannotWorkIsBadUsage) {
  const std::string where = "127.0.0.1:" + std::to_string(server.Port());
  const struct {
    const char* provider;
    const char* variable;
    std::string url;
    std::string says;
  } cases[] = {
      {"google", "GEODEMO_SERVICE_URL", "ftp://" + where,
       "GEODEMO_SERVICE_URL: the service URL must begin with http:// or https://"},
      {"osm", "GEODEMO_NOMINATIM_URL", "gopher://" + where,
       "GEODEMO_NOMINATIM_URL: the service URL must begin with http:// or https://"},
      {"osm", "GEODEMO_NOMINATIM_URL", "http://" + where + "/?q=1",
       "GEODEMO_NOMINATIM_URL: the service URL must not hold a query or a fragment"},
      {"pelias", "GEODEMO_PELIAS_URL", "ftp://" + where,
       "GEODEMO_PELIAS_URL: the service URL must begin with http:// or https://"},
      {"photon", "GEODEMO_PHOTON_URL", "", "photon needs a server: set GEODEMO_PHOTON_URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    envOverride = {{"GEODEMO_PROVIDER", c.provider}, {c.variable, c.url}};
    const Proc p = Run({"--rate", "0"}, "address\nGran Via\nNowhere\n");
    EXPECT_EQ(p.exitCode, 2) << p.err;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
  }
  EXPECT_EQ(server.RequestTargets().size(), 0u);
}

// The self-hosted engines answer batch rows as the other providers do, with their own shapes.
TEST_F(BatchCommandTest, PhotonAndPeliasAnswerRows) {
  envOverride = {{"GEODEMO_PHOTON_URL", server.BaseUrl() + "/photon"},
                 {"GEODEMO_PELIAS_URL", server.BaseUrl() + "/pelias"},
                 {"GEODEMO_PELIAS_KEY", "batch-key"}};
  const struct {
    const char* provider;
    const char* formatted;
    const char* target;
  } cases[] = {
      {"photon", "Gran Vía, 28013 Madrid, Comunidad de Madrid, España",
       "/photon/api?q=Gran+V%C3%ADa&limit=10&lang=de"},
      {"pelias", "Gran Vía, Madrid, España",
       "/pelias/v1/search?text=Gran+V%C3%ADa&size=10&api_key=batch-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    const std::size_t before = server.RequestTargets().size();
    const Proc p = Run({"--provider", c.provider, "--no-header"}, "Gran Vía\nNowhere\n");
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_EQ(p.err.find("batch-key"), std::string::npos) << p.err;
    const auto rows = ReadCsv(p.out, ',');
    ASSERT_EQ(rows.size(), 2u) << p.out;
    EXPECT_EQ(rows[0].cells, (CsvRecord{"Gran Vía", rows[0].cells[1], rows[0].cells[2], c.formatted,
                                        "OK", "3", "false", ""}));
    EXPECT_EQ(rows[0].cells[1].substr(0, 7), "40.4200");
    EXPECT_EQ(rows[1].cells[4], "ZERO_RESULTS");
    const std::vector<std::string> targets = server.RequestTargets();
    ASSERT_EQ(targets.size(), before + 2);
    EXPECT_EQ(targets[before], c.target);
  }
}

// The cache only saves requests: one that cannot be opened, or fails mid-run, is left out with
// a warning, and every row done is written.
TEST_F(BatchCommandTest, CacheThatFailsCostsNoRow) {
  UseOsm();
  const std::string input = "address\nGran Via\nNowhere\n";
  const Proc unopened = Run({"--rate", "0", "--cache", dir / "no-such-folder/c.sqlite"}, input);
  EXPECT_EQ(unopened.exitCode, 0) << unopened.err;
  EXPECT_NE(unopened.err.find("no-such-folder/c.sqlite"), std::string::npos) << unopened.err;
  EXPECT_NE(unopened.err.find("going on without the cache"), std::string::npos) << unopened.err;
  EXPECT_NE(unopened.err.find("2 rows: 2 done"), std::string::npos) << unopened.err;
  EXPECT_EQ(ReadCsv(unopened.out).size(), 3u);

  // Damaged while a row waits for its answer; the rows after it read the cache and fail there.
  const std::string cache = dir / "c.sqlite";
  const std::string out = dir / "out.csv";
  const pid_t pid =
      Start({"--rate", "0", "--cache", cache, "-o", out, "--timeout", "3", "--retries", "0"},
            "address\nGran Via\nsilent\nPuerta del Sol\nNowhere\n");
  const auto asked = [this] {
    for (const std::string& t : server.RequestTargets()) {
      if (t.starts_with("/search?q=silent&")) return true;
    }
    return false;
  };
  for (int i = 0; i < 1000 && !asked(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(asked());
  WriteText(cache, std::string(8192, 'x'));
  const Proc p = FinishOrKill(pid);
  EXPECT_EQ(p.exitCode, 1) << p.err;  // the silent row failed
  std::size_t warnings = 0;
  for (std::size_t at = p.err.find("going on without the cache"); at != std::string::npos;
       at = p.err.find("going on without the cache", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << p.err;
  EXPECT_NE(p.err.find("4 rows: 3 done (0 from cache, 0 kept, 0 repeated), 1 failed;"),
            std::string::npos)
      << p.err;
  const std::vector<geocode::CsvRow> rows = ReadCsv(ReadText(out));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].cells[0], "Puerta del Sol");
  EXPECT_EQ(rows[3].cells[4], "OK");
}

// -o naming the input by any name (itself, a symbolic or a hard link, what standard input
// reads) would overwrite it: refused before anything is written or asked.
TEST_F(BatchCommandTest, RefusesAnOutputThatIsTheInput) {
  const std::string input = "address\nGran Via\n";
  WriteText(dir / "in.csv", input);
  ASSERT_EQ(::symlink((dir / "in.csv").c_str(), (dir / "link.csv").c_str()), 0);
  ASSERT_EQ(::link((dir / "in.csv").c_str(), (dir / "hard.csv").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{dir / "in.csv", "-o", dir / "in.csv"}, "is the input"},
      {{dir / "in.csv", "-o", dir / "link.csv"}, "is the input"},
      {{dir / "link.csv", "-o", dir / "hard.csv", "--resume"}, "is the input"},
      {{"-o", dir / "stdin"}, "is standard input"},
      {{dir / "in.csv", "--provider", "offline", "--cache", dir / "hard.csv"}, "--cache"},
      // Renamed onto, a pipe would become a file.
      {{dir / "in.csv", "-o", dir / "fifo"}, "is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Proc p = Run(c.args, input);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    EXPECT_EQ(ReadText(dir / "in.csv"), input);
    EXPECT_EQ(ReadText(dir / "stdin"), input);
  }
  EXPECT_EQ(server.RequestTargets().size(), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Rows that cannot reach standard output fail the run, which stops instead of asking for more.
TEST_F(BatchCommandTest, AFullStandardOutputFailsTheRun) {
  stdoutPath = "/dev/full";
  const Proc p = Run({"--no-header", "--rate", "0", "--progress", "none"}, Rows(1, 300));
  EXPECT_EQ(p.exitCode, 1);
  EXPECT_NE(p.err.find("cannot write to standard output: No space left on device"),
            std::string::npos)
      << p.err;
  EXPECT_LT(server.RequestTargets().size(), 300u);
}

// An address over the limit fails its row without a request; the limit counts characters.
TEST_F(BatchCommandTest, AnAddressOverTheLimitFailsItsRowUnasked) {
  std::string longest;
  for (int i = 0; i < 2000; ++i) longest += "\xC3\xA9";  // é
  const std::string over(2001, 'a');
  const Proc p = Run({"--rate", "0"}, "address\n" + over + "\n" + longest + "\n");
  EXPECT_EQ(p.exitCode, 1) << p.err;
  const std::vector<geocode::CsvRow> rows = ReadCsv(p.out);
  ASSERT_EQ(rows.size(), 3u) << p.out;
  EXPECT_EQ(rows[1].cells[4], "ERROR");
  EXPECT_EQ(rows[1].cells[7], "the address is longer than 2000 characters (it has 2001)");
  EXPECT_EQ(rows[2].cells[4], "ZERO_RESULTS");
  EXPECT_EQ(server.RequestTargets().size(), 1u);
}

// What a run writes reads back: resuming a finished output keeps every settled row, asks
// nothing more and leaves the file byte for byte, whatever its cells hold.
TEST_F(BatchCommandTest, EverythingWrittenReadsBack) {
  const std::string input =
      "id;address;note\n"
      "1;Gran Via;\"a;b\"\"c\"\"\"\n"
      "2;Plaza España;\"dos\r\nlíneas\rCR\"\n"
      "3;Mu\xF1oz;=1+2\n"  // Latin-1, not UTF-8
      "4;fault:rawesc;\xEF\xBB\xBF\x1b[2J\n"
      "5;fault:latmax;\" \t lead\"\n"
      "6;Nowhere;\xC3\n";
  int runs = 0;
  for (const std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / ("out." + format);
    const std::vector<std::string> args = {"-d", ";", "-o", out, "--format", format, "--rate", "0"};
    const Proc first = Run(args, input);
    ++runs;
    EXPECT_EQ(first.exitCode, 1) << first.err;  // the place beyond the poles fails its row
    const std::string written = ReadText(out);
    EXPECT_EQ(written.find("E308"), std::string::npos);
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Proc again = Run(resume, input);
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_NE(again.err.find("5 kept"), std::string::npos) << again.err;
    EXPECT_EQ(ReadText(out), written);
    for (const std::string asked : {"Gran+Via", "Plaza+Espa%C3%B1a", "Mu%EF%BF%BDoz", "Nowhere"})
      EXPECT_EQ(TimesAsked(asked), runs) << asked;
    EXPECT_EQ(TimesAsked("fault%3Alatmax"), 2 * runs);  // ERROR rows are asked again
  }
}

// Reading an earlier output never ends the program: the line it cannot take is named, the exit
// status is 2 and the file stays as it was.
TEST_F(BatchCommandTest, ResumeNamesTheLineItCannotReadAndLeavesTheFile) {
  const std::string input = "address\nNowhere\nPlaza España\n";
  const std::string lat = "line 2: a stored place's \"lat\" is not a number from -90 to 90";
  const struct {
    std::string format, from, to, says;
  } cases[] = {
      {"jsonl", "\"lat\":40.4233807", "\"lat\":1.79769313486232E308", lat},
      {"jsonl", "\"lat\":40.4233807", "\"lat\":1e999", lat},
      {"jsonl", "\"lat\":40.4233807", "\"lat\":-1e999", lat},
      {"jsonl", "\"lat\":40.4233807", "\"lat\":\"40\"", lat},
      {"jsonl", "\"lat\":40.4233807", "\"lat\":90.5", lat},
      {"jsonl", "\"lon\":-3.7122567", "\"lon\":-181",
       "line 2: a stored place's \"lon\" is not a number from -180 to 180"},
      {"jsonl", "\"types\":[", "\"types\":[1,", "line 2: a stored place's type is not a text"},
      {"jsonl", "\"formatted_address\":\"Plaza", "\"formatted_address\":null,\"x\":\"",
       "line 2: a stored place's formatted_address is not a text"},
      {"csv", "Nowhere,", "Nowhere,,", "line 2 has 9 cells where this input gives 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = dir / ("out." + c.format);
    const std::vector<std::string> args = {"-o", out, "--format", c.format, "--rate", "0"};
    ASSERT_EQ(Run(args, input).exitCode, 0);
    std::string edited = ReadText(out);
    const std::size_t at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos) << edited;
    edited.replace(at, c.from.size(), c.to);
    WriteText(out, edited);
    const std::size_t asked = server.RequestTargets().size();
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Proc p = Run(resume, input);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    EXPECT_EQ(ReadText(out), edited);
    EXPECT_EQ(server.RequestTargets().size(), asked);
  }
}

// --resume goes on only with the input and options an output was written from, as its record
// beside it says; --force goes on all the same and makes the record the new input's.
TEST_F(BatchCommandTest, ResumeRefusesAnotherInputUnlessForced) {
  const std::string a = "address\nGran Via\nNowhere\n";
  const std::string b = "address\nNowhere\nGran Via\n";  // same size, same shape
  WriteText(dir / "a.csv", a);
  WriteText(dir / "b.csv", b);
  WriteText(dir / "copy.csv", a);
  const std::string out = dir / "out.csv";
  ASSERT_EQ(Run({dir / "a.csv", "-o", out, "--rate", "0"}).exitCode, 0);
  const std::string written = ReadText(out);
  WriteText(dir / "unrecorded.csv", written);
  const struct {
    std::vector<std::string> args;
    std::string input;  // standard input
    std::string says;
  } cases[] = {
      {{dir / "b.csv", "-o", out}, "", "other first rows"},
      {{dir / "copy.csv", "-o", out}, "", "/a.csv); --force"},  // the full path
      {{"-", "-o", out}, a, "another input"},
      {{dir / "a.csv", "-o", out, "--no-header"},
       "",
       "other options (csv, delimiter \",\", header"},
      {{dir / "a.csv", "-o", dir / "unrecorded.csv"}, "", "unrecorded.csv.geodemo-resume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--rate", "0", "--resume"});
    const Proc p = Run(args, c.input);
    EXPECT_EQ(p.exitCode, 2);
    EXPECT_NE(p.err.find("cannot resume from"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("--force"), std::string::npos) << p.err;
  }
  EXPECT_EQ(ReadText(out), written);
  EXPECT_EQ(server.RequestTargets().size(), 2u);

  const Proc forced = Run({dir / "b.csv", "-o", out, "--rate", "0", "--resume", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  // Rows are matched in order: "Gran Via" before "Nowhere" no longer is.
  EXPECT_NE(forced.err.find("1 kept"), std::string::npos) << forced.err;
  const Proc after = Run({dir / "b.csv", "-o", out, "--rate", "0", "--resume"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(server.RequestTargets().size(), 3u);
  // A fresh run writes its own record.
  ASSERT_EQ(Run({dir / "a.csv", "-o", out, "--rate", "0"}).exitCode, 0);
  EXPECT_EQ(Run({dir / "a.csv", "-o", out, "--rate", "0", "--resume"}).exitCode, 0);
  EXPECT_EQ(Run({dir / "b.csv", "-o", out, "--rate", "0", "--resume"}).exitCode, 2);
}

// An output cut by hand in the middle of a row loses that row only: it is dropped with a note,
// asked again, and the file ends as a whole run's.
TEST_F(BatchCommandTest, ResumeDropsARowCutShort) {
  const std::string input = "id,address\n1,Gran Via\n2,\"Plaza España\"\n3,Nowhere\n";
  const struct {
    std::string format;
    std::size_t cut;  // bytes taken off the end
    std::string note;
  } cases[] = {
      {"csv", 2, "line 4: the last row was cut short"},
      {"csv", 12, "line 4: the last row was cut short"},
      {"jsonl", 1, "line 3: the last row was cut short"},
      {"jsonl", 40, "line 3: the last row was cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + std::to_string(c.cut));
    const std::string out = dir / ("out." + c.format);
    const std::vector<std::string> args = {"-o", out, "--format", c.format, "--rate", "0"};
    ASSERT_EQ(Run(args, input).exitCode, 0);
    const std::string whole = ReadText(out);
    ASSERT_GT(whole.size(), c.cut);
    WriteText(out, whole.substr(0, whole.size() - c.cut));
    const int asked = TimesAsked("Nowhere");
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Proc p = Run(resume, input);
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.err.find(c.note + "; it is dropped and asked again"), std::string::npos) << p.err;
    EXPECT_NE(p.err.find("2 kept"), std::string::npos) << p.err;
    EXPECT_EQ(TimesAsked("Nowhere"), asked + 1);
    EXPECT_EQ(ReadText(out), whole);
  }
}

// Rows written as they finish are the rows a run that kept them all wrote at its end, byte for
// byte, in both forms: repeats in other case and blanks, an empty address, a 429 answered by a
// retry, answers that fail; with four jobs and an answer cache, first filled and then read.
TEST_F(BatchCommandTest, StreamedRowsAreTheKnownOutput) {
  const std::string data = GEODEMO_TEST_DATA_DIR "/batch/";
  const std::string google = ReadText(data + "google-input.csv");
  const std::string osm = ReadText(data + "osm-input.csv");
  for (const std::string format : {"csv", "jsonl"}) {
    SCOPED_TRACE(format);
    envOverride.clear();
    const Proc toStdout =
        Run({"--format", format, "--retries", "1", "--rate", "0", "--progress", "none"}, google);
    EXPECT_EQ(toStdout.exitCode, 1) << toStdout.err;  // two rows fail
    EXPECT_EQ(toStdout.out, ReadText(data + "google-output." + format));
    if (format == "csv") {
      EXPECT_EQ(TimesAsked("busy%3A1%3AGran+Via"), 2);  // refused, then answered
    }
    const std::string out = dir / ("google." + format);
    const Proc toFile =
        Run({"-o", out, "--format", format, "--rate", "0", "--progress", "none"}, google);
    EXPECT_EQ(toFile.exitCode, 1) << toFile.err;
    EXPECT_EQ(ReadText(out), ReadText(data + "google-output." + format));

    UseOsm();
    const std::string cache = dir / ("cache-" + format);
    for (const char* pass : {"asked", "from the cache"}) {
      SCOPED_TRACE(pass);
      const std::string osmOut = dir / ("osm." + format);
      const Proc p = Run(
          {"-o", osmOut, "--format", format, "--jobs", "4", "--cache", cache, "--progress", "none"},
          osm);
      EXPECT_EQ(p.exitCode, 1) << p.err;  // the empty address
      EXPECT_EQ(ReadText(osmOut), ReadText(data + "osm-output." + format));
      EXPECT_NE(p.err.find(std::string(pass) == "asked" ? "(0 from cache" : "(7 from cache"),
                std::string::npos)
          << p.err;
    }
  }
}

// A resumed run killed in turn keeps every row the run before it settled, those past the row
// it was asking included, and a third run still ends as one uninterrupted run.
TEST_F(BatchCommandTest, AResumedRunKilledAgainKeepsTheRowsSettledBefore) {
  const std::string input = "id,address\n" + Rows(1, 10) + "11,fault:silent\n" + Rows(12, 70);
  const std::string out = dir / "out.csv";
  const std::vector<std::string> quick = {"-o",        out,   "--rate",    "0",
                                          "--timeout", "0.2", "--retries", "0"};
  ASSERT_EQ(Run(quick, input).exitCode, 1);  // the silent row failed
  const std::string whole = ReadText(out);

  const pid_t pid = Start({"-o", out, "--rate", "0", "--timeout", "60", "--resume"}, input);
  for (int i = 0; i < 1000 && TimesAsked("fault%3Asilent") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(TimesAsked("fault%3Asilent"), 2);
  ::kill(pid, SIGKILL);
  Finish(pid);
  const std::vector<geocode::CsvRow> during = ReadCsv(ReadText(out));
  ASSERT_EQ(during.size(), 70u);               // the header and every row but the silent one
  EXPECT_EQ(during[11].cells[1], "Calle 12");  // after the header and rows 1 to 10
  EXPECT_EQ(during.back().cells[1], "Calle 70");

  std::vector<std::string> resume = quick;
  resume.push_back("--resume");
  const Proc third = Run(resume, input);
  EXPECT_EQ(third.exitCode, 1) << third.err;
  EXPECT_NE(third.err.find("69 kept"), std::string::npos) << third.err;
  EXPECT_EQ(TimesAsked("Calle+12"), 1);
  EXPECT_EQ(ReadText(out), whole);
}

// The cache keeps the answers of two servers of one engine apart: the second is asked though
// the first answered the same address.
TEST_F(BatchCommandTest, TwoServersOfOneEngineShareNoCachedAnswer) {
  standin::StandInServer other{kFixtureDir, kFixtureDir + "/no-www"};
  other.Start();
  const std::string cache = dir / "c.sqlite";
  const std::vector<std::string> args = {"--no-header", "--rate", "0", "--cache", cache};
  for (const std::string& engine : {std::string("photon"), std::string("osm")}) {
    SCOPED_TRACE(engine);
    envOverride.clear();
    envOverride["GEODEMO_PROVIDER"] = engine;
    const std::string variable = engine == "osm" ? "GEODEMO_NOMINATIM_URL" : "GEODEMO_PHOTON_URL";
    const std::string path = engine == "osm" ? "" : "/photon";
    envOverride[variable] = server.BaseUrl() + path;
    const Proc first = Run(args, "Gran Vía\n");
    EXPECT_NE(first.err.find("(0 from cache"), std::string::npos) << first.err;
    const Proc again = Run(args, "Gran Vía\n");
    EXPECT_NE(again.err.find("(1 from cache"), std::string::npos) << again.err;
    envOverride[variable] = other.BaseUrl() + path;
    const Proc elsewhere = Run(args, "Gran Vía\n");
    EXPECT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
    EXPECT_NE(elsewhere.err.find("(0 from cache"), std::string::npos) << elsewhere.err;
  }
  EXPECT_EQ(other.RequestTargets().size(), 2u);
  other.Stop();
}

}  // namespace
}  // namespace geotest
