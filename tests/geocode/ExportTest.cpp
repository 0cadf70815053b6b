// Places exported as GeoJSON and CSV, read back with the project's readers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "geocode/Export.h"
#include "geocode/providers/google/Google.h"
#include "geocode/text/Csv.h"
#include "json/uVxJSON.h"
#include "rtl/NumberFormat.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace {

// The place gets no place_id and no details. The tests count on that absence, and one adds its own
// details afterwards.
std::unique_ptr<TPlace> MakePlace(const char* address, double lat, double lon,
                                  std::initializer_list<const char16_t*> types) {
  auto p = std::make_unique<TPlace>();
  p->SetGeoFormatedAddr(rtl::DecodeUtf8(address));
  p->SetGeoGeometry(TGeoGeometry{lat, lon});
  for (const char16_t* t : types) p->GeoType().Add(t);
  return p;
}

TObjectList Places() {
  TObjectList places;
  places.push_back(
      MakePlace("Plaza de España, 28008 Madrid, España", 40.4233807, -3.7122567, {u"route"}));
  places.push_back(MakePlace("Calle \"Mayor\", 1\nMadrid", -33.8688197, 151.2092955,
                             {u"street_address", u"premise"}));
  return places;
}

// Follows member names down from v, so the path geometry, type reads the type inside geometry. A
// step into something that is not an object gives null, and dynamic_cast keeps null as null
// through the remaining steps, so callers check only the end result. That result belongs to the
// tree and must not outlive it.
const TvxJSONbase* At(const TvxJSONbase* v, std::initializer_list<const char16_t*> path) {
  for (const char16_t* name : path) {
    const auto* obj = dynamic_cast<const TvxJSONobject*>(v);
    v = obj != nullptr ? obj->OldGetField(name) : nullptr;
  }
  return v;
}

std::string Text(const TvxJSONbase* v) {
  // The marker keeps an absent member apart from one that holds an empty text.
  return v != nullptr ? rtl::EncodeUtf8(v->Value().ToString()) : "<missing>";
}

TEST(Export, GeoJsonReadsBackAsAFeatureCollection) {
  const TObjectList places = Places();
  struct Case {
    const char* provider;
    const char* source;
  };
  for (const Case c :
       {Case{"osm", "© OpenStreetMap contributors (ODbL)"}, Case{"offline", "GeoNames (CC BY 4.0)"},
        Case{"google", "Google Maps Platform Geocoding API"}}) {
    SCOPED_TRACE(c.provider);
    const rtl::DecimalSeparatorScope comma(u',');  // the user's separator stays out of JSON
    const std::unique_ptr<TvxJSONbase> root =
        TvxJSON::ParseUtf8(geocode::ExportGeoJson(places, c.provider));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Text(At(root.get(), {u"type"})), "FeatureCollection");
    EXPECT_EQ(Text(At(root.get(), {u"attribution"})), c.source);
    const auto* features = dynamic_cast<const TvxJSONlist*>(At(root.get(), {u"features"}));
    ASSERT_NE(features, nullptr);
    ASSERT_EQ(features->Count(), 2);
    for (int i = 0; i < 2; ++i) {
      const TPlace& p = *places[static_cast<std::size_t>(i)];
      const TvxJSONbase* f = features->Item(i);
      EXPECT_EQ(Text(At(f, {u"type"})), "Feature");
      EXPECT_EQ(Text(At(f, {u"geometry", u"type"})), "Point");
      const auto* coords = dynamic_cast<const TvxJSONlist*>(At(f, {u"geometry", u"coordinates"}));
      ASSERT_NE(coords, nullptr);
      ASSERT_EQ(coords->Count(), 2);
      // GeoJSON puts longitude first, the reverse of TGeoGeometry{lat, lon}. There is no
      // tolerance, so the written digits must give back the same double.
      EXPECT_EQ(coords->Item(0)->Value().ToDouble(), p.GeoGeometry().Lon);  // [lon, lat]
      EXPECT_EQ(coords->Item(1)->Value().ToDouble(), p.GeoGeometry().Lat);
      // The second address contains a line break, which must come back unchanged here; the CSV
      // export turns it into a space.
      EXPECT_EQ(Text(At(f, {u"properties", u"formatted_address"})),
                rtl::EncodeUtf8(p.GeoFormatedAddr()));
      EXPECT_EQ(Text(At(f, {u"properties", u"source"})), c.source);
      EXPECT_EQ(At(f, {u"properties", u"place_id"}), nullptr);  // none in these places
      const auto* types = dynamic_cast<const TvxJSONlist*>(At(f, {u"properties", u"types"}));
      ASSERT_NE(types, nullptr);
      ASSERT_EQ(types->Count(), p.GeoType().Count());
      for (int k = 0; k < types->Count(); ++k) {
        EXPECT_EQ(types->Item(k)->Value().ToString(), p.GeoType()[k]);
      }
    }
  }
  // Without places the features member is still there, as an empty list. If the text did not
  // parse, At would start from null and the ASSERT would catch it.
  const std::unique_ptr<TvxJSONbase> empty = TvxJSON::ParseUtf8(geocode::ExportGeoJson({}, "osm"));
  const auto* none = dynamic_cast<const TvxJSONlist*>(At(empty.get(), {u"features"}));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Count(), 0);
}

