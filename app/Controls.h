#pragma once
// The widgets the window is built from where Qt's own differ in behaviour: a tab strip whose
// change event comes before the change (and that can have no tab selected), a key=value list
// whose cell-selection event comes before the cell is selected, and a status bar of fixed-width
// panels with an owner-drawn panel and raw mouse events.
#include <QRect>
#include <QString>
#include <QTabBar>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "rtl/Strings.h"

class QPainter;

namespace ui {

// Holds back a widget's painting for its lifetime, as with many changes in a row.
class UpdatesPaused {
 public:
  explicit UpdatesPaused(QWidget* widget) : fWidget(widget), fWas(widget->updatesEnabled()) {
    fWidget->setUpdatesEnabled(false);
  }
  ~UpdatesPaused() { fWidget->setUpdatesEnabled(fWas); }
  UpdatesPaused(const UpdatesPaused&) = delete;
  UpdatesPaused& operator=(const UpdatesPaused&) = delete;

 private:
  QWidget* fWidget;
  bool fWas;
};

class TabStrip final : public QTabBar {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TabStrip)

 public:
  // `newTab` is the tab about to be selected; clearing `allowChange` keeps the old one.
  using ChangeEvent = std::function<void(int newTab, bool& allowChange)>;

  explicit TabStrip(QWidget* parent = nullptr);

  // -1 when no tab is selected.
  int TabIndex() const { return fTabIndex; }
  // When `index` names a tab other than the selected one, raises OnChange and then selects it.
  // Whatever OnChange throws leaves this call with the selection unchanged.
  void SetTabIndex(int index);
  // Removes every tab; nothing is selected afterwards and OnChange is not raised.
  void Clear();
  int Add(const QString& caption);

  // The hint as set; its CR characters are shown as line breaks in the tooltip.
  const QString& Hint() const { return fHint; }
  void SetHint(const QString& hint);

  ChangeEvent OnChange;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void initStyleOption(QStyleOptionTab* option, int tabIndex) const override;
  // QTabBar lays out every tab again for each one added; measuring each caption once keeps a
  // strip of thousands of tabs quick to fill.
  QSize tabSizeHint(int index) const override;
  void changeEvent(QEvent* event) override;

 private:
  int fTabIndex = -1;
  mutable std::vector<std::pair<QString, QSize>> fSizeCache;
  QString fHint;
};

class ValueList final : public QTableWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ValueList)

 public:
  // Column 0 is the key column, row 0 the title row; clearing `canSelect` vetoes the selection.
  using SelectCellEvent = std::function<void(int col, int row, bool& canSelect)>;

  explicit ValueList(QWidget* parent = nullptr);

  void SetTitles(const QString& keyTitle, const QString& valueTitle);
  // Replaces every row: text before the first "=" of a line is its key, the rest its value; a
  // line without "=" is a value without key.
  void SetStrings(const rtl::TStrings& lines);
  // Rows counted with the title row, which is row 0.
  int RowCountWithTitles() const { return rowCount() + 1; }
  QString Cells(int col, int row) const;

  SelectCellEvent OnSelectCell;

 private:
  friend class CellSelectionModel;
  bool RaiseSelectCell(int col, int row);
};

struct StatusPanel {
  QString text;
  int width = 50;
  bool ownerDraw = false;
};

class StatusBar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StatusBar)

 public:
  // `canvas` comes with the bar's font, text colour and button-face brush already set.
  using DrawPanelEvent =
      std::function<void(StatusBar& bar, const StatusPanel& panel, QPainter& canvas, QRect rect)>;
  using MouseMoveEvent = std::function<void(Qt::KeyboardModifiers shift, int x, int y)>;
  using MouseUpEvent =
      std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;

  explicit StatusBar(QWidget* parent = nullptr);

  int AddPanel(StatusPanel panel);
  int PanelCount() const { return static_cast<int>(fPanels.size()); }
  const StatusPanel& Panel(int index) const { return fPanels.at(static_cast<size_t>(index)); }
  // Panels sit side by side below the bar's 2 px top border; the last one runs to the right end.
  QRect PanelRect(int index) const;

  // A passing message ("Buscando…"), shown as plain text in the last panel in place of its
  // text until replaced or cleared with an empty one; the panels' own texts stay as they are.
  void ShowMessage(const QString& message);
  const QString& Message() const { return fMessage; }
  // What panel `index` shows: its text, or in the last panel the message, elided to fit.
  QString ShownText(int index) const;

  DrawPanelEvent OnDrawPanel;
  MouseMoveEvent OnMouseMove;
  MouseUpEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::vector<StatusPanel> fPanels;
  QString fMessage;
};

}  // namespace ui
