#pragma once
// Distances on the Earth for the index's nearest-point questions.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace gazetteer {

inline constexpr double kPi = 3.14159265358979323846;

// Great-circle distance in kilometres on a sphere of the Earth's mean radius.
inline double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthRadiusKm = 6371.0088;
  const auto rad = [](double d) { return d * kPi / 180.0; };
  const double s1 = std::sin(rad(lat2 - lat1) / 2);
  const double s2 = std::sin(rad(lon2 - lon1) / 2);
  const double a = s1 * s1 + std::cos(rad(lat1)) * std::cos(rad(lat2)) * s2 * s2;
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

// The index's grid of points: cells of a hundredth of a degree, numbered row by row of latitude
// so that the cells of a row between two longitudes are one range of numbers.
inline constexpr int64_t kCellsPerDegree = 100;
inline int64_t CellRow(double lat) {
  return static_cast<int64_t>(std::floor(std::clamp(lat + 90, 0.0, 180.0) * kCellsPerDegree));
}
inline int64_t CellColumn(double lon) {
  return static_cast<int64_t>(std::floor(std::clamp(lon + 180, 0.0, 360.0) * kCellsPerDegree));
}
inline int64_t CellNumber(int64_t row, int64_t column) {
  return row * (360 * kCellsPerDegree + 1) + column;
}

}  // namespace gazetteer
