#pragma once
#include <QWidget>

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

}  // namespace ui
