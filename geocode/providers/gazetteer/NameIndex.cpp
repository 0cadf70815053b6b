/*
 * Finds cities by the words of their names. Find takes the shortest run of sorted words that any
 * query word leads to, ranks the names behind it by NameTier and QualifierTier, keeps one entry
 * per city and returns the best as pointers into `cities`. Finish must have sorted the words
 * first, as the runs are found by binary search.
 */
#include "geocode/providers/gazetteer/NameIndex.h"

namespace geocode::cityindex {

std::vector<const City*> NameIndex::Find(const std::vector<City>& cities, const Words& query,
                                         std::vector<Words> qualifiers, Match match,
                                         std::size_t max, CityIndex::SearchCost* cost) const {
  std::vector<const City*> out;
  if (max == 0 || query.empty() || query.size() > MaxNameWords) return out;
  // Settled before the loop, since regionTiers files its tiers under a qualifier's position in
  // this list.
  std::sort(qualifiers.begin(), qualifiers.end());
  qualifiers.erase(std::unique(qualifiers.begin(), qualifiers.end()), qualifiers.end());

  // Candidates come from the query word with the fewest names starting with it.
  std::pair<std::size_t, std::size_t> range{0, SIZE_MAX};
  for (const std::string& w : query) {
    const auto r = WordRange(w, match != Match::Prefix);
    if (r.second - r.first < range.second - range.first) range = r;
    // A word that no name has rules out every match, as each query word needs one.
    if (range.first == range.second) return out;
  }
  if (cost != nullptr) cost->NamesTried += range.second - range.first;
  // Each matching name as (rank, city), rank = name tier * 2 + qualifier tier; a city keeps
  // its best.
  std::unordered_map<std::size_t, int> regionTiers;
  std::vector<std::pair<int, uint32_t>> matched;
  for (std::size_t i = range.first; i < range.second; ++i) {
    const Name& name = Names[WordName[WordOrder[i]]];
    const int tier = NameTier(name, query, match);
    if (tier < 0) continue;
    const int qualifier = QualifierTier(name.City, qualifiers, regionTiers);
    if (qualifier < 0) continue;
    // The name outweighs the qualifier: an exact name with a prefix-matched region (0 * 2 + 1 = 1)
    // beats a longer name with an exact one (1 * 2 + 0 = 2).
    matched.emplace_back(tier * 2 + qualifier, name.City);
  }
  // Grouped by city with the lowest rank first, so that unique keeps the best.
  std::sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  matched.erase(std::unique(matched.begin(), matched.end(),
                            [](const auto& a, const auto& b) { return a.second == b.second; }),
                matched.end());
  auto better = [&](const std::pair<int, uint32_t>& a, const std::pair<int, uint32_t>& b) {
    if (a.first != b.first) return a.first < b.first;
    if (cities[a.second].Population != cities[b.second].Population) {
      return cities[a.second].Population > cities[b.second].Population;
    }
    // The position settles equal populations, so equal queries give equal orders.
    return a.second < b.second;
  };
  const std::size_t keep = std::min(max, matched.size());
  std::partial_sort(matched.begin(), matched.begin() + static_cast<std::ptrdiff_t>(keep),
                    matched.end(), better);
  for (std::size_t i = 0; i < keep; ++i) out.push_back(&cities[matched[i].second]);
  return out;
}

void NameIndex::Finish() {
  WordOrder.resize(NameWords.size());
  for (std::size_t i = 0; i < WordOrder.size(); ++i) WordOrder[i] = static_cast<uint32_t>(i);
  std::sort(WordOrder.begin(), WordOrder.end(),
            [this](uint32_t a, uint32_t b) { return NameWords[a] < NameWords[b]; });
}

}  // namespace geocode::cityindex
