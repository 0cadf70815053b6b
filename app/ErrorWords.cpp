/*
 * Turns exceptions and batch failures into sentences for the user, written in Spanish and passed
 * through Qt's translation under the context "ui::ErrorWords". ErrorText is the general way in: it
 * finds the exception's type and hands index, HTTP and batch-stop errors to functions of their
 * own, falling back on the exception's own message. BatchRowErrorText starts from a stored row
 * failure and calls ErrorText when that holds an exception. Service statuses, whether they stopped
 * a batch or failed one row, are worded by LookupStatusText. Nothing is kept between calls.
 */
#include "app/ErrorWords.h"

#include <QCoreApplication>
#include <QLocale>

#include "app/PlainText.h"
#include "app/StatusWords.h"
#include "app/batch/BatchRowFailure.h"
#include "geocode/Errors.h"
#include "geocode/UserText.h"
#include "geocode/batch/Retry.h"
#include "geocode/http/HttpError.h"
#include "geocode/providers/gazetteer/index/Store.h"
#include "rtl/Utf8.h"

namespace ui {
namespace {

// For text that came from outside, such as server names and exception messages: decoded from
// UTF-8, then passed through PlainOutsideText before it joins a sentence.
QString FromUtf8(const std::string& s) { return PlainOutsideText(QString::fromStdString(s)); }

// Seconds as the user's locale writes them, with a fraction only when there is one.
QString Seconds(long long ms) {
  const double s = static_cast<double>(ms) / 1000.0;
  // The precision counts significant digits. 2346 ms shows as 2.35 with the locale's separator,
  // while whole seconds need the 12, since with 3 digits 1000 s would come out as 1e+03.
  return QLocale().toString(s, 'g', ms % 1000 == 0 ? 12 : 3);
}

// Each kind but kStatus returns its sentence from the switch; kStatus leaves it for the code
// below, which builds the text from the service's answer.
QString HttpText(const geocode::EHttpError& e) {
  using enum geocode::HttpFailure;
  const QString where = FromUtf8(e.Where());
  switch (e.Kind()) {
    case kBadUrl:
      return QCoreApplication::translate(
          "ui::ErrorWords",
          "La dirección del servicio no vale: debe empezar por http:// o https:// y no "
          "llevar consulta (?) ni fragmento (#); revísela en Preferencias");
    case kResolve:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "No se encontró el servidor %1: revise la dirección del servicio o la red")
          .arg(where);
    case kConnect:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "No se pudo conectar con %1: el servicio no responde o la red no llega a él")
          .arg(where);
    // Limit() is in milliseconds here and in bytes for kTooLarge. Both values go into one arg
    // call, so that a "%2" within the server's name is not taken for a placeholder.
    case kTimeOut:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "%1 no respondió en %2 s: vuelva a intentarlo más tarde")
          .arg(where, Seconds(e.Limit()));
    case kSend:
    case kReceive:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "Se cortó la conexión con %1 antes de la respuesta: vuelva a intentarlo")
          .arg(where);
    case kTls:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "No se pudo establecer una conexión segura con %1: revise la fecha del equipo y "
                 "los certificados")
          .arg(where);
    case kTooLarge:
      return QCoreApplication::translate(
                 "ui::ErrorWords", "La respuesta de %1 pasa de %2: es demasiado grande para leerla")
          .arg(where, QLocale().formattedDataSize(e.Limit()));
    case kMalformedStatus:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "La respuesta de %1 no es HTTP: revise la dirección del servicio")
          .arg(where);
    case kStatus:
      break;
    // Worded like EBatchInterrupted in ErrorText, so that a cancelled search reads the same
    // whichever way it ended.
    case kInterrupted:
      return QCoreApplication::translate("ui::ErrorWords", "Búsqueda cancelada");
    case kOther:
      return QCoreApplication::translate("ui::ErrorWords", "La consulta a %1 falló (%2)")
          .arg(where, FromUtf8(e.what()));
  }
  // The cast is unchecked: an error whose Kind() is kStatus has to be an EHttpStatusError.
  const auto& status = static_cast<const geocode::EHttpStatusError&>(e);
  // The code and its reason as the service sent them ("404 Not Found"), without the protocol.
  QString line = FromUtf8(status.StatusLine());
  if (line.startsWith(QLatin1String("HTTP/"))) {
    // Drops everything up to the first space, so "HTTP/1.1 404 Not Found" leaves "404 Not Found".
    // A line with the protocol alone leaves nothing, and the bare code stands in for it below.
    line = line.section(QLatin1Char(' '), 1);
  }
  if (line.isEmpty()) {
    line = QString::number(status.Status());
  }
  QString text =
      where.isEmpty()
          ? QCoreApplication::translate("ui::ErrorWords", "El servicio respondió «%1»").arg(line)
          : QCoreApplication::translate("ui::ErrorWords", "%1 respondió «%2»").arg(where, line);
  // For 429 the advice on when to retry takes the place of the service's own words. A negative
  // RetryAfterSeconds means there is no waiting time to show, so the sentence only says later.
  if (status.Status() == 429) {
    text += QStringLiteral(": ") +
            (status.RetryAfterSeconds() >= 0
                 ? QCoreApplication::translate("ui::ErrorWords",
                                               "demasiadas consultas; vuelva a intentarlo en %1 s")
                       .arg(status.RetryAfterSeconds())
                 : QCoreApplication::translate(
                       "ui::ErrorWords", "demasiadas consultas; vuelva a intentarlo más tarde"));
  } else if (!status.ServiceWords().empty()) {
    text += QStringLiteral(" (") + FromUtf8(status.ServiceWords()) + QLatin1Char(')');
  }
  return text;
}

}  // namespace

