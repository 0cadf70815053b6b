/*
 * Measures distances between points given in degrees and finds which stored point lies nearest to
 * a given one. Add turns a latitude and longitude into a unit vector in a shared cloud, Build
 * indexes that cloud in a k-d tree, and Nearest converts its query the same way before asking the
 * tree. A point added after Build needs another Build before it can be relied on.
 */
#include "geocode/providers/gazetteer/PointIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nanoflann.hpp>
#include <vector>

namespace geocode {
namespace {

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }

std::array<double, 3> OnUnitSphere(double lat, double lon) {
  const double la = Radians(lat), lo = Radians(lon);
  return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

struct Cloud {
  std::vector<std::array<double, 3>> Points;
  std::size_t kdtree_get_point_count() const { return Points.size(); }
  double kdtree_get_pt(uint32_t idx, std::size_t dim) const { return Points[idx][dim]; }
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    // False leaves nanoflann to compute the bounding box from the points.
    return false;
  }
};

}  // namespace

double GreatCircleKm(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = Radians(lat2 - lat1);
  const double dLon = Radians(lon2 - lon1);
  const double s1 = std::sin(dLat / 2);
  const double s2 = std::sin(dLon / 2);
  const double a = s1 * s1 + std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * s2 * s2;
  // Rounding can push a just past 1 for opposite points, where asin would give NaN.
  return 2 * kEarthRadiusKm * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

namespace cityindex {

struct PointIndex::Tree {
  using Index =
      nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud, 3>;
  Cloud Points;
  // Refers to Points, so it is declared after it and destroyed first.
  std::unique_ptr<Index> Spatial;
};

PointIndex::PointIndex() : fTree(std::make_unique<Tree>()) {}
PointIndex::~PointIndex() = default;

void PointIndex::Add(double lat, double lon) {
  fTree->Points.Points.push_back(OnUnitSphere(lat, lon));
}

void PointIndex::Build() {
  // The constructor also builds the tree; 10 is the most points a leaf holds.
  fTree->Spatial = std::make_unique<Tree::Index>(3, fTree->Points,
                                                 nanoflann::KDTreeSingleIndexAdaptorParams(10));
}

std::optional<uint32_t> PointIndex::Nearest(double lat, double lon) const {
  if (!fTree->Spatial || fTree->Points.Points.empty()) return std::nullopt;
  const std::array<double, 3> p = OnUnitSphere(lat, lon);
  uint32_t index = 0;
  double distance = 0;
  if (fTree->Spatial->knnSearch(p.data(), 1, &index, &distance) == 0) return std::nullopt;
  return index;
}

}  // namespace cityindex
}  // namespace geocode
