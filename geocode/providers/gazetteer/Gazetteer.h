#pragma once
// The offline provider: the built-in gazetteer (CityIndex.h) answers with no network and
// no key, in the Google service's shape, so that one reading serves both.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/JsonProvider.h"
#include "geocode/ProviderRegistry.h"

class TvxJSONlist;

namespace gazetteer {
class Searcher;
}

namespace geocode {

class CityIndex;
struct City;

// Credit for the data, named in every answer.
inline constexpr const char* kGazetteerSource = "GeoNames (CC BY 4.0) via libgeonames";

// The answer text for these cities, as GazetteerProvider::AnswerSearch writes it; `partial`
// when they stand for only part of the address (CityIndex::MatchAddress).
std::string GazetteerAnswer(const std::vector<const City*>& cities, bool partial = false);
// The text of an answer holding `results` (none: ZERO_RESULTS), crediting `sourceUtf8`.
std::string AnswerText(std::unique_ptr<TvxJSONlist> results, const std::string& sourceUtf8);

class GazetteerProvider : public JsonProvider {
 public:
  // Answers from `index`, or from the shared index of the user's locale when none is given
  // (read on the first answer, not here).
  explicit GazetteerProvider(const CityIndex* index = nullptr) : fIndex(index) {}
  // Answers from the imported data of `offline` first (geocode/providers/OfflineData.h), and
  // from `index` where it has no better answer. The default provider uses the user's index.
  GazetteerProvider(const CityIndex* index, gazetteer::Searcher* offline)
      : fIndex(index), fOffline(offline), fOfflineGiven(true) {}

  std::string Name() const override { return std::string(kGazetteerId); }
  bool IsLocal() const override { return true; }
  // A local provider sends no requests: these raise EGeoCodeError.
  HttpRequest SearchRequest(const rtl::UString& address) const override;
  HttpRequest ReverseRequest(double lat, double lon) const override;

  // The answer as JSON text (UTF-8): "status" "OK" with up to ten cities, best first, or
  // "ZERO_RESULTS", for the whole address or else the city it names (CityIndex::MatchAddress);
  // "source" names the data and its licence. Each result has the service's members
  // (formatted_address "City, State, Country", types, address_components, geometry.location) and
  // also "population" and "timezone"; when only part of the address was matched, also
  // "partial_match" true and geometry.location_type "APPROXIMATE", as the service says it.
  std::string AnswerSearch(const rtl::UString& address) const override;
  // The nearest city by great-circle distance, in the same shape. Coordinates out of range
  // (latitude beyond ±90, longitude beyond ±180) or not finite raise EGeoCodeError.
  std::string AnswerReverse(double lat, double lon) const override;

  // Reads that shape; population and time zone go to each place's details.

 private:
  // Both readings, from the answer's tree.
  void ReadSearchTree(const TvxJSONbase& tree, AnswerStatus& status,
                      TObjectList& places) const override;
  const CityIndex& Index() const;
  gazetteer::Searcher* Offline() const;
  const CityIndex* fIndex;
  gazetteer::Searcher* fOffline = nullptr;
  bool fOfflineGiven = false;
};

}  // namespace geocode
