#include "geocode/providers/nominatim/Nominatim.h"

#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "geocode/AnswerField.h"
#include "geocode/Errors.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/RateLimiter.h"
#include "geocode/http/HttpClient.h"
#include "geocode/text/CoordinateText.h"
#include "geodemo/BuildConfig.h"
#include "json/uVxJSON.h"
#include "rtl/FloatText.h"
#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

constexpr std::u16string_view kUnableToGeocode = u"Unable to geocode";
// Names compared with every member of an address: as views their length is not counted again
// at each comparison.
constexpr std::u16string_view kCountryCode = u"country_code";
constexpr std::u16string_view kCountry = u"country";
constexpr std::u16string_view kSubdivisionCode = u"ISO3166-2-lvl";

// The text of a value for the details view: strings as they are, numbers as the answer's JSON
// wrote them (always with "."), a list as its items joined by ", ".
rtl::UString DetailText(const TvxJSONbase* v) {
  if (const auto* s = JsonAs<TvxJSONstring>(v)) return s->Text();
  if (const auto* n = JsonAs<TvxJSONnumber>(v)) {
    char text[rtl::kGeneral15Max];  // as the writer puts it
    const std::size_t len = rtl::FormatGeneral15(n->AsExtended(), text);
    return rtl::UString(text, text + len);
  }
  if (const auto* list = JsonAs<TvxJSONlist>(v)) {
    rtl::UString out;
    for (int i = 0; i < list->Count(); ++i) {
      if (i > 0) out += u", ";
      out += DetailText(list->Item(i));
    }
    return out;
  }
  return TvxJSON::GenerateText(v);
}

// What the Detalles page shows of a place, beside the summary.
constexpr std::u16string_view kDetails[] = {u"osm_type",   u"osm_id",     u"class",
                                            u"category",   u"type",       u"place_rank",
                                            u"importance", u"boundingbox"};

bool IsDetail(std::u16string_view name) {
  for (const std::u16string_view d : kDetails) {
    if (name == d) return true;
  }
  return false;
}

// Address members that the summary leaves out: the country code (it becomes the country's
// short name) and the ISO 3166-2 subdivision codes.
bool IsLeftOut(std::u16string_view name) {
  return name == kCountryCode || name.starts_with(kSubdivisionCode);
}

