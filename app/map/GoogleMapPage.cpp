/*
 * Builds the Google map page as text, with the address of its map script worked out from a base
 * address and an optional key. The address is encoded twice for two readers: first as a URL, then
 * as an HTML attribute. The page's functions work on a global `map` that exists only once the
 * body's load event has run initialize.
 */
#include "app/map/GoogleMapPage.h"

#include <QString>
#include <QUrl>

namespace ui {
namespace {

// Each character is looked at once, so the "&" of an entity just written is not escaped again. The
// browser turns "&amp;key=" back into "&key=" before it fetches the script.
std::string HtmlAttribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string MapScriptUrl(std::string_view mapsUrl, std::string_view apiKey) {
  std::string base(mapsUrl);
  // Trailing slashes go so that the joined path has just one: a base ending in "host//" gives
  // "host/maps/api/js".
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  // The base is a setting that may hold anything; the page must stay ASCII.
  std::string url = QUrl(QString::fromStdString(base + "/maps/api/js")).toEncoded().toStdString() +
                    "?sensor=false";
  if (!apiKey.empty()) {
    // Encoding keeps the key a single query value: "a&b" is sent as "a%26b" and does not start
    // another parameter.
    url += "&key=" + QUrl::toPercentEncoding(
                         QString::fromUtf8(apiKey.data(), static_cast<qsizetype>(apiKey.size())))
                         .toStdString();
  }
  return url;
}

std::string MapPageHtml(std::string_view mapsUrl, std::string_view apiKey) {
  // MakeMarker remembers each marker in markerArray, because DeleteMarkers can take off the map
  // only those it finds there.
  return "<!DOCTYPE html><html><head>"
         "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable=no\" />"
         "<style type=\"text/css\">html { height: 100% } "
         "body { height: 100%; margin: 0px; padding: 0px } "
         "#map_canvas { height: 100% }</style>"
         "<script type=\"text/javascript\" src=\"" +
         HtmlAttribute(MapScriptUrl(mapsUrl, apiKey)) +
         "\"></script>"
         "<script type=\"text/javascript\">"
         "var map = null; "
         "var markerArray = []; "
         "function DeleteMarkers() { "
         "for (var i = 0; i < markerArray.length; i++) { markerArray[i].setMap(null); } "
         "markerArray = []; } "
         "function MakeMarker(Lat, Lng, titulo) { "
         "var latlng = new google.maps.LatLng(Lat, Lng); "
         "var aMarker = new google.maps.Marker({ position: latlng, map: map, title: titulo }); "
         "markerArray[markerArray.length] = aMarker; } "
         "function CenterMap(Lat, Lng) { "
         "var latlng = new google.maps.LatLng(Lat, Lng); "
         "map.panTo(latlng); } "
         "function initialize() { "
         "var latlng = new google.maps.LatLng(0, 0); "
         "var myOptions = { zoom: 8, center: latlng, mapTypeId: google.maps.MapTypeId.ROADMAP }; "
         "map = new google.maps.Map(document.getElementById(\"map_canvas\"), myOptions); }"
         "</script></head>"
         "<body onload=\"initialize()\">"
         "<div id=\"map_canvas\" style=\"width:100%; height:100%\"></div>"
         "</body></html>";
}

}  // namespace ui
