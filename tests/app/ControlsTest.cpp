// The tab strip and the key=value list: events that come before the change, and the
// selection states that Qt's own widgets do not have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <stdexcept>
#include <vector>

#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "app/widgets/StatusBar.h"
#include "app/widgets/TabStrip.h"
#include "app/widgets/UpdatesPaused.h"
#include "app/widgets/ValueList.h"
#include "tests/app/AppTestSupport.h"

namespace {

// Exercises the tab strip, the key=value list and the status bar as live widgets. Both fixtures
// install a selection callback that logs each request together with the selection at that moment,
// then answers from the allow flag. Comparing the log with the widget afterwards shows that the
// event comes before the change and that a refusal leaves the old selection. SetUp shows the
// widget and waits for exposure, because the mouse tests need real geometry. The status bar test
// needs no fixture.
QString Q(const char16_t* s) { return QString::fromUtf16(s); }

class TabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strip.resize(400, 21);
    for (const char* caption : {"Resultado 1", "Resultado 2", "Resultado 3"}) {
      strip.Add(QString::fromLatin1(caption));
    }
    // The request is logged before it is answered, so calls also counts vetoed and failing ones.
    // allowChange is written before the throw: with allow still true, it is the exception and not
    // a veto that has to stop the change.
    strip.OnChange = [this](int newTab, bool& allowChange) {
      calls.push_back({newTab, strip.TabIndex()});
      allowChange = allow;
      if (fail) throw std::runtime_error("no change");
    };
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
  }

  // newTab is the tab asked for; indexDuringEvent is what TabIndex() gave inside the callback, -1
  // when nothing was selected.
  struct Call {
    int newTab;
    int indexDuringEvent;
  };
  ui::TabStrip strip;
  std::vector<Call> calls;
  bool allow = true;
  bool fail = false;
};

TEST_F(TabStripTest, AppendedTabsLeaveNothingSelected) {
  EXPECT_EQ(strip.count(), 3);
  EXPECT_EQ(strip.TabIndex(), -1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TabStripTest, SettingAnotherIndexRaisesTheChangeFirst) {
  strip.SetTabIndex(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].newTab, 1);
  EXPECT_EQ(calls[0].indexDuringEvent, -1);  // raised before the tab is selected
  EXPECT_EQ(strip.TabIndex(), 1);

  strip.SetTabIndex(1);  // the selected one: no event
  strip.SetTabIndex(3);  // no such tab
  strip.SetTabIndex(-1);
  // One count covers the three calls above: had one of them raised the event, the size would be
  // past 1.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(strip.TabIndex(), 1);
}

TEST_F(TabStripTest, VetoOrFailureKeepsTheSelection) {
  // Starting from tab 0 makes a kept selection distinguishable both from the requested 2 and from
  // -1, nothing selected.
  strip.SetTabIndex(0);
  allow = false;
  strip.SetTabIndex(2);
  EXPECT_EQ(strip.TabIndex(), 0);
  allow = true;
  fail = true;
  EXPECT_THROW(strip.SetTabIndex(2), std::runtime_error);
  EXPECT_EQ(strip.TabIndex(), 0);
}

TEST_F(TabStripTest, ClearingSelectsNothingWithoutEvent) {
  strip.SetTabIndex(2);
  // Drops the entry logged by selecting tab 2, so the empty checks below see just what Clear and
  // Add raise.
  calls.clear();
  strip.Clear();
  EXPECT_EQ(strip.count(), 0);
  EXPECT_EQ(strip.TabIndex(), -1);
  EXPECT_TRUE(calls.empty());
  // The first tab after clearing is not selected by itself either.
  strip.Add(QStringLiteral("Resultado 1"));
  EXPECT_EQ(strip.TabIndex(), -1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TabStripTest, LeftClickSelectsThroughTheEventOtherButtonsDoNot) {
  QTest::mouseClick(&strip, Qt::RightButton, {}, strip.tabRect(2).center());
  QTest::mouseClick(&strip, Qt::MiddleButton, {}, strip.tabRect(2).center());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(strip.TabIndex(), -1);

  QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.tabRect(2).center());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].newTab, 2);
  EXPECT_EQ(strip.TabIndex(), 2);

  // The tab is selected by now, so a second click must not ask again and the count stays 1.
  QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.tabRect(2).center());
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(TabStripTest, FailingChangeFromAClickIsReportedNotThrown) {
  // SetTabIndex lets the callback's exception reach its caller, but a click arrives through Qt's
  // event dispatch, which exceptions must not cross. The message is therefore expected in the
  // catcher, with the selection unchanged.
  apptest::ErrorCatcher errors;
  fail = true;
  QTest::mouseClick(&strip, Qt::LeftButton, {}, strip.tabRect(1).center());
  EXPECT_EQ(errors.Messages(), QStringList{QStringLiteral("no change")});
  EXPECT_EQ(strip.TabIndex(), -1);
}

