// The offline provider: its answers in the Google service's shape, read back by the project's
// JSON reader and by the provider's own reading, the nearest city, and its failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/Gazetteer.h"
#include "geocode/providers/gazetteer/OfflineData.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geotest {
namespace {

using geocode::City;
using geocode::CityIndex;
using geocode::GazetteerProvider;

// The index is a function-local static, so it is built on the first call and shared by the tests
// that call this. Provider and test then look at the same cities, which lets a test compare an
// answer with what the index itself returns.
const CityIndex& English() {
  static const CityIndex index("C");
  return index;
}

// A parse failure is recorded without ending the test, and null is returned. At and TextAt accept
// that null, while a caller that dereferences the tree itself has to assert on it first.
std::unique_ptr<TvxJSONbase> Tree(const std::string& utf8) {
  std::unique_ptr<TvxJSONbase> tree = TvxJSON::ParseUtf8(utf8);
  EXPECT_NE(tree, nullptr) << utf8;
  return tree;
}

// The member at a dotted path with [i] for list positions: "results[0].geometry.location".
const TvxJSONbase* At(const TvxJSONbase* v, const std::string& path) {
  // Each round consumes one step of the path. For "results[0].geometry" the name "results" ends at
  // 7, the bracket closes at 9, the walk goes on at 10, skips the dot and looks up "geometry" from
  // 11.
  std::size_t i = 0;
  while (v != nullptr && i < path.size()) {
    if (path[i] == '.') ++i;
    if (path[i] == '[') {
      // Paths must close each bracket: without one, find gives npos, and npos + 1 wraps to 0, so
      // the walk would start over.
      const std::size_t close = path.find(']', i);
      v = v->Item(std::stoi(path.substr(i + 1, close - i - 1)));
      i = close + 1;
      continue;
    }
    // For the last name in the path find_first_of gives npos, which min turns into the path's
    // length.
    const std::size_t end = std::min(path.find_first_of(".[", i), path.size());
    // A list or a plain value is no object, so the cast gives null, v becomes null and the loop
    // ends. Asking for a member of the wrong kind of value thus reads as missing instead of
    // crashing.
    const auto* obj = dynamic_cast<const TvxJSONobject*>(v);
    const std::string name = path.substr(i, end - i);
    // The name is widened byte by byte, so member names in a path must be ASCII.
    v = obj != nullptr ? obj->OldGetField(rtl::UString(name.begin(), name.end())) : nullptr;
    i = end;
  }
  return v;
}

// A missing member comes back as a text with its path, so a failed comparison shows which member
// was absent and the test goes on.
std::string TextAt(const TvxJSONbase* root, const std::string& path) {
  const TvxJSONbase* v = At(root, path);
  return v != nullptr ? rtl::EncodeUtf8(v->Value().ToString()) : "(missing " + path + ")";
}

// Joins the values with commas, so a types list of "locality" and "political" compares as
// "locality,political". A null list and an empty one both give an empty string.
std::string Texts(const TvxJSONbase* list) {
  std::string out;
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    out += (i != 0 ? "," : "") + rtl::EncodeUtf8(list->Item(i)->Value().ToString());
  }
  return out;
}

TEST(GazetteerTest, IsTheLocalOfflineProvider) {
  const GazetteerProvider p(&English());
  EXPECT_EQ(p.Name(), "offline");
  EXPECT_TRUE(p.IsLocal());
  EXPECT_EQ(p.Limiter(), nullptr);
  // A provider that answers locally has no request to build, so both request methods must throw
  // rather than return something a caller might send.
  EXPECT_THROW((void)p.SearchRequest(u"Madrid"), geocode::EGeoCodeError);
  EXPECT_THROW((void)p.ReverseRequest(0, 0), geocode::EGeoCodeError);
}

