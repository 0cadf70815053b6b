// The geocode command run as a program against the stand-in service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/cli/Options.h"
#include "json/uVxJSON.h"

// POSIX leaves it to the program to declare this array. It stands outside the namespaces so that
// it names the C library's global.
extern char** environ;

namespace geotest {
namespace {

// What one run leaves behind. The exit code stays -1 when the program could not be started or did
// not exit normally, a value that no test here expects.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file in the temp dir that is removed again.
class TempFile {
 public:
  TempFile() {
    // mkstemp writes the unique suffix over the six X in place and creates the file, so it needs a
    // writable buffer and not a literal.
    std::string pattern = ::testing::TempDir() + "geocode-cli-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    fPath = pattern;
  }
  ~TempFile() { std::remove(fPath.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return fPath; }
  std::string Read() const { return testfiles::ReadWholeFile(fPath); }

 private:
  std::string fPath;
};

// Runs the command with the given arguments; the environment is ours without the geodemo and
// locale variables, plus `env`. Unless `env` names a provider, it is Google's, the one these
// lookups are recorded for.
RunResult RunCli(const std::vector<std::string>& args, std::map<std::string, std::string> env,
                 const std::string& stdoutPath = {}) {
  // emplace leaves an existing key alone, so a provider named by the test wins over this default.
  env.emplace("GEODEMO_PROVIDER", "google");
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s(*e);
    // Settings of the shell that runs the tests would change the results: a German LC_ALL alone
    // turns 40.42338 into 40,42338. Other variables, such as PATH, are passed on.
    if (s.starts_with("GEODEMO_") || s.starts_with("LC_") || s.starts_with("LANG")) continue;
    envStrings.push_back(s);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers are taken only once envStrings is complete, since a later push_back could move
  // the strings and leave envp dangling. The same order is kept for argv below.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings = {GEOCODE_CLI_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Both files must exist before the spawn, because the child opens them without O_CREAT. With
  // files instead of pipes the child cannot block on a full pipe while the parent waits for it to
  // end.
  TempFile out;
  TempFile err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                   (stdoutPath.empty() ? out.Path() : stdoutPath).c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.Path().c_str(), O_WRONLY | O_TRUNC,
                                   0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno, hence
  // strerror(rc) below. It does not search PATH, so argv[0] has to be a path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult r;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return r;
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only then is it repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // WEXITSTATUS has a meaning only after a normal exit. A child killed by a signal gives -1 and so
  // fails a comparison with 0, 1 or 2.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child has ended, so its output is complete. With a stdoutPath the temp file was not
  // connected and this stays empty.
  r.out = out.Read();
  r.err = err.Read();
  return r;
}

using CliTest = StandInTest;

// What --json prints for a recorded answer: its tree in the library's pretty form, every number
// as the service wrote it and "/" unescaped.
std::string PrettyFixture(const std::string& name) {
  // The fixture is parsed and written again, so its own spacing does not matter, while the text of
  // its numbers must survive. The line break added at the end is the one the command prints after
  // the tree.
  const auto tree = TvxJSON::ParseUtf8(ReadFixture(name));
  if (tree == nullptr) ADD_FAILURE() << name << " does not read";
  TvxWriteOptions exact;
  exact.Indent = 2;
  exact.ExactNumbers = true;
  exact.EscapeSlash = false;
  return TvxJSON::GenerateUtf8(tree.get(), exact) + "\n";
}

TEST_F(CliTest, PrintsTheSummaryOrTheAnswer) {
  const std::map<std::string, std::string> env = {{"GEODEMO_SERVICE_URL", server.BaseUrl()},
                                                  {"LC_ALL", "C"}};
  const RunResult summary = RunCli({"Gran Via"}, env);
  EXPECT_EQ(summary.exitCode, 0);
  EXPECT_EQ(summary.err, "");
  std::string expected;
  // The lambda runs the in-process lookup and returns a copy of the recorded lines. The loop walks
  // that copy, so it does not depend on the client, which is gone by then.
  for (const rtl::UString& line : [&] {
         auto gc = Client();
         Lookup(*gc, u"Gran Via");
         return rec.values;
       }()) {
    expected += Utf8(line) + "\n";
  }
  EXPECT_EQ(summary.out, expected);

  const RunResult json = RunCli({"--json", "Plaza España"}, env);
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out, PrettyFixture("plaza_espana.json"));
  // Sixteen digits, which the fifteen-digit form would round.
  EXPECT_NE(json.out.find("\"lng\": -3.710907719708498\n"), std::string::npos) << json.out;

