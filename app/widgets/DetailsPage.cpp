#include "app/widgets/DetailsPage.h"

#include <QHeaderView>

#include "app/PlainText.h"
#include "geocode/Place.h"

namespace ui {

DetailsPage::DetailsPage(QWidget* parent) : QTableWidget(0, 2, parent) {
  setHorizontalHeaderLabels({QStringLiteral("Dato"), QStringLiteral("Valor")});
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  setColumnWidth(0, 170);
}

void DetailsPage::ShowPlace(const TPlace* place) {
  setRowCount(0);
  if (place == nullptr) {
    return;
  }
  const TPlaceDetails& details = place->Details();
  setRowCount(static_cast<int>(details.size()));
  for (int r = 0; r < rowCount(); ++r) {
    const TPlaceDetail& d = details[static_cast<size_t>(r)];
    for (int c = 0; c < 2; ++c) {
      auto* item = new QTableWidgetItem(
          PlainOutsideText(QString::fromStdU16String(c == 0 ? d.Name : d.Text)));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      setItem(r, c, item);
    }
  }
}

}  // namespace ui
