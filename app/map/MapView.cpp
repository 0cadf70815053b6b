#include "app/map/MapView.h"

#include <QFile>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cmath>

#include "app/MessageLoop.h"
#include "app/map/GoogleMapPage.h"
#include "app/map/LeafletMapPage.h"
#include "app/map/MapScript.h"
#include "geocode/Place.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"

// The page's files are built into this static library; the linker keeps them only when asked.
// Q_INIT_RESOURCE declares its function where it is used: outside any namespace.
static void InitMapResources() {
  Q_INIT_RESOURCE(leaflet);
  Q_INIT_RESOURCE(markercluster);
  Q_INIT_RESOURCE(mapscripts);
}

namespace ui {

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
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) {
    path += QLatin1Char('/');
  }
  url.setPath(path);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

QString CreditLiteral(const std::string& credit) {
  return QString::fromStdU16String(
      JsStringLiteral(QString::fromStdString(credit).toStdU16String()));
}

}  // namespace

void MapView::SetDataCredit(const std::string& credit) {
  if (fPage && fKind == MapKind::Leaflet) {
    fPage->runJavaScript(QStringLiteral("GeodemoDataCredit(%1)").arg(CreditLiteral(credit)),
                         QWebEngineScript::MainWorld);
  }
}

void MapClickBridge::markerClicked(int index) {
  if (onClick) {
    onClick(index);
  }
}

void MapClickBridge::markerMenu(int index) {
  if (onMarkerMenu) {
    onMarkerMenu(index);
  }
}

void MapClickBridge::mapMenu(double lat, double lon) {
  // The page is outside input: only a point on the earth goes on.
  if (onMapMenu && IsOnEarth(lat, lon)) {
    onMapMenu(lat, lon);
  }
}

void MapClickBridge::batchMarkerClicked(int row) {
  if (onBatchClick && row >= 0) {
    onBatchClick(row);
  }
}

void MapClickBridge::batchMarkerMoved(int row, double lat, double lon) {
  if (onBatchMoved && row >= 0 && IsOnEarth(lat, lon)) {
    onBatchMoved(row, lat, lon);
  }
}

MapView::MapView(QWebEngineView& view) : fView(view) {
  InitMapResources();
  fBridge = std::make_unique<MapClickBridge>();
  // Out of the page's message delivery: the handlers make script calls of their own.
  fBridge->onClick = [this](int index) {
    ui::RunFromTimer(fBridge.get(), [this, index] {
      if (OnMarkerClick) OnMarkerClick(index);
    });
  };
  fBridge->onMarkerMenu = [this](int index) {
    ui::RunFromTimer(fBridge.get(), [this, index] {
      if (OnMarkerMenu) OnMarkerMenu(index);
    });
  };
  fBridge->onMapMenu = [this](double lat, double lon) {
    ui::RunFromTimer(fBridge.get(), [this, lat, lon] {
      if (OnMapMenu) OnMapMenu(lat, lon);
    });
  };
  fBridge->onBatchClick = [this](int row) {
    ui::RunFromTimer(fBridge.get(), [this, row] {
      if (OnBatchMarkerClick) OnBatchMarkerClick(row);
    });
  };
  fBridge->onBatchMoved = [this](int row, double lat, double lon) {
    ui::RunFromTimer(fBridge.get(), [this, row, lat, lon] {
      if (OnBatchMarkerMoved) OnBatchMarkerMoved(row, lat, lon);
    });
  };
}

MapView::~MapView() {
  fPage.reset();
  fChannel.reset();
}

