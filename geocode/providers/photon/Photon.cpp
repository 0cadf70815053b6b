/*
 * Asks a Photon server for places and reads the GeoJSON features it returns. The constructor
 * settles the language once, and both requests add it only when one was kept. ReadSearchTree
 * passes each feature to ReadFeature, which composes the address line through FormattedAddress and
 * Joined. When the answer has no "features", Message looks for the service's own explanation, and
 * RaiseHttpError uses it too for a failed HTTP status.
 */
#include "geocode/providers/photon/Photon.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "geocode/AnswerField.h"
#include "geocode/Errors.h"
#include "geocode/Settings.h"
#include "geocode/http/HttpClient.h"
#include "geocode/text/CoordinateText.h"
#include "json/uVxJSON.h"
#include "rtl/FloatText.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

// The languages Photon's index is built with; any other would be refused or ignored.
bool IsPhotonLanguage(std::string_view lang) {
  return lang == "en" || lang == "de" || lang == "fr" || lang == "it";
}

// The separator goes in only between two non-empty texts, so an absent part leaves no stray comma
// or space, and a chain of joins may start from an empty text.
rtl::UString Joined(const rtl::UString& a, const rtl::UString& b, std::u16string_view sep) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + rtl::UString(sep) + b;
}

rtl::UString UpperAscii(rtl::UString s) {
  // Only a to z change, whatever the locale; `s` is a copy, so the caller's text stays as it was.
  for (char16_t& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return s;
}

// Photon gives no display name: one is made the way an address is written, name first unless
// it only repeats the street or the city.
rtl::UString FormattedAddress(const AnswerField& props) {
  const rtl::UString name = props.TextOrEmpty("name");
  const rtl::UString street = props.TextOrEmpty("street");
  const rtl::UString city = props.TextOrEmpty("city");
  const rtl::UString parts[] = {
      name != street && name != city ? name : rtl::UString(),
      Joined(street, props.TextOrEmpty("housenumber"), u" "),
      Joined(props.TextOrEmpty("postcode"), city, u" "),
      props.TextOrEmpty("state"),
      props.TextOrEmpty("country"),
  };
  // For example name "Museo", street "Calle Mayor", housenumber "5", postcode "28013", city
  // "Madrid", no state and country "España" give "Museo, Calle Mayor 5, 28013 Madrid, España". A
  // place named "Madrid" in the city "Madrid" has the name once.
  rtl::UString out;
  for (const rtl::UString& p : parts) out = Joined(out, p, u", ");
  return out;
}

std::unique_ptr<TPlace> ReadFeature(const AnswerField& f, PlaceParts parts) {
  const bool all = parts == PlaceParts::kAll;
  auto place = std::make_unique<TPlace>();
  place->SetGeoGeometry(f["geometry"]["coordinates"].LonLat());

  const AnswerField props = f["properties"];
  props.Object();
  // The key is added before the value, so a café reads as "amenity", then "cafe"; an absent one is
  // skipped.
  for (const char* t : {"osm_key", "osm_value"}) {
    const rtl::UString type = props.TextOrEmpty(t);
    if (!type.empty()) place->GeoType().Add(type);
  }
  place->SetGeoFormatedAddr(FormattedAddress(props));

  // Upper-cased so that "es" becomes the country's short name "ES"; with no code the long name
  // serves as both.
  const rtl::UString countryCode = UpperAscii(props.TextOrEmpty("countrycode"));
  for (const char* name : {"housenumber", "street", "locality", "district", "city", "county",
                           "state", "postcode", "country"}) {
    // Read whatever is kept, as a member that cannot be read fails the place either way.
    const rtl::UString value = props.TextOrEmpty(name);
    if (value.empty() || !all) continue;
    TAddrComp comp;
    comp.LongName = value;
    const bool isCountry = std::string_view(name) == "country";
    comp.ShortName = isCountry && !countryCode.empty() ? countryCode : value;
    comp.AddrCompType.Add(rtl::DecodeUtf8(name));
    place->GeoAddrComp().push_back(std::move(comp));
  }

  for (const char* name : {"osm_type", "osm_id", "type"}) {
    const std::optional<AnswerField> v = props.Find(name);
    if (!v || v->IsNull()) continue;
    rtl::UString text = v->DetailText();
    if (all) place->Details().push_back({rtl::DecodeUtf8(name), std::move(text)});
  }
  if (!all) return place;  // a box that cannot be read is left out, never fails the place
  // Latitudes run from north to south here, while longitudes run from west to east: [-3.8, 40.5,
  // -3.6, 40.3] gives North 40.5 and South 40.3.
  if (const std::optional<AnswerField> extent = props.Find("extent")) {
    // extent is [min lon, max lat, max lon, min lat].
    place->SetBounds(extent->Box(
        {&TGeoBounds::West, &TGeoBounds::North, &TGeoBounds::East, &TGeoBounds::South}));
  }
  return place;
}

// The "message" of an object answer, or nothing.
std::optional<rtl::UString> Message(const TvxJSONbase* root) {
  const auto* obj = dynamic_cast<const TvxJSONobject*>(root);
  const TvxJSONbase* m = obj == nullptr ? nullptr : obj->OldGetField(u"message");
  if (m == nullptr) return std::nullopt;
  if (const auto* s = dynamic_cast<const TvxJSONstring*>(m)) return s->Text();
  return TvxJSON::GenerateText(m);
}

}  // namespace

