// The geocode command run as a program against the stand-in service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace geotest {
namespace {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A file in the temp dir that is removed again.
class TempFile {
 public:
  TempFile() {
    std::string pattern = ::testing::TempDir() + "geocode-cli-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    fPath = pattern;
  }
  ~TempFile() { std::remove(fPath.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return fPath; }
  std::string Read() const {
    std::ifstream in(fPath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
  }

 private:
  std::string fPath;
};

// Runs the command with the given arguments; the environment is ours without the geodemo and
// locale variables, plus `env`.
RunResult RunCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s(*e);
    if (s.starts_with("GEODEMO_") || s.starts_with("LC_") || s.starts_with("LANG")) continue;
    envStrings.push_back(s);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings = {GEOCODE_CLI_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  TempFile out;
  TempFile err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.Path().c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.Path().c_str(), O_WRONLY | O_TRUNC,
                                   0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  RunResult r;
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return r;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = out.Read();
  r.err = err.Read();
  return r;
}

using CliTest = StandInTest;

TEST_F(CliTest, PrintsTheSummaryOrTheAnswer) {
  const std::map<std::string, std::string> env = {{"GEODEMO_SERVICE_URL", server.BaseUrl()},
                                                  {"LC_ALL", "C"}};
  const RunResult summary = RunCli({"Gran Via"}, env);
  EXPECT_EQ(summary.exitCode, 0);
  EXPECT_EQ(summary.err, "");
  std::string expected;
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
  EXPECT_EQ(json.out, ReadFixture("plaza_espana.json"));

  // The user's locale decides the decimal separator.
  auto german = env;
  german["LC_ALL"] = "de_DE.UTF-8";
  const RunResult de = RunCli({"Plaza España"}, german);
  EXPECT_EQ(de.exitCode, 0);
  EXPECT_NE(de.out.find("\n      Latitud=40,42338\n      Longitud=-3,71226\n"), std::string::npos)
      << de.out;
}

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errStart);
    const RunResult r = RunCli(
        c.args, {{"GEODEMO_SERVICE_URL", server.BaseUrl()}, {"GEODEMO_API_KEY", "cli-secret-key"}});
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
    EXPECT_EQ(r.err.find("cli-secret-key"), std::string::npos);
  }
  // Only the two lookups reached the service, each with the key from the environment.
  const auto targets = server.RequestTargets();
  ASSERT_EQ(targets.size(), 2u);
  for (const std::string& t : targets) EXPECT_TRUE(t.ends_with("&key=cli-secret-key")) << t;
}

TEST_F(CliTest, HelpNamesTheSettings) {
  const RunResult r = RunCli({"--help"}, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("usage: geocode")) << r.out;
  EXPECT_NE(r.out.find("GEODEMO_SERVICE_URL"), std::string::npos);
  EXPECT_NE(r.out.find("GEODEMO_API_KEY"), std::string::npos);
  EXPECT_TRUE(server.RequestTargets().empty());
}

}  // namespace
}  // namespace geotest