  // The user's locale decides the decimal separator.
  auto german = env;
  german["LC_ALL"] = "de_DE.UTF-8";
  const RunResult de = RunCli({"Plaza España"}, german);
  EXPECT_EQ(de.exitCode, 0);
  EXPECT_NE(de.out.find("\n      Latitud=40,42338\n      Longitud=-3,71226\n"), std::string::npos)
      << de.out;
}

// Exit code 1 means that a lookup was tried and failed, 2 that the arguments were refused before a
// request was sent. In these cases standard output stays empty and the reason goes to standard
// error.
TEST_F(CliTest, ExitCodesTellFailureFromBadUsage) {
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string errStart;  // what standard error begins with
  } cases[] = {
      {{"fault:404"}, 1, "HTTP/1.1 404 Not Found\n"},
      {{"--json", "fault:html"}, 1, "the answer is not JSON\n"},
      {{}, 2, "geocode: no address given\nusage: geocode"},
      {{"--bogus", "Gran Via"}, 2, "geocode: unknown option --bogus\nusage: geocode"},
      {{"Gran", "Via"}, 2, "geocode: give one address"},
      {{""}, 2, "geocode: the address is empty"},
      {{std::string(2001, 'a')},
       2,
       "geocode: the address is longer than 2000 characters (it has 2001)\nusage: geocode"},
      {{"--json=1", "Gran Via"}, 2, "geocode: --json takes no value\nusage: geocode"},
      {{"--jsonx", "Gran Via"}, 2, "geocode: unknown option --jsonx\nusage: geocode"},
      {{"--provider"}, 2, "geocode: missing value after --provider\nusage: geocode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errStart);
    const RunResult r = RunCli(
        c.args, {{"GEODEMO_SERVICE_URL", server.BaseUrl()}, {"GEODEMO_API_KEY", "cli-secret-key"}});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    // substr stops at the end of a shorter text instead of throwing, so output that is too short
    // shows up as a plain mismatch.
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
    EXPECT_EQ(r.err.find("cli-secret-key"), std::string::npos);
  }
  // Only the two lookups reached the service, each with the key from the environment.
  const auto targets = server.RequestTargets();
  // Of the ten cases the first two, fault:404 and fault:html, get as far as a request; the other
  // eight end in the argument checks.
  ASSERT_EQ(targets.size(), 2u);
  for (const std::string& t : targets) EXPECT_TRUE(t.ends_with("&key=cli-secret-key")) << t;
}

// Whatever does not reach standard output (a full disk) makes the exit status a failure.
TEST_F(CliTest, AFailedWriteToStandardOutputIsAFailure) {
  // With a working output Nowhere and --help exit with 0, as other tests here show, so the 1
  // expected for them comes from the write alone.
  const std::vector<std::string> cases[] = {
      {"Gran Via"}, {"Nowhere"}, {"--json", "Plaza España"}, {"--help"}, {"--batch", "--help"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    // /dev/full is a Linux device that can be opened but fails each write with ENOSPC. Buffered
    // output may meet that error only when it is flushed, so the flush has to be checked before
    // the exit code is chosen.
    const RunResult r = RunCli(args, {{"GEODEMO_SERVICE_URL", server.BaseUrl()}}, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "geocode: cannot write to standard output: No space left on device\n");
  }
}

TEST_F(CliTest, HelpNamesTheSettings) {
  const RunResult r = RunCli({"--help"}, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("usage: geocode")) << r.out;
  EXPECT_NE(r.out.find("GEODEMO_SERVICE_URL"), std::string::npos);
  EXPECT_NE(r.out.find("GEODEMO_API_KEY"), std::string::npos);
  EXPECT_NE(r.out.find("GEODEMO_PROVIDER"), std::string::npos);
  EXPECT_NE(r.out.find("GEODEMO_NOMINATIM_URL"), std::string::npos);
  EXPECT_NE(r.out.find("--reverse LAT,LON"), std::string::npos);
  for (const char* offline :
       {"--import FILE...", "--offline-data", "--remove-data NAME", "GEODEMO_DATA_DIR"}) {
    EXPECT_NE(r.out.find(offline), std::string::npos) << offline;
  }
  EXPECT_TRUE(server.RequestTargets().empty());
}

std::string Lines(const std::vector<rtl::UString>& lines) {
  std::string out;
  for (const rtl::UString& l : lines) out += Utf8(l) + "\n";
  return out;
}

// An answer that arrives and reads well can still carry a failed status. Finding nothing
// (ZERO_RESULTS) counts as success; the refusals and failures below exit with 1. Where the output
// is checked, their summary or JSON is still printed, with the reason on standard error.
TEST_F(CliTest, ExitStatusFollowsTheServicesStatus) {
  const std::string denied = "Dirección buscada=denied\nResultado consulta=REQUEST_DENIED\n";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // empty: not checked
    // Compared as a whole. In the hostile cases a control character becomes one U+FFFD and the
    // printable rest stays, so a colour sequence shows up as a harmless-looking [31m after the
    // mark. The forged "Resultado consulta=OK" follows such a mark too and does not begin a line
    // of its own.
    std::string err;
  } cases[] = {
      {{"Nowhere"}, 0, "Dirección buscada=Nowhere\nResultado consulta=ZERO_RESULTS\n", ""},
      {{"Plaza España"}, 0, "", ""},
      {{"denied"}, 1, denied, "The provided API key is invalid.\n"},
      {{"--json", "denied"}, 1, PrettyFixture("denied.json"), "The provided API key is invalid.\n"},
      // A failed status the service did not explain is explained all the same.
      {{"fault:oneline"},
       1,
       "Dirección buscada=fault:oneline\nResultado consulta=ONE_LINE\n",
       "the service answered ONE_LINE\n"},
      {{"fault:noresults"},
       1,
       "Dirección buscada=fault:noresults\nResultado consulta=UNKNOWN_ERROR\n",
       "the service answered UNKNOWN_ERROR: the service failed on its side; try again later\n"},
      // Real refusals come without "results".
      {{"fault:overlimit"},
       1,
       "Dirección buscada=fault:overlimit\nResultado consulta=OVER_QUERY_LIMIT\n",
       "Please wait.\n"},
      // The service's words as plain text, on one line.
      {{"fault:hostilemessage"},
       1,
       "",
       "\uFFFD]0;pwned\uFFFD\uFFFD[31mThe provided API key is invalid.\uFFFD[0m\uFFFDResultado "
       "consulta=OK\n"},
      // Nor does anything that would turn the line around or break it.
      {{"fault:bidi"},
       1,
       "",
       "Clave \uFFFDfdp.exe\uFFFD \uFFFDcaducada\uFFFD\uFFFDResultado "
       "consulta=OK\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = RunCli(c.args, {{"GEODEMO_SERVICE_URL", server.BaseUrl()}});
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliTest, OutsideTextReachesTheTerminalWithoutControlsOrForgedLines) {
  const std::map<std::string, std::string> env = {{"GEODEMO_SERVICE_URL", server.BaseUrl()}};
  // Builds the expected text of a shortened status line: these 28 characters and 171 times é make
  // 199, and the ellipsis added in the table is number 200. The limit counts characters, not
  // bytes.
  std::string longStatus = "HTTP/1.1 403 Clave caducada ";
  while (rtl::DecodeUtf8(longStatus).size() < 199) longStatus += "é";
  const struct {
    std::string address;
    // A readable status line is quoted, with its controls replaced. For a malformed one the
    // message is fixed and repeats nothing of what the service sent.
    std::string err;
  } failures[] = {
      {"fault:escstatus",
       "HTTP/1.1 403 \uFFFD]0;pwned\uFFFD\uFFFD[31mKey expired\uFFFD[0m \uFFFD"
       "2J\uFFFD\n"},
      {"fault:longstatus", longStatus + "…\n"},
      {"fault:odd199", "the service answered with a malformed status line\n"},
      {"fault:odd2000", "the service answered with a malformed status line\n"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.address);
    const RunResult r = RunCli({c.address}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // The answer's text, pretty-printed: the writer escapes C0 controls, what JSON lets stay raw
  // (C1, DEL) is replaced on the way to the terminal.
  const RunResult raw = RunCli({"--json", "fault:rawesc"}, env);
  EXPECT_EQ(raw.out,
            "{\n"
            "  \"results\": [],\n"
            "  \"status\": \"ZERO_RESULTS\",\n"
            "  \"note\": \"\\u001B[2J\\u0007\\tend \uFFFD2J\uFFFD\"\n"
            "}\n");

  // The line break would let text from the address pose as a second summary line. The summary
  // shows a space instead, but the request still carries it as %0A, so the clean display does not
  // change what is looked up.
  const RunResult forged = RunCli({"x\nResultado consulta=FAKE"}, env);
  EXPECT_EQ(forged.exitCode, 0);
  EXPECT_EQ(forged.out,
            "Dirección buscada=x Resultado consulta=FAKE\nResultado consulta=ZERO_RESULTS\n");
  EXPECT_TRUE(server.RequestTargets().back().starts_with(
      "/maps/api/geocode/json?address=x%0AResultado+consulta%3DFAKE&"));
}

TEST_F(CliTest, ReverseLooksUpAPoint) {
  const std::map<std::string, std::string> env = {{"GEODEMO_SERVICE_URL", server.BaseUrl()},
                                                  {"LC_ALL", "C"}};
  const RunResult r = RunCli({"--reverse", "40.4168,-3.7038"}, env);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  auto gc = Client();
  gc->ExecuteReverse(40.4168, -3.7038);
  EXPECT_EQ(r.out, Lines(rec.values));
  // The heading shows the point with five decimals, while the request checked below carries seven:
  // 40.41680 against 40.4168000.
  EXPECT_TRUE(r.out.starts_with("Dirección buscada=40.41680, -3.70380\nResultado consulta=OK\n"));

  auto german = env;
  german["LC_ALL"] = "de_DE.UTF-8";
  // A value that starts with a minus sign must not be taken for an option, neither after = nor, in
  // the summary call below, as an argument of its own.
  const RunResult de = RunCli({"--json", "--reverse=-33.8688,151.2093"}, german);
  EXPECT_EQ(de.exitCode, 0);
  EXPECT_EQ(de.out, PrettyFixture("zero_results.json"));
  const RunResult deSummary = RunCli({"--reverse", "-33.8688,151.2093"}, german);
  EXPECT_TRUE(deSummary.out.starts_with("Dirección buscada=-33,86880, 151,20930\n"))
      << deSummary.out;

  // Requests in order: 0 is the first command, 1 the in-process ExecuteReverse, 2 the German
  // --json call and 3 the German summary. Number 2 shows that the locale, which turns the heading
  // into -33,86880, leaves the decimal point of the URL alone.
  const auto targets = server.RequestTargets();
  EXPECT_EQ(targets[0], "/maps/api/geocode/json?latlng=40.4168000,-3.7038000");
  EXPECT_EQ(targets[2], "/maps/api/geocode/json?latlng=-33.8688000,151.2093000");
}

TEST_F(CliTest, BadPointsAndProvidersAreBadUsage) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string errStart;
  } cases[] = {
      {{"--reverse", "91,0"}, {}, "geocode: --reverse takes LAT,LON"},
      {{"--reverse", "40,4168,-3,7038"}, {}, "geocode: --reverse takes LAT,LON"},
      {{"--reverse", "nan,0"}, {}, "geocode: --reverse takes LAT,LON"},
      {{"--reverse", "\x1b[2J"}, {}, "geocode: --reverse takes LAT,LON"},
      {{"--reverse"}, {}, "geocode: missing value after --reverse\nusage: geocode"},
      {{"--reverse", "1,2", "Madrid"}, {}, "geocode: give either an address or --reverse"},
      {{"--provider", "bogus", "Madrid"},
       {},
       "geocode: unknown provider bogus; use google, osm or offline\nusage: geocode"},
      {{"Madrid"},
       {{"GEODEMO_PROVIDER", "bogus"}},
       "geocode: unknown provider bogus; use google, osm or offline\n"},
      {{"--provider=", "Madrid"}, {}, "geocode: the provider name is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.errStart);
    auto env = c.env;
    env["GEODEMO_SERVICE_URL"] = server.BaseUrl();
    const RunResult r = RunCli(c.args, env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  }
  EXPECT_TRUE(server.RequestTargets().empty());

  // Named on the command line, the provider wins over the environment.
  const RunResult named =
      RunCli({"--provider=google", "Nowhere"},
             {{"GEODEMO_SERVICE_URL", server.BaseUrl()}, {"GEODEMO_PROVIDER", "bogus"}});
  // RunCli passes the bogus value on, since its emplace does not replace it, and that value alone
  // gives exit code 2 in the table above.
  EXPECT_EQ(named.exitCode, 0) << named.err;
}

// Calls the parser directly, without starting a process. The accepted form is strict: an optional
// minus, digits, and a point only with digits on both sides. Exponents, a plus sign, hex and nan
// are refused, though strtod reads them. The limits 90 and 180 are themselves valid; 90.0000001 is
// not.
TEST(CliOptionsTest, PointsAreTwoPlainNumbersInRange) {
  const struct {
    const char* text;
    bool valid;
    double lat, lon;
  } cases[] = {
      {"40.4168,-3.7038", true, 40.4168, -3.7038},
      {"-90,-180", true, -90, -180},
      {"90,180", true, 90, 180},
      {"0,0", true, 0, 0},
      {"-0.5,0.25", true, -0.5, 0.25},
      {"", false, 0, 0},
      {"40.4168", false, 0, 0},
      {"40.4168,", false, 0, 0},
      {",3", false, 0, 0},
      {"90.0000001,0", false, 0, 0},
      {"0,-180.5", false, 0, 0},
      {"40,4168,-3,7038", false, 0, 0},
      {"1e1,2", false, 0, 0},
      {"+1,2", false, 0, 0},
      {" 1,2", false, 0, 0},
      {"1, 2", false, 0, 0},
      {"nan,0", false, 0, 0},
      {"0,inf", false, 0, 0},
      {"0x1,2", false, 0, 0},
      {"1.,2", false, 0, 0},
      {".5,2", false, 0, 0},
      {"1.5.5,2", false, 0, 0},
      {"--1,2", false, 0, 0},
      {"1,2,3", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = geocode::cli::ParseLatLon(c.text);
    ASSERT_EQ(p.has_value(), c.valid);
    if (p) {
      // Compared without tolerance: the parser must give the very double that the compiler makes
      // of the same literal.
      EXPECT_EQ(p->Lat, c.lat);
      EXPECT_EQ(p->Lon, c.lon);
    }
  }
}

}  // namespace
}  // namespace geotest
