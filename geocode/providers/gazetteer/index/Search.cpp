#include "geocode/providers/gazetteer/index/Search.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "geocode/providers/gazetteer/index/Fold.h"
#include "geocode/providers/gazetteer/index/Geo.h"
#include "geocode/providers/gazetteer/index/SearcherOpen.h"

namespace gazetteer {

namespace fs = std::filesystem;

Searcher::Searcher(fs::path indexPath) : fPath(std::move(indexPath)) {}
Searcher::~Searcher() = default;

Searcher::Open* Searcher::Current() {
  struct stat st {};
  if (::stat(fPath.c_str(), &st) != 0) {
    fOpen.reset();
    return nullptr;
  }
  if (fOpen && fOpen->device == st.st_dev && fOpen->inode == st.st_ino &&
      fOpen->modified.tv_sec == st.st_mtim.tv_sec &&
      fOpen->modified.tv_nsec == st.st_mtim.tv_nsec) {
    return fOpen.get();
  }
  fOpen.reset();
  {
    Database check(fPath, true);
    CheckSchema(check);
  }
  fOpen = std::make_unique<Open>(fPath, st.st_dev, st.st_ino, st.st_mtim);
  // Numbered across every searcher of the process, so that no two opened files share one.
  static std::atomic<uint64_t> opened{0};
  fGeneration = ++opened;
  return fOpen.get();
}

uint64_t Searcher::Generation() {
  const std::lock_guard lock(fMutex);
  Current();
  return fGeneration;
}

bool ReadHit(Searcher::Open& o, int64_t id, Hit& h, Numbers* numbers, std::size_t house) {
  Statement& s = o.entry;
  s.Bind(1, id);
  bool found = s.Step();
  if (found) {
    const int64_t kind = s.Int(0);
    h.kind = static_cast<Kind>(kind);
    h.name = s.Text(1);
    h.housenumber = s.Text(2);
    h.street = s.Text(3);
    h.postcode = s.Text(4);
    h.city = s.Text(5);
    h.region = s.Text(6);
    h.country = s.Text(7);
    h.countryName = s.Text(8);
    h.timezone = s.Text(9);
    h.lat = s.Real(10);
    h.lon = s.Real(11);
    h.importance = s.Real(12);
    h.licence = s.Text(13);
    h.sourceKind = s.Text(14);
    if (numbers != nullptr) *numbers = {s.Int(15), s.Int(16), s.Int(17), s.Text(18)};
    if (kind == kHousesKind) {
      std::vector<House> houses;
      try {
        houses = UnpackHouses(s.Blob(19));
      } catch (...) {
        s.Reset();
        throw;
      }
      found = house < houses.size();
      if (found) {
        h.kind = Kind::Address;
        h.housenumber = std::move(houses[house].number);
        h.lat = houses[house].lat;
        h.lon = houses[house].lon;
      }
    }
    switch (h.kind) {
      case Kind::Address:
        h.precision = Precision::Rooftop;
        break;
      case Kind::Street:
      case Kind::Poi:
        h.precision = Precision::GeometricCenter;
        break;
      case Kind::Interpolation:
        h.precision = Precision::RangeInterpolated;
        break;
      case Kind::Settlement:
      case Kind::Postcode:
        h.precision = Precision::Approximate;
        break;
    }
  }
  s.Reset();
  return found;
}

namespace {

template <typename Unpack>
auto ReadPacked(Searcher::Open& o, int64_t id, Unpack unpack) {
  Statement& s = o.houses;
  s.Bind(1, id);
  decltype(unpack(std::string_view())) out;
  try {
    if (s.Step()) out = unpack(s.Blob(0));
  } catch (...) {
    s.Reset();
    throw;
  }
  s.Reset();
  return out;
}

}  // namespace

std::vector<House> ReadHouses(Searcher::Open& o, int64_t id) {
  return ReadPacked(o, id, UnpackHouses);
}

std::vector<std::pair<double, double>> ReadHousePoints(Searcher::Open& o, int64_t id) {
  return ReadPacked(o, id, HousePoints);
}

namespace {

using Words = std::vector<std::string>;

bool HasDigit(const std::string& w) {
  return std::any_of(w.begin(), w.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// An FTS5 query asking for every word; the last may be the start of a word, as typed so far.
std::string MatchQuery(const Words& words, bool lastIsPrefix) {
  std::string q;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!q.empty()) q += ' ';
    q += '"' + words[i] + '"';  // folded words hold no quotes
    if (i + 1 == words.size() && lastIsPrefix) q += '*';
  }
  return q;
}

Words Split(const std::string& folded) {
  Words out;
  std::size_t start = 0;
  while (start < folded.size()) {
    const std::size_t sp = std::min(folded.find(' ', start), folded.size());
    if (sp > start) out.push_back(folded.substr(start, sp - start));
    start = sp + 1;
  }
  return out;
}

// How well a name's own words are taken by the query: (left over, matched by prefix only), or
// nullopt when the query matched only the words that place it ("Madrid" names no street there).
std::optional<std::pair<int, int>> Coverage(const Words& own, const Words& query,
                                            bool lastIsPrefix) {
  int left = 0, prefixOnly = 0;
  for (const std::string& w : own) {
    bool whole = false, prefix = false;
    for (std::size_t i = 0; i < query.size(); ++i) {
      if (w == query[i]) whole = true;
      if (lastIsPrefix && i + 1 == query.size() && w.starts_with(query[i])) prefix = true;
    }
    if (whole) continue;
    if (prefix) {
      ++prefixOnly;
    } else {
      ++left;
    }
  }
  if (static_cast<std::size_t>(left) == own.size()) return std::nullopt;
  return std::make_pair(left, prefixOnly);
}

// What the full-text index looks up and what is checked in the rows it gives. When a word is
// in no more rows than a look-up reads, those rows are all there is: the commoner words ("calle"
// is in half of them), and a start of a word that many words have, are checked in the rows
// instead of reading their long lists, with the same rows found.
struct Plan {
  std::string match;
  Words checks;
  bool lastCheckIsPrefix = false;
};

Plan MakePlan(Searcher::Open& o, const Words& query, bool lastIsPrefix) {
  std::vector<int64_t> docs(query.size(), 0);
  int64_t rarest = INT64_MAX;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const bool prefix = lastIsPrefix && i + 1 == query.size();
    Statement& count = prefix ? o.prefixTerms : o.terms;
    count.Bind(1, query[i]);
    if (prefix) count.Bind(2, query[i] + '\xff');  // past every word that starts so
    docs[i] = count.Step() ? count.Int(0) : 0;
    // The words that start so are counted up to a bound: more is as good as too many.
    if (prefix && count.Int(1) >= kPrefixTerms) docs[i] = INT64_MAX;
    count.Reset();
    rarest = std::min(rarest, docs[i]);
  }
  // A start of a word that no longer word has is that word: looked up whole, it finds the same
  // rows without the full-text table gathering every word that starts so, segment by segment.
  bool matchPrefix = lastIsPrefix;
  if (lastIsPrefix && docs.back() != INT64_MAX) {
    Statement& whole = o.terms;
    whole.Bind(1, query.back());
    matchPrefix = !(whole.Step() && whole.Int(0) == docs.back());
    whole.Reset();
  }
  if (rarest > kMatchRows) return {MatchQuery(query, matchPrefix), {}, false};
  // A list this short costs less to read along than the rows it would leave out.
  constexpr int64_t kJoined = 4 * kMatchRows;
  std::vector<bool> join(query.size());
  std::size_t joined = 0;
  for (std::size_t i = 0; i < query.size(); ++i) {
    join[i] = docs[i] <= kJoined;
    joined += join[i] ? 1U : 0U;
  }
  // A word alone leaves every row of its list to be read and checked, and a row costs about
  // what a hundred of another whole word's list do (a start of a word costs more: the lists of
  // all the words that start so are gathered first). The commonest words are still left out:
  // after two words, few rows are left to check.
  constexpr int64_t kListRowsPerRow = 100;
  if (joined == 1) {
    std::size_t best = query.size();
    for (std::size_t i = 0; i < query.size(); ++i) {
      const bool whole = !(lastIsPrefix && matchPrefix && i + 1 == query.size());
      if (!join[i] && whole && docs[i] / kListRowsPerRow <= rarest &&
          (best == query.size() || docs[i] < docs[best])) {
        best = i;
      }
    }
    if (best < query.size()) join[best] = true;
  }
  Plan p;
  Words looked;
  bool lookedPrefix = false;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const bool prefix = lastIsPrefix && i + 1 == query.size();
    if (join[i]) {
      looked.push_back(query[i]);
      lookedPrefix = prefix && matchPrefix;
    } else {
      p.checks.push_back(query[i]);
      p.lastCheckIsPrefix = prefix;
    }
  }
  p.match = MatchQuery(looked, lookedPrefix);
  return p;
}

