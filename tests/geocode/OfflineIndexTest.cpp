// The offline index: GeoNames dumps and OpenStreetMap extracts imported into a real SQLite file,
// searched through the offline provider and read back by the ordinary reader.
#include <gtest/gtest.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <osmium/io/any_input.hpp>
#include <osmium/io/any_output.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geocode/Export.h"
#include "geocode/Place.h"
#include "geocode/cli/OfflineDataCommand.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/gazetteer/OfflineData.h"
#include "geocode/providers/gazetteer/index/Import.h"
#include "geocode/providers/gazetteer/index/Search.h"
#include "geocode/providers/gazetteer/index/Sql.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "rtl/Utf8.h"
#include "tests/TestFiles.h"
#include "tests/geocode/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using geocode::GazetteerProvider;

// The static is built on the first call and then shared, since reading the city library for every
// test would be wasted work. Providers take its address, and it lives until the program ends, so
// no provider made in a test can outlive it.
const geocode::CityIndex& English() {
  static const geocode::CityIndex index("C");
  return index;
}

// Binary mode keeps the bytes as given, which matters for the cut PBF and for tests that count
// columns and lines. ASSERT_TRUE works here because the function returns void; when it fails it
// leaves this helper, not the calling test, which goes on with the failure recorded.
void Write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << p;
}

// GeoNames as published, a few rows of each file.
constexpr const char* kCountryInfo =
    "#ISO\tISO3\tISO-Numeric\tfips\tCountry\tCapital\n"
    "ES\tESP\t724\tSP\tSpain\tMadrid\t504782\t46723749\tEU\t.es\tEUR\tEuro\t34\t#####\t"
    "^(\\d{5})$\tes-ES\t2510769\tAD,PT\t\n";
// The keys join country and first-level region: "ES.29" is what a row of ES.txt with country ES
// and region 29 points to, and gives the "Madrid" in "Villaprueba de Arriba, Madrid, Spain".
constexpr const char* kAdmin1 = "ES.29\tMadrid\tMadrid\t3117732\nES.51\tAndalusia\tAndalusia\t1\n";
constexpr const char* kGeonames =
    "9000001\tVillaprueba de Arriba\tVillaprueba de Arriba\tAltprueba\t40.6\t-3.9\tP\tPPL\tES\t\t"
    "29\t\t\t\t900\t\t700\tEurope/Madrid\t2024-01-01\n"
    "9000002\tVillaprueba de Arriba\tVillaprueba de Arriba\t\t37.1\t-5.2\tP\tPPL\tES\t\t51\t\t\t\t"
    "400\t\t100\tEurope/Madrid\t2024-01-01\n"
    "9000003\tMonte Prueba\tMonte Prueba\t\t40.7\t-3.95\tT\tMT\tES\t\t29\t\t\t\t0\t\t1500\t"
    "Europe/Madrid\t2024-01-01\n";
// The three rows all belong to place 9000001. Searching for the German name must find that place
// under its main name; the second row is flagged historic, and the third carries a postcode in the
// language column's place.
constexpr const char* kAlternates =
    "1\t9000001\tde\tProbedorf\t1\t\t\t\t\t\n"
    "2\t9000001\tfr\tAncienprueba\t\t\t\t1\t\t\n"
    "3\t9000001\tpost\t28999\t\t\t\t\t\t\n";
// A postcode row has 12 columns where a place row has 19. ReadsZippedDumpsAndSkipsTheReadme packs
// this row under the name ES.txt and still expects it to be recognised as postcodes.
constexpr const char* kPostcodes =
    "ES\t28013\tMadrid\tComunidad de Madrid\tMD\tMadrid\tM\tMadrid\t28079\t40.4183\t-3.7089\t4\n";

// A town, two streets (one in two ways), tagged houses, an interpolation way, a cafe, and an
// address with no addr:city.
constexpr const char* kOsm = R"(<?xml version="1.0" encoding="UTF-8"?>
<osm version="0.6" generator="test">
 <node id="1" version="1" lat="51.5000" lon="-0.1300"><tag k="place" v="town"/>
  <tag k="name" v="Testham"/><tag k="name:es" v="Pruebaham"/></node>
 <node id="10" version="1" lat="51.5030" lon="-0.1280"/>
 <node id="11" version="1" lat="51.5034" lon="-0.1270"/>
 <node id="12" version="1" lat="51.5038" lon="-0.1260"/>
 <node id="13" version="1" lat="51.4900" lon="-0.1400"/>
 <node id="14" version="1" lat="51.4910" lon="-0.1400"/>
 <node id="20" version="1" lat="51.50335" lon="-0.12745"><tag k="addr:housenumber" v="10"/>
  <tag k="addr:street" v="Downing Street"/><tag k="addr:postcode" v="SW1A 2AA"/>
  <tag k="addr:city" v="London"/><tag k="addr:country" v="GB"/></node>
 <node id="21" version="1" lat="51.4900" lon="-0.1401"><tag k="addr:housenumber" v="1"/>
  <tag k="addr:street" v="Long Lane"/></node>
 <node id="22" version="1" lat="51.4910" lon="-0.1401"><tag k="addr:housenumber" v="21"/>
  <tag k="addr:street" v="Long Lane"/></node>
 <node id="30" version="1" lat="51.5001" lon="-0.1301"><tag k="amenity" v="cafe"/>
  <tag k="name" v="Café Rosé"/></node>
 <way id="100" version="1"><nd ref="10"/><nd ref="11"/><tag k="highway" v="residential"/>
  <tag k="name" v="Downing Street"/><tag k="addr:city" v="London"/></way>
 <way id="101" version="1"><nd ref="11"/><nd ref="12"/><tag k="highway" v="residential"/>
  <tag k="name" v="Downing Street"/><tag k="addr:city" v="London"/></way>
 <way id="102" version="1"><nd ref="13"/><nd ref="14"/><tag k="highway" v="residential"/>
  <tag k="name" v="Long Lane"/></way>
 <way id="103" version="1"><nd ref="21"/><nd ref="22"/><tag k="addr:interpolation" v="odd"/></way>
</osm>
)";

// The same data as PBF, written by libosmium.
void WritePbf(const fs::path& xml, const fs::path& pbf) {
  // libosmium picks the format of both files from their suffixes, so the output path has to end in
  // .osm.pbf. The input's header is handed on, and the buffers are moved through one at a time
  // until an empty one ends the loop.
  osmium::io::Reader reader(xml.string());
  osmium::io::Header header = reader.header();
  osmium::io::Writer writer(pbf.string(), header, osmium::io::overwrite::allow);
  while (osmium::memory::Buffer buffer = reader.read()) writer(std::move(buffer));
  // Closing by hand flushes what is still queued and lets a write error throw here. Left to the
  // destructor, such an error would be swallowed, and a test would go on with a broken file.
  writer.close();
  reader.close();
}

