#pragma once
// What the window tests share: a stand-in service, waiting on the web view without sleeping,
// reading the map page back, catching the messages the window would show in a box.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <string>

#include "app/MessageLoop.h"

class QWebEnginePage;
class TForm1;
namespace standin {
class StandInServer;
}

namespace apptest {

// What a window test program sets up before its QApplication: an offscreen display, the
// browser engine's sandbox off when run as root, every service pointed nowhere, no key, the
// Google page unless a test chooses otherwise, and the user's configuration and cache swapped
// for folders of the run's own. KeepSettingsApart, once the application is made, does the same
// for its stored settings. The folders go when the run ends.
class TestRun {
 public:
  TestRun();
  void KeepSettingsApart(const QString& programName);

 private:
  QTemporaryDir fConfig, fCache, fSettings;
};

std::string SourceDir();
std::string FixtureDir();
std::string WwwDir();

// Sets (or, with nullptr, removes) an environment variable for the rest of the process.
void SetEnv(const char* name, const char* value);

// Runs `js` in the page and waits for its value; an invalid QVariant after `timeoutMs`.
QVariant Eval(QWebEnginePage& page, const QString& js, int timeoutMs = 20000);
// Eval of a script returning JSON.stringify(...), parsed.
QJsonDocument EvalJson(QWebEnginePage& page, const QString& js);

// Waits until the page's map object exists (the map script loaded and initialize ran).
bool WaitForMap(TForm1& form, int timeoutMs = 60000);
// Waits until the page has finished loading, whatever its outcome.
bool WaitForLoad(TForm1& form, int timeoutMs = 60000);

struct MarkerInfo {
  QString title;
  double lat = 0;
  double lng = 0;
  bool onMap = false;
};
std::vector<MarkerInfo> Markers(TForm1& form);

struct MapView {
  double lat = 0;
  double lng = 0;
  int zoom = 0;
};
MapView Centre(TForm1& form);

// Types the address and clicks "Buscar" with the mouse.
void Search(TForm1& form, const QString& address);

// Replaces the message box for its lifetime and keeps what would have been shown.
class ErrorCatcher {
 public:
  ErrorCatcher();
  ~ErrorCatcher();
  ErrorCatcher(const ErrorCatcher&) = delete;
  ErrorCatcher& operator=(const ErrorCatcher&) = delete;
  const QStringList& Messages() const { return fMessages; }
  void Clear() { fMessages.clear(); }

 private:
  QStringList fMessages;
  ui::ErrorPresenter fPrevious;
};

// Stands in for the desktop's web browser: keeps the addresses it is asked to open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(const QString& scheme);
  ~UrlCatcher() override;
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.append(url); }

 private:
  QString fScheme;
};

// A window on a stand-in service of its own, started for it (the map script from `mapsPath`
// under it, `apiKey` set while the window reads its settings); both stop with it.
struct WindowOnStandIn {
  explicit WindowOnStandIn(const std::string& mapsPath = "", const char* apiKey = nullptr);
  ~WindowOnStandIn();
  WindowOnStandIn(const WindowOnStandIn&) = delete;
  WindowOnStandIn& operator=(const WindowOnStandIn&) = delete;
  std::unique_ptr<standin::StandInServer> server;
  std::unique_ptr<TForm1> form;
};

// Runs `act`, which puts up a modal widget of type W, and hands that widget to `check`.
template <class W, class Act, class Check>
bool WithModal(Act act, Check check, int timeoutMs = 10000) {
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) modal = QApplication::activePopupWidget();
    if (auto* w = qobject_cast<W*>(modal)) {
      poll.stop();
      seen = true;
      check(*w);
    }
  });
  poll.start(20);
  act();
  return seen || QTest::qWaitFor([&] { return seen; }, timeoutMs);
}

}  // namespace apptest
