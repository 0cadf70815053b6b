#include "geocode/providers/gazetteer/GeonamesCities.h"

#include <geonames.h>
#include <libintl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "geocode/Settings.h"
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

std::size_t GeonamesCityCount() {
  return static_cast<std::size_t>(std::max(geonames_get_n_cities(), 0));
}

RecordLanguages ReadGeonamesCities(const std::string& locale, const std::string& alsoLocale,
                                   const std::function<void(const CityRecord&)>& each) {
  RecordLanguages languages;
  // The library's texts are glib strings, UTF-8 whatever the codeset of the user's locale.
  bind_textdomain_codeset("geonames", "UTF-8");
  // The library translates through gettext in the calling thread's locale: English under
  // "C", the user's language under theirs; the process's own locale is left alone.
  const Locale english(newlocale(LC_ALL_MASK, "C", nullptr));
  const std::string language = LocaleLanguage(locale);
  const Locale translated(
      language.empty() ? nullptr
                       : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
  if (translated.Get() != nullptr) languages.Language = language;
  const std::string alsoLanguage = LocaleLanguage(alsoLocale);
  const Locale also(alsoLanguage.empty() || alsoLanguage == languages.Language
                        ? nullptr
                        : newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, alsoLocale.c_str(), nullptr));
  if (also.Get() != nullptr) languages.AlsoLanguage = alsoLanguage;
  const std::array<locale_t, 2> locales{translated.Get(), also.Get()};
  std::unordered_map<std::string, std::array<std::string, 3>> regionTexts;

  const gint n = geonames_get_n_cities();
  for (gint i = 0; i < n; ++i) {
    const CityPtr record(geonames_get_city(i));
    if (!record) continue;
    GeonamesCity* c = record.get();
    const bool knownLayout = std::strcmp(g_variant_get_type_string(c), kRecordLayout) == 0;
    CityRecord r;
    std::string name, state, country;
    {
      const ThreadLocale use(english.Get());
      name = Text(geonames_city_get_name(c));
      state = Text(geonames_city_get_state(c));
      country = Text(geonames_city_get_country(c));
      r.CountryCode = Text(geonames_city_get_country_code(c));
      r.Place.TimeZone = Text(geonames_city_get_timezone(c));
      r.Place.Population = geonames_city_get_population(c);
      r.Place.Lat = geonames_city_get_latitude(c);
      r.Place.Lon = geonames_city_get_longitude(c);
    }
    if (knownLayout) r.Admin1 = RecordText(c, 2);
    const auto inEach = [&](const std::string& inEnglish, auto get) {
      std::array<std::string, 3> out{inEnglish, inEnglish, inEnglish};
      for (std::size_t k = 0; k < locales.size(); ++k) {
        if (locales[k] == nullptr) continue;
        const ThreadLocale use(locales[k]);
        out[k + 1] = Text(get(c));
      }
      return out;
    };
    // Each state and country is translated once: the library asks gettext for every call.
    const auto regionInEach = [&](const std::string& key, const std::string& inEnglish,
                                  auto get) -> const std::array<std::string, 3>& {
      auto [it, added] = regionTexts.try_emplace(key);
      if (added) it->second = inEach(inEnglish, get);
      return it->second;
    };
    // States are told apart by their country: "Distrito Federal" is in several.
    r.StateKey = r.CountryCode;
    r.StateKey += '\x1f';
    r.StateKey += state;
    r.Name = inEach(name, &geonames_city_get_name);
    r.State = regionInEach(r.StateKey, state, &geonames_city_get_state);
    r.Country = regionInEach(r.CountryCode, country, &geonames_city_get_country);
    each(r);
  }
  return languages;
}

}  // namespace geocode::cityindex