// Gives each test a folder of its own with the source files written but nothing imported, so a
// test chooses what its index holds. The index path names a file that does not exist until
// something is imported into it.
class OfflineIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/geodemo-offline-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    index = dir / "offline.sqlite";
    // Made before there is an index file. Tests import afterwards and search through this same
    // object, so a Searcher must cope with a file that appears, changes or is replaced after it
    // was constructed.
    searcher = std::make_unique<gazetteer::Searcher>(index);
    Write(dir / "countryInfo.txt", kCountryInfo);
    Write(dir / "admin1CodesASCII.txt", kAdmin1);
    Write(dir / "ES.txt", kGeonames);
    Write(dir / "alternateNamesV2.txt", kAlternates);
    Write(dir / "postcodes.txt", kPostcodes);
    Write(dir / "town.osm", kOsm);
  }
  void TearDown() override {
    // The searcher goes first so that it holds no open connection to the database when the folder
    // is deleted under it.
    searcher.reset();
    fs::remove_all(dir);
  }

  void ImportAll(const std::string& osm = "town.osm") {
    // Countries and regions go in before ES.txt, whose rows refer to them by code, and the
    // alternate names after the places they belong to. The OpenStreetMap file comes last and can
    // be swapped for its PBF twin. A failed import throws and so ends the test.
    for (const char* f : {"countryInfo.txt", "admin1CodesASCII.txt", "ES.txt",
                          "alternateNamesV2.txt", "postcodes.txt"}) {
      gazetteer::ImportFile(index, dir / f);
    }
    gazetteer::ImportFile(index, dir / osm);
  }

  // The provider's answer as the ordinary reader reads it.
  TObjectList Places(const std::string& query) {
    // Goes the whole way round: the query is decoded to UTF-16, the provider answers in UTF-8 JSON
    // text, and ReadSearch parses that text into places. What the tests compare has therefore
    // passed through the written answer, not just the search hits. The status is dropped, so
    // callers check for an empty list themselves.
    GazetteerProvider p(&English(), searcher.get());
    geocode::AnswerStatus status;
    TObjectList places;
    p.ReadSearch(rtl::DecodeUtf8(p.AnswerSearch(rtl::DecodeUtf8(query))), status, places);
    return places;
  }

  fs::path dir, index;
  std::unique_ptr<gazetteer::Searcher> searcher;
};

// Returns the first detail of that name. An absent detail and one with empty text both give "",
// which the query cases use: an exact match is expected to give "" for partial_match.
std::string Detail(const TPlace& p, const std::u16string& name) {
  for (const TPlaceDetail& d : p.Details()) {
    if (d.Name == name) return rtl::EncodeUtf8(d.Text);
  }
  return "";
}

// Joins the types in their stored order with commas and no spaces, as in "locality,political", so
// a change of order fails a comparison as well as a change of type.
std::string Types(const TPlace& p) {
  std::string out;
  for (const rtl::UString& t : p.GeoType().Items())
    out += (out.empty() ? "" : ",") + rtl::EncodeUtf8(t);
  return out;
}

std::string Addr(const TPlace& p) { return rtl::EncodeUtf8(p.GeoFormatedAddr()); }

// One query and what its best answer must look like. Places after the first are not checked, so a
// query may match more than one.
struct QueryCase {
  const char* query;
  const char* address;  // of the first place
  const char* types;
  const char* locationType;
  bool partial;
};

// The parameter is the name of the OpenStreetMap file to import, relative to the test's folder.
class OfflineSearchTest : public OfflineIndexTest,
                          public ::testing::WithParamInterface<const char*> {};

