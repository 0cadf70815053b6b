// A reviewed batch written out (CSV, JSON Lines, GeoJSON) and saved and read back: the cells as
// they were, the numbers exact, the chosen place and who set it, and a malformed file named by
// its line.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geocode/Errors.h"
#include "geocode/batch/ReviewedRows.h"
#include "geocode/text/Csv.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geocode::batch {
namespace {

// Builds the place list that an answer carries, each tuple being address, latitude, longitude and
// partial-match flag. The list is shared and const, so a test can hand a row's own list back to
// SetAnswer. An empty initializer gives an empty list, not a null pointer.
std::shared_ptr<const TObjectList> Places(
    std::initializer_list<std::tuple<const char*, double, double, bool>> list) {
  auto places = std::make_shared<TObjectList>();
  for (const auto& [address, lat, lon, partial] : list) {
    auto p = std::make_unique<TPlace>();
    p->SetGeoFormatedAddr(rtl::DecodeUtf8(address));
    p->SetGeoGeometry({lat, lon});
    p->SetPartialMatch(partial);
    p->GeoType().Add(u"route");
    places->push_back(std::move(p));
  }
  return places;
}

// Four rows: found, doubtful (two places, the second chosen by hand), moved by hand, failed.
ReviewedBatch Sample() {
  ReviewedBatch b;
  b.provider = "osm";
  b.delimiter = ';';
  b.header = CsvRecord{"id", "calle; número", "ciudad"};
  b.addressColumns = {1, 2};
  // Appends a row and returns a reference into b.rows. Finish with that reference before the next
  // call, since adding a row may move the earlier ones. The columns 1 and 2 joined here are those
  // named in addressColumns: "Sol" and "Madrid" give "Sol, Madrid".
  const auto row = [&b](CsvRecord input) -> ReviewedRow& {
    ReviewedRow& r = b.rows.emplace_back();
    r.address = input[1] + ", " + input[2];
    // Moved only after the address is built, which still reads input[1] and input[2].
    r.input = std::move(input);
    return r;
  };
  row({"1", "Plaza de España", "Madrid"})
      .SetAnswer("OK", "", Places({{"Plaza de España, Madrid", 40.4233111, -3.7122567, false}}));
  ReviewedRow& twice = row({"2", "Gran \"Vía\"", "Madrid"});
  twice.SetAnswer("OK", "",
                  Places({{"Gran Vía, Madrid", 40.4200, -3.7025, true},
                          {"=Gran Vía, Bilbao", 43.2630051, -2.9349852, false}}));
  // Indexes count from 0, so this picks the Bilbao place: not partial, and with an address that
  // begins with "=".
  twice.Choose(1);
  ReviewedRow& moved = row({"3", "Sol", "Madrid"});
  moved.SetAnswer("OK", "", Places({{"Sol", 40.4167754, -3.7037902, false}}));
  // As a double the sum is 0.30000000000000004, so a writer that rounds and one that keeps every
  // digit give different text for this row.
  moved.SetManualPoint(0.1 + 0.2, -3.7);
  row({"4", "Nowhere", "x"}).SetAnswer("ZERO_RESULTS", "", Places({}));
  return b;
}

TEST(BatchReview, RowStatesFollowTheAnswerAndTheReview) {
  ReviewedBatch b = Sample();
  EXPECT_EQ(b.rows[0].State(), RowState::kFound);
  EXPECT_EQ(b.rows[1].State(), RowState::kFound);  // chosen by a person
  EXPECT_EQ(b.rows[2].State(), RowState::kFound);
  EXPECT_EQ(b.rows[2].Source(), "manual");
  EXPECT_EQ(b.rows[3].State(), RowState::kFailed);
  b.rows[1].SetAnswer("OK", "", b.rows[1].places);  // asked again: doubtful again
  EXPECT_EQ(b.rows[1].State(), RowState::kDoubtful);
  // The new answer drops the choice made by hand, and the address goes back to that of the first
  // place.
  EXPECT_EQ(b.rows[1].formattedAddress, "Gran Vía, Madrid");
  b.rows[0].SetAnswer("OK", "", Places({{"Partly", 1, 2, true}}));
  EXPECT_EQ(b.rows[0].State(), RowState::kDoubtful);
  EXPECT_EQ(ReviewedRow{}.State(), RowState::kPending);
  // With two places the valid indexes are 0 and 1; latitude ends at 90.
  EXPECT_THROW(b.rows[1].Choose(2), EGeoCodeError);
  EXPECT_THROW(b.rows[1].SetManualPoint(91, 0), EGeoCodeError);
}

TEST(BatchReview, CsvKeepsTheCellsAndAddsTheResultAndItsSource) {
  const std::string csv = WriteReviewed(Sample(), ReviewedFormat::kCsv);
  const std::vector<CsvRow> rows = ReadCsv(csv, ';');
  ASSERT_EQ(rows.size(), 5U);
  EXPECT_EQ(rows[0].cells,
            (CsvRecord{"id", "calle; número", "ciudad", "lat", "lon", "formatted_address", "status",
                       "places", "partial", "error", "source"}));
  // Coordinates have seven decimals, so the manual 0.1 + 0.2 reads 0.3000000. A place chosen by
  // hand still has the source "service", because its point came from the service; a moved point
  // says "manual" and leaves the partial cell empty. The failed row keeps its status and a count
  // of 0, with no coordinates.
  const CsvRecord expected[] = {
      {"1", "Plaza de España", "Madrid", "40.4233111", "-3.7122567", "Plaza de España, Madrid",
       "OK", "1", "false", "", "service"},
      // The service's text that a spreadsheet would take for a formula is defused.
      {"2", "Gran \"Vía\"", "Madrid", "43.2630051", "-2.9349852", "'=Gran Vía, Bilbao", "OK", "2",
       "false", "", "service"},
      {"3", "Sol", "Madrid", "0.3000000", "-3.7000000", "Sol", "OK", "1", "", "", "manual"},
      {"4", "Nowhere", "x", "", "", "", "ZERO_RESULTS", "0", "", "", ""},
  };
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(rows[i + 1].cells, expected[i]) << i;
  // ReadCsv has undone the quoting, so the raw text is searched: a cell holding the delimiter is
  // quoted, and a quote inside a cell is doubled.
  EXPECT_NE(csv.find("\"calle; número\""), std::string::npos);
  EXPECT_NE(csv.find("\"Gran \"\"Vía\"\"\""), std::string::npos);
}

TEST(BatchReview, JsonLinesAndGeoJsonCarryExactNumbers) {
  const ReviewedBatch b = Sample();
  const std::string jsonl = WriteReviewed(b, ReviewedFormat::kJsonl);
  std::vector<std::unique_ptr<TvxJSONbase>> lines;
  for (std::size_t start = 0; start < jsonl.size();) {
    const std::size_t nl = jsonl.find('\n', start);
    lines.push_back(TvxJSON::ParseUtf8(std::string_view(jsonl).substr(start, nl - start)));
    ASSERT_NE(lines.back(), nullptr);
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), 4U);
  // 0.1 + 0.2 is not 0.3: the exact writer keeps every bit.
  EXPECT_NE(jsonl.find("\"lat\":0.30000000000000004"), std::string::npos) << jsonl;
  // The comma in the pattern shows that the number ends there, with no digits of binary noise
  // after it.
  EXPECT_NE(jsonl.find("\"lat\":40.4233111,"), std::string::npos);
  EXPECT_NE(jsonl.find("Plaza de España"), std::string::npos);  // UTF-8, not escaped
  const auto* failed = dynamic_cast<TvxJSONobject*>(lines[3].get());
  EXPECT_EQ(failed->OldGetField(u"place"), nullptr);

