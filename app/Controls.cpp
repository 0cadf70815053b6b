/*
 * Implements three widgets that reach the program through std::function events. TabStrip and
 * ValueList raise theirs before the change, so that a handler can refuse it: TabStrip keeps its
 * own selected index beside QTabBar's, and ValueList hears of moves through a selection model it
 * installs in its constructor. StatusBar holds a row of panels and one passing message, and takes
 * its geometry from PanelRect for both painting and eliding. Handlers reached from mouse, paint or
 * selection code run inside Guarded, while SetTabIndex lets what OnChange throws out to its
 * caller.
 */
#include "app/Controls.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionTab>
#include <QWheelEvent>

#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "rtl/UString.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// TabStrip

TabStrip::TabStrip(QWidget* parent) : QTabBar(parent) {
  setShape(QTabBar::RoundedSouth);
  setDrawBase(false);
  setExpanding(false);
  setUsesScrollButtons(true);
  // The strip never takes the focus: only the mouse and the program change the selection.
  setFocusPolicy(Qt::NoFocus);
}

// The handler runs while fTabIndex still holds the old tab, so TabIndex() inside OnChange gives
// the tab being left, and a throw or a veto needs nothing undone.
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
  QTabBar::setCurrentIndex(index);
  // setCurrentIndex does nothing when QTabBar already has that tab as current, as with tab 0 right
  // after the first Add, so the repaint must be asked for here.
  update();
}

void TabStrip::Clear() {
  fTabIndex = -1;
  fSizeCache.clear();
  while (count() > 0) {
    // Taken from the end, so that no remaining tab changes its index.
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
  // The pair goes first: replacing lone CRs before it would turn "\r\n" into two line breaks.
  // "a\r\nb\rc" becomes "a\nb\nc", while fHint keeps the text as given.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  setToolTip(shown);
}

// The base class is not called, since it would select the tab itself without asking OnChange. A
// press beside the tabs gives index -1 and does nothing.
void TabStrip::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) {
    return;
  }
  const int index = tabAt(event->position().toPoint());
  if (index >= 0) {
    Guarded([&] { SetTabIndex(index); });
  }
}

// QTabBar would change its current tab with the wheel; ignoring the event leaves it to the parent
// widget.
void TabStrip::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Measures a caption through QTabBar once and answers from fSizeCache until the caption at that
// index differs. Entries are held by index, so after tabs are removed and added an old entry may
// meet a new caption; the comparison catches that.
QSize TabStrip::tabSizeHint(int index) const {
  if (index < 0 || index >= count()) {
    return QTabBar::tabSizeHint(index);
  }
  const auto at = static_cast<size_t>(index);
  if (fSizeCache.size() < static_cast<size_t>(count())) {
    // New entries hold a default QSize, which is invalid, and so get measured on first use even
    // when the caption is empty.
    fSizeCache.resize(static_cast<size_t>(count()));
  }
  std::pair<QString, QSize>& cached = fSizeCache[at];
  const QString text = tabText(index);
  if (!cached.second.isValid() || cached.first != text) {
    cached = {text, QTabBar::tabSizeHint(index)};
  }
  return cached.second;
}

void TabStrip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // The cache compares captions only and would not notice a new font or style. It is emptied
    // before the base class handles the event, as that can lay the tabs out again.
    fSizeCache.clear();
  }
  QTabBar::changeEvent(event);
}

void TabStrip::initStyleOption(QStyleOptionTab* option, int tabIndex) const {
  QTabBar::initStyleOption(option, tabIndex);
  // QTabBar always has a current tab once it holds one; draw our own selection instead.
  option->state.setFlag(QStyle::State_Selected, tabIndex == fTabIndex);
  // Tells the style which neighbour is selected: with tab 2 selected, tab 3 gets
  // PreviousIsSelected and tab 1 NextIsSelected. The test for >= 0 matters, because with no
  // selection (-1) tab 0 would otherwise count as following a selected tab.
  if (fTabIndex >= 0 && tabIndex == fTabIndex + 1) {
    option->selectedPosition = QStyleOptionTab::PreviousIsSelected;
  } else if (fTabIndex >= 0 && tabIndex == fTabIndex - 1) {
    option->selectedPosition = QStyleOptionTab::NextIsSelected;
  } else {
    option->selectedPosition = QStyleOptionTab::NotAdjacent;
  }
}

// ---------------------------------------------------------------------------------------------
// ValueList

