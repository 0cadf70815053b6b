// "Lote…"'s dialog and the table's model without a browser engine: a CSV's delimiter, header
// and address columns, pasted addresses, and rows that appear and change state as answers
// come.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/batch/BatchFilter.h"
#include "app/batch/BatchModel.h"
#include "app/batch/BatchSourceDialog.h"

namespace {

QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  QFile f(dir.filePath(QLatin1String(name)));
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  // The file is closed as f goes out of scope, so its bytes are written out before the caller
  // opens the path.
  return f.fileName();
}

// The addresses alone, in row order, for comparing with a plain list.
std::vector<std::string> Addresses(const geocode::batch::ReviewedBatch& b) {
  std::vector<std::string> out;
  for (const auto& r : b.rows) out.push_back(r.address);
  return out;
}

TEST(BatchSource, ACsvWithItsDelimiterHeaderAndAddressColumns) {
  QTemporaryDir dir;
  ui::BatchSourceDialog dialog;
  // A spreadsheet's semicolons are taken for the delimiter; the first column is ticked.
  dialog.OpenFile(WriteFile(dir, "in.csv",
                            "id;calle;ciudad\r\n1;\"Gran Vía; 1\";Madrid\r\n2;;Bilbao\r\n"
                            "3;Sol;Madrid\r\n4;a;b\r\n5;c;d\r\n6;e;f\r\n"));
  // Entry 1 of the delimiter list is the semicolon, as the batch's own delimiter confirms below.
  EXPECT_EQ(dialog.Delimiter()->currentIndex(), 1);
  ASSERT_EQ(dialog.Columns()->count(), 3);
  EXPECT_EQ(dialog.Columns()->item(1)->text(), QStringLiteral("calle"));
  // The file has six data rows, and the preview stops at five; the batch still takes all six.
  EXPECT_EQ(dialog.Preview()->rowCount(), 5);  // the first rows only
  // The quoted semicolon belongs to the cell and does not split it, leaving three columns.
  EXPECT_EQ(dialog.Preview()->item(0, 1)->text(), QStringLiteral("Gran Vía; 1"));
  dialog.Columns()->item(0)->setCheckState(Qt::Unchecked);
  dialog.Columns()->item(1)->setCheckState(Qt::Checked);
  dialog.Columns()->item(2)->setCheckState(Qt::Checked);
  // Batch() works from the controls as they stand at the call, so ticks must be set before it.
  const geocode::batch::ReviewedBatch b = dialog.Batch();
  EXPECT_EQ(b.delimiter, ';');
  EXPECT_EQ(b.header, (geocode::CsvRecord{"id", "calle", "ciudad"}));
  EXPECT_EQ(b.addressColumns, (std::vector<std::size_t>{1, 2}));
  ASSERT_EQ(b.rows.size(), 6U);
  // The ticked columns are joined with a comma and a space, in column order.
  EXPECT_EQ(Addresses(b)[0], "Gran Vía; 1, Madrid");
  EXPECT_EQ(Addresses(b)[1], "Bilbao");  // a blank cell adds nothing
  // The input record keeps the blank cell that the address leaves out.
  EXPECT_EQ(b.rows[1].input, (geocode::CsvRecord{"2", "", "Bilbao"}));
  EXPECT_EQ(dialog.InputPath(), dir.filePath(QStringLiteral("in.csv")));

  // Without a header the first row is a row, and the columns are numbered.
  dialog.Header()->setChecked(false);
  EXPECT_EQ(dialog.Columns()->item(0)->text(), QStringLiteral("Columna 1"));
  // The six data rows plus the former header line.
  EXPECT_EQ(dialog.Batch().rows.size(), 7U);
  for (int i = 0; i < dialog.Columns()->count(); ++i) {
    dialog.Columns()->item(i)->setCheckState(Qt::Unchecked);
  }
  // With no column ticked there is nothing to build an address from, so Batch() throws instead of
  // giving empty rows.
  EXPECT_THROW(dialog.Batch(), std::exception);

  // A stray quote is not CSV: the dialog says so and gives no rows.
  dialog.OpenFile(WriteFile(dir, "bad.csv", "a,b\n\"x,y\n"));
  EXPECT_FALSE(dialog.Problem()->text().isEmpty());
  EXPECT_THROW(dialog.Batch(), std::exception);
}

TEST(BatchSource, PastedAddressesOnePerLine) {
  ui::BatchSourceDialog dialog;
  // Tab 1 is the pasted text; the current tab decides which source Batch() reads.
  dialog.Sources()->setCurrentIndex(1);
  // Nothing has been pasted yet, and an empty batch is refused.
  EXPECT_THROW(dialog.Batch(), std::exception);
  dialog.Pasted()->setPlainText(QStringLiteral("  Plaza España \n\n\tGran Via\n"));
  const geocode::batch::ReviewedBatch b = dialog.Batch();
  // Spaces and tabs around a line are trimmed, and the blank line makes no row.
  EXPECT_EQ(Addresses(b), (std::vector<std::string>{"Plaza España", "Gran Via"}));
  EXPECT_FALSE(b.header);
  EXPECT_TRUE(dialog.InputPath().isEmpty());
}

TEST(BatchModel, RowsAppearInOrderAndTheFilterFollowsTheirState) {
  ui::BatchModel model;
  ui::BatchFilter filter(model);
  geocode::batch::ReviewedBatch b;
  b.rows.resize(4);
  model.Reset(b);
  // The model knows four rows but shows none until answers come.
  EXPECT_EQ(model.rowCount(), 0);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // The places are empty objects: only the status and the number of places decide a row's state
  // here.
  const auto answer = [](std::size_t row, const char* status, int places) {
    ui::BatchAnswer a;
    a.row = row;
    a.outcome.status = status;
    auto list = std::make_shared<TObjectList>();
    for (int i = 0; i < places; ++i) list->push_back(std::make_unique<TPlace>());
    a.outcome.places = list;
    return a;
  };
  // One of each state: one place is found, two are doubtful, and ZERO_RESULTS is failed.
  model.ApplyAnswers({answer(0, "OK", 1), answer(1, "OK", 2), answer(2, "ZERO_RESULTS", 0)});
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(inserted.count(), 1);  // one bunch, one insertion
  EXPECT_EQ(model.Answered(), 3U);
  filter.SetShow(ui::BatchFilter::Show::kDoubtful);
  EXPECT_EQ(filter.rowCount(), 1);
  // Row 1 was doubtful for having two places; a choice settles it, and the filter drops it without
  // being set again.
  model.Choose(1, 1);  // reviewed: out of "Dudosos"
  EXPECT_EQ(filter.rowCount(), 0);
  filter.SetShow(ui::BatchFilter::Show::kFailed);
  EXPECT_EQ(filter.rowCount(), 1);
  // An answer for a row already shown updates it in place, so the count stays at 3.
  model.ApplyAnswers({answer(2, "OK", 1)});  // asked again, found
  EXPECT_EQ(filter.rowCount(), 0);
  EXPECT_EQ(model.rowCount(), 3);
  // Brings out row 3, which never had an answer and so reads as pending.
  model.ShowAll();
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.index(3, ui::BatchModel::kStatus).data().toString(), QStringLiteral("pendiente"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests returns before QApplication is made, so it needs no display platform.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before any test runs, since the dialog is made of widgets.
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
