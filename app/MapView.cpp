/*
 * Shows a Leaflet or Google map in a web view and carries calls both ways: marker and viewport
 * calls become scripts run in the page, and clicks return over a web channel to the bridge, then
 * to OnMarkerClick. Load builds a fresh page, channel and scripts each time and must run before
 * the marker calls, which use fPage unchecked. The bridge and the Leaflet profile are kept from
 * one page to the next.
 */
#include "app/MapView.h"

#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "app/LeafletMapPage.h"
#include "app/MapPage.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"

// The page's files are built into this static library; the linker keeps them only when asked.
static void InitMapResources() {
  // The macro does not work inside a namespace, so this function stands outside the unnamed one.
  Q_INIT_RESOURCE(leaflet);
  Q_INIT_RESOURCE(mapscripts);
}

namespace {

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw rtl::Exception("The program's resource " + path.toStdString() + " is missing");
  }
  return QString::fromUtf8(file.readAll());
}

void AddScript(QWebEnginePage& page, const QString& name, const QString& source,
               QWebEngineScript::InjectionPoint when) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(when);
  // The main world shares its globals with the page's own script; from an isolated world
  // window.geodemoBridge would be invisible to it.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page.scripts().insert(script);
}

// The Google page's base address: the map service, so that the page is no local file with the
// rights of one; anything but http(s) gets no base at all.
QUrl GooglePageBaseUrl(const std::string& mapsUrl) {
  QUrl url(QString::fromStdString(mapsUrl));
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
    return QUrl(QStringLiteral("about:blank"));
  }
  // The closing slash keeps the last path segment when relative addresses are resolved: under
  // "/maps/" the name "a.js" becomes "/maps/a.js", under "/maps" it would be "/a.js".
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) {
    path += QLatin1Char('/');
  }
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

}  // namespace

// The comparison is exact, so "Google" or an empty name gives Leaflet.
MapKind MapKindForProvider(const std::string& provider) {
  return provider == "google" ? MapKind::Google : MapKind::Leaflet;
}

void MapClickBridge::markerClicked(int index) {
  if (onClick) {
    onClick(index);
  }
}

MapView::MapView(QWebEngineView& view) : fView(view) {
  InitMapResources();
  fBridge = std::make_unique<MapClickBridge>();
  // The bridge is the timer's context: a click still waiting when this object is destroyed is
  // dropped and does not reach a dead `this`.
  fBridge->onClick = [this](int index) {
    // Out of the page's message delivery: the handler makes script calls of its own.
    QTimer::singleShot(0, fBridge.get(), [this, index] {
      if (OnMarkerClick) {
        OnMarkerClick(index);
      }
    });
  };
}

// The page goes first, while the channel, bridge and profile it uses still exist; a web engine
// profile must outlive its pages.
MapView::~MapView() {
  fPage.reset();
  fChannel.reset();
}

// Page and channel are built as locals, so an exception for a missing resource leaves the map on
// show, its channel and fKind as they were.
void MapView::Load(MapKind kind, const MapPageSettings& settings) {
  std::unique_ptr<QWebEnginePage> page;
  if (kind == MapKind::Google) {
    page = std::make_unique<MapWebPage>();
  } else {
    // Made at the first Leaflet load and shared by later ones.
    if (!fLeafletProfile) {
      fLeafletProfile = MakeLeafletProfile();
    }
    page = std::make_unique<MapWebPage>(fLeafletProfile.get());
  }
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

  // The click reports come back through a web channel set up before the page's own script.
  auto channel = std::make_unique<QWebChannel>();
  // The injected script reads this name as c.objects.geodemo; the two must change together.
  channel->registerObject(QStringLiteral("geodemo"), fBridge.get());
  page->setWebChannel(channel.get(), QWebEngineScript::MainWorld);
  // The bridge variable is set in the channel's callback, so it exists only once the channel has
  // connected, some time after the document was created.
  AddScript(*page, QStringLiteral("qwebchannel"),
            ResourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (c) {"
                               " window.geodemoBridge = c.objects.geodemo; });"),
            QWebEngineScript::DocumentCreation);
  AddScript(*page, QStringLiteral("links"),
            ResourceText(kind == MapKind::Google ? QStringLiteral(":/map/google-links.js")
                                                 : QStringLiteral(":/map/leaflet-links.js")),
            QWebEngineScript::DocumentCreation);

  fView.setPage(page.get());
  fPage = std::move(page);  // the page shown before goes now, after the view let go of it
  // The old channel is released after the page that used it.
  fChannel = std::move(channel);
  fKind = kind;
  // Loading comes last: the scripts and channel have to be in place when the document is created.
  if (kind == MapKind::Google) {
    fPage->setHtml(QString::fromLatin1(MapPageHtml(settings.mapsUrl, settings.apiKey)),
                   GooglePageBaseUrl(settings.mapsUrl));
  } else {
    fPage->setHtml(LeafletPageHtml(settings.tileUrl), QUrl(QString::fromLatin1(kLeafletPageUrl)));
  }
}

void MapView::DeleteMarkers() { RunMapScript(*fPage, DeleteMarkersScript()); }

// The coordinates are passed on as the caller wrote them; unlike FitBounds, nothing here sets the
// decimal separator.
void MapView::MakeMarker(const rtl::UString& lat, const rtl::UString& lng,
                         const rtl::UString& title) {
  RunMapScript(*fPage, MakeMarkerScript(lat, lng, title));
}

void MapView::CenterMap(const rtl::UString& lat, const rtl::UString& lng) {
  RunMapScript(*fPage, CenterMapScript(lat, lng));
}

void MapView::LinkMarkers() { RunMapScript(*fPage, LinkMarkersScript()); }

void MapView::SelectMarker(int index) { RunMapScript(*fPage, SelectMarkerScript(index)); }

void MapView::FitToMarkers() { RunMapScript(*fPage, FitToMarkersScript()); }

void MapView::FitBounds(const TGeoBounds& bounds) {
  // With a decimal comma 40.4165 would come out as "40,41650", which a script does not read as
  // that number.
  rtl::DecimalSeparatorScope point(u'.');
  RunMapScript(
      *fPage,
      FitBoundsScript(rtl::FormatFloat00000(bounds.South), rtl::FormatFloat00000(bounds.West),
                      rtl::FormatFloat00000(bounds.North), rtl::FormatFloat00000(bounds.East)));
}