// The subject, which the sentences name as what was imported or used, goes into the first line.
// Unreadable, unusable and broken-index errors add the exception's message on a second line; the
// cancelled, old-index and duplicate sentences stand without it.
QString IndexErrorText(const gazetteer::IndexError& error) {
  using enum gazetteer::IndexFailure;
  const QString subject = FromUtf8(error.Subject());
  // Appended after arg has run, so percent signs in the message stay as they are.
  const QString detail = QLatin1Char('\n') + FromUtf8(error.what());
  switch (error.Kind()) {
    case kCancelled:
      return QCoreApplication::translate(
                 "ui::ErrorWords",
                 "Importación de %1 cancelada: los datos sin conexión siguen como estaban")
          .arg(subject);
    case kUnreadable:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "No se pudo leer %1: los datos sin conexión siguen como "
                                         "estaban")
                 .arg(subject) +
             detail;
    case kBadInput:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "%1 no se puede importar: los datos sin conexión siguen "
                                         "como estaban")
                 .arg(subject) +
             detail;
    case kIndex:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "No se pudo usar el índice sin conexión %1")
                 .arg(subject) +
             detail;
    case kOldIndex:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "El índice sin conexión %1 es de otra versión de "
                                         "geodemo: apártelo e importe los datos de nuevo")
          .arg(subject);
    case kDuplicate:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "Los datos sin conexión ya tienen una fuente llamada "
                                         "«%1»: quítela antes con «Quitar»")
          .arg(subject);
    // No sentence of its own: the exception's message is shown alone, without the subject.
    case kOther:
      break;
  }
  return FromUtf8(error.what());
}

// Takes both texts as UTF-8 and decodes them for LookupStatusText, as the kStatus case of
// BatchRowErrorText does, so one status reads the same in both places.
QString BatchStoppedText(const std::string& status, const std::string& serviceWords) {
  return QCoreApplication::translate("ui::ErrorWords", "El lote se detuvo: %1")
      .arg(LookupStatusText(rtl::DecodeUtf8(status), rtl::DecodeUtf8(serviceWords)));
}

// An empty or too long address returns at once, with no word on retries; a status or an exception
// goes on to the end, where the number of retries is added if there were any.
QString BatchRowErrorText(const BatchRowFailure& failure) {
  using Kind = BatchRowFailure::Kind;
  QString text;
  switch (failure.kind) {
    case Kind::kEmpty:
      return QCoreApplication::translate("ui::ErrorWords", "La dirección está vacía");
    case Kind::kTooLong:
      return QCoreApplication::translate("ui::ErrorWords",
                                         "La dirección pasa de %1 caracteres (tiene %2)")
          .arg(geocode::kMaxAddressChars)
          .arg(failure.chars);
    case Kind::kStatus:
      text = LookupStatusText(rtl::DecodeUtf8(failure.status), rtl::DecodeUtf8(failure.words));
      break;
    case Kind::kRaised:
      try {
        // Rethrowing brings back the exception with its real type, which ErrorText needs for its
        // casts. The test is needed because rethrow_exception must not be given a null pointer.
        if (failure.error) std::rethrow_exception(failure.error);
      } catch (const std::exception& e) {
        text = ErrorText(e);
      } catch (...) {
        // Something thrown that is not a std::exception has no message to show.
        text = QCoreApplication::translate("ui::ErrorWords", "La consulta falló");
      }
      break;
  }
  if (failure.retries > 0) {
    // Qt puts the count in place of %n and uses it to pick the plural form of a translation.
    // Without a catalogue the text stays as written: 2 retries give "(tras 2 reintento(s))".
    text +=
        QLatin1Char(' ') + QCoreApplication::translate("ui::ErrorWords", "(tras %n reintento(s))",
                                                       nullptr, failure.retries);
  }
  return text;
}

// The first type that matches decides, so a derived type has to be tested before its base. The
// casts look at the object's real type: callers must pass the caught reference, not a copy sliced
// to std::exception.
QString ErrorText(const std::exception& error) {
  if (const auto* index = dynamic_cast<const gazetteer::IndexError*>(&error)) {
    return IndexErrorText(*index);
  }
  if (const auto* http = dynamic_cast<const geocode::EHttpError*>(&error)) {
    return HttpText(*http);
  }
  if (const auto* stopped = dynamic_cast<const geocode::batch::EBatchStopped*>(&error)) {
    // A stop without a status has nothing for LookupStatusText to word and goes on to the tests
    // below.
    if (!stopped->Status().empty()) {
      return BatchStoppedText(stopped->Status(), stopped->ServiceWords());
    }
  }
  if (dynamic_cast<const geocode::batch::EBatchInterrupted*>(&error) != nullptr) {
    return QCoreApplication::translate("ui::ErrorWords", "Búsqueda cancelada");
  }
  if (const auto* service = dynamic_cast<const geocode::EServiceError*>(&error)) {
    // These words are UTF-16 already, so they go to PlainOutsideText directly instead of through
    // FromUtf8.
    return QCoreApplication::translate("ui::ErrorWords", "El servicio respondió con un error: %1")
        .arg(PlainOutsideText(QString::fromStdU16String(service->ServiceWords())));
  }
  if (dynamic_cast<const geocode::EAnswerError*>(&error) != nullptr) {
    return QCoreApplication::translate("ui::ErrorWords",
                                       "La respuesta del servicio no se puede leer (%1)")
        .arg(FromUtf8(error.what()));
  }
  // Types not known here show their own message, untranslated.
  return FromUtf8(error.what());
}

}  // namespace ui
