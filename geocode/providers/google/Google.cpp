/*
 * Builds the request URLs for forward and reverse lookups against a Google-style geocoding service
 * and turns its JSON answers into places. Both kinds of request go through Request, which joins
 * the path, the query and the optional key. Answers, whether raw text or a parsed tree, end in the
 * same tree reader, which fills the caller's status first and then appends one place per result.
 * The main fields are read with operator[], the extras through Find, which yields an optional that
 * may be empty.
 */
#include "geocode/providers/google/Google.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "geocode/AnswerField.h"
#include "geocode/Errors.h"
#include "geocode/Status.h"
#include "geocode/http/HttpClient.h"
#include "geocode/text/CoordinateText.h"
#include "json/uVxJSON.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

constexpr std::string_view kGeocodePath = "/maps/api/geocode/json";

// The details are extras: whatever their shape, reading them never fails a lookup.

std::optional<double> NumberOf(const std::optional<AnswerField>& f) {
  // The type is tested before converting, so a value of another JSON type counts as absent.
  if (!f || dynamic_cast<const TvxJSONnumber*>(f->Value()) == nullptr) return std::nullopt;
  return f->Value()->Value().ToDouble();
}

// {"lat": .., "lng": ..} as "LAT,LNG", the numbers as the answer writes them.
std::optional<rtl::UString> LatLngText(const AnswerField& f) {
  const auto lat = f.Find("lat");
  const auto lng = f.Find("lng");
  if (!NumberOf(lat) || !NumberOf(lng)) return std::nullopt;
  return TvxJSON::GenerateText(lat->Value()) + u"," + TvxJSON::GenerateText(lng->Value());
}

// A text as it is; a point as "LAT,LNG"; an object as "name value; name value" in its order
// ("northeast 40.42,-3.71; southwest 40.41,-3.72"); anything else as compact JSON.
rtl::UString DetailText(const AnswerField& f) {
  const TvxJSONbase* v = f.Value();
  if (const auto* s = dynamic_cast<const TvxJSONstring*>(v)) return s->Text();
  if (const auto* obj = dynamic_cast<const TvxJSONobject*>(v)) {
    // The count keeps an object with further members beside lat and lng from being cut down to its
    // point; it is written out member by member instead.
    if (auto point = LatLngText(f); point && obj->Count() == 2) return *point;
    rtl::UString out;
    for (int i = 0; i < obj->Count(); ++i) {
      if (i > 0) out += u"; ";
      const rtl::UString name = obj->NameAt(i);
      // Nested objects are flattened without brackets: {"a":{"b":1,"c":2}} becomes "a b 1; c 2".
      // An empty object gives an empty text.
      out += name + u" " + DetailText(AnswerField(obj->ValueAt(i), rtl::EncodeUtf8(name)));
    }
    return out;
  }
  return TvxJSON::GenerateText(v);
}

// All or nothing: a missing corner, or a coordinate that is absent or not a number, gives no box
// at all.
std::optional<TGeoBounds> BoundsOf(const std::optional<AnswerField>& box) {
  if (!box) return std::nullopt;
  const auto ne = box->Find("northeast");
  const auto sw = box->Find("southwest");
  if (!ne || !sw) return std::nullopt;
  const auto north = NumberOf(ne->Find("lat"));
  const auto east = NumberOf(ne->Find("lng"));
  const auto south = NumberOf(sw->Find("lat"));
  const auto west = NumberOf(sw->Find("lng"));
  if (!north || !east || !south || !west) return std::nullopt;
  // Each corner is checked by itself, so a box whose west is greater than its east, as across the
  // 180th meridian, is kept as sent.
  if (!IsOnEarth(*south, *west) || !IsOnEarth(*north, *east)) return std::nullopt;
  return TGeoBounds{*south, *west, *north, *east};
}

void ReadDetails(const AnswerField& r, TPlace& place) {
  const std::optional<AnswerField> geometry = r.Find("geometry");
  const std::optional<AnswerField> partial = r.Find("partial_match");
  if (partial) {
    // A partial_match that is present but not a boolean counts as false; when it is absent the
    // place's flag is not touched.
    const auto* b = dynamic_cast<const TvxJSONboolean*>(partial->Value());
    place.SetPartialMatch(b != nullptr && b->AsBoolean());
  }
  // The order here is the order of the details, whatever the order in the answer.
  const std::optional<AnswerField> fields[] = {
      r.Find("place_id"),
      partial,
      geometry ? geometry->Find("location_type") : std::nullopt,
      geometry ? geometry->Find("viewport") : std::nullopt,
      geometry ? geometry->Find("bounds") : std::nullopt,
      r.Find("plus_code"),
  };
  for (const std::optional<AnswerField>& f : fields) {
    if (!f) continue;
    // The path within the result: "geometry.viewport", not "results[0].geometry.viewport".
    const std::string& path = f->Path();
    // In "results[0].geometry.viewport" the first "]." is at 9, so the name starts at 11. A path
    // without one is kept whole.
    const std::size_t dot = path.find("].");
    const std::string name = dot == std::string::npos ? path : path.substr(dot + 2);
    place.Details().push_back({rtl::DecodeUtf8(name), DetailText(*f)});
  }
  // The place's bounds come from the viewport; the answer's own "bounds" goes into the details
  // only.
  place.SetBounds(geometry ? BoundsOf(geometry->Find("viewport")) : std::nullopt);
}

}  // namespace

