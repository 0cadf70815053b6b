#pragma once
// The geocoding client: one address in, the service's answer, its places and a key=value
// summary out, reported through four events. Knows nothing of windows.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geocode/Place.h"
#include "rtl/Strings.h"
#include "rtl/UString.h"

namespace geocode {
class Provider;
}

class TGeoCode {
 public:
  using TNotifyEvent = std::function<void(TGeoCode* Sender)>;
  using TAfterGetData = std::function<void(TGeoCode* Sender, const rtl::UString& AllData)>;
  // The list lives only while the handler runs; copy what you need.
  using TAfterGetValues = std::function<void(TGeoCode* Sender, const rtl::TStrings& AllValues)>;

  // Reads GEODEMO_SERVICE_URL and GEODEMO_API_KEY (see Settings.h). A non-empty Dir is looked up
  // at once (no event can be bound yet).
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
  rtl::TStrings& Data() { return *FData; }
  const rtl::TStrings& Data() const { return *FData; }
  // Replaces the held list and hands the old one back.
  std::unique_ptr<rtl::TStrings> SetData(std::unique_ptr<rtl::TStrings> d);
  const rtl::UString& GeoStatus() const { return FGeoStatus; }
  void SetGeoStatus(rtl::UString s) { FGeoStatus = std::move(s); }
  TObjectList& GeoList() { return *FGeoList; }
  const TObjectList& GeoList() const { return *FGeoList; }
  std::unique_ptr<TObjectList> SetGeoList(std::unique_ptr<TObjectList> l);

  TNotifyEvent BeforeProcess;
  TNotifyEvent AfterProcess;
  TAfterGetData AfterGetData;
  TAfterGetValues AfterGetValues;

  // The provider in use; Google's unless one is set. Setting one takes it over.
  void SetProvider(std::unique_ptr<geocode::Provider> provider);
  const geocode::Provider& Provider() const { return *FProvider; }

  // What is at a point: the same events, in the same order, as Execute, with the provider's
  // reverse request. Direccion is left as it is.
  void ExecuteReverse(double Lat, double Lon);

  // The service's own words about a failed status ("error_message"), empty when it gave none.
  const rtl::UString& ErrorMessage() const { return FErrorMessage; }

  // Connection settings (defaults from the environment at construction).
  const std::string& ServiceUrl() const { return FServiceUrl; }  // e.g. "https://host[:port]"
  void SetServiceUrl(std::string url) { FServiceUrl = std::move(url); }
  void SetApiKey(std::string key) { FApiKey = std::move(key); }  // empty: none
  bool HasApiKey() const { return !FApiKey.empty(); }
  long ConnectTimeoutMs = 15000;
  long TimeoutMs = 60000;
  std::size_t MaxBodyBytes = 16u << 20;

 private:
  void ParseResponse();
  void BuildValues();

  rtl::UString FDireccion;
  rtl::UString FGeoStatus;
  std::unique_ptr<TObjectList> FGeoList;
  std::unique_ptr<rtl::TStrings> FData;
  std::string FServiceUrl;
  std::string FApiKey;
  std::unique_ptr<geocode::Provider> FProvider;
  rtl::UString FErrorMessage;
};
