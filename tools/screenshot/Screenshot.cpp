/*
 * Drives the application's main window as a user would and saves what it shows as a PNG: a plain
 * search, the preferences dialog or one of a fixed list of named scenes. Each entry point returns
 * an empty string on success and otherwise a message. Those that work with the window's map first
 * wait for its page, then set the controls, pause so that the page can draw, and grab. While a
 * search or scene runs, a replacement error presenter stores the message instead of showing it,
 * and the previous one is put back afterwards. Menus and dialogs that block their caller are
 * photographed from a timer.
 */
#include "Screenshot.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/MessageLoop.h"
#include "app/Unit1.h"
#include "app/batch/BatchPage.h"
#include "app/batch/BatchSourceDialog.h"
#include "app/dialogs/OfflineDataDialog.h"
#include "app/dialogs/PreferencesDialog.h"
#include "app/map/BatchMapLayer.h"
#include "app/map/MapScript.h"
#include "app/map/MapView.h"
#include "app/widgets/TabStrip.h"
#include "geocode/GeoCode.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/providers/gazetteer/index/Store.h"

namespace {

using ui::Pause;

// The window's controls, found by the names the window gives them.
template <class T>
T* Control(const TForm1& form, const char* name) {
  // Searches the whole tree below the window; both the object name and the type must match.
  T* found = form.findChild<T*>(QString::fromLatin1(name));
  // Throws instead of returning null, so the accessors below can be used unchecked. A control
  // renamed in the window shows up here at run time, not when compiling.
  if (found == nullptr) {
    throw std::logic_error(std::string("the window has no control ") + name);
  }
  return found;
}
QLineEdit* eDireccion(const TForm1& f) { return Control<QLineEdit>(f, "eDireccion"); }
QPushButton* bSearch(const TForm1& f) { return Control<QPushButton>(f, "bSearch"); }
QPushButton* bExportar(const TForm1& f) { return Control<QPushButton>(f, "bExportar"); }
ui::TabStrip* tsPlaces(const TForm1& f) { return Control<ui::TabStrip>(f, "tsPlaces"); }
QTabWidget* pcPaginas(const TForm1& f) { return Control<QTabWidget>(f, "pcPaginas"); }
QWidget* tsDetalles(const TForm1& f) { return Control<QWidget>(f, "tsDetalles"); }
QWebEngineView* wbWeb(const TForm1& f) { return Control<QWebEngineView>(f, "wbWeb"); }

// The window as its screen shows it, with the menus, lists and dialogs open over it.
QPixmap GrabWindow(QWidget& window) {
  QPixmap shot;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // What the screen shows, the GPU-drawn web content included.
    shot = window.screen()->grabWindow(window.winId());
  }
  // Reached offscreen, where there is no screen to read, and when the platform refuses the grab.
  // The window then paints itself into the picture.
  if (shot.isNull()) {
    shot = window.grab();
  }
  QPainter painter(&shot);
  // Popups and dialogs are top-level windows of their own, so window.grab() leaves them out; they
  // are painted on at their place.
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == &window || !other->isVisible()) continue;
    // The difference of the two global origins is the position within the shot: a menu at (340,
    // 260) over a window at (100, 100) lands at (240, 160).
    painter.drawPixmap(other->mapToGlobal(QPoint()) - window.mapToGlobal(QPoint()), other->grab());
  }
  return shot;
}

// Writes PNG whatever the file's extension. Like the entry points, it returns an empty string for
// success.
QString Save(const QPixmap& shot, const QString& file) {
  return shot.save(file, "PNG") ? QString() : QStringLiteral("could not write ") + file;
}

bool WaitForMap(TForm1& form) {
  // The callers' messages spell out the same 60 s, so the two have to change together.
  return ui::WaitForMapObject(*form.MapPage(), std::chrono::seconds(60));
}

// Runs `open`, which shows a menu or a dialog and waits in it; once it is up, `whileOpen` runs
// (and closes it). Returns false when nothing came up within 10 s.
bool WhileOpen(const std::function<void()>& open, const std::function<void(QWidget&)>& whileOpen) {
  // `open` must block in an event loop of its own, for that loop is what lets the timer fire. If
  // it returned at once, the timer would end with this function before its first tick and the
  // result would be false.
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The popup is asked for first, so that a menu opened over a modal dialog is the one taken.
    QWidget* up = QApplication::activePopupWidget();
    if (up == nullptr) up = QApplication::activeModalWidget();
    if (up == nullptr) return;
    // Stopped before the pause, during which further ticks could otherwise run `whileOpen` a
    // second time.
    poll.stop();
    seen = true;
    Pause(400);
    whileOpen(*up);
  });
  poll.start(50);
  // Ends the polling only; it does not close anything or make `open` return. With the timer as its
  // context, the call lapses if `poll` is gone by then.
  QTimer::singleShot(10000, &poll, &QTimer::stop);
  open();
  return seen;
}