GoogleProvider::GoogleProvider(std::string serviceUrl, std::string apiKey)
    : fServiceUrl(std::move(serviceUrl)), fApiKey(std::move(apiKey)) {}

// The query goes in as given, so callers must have encoded its values already.
HttpRequest GoogleProvider::Request(std::string query) const {
  HttpRequest r;
  r.BaseUrl = fServiceUrl;
  r.Target = std::string(kGeocodePath) + "?" + std::move(query);
  // The key goes last so that the fixed parameters keep their places whether or not one is set.
  if (!fApiKey.empty()) {
    r.Target += "&key=";
    r.Target += EncodeQueryValue(fApiKey);
  }
  return r;
}

HttpRequest GoogleProvider::SearchRequest(const rtl::UString& address) const {
  // Only the address is encoded; the rest holds real separators. The region makes the service
  // prefer Spain without excluding other countries.
  return Request("address=" + EncodeQueryValue(rtl::EncodeUtf8(address)) +
                 "&sensor=false&region=es");
}

HttpRequest GoogleProvider::ReverseRequest(double lat, double lon) const {
  return Request("latlng=" + FormatCoordinate(lat) + "," + FormatCoordinate(lon));
}

void GoogleProvider::ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                                    TObjectList& places) const {
  ReadAnswer(tree, status, places);
}

void GoogleProvider::ReadAnswer(const rtl::UString& text, AnswerStatus& status,
                                TObjectList& places) {
  // The parsed tree lasts only for this call, so the places must not keep pointers into it.
  ReadAnswer(*ParseAnswer(text), status, places);
}

void GoogleProvider::ReadAnswer(const TvxJSONbase& tree, AnswerStatus& status,
                                TObjectList& places) {
  const AnswerField root(&tree);

  status.Status = root["status"].Text();
  if (const auto message = root.Find("error_message")) {
    if (const auto* s = dynamic_cast<const TvxJSONstring*>(message->Value())) {
      status.ErrorMessage = s->Text();
    }
  }

  // A refusal may come without "results" ({"error_message":"Please wait.","status":
  // "OVER_QUERY_LIMIT"}): the status and the message tell all there is.
  if (!ServiceStatus(rtl::UStringView(status.Status)).IsOk() && !root.Find("results")) return;
  // A refusal that does carry results is read like any other answer.
  const AnswerField results = root["results"];
  const TvxJSONlist& list = results.List();
  for (int i = 0; i < list.Count(); ++i) {
    const AnswerField r = results.Item(list, i);
    auto place = std::make_unique<TPlace>();
    place->SetGeoFormatedAddr(r["formatted_address"].Text());
    r["types"].AppendTexts(place->GeoType());

    const AnswerField comps = r["address_components"];
    const TvxJSONlist& compList = comps.List();
    TGeoAddrComp& out = place->GeoAddrComp();
    // Sized once before the loop, so the references into it stay valid while it is filled.
    out.resize(static_cast<std::size_t>(compList.Count()));
    for (int k = 0; k < compList.Count(); ++k) {
      const AnswerField c = comps.Item(compList, k);
      TAddrComp& comp = out[static_cast<std::size_t>(k)];
      comp.LongName = c["long_name"].Text();
      comp.ShortName = c["short_name"].Text();
      c["types"].AppendTexts(comp.AddrCompType);
    }

    const AnswerField location = r["geometry"]["location"];
    TGeoGeometry g;
    g.Lat = location["lat"].NumberWithin(kMaxLatitude);
    g.Lon = location["lng"].NumberWithin(kMaxLongitude);
    place->SetGeoGeometry(g);
    ReadDetails(r, *place);

    // Added only when fully read, so an exception midway leaves no half-filled place in the list,
    // though earlier ones remain.
    places.push_back(std::move(place));
  }
}

}  // namespace geocode
