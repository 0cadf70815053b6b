#pragma once
// Pelias, the geocoder on Elasticsearch: /v1/search and /v1/reverse answered as a GeoJSON
// FeatureCollection. Self-hosted, or a hosted service that wants a key.
#include <string>
#include <string_view>

#include "geocode/JsonProvider.h"
#include "geocode/ProviderRegistry.h"

namespace geocode {

class PeliasProvider : public JsonProvider {
 public:
  // baseUrl: "http[s]://host[:port][/prefix]"; apiKey: sent as api_key when not empty; it is a
  // secret and never appears in a message.
  PeliasProvider(std::string baseUrl, std::string apiKey);

  std::string Name() const override { return std::string(kPeliasId); }

  HttpRequest SearchRequest(const rtl::UString& address) const override;
  HttpRequest ReverseRequest(double lat, double lon) const override;

  // One place a feature: "OK", or "ZERO_RESULTS" when there is none; a non-empty
  // geocoding.errors fails with those messages.

  // The status line, then the geocoding.errors of a JSON body, or for 429 when to retry.
  [[noreturn]] void RaiseHttpError(const EHttpStatusError& e) const override;

  const std::string& BaseUrl() const { return fBaseUrl; }

 private:
  HttpRequest Request(std::string target) const;
  // Both readings of a search, from the answer's tree.
  void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                      TObjectList& places) const override;

  std::string fBaseUrl;
  std::string fApiKey;
};

}  // namespace geocode