// 10,000 rows of a made-up batch over Spain: most in towns and villages, a few scattered; most
// found, some doubtful, a few failed.
std::vector<ui::BatchPoint> MadeUpBatch() {
  // A fixed seed, so each run draws the same batch and pictures can be compared.
  unsigned seed = 11;
  // A linear congruential generator that relies on unsigned wrap-around. The lowest 8 bits, the
  // least random ones, are dropped and the next 16 scaled to 0 up to but not including 1. From
  // seed 11 the state becomes 3548745448, the 16 bits are 34190 and the first draw is about 0.52.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
  };
  struct Town {
    double lat, lon;
    int rows;
  };
  // These add up to 8,200 rows. The 40 villages bring 200 to 1,360 more, so at least 440 are
  // always left to scatter.
  const Town towns[] = {{40.42, -3.70, 2400}, {41.39, 2.17, 1900}, {39.47, -0.38, 800},
                        {37.39, -5.98, 700},  {43.26, -2.93, 500}, {41.65, -0.88, 400},
                        {36.72, -4.42, 400},  {43.36, -5.85, 200}, {42.88, -8.54, 200},
                        {38.35, -0.48, 300},  {37.18, -3.60, 200}, {41.65, -4.72, 200}};
  std::vector<ui::BatchPoint> points;
  int row = 0;
  const auto add = [&](double lat, double lon) {
    // One draw decides the mark: three quarters found, 15% doubtful, 10% failed. Rows count from
    // 0, their labels from 1.
    const double r = next();
    const ui::BatchMark mark = r < 0.75  ? ui::BatchMark::kFound
                               : r < 0.9 ? ui::BatchMark::kDoubtful
                                         : ui::BatchMark::kFailed;
    points.push_back({row, lat, lon, mark, "Fila " + std::to_string(row + 1)});
    ++row;
  };
  for (const Town& t : towns) {
    for (int i = 0; i < t.rows; ++i) {
      // Denser near the centre.
      const double d = 0.35 * next() * next();
      // A random direction; the distance above is a product of two draws, under 0.35 degrees and
      // about 0.09 on average. Longitude is stretched by 1.3 because at 40° north a degree of it
      // is that much shorter than one of latitude, which keeps the towns round.
      const double a = 6.283185307179586 * next();
      add(t.lat + d * std::sin(a), t.lon + 1.3 * d * std::cos(a));
    }
  }
  // Villages, a few dozen rows each, and single farms between them.
  for (int v = 0; v < 40; ++v) {
    const double lat = 38.8 + 2.8 * next();
    const double lon = -6.4 + 5.4 * next();
    // From 5 to 34 rows, within 0.015 degrees of latitude and 0.02 of longitude of the village's
    // centre.
    const int rows = 5 + static_cast<int>(30 * next());
    for (int i = 0; i < rows; ++i) add(lat + 0.03 * (next() - 0.5), lon + 0.04 * (next() - 0.5));
  }
  while (row < 10000) add(36.5 + 7 * next(), -9 + 12 * next());
  // The loop above has filled up to exactly 10,000 with single rows between 36.5 and 43.5 north, 9
  // west and 3 east.
  return points;
}

