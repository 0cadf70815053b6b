/*
 * Writes a place's position and address as text and puts it on the clipboard, from a menu or from
 * the keyboard. The coordinate texts all go through Coordinate, so they agree in digits and
 * separator. ShowCopyMenu fills its menu with AddCopyActions, whose entries end in CopyText;
 * CopyFocusedText picks its source by the focused widget.
 */
#include "app/PlaceCopy.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "geocode/Place.h"
#include "rtl/NumberFormat.h"

namespace ui {
namespace {

// One coordinate with five decimals and a point, whatever the user's separator.
QString Coordinate(double value) {
  const rtl::DecimalSeparatorScope point(u'.');
  return QString::fromStdU16String(rtl::FormatFloat00000(value));
}

}  // namespace

QString CoordinatesText(const TGeoGeometry& where) {
  return Coordinate(where.Lat) + QStringLiteral(", ") + Coordinate(where.Lon);
}

QString GeoUri(const TGeoGeometry& where) {
  return QStringLiteral("geo:") + Coordinate(where.Lat) + QLatin1Char(',') + Coordinate(where.Lon);
}

QString OsmLink(const TGeoGeometry& where) {
  const QString lat = Coordinate(where.Lat);
  const QString lon = Coordinate(where.Lon);
  // Each placeholder occurs twice and arg fills both, so the marker and the map's centre are the
  // same point.
  return QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=17/%1/%2")
      .arg(lat, lon);
}

void CopyText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

void AddCopyActions(QMenu& menu, const TPlace& place) {
  const TGeoGeometry where = place.GeoGeometry();
  const struct {
    const char* caption;
    QString text;
  } entries[] = {
      {QT_TRANSLATE_NOOP("ui::PlaceCopy", "Copiar coordenadas"), CoordinatesText(where)},
      {QT_TRANSLATE_NOOP("ui::PlaceCopy", "Copiar dirección"),
       QString::fromStdU16String(place.GeoFormatedAddr())},
      {QT_TRANSLATE_NOOP("ui::PlaceCopy", "Copiar URI geo:"), GeoUri(where)},
      {QT_TRANSLATE_NOOP("ui::PlaceCopy", "Copiar enlace de OpenStreetMap"), OsmLink(where)},
  };
  for (const auto& e : entries) {
    QAction* action = menu.addAction(QCoreApplication::translate("ui::PlaceCopy", e.caption));
    // The action outlives `entries`, so the lambda takes its own copy of the text.
    const QString text = e.text;
    QObject::connect(action, &QAction::triggered, &menu, [text] { CopyText(text); });
  }
}

void ShowCopyMenu(const TPlace& place, QWidget* on, QPoint pos) {
  QMenu menu(on);
  AddCopyActions(menu, place);
  // Blocks until the menu closes, which lets the menu live on the stack.
  menu.exec(on->mapToGlobal(pos));
}

void CopyFocusedText(const TPlace* selected) {
  // May be null when nothing has the focus; the casts then give null too, and the last case
  // applies.
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    CopyText(line->hasSelectedText() ? line->selectedText() : line->text());
    return;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    QString text = memo->textCursor().selectedText();
    // A text cursor separates selected lines with U+2029, which other programs may not take as a
    // line break.
    CopyText(text.isEmpty() ? memo->toPlainText() : text.replace(QChar::ParagraphSeparator, u'\n'));
    return;
  }
  if (auto* table = qobject_cast<QTableWidget*>(focus)) {
    // A table without a current cell falls through to the selected place.
    if (const QTableWidgetItem* cell = table->currentItem()) {
      CopyText(cell->text());
      return;
    }
  }
  if (selected != nullptr) {
    CopyText(CoordinatesText(selected->GeoGeometry()));
  }
}

}  // namespace ui