TEST(GazetteerTest, AnswerHasTheServiceShapeAndNamesItsSource) {
  const GazetteerProvider p(&English());
  const std::string text = p.AnswerSearch(u"madrid, spain");
  const auto root = Tree(text);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TextAt(root.get(), "status"), "OK");
  EXPECT_EQ(TextAt(root.get(), "source"), "GeoNames (CC BY 4.0) via libgeonames");
  // Written in the pretty form, one member a line.
  EXPECT_TRUE(text.starts_with("{\n  \"results\": [\n    {\n      \"address_components\": ["))
      << text.substr(0, 80);
  // Writing the parsed tree again with an indent of 2 must give the same bytes, so member order,
  // number format and escapes all have to survive the round trip.
  EXPECT_EQ(text, TvxJSON::GenerateUtf8(root.get(), 2));

  // at(0) throws when the search finds nothing, which fails the test instead of reading past the
  // end of an empty vector.
  const City& madrid = *English().Search("madrid, spain", 1).at(0);
  const std::string r = "results[0].";
  EXPECT_EQ(TextAt(root.get(), r + "formatted_address"), "Madrid, Madrid, Spain");
  EXPECT_EQ(Texts(At(root.get(), r + "types")), "locality,political");
  const TvxJSONbase* comps = At(root.get(), r + "address_components");
  ASSERT_NE(comps, nullptr);
  // The loop below reads items 0 to 2, so a different count has to stop the test here.
  ASSERT_EQ(comps->Count(), 3);
  // Each row holds long name, short name and types. City and state repeat their name as the short
  // one, and the country gives its code there.
  const char* expected[][3] = {{"Madrid", "Madrid", "locality,political"},
                               {"Madrid", "Madrid", "administrative_area_level_1,political"},
                               {"Spain", "ES", "country,political"}};
  for (int k = 0; k < 3; ++k) {
    const TvxJSONbase* c = comps->Item(k);
    EXPECT_EQ(TextAt(c, "long_name"), expected[k][0]) << k;
    EXPECT_EQ(TextAt(c, "short_name"), expected[k][1]) << k;
    EXPECT_EQ(Texts(At(c, "types")), expected[k][2]) << k;
  }
  // The library's coordinates, unchanged through the text.
  EXPECT_EQ(At(root.get(), r + "geometry.location.lat")->Value().ToDouble(), madrid.Lat);
  // The comparison is exact, not within a tolerance: the text must carry enough digits for the
  // same double to be read back.
  EXPECT_EQ(At(root.get(), r + "geometry.location.lng")->Value().ToDouble(), madrid.Lon);
  EXPECT_EQ(TextAt(root.get(), r + "timezone"), "Europe/Madrid");
  EXPECT_EQ(At(root.get(), r + "population")->Value().ToDouble(), madrid.Population);
}

TEST(GazetteerTest, AStateLeftEmptyIsLeftOut) {
  // The city is built by hand and handed straight to GazetteerAnswer, so the case does not depend
  // on the library having a city without a state. State and time zone are never set.
  City c;
  c.Name = u"Vaduz";
  c.Country = u"Liechtenstein";
  c.CountryCode = u"LI";
  c.Lat = 47.14151;
  c.Lon = 9.52154;
  const auto root = Tree(geocode::GazetteerAnswer({&c}));
  EXPECT_EQ(TextAt(root.get(), "results[0].formatted_address"), "Vaduz, Liechtenstein");
  const TvxJSONbase* comps = At(root.get(), "results[0].address_components");
  ASSERT_NE(comps, nullptr);
  // Without a state the country moves up from position 2 to position 1, so a reader must find a
  // component by its types and not by a fixed position. The formatted address drops the state's
  // comma along with its name.
  ASSERT_EQ(comps->Count(), 2);
  EXPECT_EQ(Texts(At(comps->Item(1), "types")), "country,political");
  // No time zone, no member; the population is there all the same.
  EXPECT_EQ(At(root.get(), "results[0].timezone"), nullptr);
  EXPECT_NE(At(root.get(), "results[0].population"), nullptr);
}

