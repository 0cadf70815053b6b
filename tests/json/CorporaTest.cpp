// Whole files: the public JSON parsing test suite against the checked-in table of outcomes, the
// benchmark corpora through read -> write -> read, and the fuzz regressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/JsonChecks.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"
#include "tests/json/TextSupport.h"

namespace {

namespace fs = std::filesystem;
using jsontext::FileBytes;

// One row of the table, found by its file name.
struct Expected {
  std::string outcome;  // "none" or the text the writer gives back
  std::string reason;   // why a file the suite calls invalid is read (or the reverse)
};

// suite_expected.tsv: file name, outcome, reason; lines starting with "#" are comments. Lines
// end at LF only: outcomes may hold U+2028 and the like.
std::map<std::string, Expected> LoadExpected() {
  const std::string text =
      FileBytes(std::string(GEODEMO_SOURCE_DIR) + "/tests/json/suite_expected.tsv");
  std::map<std::string, Expected> table;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The last line may lack its LF; it then runs to the end of the text, and the step past it
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    // When there is no first tab, tab1 + 1 wraps round to 0 and this search finds nothing either,
    // so the test below catches lines with no tab and lines with just one.
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    // The reason is the rest of the line, further tabs included. A file name listed twice keeps
    // its later row.
    table[line.substr(0, tab1)] = {line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)};
  }
  return table;
}

TEST(JsonCorpora, TestSuiteMatchesTheTable) {
  const fs::path dir = fs::path(GEODEMO_TEST_DATA_DIR) / "json-test-suite" / "test_parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  const auto table = LoadExpected();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files.push_back(entry.path().filename().string());
  }
  // The directory gives its entries in no fixed order. Sorting makes the reports repeatable, and
  // the binary search at the end depends on it.
  std::sort(files.begin(), files.end());
  // Compares the counts only. The missing row check in the loop and the search after it name the
  // files that differ.
  EXPECT_EQ(files.size(), table.size()) << "the table and the suite list different files";

  for (const std::string& name : files) {
    const auto row = table.find(name);
    if (row == table.end()) {
      ADD_FAILURE() << name << " has no row in the table";
      continue;
    }
    const Expected& expected = row->second;
    // The prefix tells what the suite expects: n_ for text to refuse, y_ for text to accept. Names
    // with neither prefix may have either outcome without a reason.
    const bool strictlyInvalid = name.rfind("n_", 0) == 0;
    const bool strictlyValid = name.rfind("y_", 0) == 0;
    if ((strictlyInvalid && expected.outcome != "none") ||
        (strictlyValid && expected.outcome == "none")) {
      EXPECT_FALSE(expected.reason.empty()) << name << " departs from the suite without a reason";
    }
    const std::string bytes = FileBytes((dir / name).string());
    // The same file is read once as bytes and once decoded, and both ways must give the outcome in
    // the table, so a change to one reader cannot go unnoticed in the other.
    EXPECT_EQ(jsontext::ReadBytes(bytes), expected.outcome) << name << " read as bytes";
    EXPECT_EQ(jsontext::ReadDecoded(bytes), expected.outcome) << name << " read decoded";
    // The check gives back a description of what went wrong, and an empty string when nothing did.
    EXPECT_EQ(
        jsonfuzz::CheckJsonInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << name;
  }
  for (const auto& [name, expected] : table) {
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), name))
        << name << " is in the table but not in the suite";
  }
}

// The text written from the bytes is the reference. Reading the decoded file must lead to the same
// text, and so must reading that text back, which shows that the writer's output is stable after
// one pass.
TEST(JsonCorpora, BenchmarkFilesRoundTrip) {
  for (const char* name : {"twitter", "citm_catalog", "canada"}) {
    const std::string bytes = FileBytes(std::string(GEODEMO_BENCH_DATA_DIR) + "/" + name + ".json");
    ASSERT_FALSE(bytes.empty()) << name;
    const auto direct = TvxJSON::ParseUtf8(bytes);
    ASSERT_NE(direct, nullptr) << name;
    const WideString text = TvxJSON::GenerateText(direct.get());
    const auto decoded = TvxJSON::ParseText(rtl::DecodeUtf8(bytes));
    ASSERT_NE(decoded, nullptr) << name;
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts in full on a failure, and
    // these are whole files.
    EXPECT_TRUE(TvxJSON::GenerateText(decoded.get()) == text) << name;
    const auto again = TvxJSON::ParseText(text);
    ASSERT_NE(again, nullptr) << name;
    EXPECT_TRUE(TvxJSON::GenerateText(again.get()) == text) << name;
  }
}

// Each regular file in the directory is an input, so a new regression is covered by adding its
// file, with no change here. The outcome of the reading does not matter, just that the checks find
// nothing to report.
TEST(JsonCorpora, FuzzRegressionsPassTheFuzzChecks) {
  const fs::path dir = fs::path(GEODEMO_SOURCE_DIR) / "fuzz" / "regressions";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = FileBytes(entry.path().string());
    EXPECT_EQ(
        jsonfuzz::CheckJsonInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << entry.path().filename();
  }
}

}  // namespace