// Every query form, on the data read from XML and from PBF alike.
TEST_P(OfflineSearchTest, AnswersEachQueryForm) {
  // SetUp writes the XML alone, so the PBF is made from it when the parameter asks for it. The
  // parameter is wrapped in a std::string to compare characters and not pointers.
  if (std::string(GetParam()) == "town.osm.pbf") WritePbf(dir / "town.osm", dir / GetParam());
  ImportAll(GetParam());
  // The cases cover house, street, interpolated number, café, town, postcode and GeoNames place.
  // No house 12 exists in Downing Street, so that query falls back to the street and is marked
  // partial. Long Lane 11 lies between the tagged ends 1 and 21 of an odd-numbered interpolation
  // way, hence RANGE_INTERPOLATED, while 1 itself is tagged and gives ROOFTOP. Long Lane has no
  // addr:city and takes Testham, the town nearby.
  const QueryCase cases[] = {
      {"10 Downing Street, London", "10 Downing Street, SW1A 2AA London", "street_address",
       "ROOFTOP", false},
      {"Downing Street 10, SW1A 2AA London", "10 Downing Street, SW1A 2AA London", "street_address",
       "ROOFTOP", false},
      {"downing 10 london", "10 Downing Street, SW1A 2AA London", "street_address", "ROOFTOP",
       false},
      {"12 Downing Street, London", "Downing Street, London", "route", "GEOMETRIC_CENTER", true},
      {"Downing Street, London", "Downing Street, London", "route", "GEOMETRIC_CENTER", false},
      {"Long Lane 11", "Long Lane 11, Testham", "street_address", "RANGE_INTERPOLATED", false},
      {"Long Lane 1, Testham", "Long Lane 1, Testham", "street_address", "ROOFTOP", false},
      {"Cafe Rose", "Café Rosé, Testham", "point_of_interest,establishment", "GEOMETRIC_CENTER",
       false},
      {"Pruebaham", "Testham", "locality,political", "APPROXIMATE", false},
      {"28013", "28013 Madrid, Comunidad de Madrid, Spain", "postal_code", "APPROXIMATE", false},
      {"Villaprueba de Arriba, Andalusia", "Villaprueba de Arriba, Andalusia, Spain",
       "locality,political", "APPROXIMATE", false},
      {"villaprueba de arriba", "Villaprueba de Arriba, Madrid, Spain", "locality,political",
       "APPROXIMATE", false},
      {"PROBEDORF", "Villaprueba de Arriba, Madrid, Spain", "locality,political", "APPROXIMATE",
       false},
      {"Altprueba", "Villaprueba de Arriba, Madrid, Spain", "locality,political", "APPROXIMATE",
       false},
      {"Monte Prueba", "Monte Prueba, Madrid, Spain", "point_of_interest,establishment",
       "GEOMETRIC_CENTER", false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    const TObjectList places = Places(c.query);
    // An assertion and not an expectation, because places[0] below would read past the end of an
    // empty list. It ends the test at the first query without an answer.
    ASSERT_FALSE(places.empty());
    EXPECT_EQ(Addr(*places[0]), c.address);
    EXPECT_EQ(Types(*places[0]), c.types);
    EXPECT_EQ(Detail(*places[0], u"geometry.location_type"), c.locationType);
    // The detail is expected to read "true" for a partial match and to be absent otherwise, not to
    // read "false".
    EXPECT_EQ(Detail(*places[0], u"partial_match"), c.partial ? "true" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(XmlAndPbf, OfflineSearchTest,
                         ::testing::Values("town.osm", "town.osm.pbf"));

TEST_F(OfflineIndexTest, AnswersCarryComponentsAndCredits) {
  ImportAll();
  gazetteer::Searcher s(index);
  GazetteerProvider p(&English(), &s);
  const std::string answer = p.AnswerSearch(u"10 Downing Street, London");
  // Looks at the raw JSON, since the credit must be in the text a client receives. The next checks
  // read the same answer back and expect the credit on the place as its "attribution" detail.
  EXPECT_NE(answer.find("\"source\": \"\u00a9 OpenStreetMap contributors (ODbL)\""),
            std::string::npos)
      << answer;
  geocode::AnswerStatus status;
  TObjectList places;
  p.ReadSearch(rtl::DecodeUtf8(answer), status, places);
  ASSERT_EQ(places.size(), 1U);
  EXPECT_EQ(Detail(*places[0], u"attribution"), gazetteer::kOsmLicence);
  std::string components;
  // Takes the first type of each component, in the order of the answer, so one string compare
  // checks the names, the order and that nothing extra is there. The country's long name is the
  // bare code GB because the imported countryInfo.txt has a row for Spain alone.
  for (const auto& c : places[0]->GeoAddrComp()) {
    components +=
        rtl::EncodeUtf8(c.AddrCompType.Items().front()) + "=" + rtl::EncodeUtf8(c.LongName) + ";";
  }
  EXPECT_EQ(components,
            "street_number=10;route=Downing Street;locality=London;country=GB;"
            "postal_code=SW1A 2AA;");
  const std::string geonames = p.AnswerSearch(u"28013");
  EXPECT_NE(geonames.find("\"source\": \"GeoNames (CC BY 4.0)\""), std::string::npos);
  EXPECT_NE(geonames.find("\"short_name\": \"ES\""), std::string::npos) << geonames;
  // An export of both credits each source, not the provider's GeoNames alone.
  TObjectList more;
  p.ReadSearch(rtl::DecodeUtf8(geonames), status, more);
  ASSERT_EQ(more.size(), 1U);
  // Puts the OpenStreetMap place and the GeoNames place in one list. The expected credit then
  // names both licences, joined by "; " in the order of the places.
  places.push_back(std::move(more.front()));
  EXPECT_EQ(geocode::PlacesAttribution(places),
            std::string(gazetteer::kOsmLicence) + "; " + gazetteer::kGeoNamesLicence);
}

TEST_F(OfflineIndexTest, WhatIsHereByTier) {
  ImportAll();
  gazetteer::Searcher s(index);
  GazetteerProvider p(&English(), &s);
  // Points that fall through from the most exact tier to the coarsest. The second lies some 7 m
  // from the line of way 101 but about 85 m from house 10, too far for the house to answer, so the
  // street does. The third is near no house or street and gets the town.
  struct Case {
    double lat, lon;
    const char* address;
  } const cases[] = {
      {51.50337, -0.12744, "10 Downing Street, SW1A 2AA London"},  // a house 3 m away
      {51.50360, -0.12630, "Downing Street, London"},  // by the street, the house 85 m off
      {51.51000, -0.13000, "Testham"},                 // the town 1.1 km away
      {40.41680, -3.70380, "Madrid, Madrid, Spain"},   // nothing imported near: the city index
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    geocode::AnswerStatus status;
    TObjectList places;
    p.ReadSearch(rtl::DecodeUtf8(p.AnswerReverse(c.lat, c.lon)), status, places);
    // A reverse query gives a single place, the one of the tier that answered, and not a list
    // running from house to city.
    ASSERT_EQ(places.size(), 1U);
    EXPECT_EQ(Addr(*places[0]), c.address);
  }
}

TEST_F(OfflineIndexTest, TodaysCitiesAnswerWhatTheImportsDoNot) {
  ImportAll();
  gazetteer::Searcher s(index);
  GazetteerProvider withData(&English(), &s);
  // Built with no Searcher, this provider answers from the city index alone and serves as the
  // reference. Comparing the two JSON texts whole means that any difference fails, in credits and
  // order too, and not just in the address.
  const GazetteerProvider without(&English());
  for (const char16_t* q : {u"Madrid", u"Calle Inexistente 1, Sevilla"}) {
    EXPECT_EQ(withData.AnswerSearch(q), without.AnswerSearch(q));
  }
}

TEST_F(OfflineIndexTest, AnIndexOfAnotherLayoutIsRefusedAndTheCitiesAnswer) {
  ImportAll();
  {
    // The inner scope closes this connection before the attempts start, so the changed layout
    // number is in the file and no lock is left. The tables themselves stay intact; the number
    // alone must be enough to refuse the index.
    gazetteer::Database db(index);
    db.Exec("PRAGMA user_version = 99");
  }
  const std::string message = "was made by another version of geodemo";
  // Listing, importing and searching each open the index by their own path, so each has to make
  // the layout check. The lambdas let one try block hold all three to the same message, kind and
  // subject.
  for (const auto& attempt : std::initializer_list<std::function<void()>>{
           [&] { gazetteer::ListSources(index); },
           [&] { gazetteer::ImportFile(index, dir / "postcodes.txt"); },
           [&] { searcher->Search("28013"); }}) {
    try {
      attempt();
      ADD_FAILURE() << "no error";
    } catch (const gazetteer::IndexError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
      EXPECT_EQ(e.Kind(), gazetteer::IndexFailure::kOldIndex) << e.what();
      // An import checks the copy it builds beside the index.
      EXPECT_EQ(e.Subject().rfind(index.string(), 0), 0u) << e.Subject();
    }
  }
  // The same searcher that threw just above now sits behind the provider. The provider must turn
  // that error into the plain city answer, for searches and for reverse queries, and not pass it
  // on to the user.
  GazetteerProvider withData(&English(), searcher.get());
  const GazetteerProvider without(&English());
  EXPECT_EQ(withData.AnswerSearch(u"Madrid"), without.AnswerSearch(u"Madrid"));
  EXPECT_EQ(withData.AnswerReverse(51.50337, -0.12744), without.AnswerReverse(51.50337, -0.12744));
}

TEST_F(OfflineIndexTest, AFailedImportLeavesTheIndexAsItWas) {
  ImportAll();
  // The raw bytes of the file are kept, not a listing of its contents. The comparison after each
  // failure then also catches changes that no query would show.
  const std::string before = testfiles::ReadWholeFile(index.string());
  // The comma operator runs WritePbf first and yields the bytes it wrote, so the whole file exists
  // by the time it is read.
  std::string pbf = (WritePbf(dir / "town.osm", dir / "full.osm.pbf"),
                     testfiles::ReadWholeFile((dir / "full.osm.pbf").string()));
  Write(dir / "cut.osm.pbf", pbf.substr(0, pbf.size() / 2));
  // An empty content means the loop writes no file: cut.osm.pbf is already there, and missing.osm
  // has to stay missing. For a bad row the subject is the path with the line number, as in
  // "/columns.txt:4", where three good rows come first and must be undone too. For a file that
  // cannot be read it is the path alone.
  struct Case {
    const char* file;
    std::string content;
    std::string message;  // the start of the error
    gazetteer::IndexFailure kind;
    std::string subject;  // after the folder
  } const cases[] = {
      {"columns.txt", std::string(kGeonames) + "9000009\tShort\n",
       "/columns.txt:4: expected 19 tab-separated columns, found 2",
       gazetteer::IndexFailure::kBadInput, "/columns.txt:4"},
      {"latitude.txt",
       "9000010\tX\tX\t\tnorth\t-3.9\tP\tPPL\tES\t\t29\t\t\t\t1\t\t1\tEurope/Madrid\t2024-01-01\n",
       "/latitude.txt:1: the latitude \"north\" is not a number",
       gazetteer::IndexFailure::kBadInput, "/latitude.txt:1"},
      {"postcodes2.txt", "ES\t28013\tMadrid\n", "/postcodes2.txt:1: expected 19",
       gazetteer::IndexFailure::kBadInput, "/postcodes2.txt:1"},
      {"cut.osm.pbf", "", "/cut.osm.pbf: cannot read the OpenStreetMap data",
       gazetteer::IndexFailure::kUnreadable, "/cut.osm.pbf"},
      {"missing.osm", "", "cannot read ", gazetteer::IndexFailure::kUnreadable, "/missing.osm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.content.empty()) Write(dir / c.file, c.content);
    try {
      gazetteer::ImportFile(index, dir / c.file);
      ADD_FAILURE() << "no error";
    } catch (const gazetteer::IndexError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
      EXPECT_EQ(e.Kind(), c.kind) << what;
      EXPECT_EQ(e.Subject(), dir.string() + c.subject) << what;
    }
    // Checked inside the loop, so the case that altered the index is the one named in the trace.
    EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before);
  }
  // An import works on a copy beside the index whose name contains ".import-". A failure has to
  // delete that copy, or each failed try would leave a database behind.
  std::vector<std::string> left;
  for (const auto& f : fs::directory_iterator(dir)) {
    if (f.path().string().find(".import-") != std::string::npos) left.push_back(f.path());
  }
  EXPECT_TRUE(left.empty());
}

TEST_F(OfflineIndexTest, ACancelledImportLeavesTheIndexAsItWas) {
  // Something is imported first, so that there is an existing index for the cancelled import to
  // spoil.
  gazetteer::ImportFile(index, dir / "countryInfo.txt");
  const std::string before = testfiles::ReadWholeFile(index.string());
  std::string many;
  // 20,000 times three rows makes 60,000, enough for the import to report progress before it
  // reaches the end. The ids repeat, which does not matter here because the import is stopped long
  // before it could commit.
  for (int i = 0; i < 20000; ++i) many += kGeonames;
  Write(dir / "big.txt", many);
  std::atomic<bool> cancel{false};
  gazetteer::ImportControl control;
  control.cancel = &cancel;
  // The import raises the flag itself at its first progress report, so the cancel falls in the
  // middle of the work without a second thread or a timed wait.
  control.progress = [&cancel](uint64_t) { cancel = true; };
  try {
    gazetteer::ImportFile(index, dir / "big.txt", control);
    ADD_FAILURE() << "no error";
  } catch (const gazetteer::IndexError& e) {
    EXPECT_EQ(e.Kind(), gazetteer::IndexFailure::kCancelled) << e.what();
  }
  EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before);
}

TEST_F(OfflineIndexTest, ReadsZippedDumpsAndSkipsTheReadme) {
  const fs::path zipPath = dir / "ES.zip";
  int error = 0;
  zip_t* z = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  const std::string readme = "not tab separated at all\n";
  for (const auto& [name, text] : {std::pair{"readme.txt", &readme}}) {
    // libzip does not copy the buffer; with a last argument of 0 it does not free it either. The
    // text must stay alive until zip_close reads it, which is why readme and rows are named
    // strings declared outside the calls.
    zip_source_t* src = zip_source_buffer(z, text->data(), text->size(), 0);
    ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_OVERWRITE), 0);
  }
  const std::string rows = kPostcodes;
  zip_source_t* src = zip_source_buffer(z, rows.data(), rows.size(), 0);
  ASSERT_GE(zip_file_add(z, "ES.txt", src, ZIP_FL_OVERWRITE), 0);
  // The archive is written to disk here, so the import below must come after it. Until then the
  // added entries are just sources held by z.
  ASSERT_EQ(zip_close(z), 0);
  const gazetteer::SourceInfo s = gazetteer::ImportFile(index, zipPath);
  // The kind comes from the content, as the entry is called ES.txt like a dump of places. The
  // readme's one line has no tabs and would fail the column check if it were parsed as data.
  EXPECT_EQ(s.kind, "geonames-postcodes");
  EXPECT_EQ(s.entries, 1);
  gazetteer::Searcher search(index);
  ASSERT_EQ(search.Search("28013").size(), 1U);
}

TEST_F(OfflineIndexTest, ASearcherSeesImportsAndRemovalsAtOnce) {
  // Imported before the reader thread starts and kept to the end, so Villaprueba de Arriba must be
  // found at every moment. An empty result can then mean nothing but a search that saw a half-made
  // index.
  gazetteer::ImportFile(index, dir / "ES.txt");
  gazetteer::Searcher s(index);
  // Searches go on in another thread while the files are imported and removed.
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // The thread shares s with the main thread, so Search has to bear concurrent calls. Exceptions
  // are counted inside the loop because one that left the thread function would end the whole
  // program.
  std::thread reader([&] {
    while (!stop) {
      try {
        if (s.Search("Villaprueba de Arriba").empty()) ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    }
  });
  // From here to the join the checks are EXPECT, not ASSERT. An ASSERT would return from the test
  // with the thread still joinable, and destroying it then calls std::terminate.
  gazetteer::ImportFile(index, dir / "town.osm");
  EXPECT_EQ(s.Search("Testham").size(), 1U);
  EXPECT_TRUE(gazetteer::RemoveSource(index, "town.osm"));
  EXPECT_TRUE(s.Search("Testham").empty());
  EXPECT_FALSE(gazetteer::RemoveSource(index, "town.osm"));
  // Must come before the join, since the reader's loop has no other way to end.
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  ASSERT_EQ(gazetteer::ListSources(index).size(), 1U);
  EXPECT_EQ(gazetteer::ListSources(index)[0].name, "ES.txt");
  // The removed rows' words left the full-text index with them.
  gazetteer::Database db(index);
  // FTS5 takes this as a command and not as a row, because the column has the table's own name. It
  // verifies the full-text index and makes the statement fail if it is inconsistent.
  EXPECT_NO_THROW(db.Exec("INSERT INTO names(names) VALUES('integrity-check')"));
}

TEST_F(OfflineIndexTest, CommonWordsAreStillMatchedWhole) {
  // Enough addresses on streets called "Calle ..." in "Villacomun" for the search to check
  // those words in the rows of the rarer ones rather than look them up.
  {
    gazetteer::SourceInfo info;
    info.name = "many";
    info.kind = "osm";
    gazetteer::SourceWriter w(index, info);
    gazetteer::Entry e;
    e.kind = gazetteer::Kind::Address;
    e.city = "Villacomun";
    e.country = "ES";
    // Gives 1,010 streets with houses 1 to 100. For example, i = 100502 is house 3 of "Calle Comun
    // 1005", the address one of the queries asks for. "Calle", "Comun" and "Villacomun" are
    // thereby in all of these rows, while a street's own number is in far fewer.
    for (int i = 0; i < 101000; ++i) {
      e.street = "Calle Comun " + std::to_string(i / 100);
      e.housenumber = std::to_string(i % 100 + 1);
      e.lat = 40 + 0.0001 * (i % 1000);
      e.lon = -3 + 0.0001 * (i / 1000);
      w.Add(e);
    }
    e.street = "Calle Rarisima";
    e.housenumber = "5";
    w.Add(e);
    // The entry is reused, so fields that are not set again carry over: this house is also number
    // 5, in ES, at the last position of the loop. Differing from the row before in street and city
    // alone, it shows which words of the query decided.
    e.street = "Avenida Unica";
    e.city = "Otroviejo";
    w.Add(e);
    // The rows become visible with the commit, so it has to run before the searcher below looks
    // for them.
    w.Commit();
  }
  gazetteer::Searcher s(index);
  struct Case {
    const char* query;
    const char* street;  // of the first hit
    bool partial;
  };
  // A final "." makes the town a whole word, not one being typed.
  const Case cases[] = {
      {"Calle Rarisima 5, Villacomun.", "Calle Rarisima", false},
      {"Calle Comun 1005 3, Villacomun.", "Calle Comun 1005", false},
      // The common word is in other rows, not in the one of the rare word.
      {"Calle Unica 5", "Avenida Unica", true},
      {"Avenida Unica 5, Villacomun.", "Avenida Unica", true},
      // And the start of a word being typed that many rows have.
      {"Calle Rarisima 5, Villaco", "Calle Rarisima", false},
      {"Avenida Unica 5, Villaco", "Avenida Unica", true},
      // A word being typed that is whole already, and one that only longer words start with.
      {"Calle Rarisima 5, Villacomun", "Calle Rarisima", false},
      {"5 Calle Raris", "Calle Rarisima", false},
  };
  for (const Case& c : cases) {
    const std::vector<gazetteer::Hit> hits = s.Search(c.query);
    ASSERT_FALSE(hits.empty()) << c.query;
    EXPECT_EQ(hits[0].street, c.street) << c.query;
    EXPECT_EQ(hits[0].partial, c.partial) << c.query;
  }
}

TEST_F(OfflineIndexTest, AStreetOfManyHousesAnswersEachNumberAndWhatIsHere) {
  // One street of 3,000 houses over many cells of the grid, its run broken by another street's
  // house, and numbers with a letter and with a word.
  const auto at = [](int i) { return 41 + 0.00005 * i; };  // 5.5 m apart
  {
    gazetteer::SourceInfo info;
    info.name = "long";
    info.kind = "osm";
    gazetteer::SourceWriter w(index, info);
    gazetteer::Entry e;
    e.kind = gazetteer::Kind::Address;
    e.city = "Villalarga";
    e.country = "ES";
    const auto add = [&](const char* street, const std::string& number, double lat, double lon) {
      e.street = street;
      e.housenumber = number;
      e.lat = lat;
      e.lon = lon;
      w.Add(e);
    };
    for (int i = 1; i <= 3000; ++i) {
      add("Calle Larga", std::to_string(i), at(i), -4);
      // Added between houses 1500 and 1501, so the long street reaches the writer as two runs, 1
      // to 1500 and 1501 to 3000. Searching for 2999 then proves that the second run is found and
      // not just the first.
      if (i == 1500) add("Calle Corta", "7", 41.2, -4.1);
    }
    add("Calle Larga", "12a", 40.99, -4);
    add("Calle Larga", "12 bis", 40.98, -4);
    w.Commit();
  }
  // 3,000 houses, the one in Calle Corta and the two with a letter or word make 3,003. The count
  // is of addresses, however many of them share a stored row. back() is the one source this index
  // has.
  EXPECT_EQ(gazetteer::ListSources(index).back().entries, 3003);
  struct Case {
    const char* query;
    const char* street;
    std::vector<std::string> numbers;  // of the hits, in order
    double lat;                        // of the first
  };
  const Case cases[] = {
      {"Calle Larga 1234, Villalarga.", "Calle Larga", {"1234"}, at(1234)},
      {"2999 Calle Larga",
       "Calle Larga",
       {"2999"},
       at(2999)},  // in the run after the other street's house
      {"Larga 12a", "Calle Larga", {"12a"}, 40.99},
      // The whole number before the one with a word left over; "12a" is another number.
      {"Calle Larga 12", "Calle Larga", {"12", "12 bis"}, at(12)},
      {"Calle Larga 12 bis", "Calle Larga", {"12 bis"}, 40.98},
      {"Calle Corta 7", "Calle Corta", {"7"}, 41.2},
  };
  for (const Case& c : cases) {
    const std::vector<gazetteer::Hit> hits = searcher->Search(c.query);
    // The exact number of hits is part of the test: asking for 12 must bring neither "12a" nor
    // 1234. Asserted before the loop, which indexes both lists with the same i.
    ASSERT_EQ(hits.size(), c.numbers.size()) << c.query;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i].housenumber, c.numbers[i]) << c.query;
      EXPECT_EQ(hits[i].kind, gazetteer::Kind::Address) << c.query;
      EXPECT_EQ(hits[i].precision, gazetteer::Precision::Rooftop) << c.query;
      EXPECT_FALSE(hits[i].partial) << c.query;
    }
    // Compared exactly, not within a tolerance. The expected value comes from the same expression
    // that wrote the house, so a position has to come back from the stored list as the very same
    // double.
    EXPECT_EQ(hits[0].lat, c.lat) << c.query;
    EXPECT_EQ(hits[0].street, c.street) << c.query;
  }

  // What is here: the nearest house of the list, a cell or more from where the street starts.
  struct Near {
    double lat, lon;
    const char* number;  // none when nothing is within 50 m
  };
  // The first point is about 1 m north and 8 m west of house 2000, with house 2001 a little over 4
  // m further north than the point, so the order of the two is clear. The second is about 25 m
  // from the house in Calle Corta.
  const Near points[] = {{at(2000) + 0.00001, -4.0001, "2000"},
                         {41.2, -4.1003, "7"},
                         {at(2000), -4.0013, nullptr}};  // 110 m from the street
  for (const Near& p : points) {
    // Asked of the searcher and not of a provider, so no city stands in when nothing is near and
    // the result is simply empty.
    const std::vector<gazetteer::Hit> here = searcher->Reverse(p.lat, p.lon);
    if (p.number == nullptr) {
      EXPECT_TRUE(here.empty()) << p.lat << "," << p.lon;
      continue;
    }
    ASSERT_EQ(here.size(), 1u) << p.number;
    EXPECT_EQ(here[0].housenumber, p.number);
    EXPECT_EQ(here[0].kind, gazetteer::Kind::Address);
  }
}

