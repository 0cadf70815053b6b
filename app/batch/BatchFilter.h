#pragma once
// The table's view of a batch: sorted by any column, and filtered by the rows' kept state
// ("Todos", "Dudosos", "Fallidos") without looking at their places.
#include <QSortFilterProxyModel>

namespace ui {

class BatchModel;

class BatchFilter final : public QSortFilterProxyModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BatchFilter)

 public:
  enum class Show { kAll, kDoubtful, kFailed };

  explicit BatchFilter(BatchModel& model, QObject* parent = nullptr);
  void SetShow(Show show);
  Show Shown() const { return fShow; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  BatchModel& fModel;
  Show fShow = Show::kAll;
};

}  // namespace ui
