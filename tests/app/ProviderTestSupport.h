#pragma once
// A window on the stand-in service with a chosen provider and tile address, and reading the
// Leaflet page back.
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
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

struct LeafletMarker {
  QString title;  // the marker's tooltip
  double lat = 0;
  double lng = 0;
  bool onMap = false;
  bool selected = false;
  QString popup;  // the popup's text, once bound
};
std::vector<LeafletMarker> LeafletMarkers(TForm1& form);

// Centre and zoom of the Leaflet map.
struct LeafletView {
  double lat = 0;
  double lng = 0;
  int zoom = 0;
};
LeafletView LeafletCentre(TForm1& form);

// The place in the page's own coordinates (CSS pixels) where marker `index` is drawn, for
// a click with the mouse; either page.
QPoint MarkerPoint(TForm1& form, int index);
// Clicks into the map view at `point` as the mouse does.
void ClickMap(TForm1& form, QPoint point);

}  // namespace apptest