bool WordMatches(std::string_view w, const std::string& q, bool start) {
  return start ? w.starts_with(q) : w == q;
}

bool HasWord(const Words& words, const std::string& q, bool start) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return WordMatches(w, q, start); });
}

// The same for the words of a folded text, without making them.
bool HasWord(std::string_view folded, const std::string& q, bool start) {
  for (std::size_t at = 0; at < folded.size();) {
    const std::size_t end = std::min(folded.find(' ', at), folded.size());
    if (end > at && WordMatches(folded.substr(at, end - at), q, start)) return true;
    at = end + 1;
  }
  return false;
}

// Whether the row's words (its own and its context's) have each of the plan's checked words.
bool PassesChecks(const Plan& p, const std::string& own, const std::string& ctx) {
  for (std::size_t i = 0; i < p.checks.size(); ++i) {
    const bool prefix = p.lastCheckIsPrefix && i + 1 == p.checks.size();
    if (!HasWord(own, p.checks[i], prefix) && !HasWord(ctx, p.checks[i], prefix)) return false;
  }
  return true;
}

// Whether `words` have every word of the query, the last as a start of a word when `prefix`:
// the full-text match, for one house of a street's row.
bool HasAll(const Words& words, const Words& query, bool prefix) {
  for (std::size_t i = 0; i < query.size(); ++i) {
    const bool start = prefix && i + 1 == query.size();
    const std::string& q = query[i];
    if (std::none_of(words.begin(), words.end(),
                     [&](const std::string& w) { return start ? w.starts_with(q) : w == q; })) {
      return false;
    }
  }
  return true;
}