TEST(GazetteerTest, SearchesReadBackIntoPlaces) {
  struct Case {
    const char16_t* address;
    const char* status;
    const char* first;  // formatted address of the first place
  };
  // Declared before the table because a row keeps the pointer from c_str(), which is valid only
  // while this string lives unchanged.
  const std::u16string long1000(1000, u'x');
  const Case cases[] = {
      {u"Madrid", "OK", "Madrid, Madrid, Spain"},
      {u"madrid, spain", "OK", "Madrid, Madrid, Spain"},
      {u"Coruna", "OK", "A Coruña, Galicia, Spain"},
      {u"san sebas", "OK", "Donostia / San Sebastian, Basque Country, Spain"},
      {u"London, CA", "OK", "London, Ontario, Canada"},
      {u"", "ZERO_RESULTS", nullptr},
      {u"Xqzzy", "ZERO_RESULTS", nullptr},
      {long1000.c_str(), "ZERO_RESULTS", nullptr},
  };
  const GazetteerProvider p(&English());
  for (const Case& c : cases) {
    const std::string addr = rtl::EncodeUtf8(c.address);
    geocode::AnswerStatus status;
    TObjectList places;
    // ReadSearch appends to the list it is given. With one blank place already there, the cities
    // read start at index 1, and the blank one must come through untouched.
    places.push_back(std::make_unique<TPlace>());  // places already held stay first
    p.ReadSearch(rtl::DecodeUtf8(p.AnswerSearch(c.address)), status, places);
    EXPECT_EQ(rtl::EncodeUtf8(status.Status), c.status) << addr;
    // The same query put straight to the index gives the expected cities and their order. The size
    // check then covers the empty results too: no cities leaves just the one blank place.
    const std::vector<const City*> cities = English().Search(addr);
    ASSERT_EQ(places.size(), cities.size() + 1) << addr;
    if (c.first != nullptr) {
      EXPECT_EQ(rtl::EncodeUtf8(places[1]->GeoFormatedAddr()), c.first);
    }
    EXPECT_TRUE(places[0]->Details().empty());
    for (std::size_t i = 0; i < cities.size(); ++i) {
      const TPlace& place = *places[i + 1];
      EXPECT_EQ(place.GeoGeometry().Lat, cities[i]->Lat) << addr << " " << i;
      EXPECT_EQ(place.GeoGeometry().Lon, cities[i]->Lon) << addr << " " << i;
      EXPECT_EQ(place.GeoType().CommaText(), u"locality,political");
      // Components come as city, state, country, so the reads at 0 and 2 need all three. The
      // cities these queries find all have a state.
      ASSERT_EQ(place.GeoAddrComp().size(), 3u);
      EXPECT_EQ(place.GeoAddrComp()[0].LongName, cities[i]->Name);
      EXPECT_EQ(place.GeoAddrComp()[2].ShortName, cities[i]->CountryCode);
      // Exactly three details, in this order, also means that no detail about an approximate match
      // was added: these queries match as a whole.
      ASSERT_EQ(place.Details().size(), 3u);
      EXPECT_EQ(place.Details()[0].Name, u"population");
      EXPECT_EQ(rtl::EncodeUtf8(place.Details()[0].Text), std::to_string(cities[i]->Population));
      EXPECT_EQ(place.Details()[1].Name, u"timezone");
      EXPECT_EQ(rtl::EncodeUtf8(place.Details()[1].Text), cities[i]->TimeZone);
      EXPECT_EQ(place.Details()[2].Name, u"attribution");
      EXPECT_EQ(rtl::EncodeUtf8(place.Details()[2].Text), geocode::kGazetteerSource);
    }
  }
}

// The built-in cities of `index`'s locales kept in an offline index of their own, as a process
// that finds them there answers from them without reading the library.
class StoredCities {
 public:
  // The steps depend on each other: the folder must exist before the database is seeded, and the
  // seeding must be finished before the searcher opens the file. The language string used for
  // seeding is kept, because lookups in the stored copy are given the same one.
  StoredCities(const std::string& locale, const std::string& alsoLocale)
      : fLanguages(CityIndex::Languages(locale, alsoLocale)) {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char dir[] = "/tmp/geodemo-stored-cities-XXXXXX";
    if (::mkdtemp(dir) == nullptr) throw std::runtime_error("no temporary folder");
    fDir = dir;
    geocode::SeedBuiltinCities(fDir / "offline.sqlite", CityIndex::ReadLibrary(locale, alsoLocale),
                               fLanguages);
    fSearcher = std::make_unique<gazetteer::Searcher>(fDir / "offline.sqlite");
  }
  ~StoredCities() {
    // The searcher was opened on a file in the folder, so it goes before the folder does. The
    // error_code form of remove_all reports a failed removal there instead of throwing out of a
    // destructor.
    fSearcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(fDir, ec);
  }
  // The destructor removes the folder, so a second object naming the same folder would lose its
  // database when the first one went.
  StoredCities(const StoredCities&) = delete;
  StoredCities& operator=(const StoredCities&) = delete;
  gazetteer::Searcher& Searcher() { return *fSearcher; }
  const std::string& Languages() const { return fLanguages; }

