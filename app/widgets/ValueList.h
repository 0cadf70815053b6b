#pragma once
// A key=value list whose cell-selection event comes before the cell is selected.
#include <QString>
#include <QTableWidget>
#include <functional>

#include "rtl/Strings.h"

namespace ui {

class ValueList final : public QTableWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ValueList)

 public:
  // Column 0 is the key column, row 0 the title row; clearing `canSelect` vetoes the selection.
  using SelectCellEvent = std::function<void(int col, int row, bool& canSelect)>;

  explicit ValueList(QWidget* parent = nullptr);

  void SetTitles(const QString& keyTitle, const QString& valueTitle);
  // Replaces every row: text before the first "=" of a line is its key, the rest its value; a
  // line without "=" is a value without key. A key of the lookup's summary is shown in the
  // window's language, its indentation kept.
  void SetStrings(const rtl::TStrings& lines);
  // The key of `row` (counted with the title row) as SetStrings was given it, whatever the
  // language it is shown in.
  QString Key(int row) const;
  // Rows counted with the title row, which is row 0.
  int RowCountWithTitles() const { return rowCount() + 1; }
  QString Cells(int col, int row) const;
  // Selects the value of the first row with `key` (as given) and `value` (spaces around it aside)
  // without raising OnSelectCell, bringing it into view upwards or downwards only.
  void SelectValueQuietly(const QString& key, const QString& value);

  SelectCellEvent OnSelectCell;

 private:
  friend class CellSelectionModel;
  bool RaiseSelectCell(int col, int row);
};

}  // namespace ui
