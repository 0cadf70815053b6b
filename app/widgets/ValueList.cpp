#include "app/widgets/ValueList.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <utility>

#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "rtl/UString.h"

namespace ui {
namespace {

// The keys of the lookup's summary (TGeoCode's values), for lupdate; they stay as they are in
// Spanish.
[[maybe_unused]] constexpr const char* kSummaryKeys[] = {
    QT_TRANSLATE_NOOP("ui::ValueList", "Dirección buscada"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Resultado consulta"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Resultado"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Tipo"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Dirección devuelta"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Desglose"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Descripción"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Abreviatura"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Coordenadas"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Latitud"),
    QT_TRANSLATE_NOOP("ui::ValueList", "Longitud"),
};

// `key` in the window's language, its leading blanks (the summary's indentation) kept.
QString KeyCaption(const QString& key) {
  qsizetype words = 0;
  while (words < key.size() && key[words] == QLatin1Char(' ')) ++words;
  if (words == key.size()) {
    return key;
  }
  const QByteArray text = key.mid(words).toUtf8();
  return key.left(words) + QCoreApplication::translate("ui::ValueList", text.constData());
}

}  // namespace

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
    if (fVetoed.isValid() && selection.contains(fVetoed)) {
      return;
    }
    QItemSelectionModel::select(selection, command);
  }

 private:
  ValueList* fList;
  QPersistentModelIndex fVetoed;
};

ValueList::ValueList(QWidget* parent) : QTableWidget(0, 2, parent) {
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(new CellSelectionModel(model(), this));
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
  setRowCount(0);
  setRowCount(lines.Count());
  for (int r = 0; r < lines.Count(); ++r) {
    const rtl::UString& line = lines[r];
    const size_t eq = line.find(u'=');
    // A line without "=" (the rest of a value that held a line break) has no key.
    const rtl::UString key = eq == rtl::UString::npos ? rtl::UString() : line.substr(0, eq);
    const rtl::UString value = eq == rtl::UString::npos ? line : line.substr(eq + 1);
    for (int c = 0; c < 2; ++c) {
      const QString text = QString::fromStdU16String(c == 0 ? key : value);
      auto* item = new QTableWidgetItem(c == 0 ? KeyCaption(text) : text);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (c == 0) {
        item->setData(Qt::UserRole, text);
      }
      setItem(r, c, item);
    }
  }
}

QString ValueList::Cells(int col, int row) const {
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

QString ValueList::Key(int row) const {
  const QTableWidgetItem* cell = row >= 1 ? item(row - 1, 0) : nullptr;
  return cell != nullptr ? cell->data(Qt::UserRole).toString() : QString();
}

void ValueList::SelectValueQuietly(const QString& key, const QString& value) {
  for (int row = 1; row < RowCountWithTitles(); ++row) {
    if (Key(row) == key && Cells(1, row).trimmed() == value) {
      const SelectCellEvent handler = std::exchange(OnSelectCell, nullptr);
      // The keys stay where they are.
      const int across = horizontalScrollBar()->value();
      setCurrentCell(row - 1, 1);
      OnSelectCell = handler;
      scrollToItem(item(row - 1, 1));
      horizontalScrollBar()->setValue(across);
      return;
    }
  }
}

bool ValueList::RaiseSelectCell(int col, int row) {
  bool canSelect = true;
  if (OnSelectCell && !Guarded([&] { OnSelectCell(col, row, canSelect); })) {
    return false;
  }
  return canSelect;
}

}  // namespace ui

#include "ValueList.moc"
