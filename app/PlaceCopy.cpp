#include "app/PlaceCopy.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "geocode/Place.h"
#include "rtl/NumberFormat.h"

namespace ui {
namespace {

// One coordinate with five decimals and a point, whatever the user's separator.
QString Coordinate(double value) {
  const rtl::DecimalSeparatorScope point(u'.');
  return QString::fromStdU16String(rtl::FormatFloat00000(value));
}

}  // namespace

QString CoordinatesText(const TGeoGeometry& where) {
  return Coordinate(where.Lat) + QStringLiteral(", ") + Coordinate(where.Lon);
}

QString GeoUri(const TGeoGeometry& where) {
  return QStringLiteral("geo:") + Coordinate(where.Lat) + QLatin1Char(',') + Coordinate(where.Lon);
}

QString OsmLink(const TGeoGeometry& where) {
  const QString lat = Coordinate(where.Lat);
  const QString lon = Coordinate(where.Lon);
  return QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=17/%1/%2")
      .arg(lat, lon);
}

void CopyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void AddCopyActions(QMenu& menu, const TPlace& place) {
  const TGeoGeometry where = place.GeoGeometry();
  const struct {
    const char* caption;
    QString text;
  } entries[] = {
      {"Copiar coordenadas", CoordinatesText(where)},
      {"Copiar dirección", QString::fromStdU16String(place.GeoFormatedAddr())},
      {"Copiar URI geo:", GeoUri(where)},
      {"Copiar enlace de OpenStreetMap", OsmLink(where)},
  };
  for (const auto& e : entries) {
    QAction* action = menu.addAction(QString::fromUtf8(e.caption));
    const QString text = e.text;
    QObject::connect(action, &QAction::triggered, &menu, [text] { CopyText(text); });
  }
}

}  // namespace ui