TEST_F(OfflineIndexTest, AnOutdatedIndexIsRemovedOnlyWhenItHoldsTheSeedAlone) {
  // Removal needs both conditions: a layout number other than the current one, and no source but
  // the built-in cities, which can be seeded again. With any imported source beside them the file
  // stays, as that data is the user's to import again. The last case keeps a seed of the current
  // layout.
  struct Case {
    const char* kinds;  // of its sources
    int64_t version;
    bool removed;
  };
  const Case cases[] = {
      {"('builtin')", 2, true},
      {"('builtin'), ('osm')", 2, false},
      {"('builtin')", 3, true},
      {"('builtin'), ('geonames')", 3, false},
      {"('builtin')", gazetteer::kSchemaVersion, false},
  };
  for (const Case& c : cases) {
    // A case that keeps its file would otherwise make the next CREATE TABLE fail. On the first
    // round there is nothing to remove, which is no error.
    fs::remove(index);
    {
      gazetteer::Database db(index);
      // The kinds are spliced in as a list of SQL rows. A sources table with kinds and a layout
      // number is all that is created, so the decision has to be made from those two without
      // touching other tables.
      db.Exec(("CREATE TABLE sources(id INTEGER PRIMARY KEY, kind TEXT); INSERT INTO "
               "sources(kind) VALUES" +
               std::string(c.kinds) + "; PRAGMA user_version = " + std::to_string(c.version))
                  .c_str());
    }
    const std::string before = testfiles::ReadWholeFile(index.string());
    EXPECT_EQ(gazetteer::RemoveOutdatedSeed(index), c.removed) << c.kinds << c.version;
    EXPECT_EQ(fs::exists(index), !c.removed) << c.kinds << c.version;
    // When the file stays, even looking at it must not have written to it.
    if (!c.removed) {
      EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before);
    }
  }
}

