/*
 * Builds the Leaflet map page as text and the browser profile it is meant to run in. The tile
 * address goes into the page as a script variable, while the libraries and the page script come
 * from the program's resources. The profile identifies the program to web servers by its
 * User-Agent, and its interceptor adds the Referer to web requests.
 */
#include "app/map/LeafletMapPage.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

#include "app/map/MapScript.h"
#include "geodemo/BuildConfig.h"

namespace ui {

QString LeafletPageHtml(std::string_view tileUrl) {
  const QString tiles = QString::fromUtf8(tileUrl.data(), static_cast<qsizetype>(tileUrl.size()));
  // A string literal inside a script element: no "</script>" may end the element early.
  const QString literal = QString::fromStdU16String(JsStringLiteral(tiles.toStdU16String()))
                              .replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
  // The order of the scripts matters: the cluster plug-in extends Leaflet and must follow it, and
  // the tile variable is set before the page script runs. The pieces are joined with + and not
  // with arg(), so percent signs in the styles or in the tile address stay as they are.
  return QStringLiteral(
             "<!DOCTYPE html><html><head>"
             "<meta charset=\"utf-8\" />"
             // The Referer the interceptor sets goes out as it is, to any tile server.
             "<meta name=\"referrer\" content=\"unsafe-url\" />"
             "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable=no\" />"
             "<link rel=\"stylesheet\" href=\"qrc:/leaflet/leaflet.css\" />"
             "<link rel=\"stylesheet\" href=\"qrc:/leaflet/MarkerCluster.css\" />"
             "<link rel=\"stylesheet\" href=\"qrc:/leaflet/MarkerCluster.Default.css\" />"
             "<style type=\"text/css\">html { height: 100% } "
             "body { height: 100%; margin: 0px; padding: 0px } "
             "#map_canvas { height: 100%; background: #eef2f4 } "
             ".geodemo-selected { filter: hue-rotate(150deg) saturate(1.6) } "
             // A batch's markers: a dot per row, its colour the row's mark.
             ".geodemo-batch { border-radius: 50%; border: 2px solid #ffffff; "
             "box-sizing: border-box; box-shadow: 0 0 2px rgba(0, 0, 0, 0.7) } "
             ".geodemo-batch-found { background: #2e7d32 } "
             ".geodemo-batch-doubtful { background: #f9a825 } "
             ".geodemo-batch-failed { background: #c62828 } "
             ".geodemo-batch-manual { background: #1565c0 } "
             ".geodemo-batch-selected { border: 3px solid #202124 }</style>"
             "<script type=\"text/javascript\" src=\"qrc:/leaflet/leaflet.js\"></script>"
             "<script type=\"text/javascript\" "
             "src=\"qrc:/leaflet/leaflet.markercluster.js\"></script>"
             "<script type=\"text/javascript\">var geodemoTileUrl = ") +
         literal +
         QStringLiteral(
             ";</script>"
             "<script type=\"text/javascript\" src=\"qrc:/map/leaflet-map.js\"></script>"
             "</head>"
             "<body onload=\"initialize()\">"
             "<div id=\"map_canvas\" style=\"width:100%; height:100%\"></div>"
             "</body></html>");
}

QString ProgramUserAgent() {
  // Both values are filled in by one arg() call, so a "%2" inside the first would not be replaced
  // by the second.
  return QStringLiteral("geodemo/%1 (+%2)")
      .arg(QLatin1String(geodemo::build::kVersion), QLatin1String(geodemo::build::kProjectUrl));
}

void MapRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  // The page's own qrc: files do not go over the web and are left alone.
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    info.setHttpHeader("Referer", QByteArray(geodemo::build::kProjectUrl));
  }
}

std::unique_ptr<QWebEngineProfile> MakeLeafletProfile() {
  auto profile = std::make_unique<QWebEngineProfile>();  // no name: nothing kept on disk
  profile->setHttpUserAgent(ProgramUserAgent());
  // Setting an interceptor does not hand over its ownership. The profile is made its parent, so
  // the two are destroyed together.
  profile->setUrlRequestInterceptor(new MapRequestInterceptor(profile.get()));
  return profile;
}

}  // namespace ui