 private:
  std::filesystem::path fDir;
  std::string fLanguages;
  std::unique_ptr<gazetteer::Searcher> fSearcher;
};

// Cities from two indexes are different objects at different addresses, so results are compared as
// text. Population and a latitude with six decimals keep namesakes in the same state apart.
std::vector<std::string> Described(const std::vector<const City*>& cities) {
  std::vector<std::string> out;
  for (const City* c : cities) {
    out.push_back(Utf8(c->Name) + ", " + Utf8(c->State) + ", " + Utf8(c->Country) + " " +
                  std::to_string(c->Population) + " " + std::to_string(c->Lat));
  }
  return out;
}

TEST(GazetteerTest, AddressesGiveTheirCityFirst) {
  // What the shared index is for a user of the C locale: English names shown, Spanish ones
  // found as well.
  static const CityIndex index("C", CityIndex::kProgramLocale);
  // An empty second language means that locale could not be loaded. The rows that need Spanish
  // names are then passed over, and the test says so at its end.
  const bool spanish = !index.AlsoLanguage().empty();
  std::string streets;
  while (streets.size() < 990) streets += "Calle Mayor 1, ";
  // The repeated text has 15 characters, so 66 rounds stop at exactly 990, and the city brings
  // this one to 996. The variant without a city is cut at 1,000 and so keeps all 990.
  const std::string longCity = streets + "Madrid";
  const std::string longNone = streets.substr(0, 1000);
  // The address is a std::string and not a literal pointer because some rows are put together at
  // run time. The last field has a default so that just the rows relying on Spanish names need to
  // spell it out.
  struct Case {
    std::string address;
    const char* first;  // formatted address of the first place; null for ZERO_RESULTS
    bool partial;       // only part of the address matched: the city of a street, say
    const char* why;
    bool needsSpanish = false;  // found by the Spanish names only
  };
  const Case cases[] = {
      {"Madrid", "Madrid, Madrid, Spain", false, "a city alone"},
      {"Madrid, Spain", "Madrid, Madrid, Spain", false, "city and country in English"},
      {"Coruna", "A Coruña, Galicia, Spain", false, "a word of the name, its accent left out"},
      {"Zürich", "Zurich, Canton of Zurich, Switzerland", false, "an accent the name has not"},
      {"MÁLAGA", "Málaga, Andalusia, Spain", false, "case and accents folded"},
      {"san sebas", "Donostia / San Sebastian, Basque Country, Spain", false,
       "prefixes of one side of a pair"},
      {"cordoba", "Córdoba, Cordoba Province, Argentina", false, "the larger of two namesakes"},
      {"CÓRDOBA, spain", "Córdoba, Andalusia, Spain", false, "and the country the smaller one"},
      {"Nueva York", "New York, New York, United States of America", false, "a Spanish name", true},
      {"Sevilla, España", "Seville, Andalusia, Spain", false, "city and country in Spanish", true},
      {"Londres, Reino Unido", "London, England, United Kingdom", false, "and places abroad", true},
      {"La Coruña, España", "A Coruña, Galicia, Spain", false,
       "a Spanish name unlike the English one", true},
      {"28013 Madrid", "Madrid, Madrid, Spain", true, "a postcode before the city"},
      {"Madrid 28013", "Madrid, Madrid, Spain", true, "a postcode after the city"},
      {"Calle Mayor 5, 28013 Madrid, España", "Madrid, Madrid, Spain", true,
       "street, postcode and city, country", true},
      {"Gran Vía 12, Madrid", "Madrid, Madrid, Spain", true, "a street with a number"},
      {"Calle de Alcalá 42, 28014 Madrid", "Madrid, Madrid, Spain", true,
       "a street named after a city"},
      {"Plaza de España, Sevilla", "Seville, Andalusia, Spain", true, "a street naming a country",
       true},
      {"Avenida Diagonal 640, 08017 Barcelona", "Barcelona, Catalonia, Spain", true,
       "a postcode with a leading zero"},
      {"Calle Mayor 1, 28013 Madrid, ES", "Madrid, Madrid, Spain", true,
       "a country code qualifies and is no city (Essen)"},
      {"London, Ontario", "London, Ontario, Canada", false, "a state picks the smaller London"},
      {"London, UK", "London, England, United Kingdom", false, "and the country the larger one"},
      {"London, CA", "London, Ontario, Canada", false, "a country code that is also a state's"},
      {"Calle Colón 1, Valencia, Venezuela", "Valencia, Carabobo, Venezuela", true,
       "a country picks the smaller Valencia"},
      {"Calle Mayor 1, Alcalá de Henares, Madrid", "Alcalá de Henares, Madrid, Spain", true,
       "a state named like its chief city qualifies the city before it"},
      {"Alcalá de Henares (Madrid)", "Alcalá de Henares, Madrid, Spain", false, "in parentheses"},
      {"Madrid (Spain)", "Madrid, Madrid, Spain", false, "not the whole text, but all its parts"},
      {"Rúa do Vilar 1, 15705 Santiago de Compostela, A Coruña",
       "Santiago de Compostela, Galicia, Spain", true, "a province named after its chief city"},
      {"Calle Betis 5; Dos Hermanas; Sevilla; España", "Dos Hermanas, Andalusia, Spain", true,
       "semicolons, and a province after the city", true},
      {"Plaza de Doña Elvira, Santa Cruz, Sevilla", "Seville, Andalusia, Spain", true,
       "a district named like cities elsewhere is left out", true},
      {"Calle Mayor 5, Luxembourg", "Luxembourg, Luxembourg, Luxembourg", true,
       "a country named like its capital"},
      {"Calle 1, Kuwait", "Kuwait City, Al Asimah, Kuwait", true,
       "or like its capital's first words"},
      {"Paseo de la Reforma 1, México", "Mexico City, Mexico City, Mexico", true, "and in Spanish",
       true},
      {longCity, "Madrid, Madrid, Spain", true, "1,000 characters ending in a city"},
      {"Plaza España", nullptr, false, "a square without its city (the window's first text)"},
      {"Gran Via", nullptr, false, "a street without its city"},
      {"Calle Mayor 1, Madrid, Francia", nullptr, false, "a country without that city", true},
      {"Calle Mayor 1, Texas", nullptr, false, "a state is no Texas City"},
      {"Calle Mayor 1, A", nullptr, false, "nor a short word A Coruña"},
      {"Calle Inventada 7, 99999 Ningunaparte", nullptr, false, "no city in any part"},
      {"28013", nullptr, false, "a postcode alone"},
      {"Nowhere", nullptr, false, "no such name"},
      {"", nullptr, false, "an empty query"},
      {std::string(1000, 'x'), nullptr, false, "a word of 1,000 letters"},
      {longNone, nullptr, false, "1,000 characters of streets"},
  };
  const GazetteerProvider p(&index);
  // Seeded with the same pair of locales as the index above, since the loop expects both to give
  // equal answers. It is built once, outside the loop, and read again for each query.
  StoredCities stored("C", CityIndex::kProgramLocale);
  for (const Case& c : cases) {
    const std::string what = c.address.substr(0, 60) + ": " + c.why;
    if (c.needsSpanish && !spanish) continue;
    geocode::AnswerStatus status;
    TObjectList places;
    // Runs the whole path: the address becomes JSON text in the service's shape, and the
    // provider's own reader turns that text into places.
    p.ReadSearch(rtl::DecodeUtf8(p.AnswerSearch(rtl::DecodeUtf8(c.address))), status, places);
    if (c.first == nullptr) {
      EXPECT_EQ(status.Status, u"ZERO_RESULTS") << what;
      EXPECT_TRUE(places.empty()) << what;
    } else {
      EXPECT_EQ(status.Status, u"OK") << what;
      // An assertion, because the lines below read the first place.
      ASSERT_FALSE(places.empty()) << what;
      EXPECT_EQ(rtl::EncodeUtf8(places[0]->GeoFormatedAddr()), c.first) << what;
      // An approximate answer says so as the service does.
      EXPECT_EQ(places[0]->PartialMatch(), c.partial) << what;
      // Collects just the two details that mark an approximate answer, in the order they appear. A
      // partial match must have both and a full match neither, so one without the other fails as
      // well.
      std::vector<std::string> said;
      for (const TPlaceDetail& d : places[0]->Details()) {
        if (d.Name == u"partial_match" || d.Name == u"geometry.location_type")
          said.push_back(Utf8(d.Name) + "=" + Utf8(d.Text));
      }
      const std::vector<std::string> approximate = {"partial_match=true",
                                                    "geometry.location_type=APPROXIMATE"};
      EXPECT_EQ(said, c.partial ? approximate : std::vector<std::string>()) << what;
    }
    // Through the index: a scan would set every name against the query, found or not.
    CityIndex::SearchCost cost;
    // The limit of 10 must give as many cities as the provider put in its answer, so this fails if
    // the provider's own limit drifts from it.
    EXPECT_EQ(index.SearchAddress(c.address, 10, &cost).size(), places.size()) << what;
    // The bound is a hundredth of all names held, found by integer division, and applies to the
    // long and the unmatched queries too.
    EXPECT_LT(cost.NamesTried, index.NameCount() / 100) << what;
    // The index's copy of the cities, read for this query only, answers the same.
    const auto whole = index.MatchAddress(c.address);
    // Loads from the database a small index holding candidates for this one address. It must not
    // be null even when the query finds nothing, as an empty result is still an answer.
    const auto part = geocode::StoredCityIndex(stored.Searcher(), c.address, stored.Languages());
    ASSERT_NE(part, nullptr);
    const auto fromStore = part->MatchAddress(c.address);
    // Order counts here as well as content, since the first city is the one a user is shown.
    EXPECT_EQ(Described(fromStore.Cities), Described(whole.Cities)) << what;
    EXPECT_EQ(fromStore.Partial, whole.Partial) << what;
    // Guards the purpose of the partial load: right answers obtained by loading a tenth or more of
    // the cities would still fail.
    EXPECT_LT(part->Cities().size(), index.Cities().size() / 10) << what;
  }
  // A country's name stands only for its own cities: not for the Mexico of the Philippines.
  geocode::AnswerStatus status;
  TObjectList places;
  p.ReadSearch(rtl::DecodeUtf8(p.AnswerSearch(u"Paseo de la Reforma 1, México")), status, places);
  for (const auto& place : places) {
    // The country is the last component whether or not a city has a state, so back() is right
    // where a fixed index would not be. With no places the loop checks nothing; the table above is
    // what demands a result.
    EXPECT_EQ(place->GeoAddrComp().back().ShortName, u"MX") << Utf8(place->GeoFormatedAddr());
  }
  // Skipping comes last so that the rows without Spanish names have already been checked by then.
  if (!spanish) {
    GTEST_SKIP() << "the cases of Spanish names were left out: the es_ES.UTF-8 locale is not "
                    "installed (scripts/install-deps generates it)";
  }
}

