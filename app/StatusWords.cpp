#include "app/StatusWords.h"

#include "app/PlainText.h"

namespace ui {

QString LookupStatusText(const rtl::UString& status, const rtl::UString& errorMessage) {
  if (status.empty() || status == u"OK") {
    return {};
  }
  const QString code = QString::fromStdU16String(status);
  QString words;
  if (status == u"ZERO_RESULTS") {
    words = QStringLiteral("Sin resultados: el servicio no conoce esa dirección");
  } else if (status == u"REQUEST_DENIED") {
    words =
        QStringLiteral("Consulta rechazada: ponga una clave en Preferencias o cambie de proveedor");
  } else if (status == u"OVER_DAILY_LIMIT") {
    words = QStringLiteral(
        "Límite diario superado: ponga una clave en Preferencias o cambie de proveedor");
  } else if (status == u"OVER_QUERY_LIMIT") {
    words = QStringLiteral("Demasiadas consultas seguidas: espere un poco y vuelva a buscar");
  } else if (status == u"INVALID_REQUEST") {
    words = QStringLiteral("Consulta no válida: revise la dirección");
  } else if (status == u"UNKNOWN_ERROR") {
    words = QStringLiteral("Error del servicio: vuelva a intentarlo más tarde");
  } else {
    words = QStringLiteral("El servicio respondió %1").arg(PlainOutsideText(code));
  }
  if (!errorMessage.empty()) {
    words += QStringLiteral(" (") + PlainOutsideText(QString::fromStdU16String(errorMessage)) +
             QLatin1Char(')');
  }
  return words;
}

}  // namespace ui