TEST_F(OfflineIndexTest, ADamagedListOfHousesSaysSo) {
  ImportAll();
  {
    // Writes past the importer, straight into the stored rows, and closes at the end of the scope
    // so that the searcher reads the damaged value.
    gazetteer::Database db(index);
    // A number's length running past the end of the list.
    db.Exec("UPDATE entries SET houses = x'0531' WHERE houses IS NOT NULL");
  }
  // A search by number and a reverse query both have to decode the list of houses, so both must
  // notice the damage and throw instead of reading beyond the bytes. The reverse point is exactly
  // where house 10 stands.
  for (const auto& attempt : std::initializer_list<std::function<void()>>{
           [&] { searcher->Search("10 Downing Street, London."); },
           [&] { searcher->Reverse(51.50335, -0.12745); }}) {
    try {
      attempt();
      ADD_FAILURE() << "no error";
    } catch (const gazetteer::IndexError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged list of house numbers"), std::string::npos)
          << e.what();
    }
  }
}

TEST_F(OfflineIndexTest, AnIndexOfTheLayoutBeforeIsRefusedAndLeftAsItWas) {
  // Layout 2 kept each address in a row of its own; 3 kept the names' text in the full-text
  // table itself.
  for (const int version : {2, 3}) {
    // Clears the file the previous round built, so the tables can be created afresh for this
    // layout number.
    fs::remove(index);
    {
      gazetteer::Database db(index);
      db.Exec(
          ("CREATE TABLE sources(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, file TEXT, "
           "kind TEXT, entries INTEGER, date TEXT, licence TEXT); CREATE TABLE entries(id INTEGER "
           "PRIMARY KEY, source INTEGER NOT NULL, kind INTEGER NOT NULL, name TEXT, housenumber "
           "TEXT); INSERT INTO sources VALUES(1, 'town.osm', '/town.osm', 'osm', 1, '', '');"
           "INSERT INTO entries VALUES(1, 1, 2, 'Calle Mayor', '5'); PRAGMA user_version = " +
           std::to_string(version))
              .c_str());
    }
    const std::string before = testfiles::ReadWholeFile(index.string());
    // The old index already has a source called town.osm, the very file imported here. Expecting
    // kOldIndex means the layout is checked before the complaint about a name in use can arise.
    for (const auto& attempt : std::initializer_list<std::function<void()>>{
             [&] { gazetteer::ImportFile(index, dir / "town.osm"); },
             [&] { searcher->Search("Calle Mayor 5"); }, [&] { searcher->Reverse(40.4, -3.7); }}) {
      try {
        attempt();
        ADD_FAILURE() << "no error";
      } catch (const gazetteer::IndexError& e) {
        EXPECT_EQ(e.Kind(), gazetteer::IndexFailure::kOldIndex) << e.what();
        EXPECT_NE(std::string(e.what()).find("import the data again"), std::string::npos)
            << e.what();
      }
    }
    // Compared after all three attempts: neither a refused import nor a refused query may upgrade,
    // tidy or otherwise rewrite the file.
    EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before) << version;
  }
}

