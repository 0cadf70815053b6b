#include "app/widgets/WindowFonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace ui {

QFont WindowFont() {
  // Where Tahoma is missing, narrow faces keep the fixed-width status panels readable.
  const QString tahoma = QStringLiteral("Tahoma");
  if (QFont::substitutes(tahoma).isEmpty()) {
    QFont::insertSubstitutions(
        tahoma, {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Arial")});
  }
  QFont font(tahoma);
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont MemoFont() {
  // Without Courier New, the desktop's own fixed font: a guess by style hint may land on a
  // proportional face, and fontconfig may call a monospaced one proportional.
  const QString courier = QStringLiteral("Courier New");
  QFont font = QFontDatabase::hasFamily(courier)
                   ? QFont(courier)
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

}  // namespace ui
