#include "tests/app/ProviderTestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "FormControls.h"
#include "tests/app/AppTestSupport.h"

namespace apptest {

WindowWithProvider::WindowWithProvider(const char* provider, const QString& tileUrl) {
  server = std::make_unique<standin::StandInServer>(FixtureDir(), WwwDir());
  server->Start();
  SetEnv("GEODEMO_SERVICE_URL", server->BaseUrl().c_str());
  SetEnv("GEODEMO_MAPS_URL", server->BaseUrl().c_str());
  SetEnv("GEODEMO_NOMINATIM_URL", server->BaseUrl().c_str());
  SetEnv("GEODEMO_TILE_URL", tileUrl.toUtf8().constData());
  SetEnv("GEODEMO_PROVIDER", provider);
  form = std::make_unique<TForm1>();
  form->show();
  // From here on, code that reads the environment again gets these values, not the ones this
  // window started with; a test that makes it do so must set them anew.
  SetEnv("GEODEMO_PROVIDER", "google");
  SetEnv("GEODEMO_TILE_URL", "http://127.0.0.1:9/{z}/{x}/{y}.png");
  SetEnv("GEODEMO_NOMINATIM_URL", "http://127.0.0.1:9");
}

WindowWithProvider::~WindowWithProvider() {
  // The form goes first, so its page never outlives the server it loads from.
  form.reset();
  server.reset();
}

bool WaitForAnyMap(TForm1& form, int timeoutMs) { return WaitForMap(form, timeoutMs); }

std::vector<LeafletMarker> LeafletMarkers(TForm1& form) {
  // A marker off the map has no element: its title then comes from its options and it counts as
  // unselected. One without a popup gives empty text.
  const QJsonDocument doc = EvalJson(
      *form.MapPage(),
      QStringLiteral(
          "JSON.stringify(markerArray.map(function (m) { var el = m.getElement();"
          " var p = m.getPopup();"
          " return {title: el ? el.title : m.options.title, lat: m.getLatLng().lat,"
          " lng: m.getLatLng().lng, onMap: map !== null && map.hasLayer(m),"
          " selected: !!el && el.classList.contains('geodemo-selected'),"
          " popup: p ? (p.getContent().innerText || p.getContent().textContent) : ''}; }))"));
  std::vector<LeafletMarker> out;
  for (const QJsonValue& v : doc.array()) {
    const QJsonObject o = v.toObject();
    // The inner braces fill the MarkerInfo base, so their order must follow its fields.
    out.push_back({{o[QStringLiteral("title")].toString(), o[QStringLiteral("lat")].toDouble(),
                    o[QStringLiteral("lng")].toDouble(), o[QStringLiteral("onMap")].toBool()},
                   o[QStringLiteral("selected")].toBool(),
                   o[QStringLiteral("popup")].toString()});
  }
  return out;
}

LeafletView LeafletCentre(TForm1& form) {
  const QJsonArray a =
      EvalJson(*form.MapPage(),
               QStringLiteral("JSON.stringify([map.getCenter().lat, map.getCenter().lng,"
                              " map.getZoom()])"))
          .array();
  return {a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toInt()};
}

QPoint MarkerPoint(TForm1& form, int index) {
  // Marker `index` must exist and, on Leaflet, be on the map. Leaflet gives the middle of the
  // icon's box; the other page adds the canvas offset and goes 21 pixels up: canvas at (10, 50)
  // and marker at (100, 200) give (110, 229).
  const QString js =
      QStringLiteral(
          "(function () { var m = markerArray[%1];"
          " if (typeof L !== 'undefined') { var r = m.getElement().getBoundingClientRect();"
          "   return JSON.stringify([r.left + r.width / 2, r.top + r.height / 2]); }"
          " var c = map._canvas.getBoundingClientRect(); var p = map._toPixel(m.getPosition());"
          " return JSON.stringify([c.left + p.x, c.top + p.y - 21]); })()")
          .arg(index);
  const QJsonArray a = EvalJson(*form.MapPage(), js).array();
  return {static_cast<int>(a.at(0).toDouble()), static_cast<int>(a.at(1).toDouble())};
}

void ClickMap(TForm1& form, QPoint point, Qt::MouseButton button) {
  // The web view hands its input to a focus proxy once it has one, so events sent to the view
  // itself could miss the page.
  QWidget* target = wbWeb(form)->focusProxy() != nullptr ? wbWeb(form)->focusProxy() : wbWeb(form);
  QTest::mouseMove(target, point);
  QTest::mouseClick(target, button, {}, point);
}

}  // namespace apptest
