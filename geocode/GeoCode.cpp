/*
 * Runs one lookup, by address or by coordinates, and reports it through events. Both entry points
 * wrap the way to get the answer in a function and hand it to Run, which fixes the order: fetch,
 * read, summarise. The answer is held as raw bytes with a pending flag until its lines are asked
 * for; the reading then takes whichever form is current. A failure leaves Run as an exception, so
 * the later events, AfterProcess included, are not called.
 */
#include "geocode/GeoCode.h"

#include <string>
#include <string_view>
#include <utility>

#include "geocode/Errors.h"
#include "geocode/Provider.h"
#include "geocode/ProviderFactory.h"
#include "geocode/RateLimiter.h"
#include "geocode/Settings.h"
#include "geocode/http/HttpClient.h"
#include "rtl/NumberFormat.h"
#include "rtl/PlainText.h"
#include "rtl/Strings.h"
#include "rtl/Utf8.h"

namespace {

// A summary line: the key as it is, the value on one line whatever it holds, so that outside
// text can never make a line of its own.
rtl::UString Line(std::u16string_view key, std::u16string_view value) {
  return rtl::UString(key) + rtl::OneLineText(value);
}

}  // namespace

TGeoCode::TGeoCode(rtl::UString Dir)
    : FDireccion(std::move(Dir)),
      FGeoList(std::make_unique<TObjectList>()),
      FData(std::make_unique<rtl::TStrings>()),
      FProvider(geocode::MakeProvider(geocode::ClientDefaultProvider(),
                                      geocode::ProviderSettingsFromEnv())) {
  // Tests the member, because Dir has been moved from. A failed lookup here leaves the constructor
  // by exception, so no object comes of it.
  if (!FDireccion.empty()) Execute();
}

TGeoCode::~TGeoCode() {
  // Places first, then the answer text.
  FGeoList.reset();
  FData.reset();
}

rtl::TStrings& TGeoCode::Lines() const {
  if (!FData) FData = std::make_unique<rtl::TStrings>();
  // The flag and the bytes are dropped only after SetText, so if decoding raises, the answer is
  // still pending for the next call.
  if (FAnswerPending) {
    rtl::DecodeLineText(FAnswerBytes, FAnswerText);
    FData->SetText(FAnswerText);
    FAnswerPending = false;
    FAnswerBytes.clear();
    FAnswerText.clear();
  }
  return *FData;
}

std::unique_ptr<rtl::TStrings> TGeoCode::SetData(std::unique_ptr<rtl::TStrings> d) {
  // Settles a pending answer into the old list first; otherwise the next call of Lines() would
  // write it over the new one.
  Lines();
  std::swap(FData, d);
  return d;
}

std::unique_ptr<TObjectList> TGeoCode::SetGeoList(std::unique_ptr<TObjectList> l) {
  // Null is accepted: Count() then gives 0 and the next reading makes a new list, but GeoList()
  // needs one to be held.
  std::swap(FGeoList, l);
  return l;
}

void TGeoCode::SetProvider(std::unique_ptr<geocode::Provider> provider) {
  if (!provider) throw geocode::EGeoCodeError("no provider given");
  FProvider = std::move(provider);
}

void TGeoCode::SetGeoStatus(rtl::UString s) {
  // Read before the move takes the text away. Going through this setter keeps FStatus and
  // FGeoStatus in step.
  FStatus = geocode::ServiceStatus(rtl::UStringView(s));
  FGeoStatus = std::move(s);
}

void TGeoCode::Clear() {
  FDireccion.clear();
  SetGeoStatus({});
  FErrorMessage.clear();
  if (FGeoList) FGeoList->clear();
  if (FData) FData->Clear();
  // Without this, the next call of Lines() would fill the emptied list again from the old answer.
  FAnswerPending = false;
  FAnswerBytes.clear();
}

void TGeoCode::Execute() {
  // An empty address does nothing at all: no event, and the earlier places and status stay.
  if (FDireccion.empty()) return;
  const geocode::Provider& p = *FProvider;
  Run(
      [this, &p] {
        // Runs after BeforeProcess, so an address set by that handler is the one looked up. A
        // local answer bypasses Fetch, and so the limiter and the HTTP client.
        return p.IsLocal() ? p.AnswerSearch(FDireccion) : Fetch(p.SearchRequest(FDireccion));
      },
      false, FDireccion);
}