  const std::string geo = WriteReviewed(b, ReviewedFormat::kGeoJson);
  const std::unique_ptr<TvxJSONbase> root = TvxJSON::ParseUtf8(geo);
  ASSERT_NE(root, nullptr);
  const auto* features = dynamic_cast<TvxJSONlist*>(
      dynamic_cast<TvxJSONobject*>(root.get())->OldGetField(u"features"));
  ASSERT_NE(features, nullptr);
  EXPECT_EQ(features->Count(), 3);  // the failed row has no point
  // GeoJSON puts the longitude first, the reverse of the lat and lon columns of the CSV.
  EXPECT_NE(geo.find("\"coordinates\":[-2.9349852,43.2630051]"), std::string::npos) << geo;
  EXPECT_NE(geo.find("\"source\":\"manual\""), std::string::npos);
  EXPECT_NE(geo.find("\"input\":[\"2\",\"Gran \\\"Vía\\\"\",\"Madrid\"]"), std::string::npos);
}

TEST(BatchReview, ASavedBatchReadsBackExactly) {
  const ReviewedBatch b = Sample();
  const std::string saved = SaveReviewed(b);
  const ReviewedBatch back = ReadReviewed(saved);
  // Equal text after a second save covers the saved fields that are not compared one by one below.
  EXPECT_EQ(SaveReviewed(back), saved);
  EXPECT_EQ(back.provider, "osm");
  EXPECT_EQ(back.delimiter, ';');
  EXPECT_EQ(back.header, b.header);
  EXPECT_EQ(back.addressColumns, b.addressColumns);
  ASSERT_EQ(back.rows.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.rows[i].State(), b.rows[i].State()) << i;
    // Compared with no tolerance: the third row's 0.30000000000000004 would fail here if the saved
    // file rounded it.
    EXPECT_EQ(back.rows[i].where.Lat, b.rows[i].where.Lat) << i;
    EXPECT_EQ(back.rows[i].chosen, b.rows[i].chosen) << i;
  }
  EXPECT_EQ(WriteReviewed(back, ReviewedFormat::kCsv), WriteReviewed(b, ReviewedFormat::kCsv));
  ReviewedBatch noHeader = b;
  // Two states that Sample lacks: a batch with no header, and a row still pending.
  noHeader.header.reset();
  noHeader.rows.emplace_back().address = "not asked yet";
  EXPECT_EQ(SaveReviewed(ReadReviewed(SaveReviewed(noHeader))), SaveReviewed(noHeader));
}

