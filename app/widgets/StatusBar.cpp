/*
 * Paints a row of panels, with an optional message in the last one, and passes mouse moves and
 * releases to callbacks in the bar's own coordinates. PanelRect holds the geometry for painting,
 * for eliding the message and for StatusBarPanelAt, so what is drawn and what is hit agree.
 */
#include "app/widgets/StatusBar.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/MessageLoop.h"
#include "app/PlainText.h"

namespace ui {

namespace {
constexpr int kTopBorder = 2;
constexpr int kTextIndent = 2;
}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends move events only while a button is held down.
  setMouseTracking(true);
  // Qt then does not clear the background first, so paintEvent has to fill the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The new panel becomes the last one and takes the remaining width; the one before it goes back to
// its own width.
int StatusBar::AddPanel(StatusPanel panel) {
  fPanels.push_back(std::move(panel));
  update();
  return PanelCount() - 1;
}

QRect StatusBar::PanelRect(int index) const {
  if (index < 0 || index >= PanelCount()) {
    return {};
  }
  int left = 0;
  for (int i = 0; i < index; ++i) {
    left += fPanels[static_cast<size_t>(i)].width;
  }
  // With widths 100, 50 and 50 in a bar 400 px wide, the last panel starts at 150 and gets 250; in
  // a bar of 120 px it gets 0, not a negative width.
  const int width = index == PanelCount() - 1 ? std::max(0, this->width() - left)
                                              : fPanels[static_cast<size_t>(index)].width;
  return QRect(left, kTopBorder, width, std::max(0, height() - kTopBorder));
}

void StatusBar::ShowMessage(const QString& message) {
  fMessage = message;
  setToolTip(PlainToolTip(message));
  update();
}

QString StatusBar::ShownText(int index) const {
  if (index < 0 || index >= PanelCount()) {
    return {};
  }
  const bool message = index == PanelCount() - 1 && !fMessage.isEmpty();
  if (!message) {
    return Panel(index).text;
  }
  // The whole message is in the tooltip; here it ends in "…" where the bar does.
  const int room = std::max(0, PanelRect(index).width() - kTextIndent);
  return fontMetrics().elidedText(fMessage, Qt::ElideRight, room);
}

void StatusBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QColor face = palette().color(QPalette::Button);
  painter.fillRect(rect(), face);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 0, width() - 1, 0);
  for (int i = 0; i < PanelCount(); ++i) {
    const StatusPanel& panel = fPanels[static_cast<size_t>(i)];
    const QRect r = PanelRect(i);
    // Saved and restored per panel, so that neither the clip nor what OnDrawPanel changes on the
    // painter reaches the next panel or the divider.
    painter.save();
    painter.setClipRect(r);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setBrush(face);
    if (panel.ownerDraw) {
      if (OnDrawPanel) {
        Guarded([&] { OnDrawPanel(*this, panel, painter, r); });
      }
    } else {
      painter.drawText(r.adjusted(kTextIndent, 0, 0, 0),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ShownText(i));
    }
    painter.restore();
    if (i < PanelCount() - 1) {
      painter.setPen(palette().color(QPalette::Mid));
      // QRect's right() is left + width - 1, so the divider takes the panel's own last pixel
      // column: x = 99 for a panel 100 px wide at 0.
      painter.drawLine(r.right(), r.top() + 1, r.right(), r.bottom() - 1);
    }
  }
}

void StatusBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) {
    Guarded([&] { OnMouseMove(event->modifiers(), p.x(), p.y()); });
  }
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseUp) {
    Guarded([&] { OnMouseUp(event->button(), event->modifiers(), p.x(), p.y()); });
  }
}

// With a first panel 100 px wide, x = 99 gives 0 and x = 100 gives 1; a y of 0 or 1 lies in the
// top border and gives -1.
int StatusBarPanelAt(const ui::StatusBar& statusBar, int x, int y) {
  for (int i = 0; i < statusBar.PanelCount(); ++i) {
    if (statusBar.PanelRect(i).contains(x, y)) {
      return i;
    }
  }
  return -1;
}

}  // namespace ui
