#include "app/CopyKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <utility>

#include "app/PlaceCopy.h"
#include "geocode/Place.h"

namespace ui {

CopyKey::CopyKey(QWidget* window, QWidget* exempt, std::function<const TPlace*()> selected)
    : QObject(window), fWindow(window), fExempt(exempt), fSelected(std::move(selected)) {
  qApp->installEventFilter(this);
}

CopyKey::~CopyKey() { qApp->removeEventFilter(this); }

bool CopyKey::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) {
    return false;
  }
  // Only the focus widget's own event counts. `watched` is compared, never called: the browser
  // engine sends key events to objects of its own whose types are not visible from here.
  QWidget* widget = QApplication::focusWidget();
  if (widget == nullptr || static_cast<QObject*>(widget) != watched ||
      widget->window() != fWindow || widget == fExempt ||
      !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    return false;
  }
  const TPlace* place = fSelected();
  if (place == nullptr) {
    return false;
  }
  // Claimed before any widget or shortcut sees it; the key press that follows copies.
  event->accept();
  if (type == QEvent::KeyPress) {
    CopyText(CoordinatesText(place->GeoGeometry()));
  }
  return true;
}

}  // namespace ui
