#pragma once
// The geocoding client: one address in, the service's answer, its places and a key=value
// summary out, reported through four events. Knows nothing of windows.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geocode/Place.h"
#include "geocode/Status.h"
#include "geocode/http/HttpLimits.h"
#include "rtl/Strings.h"
#include "rtl/UString.h"

namespace geocode {
class HttpClient;
class Provider;
struct HttpRequest;
}  // namespace geocode

class TGeoCode {
 public:
  using TNotifyEvent = std::function<void(TGeoCode* Sender)>;
  using TAfterGetData = std::function<void(TGeoCode* Sender, const rtl::UString& AllData)>;
  // The list lives only while the handler runs; copy what you need.
  using TAfterGetValues = std::function<void(TGeoCode* Sender, const rtl::TStrings& AllValues)>;

  // The provider is Google's (ClientDefaultProvider), with GEODEMO_SERVICE_URL and
  // GEODEMO_API_KEY (see Settings.h). A non-empty Dir is looked up at once (no event can be bound
  // yet).
  explicit TGeoCode(rtl::UString Dir = {});
  virtual ~TGeoCode();
  TGeoCode(const TGeoCode&) = delete;
  TGeoCode& operator=(const TGeoCode&) = delete;

  // One lookup of Direccion; failures are raised (see Errors.h).
  void Execute();
  // Direccion and GeoStatus empty, places freed, Data emptied; events stay bound.
  void Clear();

  const rtl::UString& Direccion() const { return FDireccion; }
  void SetDireccion(rtl::UString d) { FDireccion = std::move(d); }
  int Count() const { return FGeoList ? static_cast<int>(FGeoList->size()) : 0; }
  rtl::TStrings& Data() { return Lines(); }
  const rtl::TStrings& Data() const { return Lines(); }
  // Replaces the held list and hands the old one back.
  std::unique_ptr<rtl::TStrings> SetData(std::unique_ptr<rtl::TStrings> d);
  const rtl::UString& GeoStatus() const { return FGeoStatus; }
  void SetGeoStatus(rtl::UString s);
  // GeoStatus read once: what it means (success, stop a run, worth a retry) is asked of it.
  const geocode::ServiceStatus& Status() const { return FStatus; }
  TObjectList& GeoList() { return *FGeoList; }
  const TObjectList& GeoList() const { return *FGeoList; }
  std::unique_ptr<TObjectList> SetGeoList(std::unique_ptr<TObjectList> l);

  TNotifyEvent BeforeProcess;
  TNotifyEvent AfterProcess;
  TAfterGetData AfterGetData;
  TAfterGetValues AfterGetValues;

  // The provider in use, with its own settings; Google's unless one is set. Setting one takes it
  // over. Requests go over one kept connection, so a client serves one thread at a time.
  void SetProvider(std::unique_ptr<geocode::Provider> provider);
  const geocode::Provider& Provider() const { return *FProvider; }

  // What is at a point: the same events, in the same order, as Execute, with the provider's
  // reverse request. Direccion is left as it is; line 1 of the summary holds the coordinates.
  // Coordinates that are not finite or lie out of range raise EGeoCodeError before any event.
  void ExecuteReverse(double Lat, double Lon);

  // The service's own words about a failed status ("error_message"), empty when it gave none.
  // Outside text: show it through rtl::SafeMessageText.
  const rtl::UString& ErrorMessage() const { return FErrorMessage; }

  // Time-outs and the largest answer, for every request the client makes.
  geocode::HttpLimits Limits;

 private:
  // One lookup whatever was asked: the request (or the local answer), the events, the reading
  // and the summary, whose line 1 is `asked`.
  void Run(const std::function<std::string()>& fetch, bool reverse, const rtl::UString& asked);
  std::string Fetch(const geocode::HttpRequest& request) const;
  void ParseResponse(bool reverse);
  void BuildValues(const rtl::UString& asked);
  // The answer's lines, decoded and split from FAnswerBytes when someone first asks for them:
  // a batch never does, and splitting every answer into lines was a tenth of a row's time.
  rtl::TStrings& Lines() const;

  rtl::UString FDireccion;
  rtl::UString FGeoStatus;
  std::unique_ptr<TObjectList> FGeoList;
  mutable std::unique_ptr<rtl::TStrings> FData;
  // The answer as it came, while FData is not yet made from it; the room of both is kept for
  // the next answer.
  mutable std::string FAnswerBytes;
  mutable rtl::UString FAnswerText;
  mutable bool FAnswerPending = false;
  geocode::ServiceStatus FStatus;
  std::unique_ptr<geocode::Provider> FProvider;
  rtl::UString FErrorMessage;
  // Made at the first request and kept, with its connection, for the next ones.
  mutable std::unique_ptr<geocode::HttpClient> FHttp;
};
