#pragma once
// The names the cities go by (English, translated, each side of a pair) as a sorted list of
// their words, and the states and countries a part after a comma may name: a look-up tries the
// names its rarest word leads to, never every city.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geocode/providers/gazetteer/CityIndex.h"

namespace geocode::cityindex {

using Words = std::vector<std::string>;

inline bool StartsWith(const std::string& word, const std::string& prefix) {
  return word.starts_with(prefix);
}

// Whether each query word can be given a different word of `name` that it is a prefix of
// (whole words only for query words of at most `wholeUpTo` characters).
inline bool MatchesAnyOrder(const Words& query, const std::string* name, std::size_t nameCount,
                            std::size_t wholeUpTo) {
  const std::size_t k = query.size();
  if (k > nameCount || nameCount > 64) return false;
  auto fits = [&](std::size_t q, std::size_t w) {
    return query[q].size() <= wholeUpTo ? name[w] == query[q] : StartsWith(name[w], query[q]);
  };
  // Augmenting paths (Kuhn): names have a handful of words, so this stays tiny.
  std::array<int, 64> owner{};
  owner.fill(-1);
  for (std::size_t q = 0; q < k; ++q) {
    uint64_t seen = 0;
    auto augment = [&](auto&& self, std::size_t qi) -> bool {
      for (std::size_t w = 0; w < nameCount; ++w) {
        const uint64_t bit = uint64_t{1} << w;
        if ((seen & bit) != 0 || !fits(qi, w)) continue;
        seen |= bit;
        if (owner[w] < 0 || self(self, static_cast<std::size_t>(owner[w]))) {
          owner[w] = static_cast<int>(qi);
          return true;
        }
      }
      return false;
    };
    if (!augment(augment, q)) return false;
  }
  return true;
}

inline std::string Joined(const Words& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// A state or a country, as the part after a comma may name it.
struct Region {
  std::vector<Words> Names;
  std::vector<std::string> Codes;  // folded
};

struct RegionTable {
  std::vector<Region> Regions;
  // Every region's codes and names, words joined; the countries' also on their own, and their
  // names alone.
  std::unordered_set<std::string> RegionKeys, CountryKeys, CountryNameKeys;
  std::unordered_map<std::string, uint32_t> Known;  // a region's key: its place in Regions
};

struct NameIndex {
  // One way of naming a city: its English name, its translation, or one side of a pair.
  struct Name {
    uint32_t City;
    uint32_t FirstWord;
    uint32_t WordCount;
  };
  using Region = cityindex::Region;

  std::vector<Name> Names;
  std::vector<std::string> NameWords;  // the names' words, each name's together
  std::vector<uint32_t> WordOrder;     // positions in NameWords, sorted by word
  std::vector<uint32_t> WordName;      // the name each word of NameWords belongs to
  std::size_t MaxNameWords = 0;

  // The states and countries, shared by every index made from the same regions (a batch asks
  // the offline index thousands of times, and folding their names each time is most of a look-up).
  std::shared_ptr<const RegionTable> Table = std::make_shared<const RegionTable>();
  std::shared_ptr<RegionTable> Mine;  // Table, once this index has a copy of its own to add to

  NameIndex() = default;
  NameIndex(const NameIndex&) = delete;
  NameIndex& operator=(const NameIndex&) = delete;

  std::vector<uint32_t> CityState;    // per city: its state's region, or kNoRegion
  std::vector<uint32_t> CityCountry;  // per city: its country's region
  static constexpr uint32_t kNoRegion = UINT32_MAX;

  void AddName(uint32_t city, const Words& words, std::vector<Words>& seen) {
    if (words.empty() || std::find(seen.begin(), seen.end(), words) != seen.end()) return;
    seen.push_back(words);
    const auto id = static_cast<uint32_t>(Names.size());
    Names.push_back(
        {city, static_cast<uint32_t>(NameWords.size()), static_cast<uint32_t>(words.size())});
    for (const std::string& w : words) {
      NameWords.push_back(w);
      WordName.push_back(id);
    }
    MaxNameWords = std::max(MaxNameWords, words.size());
  }

  // The name, and each side of "Donostia / San Sebastian" on its own.
  void AddNames(uint32_t city, const std::string& utf8, std::vector<Words>& seen) {
    AddName(city, FoldWords(utf8), seen);
    if (utf8.find('/') == std::string::npos) return;
    std::size_t start = 0;
    while (start <= utf8.size()) {
      const std::size_t end = std::min(utf8.find('/', start), utf8.size());
      AddName(city, FoldWords(std::string_view(utf8).substr(start, end - start)), seen);
      start = end + 1;
    }
  }

  // `names`: the English one first, then the translations.
  uint32_t RegionFor(const std::string& key, std::initializer_list<const std::string*> names,
                     std::vector<std::string> codes, bool country) {
    if (const auto found = Table->Known.find(key); found != Table->Known.end()) {
      return found->second;
    }
    if (!Mine) {
      Mine = std::make_shared<RegionTable>(*Table);
      Table = Mine;
    }
    RegionTable& t = *Mine;
    const auto id = static_cast<uint32_t>(t.Regions.size());
    t.Known.emplace(key, id);
    Region r;
    for (const std::string* name : names) {
      Words folded = FoldWords(*name);
      if (std::find(r.Names.begin(), r.Names.end(), folded) != r.Names.end()) continue;
      t.RegionKeys.insert(Joined(folded));
      if (country) {
        t.CountryKeys.insert(Joined(folded));
        t.CountryNameKeys.insert(Joined(folded));
      }
      r.Names.push_back(std::move(folded));
    }
    t.RegionKeys.insert(codes.begin(), codes.end());
    if (country) t.CountryKeys.insert(codes.begin(), codes.end());
    r.Codes = std::move(codes);
    t.Regions.push_back(std::move(r));
    return id;
  }

  // Whether the part names a state or country whole, by a code or a name.
  bool NamesRegion(const Words& part) const { return Table->RegionKeys.contains(Joined(part)); }
  bool NamesCountry(const Words& part) const { return Table->CountryKeys.contains(Joined(part)); }
  bool NamesCountryByName(const Words& part) const {
    return Table->CountryNameKeys.contains(Joined(part));
  }

  const std::string* WordsOf(const Name& n) const { return NameWords.data() + n.FirstWord; }

  // How a query word matches a word of a name.
  enum class Match {
    Prefix,        // it starts the name's word
    WholeWord,     // it is the name's word
    LeadingWords,  // as WholeWord, and the query's words are the name's first ones in order
    WholeName,     // as WholeWord, and the query is the whole name
  };

  // 0: the name is the query; 1: it starts with the query's words; 2: its words take the
  // query's in another order; -1: no match.
  int NameTier(const Name& n, const Words& query, Match match) const {
    const std::size_t k = query.size();
    if (k > n.WordCount) return -1;
    const std::string* w = WordsOf(n);
    bool inOrder = true;
    bool equal = k == n.WordCount;
    for (std::size_t i = 0; i < k && inOrder; ++i) {
      inOrder = match == Match::Prefix ? StartsWith(w[i], query[i]) : w[i] == query[i];
      equal = equal && w[i] == query[i];
    }
    if (inOrder) return equal ? 0 : match == Match::WholeName ? -1 : 1;
    if (match == Match::WholeName || match == Match::LeadingWords) return -1;
    return MatchesAnyOrder(query, w, n.WordCount, match == Match::Prefix ? 0 : SIZE_MAX) ? 2 : -1;
  }

  // 0: the part names the region whole (a code or a name); 1: by prefixes of a name's words;
  // -1: not at all.
  static int RegionTier(const Region& r, const Words& part) {
    if (part.size() == 1 && std::find(r.Codes.begin(), r.Codes.end(), part[0]) != r.Codes.end()) {
      return 0;
    }
    for (const Words& name : r.Names) {
      if (name == part) return 0;
    }
    for (const Words& name : r.Names) {
      if (MatchesAnyOrder(part, name.data(), name.size(), 2)) return 1;
    }
    return -1;
  }

  // The worst of the parts' best tiers over the city's state and country; -1 when a part
  // names neither. `known` keeps each region's tier for each part, for the regions asked about.
  int QualifierTier(uint32_t city, const std::vector<Words>& parts,
                    std::unordered_map<std::size_t, int>& known) const {
    int worst = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
      int best = -1;
      for (const uint32_t region : {CityState[city], CityCountry[city]}) {
        if (region == kNoRegion) continue;
        const auto [it, added] = known.try_emplace(p * Table->Regions.size() + region);
        if (added) it->second = RegionTier(Table->Regions[region], parts[p]);
        const int t = it->second;
        if (t >= 0 && (best < 0 || t < best)) best = t;
      }
      if (best < 0) return -1;
      worst = std::max(worst, best);
    }
    return worst;
  }

  // Positions in WordOrder of the words that start with `prefix`, or only those equal to it.
  std::pair<std::size_t, std::size_t> WordRange(const std::string& prefix, bool whole) const {
    const auto lo =
        std::lower_bound(WordOrder.begin(), WordOrder.end(), prefix,
                         [this](uint32_t w, const std::string& p) { return NameWords[w] < p; });
    const auto hi = std::partition_point(lo, WordOrder.end(), [&](uint32_t w) {
      return whole ? NameWords[w] == prefix : StartsWith(NameWords[w], prefix);
    });
    return {static_cast<std::size_t>(lo - WordOrder.begin()),
            static_cast<std::size_t>(hi - WordOrder.begin())};
  }

  // The cities named by `query` in the state or country each qualifier names, best first.
  // Its work is that of the names the rarest query word leads to, whatever the number of cities.
  std::vector<const City*> Find(const std::vector<City>& cities, const Words& query,
                                std::vector<Words> qualifiers, Match match, std::size_t max,
                                CityIndex::SearchCost* cost) const;

  // Sorts the words for WordRange, once every name is in.
  void Finish();
};

}  // namespace geocode::cityindex
