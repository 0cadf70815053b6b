#include "geocode/providers/gazetteer/GeonamesCities.h"

#include <geonames.h>
#include <libintl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "geocode/providers/gazetteer/Locales.h"

namespace geocode::cityindex {

namespace {

struct CityFree {
  void operator()(GeonamesCity* c) const { geonames_city_free(c); }
};
using CityPtr = std::unique_ptr<GeonamesCity, CityFree>;

std::string Text(const gchar* s) { return s != nullptr ? std::string(s) : std::string(); }

// The library's record of a city is the tuple (id, name, admin1 code, state, country code,
// country, time zone, population, latitude, longitude). Its functions give all but the id and
// the admin1 code; the admin1 code ("CA", "NY" for the states of the United States) is read
// from the record when it has that layout, and left out when it does not.
constexpr const char* kRecordLayout = "(sssssssudd)";

std::string RecordText(GeonamesCity* c, gsize child) {
  GVariant* v = g_variant_get_child_value(c, child);
  std::string out = Text(g_variant_get_string(v, nullptr));
  g_variant_unref(v);
  return out;
}

}  // namespace

std::string StateKey(const std::string& code, const std::string& state) {
  return code + '\x1f' + state;
}

std::vector<gazetteer::BuiltinCity> ReadGeonamesCities(const std::string& locale,
                                                       const std::string& alsoLocale) {
  std::vector<gazetteer::BuiltinCity> out;
  // The library's texts are glib strings, UTF-8 whatever the codeset of the user's locale.
  bind_textdomain_codeset("geonames", "UTF-8");
  // The library translates through gettext in the calling thread's locale: English under
  // "C", the user's language under theirs; the process's own locale is left alone.
  const Locale english(newlocale(LC_ALL_MASK, "C", nullptr));
  const auto [language, alsoLanguage] = ReadLanguages(locale, alsoLocale);
  const Locale translated(
      language.empty() ? nullptr
                       : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
  const Locale also(alsoLanguage.empty()
                        ? nullptr
                        : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, alsoLocale.c_str(), nullptr));
  const std::array<locale_t, 2> locales{translated.Get(), also.Get()};
  std::unordered_map<std::string, std::array<std::string, 2>> regionTexts;

  const gint n = geonames_get_n_cities();
  out.reserve(static_cast<std::size_t>(std::max(n, 0)));
  for (gint i = 0; i < n; ++i) {
    const CityPtr record(geonames_get_city(i));
    if (!record) continue;
    GeonamesCity* c = record.get();
    const bool knownLayout = std::strcmp(g_variant_get_type_string(c), kRecordLayout) == 0;
    gazetteer::BuiltinCity city;
    {
      const ThreadLocale use(english.Get());
      city.name = Text(geonames_city_get_name(c));
      city.state = Text(geonames_city_get_state(c));
      city.country = Text(geonames_city_get_country(c));
      city.code = Text(geonames_city_get_country_code(c));
      city.timezone = Text(geonames_city_get_timezone(c));
      city.population = geonames_city_get_population(c);
      city.lat = geonames_city_get_latitude(c);
      city.lon = geonames_city_get_longitude(c);
    }
    if (knownLayout) city.admin1 = RecordText(c, 2);
    const auto inEach = [&](const std::string& inEnglish, auto get) {
      std::array<std::string, 2> texts{inEnglish, inEnglish};
      for (std::size_t k = 0; k < texts.size(); ++k) {
        if (locales[k] == nullptr) continue;
        const ThreadLocale use(locales[k]);
        texts[k] = Text(get(c));
      }
      return texts;
    };
    // Each state and country is translated once: the library asks gettext for every call.
    const auto regionInEach = [&](const std::string& key, const std::string& inEnglish,
                                  auto get) -> const std::array<std::string, 2>& {
      auto [it, added] = regionTexts.try_emplace(key);
      if (added) it->second = inEach(inEnglish, get);
      return it->second;
    };
    const auto [tName, aName] = inEach(city.name, &geonames_city_get_name);
    const auto& [tState, aState] =
        regionInEach(StateKey(city.code, city.state), city.state, &geonames_city_get_state);
    const auto& [tCountry, aCountry] =
        regionInEach(city.code, city.country, &geonames_city_get_country);
    city.tName = tName;
    city.aName = aName;
    city.tState = tState;
    city.aState = aState;
    city.tCountry = tCountry;
    city.aCountry = aCountry;
    city.ordinal = static_cast<int64_t>(out.size());
    out.push_back(std::move(city));
  }
  return out;
}

}  // namespace geocode::cityindex
