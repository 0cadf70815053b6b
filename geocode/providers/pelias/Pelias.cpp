/*
 * Asks a Pelias server for places and reads its GeoJSON answer. Both requests pass through
 * Request, which adds the base address and the key. On the way back ReadSearchTree checks for
 * errors reported inside the answer, then hands each feature to ReadFeature and appends the place
 * it returns. A feature that cannot be read throws out of that loop, and the places appended
 * before it stay in the list. Errors also supplies the words when the HTTP status itself is a
 * failure.
 */
#include "geocode/providers/pelias/Pelias.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "geocode/AnswerField.h"
#include "geocode/Errors.h"
#include "geocode/http/HttpClient.h"
#include "geocode/text/CoordinateText.h"
#include "json/uVxJSON.h"
#include "rtl/FloatText.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

// The coordinates, the properties and the label are required and throw when missing; the other
// members may be absent. When `parts` is not kAll the components, details and bounds stay empty,
// though the properties are still read.
std::unique_ptr<TPlace> ReadFeature(const AnswerField& f, PlaceParts parts) {
  const bool all = parts == PlaceParts::kAll;
  auto place = std::make_unique<TPlace>();
  place->SetGeoGeometry(f["geometry"]["coordinates"].LonLat());

  const AnswerField props = f["properties"];
  props.Object();
  place->SetGeoFormatedAddr(props["label"].Text());
  const rtl::UString layer = props.TextOrEmpty("layer");
  if (!layer.empty()) place->GeoType().Add(layer);

  // The code becomes the short name of the country alone: with country_a "ESP" and no
  // country_code, "España" gets "ESP", while a street has its own name as both.
  rtl::UString countryCode = props.TextOrEmpty("country_code");
  if (countryCode.empty()) countryCode = props.TextOrEmpty("country_a");
  for (const char* name : {"housenumber", "street", "neighbourhood", "borough", "localadmin",
                           "locality", "county", "region", "postalcode", "country"}) {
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

  for (const char* name : {"confidence", "match_type", "accuracy", "gid", "source"}) {
    const std::optional<AnswerField> v = props.Find(name);
    if (!v || v->IsNull()) continue;
    // Made before `all` is looked at, so both modes read the same members.
    rtl::UString text = v->DetailText();
    if (all) place->Details().push_back({rtl::DecodeUtf8(name), std::move(text)});
  }
  if (!all) return place;  // a box that cannot be read is left out, never fails the place
  // bbox is GeoJSON's [min lon, min lat, max lon, max lat].
  if (const std::optional<AnswerField> box = f.Find("bbox")) {
    // The member pointers say where each number goes: [-3.8, 40.3, -3.6, 40.5] gives West -3.8,
    // South 40.3, East -3.6 and North 40.5.
    place->SetBounds(
        box->Box({&TGeoBounds::West, &TGeoBounds::South, &TGeoBounds::East, &TGeoBounds::North}));
  }
  return place;
}

// The messages of geocoding.errors joined by "; ", or nothing when there are none. An error
// that is no string is shown as its JSON.
std::optional<rtl::UString> Errors(const TvxJSONbase* root) {
  // dynamic_cast of a null pointer gives null, so a missing member or one of another kind at any
  // depth ends at the nullopt below.
  const auto* obj = dynamic_cast<const TvxJSONobject*>(root);
  const auto* geocoding =
      obj == nullptr ? nullptr : dynamic_cast<const TvxJSONobject*>(obj->OldGetField(u"geocoding"));
  const auto* errors = geocoding == nullptr
                           ? nullptr
                           : dynamic_cast<const TvxJSONlist*>(geocoding->OldGetField(u"errors"));
  if (errors == nullptr || errors->Count() == 0) return std::nullopt;
  rtl::UString out;
  for (int i = 0; i < errors->Count(); ++i) {
    if (i > 0) out += u"; ";
    const TvxJSONbase* e = errors->Item(i);
    const auto* s = dynamic_cast<const TvxJSONstring*>(e);
    out += s != nullptr ? s->Text() : TvxJSON::GenerateText(e);
  }
  return out;
}

}  // namespace

PeliasProvider::PeliasProvider(std::string baseUrl, std::string apiKey)
    : fBaseUrl(std::move(baseUrl)), fApiKey(std::move(apiKey)) {}

// `target` must already have its "?" and a first parameter, since the key is joined on with "&".
HttpRequest PeliasProvider::Request(std::string target) const {
  HttpRequest req;
  req.BaseUrl = fBaseUrl;
  req.Target = std::move(target);
  // The key goes last so that the other parameters keep their places whether or not one is set.
  if (!fApiKey.empty()) req.Target += "&api_key=" + EncodeQueryValue(fApiKey);
  return req;
}

HttpRequest PeliasProvider::SearchRequest(const rtl::UString& address) const {
  return Request("/v1/search?text=" + EncodeQueryValue(rtl::EncodeUtf8(address)) + "&size=10");
}

HttpRequest PeliasProvider::ReverseRequest(double lat, double lon) const {
  if (!IsWithin(lat, kMaxLatitude)) throw EGeoCodeError("the latitude must lie between -90 and 90");
  if (!IsWithin(lon, kMaxLongitude)) {
    throw EGeoCodeError("the longitude must lie between -180 and 180");
  }
  return Request("/v1/reverse?point.lat=" + FormatCoordinate(lat) +
                 "&point.lon=" + FormatCoordinate(lon) + "&size=1");
}

void PeliasProvider::ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                                    TObjectList& places) const {
  const AnswerField root(&tree);
  root.Object();
  // Looked at before "features", so an answer that carries errors fails with the service's words
  // even if it has no features. The message goes into `status` before the throw, so that it is set
  // there when the exception leaves.
  if (const std::optional<rtl::UString> said = Errors(&tree)) {
    status.ErrorMessage = *said;
    throw EServiceError(*said);
  }
  const AnswerField features = root["features"];
  const TvxJSONlist& list = features.List();
  status.Status = list.Count() > 0 ? u"OK" : u"ZERO_RESULTS";
  for (int i = 0; i < list.Count(); ++i)
    places.push_back(ReadFeature(features.Item(list, i), Parts()));
}

void PeliasProvider::RaiseHttpError(const EHttpStatusError& e) const {
  RaiseWithServiceWords(e, [](const TvxJSONbase* body) { return Errors(body); });
}

}  // namespace geocode