// The Leaflet map as the window draws it, with a batch's rows clustered on it.
QString TakeBatchMapScreenshot(const QString& file) {
  // The layer refers to the map and the map to the view, so they are declared in this order and
  // destroyed in reverse.
  QWebEngineView view;
  view.resize(1000, 680);
  view.show();
  ui::MapView map(view);
  ui::BatchMapLayer layer(map);
  ui::MapPageSettings settings;
  settings.tileUrl = "http://127.0.0.1:9/{z}/{x}/{y}.png";  // no tiles: the grid shows
  map.Load(ui::MapKind::Leaflet, settings);
  // One deadline covers both the loading and the clustering further down; the wait for the map
  // object has 60 s of its own. If clustering is still going on when it runs out, the picture is
  // taken as it stands.
  QDeadlineTimer deadline(std::chrono::seconds(60));
  while (!map.Loaded() && !deadline.hasExpired()) Pause(50);
  if (!map.Loaded() || !ui::WaitForMapObject(*map.Page(), std::chrono::seconds(60))) {
    return QStringLiteral("the map did not load within 60 s");
  }
  layer.Add(MadeUpBatch());
  // Central Spain, close enough that the scattered rows stand on their own, coloured.
  map.Page()->runJavaScript(QStringLiteral("map.setView([40.2, -3.9], 9, {animate: false})"));
  // Until the page has clustered the last row and its animations are over.
  while (!deadline.hasExpired()) {
    // The answer arrives later through a callback, which may outlive this turn of the loop, so it
    // shares ownership of the variable it writes to. An invalid value means no answer yet.
    auto pending = std::make_shared<QVariant>();
    map.Page()->runJavaScript(QStringLiteral("JSON.parse(GeodemoBatchCounts()).pending"),
                              [pending](const QVariant& v) { *pending = v; });
    while (!pending->isValid() && !deadline.hasExpired()) Pause(20);
    if (pending->isValid() && !pending->toBool()) break;
    Pause(200);
  }
  Pause(1000);
  return Save(view.grab(), file);
}

}  // namespace

QString TakeScreenshot(TForm1& form, const QString& address, const QString& file) {
  if (!WaitForMap(form)) {
    return QStringLiteral("the map did not load within 60 s");
  }
  // Zoomed out as a user would, so that places far apart are all in view.
  form.MapPage()->runJavaScript(QStringLiteral("map.setZoom(5)"));
  QString error;
  // The presenter refers to the local `error`, so it must be replaced again before this function
  // returns.
  const ui::ErrorPresenter previous =
      ui::SetErrorPresenter([&error](const QString& message) { error = message; });
  eDireccion(form)->setText(address);
  // The error is read right after the click, which relies on the search being over when click()
  // returns.
  bSearch(form)->click();
  ui::SetErrorPresenter(previous);
  // A failed search leaves no picture behind.
  if (!error.isEmpty()) {
    return QStringLiteral("the search failed: ") + error;
  }
  // The web view draws on its own schedule; give it a few frames.
  Pause(700);

  QPixmap shot;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    // What the screen shows, the GPU-drawn web content included.
    shot = form.screen()->grabWindow(form.winId());
  }
  if (shot.isNull()) {
    shot = form.grab();
  }
  if (!shot.save(file, "PNG")) {
    return QStringLiteral("could not write ") + file;
  }
  return {};
}

QString TakePreferencesScreenshot(TForm1& form, const QString& file) {
  const std::unique_ptr<ui::PreferencesDialog> dialog = form.MakePreferencesDialog();
  // Shown with show(), not exec(), so control comes straight back here; the dialog goes away with
  // its pointer on return. No map is needed, hence no wait for one.
  dialog->show();
  // A grab from the screen takes what is visible there, so the dialog has to be in front.
  dialog->raise();
  Pause(500);
  QPixmap shot;
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    shot = dialog->screen()->grabWindow(dialog->winId());
  }
  if (shot.isNull()) {
    shot = dialog->grab();
  }
  if (!shot.save(file, "PNG")) {
    return QStringLiteral("could not write ") + file;
  }
  return {};
}

QStringList ScreenshotScenes() {
  // A name added here also needs a branch in TakeSceneScreenshot. Without one the scene would
  // return an empty string, which means success, and write no file.
  return {QStringLiteral("linked"),    QStringLiteral("details"),      QStringLiteral("whats-here"),
          QStringLiteral("copy"),      QStringLiteral("export"),       QStringLiteral("history"),
          QStringLiteral("cancelled"), QStringLiteral("offline-data"), QStringLiteral("batch-map"),
          QStringLiteral("batch")};
}