TEST_F(OfflineIndexTest, TheBuiltInCitiesGoInOnce) {
  const auto cities = geocode::CityIndex::ReadLibrary("C", "");
  // Seeded twice on purpose. The second call finds the same cities and languages in place and has
  // to leave a single "builtin" source with as many entries as the city index has cities, not
  // twice as many.
  geocode::SeedBuiltinCities(index, cities, geocode::CityIndex::Languages("C", ""));
  geocode::SeedBuiltinCities(index, cities, geocode::CityIndex::Languages("C", ""));
  const std::vector<gazetteer::SourceInfo> sources = gazetteer::ListSources(index);
  ASSERT_EQ(sources.size(), 1U);
  EXPECT_EQ(sources[0].kind, "builtin");
  EXPECT_EQ(static_cast<std::size_t>(sources[0].entries), English().Cities().size());
  // An address with no addr:city near no town of its file takes the nearest built-in city.
  Write(dir / "lone.osm", R"(<?xml version="1.0"?><osm version="0.6">
 <node id="5" version="1" lat="40.4170" lon="-3.7040"><tag k="addr:housenumber" v="3"/>
  <tag k="addr:street" v="Calle del Prado"/></node></osm>)");
  gazetteer::ImportFile(index, dir / "lone.osm");
  gazetteer::Searcher s(index);
  const std::vector<gazetteer::Hit> hits = s.Search("Calle del Prado 3");
  ASSERT_EQ(hits.size(), 1U);
  // The address has no city tag and its file has no town, so Madrid can come from nowhere but the
  // seeded cities.
  EXPECT_EQ(hits[0].city, "Madrid");
  // The copy of the cities goes with its source.
  EXPECT_EQ(s.BuiltinLanguages(), "/");
  // The same searcher is asked before and after, so it has to notice the removal. The nearest-city
  // lookup then has no value, where a leftover copy would still have offered Madrid.
  EXPECT_TRUE(gazetteer::RemoveSource(index, "builtin"));
  EXPECT_EQ(s.BuiltinLanguages(), "");
  EXPECT_FALSE(s.NearestBuiltin(40.4, -3.7).has_value());
}

// Where the tags give no country, the nearest settlement's does: the file's own (is_in), the
// index's (GeoNames, the built-in cities), else the one country whose border the file has.
TEST_F(OfflineIndexTest, OsmObjectsWithoutACountryTakeTheirSurroundings) {
  // ES.txt and the built-in cities stand in the index before any OpenStreetMap file, because
  // surroundings are looked up while a file is imported.
  gazetteer::ImportFile(index, dir / "ES.txt");  // Villaprueba de Arriba, ES, at 40.6 -3.9
  geocode::SeedBuiltinCities(index, geocode::CityIndex::ReadLibrary("C", ""),
                             geocode::CityIndex::Languages("C", ""));
  const std::string head = R"(<?xml version="1.0"?><osm version="0.6">)";
  // One file for each way of finding a country. The address in geonames.osm lies about 1 km from
  // Villaprueba de Arriba, and its own village names no country. In isin.osm the lower-case "fr"
  // must come out as "FR". The border relation has no members, so its tags alone give AQ to a
  // point far from any city. tagged.osm stands among places in ES but says PT, and the tag wins.
  struct Case {
    const char* file;
    std::string osm;
    const char* query;
    const char* country;
  } const cases[] = {
      {"geonames.osm",
       head + R"(<node id="1" version="1" lat="40.61" lon="-3.90"><tag k="place" v="village"/>
        <tag k="name" v="Pueblo Nuevo"/></node>
        <node id="2" version="1" lat="40.611" lon="-3.901"><tag k="addr:housenumber" v="3"/>
        <tag k="addr:street" v="Calle Norte"/></node></osm>)",
       "Calle Norte 3", "ES"},
      {"isin.osm",
       head + R"(<node id="1" version="1" lat="48.85" lon="2.35"><tag k="place" v="town"/>
        <tag k="name" v="Villetest"/><tag k="is_in:country_code" v="fr"/></node>
        <node id="2" version="1" lat="48.851" lon="2.351"><tag k="addr:housenumber" v="8"/>
        <tag k="addr:street" v="Rue Sud"/></node></osm>)",
       "Rue Sud 8", "FR"},
      {"builtin.osm",
       head + R"(<node id="2" version="1" lat="38.72" lon="-9.14"><tag k="addr:housenumber" v="5"/>
        <tag k="addr:street" v="Rua Oeste"/></node></osm>)",
       "Rua Oeste 5", "PT"},
      {"border.osm",
       head + R"(<node id="2" version="1" lat="-60.5" lon="-45.0"><tag k="addr:housenumber" v="1"/>
        <tag k="addr:street" v="Ice Road"/></node>
        <relation id="9" version="1"><tag k="type" v="boundary"/>
        <tag k="boundary" v="administrative"/><tag k="admin_level" v="2"/>
        <tag k="ISO3166-1" v="AQ"/></relation></osm>)",
       "Ice Road 1", "AQ"},
      {"tagged.osm",
       head +
           R"(<node id="2" version="1" lat="40.612" lon="-3.902"><tag k="addr:housenumber" v="4"/>
        <tag k="addr:street" v="Calle Raya"/><tag k="addr:country" v="PT"/></node></osm>)",
       "Calle Raya 4", "PT"},
  };
  // The imports pile up in one index, each under its own file name. The street names differ from
  // case to case, so a query cannot hit an address of an earlier file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Write(dir / c.file, c.osm);
    gazetteer::ImportFile(index, dir / c.file);
    const std::vector<gazetteer::Hit> hits = searcher->Search(c.query);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].kind, gazetteer::Kind::Address);
    EXPECT_EQ(hits[0].country, c.country);
  }
}