TEST(BatchReview, AMalformedSavedBatchIsRefusedNamingTheLine) {
  const std::string head = SaveReviewed(ReviewedBatch{});  // one line
  // A valid row with no places, from which the later cases spoil one field each.
  const std::string goodRow =
      R"({"input":[],"address":"a","asked":true,"status":"OK","error":"","places":[],)"
      R"("chosen":-1,"manual":false,"reviewed":false,"lat":0,"lon":0,"formatted_address":""})";
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"", "empty"},
      {"{\"kind\":\"something else\"}\n", "line 1 of the saved batch: not a saved batch"},
      {"[1,2]\n", "line 1 of the saved batch: the line is not an object"},
      {head + goodRow + "\n{oops\n", "line 3 of the saved batch: not JSON"},
      {head + "\n" + R"({"input":[1]})" + "\n", "line 3 of the saved batch: the input holds"},
      {head + std::string(goodRow).replace(goodRow.find("\"chosen\":-1"), 11, "\"chosen\":0"),
       "line 2 of the saved batch: \"chosen\" is not a whole number from -1 to -1"},
      {head + std::string(goodRow).replace(goodRow.find("\"lat\":0"), 7, "\"lat\":95"),
       "line 2 of the saved batch: the point is off the earth"},
      {head + std::string(goodRow).replace(goodRow.find("\"manual\":false"), 14, "\"manual\":1"),
       "line 2 of the saved batch: \"manual\" is not true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadReviewed(c.text);
      ADD_FAILURE() << "read";
    } catch (const EGeoCodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace geocode::batch
