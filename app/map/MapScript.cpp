/*
 * Writes the calls to the map page's functions as script text and runs them in the page. Each call
 * is wrapped so that it answers with success or an error message, which becomes an exception here.
 * RunMapScript sends one call and waits for it, while MapScriptQueue posts many and waits for them
 * together. Both wait in a nested event loop that holds back user input, and keep their state in
 * shared memory because an answer may arrive after the waiting has ended.
 */
#include "app/map/MapScript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineScript>
#include <memory>
#include <optional>

#include "app/MessageLoop.h"

namespace ui {
namespace {

// The part of a script text before its "(": the function it calls.
QString CalledFunction(const rtl::UString& script) {
  // Without a "(" the search gives npos, and substr then returns the whole text.
  const size_t paren = script.find(u'(');
  return QString::fromStdU16String(script.substr(0, paren));
}

}  // namespace

// Quotes, backslashes and line ends are escaped so that the text cannot end the literal early.
// U+2028 and U+2029 are too, since older JavaScript treats them as line ends inside a string.
rtl::UString JsStringLiteral(rtl::UStringView text) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  rtl::UString out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\r':
        out += u"\\r";
        break;
      default:
        if (c < 0x20 || c == 0x2028 || c == 0x2029) {
          out += u"\\u";
          // Takes the four hex digits from the highest down: U+2028 gives 2, 0, 2, 8, and a tab
          // gives 0009.
          for (int shift = 12; shift >= 0; shift -= 4) {
            out += kHex[(c >> shift) & 0xF];
          }
        } else {
          out += c;
        }
    }
  }
  out += u'"';
  return out;
}

namespace {

// Nothing is escaped here, so the text must hold no quote, backslash or line end. It suits
// coordinates already written as numbers; a title goes through JsStringLiteral.
rtl::UString QuotedAsIs(rtl::UStringView text) {
  rtl::UString out = u"\"";
  out += text;
  out += u'"';
  return out;
}

}  // namespace

rtl::UString DeleteMarkersScript() { return u"DeleteMarkers()"; }

rtl::UString MakeMarkerScript(rtl::UStringView lat, rtl::UStringView lng, rtl::UStringView title) {
  return u"MakeMarker(" + QuotedAsIs(lat) + u", " + QuotedAsIs(lng) + u", " +
         JsStringLiteral(title) + u")";
}

rtl::UString CenterMapScript(rtl::UStringView lat, rtl::UStringView lng) {
  return u"CenterMap(" + QuotedAsIs(lat) + u", " + QuotedAsIs(lng) + u")";
}

rtl::UString LinkMarkersScript() { return u"LinkMarkers()"; }

rtl::UString SelectMarkerScript(int index) {
  const std::string n = std::to_string(index);
  return u"SelectMarker(" + rtl::UString(n.begin(), n.end()) + u")";
}

rtl::UString FitToMarkersScript() { return u"FitToMarkers()"; }

rtl::UString FitBoundsScript(rtl::UStringView south, rtl::UStringView west, rtl::UStringView north,
                             rtl::UStringView east) {
  return u"FitBounds(" + JsStringLiteral(south) + u", " + JsStringLiteral(west) + u", " +
         JsStringLiteral(north) + u", " + JsStringLiteral(east) + u")";
}

namespace {

// The page reports neither exceptions nor completion by itself: the call is wrapped so that it
// hands back [ok, message], and evaluated globally as a line typed into the page would be.
QString WrappedCall(const rtl::UString& script) {
  // The script travels as a string and is parsed only inside the try, so a syntax error is caught
  // as well as a run-time one. Calling eval as (0,eval) makes it indirect, which runs the text in
  // the global scope.
  return QStringLiteral("(function(){try{(0,eval)(") +
         QString::fromStdU16String(JsStringLiteral(script)) +
         QStringLiteral(");return [true,\"\"];}catch(e){return [false,String(e)];}})()");
}

EMapScriptError NoAnswerError(const QString& function, std::chrono::milliseconds timeout) {
  // The time is shown in seconds: 1500 ms appears as 1.5.
  return EMapScriptError(
      QCoreApplication::translate("ui::MapScript", "El mapa no respondió a la llamada %1 en %2 s")
          .arg(function)
          .arg(static_cast<double>(timeout.count()) / 1000.0)
          .toStdString());
}

// The error the wrapped call's answer stands for, if any.
std::optional<EMapScriptError> AnswerError(const QString& function, const QVariant& result) {
  // Anything but a two-element list means that the wrapper did not run to its end, for instance
  // because the page gave no result. That is told apart from a call that ran and threw, whose
  // first element is false.
  const QVariantList answer = result.toList();
  if (result.typeId() != QMetaType::QVariantList || answer.size() != 2) {
    return EMapScriptError(
        QCoreApplication::translate("ui::MapScript",
                                    "La página del mapa no está lista: no pudo ejecutar %1")
            .arg(function)
            .toStdString());
  }
  if (!answer[0].toBool()) {
    return EMapScriptError(
        QCoreApplication::translate("ui::MapScript", "El mapa no pudo ejecutar %1: %2")
            .arg(function, answer[1].toString())
            .toStdString());
  }
  return std::nullopt;
}

}  // namespace

