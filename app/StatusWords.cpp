/*
 * Turns a lookup's status code into a Spanish sentence for the status bar, with the service's own
 * message in brackets after it. The codes listed have fixed, translatable words; another code is
 * shown itself, passed through PlainOutsideText as the message is.
 */
#include "app/StatusWords.h"

#include <QCoreApplication>

#include "app/PlainText.h"

namespace ui {

QString LookupStatusText(const rtl::UString& status, const rtl::UString& errorMessage) {
  // An OK or missing status gives an empty string even when errorMessage has text, so that message
  // is not shown on its own.
  if (status.empty() || status == u"OK") {
    return {};
  }
  const QString code = QString::fromStdU16String(status);
  QString words;
  if (status == u"ZERO_RESULTS") {
    words = QCoreApplication::translate("ui::StatusWords",
                                        "Sin resultados: el servicio no conoce esa dirección");
  } else if (status == u"REQUEST_DENIED") {
    words = QCoreApplication::translate(
        "ui::StatusWords",
        "Consulta rechazada: ponga una clave en Preferencias o cambie de proveedor");
  } else if (status == u"OVER_DAILY_LIMIT") {
    words = QCoreApplication::translate(
        "ui::StatusWords",
        "Límite diario superado: ponga una clave en Preferencias o cambie de proveedor");
  } else if (status == u"OVER_QUERY_LIMIT") {
    words = QCoreApplication::translate(
        "ui::StatusWords", "Demasiadas consultas seguidas: espere un poco y vuelva a buscar");
  } else if (status == u"INVALID_REQUEST") {
    words =
        QCoreApplication::translate("ui::StatusWords", "Consulta no válida: revise la dirección");
  } else if (status == u"UNKNOWN_ERROR") {
    words = QCoreApplication::translate("ui::StatusWords",
                                        "Error del servicio: vuelva a intentarlo más tarde");
  } else {
    words = QCoreApplication::translate("ui::StatusWords", "El servicio respondió %1")
                .arg(PlainOutsideText(code));
  }
  // For REQUEST_DENIED with the message "bad key" the text ends in "cambie de proveedor (bad
  // key)"; without a message no brackets are added.
  if (!errorMessage.empty()) {
    words += QStringLiteral(" (") + PlainOutsideText(QString::fromStdU16String(errorMessage)) +
             QLatin1Char(')');
  }
  return words;
}

}  // namespace ui
