#include "geocode/GeoCode.h"

#include <string>
#include <string_view>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/HttpClient.h"
#include "geocode/Provider.h"
#include "geocode/Settings.h"
#include "json/uVxJSON.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"
#include "rtl/Utf8.h"
#include "rtl/Variant.h"

namespace {

constexpr std::string_view kGeocodePath = "/maps/api/geocode/json";

// Path and query of the lookup. The key goes last so that the fixed parameters keep their
// places whether or not one is set.
std::string RequestTarget(const rtl::UString& address, const std::string& apiKey) {
  std::string target(kGeocodePath);
  target += "?address=";
  target += geocode::EncodeQueryValue(rtl::EncodeUtf8(address));
  target += "&sensor=false";
  target += "&region=es";
  if (!apiKey.empty()) {
    target += "&key=";
    target += geocode::EncodeQueryValue(apiKey);
  }
  return target;
}

rtl::UString Widen(std::string_view ascii) { return rtl::UString(ascii.begin(), ascii.end()); }

// One value of the answer together with where it sits ("results[0].geometry"), so that every
// failure can say which member was missing or wrong.
class Field {
 public:
  Field(const TvxJSONbase* value, std::string path) : fValue(value), fPath(std::move(path)) {}

  Field operator[](const char* name) const {
    const auto* obj = dynamic_cast<const TvxJSONobject*>(fValue);
    if (obj == nullptr) {
      throw geocode::EAnswerError(fPath.empty() ? "the answer is not a JSON object"
                                                : Describe() + " is not an object");
    }
    std::string path = fPath.empty() ? std::string(name) : fPath + "." + name;
    const TvxJSONbase* v = obj->OldGetField(Widen(name));
    if (v == nullptr) throw geocode::EAnswerError("member \"" + path + "\" is missing");
    return Field(v, std::move(path));
  }

  const TvxJSONlist& List() const {
    const auto* list = dynamic_cast<const TvxJSONlist*>(fValue);
    if (list == nullptr) throw geocode::EAnswerError(Describe() + " is not a list");
    return *list;
  }

  Field Item(const TvxJSONlist& list, int idx) const {
    return Field(list.Item(idx), fPath + "[" + std::to_string(idx) + "]");
  }

  rtl::UString Text() const {
    return Convert([this] { return fValue->Value().ToString(); });
  }

  double Number() const {
    return Convert([this] { return fValue->Value().ToDouble(); });
  }

  // Appends the text of every element of this list.
  void AppendTexts(rtl::TStrings& to) const {
    const TvxJSONlist& list = List();
    for (int i = 0; i < list.Count(); ++i) to.Add(Item(list, i).Text());
  }

 private:
  std::string Describe() const { return "member \"" + fPath + "\""; }

  template <typename F>
  auto Convert(F read) const -> decltype(read()) {
    try {
      return read();
    } catch (const rtl::EVariantTypeCastError& e) {
      throw rtl::EVariantTypeCastError(Describe() + " cannot be read: " + e.what());
    } catch (const rtl::Exception& e) {
      throw geocode::EAnswerError(Describe() + " cannot be read: " + e.what());
    }
  }

  const TvxJSONbase* fValue;
  std::string fPath;
};

}  // namespace

TGeoCode::TGeoCode(rtl::UString Dir)
    : FDireccion(std::move(Dir)),
      FGeoList(std::make_unique<TObjectList>()),
      FData(std::make_unique<rtl::TStrings>()),
      FServiceUrl(geocode::ServiceUrlFromEnv()),
      FApiKey(geocode::ApiKeyFromEnv()) {
  if (!FDireccion.empty()) Execute();
}

TGeoCode::~TGeoCode() {
  // Places first, then the answer text.
  FGeoList.reset();
  FData.reset();
}

std::unique_ptr<rtl::TStrings> TGeoCode::SetData(std::unique_ptr<rtl::TStrings> d) {
  std::swap(FData, d);
  return d;
}

std::unique_ptr<TObjectList> TGeoCode::SetGeoList(std::unique_ptr<TObjectList> l) {
  std::swap(FGeoList, l);
  return l;
}