// A multipolygon (a school, a building with an address) stands at its outer ways' centre, the
// inner ring aside; an outer way tagged with what makes no entry still counts.
TEST_F(OfflineIndexTest, MultipolygonsStandAtTheirOuterWays) {
  Write(dir / "rings.osm", R"(<?xml version="1.0"?><osm version="0.6">
 <node id="1" version="1" lat="41.00" lon="2.00"/><node id="2" version="1" lat="41.00" lon="2.02"/>
 <node id="3" version="1" lat="41.02" lon="2.02"/><node id="4" version="1" lat="41.02" lon="2.00"/>
 <node id="5" version="1" lat="41.03" lon="2.03"/><node id="6" version="1" lat="41.04" lon="2.04"/>
 <node id="7" version="1" lat="41.50" lon="2.50"/><node id="8" version="1" lat="41.51" lon="2.51"/>
 <way id="10" version="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/></way>
 <way id="11" version="1"><nd ref="3"/><nd ref="4"/><nd ref="1"/><tag k="building" v="yes"/></way>
 <way id="12" version="1"><nd ref="7"/><nd ref="8"/></way>
 <way id="13" version="1"><nd ref="5"/><nd ref="6"/></way>
 <relation id="20" version="1"><member type="way" ref="10" role="outer"/>
  <member type="way" ref="11" role="outer"/><member type="way" ref="12" role="inner"/>
  <tag k="type" v="multipolygon"/><tag k="amenity" v="school"/><tag k="name" v="Colegio Anillo"/>
  <tag k="addr:housenumber" v="7"/><tag k="addr:street" v="Calle Anillo"/>
  <tag k="addr:city" v="Testville"/></relation>
 <relation id="21" version="1"><member type="way" ref="13" role=""/>
  <tag k="type" v="multipolygon"/><tag k="building" v="yes"/></relation>
 <relation id="22" version="1"><member type="way" ref="13" role="outer"/>
  <tag k="type" v="route"/><tag k="name" v="Ruta Anillo"/><tag k="amenity" v="bench"/></relation>
</osm>)");
  WritePbf(dir / "rings.osm", dir / "rings.osm.pbf");
  // Both formats must give the same centre. The XML is imported first, then the PBF written from
  // it.
  for (const char* file : {"rings.osm", "rings.osm.pbf"}) {
    SCOPED_TRACE(file);
    gazetteer::ImportFile(index, dir / file);
    const std::vector<gazetteer::Hit> school = searcher->Search("Colegio Anillo");
    ASSERT_EQ(school.size(), 1U);
    EXPECT_EQ(school[0].kind, gazetteer::Kind::Poi);
    // The two outer ways run over latitudes 41.00 to 41.02 and longitudes 2.00 to 2.02, so their
    // centre is 41.01, 2.01. Had the inner way at 41.50 counted, the result would be well to the
    // north-east.
    EXPECT_NEAR(school[0].lat, 41.01, 1e-9);
    EXPECT_NEAR(school[0].lon, 2.01, 1e-9);
    // The one relation makes two entries, the school by name and the house by address, at the same
    // position.
    const std::vector<gazetteer::Hit> house = searcher->Search("Calle Anillo 7, Testville");
    ASSERT_FALSE(house.empty());
    EXPECT_EQ(house[0].kind, gazetteer::Kind::Address);
    EXPECT_NEAR(house[0].lat, 41.01, 1e-9);
    for (const gazetteer::Hit& h : searcher->Search("Ruta Anillo")) {
      EXPECT_NE(h.name, "Ruta Anillo");  // not a multipolygon
    }
    // Removed before the other format goes in, since two copies of the school would break the
    // check for exactly one hit.
    EXPECT_TRUE(gazetteer::RemoveSource(index, file));
  }
}

// An OpenStreetMap file of this many addresses, in XML.
std::string ManyAddresses(int n) {
  std::string osm = R"(<?xml version="1.0"?><osm version="0.6">)";
  // Adding 100000 keeps the decimals at six digits: house 1 is at 40.100001 and house 40000 at
  // 40.140000. Without it the number would be read as a different fraction, 40.1 for house 1 and
  // for house 10 alike. It holds for n below 900,000.
  for (int i = 1; i <= n; ++i) {
    osm += "<node id=\"" + std::to_string(i) + "\" version=\"1\" lat=\"40." +
           std::to_string(100000 + i) + "\" lon=\"-3.7\"><tag k=\"addr:housenumber\" v=\"" +
           std::to_string(i) + "\"/><tag k=\"addr:street\" v=\"Calle Larga\"/></node>";
  }
  return osm + "</osm>";
}

// Ctrl+C while the rows are written stops the writing within a few thousand rows, in the OSM
// import and in the writer every import uses, and the index stays as it was.
TEST_F(OfflineIndexTest, ACancelWhileWritingStopsPromptly) {
  gazetteer::ImportFile(index, dir / "countryInfo.txt");
  const std::string before = testfiles::ReadWholeFile(index.string());
  // Well above twice 16,384, so that plenty of rows are still to be written when the flag goes up
  // and an import that ignored it would be caught by the later reports.
  constexpr int kAddresses = 60000;
  Write(dir / "many.osm", ManyAddresses(kAddresses));
  std::atomic<bool> cancel{false};
  gazetteer::ImportControl control;
  control.cancel = &cancel;
  uint64_t lastWritten = 0;
  // Reports of the reading stage are passed over, so the cancel falls in the writing. It is raised
  // at the first report of 16,384 entries or more, and lastWritten keeps the last count heard,
  // including any that came after the flag.
  control.measured = [&](gazetteer::ImportStage stage, uint64_t done, uint64_t) {
    if (stage != gazetteer::ImportStage::Writing) return;
    lastWritten = done;
    if (done >= 16384) cancel = true;
  };
  EXPECT_THROW(gazetteer::ImportFile(index, dir / "many.osm", control), gazetteer::IndexError);
  EXPECT_GE(lastWritten, 16384U);
  EXPECT_LT(lastWritten, 2 * 16384U);  // no further report: the writing stopped
  EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before);

  // The control is used again for the writers below and points to this same flag, so it must be
  // lowered first.
  cancel = false;
  int added = 0;
  try {
    gazetteer::SourceWriter w(index, {"direct", "direct", "geonames", 0, "", ""}, &control);
    gazetteer::Entry e;
    e.names = {"Sitio"};
    // added lives outside the loops and grows after a successful Add, so when Add throws it holds
    // the number of rows accepted. The first 1,000 go in unhindered, then the flag is up for the
    // rest.
    for (; added < 1000; ++added) w.Add(e);
    cancel = true;
    for (; added < 100000; ++added) w.Add(e);
    w.Commit();
    ADD_FAILURE() << "not cancelled";
  } catch (const gazetteer::IndexError& e) {
    EXPECT_NE(std::string(e.what()).find("cancelled"), std::string::npos) << e.what();
  }
  // The writer may look at the flag at intervals instead of at every row, as long as no more than
  // 4,096 further rows get in.
  EXPECT_LE(added, 1000 + 4096);
  // Set only once every row is in, the flag still stops the commit.
  try {
    gazetteer::SourceWriter w(index, {"late", "late", "geonames", 0, "", ""}, &control);
    gazetteer::Entry e;
    e.names = {"Sitio"};
    cancel = false;
    w.Add(e);
    // One row is too few to rely on the check made now and then while adding, so this stops
    // nothing unless Commit looks at the flag itself.
    cancel = true;
    w.Commit();
    ADD_FAILURE() << "not cancelled";
  } catch (const gazetteer::IndexError&) {
  }
  // Both writers were destroyed by the exception without a commit. That alone has to discard their
  // rows and, as checked next, delete their working copies.
  EXPECT_EQ(testfiles::ReadWholeFile(index.string()), before);
  std::vector<std::string> left;
  for (const auto& f : fs::directory_iterator(dir)) {
    if (f.path().string().find(".import-") != std::string::npos) left.push_back(f.path());
  }
  EXPECT_TRUE(left.empty());
}

