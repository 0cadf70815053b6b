#include "app/batch/BatchFilter.h"

#include "app/batch/BatchModel.h"

namespace ui {

BatchFilter::BatchFilter(BatchModel& model, QObject* parent)
    : QSortFilterProxyModel(parent), fModel(model) {
  setSourceModel(&model);
  setSortRole(BatchModel::kSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
  setSortLocaleAware(false);
  // Answers that change a row's state move it in or out of the filter.
  setDynamicSortFilter(true);
}

void BatchFilter::SetShow(Show show) {
  if (show == fShow) return;
  fShow = show;
  // The mapping built anew: a filter that drops every third row would otherwise be removed
  // range by range, tens of thousands of removals for a large batch.
  invalidate();
}

bool BatchFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
  using geocode::batch::RowState;
  switch (fShow) {
    case Show::kDoubtful:
      return fModel.State(sourceRow) == RowState::kDoubtful;
    case Show::kFailed:
      return fModel.State(sourceRow) == RowState::kFailed;
    default:
      return true;
  }
}

}  // namespace ui