void TGeoCode::SetProvider(std::unique_ptr<geocode::Provider> provider) {
  FProvider = std::move(provider);
}

void TGeoCode::Clear() {
  FDireccion.clear();
  FGeoStatus.clear();
  if (FGeoList) FGeoList->clear();
  if (FData) FData->Clear();
}

void TGeoCode::Execute() {
  if (FDireccion.empty()) return;
  if (BeforeProcess) BeforeProcess(this);
  {
    geocode::HttpClient client;
    const geocode::HttpLimits limits{ConnectTimeoutMs, TimeoutMs, MaxBodyBytes};
    rtl::UString text =
        rtl::DecodeUtf8(client.Get(FServiceUrl, RequestTarget(FDireccion, FApiKey), limits));
    if (!FData) FData = std::make_unique<rtl::TStrings>();
    FData->SetText(text);
    if (AfterGetData) AfterGetData(this, FData->Text());
    ParseResponse();
    BuildValues();
  }
  if (AfterProcess) AfterProcess(this);
}

void TGeoCode::ParseResponse() {
  const rtl::UString text = FData->Text();
  if (text.empty()) throw geocode::EAnswerError("the answer is empty");
  const std::unique_ptr<TvxJSONbase> tree = TvxJSON::ParseText(text);
  if (!tree) throw geocode::EAnswerError("the answer is not JSON");
  const Field root(tree.get(), "");

  FGeoStatus = root["status"].Text();

  const Field results = root["results"];
  const TvxJSONlist& list = results.List();
  if (!FGeoList) FGeoList = std::make_unique<TObjectList>();
  for (int i = 0; i < list.Count(); ++i) {
    const Field r = results.Item(list, i);
    auto place = std::make_unique<TPlace>();
    place->SetGeoFormatedAddr(r["formatted_address"].Text());
    r["types"].AppendTexts(place->GeoType());

    const Field comps = r["address_components"];
    const TvxJSONlist& compList = comps.List();
    TGeoAddrComp& out = place->GeoAddrComp();
    out.resize(static_cast<std::size_t>(compList.Count()));
    for (int k = 0; k < compList.Count(); ++k) {
      const Field c = comps.Item(compList, k);
      TAddrComp& comp = out[static_cast<std::size_t>(k)];
      comp.LongName = c["long_name"].Text();
      comp.ShortName = c["short_name"].Text();
      c["types"].AppendTexts(comp.AddrCompType);
    }

    const Field location = r["geometry"]["location"];
    TGeoGeometry g;
    g.Lat = location["lat"].Number();
    g.Lon = location["lng"].Number();
    place->SetGeoGeometry(g);

    FGeoList->push_back(std::move(place));
  }
}

void TGeoCode::BuildValues() {
  rtl::TStrings values;
  values.Add(u"Dirección buscada=" + FDireccion);
  values.Add(u"Resultado consulta=" + FGeoStatus);
  int n = 0;
  static const TObjectList kNone;
  for (const std::unique_ptr<TPlace>& place : FGeoList ? *FGeoList : kNone) {
    ++n;
    values.Add(u"Resultado=" + Widen(std::to_string(n)));
    values.Add(u"   Tipo=" + place->GeoType().CommaText());
    values.Add(u"   Dirección devuelta=" + place->GeoFormatedAddr());
    values.Add(u"   Desglose=");
    for (const TAddrComp& comp : place->GeoAddrComp()) {
      values.Add(u"      Tipo=" + comp.AddrCompType.CommaText());
      values.Add(u"         Descripción=" + comp.LongName);
      if (comp.ShortName != comp.LongName) values.Add(u"         Abreviatura=" + comp.ShortName);
    }
    values.Add(u"   Coordenadas=");
    const TGeoGeometry g = place->GeoGeometry();
    values.Add(u"      Latitud=" + rtl::FormatFloat00000(g.Lat));
    values.Add(u"      Longitud=" + rtl::FormatFloat00000(g.Lon));
  }
  if (AfterGetValues) AfterGetValues(this, values);
}