// Offline places come from more than one source: each feature credits its own, the collection
// every one of them once, and a place that names none the provider's.
TEST(Export, GeoJsonCreditsTheSourcesOfThePlaces) {
  const char* const osm = "\u00a9 OpenStreetMap contributors (ODbL)";
  const char* const geonames = "GeoNames (CC BY 4.0)";
  TObjectList places;
  // osm comes twice to show that the collection lists it once. The cast gives the null the same
  // type as its neighbours, without which the list's type could not be deduced.
  for (const char* credit : {osm, geonames, osm, static_cast<const char*>(nullptr)}) {
    places.push_back(MakePlace("Sitio", 40.4, -3.7, {u"locality"}));
    if (credit != nullptr) {
      places.back()->Details().push_back(
          {rtl::UString(geocode::kAttributionDetail), rtl::DecodeUtf8(credit)});
    }
  }
  // Sources are joined in order of first appearance, and the place without a credit adds nothing.
  EXPECT_EQ(geocode::PlacesAttribution(places), std::string(osm) + "; " + geonames);
  const std::unique_ptr<TvxJSONbase> root =
      TvxJSON::ParseUtf8(geocode::ExportGeoJson(places, "offline"));
  ASSERT_NE(root, nullptr);
  // In the export the fourth place falls back on the provider's GeoNames credit, which is already
  // listed, so the text stays the same.
  EXPECT_EQ(Text(At(root.get(), {u"attribution"})), std::string(osm) + "; " + geonames);
  const auto* features = dynamic_cast<const TvxJSONlist*>(At(root.get(), {u"features"}));
  ASSERT_NE(features, nullptr);
  ASSERT_EQ(features->Count(), 4);
  const char* const expected[] = {osm, geonames, osm, geonames};  // the last: the provider's
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Text(At(features->Item(i), {u"properties", u"source"})), expected[i]) << i;
  }
  // Only OpenStreetMap places: GeoNames is not credited for what it did not give.
  places.erase(places.begin() + 1, places.end());
  // One place is left, credited to osm. The parsed tree is a temporary that lives until the end of
  // the full expression, long enough for Text to copy the string out.
  EXPECT_EQ(Text(At(TvxJSON::ParseUtf8(geocode::ExportGeoJson(places, "offline")).get(),
                    {u"attribution"})),
            osm);
}

