#pragma once
// Photon, the OpenStreetMap search engine on OpenSearch: search and reverse lookups answered as
// a GeoJSON FeatureCollection. There is no default server: the public one asks for fair use,
// so a self-hosted one (or the public one) is set by its base URL.
#include <string>
#include <string_view>

#include "geocode/JsonProvider.h"
#include "geocode/ProviderRegistry.h"

namespace geocode {

class PhotonProvider : public JsonProvider {
 public:
  // baseUrl: "http[s]://host[:port][/prefix]"; language: a language or a locale name, sent
  // only when Photon knows it (en, de, fr, it), else the server's default.
  PhotonProvider(std::string baseUrl, const std::string& language);

  std::string Name() const override { return std::string(kPhotonId); }

  HttpRequest SearchRequest(const rtl::UString& address) const override;
  HttpRequest ReverseRequest(double lat, double lon) const override;

  // One place a feature: "OK", or "ZERO_RESULTS" when there is none. An object with a
  // "message" and no features fails with the service's words.

  // The status line, then the "message" of a JSON body, or for 429 when to retry.
  [[noreturn]] void RaiseHttpError(const EHttpStatusError& e) const override;

  const std::string& BaseUrl() const { return fBaseUrl; }
  // The language sent, or empty for none.
  const std::string& Language() const { return fLanguage; }

 private:
  // Both readings of a search, from the answer's tree.
  void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                      TObjectList& places) const override;

  std::string fBaseUrl;
  std::string fLanguage;
};

}  // namespace geocode