TEST_F(TabStripTest, HintShowsItsCarriageReturnAsALineBreak) {
  strip.SetHint(QStringLiteral("Latitud=1.00000\rLongitud=2.00000"));
  // Hint() returns the text as it was set; the \r becomes \n in the tooltip alone.
  EXPECT_EQ(strip.Hint(), QStringLiteral("Latitud=1.00000\rLongitud=2.00000"));
  EXPECT_EQ(strip.toolTip(), QStringLiteral("Latitud=1.00000\nLongitud=2.00000"));
}

class ValueListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list.SetTitles(QStringLiteral("Calve"), QStringLiteral("Valor"));
    list.setColumnWidth(0, 131);
    list.resize(226, 300);
    rtl::TStrings lines;
    for (const char16_t* line :
         {u"Dirección buscada=Gran Via", u"Resultado=2", u"   Tipo=route,\"a b\"", u"a=b=c",
          u"=only value", u"no separator"}) {
      lines.Add(line);
    }
    list.SetStrings(lines);
    list.OnSelectCell = [this](int col, int row, bool& canSelect) {
      const QModelIndex current = list.currentIndex();
      // Qt numbers data rows from 0, while the callback counts the title row as 0, hence the + 1.
      // -1 stands for no current cell.
      calls.push_back({col, row, current.isValid() ? current.column() : -1,
                       current.isValid() ? current.row() + 1 : -1});
      canSelect = allow;
    };
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
  }

  // Takes rows as Cells does, with the titles as row 0, so item() gets row - 1. Scrolling comes
  // first because the click is aimed at viewport coordinates and would miss a cell lying outside
  // the visible part.
  void ClickCell(int col, int row) {
    QTableWidgetItem* cell = list.item(row - 1, col);
    list.scrollToItem(cell);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(cell).center());
  }

  struct Call {
    int col, row, currentCol, currentRow;
  };
  ui::ValueList list;
  std::vector<Call> calls;
  bool allow = true;
};

TEST_F(ValueListTest, RowsSplitAtTheFirstEqualsSign) {
  struct Row {
    int row;
    const char16_t* key;
    const char16_t* value;
  };
  // Row 0 holds the titles. "a=b=c" gives key "a" and value "b=c"; a line without "=" goes whole
  // into the value and leaves the key empty, as "=only value" does.
  const Row rows[] = {
      {0, u"Calve", u"Valor"},   {1, u"Dirección buscada", u"Gran Via"},
      {2, u"Resultado", u"2"},   {3, u"   Tipo", u"route,\"a b\""},
      {4, u"a", u"b=c"},         {5, u"", u"only value"},
      {6, u"", u"no separator"},
  };
  EXPECT_EQ(list.RowCountWithTitles(), 7);
  for (const Row& r : rows) {
    EXPECT_EQ(list.Cells(0, r.row), Q(r.key)) << "row " << r.row;
    EXPECT_EQ(list.Cells(1, r.row), Q(r.value)) << "row " << r.row;
  }
  // Valid rows are 0 to 6 and valid columns 0 and 1; a read past either end gives an empty string.
  EXPECT_EQ(list.Cells(0, 7), QString());
  EXPECT_EQ(list.Cells(2, 1), QString());

  rtl::TStrings fewer;
  fewer.Add(u"Resultado consulta=ZERO_RESULTS");
  list.SetStrings(fewer);
  EXPECT_EQ(list.RowCountWithTitles(), 2);
  EXPECT_EQ(list.Cells(1, 1), QStringLiteral("ZERO_RESULTS"));
}