struct PairHash {
  std::size_t operator()(const std::pair<int64_t, std::size_t>& p) const {
    return std::hash<int64_t>{}(p.first) * 31 + p.second;
  }
};

struct Candidate {
  int64_t entry;
  std::size_t house;  // one more than the house's place in its street's list; 0 for none
  int left, prefixOnly;
  int64_t rank;
};

// The point `number` stands at along an interpolation line, when it is in its range.
bool Interpolate(const Numbers& n, int64_t number, double& lat, double& lon) {
  const int64_t lo = std::min(n.first, n.last), hi = std::max(n.first, n.last);
  if (number < lo || number > hi || n.first == n.last) return false;
  if (n.step == 2 && (number - n.first) % 2 != 0) return false;
  std::vector<std::pair<double, double>> points;
  for (std::size_t start = 0; start < n.line.size();) {
    const std::size_t end = std::min(n.line.find(';', start), n.line.size());
    const std::string_view p(n.line.data() + start, end - start);
    const std::size_t sp = p.find(' ');
    double a = 0, b = 0;
    if (sp == std::string_view::npos ||
        std::from_chars(p.data(), p.data() + sp, a).ec != std::errc() ||
        std::from_chars(p.data() + sp + 1, p.data() + p.size(), b).ec != std::errc()) {
      return false;
    }
    points.emplace_back(a, b);
    start = end + 1;
  }
  if (points.size() < 2) return false;
  std::vector<double> at{0};
  for (std::size_t i = 1; i < points.size(); ++i) {
    at.push_back(at.back() + DistanceKm(points[i - 1].first, points[i - 1].second, points[i].first,
                                        points[i].second));
  }
  const double target =
      at.back() * static_cast<double>(number - n.first) / static_cast<double>(n.last - n.first);
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (target <= at[i] || i + 1 == points.size()) {
      const double span = at[i] - at[i - 1];
      const double f = span > 0 ? std::clamp((target - at[i - 1]) / span, 0.0, 1.0) : 0;
      lat = points[i - 1].first + f * (points[i].first - points[i - 1].first);
      lon = points[i - 1].second + f * (points[i].second - points[i - 1].second);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Hit> Searcher::Search(std::string_view utf8Query, std::size_t max) {
  std::vector<Hit> out;
  const Words words = FoldWords(utf8Query);
  if (words.empty() || max == 0) return out;
  const std::lock_guard lock(fMutex);
  Open* o = Current();
  if (o == nullptr) return out;
  // A word still being typed is the start of a name; numbers and finished words are whole.
  const bool typing =
      !utf8Query.empty() && std::isalnum(static_cast<unsigned char>(utf8Query.back())) != 0;

  // Addresses answer only for their own number: a query with a number dropped finds streets.
  const auto find = [&](const Words& query, bool interpolatedOnly, bool addresses) {
    const bool prefix = typing && !HasDigit(query.back()) && query.back().size() >= 2;
    const Plan plan = MakePlan(*o, query, prefix);
    o->match.Bind(1, plan.match);
    std::unordered_map<std::pair<int64_t, std::size_t>, Candidate, PairHash> best;
    const auto consider = [&](const Candidate& c) {
      auto [it, added] = best.try_emplace({c.entry, c.house}, c);
      if (!added && std::make_pair(c.left, c.prefixOnly) <
                        std::make_pair(it->second.left, it->second.prefixOnly)) {
        it->second = c;
      }
    };
    // A street's houses, read once however many of its name rows match. Each house counts as a
    // row of the look-up's limit, as when every address had a row.
    std::unordered_map<int64_t, std::vector<House>> houses;
    int64_t rowsLeft = kMatchRows;
    while (rowsLeft > 0 && o->match.Step()) {
      const int64_t tagKind = o->match.Int(2) % kNameTagKinds;
      const auto kind = static_cast<Kind>(tagKind);
      if ((kind == Kind::Interpolation) != interpolatedOnly) continue;
      if ((kind == Kind::Address || tagKind == kHousesKind) && !addresses) continue;
      const std::string own = o->match.Text(0);
      const int64_t id = o->match.Int(1);
      if (tagKind == kHousesKind) {
        // The row has the words of all its houses; each house must have the query's own.
        const Words name = Split(own), context = Split(o->match.Text(4));
        // No house is taken when the query has none of the row's own words and numbers, or
        // misses a word the row has nowhere: its list is not read then.
        Words row = Split(o->match.Text(5));
        row.insert(row.end(), name.begin(), name.end());
        if (!Coverage(row, query, prefix)) continue;
        row.insert(row.end(), context.begin(), context.end());
        if (!HasAll(row, query, prefix)) continue;
        auto [it, added] = houses.try_emplace(id);
        if (added) it->second = ReadHouses(*o, id);
        rowsLeft -= static_cast<int64_t>(it->second.size());
        // The query's words the street's name and context have not: each house must have them.
        std::vector<std::size_t> forHouse;
        for (std::size_t i = 0; i < query.size(); ++i) {
          const bool start = prefix && i + 1 == query.size();
          if (!HasWord(name, query[i], start) && !HasWord(context, query[i], start)) {
            forHouse.push_back(i);
          }
        }
        for (std::size_t k = 0; k < it->second.size(); ++k) {
          const std::string& folded = it->second[k].folded;
          if (!std::all_of(forHouse.begin(), forHouse.end(), [&](std::size_t i) {
                return HasWord(folded, query[i], prefix && i + 1 == query.size());
              })) {
            continue;
          }
          Words has = Split(folded);
          has.insert(has.end(), name.begin(), name.end());
          const auto coverage = Coverage(has, query, prefix);
          if (!coverage) continue;
          consider({id, k + 1, coverage->first, coverage->second, o->match.Int(3)});
        }
        continue;
      }
      if (!PassesChecks(plan, own, o->match.Text(4))) continue;
      const auto coverage = Coverage(Split(own), query, prefix);
      if (!coverage) continue;
      const auto [left, prefixOnly] = *coverage;
      consider({id, 0, left, prefixOnly, o->match.Int(3)});
    }
    o->match.Reset();
    std::vector<Candidate> ranked;
    ranked.reserve(best.size());
    for (const auto& [key, c] : best) ranked.push_back(c);
    const auto better = [](const Candidate& a, const Candidate& b) {
      if (a.left != b.left) return a.left < b.left;
      if (a.prefixOnly != b.prefixOnly) return a.prefixOnly < b.prefixOnly;
      if (a.rank != b.rank) return a.rank > b.rank;
      return std::make_pair(a.entry, a.house) < std::make_pair(b.entry, b.house);
    };
    const std::size_t keep = std::min(max, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                      ranked.end(), better);
    std::vector<Hit> found;
    for (std::size_t i = 0; i < keep; ++i) {
      Hit h;
      if (ReadHit(*o, ranked[i].entry, h, nullptr, ranked[i].house - (ranked[i].house > 0))) {
        found.push_back(std::move(h));
      }
    }
    return found;
  };

  out = find(words, false, true);
  if (!out.empty()) return out;

  // A house number not in the data: between the ends of an interpolation way, else the street.
  Words rest;
  std::vector<int64_t> numbers;
  for (const std::string& w : words) {
    int64_t n = 0;
    const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
    if (r.ec == std::errc() && r.ptr == w.data() + w.size()) {
      numbers.push_back(n);
    } else {
      rest.push_back(w);
    }
  }
  if (!numbers.empty() && !rest.empty()) {
    const Plan plan = MakePlan(*o, rest, false);
    o->match.Bind(1, plan.match);
    std::vector<int64_t> ids;
    while (o->match.Step()) {
      if (o->match.Int(2) % kNameTagKinds == static_cast<int64_t>(Kind::Interpolation) &&
          PassesChecks(plan, o->match.Text(0), o->match.Text(4))) {
        ids.push_back(o->match.Int(1));
      }
    }
    o->match.Reset();
    for (const int64_t id : ids) {
      Hit h;
      Numbers n;
      if (!ReadHit(*o, id, h, &n) || h.kind != Kind::Interpolation) continue;
      for (const int64_t number : numbers) {
        if (!Interpolate(n, number, h.lat, h.lon)) continue;
        h.housenumber = std::to_string(number);
        h.name = h.street;
        out.push_back(h);
        break;
      }
      if (out.size() == max) break;
    }
    if (!out.empty()) return out;
  }

  // Fewer words: without the numbers, then from the front (the street goes first), then from
  // the back (the region goes last).
  std::vector<Words> tries;
  if (!numbers.empty() && !rest.empty()) tries.push_back(rest);
  for (std::size_t drop = 1; drop < words.size(); ++drop) {
    tries.emplace_back(words.begin() + static_cast<std::ptrdiff_t>(drop), words.end());
    tries.emplace_back(words.begin(), words.end() - static_cast<std::ptrdiff_t>(drop));
  }
  for (const Words& t : tries) {
    const bool keepsNumbers = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
      return !HasDigit(w) || std::find(t.begin(), t.end(), w) != t.end();
    });
    out = find(t, false, keepsNumbers);
    if (out.empty()) continue;
    for (Hit& h : out) h.partial = true;
    return out;
  }
  return out;
}

}  // namespace gazetteer
