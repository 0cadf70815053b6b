#pragma once
// The rows of a batch on the map: one marker per row that has coordinates, coloured by how
// sure its answer is, clustered on the Leaflet page. The layer lives beside the search's
// markers (DeleteMarkers leaves it alone) and is drawn again when the page is reloaded.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ui {

class MapView;

enum class BatchMark { kFound, kDoubtful, kFailed, kManual };

struct BatchPoint {
  int row = 0;  // the row's index in the batch
  double lat = 0;
  double lon = 0;
  BatchMark mark = BatchMark::kFound;
  std::string title;  // UTF-8, shown as plain text (the row's address)
};

class BatchMapLayer {
 public:
  explicit BatchMapLayer(MapView& map);
  ~BatchMapLayer();
  BatchMapLayer(const BatchMapLayer&) = delete;
  BatchMapLayer& operator=(const BatchMapLayer&) = delete;

  void Clear();
  // Rows not shown yet are added; rows already shown are moved and recoloured. A point with a
  // negative row or off the earth is refused before anything changes (rtl::Exception).
  void Add(const std::vector<BatchPoint>& points);
  void Remove(int row);
  // Shows row `row`'s marker selected (its cluster opened); -1: none.
  void Select(int row);
  void FitToAll();
  std::size_t Size() const;

  // What the user did on the map, delivered from the event loop.
  std::function<void(int row)> OnClick;
  // A marker dragged and dropped: the layer keeps it there (its mark is the owner's to change
  // through Add).
  std::function<void(int row, double lat, double lon)> OnMoved;

  // Rows a script call carries at most: a few hundred kilobytes of script.
  static constexpr std::size_t kChunkRows = 5000;

 private:
  // Sends `rows` (shown ones) to the page in chunks.
  void Draw(const std::vector<int>& rows);
  void Redraw();

  MapView& fMap;
  std::map<int, BatchPoint> fPoints;
  int fSelected = -1;
};

}  // namespace ui