// Blocks until the page answers or the time runs out, and throws EMapScriptError on a time-out, an
// unusable answer or an error in the page. Other events are still handled meanwhile, so the
// caller's state may change during the call.
void RunMapScript(QWebEnginePage& page, const rtl::UString& script,
                  std::chrono::milliseconds timeout) {
  // The answer may come after a time-out, when this frame is gone.
  struct Pending {
    bool done = false;
    QVariant result;
    QEventLoop* loop = nullptr;
  };
  auto pending = std::make_shared<Pending>();
  QEventLoop loop;
  pending->loop = &loop;
  page.runJavaScript(WrappedCall(script), QWebEngineScript::MainWorld,
                     [pending](const QVariant& result) {
                       pending->result = result;
                       pending->done = true;
                       // The loop pointer is null once the wait is over, so a late answer only
                       // fills the shared record.
                       if (pending->loop != nullptr) {
                         pending->loop->quit();
                       }
                     });
  // If the answer has already come, the loop must not start: a quit() sent before exec() has no
  // effect, and the wait would last the whole time-out.
  if (!pending->done) {
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    // Either the answer or the timer ends the loop; `done` tells afterwards which it was.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  pending->loop = nullptr;

  const QString function = CalledFunction(script);
  if (!pending->done) {
    throw NoAnswerError(function, timeout);
  }
  if (std::optional<EMapScriptError> error = AnswerError(function, pending->result)) {
    throw *error;
  }
}

// Asks the page again and again until its global `map` is set, and returns false instead of
// throwing when the time is up.
bool WaitForMapObject(QWebEnginePage& page, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  for (;;) {
    // Each question has its own shared answer, so a late reply to one cannot be taken for the
    // reply to the next.
    auto answer = std::make_shared<QVariant>();
    page.runJavaScript(QStringLiteral("typeof map !== 'undefined' && map !== null"),
                       [answer](const QVariant& v) { *answer = v; });
    while (!answer->isValid() && !deadline.hasExpired()) ui::Pause(20);
    // Tested before the deadline, so a yes that arrives just as the time ends still counts. No
    // answer at all reads as false.
    if (answer->toBool()) return true;
    if (deadline.hasExpired()) return false;
    ui::Pause(50);
  }
}

// Shared by the queue and the callbacks of its posted scripts. `loop` is set only while Wait is
// running its loop.
struct MapScriptQueue::State {
  std::size_t outstanding = 0;
  std::optional<EMapScriptError> firstError;
  QEventLoop* loop = nullptr;
};

MapScriptQueue::MapScriptQueue(QWebEnginePage& page)
    : fPage(page), fState(std::make_shared<State>()) {}

MapScriptQueue::~MapScriptQueue() { fState->loop = nullptr; }

// Returns at once; a failure of the script is not seen until Wait is called.
void MapScriptQueue::Post(const rtl::UString& script) {
  ++fState->outstanding;
  fLastFunction = CalledFunction(script);
  // The answers may come after the queue is gone; they then only lower the count.
  std::shared_ptr<State> state = fState;
  fPage.runJavaScript(WrappedCall(script), QWebEngineScript::MainWorld,
                      [state, function = fLastFunction](const QVariant& result) {
                        --state->outstanding;
                        // Only the first failure is kept, as later ones often follow from it.
                        if (!state->firstError) {
                          state->firstError = AnswerError(function, result);
                        }
                        if (state->outstanding == 0 && state->loop != nullptr) {
                          state->loop->quit();
                        }
                      });
}

void MapScriptQueue::Wait(std::chrono::milliseconds timeout) {
  State& state = *fState;
  if (state.outstanding > 0) {
    QEventLoop loop;
    state.loop = &loop;
    // The time-out counts from the last answer: a long queue is not a silent page.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // `seen` is the count at the last restart of the timer. With a time-out of 5 s, ten scripts
    // answered 2 s apart take 20 s in all and still do not time out, because each answer starts
    // the 5 s afresh.
    std::size_t seen = state.outstanding;
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &loop, [&] {
      if (state.outstanding < seen) {
        seen = state.outstanding;
        timer.start(timeout);
      }
    });
    progress.start(50);
    timer.start(timeout);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    state.loop = nullptr;
  }
  // A script's own error goes before a time-out. It is cleared before the throw, so the next Wait
  // does not report it again.
  if (state.firstError) {
    EMapScriptError error = *state.firstError;
    state.firstError.reset();
    throw error;
  }
  // Unanswered scripts stay counted after this throw, so a later Wait waits for them too.
  if (state.outstanding > 0) {
    throw NoAnswerError(fLastFunction, timeout);
  }
}

// The empty override drops the page's console messages, which Qt would otherwise write to its log.
void MapWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel /*level*/,
                                          const QString& /*message*/, int /*lineNumber*/,
                                          const QString& /*sourceID*/) {}

}  // namespace ui
