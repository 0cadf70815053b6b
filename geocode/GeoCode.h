#pragma once
// The geocoding client: one address in, the service's answer, its places and a key=value
// summary out, reported through four events. Knows nothing of windows.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Strings.h"
#include "rtl/UString.h"

struct TGeoGeometry {
  double Lat = 0;
  double Lon = 0;  // the answer's "lng"
};

struct TAddrComp {
  rtl::UString LongName;
  rtl::UString ShortName;
  rtl::TStrings AddrCompType;  // owned by the place that holds the component
};

using TGeoAddrComp = std::vector<TAddrComp>;

class TPlace {
 public:
  TPlace() = default;
  virtual ~TPlace() = default;

  rtl::TStrings& GeoType() { return FGeoType; }
  const rtl::TStrings& GeoType() const { return FGeoType; }
  const rtl::UString& GeoFormatedAddr() const { return FGeoFormatedAddr; }
  void SetGeoFormatedAddr(rtl::UString s) { FGeoFormatedAddr = std::move(s); }
  TGeoAddrComp& GeoAddrComp() { return FGeoAddrComp; }
  const TGeoAddrComp& GeoAddrComp() const { return FGeoAddrComp; }
  TGeoGeometry GeoGeometry() const { return FGeoGeometry; }
  void SetGeoGeometry(TGeoGeometry g) { FGeoGeometry = g; }

 private:
  TGeoAddrComp FGeoAddrComp;
  rtl::UString FGeoFormatedAddr;
  rtl::TStrings FGeoType;
  TGeoGeometry FGeoGeometry;
};

// Owning list of places.
using TObjectList = std::vector<std::unique_ptr<TPlace>>;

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
};
