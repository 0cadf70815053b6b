// Reading and writing RFC 4180 text for batches.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "geocode/Errors.h"
#include "geocode/batch/BatchOutput.h"
#include "geocode/batch/PlaceJson.h"
#include "geocode/text/Csv.h"

namespace geocode::batch {
namespace {

// Checks that batch results survive the trip to CSV text and back, with exact cells, line numbers,
// byte offsets and error texts. The reading tests run ReadCsv on whole texts first, then feed
// CsvReader and EarlierReader the same kind of text in small pieces, where Feed hands over
// finished rows and Finish settles whatever is still open. The writing tests render records,
// coordinates and outside text, and where possible read the result back instead of trusting the
// bytes alone. Each test builds its own data, so their order does not matter. In a ReadCase,
// records and lines run in parallel: lines[i] is the line on which records[i] starts.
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
    // Must be an ASSERT: the loop below indexes c.records and c.lines by the number of rows read.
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

// Text read in pieces of any size, split inside a BOM, a quoted cell or a CR LF, gives the
// records, lines and errors of the whole text read at once.
TEST(BatchCsv, PiecesReadAsTheWhole) {
  const std::string texts[] = {
      "\xEF\xBB\xBF"
      "a,b\r\n\"x\r\ny\",2\r\n\r\nlast,\"q\"\"q\"",
      "one\rtwo\r\n\"three\nfour\"\n",
      "a,b\n\"ok\nstill\",1\nbad\"quote,2\n",
      "a\n\"never closed\nb\n",
  };
  // Turns a throw into its message, so the pieces are held to the same error text, including the
  // line it names, and not just to the same exception type.
  const auto whole = [](const std::string& t) -> std::pair<std::vector<CsvRow>, std::string> {
    try {
      return {ReadCsv(t), ""};
    } catch (const ECsvError& e) {
      return {{}, e.what()};
    }
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    const auto [rows, error] = whole(t);
    for (std::size_t piece = 1; piece <= 4; ++piece) {
      CsvReader reader;
      std::vector<CsvRow> got;
      std::string gotError;
      try {
        // substr shortens the last piece by itself, and at stays below t.size(), so it never
        // throws for its start.
        for (std::size_t at = 0; at < t.size(); at += piece) reader.Feed(t.substr(at, piece), got);
        // Stays inside the try because a quote left open shows as an error only once the text is
        // known to have ended.
        reader.Finish(got);
      } catch (const ECsvError& e) {
        gotError = e.what();
      }
      EXPECT_EQ(gotError, error) << piece;
      // After an error, whole() returns no rows, while got may already hold those finished before
      // it, so the two lists can't be compared.
      if (!error.empty()) continue;
      ASSERT_EQ(got.size(), rows.size()) << piece;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(got[i].cells, rows[i].cells);
        EXPECT_EQ(got[i].line, rows[i].line);
      }
    }
  }
}

// An earlier output read in pieces gives each row with the bytes it came from, and names the
// row a cut left unfinished.
TEST(BatchCsv, EarlierOutputInPiecesKeepsEachRowsBytes) {
  const OutputLayout csv{OutputFormat::kCsv, ',', CsvRecord{"address"}};
  RowOutcome ok;
  ok.status = "OK";
  ok.places = std::make_shared<const TObjectList>();
  std::string text = RenderHead(csv);
  std::vector<std::string> written;
  // One plain cell, one holding a line break and one holding quotes, so that neither a row's end
  // nor its text can be found by looking for raw line breaks or quotes.
  for (const char* address : {"Gran Vía", "two\r\nlines", "\"quoted\""}) {
    written.push_back(RenderRow(csv, {address}, address, ok));
    text += written.back();
  }
  // Ends without a line break, as a write stopped midway would leave it.
  const std::string cut = "Cut,1,2,x,OK";
  for (const bool cutShort : {false, true}) {
    const std::string all = cutShort ? text + cut : text;
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, all.size()}) {
      SCOPED_TRACE(std::to_string(piece) + (cutShort ? " cut" : ""));
      std::vector<std::string> bytes;
      std::vector<CsvRecord> inputs;
      // The offset counts from the start of the whole text, header included, whatever the piece
      // size. The bytes come as a view, so they are copied to be compared after the reading ends.
      EarlierReader reader(csv, 1, [&](EarlierRow& r, std::uint64_t offset, std::string_view b) {
        EXPECT_EQ(all.substr(offset, b.size()), b);
        EXPECT_TRUE(r.settled.has_value());
        bytes.emplace_back(b);
        inputs.push_back(r.input);
      });
      for (std::size_t at = 0; at < all.size(); at += piece) reader.Feed(all.substr(at, piece));
      const std::optional<EarlierReader::Cut> c = reader.Finish();
      // written holds neither the header nor the cut row, so this also checks that neither is
      // reported as a row.
      EXPECT_EQ(bytes, written);
      ASSERT_EQ(inputs.size(), 3u);
      EXPECT_EQ(inputs[1], CsvRecord{"two\r\nlines"});
      EXPECT_EQ(ReadEarlierRow(bytes[2], csv, 1).input, CsvRecord{"\"quoted\""});
      ASSERT_EQ(c.has_value(), cutShort);
      if (cutShort) {
        // The cut starts right after the last whole row, so keeping that many bytes keeps the
        // header and the three rows and nothing of the fourth.
        EXPECT_EQ(c->offset, text.size());
        EXPECT_EQ(c->line, 6u);  // the header, three rows, one of two lines
      }
    }
  }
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
  // Only cells that need quotes get them: the space in "b c" does not count, the comma in "d,e"
  // does, and a quote inside a cell is doubled. The record ends in CR LF.
  AppendCsvRecord(text, {"a", "b c", "d,e", "f\"g"});
  EXPECT_EQ(text, "a,b c,\"d,e\",\"f\"\"g\"\r\n");
}

