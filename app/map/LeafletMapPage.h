#pragma once
// The map page for the OpenStreetMap and offline providers: Leaflet, built into the program,
// with tiles from the tile URL and a latitude/longitude grid beneath them for when no tile can
// be fetched. Its script offers the same functions as the Google page.
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <memory>
#include <string>
#include <string_view>

class QWebEngineProfile;

namespace ui {

// Where the page's own files are (Leaflet and the page script) and the page's base address.
inline constexpr const char* kLeafletPageUrl = "qrc:/map/leaflet.html";

// The whole page; `tileUrl` is a Leaflet tile template ("https://host/{z}/{x}/{y}.png").
QString LeafletPageHtml(std::string_view tileUrl);

// "geodemo/VERSION (+PROJECT_URL)": how the program names itself to public services.
QString ProgramUserAgent();

// Gives every web request of the map an honest Referer, the project's address: the public tile
// servers refuse requests without one, and a page given as text has none of its own.
class MapRequestInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The browser profile the Leaflet page runs in: in memory only, with the program's User-Agent
// and the interceptor above. The Google page keeps the default profile.
std::unique_ptr<QWebEngineProfile> MakeLeafletProfile();

}  // namespace ui
