#pragma once
// The "Detalles" page: for the selected place, what the answer says beyond the summary, as
// name/text pairs in a two-column table that cannot be edited; the names in words.
#include <QTableWidget>
#include <string_view>

class TPlace;

namespace ui {

class DetailsPage final : public QTableWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DetailsPage)

 public:
  explicit DetailsPage(QWidget* parent = nullptr);

  // Shows the place's details (none for nullptr). The texts come from the service and are
  // shown as outside text (PlainText.h). The place is not kept.
  void ShowPlace(const TPlace* place);
  // What the page calls the detail `member` (a provider's member name) in its first column.
  static QString RowName(std::u16string_view member);
};

}  // namespace ui