// The imports say how far they are: bytes of the file read of its size, then, for OpenStreetMap
// (read whole before it is written), entries written of all; each ends at its total.
TEST_F(OfflineIndexTest, ImportsTellHowFarTheyAre) {
  std::string many;
  for (int i = 0; i < 8000; ++i) many += kGeonames;
  Write(dir / "big.txt", many);
  // One entry comes from each node, so the writing stage has a total known beforehand, 40,000,
  // that the reports can be checked against.
  Write(dir / "many.osm", ManyAddresses(40000));
  WritePbf(dir / "many.osm", dir / "many.osm.pbf");
  for (const char* file : {"big.txt", "many.osm.pbf"}) {
    SCOPED_TRACE(file);
    struct Report {
      gazetteer::ImportStage stage;
      uint64_t done, total;
    };
    std::vector<Report> reports;
    gazetteer::ImportControl control;
    control.measured = [&](gazetteer::ImportStage stage, uint64_t done, uint64_t total) {
      reports.push_back({stage, done, total});
    };
    gazetteer::ImportFile(index, dir / file, control);
    ASSERT_GE(reports.size(), 2U);
    const uint64_t size = fs::file_size(dir / file);
    bool writing = false;
    uint64_t last = 0;
    // Walks the reports as two stages. Within a stage the count must not fall or pass its total;
    // at the first writing report the reading must have reached the file's size, and the count
    // starts again from 0.
    for (const Report& r : reports) {
      if (r.stage == gazetteer::ImportStage::Writing && !writing) {
        EXPECT_EQ(last, size);  // the reading ended full
        writing = true;
        last = 0;
      }
      EXPECT_LE(r.done, r.total);
      EXPECT_GE(r.done, last);
      if (!writing) {
        EXPECT_EQ(r.total, size);
      } else {
        EXPECT_EQ(r.total, 40000U);
      }
      last = r.done;
    }
    EXPECT_EQ(last, reports.back().total);
    // The GeoNames text is written while it is read and reports reading alone, so the flag must
    // stay false for it and become true for the PBF.
    EXPECT_EQ(writing, std::string(file).ends_with(".pbf"));
  }
}

// The words counted for a search's plan are the full-text index's own tokens, whatever the
// script: a count below the rows a word is in would leave matches out.
TEST_F(OfflineIndexTest, WordCountsAreTheTokenizersInEveryScript) {
  const char* const names[] = {
      "\u19B5\u198B\u19C2\u19A3\u19B3\u19C2",  // New Tai Lue: vowel signs once marks
      "\u0E40\u0E0A\u0E35\u0E22\u0E07\u0E43\u0E2B\u0E21\u0E48",  // Thai
      "\u0645\u064E\u0643\u0651\u064E\u0629 "
      "\u0627\u0644\u0645\u064F\u0643\u064E\u0631\u0651\u064E\u0645\u064E\u0629",  // Arabic with
                                                                                   // marks
      "\u9FCF\u57CE",                          // CJK, a letter newer than the tokenizer's tables
      "\u0939\u093F\u0928\u094D\u0926\u0940",  // Devanagari
      "\u13A0\uAB70 Town",                     // Cherokee, both cases
  };
  std::string rows;
  int id = 9100000;
  for (const char* n : names) {
    // Each name goes into both the name and the plain-name column, with the other 17 columns
    // filled so that the row passes the column check. The made-up country XX has no names of its
    // own to add.
    rows += std::to_string(++id) + "\t" + n + "\t" + n +
            "\t\t10.5\t20.5\tP\tPPL\tXX\t\t01\t\t\t\t10\t\t1\tUTC\t2024-01-01\n";
  }
  Write(dir / "scripts.txt", rows);
  gazetteer::ImportFile(index, dir / "scripts.txt");
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const std::vector<gazetteer::Hit> hits = searcher->Search(n);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].name, n);
  }
  gazetteer::Database db(index);
  // The vocabulary table lists the words that the full-text index really holds, with the number of
  // rows each is in. Created in temp, it leaves the index file alone, and for that reason has to
  // name main as the home of the names table.
  db.Exec("CREATE VIRTUAL TABLE temp.vocab USING fts5vocab(main, names, row)");
  // A word may have several rows in terms, so their counts are summed. The left join keeps words
  // that terms lacks, which coalesce turns into 0, so they are reported too. Counts that are too
  // high pass, as they cost a search no matches.
  gazetteer::Statement low(db,
                           "SELECT v.term, v.doc, coalesce(sum(t.docs), 0) FROM temp.vocab v "
                           "LEFT JOIN terms t ON t.term = v.term GROUP BY v.term "
                           "HAVING coalesce(sum(t.docs), 0) < v.doc");
  std::string undercounted;
  while (low.Step()) undercounted += low.Text(0) + " ";
  EXPECT_EQ(undercounted, "");
}

TEST_F(OfflineIndexTest, CommandsImportListAndRemove) {
  // Points the command at a data folder inside the test's own folder until the end of the test, so
  // that importing and removing cannot touch the data of whoever runs it.
  const geotest::ScopedEnv data("GEODEMO_DATA_DIR", (dir / "data").string());
  // Calls the command as main would, with the program name first. argv points into the strings of
  // args, which is taken by value and not changed once the pointers are collected. The streams are
  // fresh each time, so out and err hold the last call's text alone.
  auto run = [](std::vector<std::string> args, std::string& out, std::string& err) {
    args.insert(args.begin(), "geocode");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::ostringstream o, e;
    const auto rc =
        geocode::cli::RunOfflineDataCommand(static_cast<int>(argv.size()), argv.data(), o, e);
    out = o.str();
    err = e.str();
    return rc;
  };
  std::string out, err;
  // No value means that the arguments are not a data command at all and belong to an ordinary
  // query. The calls below do return a value: 0 for success, 1 for a refused action, 2 for wrong
  // usage.
  EXPECT_FALSE(run({"Madrid"}, out, err).has_value());
  // The files are given with the places first, yet the expected output has the regions imported
  // first: the command puts them in the order they depend on each other.
  EXPECT_EQ(run({"--import", (dir / "ES.txt").string(), (dir / "admin1CodesASCII.txt").string()},
                out, err),
            0);
  EXPECT_EQ(out,
            "imported admin1CodesASCII.txt: 2 entries (geonames-admin1, GeoNames (CC BY 4.0))\n"
            "imported ES.txt: 3 entries (geonames, GeoNames (CC BY 4.0))\n");
  EXPECT_EQ(run({"--offline-data"}, out, err), 0);
  EXPECT_NE(out.find("\nES.txt\tgeonames\t3 entries\t"), std::string::npos) << out;
  EXPECT_EQ(run({"--import", (dir / "ES.txt").string()}, out, err), 1);
  EXPECT_NE(err.find("already has a source named \"ES.txt\""), std::string::npos) << err;
  EXPECT_EQ(run({"--remove-data", "ES.txt"}, out, err), 0);
  EXPECT_EQ(run({"--remove-data", "ES.txt"}, out, err), 1);
  EXPECT_EQ(err, "geocode: the offline data has no source named \"ES.txt\"\n");
  EXPECT_EQ(run({"--import"}, out, err), 2);
}

TEST(ImportBar, DrawsTheBatchsBarWhereTheTotalIsKnown) {
  using std::chrono::seconds;
  // With a total of 0 there is no bar, just the running count 1234. In the second case 2.5 of 10
  // MB is 25%, which fills 9 of 37 cells, and 5 seconds for a quarter leaves 15 for the rest. With
  // nothing done yet there is no rate, so the time left is "?".
  struct Case {
    bool writing;
    uint64_t done, total;
    int secs;
    const char* line;
  } const cases[] = {
      {false, 0, 0, 0, "\rgeocode: ES.txt: 1234 read\x1b[K"},
      {false, 2500000, 10000000, 5,
       "\r[#########----------------------------]"
       " 25% ES.txt: reading 2.5 of 10.0 MB  elapsed 0:05  left 0:15\x1b[K"},
      {true, 40, 40, 3,
       "\r[##################################]"
       " 100% ES.txt: writing 40 of 40 entries  elapsed 0:03  left 0:00\x1b[K"},
      {true, 0, 8, 0,
       "\r[-----------------------------------------]"
       " 0% ES.txt: writing 0 of 8 entries  elapsed 0:00  left ?\x1b[K"},
  };
  // The last argument is the terminal's width. The bar takes the room the text leaves, 37, 34 or
  // 41 cells here, so that each full line comes to 99 columns and does not wrap. The carriage
  // return and the erase code at the ends let a line overwrite a longer one.
  for (const Case& c : cases) {
    EXPECT_EQ(geocode::cli::ImportBarText("ES.txt", c.writing, c.done, c.total, 1234,
                                          seconds(c.secs), 100),
              c.line);
  }
}

}  // namespace
