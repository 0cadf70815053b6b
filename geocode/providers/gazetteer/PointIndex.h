#pragma once
// The cities' points for the nearest one to a point, through a k-d tree (nanoflann) over
// points on the unit sphere: the nearest by straight-line distance is the nearest by
// great-circle distance, at the poles and across the antimeridian alike.
#include <cstdint>
#include <memory>
#include <optional>

namespace geocode {

// Great-circle distance in kilometres on a sphere of the Earth's mean radius.
double GreatCircleKm(double lat1, double lon1, double lat2, double lon2);

namespace cityindex {

class PointIndex {
 public:
  PointIndex();
  ~PointIndex();
  PointIndex(const PointIndex&) = delete;
  PointIndex& operator=(const PointIndex&) = delete;

  // A point's number is the count of those added before it.
  void Add(double lat, double lon);
  // Builds the tree, once every point is in.
  void Build();
  // The number of the point nearest to (lat, lon); none without points or before Build.
  std::optional<uint32_t> Nearest(double lat, double lon) const;

 private:
  struct Tree;
  std::unique_ptr<Tree> fTree;
};

}  // namespace cityindex
}  // namespace geocode