rtl::UString UpperAscii(rtl::UString s) {
  for (char16_t& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return s;
}

// The pair at idx of an object, read in place (ValueAt would look the name up again).
const TvxJSONobjectmethod* Pair(const TvxJSONobject& obj, int idx) {
  const auto* pair = JsonAs<TvxJSONobjectmethod>(obj.Item(idx));
  return pair != nullptr && pair->ObjValue() != nullptr ? pair : nullptr;
}

// The members of a place that ReadPlace reads, each at its first occurrence as a look-up by
// name finds it, gathered in one walk: looking each up by name built the object's name index
// for every place, a fifth of reading it.
struct PlaceMembers {
  enum Which { kLat, kLon, kDisplayName, kCategory, kClass, kType, kAddress, kBoundingBox, kCount };
  static constexpr const char* kNames[kCount] = {"lat",   "lon",  "display_name", "category",
                                                 "class", "type", "address",      "boundingbox"};
  static constexpr std::u16string_view kWideNames[kCount] = {
      u"lat", u"lon", u"display_name", u"category", u"class", u"type", u"address", u"boundingbox"};

  explicit PlaceMembers(const AnswerField& r) : fPlace(r) {
    const TvxJSONobject& obj = r.Object();
    for (int i = 0; i < obj.Count(); ++i) {
      const auto* pair = JsonAs<TvxJSONobjectmethod>(obj.Item(i));
      if (pair == nullptr) continue;
      for (int w = 0; w < kCount; ++w) {
        if (!fFound[w] && pair->Name() == kWideNames[w]) {
          fFound[w] = true;
          fValue[w] = pair->ObjValue();
        }
      }
    }
  }
  // As AnswerField's operator[].
  AnswerField Need(Which w) const {
    std::string path = Path(w);
    if (fValue[w] == nullptr) throw EAnswerError("member \"" + path + "\" is missing");
    return AnswerField(fValue[w], std::move(path));
  }
  // The member's coordinate, its path made only to say why it is none.
  double Coordinate(Which w, double limit) const {
    if (const std::optional<double> v = AnswerField::CoordinateIn(fValue[w], limit)) return *v;
    return Need(w).Coordinate(limit);
  }
  // The member's text, as Need(w).Text() gives it; a string needs no path.
  rtl::UString Text(Which w) const {
    if (const auto* s = JsonAs<TvxJSONstring>(fValue[w])) return s->Text();
    return Need(w).Text();
  }
  const TvxJSONbase* Value(Which w) const { return fValue[w]; }
  // As AnswerField::Find.
  std::optional<AnswerField> Find(Which w) const {
    if (fValue[w] == nullptr) return std::nullopt;
    return AnswerField(fValue[w], Path(w));
  }

 private:
  std::string Path(Which w) const {
    return fPlace.Path().empty() ? std::string(kNames[w]) : fPlace.Path() + "." + kNames[w];
  }
  const AnswerField& fPlace;
  bool fFound[kCount] = {};
  const TvxJSONbase* fValue[kCount] = {};
};

std::unique_ptr<TPlace> ReadPlace(const AnswerField& r, PlaceParts parts) {
  const PlaceMembers m(r);
  using W = PlaceMembers;
  auto place = std::make_unique<TPlace>();
  TGeoGeometry g;
  g.Lat = m.Coordinate(W::kLat, kMaxLatitude);
  g.Lon = m.Coordinate(W::kLon, kMaxLongitude);
  place->SetGeoGeometry(g);
  place->SetGeoFormatedAddr(m.Text(W::kDisplayName));

  // jsonv2 names the class "category"; the other formats call it "class".
  const W::Which category = m.Value(W::kCategory) != nullptr ? W::kCategory : W::kClass;
  for (const W::Which t : {category, W::kType}) {
    if (m.Value(t) != nullptr && m.Value(t)->SelfType() != jsNull) place->GeoType().Add(m.Text(t));
  }

  const bool all = parts == PlaceParts::kAll;
  if (const std::optional<AnswerField> address = m.Find(W::kAddress)) {
    const TvxJSONobject& obj = address->Object();
    // Grown once: moving the components at every doubling was a tenth of reading a place.
    if (all) place->GeoAddrComp().reserve(static_cast<std::size_t>(obj.Count()));
    // A scan: an address has a dozen members, too few to build its name index for one look-up.
    rtl::UString countryCode;
    for (int i = 0; i < obj.Count() && countryCode.empty(); ++i) {
      const TvxJSONobjectmethod* pair = Pair(obj, i);
      if (pair != nullptr && pair->Name() == kCountryCode) {
        const auto* s = JsonAs<TvxJSONstring>(pair->ObjValue());
        countryCode = UpperAscii(s != nullptr ? s->Text() : address->Member(*pair).Text());
      }
    }
    for (int i = 0; i < obj.Count(); ++i) {
      const TvxJSONobjectmethod* pair = Pair(obj, i);
      if (pair == nullptr || IsLeftOut(pair->Name())) continue;
      // Most values are strings; the path for a message is made only for the others.
      const auto* s = JsonAs<TvxJSONstring>(pair->ObjValue());
      if (!all) {
        // Only what could fail: a string always reads.
        if (s == nullptr) static_cast<void>(address->Member(*pair).Text());
        continue;
      }
      TAddrComp comp;
      comp.LongName = s != nullptr ? s->Text() : address->Member(*pair).Text();
      comp.ShortName =
          (pair->Name() == kCountry && !countryCode.empty()) ? countryCode : comp.LongName;
      comp.AddrCompType.Add(pair->Name());
      place->GeoAddrComp().push_back(std::move(comp));
    }
  }

  // Neither the details nor the box can fail a place.
  if (!all) return place;
  const TvxJSONobject& obj = r.Object();
  place->Details().reserve(std::size(kDetails));
  for (int i = 0; i < obj.Count(); ++i) {
    const TvxJSONobjectmethod* pair = Pair(obj, i);
    if (pair != nullptr && IsDetail(pair->Name())) {
      place->Details().push_back({pair->Name(), DetailText(pair->ObjValue())});
    }
  }
  if (const std::optional<AnswerField> box = m.Find(W::kBoundingBox))
    // boundingbox is [min lat, max lat, min lon, max lon], as strings.
    place->SetBounds(
        box->Box({&TGeoBounds::South, &TGeoBounds::North, &TGeoBounds::West, &TGeoBounds::East}));
  return place;
}

// What an "error" member says: its text, or the "message" of an error object.
rtl::UString ErrorText(const TvxJSONbase* error) {
  if (const auto* s = JsonAs<TvxJSONstring>(error)) return s->Text();
  if (const auto* obj = JsonAs<TvxJSONobject>(error)) {
    if (const auto* m = JsonAs<TvxJSONstring>(obj->OldGetField(u"message"))) {
      return m->Text();
    }
  }
  return TvxJSON::GenerateText(error);
}

// The "error" member of an object answer, or null.
const TvxJSONbase* ErrorMember(const TvxJSONbase* root) {
  const auto* obj = JsonAs<TvxJSONobject>(root);
  return obj == nullptr ? nullptr : obj->OldGetField(u"error");
}

[[noreturn]] void RaiseServiceError(const rtl::UString& said, AnswerStatus& status) {
  status.ErrorMessage = said;
  throw EServiceError(said);
}

}  // namespace