TEST_F(ValueListTest, ClickOnAnyCellAsksBeforeItIsSelected) {
  calls.clear();  // taking the focus may already have made a first cell current
  ClickCell(1, 2);
  ClickCell(0, 4);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].col, 1);
  EXPECT_EQ(calls[0].row, 2);
  // Which cell was current before the first click is left open, so this checks just that the
  // clicked one was not yet.
  EXPECT_FALSE(calls[0].currentCol == 1 && calls[0].currentRow == 2);
  EXPECT_EQ(calls[1].col, 0);  // key cells ask too
  EXPECT_EQ(calls[1].row, 4);
  EXPECT_EQ(calls[1].currentCol, 1);  // still the cell chosen before
  EXPECT_EQ(calls[1].currentRow, 2);
  EXPECT_EQ(list.currentIndex().row() + 1, 4);
  EXPECT_EQ(list.currentIndex().column(), 0);
}

TEST_F(ValueListTest, VetoedCellIsNeitherCurrentNorSelected) {
  ClickCell(1, 1);
  // An accepted row 1 comes first, so the kept cell can be recognised. Current cell and selection
  // are separate states in Qt, and the veto has to hold for both.
  allow = false;
  ClickCell(1, 3);
  EXPECT_EQ(list.currentIndex().row() + 1, 1);
  ASSERT_EQ(list.selectedItems().size(), 1);
  EXPECT_EQ(list.selectedItems()[0]->row() + 1, 1);
}

TEST_F(ValueListTest, CellsAreNotEditable) {
  // item() does not count the titles, so this is the cell that Cells(1, 2) reads. Double click and
  // F2 are the usual ways to open an editor in a Qt view.
  QTableWidgetItem* cell = list.item(1, 1);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(cell).center());
  QTest::keyClick(list.viewport(), Qt::Key_F2);
  EXPECT_TRUE(list.findChildren<QLineEdit*>().isEmpty());  // no editor was opened
  EXPECT_EQ(list.Cells(1, 2), QStringLiteral("2"));
}

TEST_F(ValueListTest, ValueColumnFillsTheRestOfTheWidth) {
  auto filled = [this] {
    return list.columnWidth(0) + list.columnWidth(1) == list.viewport()->width();
  };
  EXPECT_EQ(list.columnWidth(0), 131);
  EXPECT_TRUE(filled());
  list.resize(400, 300);
  QApplication::processEvents();
  EXPECT_EQ(list.columnWidth(0), 131);
  EXPECT_TRUE(filled());
  // Narrowing the key column from 131 to 60 means the value column has to grow by 71 to keep the
  // sum.
  list.horizontalHeader()->resizeSection(0, 60);  // as a user dragging the divider
  EXPECT_TRUE(filled());
}

// A message wider than its panel ends in "…" inside the bar; the tooltip has all of it.
TEST(StatusBarMessage, TooWideEndsInAnEllipsisWithTheWholeTextInTheTooltip) {
  ui::StatusBar bar;
  bar.AddPanel({QStringLiteral("uno"), 120, false});
  bar.AddPanel({QStringLiteral("dos"), 50, false});
  bar.resize(400, 19);
  const QString message =
      QStringLiteral("Error del servicio: ") + QString(40, u'x') + QStringLiteral(" fin");
  bar.ShowMessage(message);
  const QString shown = bar.ShownText(1);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // chopped(1) takes the ellipsis off; what is left must be an unaltered beginning of the message.
  EXPECT_TRUE(message.startsWith(shown.chopped(1)));
  EXPECT_LE(bar.fontMetrics().horizontalAdvance(shown), bar.PanelRect(1).width());
  EXPECT_EQ(bar.toolTip(), ui::PlainToolTip(message));

  bar.resize(2000, 19);  // room for all of it
  EXPECT_EQ(bar.ShownText(1), message);
  EXPECT_EQ(bar.ShownText(0), QStringLiteral("uno"));
  // An empty message gives the panel its own text back.
  bar.ShowMessage(QString());
  EXPECT_EQ(bar.ShownText(1), QStringLiteral("dos"));
}

}  // namespace
