#pragma once
// A tab strip whose change event comes before the change, and that can have no tab selected.
#include <QSize>
#include <QString>
#include <QTabBar>
#include <functional>
#include <utility>
#include <vector>

namespace ui {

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

}  // namespace ui