NominatimProvider::NominatimProvider(std::string baseUrl, const std::string& language)
    : fBaseUrl(std::move(baseUrl)),
      fLanguage(LocaleLanguage(language)),
      fPublicServer(RulesFor(ProviderById(kNominatimId), fBaseUrl).PublicServer) {}

std::string NominatimProvider::DefaultBaseUrl() { return geodemo::build::kDefaultNominatimUrl; }

std::string NominatimProvider::UserAgent() {
  return std::string("geodemo/") + geodemo::build::kVersion + " (+" + geodemo::build::kProjectUrl +
         ")";
}

RateLimiter* NominatimProvider::Limiter() const {
  // Only the public server's rules space every request of the process; a server of one's own
  // is asked as fast as the caller asks.
  if (!fPublicServer) return nullptr;
  static RateLimiter limiter(std::chrono::seconds(1));
  return &limiter;
}

HttpRequest NominatimProvider::Request(std::string target) const {
  target += "&format=jsonv2&addressdetails=1";
  HttpRequest req;
  req.BaseUrl = fBaseUrl;
  req.Target = std::move(target);
  static const std::string kUserAgent = UserAgent();
  req.UserAgent = kUserAgent;
  return req;
}

HttpRequest NominatimProvider::SearchRequest(const rtl::UString& address) const {
  HttpRequest req = Request("/search?q=" + EncodeQueryValue(rtl::EncodeUtf8(address)));
  req.Target += "&limit=10";
  if (!fLanguage.empty()) req.Target += "&accept-language=" + fLanguage;
  return req;
}

HttpRequest NominatimProvider::ReverseRequest(double lat, double lon) const {
  if (!IsWithin(lat, kMaxLatitude)) throw EGeoCodeError("the latitude must lie between -90 and 90");
  if (!IsWithin(lon, kMaxLongitude)) {
    throw EGeoCodeError("the longitude must lie between -180 and 180");
  }
  HttpRequest req =
      Request("/reverse?lat=" + FormatCoordinate(lat) + "&lon=" + FormatCoordinate(lon));
  req.Target += "&zoom=18";
  if (!fLanguage.empty()) req.Target += "&accept-language=" + fLanguage;
  return req;
}

void NominatimProvider::ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                                       TObjectList& places) const {
  if (const TvxJSONbase* error = ErrorMember(&tree)) RaiseServiceError(ErrorText(error), status);
  const auto* list = JsonAs<TvxJSONlist>(&tree);
  if (list == nullptr) throw EAnswerError("the answer is neither a list of places nor an error");
  status.Status = list->Count() > 0 ? u"OK" : u"ZERO_RESULTS";
  const AnswerField root(&tree);
  for (int i = 0; i < list->Count(); ++i) places.push_back(ReadPlace(root.Item(*list, i), Parts()));
}

void NominatimProvider::ReadReverseTree(const TvxJSONbase& tree, AnswerStatus& status,
                                        TObjectList& places) const {
  if (const TvxJSONbase* error = ErrorMember(&tree)) {
    const rtl::UString said = ErrorText(error);
    if (said != kUnableToGeocode) RaiseServiceError(said, status);
    status.Status = u"ZERO_RESULTS";
    return;
  }
  const AnswerField root(&tree);
  root.Object();
  status.Status = u"OK";
  places.push_back(ReadPlace(root, Parts()));
}

void NominatimProvider::RaiseHttpError(const EHttpStatusError& e) const {
  RaiseWithServiceWords(e, [](const TvxJSONbase* body) -> std::optional<rtl::UString> {
    if (const TvxJSONbase* error = ErrorMember(body)) return ErrorText(error);
    return std::nullopt;
  });
}

}  // namespace geocode