TEST(GazetteerTest, WithoutAnIndexTheUsersLocaleNamesThePlaces) {
  // The shared index is read once per process, on the first answer: this is the only test
  // that asks for it.
  const ScopedEnv all("LC_ALL", std::nullopt);
  // LC_ALL outranks LC_MESSAGES, so it has to be out of the way for this value to count. Both must
  // be set before the first answer, as a later change would not reach an index already read.
  const ScopedEnv messages("LC_MESSAGES", "es_ES.UTF-8");
  // Built without an index, the provider falls back to the process-wide shared one.
  const GazetteerProvider p;
  const auto root = Tree(p.AnswerSearch(u"Londres"));
  // Checked after the first answer and before any expectation on it: an empty language means the
  // locale could not be loaded, and the Spanish names below would not appear.
  if (CityIndex::Shared().Language().empty()) {
    GTEST_SKIP() << "the es_ES.UTF-8 locale is not installed (scripts/install-deps generates it)";
  }
  EXPECT_EQ(TextAt(root.get(), "results[0].formatted_address"), "Londres, Inglaterra, Reino Unido");
  const auto address = Tree(p.AnswerSearch(u"Calle Mayor 1, 28013 Madrid, España"));
  EXPECT_EQ(TextAt(address.get(), "results[0].formatted_address"),
            "Madrid, Comunidad Autónoma de Madrid, España");
}

