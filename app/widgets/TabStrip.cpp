/*
 * Keeps a selection of its own beside QTabBar's current tab, which lets the strip hold tabs with
 * none selected and lets a handler refuse a change. A left press leads to SetTabIndex, which asks
 * OnChange first and only then moves both indexes. Painting reads fTabIndex and overrides what
 * QTabBar says about the selection. Tab sizes are cached by caption, until Clear or a change of
 * font or style drops them.
 */
#include "app/widgets/TabStrip.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QWheelEvent>

#include "app/MessageLoop.h"

namespace ui {

TabStrip::TabStrip(QWidget* parent) : QTabBar(parent) {
  setShape(QTabBar::RoundedSouth);
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(true);
  // The strip never takes the focus: only the mouse and the program change the selection.
  setFocusPolicy(Qt::NoFocus);
}

void TabStrip::SetTabIndex(int index) {
  if (index == fTabIndex || index < 0 || index >= count()) {
    return;
  }
  bool allowChange = true;
  if (OnChange) {
    OnChange(index, allowChange);
  }
  if (!allowChange) {
    return;
  }
  fTabIndex = index;
  // After the first Add, QTabBar is already at 0 while fTabIndex is -1: selecting tab 0 then
  // changes nothing in the base class, so the repaint has to come from update().
  QTabBar::setCurrentIndex(index);
  update();
}

void TabStrip::Clear() {
  fTabIndex = -1;
  fSizeCache.clear();
  while (count() > 0) {
    removeTab(count() - 1);
  }
  update();
}

int TabStrip::Add(const QString& caption) {
  const int index = addTab(caption);
  update();  // QTabBar makes its first tab current; ours stays unselected
  return index;
}

void TabStrip::SetHint(const QString& hint) {
  fHint = hint;
  QString shown = hint;
  // The pairs go first: replacing lone CRs first would turn "a\r\nb" into "a\n\nb", with an empty
  // line between.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setToolTip(shown);
}

void TabStrip::mousePressEvent(QMouseEvent* event) {
  // The base handler is not called, as it would switch tabs without asking OnChange.
  event->accept();
  if (event->button() != Qt::LeftButton) {
    return;
  }
  const int index = tabAt(event->position().toPoint());
  if (index >= 0) {
    Guarded([&] { SetTabIndex(index); });
  }
}

// The base class would change tabs on a wheel turn, bypassing OnChange; ignored, the event goes on
// to the parent.
void TabStrip::wheelEvent(QWheelEvent* event) { event->ignore(); }

QSize TabStrip::tabSizeHint(int index) const {
  if (index < 0 || index >= count()) {
    return QTabBar::tabSizeHint(index);
  }
  const auto at = static_cast<size_t>(index);
  if (fSizeCache.size() < static_cast<size_t>(count())) {
    fSizeCache.resize(static_cast<size_t>(count()));
  }
  std::pair<QString, QSize>& cached = fSizeCache[at];
  const QString text = tabText(index);
  // A new entry holds an invalid QSize, and one whose index now belongs to another tab differs in
  // caption; both are measured here.
  if (!cached.second.isValid() || cached.first != text) {
    cached = {text, QTabBar::tabSizeHint(index)};
  }
  return cached.second;
}

void TabStrip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The cache knows only captions, so it must be emptied before the base class lays the tabs out
    // again.
    fSizeCache.clear();
  }
  QTabBar::changeEvent(event);
}

void TabStrip::initStyleOption(QStyleOptionTab* option, int tabIndex) const {
  QTabBar::initStyleOption(option, tabIndex);
  // QTabBar always has a current tab once it holds one; draw our own selection instead.
  option->state.setFlag(QStyle::State_Selected, tabIndex == fTabIndex);
  // With tab 2 selected, tab 3 gets PreviousIsSelected and tab 1 NextIsSelected. Without the check
  // for -1, tab 0 would pass as the neighbour of a selected tab, since -1 + 1 is 0.
  if (fTabIndex >= 0 && tabIndex == fTabIndex + 1) {
    option->selectedPosition = QStyleOptionTab::PreviousIsSelected;
  } else if (fTabIndex >= 0 && tabIndex == fTabIndex - 1) {
    option->selectedPosition = QStyleOptionTab::NextIsSelected;
  } else {
    option->selectedPosition = QStyleOptionTab::NotAdjacent;
  }
}

}  // namespace ui