void MapView::Load(MapKind kind, const MapPageSettings& settings) {
  fMarkers.reset();  // what was sent to the page that goes is of no concern any more
  std::unique_ptr<QWebEnginePage> page;
  if (kind == MapKind::Google) {
    page = std::make_unique<MapWebPage>();
  } else {
    if (!fLeafletProfile) {
      fLeafletProfile = MakeLeafletProfile();
    }
    page = std::make_unique<MapWebPage>(fLeafletProfile.get());
  }
  page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

  // The click reports come back through a web channel set up before the page's own script.
  auto channel = std::make_unique<QWebChannel>();
  channel->registerObject(QStringLiteral("geodemo"), fBridge.get());
  page->setWebChannel(channel.get(), QWebEngineScript::MainWorld);
  AddScript(*page, QStringLiteral("qwebchannel"),
            ResourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
                QStringLiteral("\nnew QWebChannel(qt.webChannelTransport, function (c) {"
                               " window.geodemoBridge = c.objects.geodemo; });"),
            QWebEngineScript::DocumentCreation);
  AddScript(*page, QStringLiteral("data-credit"),
            QStringLiteral("var geodemoDataCredit = %1;").arg(CreditLiteral(settings.dataCredit)),
            QWebEngineScript::DocumentCreation);
  AddScript(*page, QStringLiteral("links-common"),
            ResourceText(QStringLiteral(":/map/links-common.js")),
            QWebEngineScript::DocumentCreation);
  AddScript(*page, QStringLiteral("links"),
            ResourceText(kind == MapKind::Google ? QStringLiteral(":/map/google-links.js")
                                                 : QStringLiteral(":/map/leaflet-links.js")),
            QWebEngineScript::DocumentCreation);
  AddScript(*page, QStringLiteral("batch-layer"),
            ResourceText(QStringLiteral(":/map/batch-layer.js")),
            QWebEngineScript::DocumentCreation);

  fLoaded = false;
  QWebEnginePage* const shown = page.get();
  QObject::connect(shown, &QWebEnginePage::loadFinished, shown, [this, shown](bool ok) {
    fLoaded = ok;
    // Not from inside the signal: the listener makes script calls that wait for the page.
    if (ok) {
      ui::RunFromTimer(shown, [this] {
        if (OnLoaded) OnLoaded();
      });
    }
  });
  fView.setPage(page.get());
  fPage = std::move(page);  // the page shown before goes now, after the view let go of it
  fChannel = std::move(channel);
  fKind = kind;
  if (kind == MapKind::Google) {
    fPage->setHtml(QString::fromLatin1(MapPageHtml(settings.mapsUrl, settings.apiKey)),
                   GooglePageBaseUrl(settings.mapsUrl));
  } else {
    fPage->setHtml(LeafletPageHtml(settings.tileUrl), QUrl(QString::fromLatin1(kLeafletPageUrl)));
  }
}

void MapView::Call(const rtl::UString& script) {
  FlushMarkers();
  RunMapScript(*fPage, script);
}

void MapView::CallAll(const std::vector<rtl::UString>& scripts) {
  FlushMarkers();
  MapScriptQueue queue(*fPage);
  for (const rtl::UString& script : scripts) {
    queue.Post(script);
  }
  queue.Wait();
}

void MapView::ClearPlaces() {
  if (!fPage || !fLoaded) {
    return;
  }
  DeleteMarkers();
  SelectMarker(-1);
}

void MapView::ClosePopups() {
  if (fPage && fLoaded) {
    SelectMarker(-1);
  }
}

void MapView::DeleteMarkers() { Call(DeleteMarkersScript()); }

void MapView::MakeMarker(const rtl::UString& lat, const rtl::UString& lng,
                         const rtl::UString& title) {
  if (fMarkers) {
    fMarkers->Post(MakeMarkerScript(lat, lng, title));
    return;
  }
  // The first marker waits, so that a page that cannot make markers fails at once, as one
  // call at a time would.
  RunMapScript(*fPage, MakeMarkerScript(lat, lng, title));
  fMarkers = std::make_unique<MapScriptQueue>(*fPage);
}

void MapView::FlushMarkers() {
  const std::unique_ptr<MapScriptQueue> markers = std::move(fMarkers);
  if (markers) {
    markers->Wait();
  }
}

void MapView::CenterMap(const rtl::UString& lat, const rtl::UString& lng) {
  Call(CenterMapScript(lat, lng));
}

void MapView::LinkMarkers() { Call(LinkMarkersScript()); }

void MapView::SelectMarker(int index) { Call(SelectMarkerScript(index)); }

void MapView::FitToMarkers() { Call(FitToMarkersScript()); }

void MapView::FitBounds(const TGeoBounds& bounds) {
  rtl::UString script;
  {
    rtl::DecimalSeparatorScope point(u'.');
    script =
        FitBoundsScript(rtl::FormatFloat00000(bounds.South), rtl::FormatFloat00000(bounds.West),
                        rtl::FormatFloat00000(bounds.North), rtl::FormatFloat00000(bounds.East));
  }
  Call(script);
}

}  // namespace ui
