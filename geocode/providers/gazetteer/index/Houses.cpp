/*
 * Turns a street's houses into one byte string and back. PackHouse appends one record to the
 * caller's string, so a list is records end to end with no count or separator. Both readers walk
 * it with a Reader until nothing is left, so they must take the fields in exactly the order
 * PackHouse puts them.
 */
#include "geocode/providers/gazetteer/index/Houses.h"

#include <cstring>

#include "geocode/providers/gazetteer/index/Store.h"

namespace gazetteer {

namespace {

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
void PutLength(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

void PutDouble(std::string& out, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.append(bytes, sizeof v);
}

[[noreturn]] void Broken() {
  throw IndexError(IndexFailure::kIndex, std::string(),
                   "the offline index holds a damaged list of house numbers; import the data "
                   "again");
}

class Reader {
 public:
  explicit Reader(std::string_view s) : fRest(s) {}
  bool Done() const { return fRest.empty(); }
  std::string_view Bytes() { return Take(Length()); }
  std::size_t Length() {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      // At most five bytes make a length, so a damaged run of high bits ends here.
      if (fRest.empty() || shift > 28) Broken();
      const auto b = static_cast<unsigned char>(fRest.front());
      fRest.remove_prefix(1);
      n |= static_cast<std::size_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return n;
  }
  double Double() {
    double v = 0;
    std::memcpy(&v, Take(sizeof v).data(), sizeof v);
    return v;
  }
  std::string_view Take(std::size_t n) {
    // Checked first because substr would quietly return fewer bytes, and Double would then copy
    // past them.
    if (n > fRest.size()) Broken();
    const std::string_view out = fRest.substr(0, n);
    fRest.remove_prefix(n);
    return out;
  }

 private:
  std::string_view fRest;
};

}  // namespace

void PackHouse(std::string& out, const House& h) {
  PutLength(out, h.number.size());
  out += h.number;
  const bool same = h.folded == h.number;
  // The added one keeps an empty folded text (1) apart from "same as the number" (0).
  PutLength(out, same ? 0 : h.folded.size() + 1);
  if (!same) out += h.folded;
  PutDouble(out, h.lat);
  PutDouble(out, h.lon);
}

std::vector<House> UnpackHouses(std::string_view packed) {
  std::vector<House> out;
  Reader r(packed);
  while (!r.Done()) {
    House h;
    h.number = r.Bytes();
    const std::size_t folded = r.Length();
    h.folded = folded == 0 ? h.number : std::string(r.Take(folded - 1));
    h.lat = r.Double();
    h.lon = r.Double();
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<std::pair<double, double>> HousePoints(std::string_view packed) {
  std::vector<std::pair<double, double>> out;
  Reader r(packed);
  while (!r.Done()) {
    r.Bytes();
    const std::size_t folded = r.Length();
    if (folded > 0) r.Take(folded - 1);
    // Read before the call, since the order in which arguments are evaluated is not fixed.
    const double lat = r.Double();
    out.emplace_back(lat, r.Double());
  }
  return out;
}

}  // namespace gazetteer
