// The city of a free-form address ("Calle Mayor 1, 28013 Madrid, España"): which parts name
// it, which qualify it and which are streets, districts and postcodes left out.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "geocode/providers/gazetteer/CityIndexImpl.h"

namespace geocode {
namespace {

using cityindex::Words;

bool IsPostcode(const std::string& word) {
  return (word.size() == 4 || word.size() == 5) &&
         std::all_of(word.begin(), word.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The folded parts of a free-form address, each without the postcode at either end
// ("28013 Madrid" and "Madrid 28013" -> {"madrid"}), the empty ones left out. `droppedPostcode`
// tells whether a postcode was taken away.
std::vector<Words> AddressParts(std::string_view utf8, bool& droppedPostcode) {
  droppedPostcode = false;
  std::vector<Words> parts;
  std::size_t start = 0;
  while (start <= utf8.size()) {
    const std::size_t end = std::min(utf8.find_first_of(",;()", start), utf8.size());
    Words part = FoldWords(utf8.substr(start, end - start));
    start = end + 1;

    const std::size_t words = part.size();
    while (!part.empty() && IsPostcode(part.back())) part.pop_back();
    const auto lead =
        std::find_if(part.begin(), part.end(), [](const std::string& w) { return !IsPostcode(w); });
    part.erase(part.begin(), lead);
    droppedPostcode = droppedPostcode || part.size() != words;
    if (!part.empty()) parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

CityIndex::AddressMatch CityIndex::MatchAddress(std::string_view utf8Query, std::size_t max,
                                                SearchCost* cost) const {
  AddressMatch m;
  m.Cities = Search(utf8Query, max, cost);
  if (!m.Cities.empty() || max == 0) return m;
  std::vector<const City*>& out = m.Cities;
  const Impl& x = *fImpl;
  // Addresses run from the street to the country: the city is among the last parts.
  constexpr std::size_t kMaxParts = 8;
  bool droppedPostcode = false;
  std::vector<Words> parts = AddressParts(utf8Query, droppedPostcode);
  m.Partial = droppedPostcode;
  if (parts.size() > kMaxParts) {
    parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(kMaxParts));
    m.Partial = true;
  }
  // A part that names a state or a country's code ("Texas", "ES"), or has only words of one or
  // two letters ("A", "de la"), stands for a city only by the city's whole name ("Madrid"; no
  // "Texas City", no "A Coruña"). One that names a country stands for a city of that country
  // whose name starts with it ("Luxembourg", "Mexico City"; not the Mexico of the Philippines).
  std::vector<bool> region(parts.size());
  std::vector<cityindex::NameIndex::Match> match(parts.size(),
                                                 cityindex::NameIndex::Match::WholeWord);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    region[i] = x.NamesRegion(parts[i]);
    const bool short2 = std::all_of(parts[i].begin(), parts[i].end(),
                                    [](const std::string& w) { return w.size() <= 2; });
    if (!short2 && x.NamesCountryByName(parts[i])) {
      match[i] = cityindex::NameIndex::Match::LeadingWords;
    } else if (short2 || region[i]) {
      match[i] = cityindex::NameIndex::Match::WholeName;
    }
  }
  const auto find = [&](std::size_t i, std::size_t most) {
    std::vector<Words> qualifiers;
    if (x.NamesCountry(parts[i])) qualifiers.push_back(parts[i]);
    for (std::size_t j = i + 1; j < parts.size(); ++j) {
      if (region[j]) qualifiers.push_back(parts[j]);
    }
    return x.Find(fCities, parts[i], std::move(qualifiers), match[i], most, cost);
  };
  // A city's state, or its country when it has none.
  const auto area = [&](const City* c) {
    const auto id = static_cast<std::size_t>(c - fCities.data());
    return x.CityState[id] != cityindex::NameIndex::kNoRegion ? x.CityState[id] : x.CityCountry[id];
  };
  for (std::size_t i = parts.size(); i-- > 0;) {
    out = find(i, max);
    if (out.empty()) continue;
    // Left out: the parts after the city's that name no state or country of it (streets,
    // districts), and below those before the city's that the walk back does not take.
    for (std::size_t j = i + 1; j < parts.size(); ++j) m.Partial = m.Partial || !region[j];
    // "Dos Hermanas, Sevilla" and "Santiago de Compostela, A Coruña": a province is named by
    // its chief city, so the part before it names the place when it is a city of that state.
    for (; i > 0; --i) {
      // All of the earlier part's cities when they are to be filtered by area, else the best.
      const bool filtered = !region[i];
      std::vector<const City*> before = find(i - 1, filtered ? SIZE_MAX : max);
      if (filtered) {
        std::vector<uint32_t> areas(out.size());
        std::transform(out.begin(), out.end(), areas.begin(), area);
        std::erase_if(before, [&](const City* c) {
          return std::find(areas.begin(), areas.end(), area(c)) == areas.end();
        });
      }
      if (before.empty()) break;
      if (before.size() > max) before.resize(max);
      out = std::move(before);
    }
    m.Partial = m.Partial || i > 0;
    break;
  }
  if (out.empty()) m.Partial = false;
  return m;
}

std::vector<std::vector<std::string>> CityIndex::QueryParts(std::string_view utf8Query) {
  std::vector<Words> parts;
  Words first = FoldWords(utf8Query.substr(0, std::min(utf8Query.find(','), utf8Query.size())));
  if (!first.empty()) parts.push_back(std::move(first));
  bool droppedPostcode = false;
  std::vector<Words> address = AddressParts(utf8Query, droppedPostcode);
  constexpr std::size_t kMaxParts = 8;
  const std::size_t skip = address.size() > kMaxParts ? address.size() - kMaxParts : 0;
  parts.insert(parts.end(),
               std::make_move_iterator(address.begin() + static_cast<std::ptrdiff_t>(skip)),
               std::make_move_iterator(address.end()));
  return parts;
}

}  // namespace geocode
