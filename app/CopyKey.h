#pragma once
// Ctrl+C over the whole window while a place is selected: the place's coordinates, whichever
// widget has the focus. Text views, the value list and the map page would take the key for
// their own copy; only the exempt widget (the address field) keeps it.
#include <QObject>
#include <functional>

class QWidget;
class TPlace;

namespace ui {

class CopyKey final : public QObject {
 public:
  // `selected` names the selected place, or null; the filter watches the whole application,
  // since the key goes to the focused widget first.
  CopyKey(QWidget* window, QWidget* exempt, std::function<const TPlace*()> selected);
  ~CopyKey() override;
  CopyKey(const CopyKey&) = delete;
  CopyKey& operator=(const CopyKey&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* fWindow;
  QWidget* fExempt;
  std::function<const TPlace*()> fSelected;
};

}  // namespace ui
