// The built-in gazetteer over the real libgeonames data: folding, look-up by name with state or
// country, the order of the matches, translated names, and the nearest city.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geocode/Settings.h"
#include "geocode/providers/gazetteer/CityIndex.h"
#include "geocode/providers/gazetteer/index/Fold.h"
#include "rtl/Utf8.h"

namespace geotest {
namespace {

using geocode::City;
using geocode::CityIndex;

// Built on first use and kept for the whole process, so the library's cities are read once for
// this index. The tests share it, and cities can be compared by address because there is one
// object for each.
const CityIndex& English() {
  static const CityIndex index("C");
  return index;
}

// Takes a null pointer too, so a look-up that found nothing prints "(none)" instead of crashing
// the message.
std::string Describe(const City* c) {
  if (c == nullptr) return "(none)";
  return rtl::EncodeUtf8(c->Name) + ", " + rtl::EncodeUtf8(c->State) + ", " +
         rtl::EncodeUtf8(c->CountryCode);
}

std::vector<std::string> Describe(const std::vector<const City*>& cities) {
  std::vector<std::string> out;
  for (const City* c : cities) out.push_back(Describe(c));
  return out;
}

TEST(CityIndexTest, FoldsCaseAndAccentsIntoWords) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Apostrophes vanish and join their neighbours (N'Djamena is one word), while blanks, commas,
  // hyphens and slashes part words. Some letters fold to two: ß to ss, ø to oe. Scripts without
  // case or accents, such as 東京, pass unchanged; a text of separators alone gives no words.
  const Case cases[] = {
      {"A Coruña", {"a", "coruna"}},
      {"SÃO PAULO", {"sao", "paulo"}},
      {"Straße", {"strasse"}},
      {"Łódź", {"lodz"}},
      {"Ærøskøbing", {"aeroeskoebing"}},
      {"Gəncə", {"gence"}},
      {"İstanbul", {"istanbul"}},
      {"Đà Nẵng", {"da", "nang"}},
      {"Donostia / San Sebastián", {"donostia", "san", "sebastian"}},
      {"Escaldes-Engordany", {"escaldes", "engordany"}},
      {"N'Djamena", {"ndjamena"}},
      {"Sana’a", {"sanaa"}},
      {"Москва", {"москва"}},
      {"東京", {"東京"}},
      {" ,/- ", {}},
      {"", {}},
      // Not UTF-8: the bad byte separates, the rest still folds.
      {"Caf\xE9 Br\xC3\xBBl\xC3\xA9", {"caf", "brule"}},
      {"  Calle  MAYOR, 5b ", {"calle", "mayor", "5b"}},
      {"O'Brien`s-'x", {"obriens", "x"}},
      {"'", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(geocode::FoldWords(c.text), c.words) << c.text;
    // The joined form, which has a way of its own for ASCII.
    std::string joined;
    // FoldText must give the same words with one blank between them, and none at either end.
    for (const std::string& w : c.words) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(gazetteer::FoldText(c.text), joined) << c.text;
  }
}

TEST(CityIndexTest, ReadsEveryCityOfTheLibrary) {
  const CityIndex& index = English();
  // Debian's libgeonames ships the cities of 15,000 people or more.
  EXPECT_GT(index.Cities().size(), 20000u);
  // The "C" locale has no language, so no translated name is loaded and the English ones stand.
  EXPECT_EQ(index.Language(), "");
  EXPECT_EQ(index.TranslatedNames(), 0u);
  const std::vector<const City*> madrid = index.Search("Madrid, ES", 1);
  ASSERT_EQ(madrid.size(), 1u);
  const City& m = *madrid[0];
  EXPECT_EQ(m.Name, u"Madrid");
  EXPECT_EQ(m.Country, u"Spain");
  EXPECT_EQ(m.TimeZone, "Europe/Madrid");
  EXPECT_GT(m.Population, 3000000u);
  // 0.01 degrees of latitude is about 1.1 km, which lets the coordinates differ a little between
  // data sets.
  EXPECT_NEAR(m.Lat, 40.4165, 0.01);
  EXPECT_NEAR(m.Lon, -3.7026, 0.01);
}

// Matches come in tiers: names equal to the query, then those that start with it, then those with
// the words elsewhere; inside a tier, the larger population comes first. Parts after the first
// comma are qualifiers, and each must match a state or a country by code or by name.
TEST(CityIndexTest, SearchFindsCitiesBestFirst) {
  struct Case {
    const char* query;
    std::vector<std::string> first;  // the leading matches, in order
    const char* why;
  };
  const Case cases[] = {
      {"Madrid",
       {"Madrid, Madrid, ES", "Madrid, Cundinamarca, CO", "Las Rozas de Madrid, Madrid, ES"},
       "equal names first, though Las Rozas is larger than Madrid, Colombia"},
      {"madrid, spain", {"Madrid, Madrid, ES", "Las Rozas de Madrid, Madrid, ES"}, "country name"},
      {"MADRID,es", {"Madrid, Madrid, ES"}, "country code, no blank after the comma"},
      {"madrid, españa", {}, "no translation in an English index"},
      {"Madrid, Cundinamarca", {"Madrid, Cundinamarca, CO"}, "state name"},
      {"Coruna", {"A Coruña, Galicia, ES"}, "a later word, accent left out"},
      {"a coruña", {"A Coruña, Galicia, ES"}, "as written"},
      {"san sebas",
       {"Donostia / San Sebastian, Basque Country, ES", "San Sebastián de los Reyes, Madrid, ES"},
       "each side of a pair is a name; then population"},
      {"donostia", {"Donostia / San Sebastian, Basque Country, ES"}, "the other side"},
      {"sebastian san", {"Donostia / San Sebastian, Basque Country, ES"}, "words in another order"},
      {"London, CA",
       {"London, Ontario, CA"},
       "CA is Canada's code (and California's, which has no London)"},
      {"London",
       {"London, England, GB", "London, Ontario, CA", "Londonderry, Northern Ireland, GB",
        "East London, Province of Eastern Cape, ZA"},
       "equal names, then those starting with the query, then the others, though larger"},
      {"london, uk", {"London, England, GB", "Londonderry, Northern Ireland, GB"}, "UK for GB"},
      {"London, England", {"London, England, GB"}, "state name"},
      {"Paris, TX", {"Paris, Texas, US"}, "a state's code"},
      {"Sebastian, Flor", {"Sebastian, Florida, US"}, "a qualifier by the prefix of its word"},
      {"Toledo, Cas", {"Toledo, Castille-La Mancha, ES"}, "a qualifier by a prefix"},
      {"Toledo, Ca", {}, "a two-letter qualifier must be whole: no Toledo in Canada or California"},
      {"sao paulo", {"São Paulo, São Paulo, BR"}, "accents left out"},
      {"ZÜRICH", {"Zurich, Canton of Zurich, CH"}, "case and accents"},
      {"new york, united states", {"New York, New York, US"}, "country by its words' prefixes"},
      {"Springfield, Illinois, US", {"Springfield, Illinois, US"}, "two qualifiers"},
      {"Springfield, Illinois, ES", {}, "every qualifier must match"},
      {"Madrid, Nowhere", {}, "a qualifier that names nothing"},
      {"Xqzzy", {}, "no such name"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> got = Describe(English().Search(c.query));
    // Only the leading matches are compared, and there may be more after them. The size check
    // comes first because the iterators below would otherwise run past the end.
    ASSERT_GE(got.size(), c.first.size()) << c.query << ": " << c.why;
    EXPECT_EQ(std::vector<std::string>(got.begin(),
                                       got.begin() + static_cast<std::ptrdiff_t>(c.first.size())),
              c.first)
        << c.query << ": " << c.why;
    // An empty expectation equals the first zero matches of any result, so emptiness needs a check
    // of its own.
    if (c.first.empty()) {
      EXPECT_TRUE(got.empty()) << c.query << ": " << c.why;
    }
  }
}

// The table above looks at the leading matches; here each match returned has to satisfy the
// qualifier.
TEST(CityIndexTest, QualifiedMatchesAllLieInTheNamedCountry) {
  for (const City* c : English().Search("san, spain"))
    EXPECT_EQ(c->CountryCode, u"ES") << Describe(c);
  for (const City* c : English().Search("London, CA"))
    EXPECT_EQ(Describe(c), "London, Ontario, CA");
}

TEST(CityIndexTest, AtMostTheAskedNumberOfPlacesOrdered) {
  const std::vector<const City*> all = English().Search("s");
  // Ten is the number given when the caller names none.
  ASSERT_EQ(all.size(), 10u);
  // Every city starts with "s" (the same tier), so population decides.
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_GE(all[i - 1]->Population, all[i]->Population) << Describe(all[i]);
  }
  // A smaller limit cuts the same ordering short, and 0 means no places, not no limit.
  EXPECT_EQ(Describe(English().Search("s", 3)),
            (std::vector<std::string>{Describe(all[0]), Describe(all[1]), Describe(all[2])}));
  EXPECT_TRUE(English().Search("Madrid", 0).empty());
}

TEST(CityIndexTest, EmptyAndOverlongQueriesGiveNoPlaces) {
  // Queries of 1000 bytes or a little more, each long in its own way. The ñ takes two bytes, so
  // 500 of them are enough. Length alone is no ground for refusal: the two that name Madrid once
  // and then go on with commas or qualifiers still find it.
  const std::string long1000(1000, 'a');
  std::string words1000;
  while (words1000.size() < 1000) words1000 += "a ";
  std::string commas1000 = "Madrid";
  while (commas1000.size() < 1000) commas1000 += ",";
  std::string qualifiers1000 = "Madrid";
  while (qualifiers1000.size() < 1000) qualifiers1000 += ", spain";
  std::string names1000;
  while (names1000.size() < 1000) names1000 += "Madrid ";
  std::string accents1000;
  while (accents1000.size() < 1000) accents1000 += "ñ";
  // ", Spain" has a qualifier but no name before it, so there is nothing to look for.
  const std::string queries[] = {"",     " ",      ",",       ", Spain", " , , ",
                                 "\t\n", long1000, words1000, names1000, accents1000};
  for (const std::string& q : queries) {
    EXPECT_TRUE(English().Search(q).empty()) << q.substr(0, 40) << " (" << q.size() << " bytes)";
  }
  // Empty parts after the name are no qualifiers, and a qualifier may come again.
  EXPECT_EQ(Describe(English().Search(commas1000, 1)),
            std::vector<std::string>{"Madrid, Madrid, ES"});
  EXPECT_EQ(Describe(English().Search(qualifiers1000, 1)),
            std::vector<std::string>{"Madrid, Madrid, ES"});
}

TEST(CityIndexTest, TranslatedNamesOfTheLocaleAreFoundAndShown) {
  const CityIndex spanish("es_ES.UTF-8");
  // Language is empty when the system lacks the locale; the test is then skipped, as there are no
  // translations to check.
  if (spanish.Language().empty()) {
    GTEST_SKIP() << "the es_ES.UTF-8 locale is not installed (scripts/install-deps generates it)";
  }
  EXPECT_EQ(spanish.Language(), "es");
  EXPECT_GT(spanish.TranslatedNames(), 500u);

  const std::vector<const City*> londres = spanish.Search("Londres", 1);
  ASSERT_EQ(londres.size(), 1u);
  // Name is the translated form, and EnglishName keeps the English one.
  EXPECT_EQ(londres[0]->Name, u"Londres");
  EXPECT_EQ(londres[0]->EnglishName, u"London");
  EXPECT_EQ(londres[0]->Country, u"Reino Unido");
  EXPECT_EQ(londres[0]->CountryCode, u"GB");
  // The English name still finds it, and translated qualifiers work as the English ones.
  EXPECT_EQ(spanish.Search("London", 1), londres);
  // Compares pointers: both queries must lead to the same City object, not to two that look alike.
  EXPECT_EQ(spanish.Search("londres, reino unido", 1), londres);
  const std::vector<const City*> madrid = spanish.Search("madrid, españa", 1);
  ASSERT_EQ(madrid.size(), 1u);
  EXPECT_EQ(madrid[0]->Country, u"España");
  EXPECT_EQ(spanish.Search("madrid, spain", 1), madrid);
  // The translated name has another article than the English one, "La" for "A", and both lead to
  // the same city.
  EXPECT_EQ(spanish.Search("La Coruña", 1), spanish.Search("a coruna", 1));
}

TEST(CityIndexTest, LocaleComesFromTheMessagesVariables) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  // The variables belong to the whole process, so they are saved here and put back at the end. The
  // values are copied because setenv may invalidate what getenv returned, and the flag tells a
  // variable that was unset from one that was empty.
  std::vector<Saved> saved;
  for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* old = std::getenv(v);
    saved.push_back({v, old != nullptr ? old : "", old != nullptr});
  }
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG. A variable set to the empty string counts
  // as unset, so the next one decides; with none set, the result is empty.
  const Case cases[] = {
      {nullptr, nullptr, "es_ES.UTF-8", "es_ES.UTF-8"},
      {nullptr, "fr_FR.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8"},
      {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8"},
      {"", "", "es_ES.UTF-8", "es_ES.UTF-8"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.lcAll, c.lcMessages, c.lang};
    // The order of saved and of values has to agree: LC_ALL, LC_MESSAGES, LANG.
    for (std::size_t i = 0; i < 3; ++i) {
      if (values[i] != nullptr) {
        ::setenv(saved[i].name, values[i], 1);
      } else {
        ::unsetenv(saved[i].name);
      }
    }
    EXPECT_EQ(geocode::MessagesLocaleFromEnv(), c.expected);
  }
  for (const Saved& s : saved) {
    if (s.set) {
      ::setenv(s.name, s.value.c_str(), 1);
    } else {
      ::unsetenv(s.name);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The nearest city.

const City* BruteNearest(double lat, double lon) {
  // Measures every city, as the reference for Nearest. The strict comparison keeps the first of
  // two equal distances, and starting from infinity lets the first city at a finite distance in.
  const City* best = nullptr;
  double bestKm = std::numeric_limits<double>::infinity();
  for (const City& c : English().Cities()) {
    const double km = geocode::GreatCircleKm(lat, lon, c.Lat, c.Lon);
    if (km < bestKm) {
      bestKm = km;
      best = &c;
    }
  }
  return best;
}

TEST(CityIndexTest, GreatCircleDistances) {
  struct Case {
    double lat1, lon1, lat2, lon2, km;
  };
  // The distances fit a sphere of radius 6371 km: half its circumference is pi times 6371, about
  // 20015.1, and one degree is 20015.1 / 180, about 111.2. At the poles the longitude makes no
  // difference.
  const Case cases[] = {
      {40.4165, -3.70256, 40.4165, -3.70256, 0},
      {0, 0, 0, 180, 20015.1},                          // half the equator
      {90, 0, -90, 0, 20015.1},                         // pole to pole
      {90, 0, 90, 135, 0},                              // the pole is one point
      {0, 179.5, 0, -179.5, 111.2},                     // one degree across the antimeridian
      {51.50853, -0.12574, 40.4165, -3.70256, 1264.0},  // London - Madrid
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(geocode::GreatCircleKm(c.lat1, c.lon1, c.lat2, c.lon2), c.km, 0.5)
        << c.lat1 << "," << c.lon1 << " - " << c.lat2 << "," << c.lon2;
  }
}

TEST(CityIndexTest, NearestCityOfKnownPlaces) {
  struct Case {
    double lat, lon;
    const char* city;
  };
  const Case cases[] = {
      {40.4168, -3.7038, "Madrid, Madrid, ES"},
      {51.5074, -0.1278, "London, England, GB"},
      {-33.8688, 151.2093, "Sydney, New South Wales, AU"},
      {-34.6037, -58.3816, "Buenos Aires, Buenos Aires F.D., AR"},
      {-41.2865, 174.7762, "Wellington, Wellington, NZ"},
      {61.2181, -149.9003, "Anchorage, Alaska, US"},
      {21.3069, -157.8583, "Honolulu, Hawaii, US"},
      // The poles, from any longitude; the north's nearest lies on Svalbard.
      {90, 0, "Longyearbyen, Svalbard, SJ"},
      {90, 120, "Longyearbyen, Svalbard, SJ"},
      {90, -179.5, "Longyearbyen, Svalbard, SJ"},
      {-90, 0, "Ushuaia, Tierra del Fuego Province, AR"},
      {-90, -45, "Ushuaia, Tierra del Fuego Province, AR"},
      {-90, 180, "Ushuaia, Tierra del Fuego Province, AR"},
      // Labasa lies at 179.36 E: from the antimeridian and beyond it, it is still the nearest.
      {-16.5, 180, "Labasa, Northern, FJ"},
      {-16.5, -180, "Labasa, Northern, FJ"},
      {-16.5, -179.9, "Labasa, Northern, FJ"},
  };
  for (const Case& c : cases) {
    const City* got = English().Nearest(c.lat, c.lon);
    EXPECT_EQ(Describe(got), c.city) << c.lat << "," << c.lon;
    // Pointer comparison again: index and scan must pick the same object, so a point added here
    // should not have two cities at the same nearest distance.
    EXPECT_EQ(got, BruteNearest(c.lat, c.lon)) << c.lat << "," << c.lon;
  }
  // Each city is its own nearest.
  for (const City* c : English().Search("san")) EXPECT_EQ(English().Nearest(c->Lat, c->Lon), c);
}

TEST(CityIndexTest, NearestAgreesWithAScanOfAllCities) {
  // The fixed seed gives the same 2000 points on each run with the same library, so a failure can
  // be repeated.
  std::mt19937 rng(20261222);
  // The share of a sphere's area below a latitude grows with its sine, so the sine is drawn evenly
  // and turned back into degrees: a draw of 0.75 gives asin(0.5), 30 degrees. Even draws of the
  // latitude itself would crowd the points at the poles.
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_real_distribution<double> lon(-180, 180);
  std::uniform_real_distribution<double> nearAntimeridian(-1.5, 1.5);
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 0; i < 2000; ++i) {
    // Uniform over the sphere, and a third of the points within 1.5 degrees of 180.
    const double lat = std::asin(2 * unit(rng) - 1) * 180 / kPi;
    double lo = lon(rng);
    if (i % 3 == 0) {
      lo = 180 + nearAntimeridian(rng);
      // Brings the longitude back into range: 180.4 becomes -179.6, the same meridian.
      if (lo > 180) lo -= 360;
    }
    const City* got = English().Nearest(lat, lo);
    const City* want = BruteNearest(lat, lo);
    ASSERT_NE(got, nullptr);
    // Equal distances may pick either city.
    EXPECT_NEAR(geocode::GreatCircleKm(lat, lo, got->Lat, got->Lon),
                geocode::GreatCircleKm(lat, lo, want->Lat, want->Lon), 1e-6)
        << lat << "," << lo << ": " << Describe(got) << " vs " << Describe(want);
  }
}

TEST(CityIndexTest, NearestOfANonFinitePointIsNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One bad coordinate is enough, the latitude here and the longitude below.
  EXPECT_EQ(English().Nearest(nan, 0), nullptr);
  EXPECT_EQ(English().Nearest(0, inf), nullptr);
}

}  // namespace
}  // namespace geotest
