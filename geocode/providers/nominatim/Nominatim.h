#pragma once
// OpenStreetMap's Nominatim: search and reverse lookups in its jsonv2 format. The public
// server asks for an identifying User-Agent and at most one request a second from a process;
// every instance of this provider waits on the same limiter.
#include <string>
#include <string_view>

#include "geocode/JsonProvider.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/Settings.h"

namespace geocode {

class NominatimProvider : public JsonProvider {
 public:
  // baseUrl: "http[s]://host[:port][/prefix]"; language: a language ("es") or a locale name
  // ("es_ES.UTF-8"), read with LocaleLanguage; empty or unreadable: the server's default.
  explicit NominatimProvider(std::string baseUrl = DefaultBaseUrl(),
                             const std::string& language = LocaleLanguageFromEnv());

  static std::string DefaultBaseUrl();
  // "geodemo/VERSION (+PROJECT_URL)".
  static std::string UserAgent();

  std::string Name() const override { return std::string(kNominatimId); }
  // One per process, one request a second, whatever the base URL.
  RateLimiter* Limiter() const override;

  HttpRequest SearchRequest(const rtl::UString& address) const override;
  HttpRequest ReverseRequest(double lat, double lon) const override;

  // A list of places: "OK", or "ZERO_RESULTS" when empty. An object with "error" fails with
  // the service's words.
  void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                      TObjectList& places) const override;
  // One place: "OK"; {"error":"Unable to geocode"}: "ZERO_RESULTS".
  void ReadReverseTree(const TvxJSONbase& tree, AnswerStatus& status,
                       TObjectList& places) const override;

  // The status line, then the "error" text of a JSON body, or for 429 when to retry. Raises an
  // EHttpStatusError with the status, body and Retry-After kept.
  [[noreturn]] void RaiseHttpError(const EHttpStatusError& e) const override;

  const std::string& BaseUrl() const { return fBaseUrl; }
  const std::string& Language() const { return fLanguage; }

 private:
  HttpRequest Request(std::string target) const;

  std::string fBaseUrl;
  std::string fLanguage;
  bool fPublicServer;  // the base URL is the public server's, with its rules
};

}  // namespace geocode