TEST(GazetteerTest, ReverseGivesTheNearestCity) {
  struct Case {
    double lat, lon;
    const char* address;
  };
  // The last two rows are the hard ones. At latitude 90 every longitude is the same point. Labasa
  // lies near 179 degrees east, so from -179.9 a plain difference of longitudes is almost 360
  // degrees although the city is about one degree away.
  const Case cases[] = {
      {40.42, -3.70, "Madrid, Madrid, Spain"},
      {43.37, -8.40, "A Coruña, Galicia, Spain"},
      {90, 0, "Longyearbyen, Svalbard, Svalbard and Jan Mayen"},
      {-16.5, -179.9, "Labasa, Northern, Fiji"},
  };
  const GazetteerProvider p(&English());
  StoredCities stored("C", "");
  for (const Case& c : cases) {
    geocode::AnswerStatus status;
    TObjectList places;
    p.ReadReverse(rtl::DecodeUtf8(p.AnswerReverse(c.lat, c.lon)), status, places);
    EXPECT_EQ(status.Status, u"OK");
    // A reverse lookup answers with one city, not with a list of neighbours.
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(rtl::EncodeUtf8(places[0]->GeoFormatedAddr()), c.address);
    // The same city from the index's copy, read without the library.
    const auto answer =
        geocode::StoredCitiesReverse(stored.Searcher(), c.lat, c.lon, stored.Languages());
    // The optional is dereferenced next, so an empty one must end the test here.
    ASSERT_TRUE(answer.has_value());
    // The temporary tree lives to the end of the whole expression, which is long enough because
    // TextAt returns a copy of the text.
    EXPECT_EQ(TextAt(Tree(*answer).get(), "results[0].formatted_address"), c.address);
  }
  // Points all over, poles and the antimeridian too: the copy finds the nearest city as well.
  for (double lat = -89.5; lat < 90; lat += 7.3) {
    // Steps of 7.3 and 11.9 degrees give 25 latitudes from -89.5 to 85.7 and 31 longitudes from
    // -179.9 to 177.1, so 775 points are compared.
    for (double lon = -179.9; lon < 180; lon += 11.9) {
      const City* near = English().Nearest(lat, lon);
      const auto one = stored.Searcher().NearestBuiltin(lat, lon);
      ASSERT_TRUE(one.has_value());
      // The stored copy is compared by the city's English name, which does not depend on the
      // language an index shows.
      EXPECT_EQ(one->name, Utf8(near->EnglishName)) << lat << " " << lon;
    }
  }
}

