#pragma once
// A window on the stand-in service with a chosen provider and tile address, and reading the
// Leaflet page back.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "tests/app/AppTestSupport.h"
#include "tools/standin/StandInServer.h"

namespace apptest {

struct WindowWithProvider {
  // Lookups and the Google map script go to a fresh stand-in; tiles to `tileUrl`.
  WindowWithProvider(const char* provider, const QString& tileUrl);
  ~WindowWithProvider();
  WindowWithProvider(const WindowWithProvider&) = delete;
  WindowWithProvider& operator=(const WindowWithProvider&) = delete;

  std::unique_ptr<standin::StandInServer> server;
  std::unique_ptr<TForm1> form;
};

// Waits until the page shown has its map (either page).
bool WaitForAnyMap(TForm1& form, int timeoutMs = 60000);

// A Leaflet marker as MarkerInfo has it (the title is its tooltip), and what only that page
// draws: whether it is the selected one, and its popup's text once bound.
struct LeafletMarker : MarkerInfo {
  bool selected = false;
  QString popup;
};
std::vector<LeafletMarker> LeafletMarkers(TForm1& form);

// Centre and zoom of the Leaflet map.
using LeafletView = apptest::MapView;
LeafletView LeafletCentre(TForm1& form);

// The place in the page's own coordinates (CSS pixels) where marker `index` is drawn, for
// a click with the mouse; either page.
QPoint MarkerPoint(TForm1& form, int index);
// Clicks into the map view at `point` as the mouse does.
void ClickMap(TForm1& form, QPoint point, Qt::MouseButton button = Qt::LeftButton);

}  // namespace apptest
