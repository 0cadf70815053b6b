#pragma once
// The script calls the window makes into its map page, whichever page it is: their texts, one
// call waiting for its answer, a queue of calls answered together, and the page object.
#include <QWebEnginePage>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "rtl/Exceptions.h"
#include "rtl/UString.h"

namespace ui {

// `text` as a JavaScript string literal in double quotes: backslash, double quote, LF and CR as
// \\ \" \n \r; other characters below U+0020 and U+2028/U+2029 as \uXXXX; the rest as it is.
rtl::UString JsStringLiteral(rtl::UStringView text);

// The script texts of the page's functions; coordinates go in as they are, between quotes.
rtl::UString DeleteMarkersScript();
rtl::UString MakeMarkerScript(rtl::UStringView lat, rtl::UStringView lng, rtl::UStringView title);
rtl::UString CenterMapScript(rtl::UStringView lat, rtl::UStringView lng);

// The calls both map pages offer beside those three (see MapView.h). Their arguments are
// numbers the window made, or texts written as string literals.
rtl::UString LinkMarkersScript();
rtl::UString SelectMarkerScript(int index);
rtl::UString FitToMarkersScript();
rtl::UString FitBoundsScript(rtl::UStringView south, rtl::UStringView west, rtl::UStringView north,
                             rtl::UStringView east);

// A script call that failed in the page, or that the page did not answer.
class EMapScriptError : public rtl::Exception {
 public:
  using rtl::Exception::Exception;
};

// Runs one line of script in the page's main world and waits for it to finish (other events
// go on meanwhile, user input does not). Raises EMapScriptError with the page's message when the
// script throws, when the page does not run it, or when no answer comes within `timeout`.
void RunMapScript(QWebEnginePage& page, const rtl::UString& script,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Script calls sent one after the other without waiting for each answer: the page runs them
// in order, so one wait covers them all. A round trip to the page costs far more than a
// marker, so a long answer's markers go this way.
class MapScriptQueue {
 public:
  explicit MapScriptQueue(QWebEnginePage& page);
  ~MapScriptQueue();
  MapScriptQueue(const MapScriptQueue&) = delete;
  MapScriptQueue& operator=(const MapScriptQueue&) = delete;

  void Post(const rtl::UString& script);
  // Waits for every call posted so far (other events go on, user input does not) and raises the
  // first failure as RunMapScript would; `timeout` counts from the last answer.
  void Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct State;
  QWebEnginePage& fPage;
  std::shared_ptr<State> fState;
  QString fLastFunction;
};

// Waits until the page's map object exists (its map script loaded and its load handler ran);
// false when it does not within `timeout`.
bool WaitForMapObject(QWebEnginePage& page, std::chrono::milliseconds timeout);

// The page object of the map view. It keeps the page's console to itself: the console names
// script addresses, and the map script's address may hold the API key.
class MapWebPage final : public QWebEnginePage {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MapWebPage)

 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int lineNumber, const QString& sourceID) override;
};

}  // namespace ui