TEST(BatchCsv, CoordinatesAlwaysWithPointAndSevenDecimals) {
  EXPECT_EQ(FormatCoordinate(40.4167754), "40.4167754");
  EXPECT_EQ(FormatCoordinate(-3.7037902), "-3.7037902");
  EXPECT_EQ(FormatCoordinate(0), "0.0000000");
  // Rounds to zero at seven decimals, and the minus sign has to go with it; plain "%.7f" would
  // give "-0.0000000".
  EXPECT_EQ(FormatCoordinate(-0.00000001), "0.0000000");
  EXPECT_EQ(FormatCoordinate(180), "180.0000000");
  EXPECT_EQ(FormatCoordinate(std::numeric_limits<double>::denorm_min()), "0.0000000");
  // Values that are not finite give an empty cell instead of "nan" or "-inf".
  EXPECT_EQ(FormatCoordinate(std::numeric_limits<double>::quiet_NaN()), "");
  EXPECT_EQ(FormatCoordinate(-std::numeric_limits<double>::infinity()), "");
  // No coordinate read from an answer is this large, but whatever reaches the writer is written
  // in full, never a buffer it did not fill.
  for (const double v : {1e56, -1e56, 1e300, -std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(v);
    // The longest value, the lowest double, takes a sign, 309 digits, a point and 7 decimals: 318
    // characters and the terminator.
    char reference[400];
    const int n = std::snprintf(reference, sizeof reference, "%.7f", v);
    ASSERT_GT(n, 0);
    EXPECT_EQ(FormatCoordinate(v), std::string(reference, static_cast<std::size_t>(n)));
  }
}

TEST(BatchCsv, OutsideTextNeverBecomesAFormulaOrBreaksALine) {
  // A cell starting with =, +, -, @, a tab or a line break gets an apostrophe in front, as does
  // one with = after leading spaces; the same signs further in are left alone. Control,
  // line-separator and direction characters become one space each, so CR LF gives two, and
  // "\t=1+2" becomes "' =1+2". The byte \xFF, invalid in UTF-8, becomes U+FFFD.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Gran Vía, Madrid", "Gran Vía, Madrid"},
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+34 91", "'+34 91"},
      {"-3.70", "'-3.70"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1+2", "' =1+2"},
      {"\r=1+2", "' =1+2"},
      {"\tMadrid", "' Madrid"},
      {"  =1+2", "'  =1+2"},
      {"\n-1", "' -1"},
      {"a=b, c-d", "a=b, c-d"},
      {"'quoted", "'quoted"},
      {"Calle Mayor 1\r\nResultado=9\x1b[2J\xC2\x85", "Calle Mayor 1  Resultado=9 [2J "},
      {"\xE2\x80\xAE"
       "fdp.exe\xE2\x80\xAC\xE2\x81\xA6x\xE2\x80\xA8y",
       " fdp.exe  x y"},
      {"not UTF-8: \xFF", "not UTF-8: \xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OutsideCell(c.in), c.out) << c.in;
}

// Whether a place matched only part of its address survives the file, the resume and the cache.
TEST(BatchCsv, PartialIsWrittenAndReadBack) {
  // The two places differ only in the partial flag, so losing it, or reading back one fixed value,
  // fails for one of them.
  auto places = std::make_shared<TObjectList>();
  for (const bool partial : {true, false}) {
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(u"Madrid, España");
    p->SetGeoGeometry({40.4165, -3.70256});
    p->SetPartialMatch(partial);
    places->push_back(std::move(p));
  }
  RowOutcome outcome;
  outcome.status = "OK";
  outcome.places = places;
  const CsvRecord input = {"Calle Mayor 5, 28013 Madrid"};
  const std::vector<CsvRow> rows = {{input, 1}};

  const OutputLayout csv;
  const std::vector<CsvRow> written = ReadCsv(RenderRow(csv, input, input[0], outcome));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].cells[6], "true");
  // The result is indexed like rows, the inputs of the current run: keptCsv[0] is the outcome kept
  // for rows[0], and is empty if none was found.
  const auto keptCsv = ReadEarlierOutput(RenderRow(csv, input, input[0], outcome), csv, rows);
  ASSERT_TRUE(keptCsv[0].has_value());
  // Rendering the kept outcome again must give the same bytes, so a resumed row can't be told from
  // a fresh one.
  EXPECT_EQ(RenderRow(csv, input, input[0], *keptCsv[0]), RenderRow(csv, input, input[0], outcome));

  const OutputLayout jsonl{OutputFormat::kJsonl, ',', std::nullopt};
  const std::string line = RenderRow(jsonl, input, input[0], outcome);
  const auto kept = ReadEarlierOutput(line, jsonl, rows);
  ASSERT_TRUE(kept[0].has_value());
  ASSERT_EQ(kept[0]->places->size(), 2u);
  EXPECT_TRUE((*kept[0]->places)[0]->PartialMatch());
  EXPECT_FALSE((*kept[0]->places)[1]->PartialMatch());
  EXPECT_EQ(RenderRow(jsonl, input, input[0], *kept[0]), line);

  // A place stored before there was a "partial" matched whole; one that says neither is broken.
  const auto old = TvxJSON::ParseUtf8(R"([{"formatted_address":"x","lat":1,"lon":2,"types":[]}])");
  EXPECT_FALSE(PlacesFromJson(old.get()).at(0)->PartialMatch());
  const auto odd =
      TvxJSON::ParseUtf8(R"([{"formatted_address":"x","lat":1,"lon":2,"types":[],"partial":1}])");
  EXPECT_THROW(PlacesFromJson(odd.get()), EGeoCodeError);
  // Nor does a stored place bring back what no answer may give.
  const auto far =
      TvxJSON::ParseUtf8(R"([{"formatted_address":"x","lat":1e56,"lon":2,"types":[]}])");
  // 1e56 is valid JSON, so parsing succeeds and the refusal has to come from PlacesFromJson.
  EXPECT_THROW(PlacesFromJson(far.get()), EGeoCodeError);
}

}  // namespace
}  // namespace geocode::batch