QString TakeSceneScreenshot(TForm1& form, const QString& scene, const QString& file) {
  if (!ScreenshotScenes().contains(scene)) {
    return QStringLiteral("no scene ") + scene + QStringLiteral("; there are ") +
           ScreenshotScenes().join(QStringLiteral(", "));
  }
  // Handled before the wait below, since this scene loads a map in a view of its own. The window
  // stays hidden afterwards.
  if (scene == QLatin1String("batch-map")) {
    form.hide();  // the map alone
    return TakeBatchMapScreenshot(file);
  }
  if (!WaitForMap(form)) {
    return QStringLiteral("the map did not load within 60 s");
  }
  QString error;
  // From here to the end there must be no early return: the presenter refers to a local and is put
  // back only at the bottom. Branches leave their message in `result` instead.
  const ui::ErrorPresenter previous =
      ui::SetErrorPresenter([&error](const QString& message) { error = message; });
  const auto search = [&form](const QString& address) {
    eDireccion(form)->setText(address);
    bSearch(form)->click();
    Pause(500);
  };
  QString result;
  if (scene == QLatin1String("linked")) {
    search(QStringLiteral("Gran Via"));
    // Brings all the places into view before the third one's marker is clicked.
    form.FitToResults();
    Pause(500);
    // As the mouse would: the marker's own click, which the page reports to the window.
    form.MapPage()->runJavaScript(
        QStringLiteral("typeof L !== 'undefined' ? markerArray[2].fire('click')"
                       " : google.maps.event.trigger(markerArray[2], 'click')"));
    Pause(1000);
    result = Save(GrabWindow(form), file);
  } else if (scene == QLatin1String("details")) {
    search(QStringLiteral("Gran Via"));
    tsPlaces(form)->SetTabIndex(1);
    pcPaginas(form)->setCurrentWidget(tsDetalles(form));
    Pause(300);
    result = Save(GrabWindow(form), file);
  } else if (scene == QLatin1String("whats-here")) {
    form.MapPage()->runJavaScript(
        QStringLiteral("CenterMap('40.41680', '-3.70380'); map.setZoom(16); 1"));
    Pause(800);
    // The page has just been centred on the point the menu is opened for, so the middle of the
    // view is where a user would have clicked.
    const QPoint centre = wbWeb(form)->mapToGlobal(wbWeb(form)->rect().center());
    QCursor::setPos(centre);
    const bool seen = WhileOpen([&] { form.ShowMapMenu(40.4168, -3.7038); },
                                [&](QWidget& menu) {
                                  // The first picture is taken before the action is triggered,
                                  // while the menu is still up. The action's outcome goes into the
                                  // second picture.
                                  result = Save(GrabWindow(form), file);
                                  if (auto* m = qobject_cast<QMenu*>(&menu)) {
                                    m->actions().value(0)->trigger();
                                  }
                                  menu.close();
                                });
    if (!seen) result = QStringLiteral("the map's menu did not open");
    Pause(800);
    // Skipped if the first picture failed, so that its message is kept.
    if (result.isEmpty()) {
      QString second = file;
      // Only a final ".png" is cut off: "here.png" leads to "here-result.png".
      second.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
      result = Save(GrabWindow(form), second + QStringLiteral("-result.png"));
    }
  } else if (scene == QLatin1String("copy")) {
    search(QStringLiteral("Gran Via"));
    const QPoint at = tsPlaces(form)->tabRect(1).center();
    QCursor::setPos(tsPlaces(form)->mapToGlobal(at));
    // sendEvent() delivers at once and comes back when the menu has closed, which is the blocking
    // call WhileOpen needs. The event carries the same spot twice, in the strip's coordinates and
    // in the screen's.
    const bool seen = WhileOpen(
        [&] {
          QContextMenuEvent event(QContextMenuEvent::Mouse, at, tsPlaces(form)->mapToGlobal(at));
          QApplication::sendEvent(tsPlaces(form), &event);
        },
        [&](QWidget& menu) {
          result = Save(GrabWindow(form), file);
          menu.close();
        });
    if (!seen) result = QStringLiteral("the copy menu did not open");
  } else if (scene == QLatin1String("export")) {
    search(QStringLiteral("Gran Via"));
    const bool seen = WhileOpen([&] { bExportar(form)->click(); },
                                [&](QWidget& dialog) {
                                  result = Save(GrabWindow(form), file);
                                  dialog.close();
                                });
    if (!seen) result = QStringLiteral("the export dialog did not open");
  } else if (scene == QLatin1String("history")) {
    // Three searches first, so that the list has entries to offer.
    for (const char* address : {"Gran Via", "comillas", "Plaza España"}) {
      search(QString::fromUtf8(address));
    }
    eDireccion(form)->clear();
    eDireccion(form)->setFocus();
    QCompleter* completer = eDireccion(form)->completer();
    if (completer == nullptr) {
      result = QStringLiteral("the address field has no history");
    } else {
      // An empty prefix matches every entry, so the whole history drops down and not just what
      // fits the typed text.
      completer->setCompletionPrefix(QString());
      completer->complete();
      Pause(500);
      result = Save(GrabWindow(form), file);
      completer->popup()->hide();
    }
  } else if (scene == QLatin1String("cancelled")) {
    // Esc a moment into a lookup the service never answers.
    QTimer::singleShot(1500, &form, [&form] {
      // Posted from a timer because the search below blocks until it is cancelled; the timer fires
      // in the loop it waits in. The event is on the heap since postEvent() takes ownership of it.
      QCoreApplication::postEvent(&form,
                                  new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    // Each provider has its own address for a lookup that gets no answer.
    search(QString::fromStdString(form.Session().Provider() == geocode::kGoogleId ? "fault:silent"
                                                                                  : "silent"));
    Pause(300);
    result = Save(GrabWindow(form), file);
  } else if (scene == QLatin1String("batch")) {
    // A small CSV through "Lote…"'s own reader: found, doubtful, failed rows, the doubtful one
    // selected with its places offered.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("direcciones.csv"));
    std::ofstream(csv.toStdString(), std::ios::binary)
        << "id,calle,ciudad\n1,Puerta del Sol,Madrid\n2,Gran Via,\n3,Calle Inventada 99,Nowhere\n"
           "4,Puerta del Sol,\n5,bad,\n";
    // Never shown; it only reads the file and yields the batch. Column 1 is the street, column 0
    // the id.
    ui::BatchSourceDialog dialog(&form);
    dialog.OpenFile(csv);
    dialog.Columns()->item(1)->setCheckState(Qt::Checked);
    dialog.Columns()->item(0)->setCheckState(Qt::Unchecked);
    ui::BatchPage& page = form.Batch();
    try {
      geocode::batch::ReviewedBatch batch = dialog.Batch();
      // The address is the street alone: the demo's service knows a few streets by name.
      for (auto& row : batch.rows) row.address = row.input.at(1);
      page.Start(std::move(batch), csv);
    } catch (const std::exception& e) {
      // Kept for the end of the function, so the presenter is still put back and the scene
      // reported as failed.
      error = QString::fromUtf8(e.what());
    }
    // After 30 s the picture is taken even if rows are still being looked up.
    QElapsedTimer waited;
    waited.start();
    while (page.Run().Running() && waited.elapsed() < 30000) Pause(100);
    pcPaginas(form)->setCurrentIndex(pcPaginas(form)->count() - 1);
    form.resize(1010, 720);  // every column in view, the map above them
    Pause(300);
    // Comes after the resize and the pause, so that the points are fitted to the map's final size.
    form.BatchLayer().FitToAll();
    // Rows count from 0 without the header, so this is "Gran Via", the CSV's second address.
    page.SelectRow(1);  // the doubtful row: its dot stays amber when selected
    Pause(1500);
    result = Save(GrabWindow(form), file);
  } else if (scene == QLatin1String("offline-data")) {
    // The demo's own index: the built-in cities, seeded by a first offline search, and a small
    // GeoNames file of made-up villages imported through the dialog.
    search(QStringLiteral("Madrid"));
    QTemporaryDir dir;
    const QString villages = dir.filePath(QStringLiteral("ES.txt"));
    std::ofstream(villages.toStdString(), std::ios::binary)
        << "9100001\tVillanueva de Muestra\tVillanueva de "
           "Muestra\t\t41.1\t-4.2\tP\tPPL\tES\t\t29\t\t\t"
           "\t500\t\t800\tEurope/Madrid\t2024-01-01\n"
           "9100002\tAldea del Ejemplo\tAldea del Ejemplo\t\t40.2\t-3.1\tP\tPPL\tES\t\t29\t\t\t\t"
           "120\t\t700\tEurope/Madrid\t2024-01-01\n";
    // Opened on the default index, the one the search above has seeded.
    ui::OfflineDataDialog dialog(gazetteer::DefaultIndexPath(), &form);
    dialog.show();
    QEventLoop wait;
    // Connected before the import starts, so that a quick finish is not missed.
    QObject::connect(&dialog, &ui::OfflineDataDialog::ImportFinished, &wait, &QEventLoop::quit);
    QTimer::singleShot(30000, &wait, &QEventLoop::quit);
    dialog.ImportFiles({villages});
    // If the import is already over, its signal has passed and the loop would sit idle until the
    // 30 s timer.
    if (dialog.Importing()) wait.exec();
    Pause(300);
    result = dialog.LastError().isEmpty()
                 ? Save(dialog.grab(), file)
                 : QStringLiteral("the import failed: ") + dialog.LastError();
  }
  // `error` is about to go out of scope, and the replacement presenter with it.
  ui::SetErrorPresenter(previous);
  // An error shown along the way fails the scene even when a picture was saved; a message already
  // in `result` takes precedence.
  if (!error.isEmpty() && result.isEmpty()) {
    return QStringLiteral("the scene failed: ") + error;
  }
  return result;
}
