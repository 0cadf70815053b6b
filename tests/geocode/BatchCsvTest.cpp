// Reading and writing RFC 4180 text for batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geocode/batch/BatchOutput.h"
#include "geocode/batch/Csv.h"

namespace geocode::batch {
namespace {

struct ReadCase {
  const char* name;
  std::string text;
  char delimiter;
  std::vector<CsvRecord> records;
  std::vector<std::size_t> lines;
};

TEST(BatchCsv, ReadsRecords) {
  const std::vector<ReadCase> cases = {
      {"plain", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"crlf and no final break", "a,b\r\n1,2", ',', {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"quoted comma and quotes",
       "\"Calle Mayor, 1\",\"say \"\"hi\"\"\"\n",
       ',',
       {{"Calle Mayor, 1", "say \"hi\""}},
       {1}},
      {"quoted newline counts lines",
       "x\n\"two\nlines\",y\nz\n",
       ',',
       {{"x"}, {"two\nlines", "y"}, {"z"}},
       {1, 2, 4}},
      {"quoted crlf", "\"a\r\nb\"\r\nc\r\n", ',', {{"a\r\nb"}, {"c"}}, {1, 3}},
      {"bom skipped",
       "\xEF\xBB\xBF"
       "address\nMadrid\n",
       ',',
       {{"address"}, {"Madrid"}},
       {1, 2}},
      {"semicolon",
       "calle;ciudad\nGran Vía, 1;Madrid\n",
       ';',
       {{"calle", "ciudad"}, {"Gran Vía, 1", "Madrid"}},
       {1, 2}},
      {"tab keeps blanks", "a\t b \n1\t\t3\n", '\t', {{"a", " b "}, {"1", "", "3"}}, {1, 2}},
      {"blank lines skipped", "a\n\n\nb\n", ',', {{"a"}, {"b"}}, {1, 4}},
      {"empty cells", ",\n\"\"\n", ',', {{"", ""}, {""}}, {1, 2}},
      {"utf-8 kept", "Plaza España,Ñandú\n", ',', {{"Plaza España", "Ñandú"}}, {1}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CsvRow> rows = ReadCsv(c.text, c.delimiter);
    ASSERT_EQ(rows.size(), c.records.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].cells, c.records[i]);
      EXPECT_EQ(rows[i].line, c.lines[i]);
    }
  }
}

TEST(BatchCsv, StrayQuoteNamesItsLine) {
  try {
    ReadCsv("a,b\n\"ok\nstill\",1\nbad\"quote,2\n");
    FAIL() << "no error";
  } catch (const ECsvError& e) {
    EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
  }
  EXPECT_THROW(ReadCsv("\"never closed\n"), ECsvError);
}

TEST(BatchCsv, WritesWhatReadsBack) {
  const std::vector<CsvRecord> records = {
      {"plain", "with, comma", "with \"quotes\"", "two\nlines", "", " padded "},
      {"semi;colon", "tab\there", "crlf\r\nend", "Ñ", "\"", ","},
  };
  for (const char d : {',', ';', '\t'}) {
    std::string text;
    for (const CsvRecord& r : records) AppendCsvRecord(text, r, d);
    const std::vector<CsvRow> back = ReadCsv(text, d);
    ASSERT_EQ(back.size(), records.size());
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].cells, records[i]);
  }
  std::string text;
  AppendCsvRecord(text, {"a", "b c", "d,e", "f\"g"});
  EXPECT_EQ(text, "a,b c,\"d,e\",\"f\"\"g\"\r\n");
}

TEST(BatchCsv, CoordinatesAlwaysWithPointAndSevenDecimals) {
  EXPECT_EQ(FormatCoordinate(40.4167754), "40.4167754");
  EXPECT_EQ(FormatCoordinate(-3.7037902), "-3.7037902");
  EXPECT_EQ(FormatCoordinate(0), "0.0000000");
  EXPECT_EQ(FormatCoordinate(-0.00000001), "0.0000000");
  EXPECT_EQ(FormatCoordinate(180), "180.0000000");
}

}  // namespace
}  // namespace geocode::batch