PhotonProvider::PhotonProvider(std::string baseUrl, const std::string& language)
    : fBaseUrl(std::move(baseUrl)) {
  const std::string lang = LocaleLanguage(language);
  // Any other language leaves fLanguage empty without an error, and the requests then carry no
  // "lang": "es_ES.UTF-8" is dropped, while "de" is kept.
  if (IsPhotonLanguage(lang)) fLanguage = lang;
}

HttpRequest PhotonProvider::SearchRequest(const rtl::UString& address) const {
  HttpRequest req;
  req.BaseUrl = fBaseUrl;
  req.Target = "/api?q=" + EncodeQueryValue(rtl::EncodeUtf8(address)) + "&limit=10";
  if (!fLanguage.empty()) req.Target += "&lang=" + EncodeQueryValue(fLanguage);
  return req;
}

HttpRequest PhotonProvider::ReverseRequest(double lat, double lon) const {
  // Both checks come before any text is built, so a coordinate out of range throws and yields no
  // request.
  if (!IsWithin(lat, kMaxLatitude)) throw EGeoCodeError("the latitude must lie between -90 and 90");
  if (!IsWithin(lon, kMaxLongitude)) {
    throw EGeoCodeError("the longitude must lie between -180 and 180");
  }
  HttpRequest req;
  req.BaseUrl = fBaseUrl;
  req.Target = "/reverse?lat=" + FormatCoordinate(lat) + "&lon=" + FormatCoordinate(lon);
  if (!fLanguage.empty()) req.Target += "&lang=" + EncodeQueryValue(fLanguage);
  return req;
}

void PhotonProvider::ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                                    TObjectList& places) const {
  const AnswerField root(&tree);
  root.Object();
  const std::optional<AnswerField> features = root.Find("features");
  // A message counts as a failure only when "features" is absent; an answer with both is read for
  // its places. With neither, the answer itself is at fault, hence EAnswerError and not
  // EServiceError. An empty "features" list is no failure and gives "ZERO_RESULTS".
  if (!features) {
    if (const std::optional<rtl::UString> said = Message(&tree)) {
      status.ErrorMessage = *said;
      throw EServiceError(*said);
    }
    throw EAnswerError("member \"features\" is missing");
  }
  const TvxJSONlist& list = features->List();
  status.Status = list.Count() > 0 ? u"OK" : u"ZERO_RESULTS";
  for (int i = 0; i < list.Count(); ++i)
    places.push_back(ReadFeature(features->Item(list, i), Parts()));
}

void PhotonProvider::RaiseHttpError(const EHttpStatusError& e) const {
  RaiseWithServiceWords(e, [](const TvxJSONbase* body) { return Message(body); });
}

}  // namespace geocode