TEST(GazetteerTest, ReverseRefusesCoordinatesOutOfRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row spoils one coordinate and leaves the other at 0, so each check is tested on its own.
  // NaN needs its rows because it compares false with any bound: a test such as lat > 90 alone
  // would let it through.
  const double bad[][2] = {{90.5, 0}, {-91, 0}, {0, 180.5}, {0, -181}, {nan, 0}, {0, nan}};
  const GazetteerProvider p(&English());
  for (const auto& b : bad) {
    EXPECT_THROW((void)p.AnswerReverse(b[0], b[1]), geocode::EGeoCodeError) << b[0] << "," << b[1];
  }
  // The edges themselves are coordinates.
  EXPECT_NO_THROW((void)p.AnswerReverse(-90, -180));
  // Both ends of both ranges are included, so the checks must refuse what lies beyond the limits
  // and not the limits themselves.
  EXPECT_NO_THROW((void)p.AnswerReverse(90, 180));
}

TEST(GazetteerTest, ReadingFailuresNameTheMember) {
  struct Case {
    const char16_t* text;
    const char* message;
  };
  // Each text gets one step further than the one before: nothing, no JSON, the wrong root, no
  // results, results of the wrong kind, and last a place without a location. The message gives the
  // full path with its index, so a bad place in a long answer can be found.
  const Case cases[] = {
      {u"", "the answer is empty"},
      {u"<html>", "the answer is not JSON"},
      {u"[]", "the answer is not a JSON object"},
      {u"{\"status\":\"OK\"}", "member \"results\" is missing"},
      {u"{\"status\":\"OK\",\"results\":{}}", "member \"results\" is not a list"},
      {u"{\"status\":\"OK\",\"results\":[{\"formatted_address\":\"x\",\"types\":[],"
       u"\"address_components\":[],\"geometry\":{}}]}",
       "member \"results[0].geometry.location\" is missing"},
  };
  const GazetteerProvider p(&English());
  for (const Case& c : cases) {
    geocode::AnswerStatus status;
    TObjectList places;
    // Only EAnswerError is caught. A different exception leaves the test body, and the framework
    // reports that as a failure.
    try {
      p.ReadSearch(c.text, status, places);
      ADD_FAILURE() << "no error for " << rtl::EncodeUtf8(c.text);
    } catch (const geocode::EAnswerError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The last case fails in the middle of its place, so a place must join the list only once it
    // has been read completely.
    EXPECT_TRUE(places.empty());
  }
}

}  // namespace
}  // namespace geotest