void TGeoCode::ExecuteReverse(double Lat, double Lon) {
  // The limits themselves pass: latitude 90 is taken, 90.1 raises.
  if (!IsOnEarth(Lat, Lon)) {
    throw geocode::EGeoCodeError(
        "the coordinates must be a latitude from -90 to 90 and a longitude from -180 to 180");
  }
  const geocode::Provider& p = *FProvider;
  // The provider gets the doubles themselves; the formatted text serves only the summary.
  Run([&p, this, Lat,
       Lon] { return p.IsLocal() ? p.AnswerReverse(Lat, Lon) : Fetch(p.ReverseRequest(Lat, Lon)); },
      true, rtl::FormatFloat00000(Lat) + u", " + rtl::FormatFloat00000(Lon));
}

void TGeoCode::Run(const std::function<std::string()>& fetch, bool reverse,
                   const rtl::UString& asked) {
  if (BeforeProcess) BeforeProcess(this);
  {
    // If fetch raises, nothing has been assigned yet, and the previous answer, status and places
    // remain.
    FAnswerBytes = fetch();
    FAnswerPending = true;
    // A bound handler makes Lines() run, which ends the pending state and sends ParseResponse down
    // its text branch.
    if (AfterGetData) AfterGetData(this, Lines().Text());
    ParseResponse(reverse);
    BuildValues(asked);
  }
  if (AfterProcess) AfterProcess(this);
}

std::string TGeoCode::Fetch(const geocode::HttpRequest& request) const {
  if (geocode::RateLimiter* limiter = FProvider->Limiter()) limiter->Wait();
  if (!FHttp) FHttp = std::make_unique<geocode::HttpClient>();
  // Only a status error is put in the provider's terms; other failures, such as a time-out, pass
  // through as they are.
  try {
    return FHttp->Get(request, Limits);
  } catch (const geocode::EHttpStatusError& e) {
    FProvider->RaiseHttpError(e);
    throw;  // not reached: RaiseHttpError never returns
  }
}

void TGeoCode::ParseResponse(bool reverse) {
  if (!FGeoList) FGeoList = std::make_unique<TObjectList>();
  // The status as it stands, so that a reading that fails before it finds one leaves it so.
  geocode::AnswerStatus status{FGeoStatus, {}};
  // Runs on success and on failure alike, so a status read before an error is still there for the
  // caller. The message starts empty, which clears that of an earlier lookup.
  const auto keep = [this, &status] {
    SetGeoStatus(std::move(status.Status));
    FErrorMessage = std::move(status.ErrorMessage);
  };
  try {
    if (FAnswerPending) {
      // The bytes, when no one has asked for the lines: the same reading as of their text.
      if (reverse) {
        // The pending flag stays set, so Data() can still make the lines from these bytes later.
        FProvider->ReadReverseBytes(FAnswerBytes, status, *FGeoList);
      } else {
        FProvider->ReadSearchBytes(FAnswerBytes, status, *FGeoList);
      }
    } else {
      // A handler of AfterGetData may have changed the lines: then they are what is read.
      const rtl::UString text = Lines().Text();
      if (reverse) {
        FProvider->ReadReverse(text, status, *FGeoList);
      } else {
        FProvider->ReadSearch(text, status, *FGeoList);
      }
    }
  } catch (...) {
    keep();
    throw;
  }
  keep();
}

void TGeoCode::BuildValues(const rtl::UString& asked) {
  if (!AfterGetValues) return;  // a batch asks for none: a tenth of a loopback row's time
  rtl::TStrings values;
  values.Add(Line(u"Dirección buscada=", asked));
  values.Add(Line(u"Resultado consulta=", FGeoStatus));
  int n = 0;
  static const TObjectList kNone;
  // Both choices are existing lists, so the loop binds to one without copying; a list of
  // unique_ptr could not be copied.
  for (const std::unique_ptr<TPlace>& place : FGeoList ? *FGeoList : kNone) {
    ++n;
    values.Add(u"Resultado=" + rtl::DecodeUtf8(std::to_string(n)));
    values.Add(Line(u"   Tipo=", place->GeoType().CommaText()));
    values.Add(Line(u"   Dirección devuelta=", place->GeoFormatedAddr()));
    values.Add(u"   Desglose=");
    for (const TAddrComp& comp : place->GeoAddrComp()) {
      values.Add(Line(u"      Tipo=", comp.AddrCompType.CommaText()));
      values.Add(Line(u"         Descripción=", comp.LongName));
      // Names "España" and "ES" give both lines; when the two are equal the second is left out.
      if (comp.ShortName != comp.LongName) {
        values.Add(Line(u"         Abreviatura=", comp.ShortName));
      }
    }
    values.Add(u"   Coordenadas=");
    const TGeoGeometry g = place->GeoGeometry();
    values.Add(u"      Latitud=" + rtl::FormatFloat00000(g.Lat));
    values.Add(u"      Longitud=" + rtl::FormatFloat00000(g.Lon));
  }
  if (AfterGetValues) AfterGetValues(this, values);
}