// Coordinates go out as the shortest text of their double: all the digits that tell it from its
// neighbours, and no more.
TEST(Export, GeoJsonCoordinatesReadBackToTheSameDoubles) {
  TObjectList places;
  // 0.30000000000000004 is the double right after 0.3 and needs 17 digits; cut to fifteen it would
  // read back as 0.3, a different number.
  places.push_back(MakePlace("a", 0.30000000000000004, -3.710907719708498, {u"route"}));
  const std::string text = geocode::ExportGeoJson(places, "osm");
  // Searches the text itself, because a parser would also accept surplus digits that mean the same
  // double.
  EXPECT_NE(text.find("[-3.710907719708498,0.30000000000000004]"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\/"), std::string::npos) << text;
}

TEST(Export, CsvQuotesAddressesAndReadsBack) {
  // With a decimal comma 40,4233807 would clash with the cell separator, so the numbers must keep
  // their point whatever the user's setting is.
  const rtl::DecimalSeparatorScope comma(u',');
  const std::string text = geocode::ExportCsv(Places());
  const std::vector<geocode::CsvRow> rows = geocode::ReadCsv(text);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cells,
            (geocode::CsvRecord{"n", "formatted_address", "lat", "lon", "types", "place_id"}));
  EXPECT_EQ(rows[1].cells, (geocode::CsvRecord{"1", "Plaza de España, 28008 Madrid, España",
                                               "40.4233807", "-3.7122567", "route", ""}));
  // The line break of a service's text is no line of the file.
  EXPECT_EQ(rows[2].cells, (geocode::CsvRecord{"2", "Calle \"Mayor\", 1 Madrid", "-33.8688197",
                                               "151.2092955", "street_address,premise", ""}));
  // ReadCsv undoes the quoting, so the raw text is checked as well: the cell is enclosed in quotes
  // and each quote inside it is doubled.
  EXPECT_NE(text.find("\"Calle \"\"Mayor\"\", 1 Madrid\""), std::string::npos) << text;
}

// A Google answer as a hostile service writes it: no text becomes a formula or breaks a line,
// our numbers are written as they are, and place_id is kept.
TEST(Export, ServiceTextsStayTextAndGooglesPlaceIdIsKept) {
  geocode::AnswerStatus status;
  TObjectList places;
  geocode::GoogleProvider::ReadAnswer(rtl::DecodeUtf8(geotest::ReadFixture("fault_formula.json")),
                                      status, places);
  ASSERT_EQ(places.size(), 2u);

  const std::vector<geocode::CsvRow> rows = geocode::ReadCsv(geocode::ExportCsv(places));
  ASSERT_EQ(rows.size(), 3u);
  // Spreadsheets take a cell starting with =, + or - for a formula, and the apostrophe in front
  // makes it text. The address, types and place_id get one here; the latitude -33.4488897 starts
  // with a minus too, but it is a number written by the export and stays bare. The ESC in the
  // place_id becomes a space.
  EXPECT_EQ(rows[1].cells,
            (geocode::CsvRecord{"1", "'=HYPERLINK(\"x\",\"Madrid\")", "-33.4488897", "-70.6692655",
                                "'-route,locality", "'+ChIJformula [2J"}));
  // A blank before the = does not hide it: this cell gets the apostrophe too. Coordinates have
  // seven decimals, hence 1.0000000.
  EXPECT_EQ(rows[2].cells, (geocode::CsvRecord{"2", "' =1+2  Segunda", "1.0000000", "2.0000000",
                                               "political", ""}));

  const std::unique_ptr<TvxJSONbase> root =
      TvxJSON::ParseUtf8(geocode::ExportGeoJson(places, "google"));
  const auto* features = dynamic_cast<const TvxJSONlist*>(At(root.get(), {u"features"}));
  ASSERT_NE(features, nullptr);
  ASSERT_EQ(features->Count(), 2);
  // GeoJSON keeps the place_id as the service sent it, without an apostrophe and with the ESC that
  // the CSV replaced.
  EXPECT_EQ(Text(At(features->Item(0), {u"properties", u"place_id"})), "+ChIJformula\x1b[2J");
  // A place without an id lacks the member altogether, where the CSV has an empty cell.
  EXPECT_EQ(At(features->Item(1), {u"properties", u"place_id"}), nullptr);
}

}  // namespace