// Asks the list before a cell becomes the current one: mouse presses, drags and keyboard moves
// all pass through setCurrentIndex first, and a vetoed cell must not get selected afterwards
// by the select() that the view sends next.
class CellSelectionModel final : public QItemSelectionModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CellSelectionModel)

 public:
  CellSelectionModel(QAbstractItemModel* model, ValueList* list)
      : QItemSelectionModel(model, list), fList(list) {}

  void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override {
    // The model's rows start at 0 and the event's at 1, after the title row. An invalid index,
    // which clears the current cell, is not put to the handler.
    if (index.isValid() && !fList->RaiseSelectCell(index.column(), index.row() + 1)) {
      fVetoed = index;
      return;
    }
    fVetoed = QPersistentModelIndex();
    QItemSelectionModel::setCurrentIndex(index, command);
  }

  void select(const QModelIndex& index, SelectionFlags command) override {
    QItemSelectionModel::select(index, command);  // ends up in the overload below
  }

  void select(const QItemSelection& selection, SelectionFlags command) override {
    // The whole selection is dropped if it holds the refused cell. An empty one, as sent to clear
    // the selection, contains no cell and passes.
    if (fVetoed.isValid() && selection.contains(fVetoed)) {
      return;
    }
    QItemSelectionModel::select(selection, command);
  }

 private:
  ValueList* fList;
  // The cell last refused, until another move is allowed. Being persistent, it follows its row
  // when others are inserted or removed and turns invalid when its own row goes.
  QPersistentModelIndex fVetoed;
};

ValueList::ValueList(QWidget* parent) : QTableWidget(0, 2, parent) {
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(new CellSelectionModel(model(), this));
  // The view does not delete the model it had, so the old one is fetched before the swap and
  // deleted after it.
  delete old;

  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);  // long values are cut at the cell's edge
  setCornerButtonEnabled(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // A narrow default, so that the stretched value column can shrink to what is left.
  horizontalHeader()->setMinimumSectionSize(16);
  horizontalHeader()->setDefaultSectionSize(64);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalScrollBar()->setTracking(true);
  verticalScrollBar()->setTracking(true);
}

void ValueList::SetTitles(const QString& keyTitle, const QString& valueTitle) {
  setHorizontalHeaderLabels({keyTitle, valueTitle});
}

void ValueList::SetStrings(const rtl::TStrings& lines) {
  // Dropping to no rows first deletes the old items along with any selection on them, so nothing
  // carries over to the new lines.
  setRowCount(0);
  setRowCount(lines.Count());
  for (int r = 0; r < lines.Count(); ++r) {
    const rtl::UString& line = lines[r];
    const size_t eq = line.find(u'=');
    // A line without "=" (the rest of a value that held a line break) has no key.
    const rtl::UString key = eq == rtl::UString::npos ? rtl::UString() : line.substr(0, eq);
    // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c", and "=x" gives an empty
    // key.
    const rtl::UString value = eq == rtl::UString::npos ? line : line.substr(eq + 1);
    for (int c = 0; c < 2; ++c) {
      const rtl::UString& text = c == 0 ? key : value;
      auto* item = new QTableWidgetItem(QString::fromStdU16String(text));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // The table takes ownership of the item.
      setItem(r, c, item);
    }
  }
}

QString ValueList::Cells(int col, int row) const {
  // Row rowCount() is valid because row 0 is the title: with 3 lines the rows run from 0 to 3, and
  // row 3 reads item 2.
  if (col < 0 || col >= columnCount() || row < 0 || row > rowCount()) {
    return {};
  }
  if (row == 0) {
    const QTableWidgetItem* title = horizontalHeaderItem(col);
    return title != nullptr ? title->text() : QString();
  }
  const QTableWidgetItem* cell = item(row - 1, col);
  return cell != nullptr ? cell->text() : QString();
}

bool ValueList::RaiseSelectCell(int col, int row) {
  bool canSelect = true;
  // Without a handler the cell may be selected. When Guarded returns false the cell is refused,
  // whatever canSelect holds by then.
  if (OnSelectCell && !Guarded([&] { OnSelectCell(col, row, canSelect); })) {
    return false;
  }
  return canSelect;
}

// ---------------------------------------------------------------------------------------------
// StatusBar

namespace {
constexpr int kTopBorder = 2;
// Used both in painting and in the room ShownText leaves for the message; the two must agree or
// the elided end would be clipped.
constexpr int kTextIndent = 2;
}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  // Without tracking, move events would come only while a button is held.
  setMouseTracking(true);
  // Promises Qt that paintEvent covers the whole widget, which its first fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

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
  // The last panel ignores its own width. In a bar 400 wide and 20 high with panels of 100, 50 and
  // 80, panel 1 is at x 100, 50 wide and 18 high, and panel 2 runs from x 150 for 250. If the
  // earlier panels overrun the bar, its width is 0.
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
    // Saved and restored around each panel, so that the clip and whatever a draw handler sets do
    // not reach the next one.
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
      // Drawn after the restore, hence unclipped, on the panel's own last column: a panel at x
      // 100, 50 wide, has its line at x 149.
      painter.drawLine(r.right(), r.top() + 1, r.right(), r.bottom() - 1);
    }
  }
}

void StatusBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseMove) {
    // Coordinates are the bar's, not a panel's, so a handler can compare them with PanelRect.
    Guarded([&] { OnMouseMove(event->modifiers(), p.x(), p.y()); });
  }
}

void StatusBar::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (OnMouseUp) {
    Guarded([&] { OnMouseUp(event->button(), event->modifiers(), p.x(), p.y()); });
  }
}

}  // namespace ui

#include "Controls.moc"
