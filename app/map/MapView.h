#pragma once
// What the window asks of its map, whichever page draws it: the three calls of the map page,
// plus selecting a marker, fitting the view to the markers and hearing of marker clicks. The
// Google provider gets the Google page (its results may only be shown on a Google map); the
// others get the Leaflet page. Every call is a script call through RunMapScript, so errors and
// time-outs are those of the Google page.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/map/MapKind.h"
#include "geocode/Place.h"
#include "rtl/UString.h"

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace ui {

class MapScriptQueue;

// What the page reports back; only this is exposed to the page's script.
class MapClickBridge : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::function<void(int index)> onClick;
  std::function<void(int index)> onMarkerMenu;
  std::function<void(double lat, double lon)> onMapMenu;
  std::function<void(int row)> onBatchClick;
  std::function<void(int row, double lat, double lon)> onBatchMoved;

 public slots:
  void markerClicked(int index);
  void markerMenu(int index);            // a right-click in a marker's popup
  void mapMenu(double lat, double lon);  // a right-click elsewhere on the map
  // A batch's marker (BatchMapLayer) clicked, or dragged and dropped at (lat, lon).
  void batchMarkerClicked(int row);
  void batchMarkerMoved(int row, double lat, double lon);
};

class MapView {
 public:
  explicit MapView(QWebEngineView& view);
  ~MapView();
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  // Loads the page for `kind` into the view, replacing the one shown; it does not wait.
  void Load(MapKind kind, const MapPageSettings& settings);
  MapKind Kind() const { return fKind; }
  // Changes the places' credit on a Leaflet page already shown (see MapPageSettings).
  void SetDataCredit(const std::string& credit);
  QWebEnginePage* Page() const { return fPage.get(); }
  // The page shown has loaded and its script calls can be made.
  bool Loaded() const { return fPage && fLoaded; }

  // Runs one of the page's functions after the search's markers still on their way; the
  // scripts of a list are sent together and waited for once.
  void Call(const rtl::UString& script);
  void CallAll(const std::vector<rtl::UString>& scripts);

  // No markers and no open popup, once the page has loaded; a page still loading has none.
  void ClearPlaces();
  // Nothing selected and no popup open, once the page has loaded.
  void ClosePopups();
  void DeleteMarkers();
  // Markers after the first of a run are sent without waiting for each (MapScriptQueue); the
  // next other call, or FlushMarkers, waits for them and raises the first failure.
  void MakeMarker(const rtl::UString& lat, const rtl::UString& lng, const rtl::UString& title);
  void FlushMarkers();
  void CenterMap(const rtl::UString& lat, const rtl::UString& lng);

  // After the markers are made: their popups (address and coordinates) and click reports.
  void LinkMarkers();
  // Draws marker `index` distinct from the others (-1: none).
  void SelectMarker(int index);
  void FitToMarkers();
  void FitBounds(const TGeoBounds& bounds);

  // What the page reported, delivered from the event loop afterwards: a click on marker
  // `index`, a right-click in its popup, a right-click on the map at a point on the earth.
  std::function<void(int index)> OnMarkerClick;
  std::function<void(int index)> OnMarkerMenu;
  std::function<void(double lat, double lon)> OnMapMenu;
  // The batch layer's: each time a page has loaded, and what the page reports of its markers
  // (a row the page names, a point on the earth).
  std::function<void()> OnLoaded;
  std::function<void(int row)> OnBatchMarkerClick;
  std::function<void(int row, double lat, double lon)> OnBatchMarkerMoved;

 private:
  QWebEngineView& fView;
  MapKind fKind = MapKind::Google;
  bool fLoaded = false;
  std::unique_ptr<QWebEngineProfile> fLeafletProfile;  // outlives the pages made with it
  std::unique_ptr<MapClickBridge> fBridge;
  std::unique_ptr<QWebChannel> fChannel;
  std::unique_ptr<QWebEnginePage> fPage;
  std::unique_ptr<MapScriptQueue> fMarkers;  // the markers sent since the first of a run
};

}  // namespace ui
