#pragma once
// The house numbers of one street (inside the library only): a street's addresses are one
// entries row, one name row and a packed list, instead of a row of each for every house.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gazetteer {

// The entries and cells rows of a street's houses have this kind; never a Hit's.
inline constexpr int64_t kHousesKind = 6;

struct House {
  std::string number;  // as tagged
  std::string folded;  // its words, as the names table would hold them
  double lat = 0, lon = 0;
};

// Each house as its number's length and bytes, its folded words' length plus one and bytes (0
// alone when they are the number itself), then latitude and longitude as the doubles' 8 bytes:
// the exact points, read back as they were written.
void PackHouse(std::string& out, const House& h);
// The houses of `packed`; raises IndexError when it is not such a list.
std::vector<House> UnpackHouses(std::string_view packed);
// Their points alone, in the same order, for what is here to read no numbers.
std::vector<std::pair<double, double>> HousePoints(std::string_view packed);

}  // namespace gazetteer
