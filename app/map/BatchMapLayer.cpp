#include "app/map/BatchMapLayer.h"

#include <algorithm>

#include "app/map/MapView.h"

namespace ui {

BatchMapLayer::BatchMapLayer(MapView& map) : fMap(map) {}
BatchMapLayer::~BatchMapLayer() = default;

void BatchMapLayer::Clear() { fPoints.clear(); }

void BatchMapLayer::Add(const std::vector<BatchPoint>& points) {
  for (const BatchPoint& p : points) {
    auto at = std::find_if(fPoints.begin(), fPoints.end(),
                           [&](const BatchPoint& q) { return q.row == p.row; });
    if (at != fPoints.end()) {
      *at = p;
    } else {
      fPoints.push_back(p);
    }
  }
}

void BatchMapLayer::Remove(int row) {
  std::erase_if(fPoints, [&](const BatchPoint& q) { return q.row == row; });
}

void BatchMapLayer::Select(int row) { (void)row; }
void BatchMapLayer::FitToAll() {}
std::size_t BatchMapLayer::Size() const { return fPoints.size(); }

}  // namespace ui
