#pragma once
// The Google geocoding service: the request for an address or a coordinate, and the reading of
// its JSON answer ("status", "results") into places.
#include <string>
#include <string_view>

#include "geocode/JsonProvider.h"
#include "geocode/ProviderRegistry.h"

class TvxJSONbase;

namespace geocode {

class GoogleProvider final : public JsonProvider {
 public:
  // serviceUrl: "http[s]://host[:port]"; an empty apiKey sends none.
  GoogleProvider(std::string serviceUrl, std::string apiKey);

  std::string Name() const override { return std::string(kGoogleId); }
  // "/maps/api/geocode/json?address=...&sensor=false&region=es[&key=...]"
  HttpRequest SearchRequest(const rtl::UString& address) const override;
  // "/maps/api/geocode/json?latlng=LAT,LON[&key=...]", seven decimals and "." whatever the
  // locale.
  HttpRequest ReverseRequest(double lat, double lon) const override;

  // The reading itself, for answers written in this service's shape by others (the offline
  // gazetteer's): "status" and "error_message" into `status`, one place per element of
  // "results" appended to `places`, with its details and its viewport as bounds. Only an answer
  // whose status is "OK" needs "results"; a place whose location is off the earth fails the
  // reading, naming the member.
  static void ReadAnswer(const rtl::UString& text, AnswerStatus& status, TObjectList& places);
  // The same over an answer already parsed (ParseAnswer), for a reader that reads more of it.
  static void ReadAnswer(const TvxJSONbase& tree, AnswerStatus& status, TObjectList& places);

  const std::string& ServiceUrl() const { return fServiceUrl; }
  void SetServiceUrl(std::string url) { fServiceUrl = std::move(url); }
  const std::string& ApiKey() const { return fApiKey; }
  void SetApiKey(std::string key) { fApiKey = std::move(key); }

 private:
  void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                      TObjectList& places) const override;
  HttpRequest Request(std::string query) const;

  std::string fServiceUrl;
  std::string fApiKey;
};

}  // namespace geocode
