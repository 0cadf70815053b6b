// The page "Lote" in the window against the stand-in: rows as they are answered, the filters
// and the order, pause, resume and cancel, the time left, the corrections of a row (another
// place, a marker moved, a new address, "¿Qué hay aquí?"), export, save, reopen and go on with
// the rows left, failures in the window's words, the rows' states in colour, the map above the
// table, and closing the window while a batch runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/PlainText.h"
#include "app/Unit1.h"
#include "app/batch/BatchFilter.h"
#include "app/batch/BatchModel.h"
#include "app/batch/BatchPage.h"
#include "app/batch/BatchSourceDialog.h"
#include "app/map/BatchMapLayer.h"
#include "geocode/batch/Progress.h"
#include "geocode/batch/ReviewedRows.h"
#include "geocode/text/Csv.h"
#include "json/uVxJSON.h"
#include "tests/app/AppTestSupport.h"
#include "tools/standin/StandInServer.h"

namespace {

using geocode::batch::ReviewedBatch;
using geocode::batch::ReviewedFormat;
using geocode::batch::RowState;

ReviewedBatch Pasted(const std::vector<std::string>& addresses) {
  ReviewedBatch b;
  b.addressColumns = {0};
  for (const std::string& a : addresses) {
    auto& row = b.rows.emplace_back();
    row.address = a;
    row.input = {a};
  }
  return b;
}

class BatchView : public ::testing::Test {
 protected:
  // `osm`: the OpenStreetMap provider on the stand-in, whose terms allow keeping its results.
  void Open(bool osm = false) {
    if (osm) {
      window = std::make_unique<apptest::WindowOnStandIn>();
      apptest::SetEnv("GEODEMO_NOMINATIM_URL", window->server->BaseUrl().c_str());
      window->form = std::make_unique<TForm1>();
      window->form->show();
      window->form->Session().SetProvider("osm");
    } else {
      window = std::make_unique<apptest::WindowOnStandIn>();
    }
  }
  void TearDown() override {
    if (window && window->form) Page().Cancel();
    window.reset();
    apptest::SetEnv("GEODEMO_NOMINATIM_URL", "http://127.0.0.1:9");
  }
  TForm1& Form() { return *window->form; }
  ui::BatchPage& Page() { return Form().Batch(); }
  ui::BatchModel& Model() { return Page().Model(); }
  bool Finished() {
    return QTest::qWaitFor([&] { return !Page().Run().Running(); }, 60000);
  }
  // Runs the batch to its end; every row answered.
  void RunToEnd(const std::vector<std::string>& addresses) {
    Page().Start(Pasted(addresses));
    ASSERT_TRUE(Finished());
    ASSERT_EQ(Model().Answered(), addresses.size());
  }
  int RowWhere(const char* address) {
    for (int r = 0; r < static_cast<int>(Model().Total()); ++r) {
      if (Model().Row(r).address == address) return r;
    }
    return -1;
  }
  std::vector<std::string> ShownAddresses() {
    std::vector<std::string> shown;
    const ui::BatchFilter& f = Page().Filter();
    for (int r = 0; r < f.rowCount(); ++r) {
      shown.push_back(f.index(r, ui::BatchModel::kAddress).data().toString().toStdString());
    }
    return shown;
  }

  QString Shown(int row, int column) { return Model().index(row, column).data().toString(); }
  // The stand-in's requests made after the first `from`.
  std::vector<std::string> TargetsSince(std::size_t from) {
    const std::vector<std::string> all = window->server->RequestTargets();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  std::unique_ptr<apptest::WindowOnStandIn> window;
  apptest::ErrorCatcher errors;
};

TEST_F(BatchView, RowsFiltersOrderAndTheMap) {
  Open();
  // The button beside "Exportar…" and the page beside "Detalles".
  auto* lote = Form().findChild<QPushButton*>(QStringLiteral("bLote"));
  ASSERT_NE(lote, nullptr);
  EXPECT_EQ(lote->text(), QStringLiteral("Lote…"));
  auto* pages = Form().findChild<QTabWidget*>(QStringLiteral("pcPaginas"));
  ASSERT_EQ(pages->count(), 4);
  EXPECT_EQ(pages->tabText(2), QStringLiteral("Detalles"));
  EXPECT_EQ(pages->tabText(3), QStringLiteral("Lote"));

  RunToEnd({"Plaza España", "Gran Via", "Nowhere", "fault:404", "Gran Via"});
  EXPECT_EQ(Page().ProgressBar()->value(), 5);
  EXPECT_EQ(Model().State(0), RowState::kFound);
  EXPECT_EQ(Model().State(1), RowState::kDoubtful);  // three places
  EXPECT_EQ(Model().State(2), RowState::kFailed);    // ZERO_RESULTS
  EXPECT_EQ(Model().State(3), RowState::kFailed);    // the lookup failed
  EXPECT_EQ(Model().State(4), RowState::kDoubtful);  // asked once, answered twice
  EXPECT_EQ(Model().Row(3).status->Text(), "ERROR");
  EXPECT_EQ(Model().Row(1).PlaceCount(), 3U);
  // Three rows with a point on the map.
  EXPECT_EQ(Form().BatchLayer().Size(), 3U);

  const struct {
    int show;
    std::vector<std::string> rows;
  } filters[] = {
      {1, {"Gran Via", "Gran Via"}},
      {2, {"Nowhere", "fault:404"}},
      {0, {"Plaza España", "Gran Via", "Nowhere", "fault:404", "Gran Via"}},
  };
  for (const auto& f : filters) {
    Page().ShowBox()->setCurrentIndex(f.show);
    EXPECT_EQ(ShownAddresses(), f.rows) << f.show;
  }

  // Most places first; then by address.
  Page().Table()->sortByColumn(ui::BatchModel::kPlaces, Qt::DescendingOrder);
  EXPECT_EQ(ShownAddresses().front(), "Gran Via");
  EXPECT_EQ(ShownAddresses().back().substr(0, 5), "fault");
  Page().Table()->sortByColumn(ui::BatchModel::kAddress, Qt::AscendingOrder);
  EXPECT_EQ(ShownAddresses(), (std::vector<std::string>{"fault:404", "Gran Via", "Gran Via",
                                                        "Nowhere", "Plaza España"}));

  // The keyboard walks the rows; the selected row's places are offered.
  pages->setCurrentIndex(3);
  Page().Table()->setFocus();
  Page().SelectRow(RowWhere("fault:404"));
  QTest::keyClick(Page().Table(), Qt::Key_Down);
  EXPECT_EQ(Model().Row(Page().SelectedRow()).address, "Gran Via");
  EXPECT_EQ(Page().PlaceBox()->count(), 3);
  // A marker clicked selects its row, also one the filter hid.
  Page().ShowBox()->setCurrentIndex(2);
  Form().BatchLayer().OnClick(0);
  EXPECT_EQ(Page().SelectedRow(), 0);
  EXPECT_EQ(Page().ShowBox()->currentIndex(), 0);

  // Google's results stay on Google's map: neither exported nor saved.
  QTemporaryDir dir;
  EXPECT_THROW(Page().Export(dir.filePath(QStringLiteral("x.csv")), ReviewedFormat::kCsv),
               std::exception);
  EXPECT_THROW(Page().Save(dir.filePath(QStringLiteral("x.jsonl"))), std::exception);
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.csv"))));
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
}

TEST_F(BatchView, PauseHoldsTheRunAndCancelEndsTheRequestUnderWay) {
  Open();
  // Paused before it starts: not one request until "Seguir".
  Page().Pause();
  Page().Start(Pasted({"Plaza España", "Gran Via"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page().Run().Held(); }, 10000));
  QTest::qWait(0);
  EXPECT_EQ(Model().Answered(), 0U);
  EXPECT_TRUE(Page().Running());
  EXPECT_TRUE(Form().findChild<QPushButton*>(QStringLiteral("bSeguir"))->isEnabled());
  for (const std::string& target : window->server->RequestTargets()) {
    EXPECT_EQ(target.find("/geocode/"), std::string::npos) << target;
  }
  Page().Resume();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Model().Answered(), 2U);

  // A service that never answers: cancel ends the wait at once, and the rows after it stay
  // unasked but shown.
  QString ended;
  QObject::connect(&Page(), &ui::BatchPage::RunEnded, [&](const QString& e) { ended = e; });
  Page().Start(Pasted({"Plaza España", "fault:silent", "Gran Via"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().Answered() == 1; }, 20000));
  Page().Cancel();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Run().Running(); }, 10000));
  EXPECT_FALSE(ended.isEmpty());
  EXPECT_EQ(Model().Answered(), 1U);
  EXPECT_EQ(Model().rowCount(), 3);
  EXPECT_EQ(Model().State(1), RowState::kPending);
}

// The time left is the running time per row answered: a pause is no part of it.
TEST_F(BatchView, TheTimeLeftLeavesPausedTimeOut) {
  Open();
  std::int64_t now = 0;
  Page().SetClock([&] { return now; });
  Page().Pause();
  // The second row is never answered: the estimate is read while the run waits on it.
  Page().Start(Pasted({"Plaza España", "fault:silent", "Gran Via"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page().Run().Held(); }, 10000));
  now += 3600 * 1000;  // an hour in pause
  Page().Resume();
  now += 8000;  // eight seconds running
  ASSERT_TRUE(QTest::qWaitFor([&] { return Model().Answered() == 1; }, 20000));
  QTest::qWait(0);
  // 8 s for one row, two rows to go.
  const QString expected = QStringLiteral("Quedan %1")
                               .arg(QString::fromStdString(geocode::batch::Progress::FormatDuration(
                                   std::chrono::seconds(16))));
  EXPECT_EQ(Page().TimeLeft()->text().toStdString(), expected.toStdString());
  Page().Cancel();
  ASSERT_TRUE(Finished());
}

TEST_F(BatchView, ARowIsFixedByAnotherPlaceAMarkerANewAddressAndWhatIsThere) {
  Open();
  RunToEnd({"Gran Via", "Nowhere"});
  // The lookups of one row are no batch of their own: they end none.
  int ended = 0;
  QObject::connect(&Page(), &ui::BatchPage::RunEnded, [&] { ++ended; });
  // Another of the doubtful row's places: no longer doubtful.
  Page().SelectRow(0);
  Page().ChoosePlace(0, 2);
  EXPECT_EQ(Model().State(0), RowState::kFound);
  EXPECT_EQ(Model().Row(0).formattedAddress, "Gran Vía de Don Diego López de Haro, Bilbao, España");
  Page().ShowBox()->setCurrentIndex(1);
  EXPECT_TRUE(ShownAddresses().empty());
  Page().ShowBox()->setCurrentIndex(0);

  // The marker dragged near Sol: the row's point is the marker's, set by hand.
  Form().BatchLayer().OnMoved(0, 40.4168, -3.7038);
  EXPECT_TRUE(Model().Row(0).manual);
  EXPECT_EQ(Model().index(0, ui::BatchModel::kSource).data().toString(), QStringLiteral("manual"));
  EXPECT_EQ(Model().index(0, ui::BatchModel::kCoordinates).data().toString(),
            QStringLiteral("40.41680, -3.70380"));
  // "¿Qué hay aquí?" names the point.
  Page().WhatIsHere(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Page().Run().Running(); }, 20000));
  EXPECT_EQ(Model().Row(0).formattedAddress, "Puerta del Sol, 28013 Madrid, España");
  EXPECT_TRUE(Model().Row(0).manual);

  // The failed row's address edited in the table: asked again, found.
  ASSERT_TRUE(
      Model().setData(Model().index(1, ui::BatchModel::kAddress), QStringLiteral("Plaza España")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Model().State(1) == RowState::kFound && !Page().Run().Running(); }, 20000));
  EXPECT_EQ(Model().Row(1).address, "Plaza España");
  EXPECT_EQ(Model().Row(1).formattedAddress, "Plaza de España, 28008 Madrid, España");
  EXPECT_EQ(Form().BatchLayer().Size(), 2U);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
}

TEST_F(BatchView, ExportSaveAndReopenKeepTheCorrections) {
  Open(true);
  QTemporaryDir dir;
  const QString input = dir.filePath(QStringLiteral("in.csv"));
  RunToEnd({"Puerta del Sol", "Gran Via", "Nowhere"});
  EXPECT_EQ(Model().State(1), RowState::kDoubtful);
  Page().ChoosePlace(1, 1);
  Page().MarkerMoved(0, 40.5, -3.5);

  Page().Export(dir.filePath(QStringLiteral("out.csv")), ReviewedFormat::kCsv);
  QFile csv(dir.filePath(QStringLiteral("out.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const std::vector<geocode::CsvRow> rows = geocode::ReadCsv(csv.readAll().toStdString());
  ASSERT_EQ(rows.size(), 3U);  // pasted addresses: no header
  EXPECT_EQ(rows[0].cells, (geocode::CsvRecord{"Puerta del Sol", "40.5000000", "-3.5000000",
                                               "Puerta del Sol, Sol, Centro, Madrid, Comunidad de "
                                               "Madrid, 28013, España",
                                               "OK", "1", "", "", "manual"}));
  EXPECT_EQ(rows[1].cells.at(3).substr(0, 31), "Gran Via de les Corts Catalanes");
  EXPECT_EQ(rows[1].cells.back(), "service");
  EXPECT_EQ(rows[2].cells.at(4), "ZERO_RESULTS");

  for (const auto& [name, format] : {std::pair{"out.jsonl", ReviewedFormat::kJsonl},
                                     {"out.geojson", ReviewedFormat::kGeoJson}}) {
    Page().Export(dir.filePath(QString::fromLatin1(name)), format);
    QFile f(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\"source\":\"manual\"")) << name;
    EXPECT_TRUE(text.contains("40.5")) << name;
  }

  // A file that cannot be written is an error naming it, and no success is reported.
  const QString nowhere = dir.filePath(QStringLiteral("missing/out.csv"));
  try {
    Page().Export(nowhere, ReviewedFormat::kCsv);
    ADD_FAILURE() << "exported";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing/out.csv"), std::string::npos) << e.what();
  }

  const QString saved = dir.filePath(QStringLiteral("lote.jsonl"));
  Page().Save(saved);
  QFile savedFile(saved);
  ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
  const QByteArray savedBytes = savedFile.readAll();
  savedFile.close();
  // Reopened in a new window: the same rows, choices and points; saved again byte for byte.
  window->form.reset();
  window->form = std::make_unique<TForm1>();
  Page().Open(saved);
  ASSERT_EQ(Model().rowCount(), 3);
  EXPECT_EQ(Model().Batch().provider, "osm");
  EXPECT_TRUE(Model().Row(0).manual);
  EXPECT_EQ(Model().Row(1).chosen, 1);
  EXPECT_EQ(Model().State(1), RowState::kFound);
  EXPECT_EQ(Model().State(2), RowState::kFailed);
  EXPECT_EQ(Form().BatchLayer().Size(), 2U);
  const QString again = dir.filePath(QStringLiteral("again.jsonl"));
  Page().Save(again);
  QFile againFile(again);
  ASSERT_TRUE(againFile.open(QIODevice::ReadOnly));
  EXPECT_EQ(againFile.readAll(), savedBytes);

  // A malformed file is refused naming its line, and the rows shown stay.
  QFile bad(dir.filePath(QStringLiteral("bad.jsonl")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(savedBytes.left(savedBytes.indexOf('\n') + 1) + "{\"input\":5}\n");
  bad.close();
  try {
    Page().Open(bad.fileName());
    ADD_FAILURE() << "opened";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Model().rowCount(), 3);

  // The input file is never written over.
  QFile in(input);
  ASSERT_TRUE(in.open(QIODevice::WriteOnly));
  in.write("address\nPuerta del Sol\n");
  in.close();
  ReviewedBatch fromFile = Pasted({"Puerta del Sol"});
  fromFile.header = geocode::CsvRecord{"address"};
  Form().Session().SetProvider("osm");
  Page().Start(std::move(fromFile), input);
  ASSERT_TRUE(Finished());
  EXPECT_THROW(Page().Export(input, ReviewedFormat::kCsv), std::exception);
  const QString link = dir.filePath(QStringLiteral("link.csv"));
  ASSERT_TRUE(QFile::link(input, link));
  EXPECT_THROW(Page().Save(link), std::exception);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  EXPECT_EQ(in.readAll(), QByteArray("address\nPuerta del Sol\n"));
}

// A reopened batch goes on with "Seguir": the rows never asked and those whose lookup failed are
// asked; answered and corrected rows are kept as they are, not even asked.
TEST_F(BatchView, AReopenedBatchGoesOnWithTheRowsLeft) {
  Open(true);
  RunToEnd({"Puerta del Sol", "Gran Via", "Nowhere"});
  Page().ChoosePlace(1, 1);
  Page().MarkerMoved(0, 40.5, -3.5);
  ReviewedBatch batch = Model().Batch();
  auto& failed = batch.rows.emplace_back();
  failed.address = "bad";
  failed.input = {"bad"};
  failed.status = geocode::ServiceStatus::LookupFailed();
  failed.error = "could not connect";
  auto& manual = batch.rows.emplace_back();
  manual.address = "blocked";
  manual.input = {"blocked"};
  manual.status = geocode::ServiceStatus::LookupFailed();
  manual.error = "could not connect";
  manual.SetManualPoint(40.1, -3.1);
  auto& never = batch.rows.emplace_back();
  never.address = "gran vía";
  never.input = {"gran vía"};
  QTemporaryDir dir;
  const QString saved = dir.filePath(QStringLiteral("lote.jsonl"));
  {
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(geocode::batch::SaveReviewed(batch)));
  }

  window->form.reset();
  window->form = std::make_unique<TForm1>();
  Page().Open(saved);
  ASSERT_EQ(Model().rowCount(), 6);
  EXPECT_EQ(Page().ProgressBar()->value(), 5);
  QPushButton* seguir = Page().ResumeButton();
  EXPECT_TRUE(seguir->isEnabled());
  // Another service's answers would mix into the batch: refused.
  Form().Session().SetProvider("google");
  EXPECT_THROW(Page().Continue(), std::exception);
  EXPECT_FALSE(Page().Run().Running());

  Form().Session().SetProvider("osm");
  const std::size_t before = window->server->RequestTargets().size();
  seguir->click();
  ASSERT_TRUE(Finished());
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join(u'|').toStdString();
  std::vector<std::string> searched;
  for (const std::string& t : TargetsSince(before)) {
    if (t.find("/search") != std::string::npos) searched.push_back(t);
  }
  std::sort(searched.begin(), searched.end());  // asked side by side, in either order
  ASSERT_EQ(searched.size(), 2U) << testing::PrintToString(searched);
  EXPECT_NE(searched[0].find("q=bad"), std::string::npos) << searched[0];
  EXPECT_NE(searched[1].find("q=gran"), std::string::npos) << searched[1];

  EXPECT_TRUE(Model().Row(0).manual);
  EXPECT_EQ(Model().Row(0).where.Lat, 40.5);
  EXPECT_EQ(Model().Row(1).chosen, 1);
  EXPECT_EQ(Model().State(1), RowState::kFound);
  EXPECT_EQ(Model().Row(2).status->Text(), "ZERO_RESULTS");
  // Asked again: failed again, now with the service's refusal.
  EXPECT_EQ(Model().State(3), RowState::kFailed);
  EXPECT_NE(Model().Row(3).error, "could not connect");
  EXPECT_TRUE(Model().Row(4).manual);
  EXPECT_EQ(Model().Row(4).error, "could not connect");
  EXPECT_EQ(Model().State(5), RowState::kDoubtful);
  EXPECT_EQ(Model().Row(5).PlaceCount(), 3U);
  EXPECT_EQ(Page().ProgressBar()->value(), 6);
  EXPECT_EQ(Form().BatchLayer().Size(), 4U);
  // What failed may be asked again; nothing else is.
  EXPECT_TRUE(seguir->isEnabled());
}

// A row's failure and why a batch stopped, in the window's words; the row's text in the files
// stays the library's.
TEST_F(BatchView, FailuresAreSaidInTheWindowsWords) {
  Open();
  RunToEnd({"fault:404", "Plaza España", " "});
  const QString notFound = Shown(0, ui::BatchModel::kFound);
  EXPECT_TRUE(notFound.endsWith(QStringLiteral(" respondió «404 Not Found»")))
      << notFound.toStdString();
  EXPECT_EQ(Model().index(0, ui::BatchModel::kStatus).data(Qt::ToolTipRole).toString(),
            ui::PlainToolTip(notFound));
  EXPECT_NE(Model().Row(0).error.find("404"), std::string::npos);
  EXPECT_EQ(Model().Row(0).error.find("respondió"), std::string::npos);
  EXPECT_TRUE(Shown(1, ui::BatchModel::kFound).startsWith(QStringLiteral("Plaza de España")));
  EXPECT_EQ(Shown(2, ui::BatchModel::kFound).toStdString(), "La dirección está vacía");

  QString ended;
  QObject::connect(&Page(), &ui::BatchPage::RunEnded, [&](const QString& e) { ended = e; });
  Page().Start(Pasted({"Plaza España", "denied", "Gran Via"}));
  ASSERT_TRUE(Finished());
  EXPECT_EQ(ended.toStdString(),
            "El lote se detuvo: Consulta rechazada: ponga una clave en Preferencias o cambie de "
            "proveedor (The provided API key is invalid.)");
  EXPECT_EQ(Model().State(2), RowState::kPending);
}

// Each row's state has the colour of its marker on the map, as a dot that stays in sight when
// the row is selected.
TEST_F(BatchView, RowsShowTheirStateInTheMapsColours) {
  Open();
  ASSERT_TRUE(apptest::WaitForMap(Form()));
  RunToEnd({"Plaza España", "Gran Via", "Nowhere"});
  Page().MarkerMoved(0, 40.5, -3.5);
  const QJsonArray pageColours =
      apptest::EvalJson(*Form().MapPage(), QStringLiteral("JSON.stringify(kGeodemoBatchColours)"))
          .array();
  ASSERT_EQ(pageColours.size(), 4);
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(ui::BatchModel::MarkColour(static_cast<ui::BatchMark>(m)).name(),
              pageColours[m].toString())
        << m;
  }
  const ui::BatchMark marks[] = {ui::BatchMark::kManual, ui::BatchMark::kDoubtful,
                                 ui::BatchMark::kFailed};
  for (int r = 0; r < 3; ++r) {
    const QIcon icon =
        Model().index(r, ui::BatchModel::kStatus).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull()) << r;
    const QImage dot = icon.pixmap(12, 12).toImage();
    EXPECT_EQ(dot.pixelColor(dot.width() / 2, dot.height() / 2),
              ui::BatchModel::MarkColour(marks[r]))
        << r;
  }

  // The doubtful row selected: its dot is still drawn in the cell.
  auto* pages = Form().findChild<QTabWidget*>(QStringLiteral("pcPaginas"));
  pages->setCurrentIndex(3);
  Page().SelectRow(1);
  QTest::qWait(50);
  QTableView* table = Page().Table();
  const QRect cell = table->visualRect(Page().Filter().index(1, ui::BatchModel::kStatus));
  ASSERT_TRUE(table->selectionModel()->isRowSelected(1, QModelIndex()));
  const QImage shot = table->viewport()->grab(cell).toImage();
  const QColor amber = ui::BatchModel::MarkColour(ui::BatchMark::kDoubtful);
  bool seen = false;
  for (int y = 0; y < shot.height() && !seen; ++y) {
    for (int x = 0; x < shot.width() && !seen; ++x) seen = shot.pixelColor(x, y) == amber;
  }
  EXPECT_TRUE(seen);
}

// The map view sits above the table while "Lote" is shown, the same page with the same
// markers, and goes back to "Web" for every other page.
TEST_F(BatchView, TheMapIsAboveTheTableOnTheBatchPage) {
  Open();
  ASSERT_TRUE(apptest::WaitForMap(Form()));
  QWebEnginePage& map = *Form().MapPage();
  ASSERT_EQ(apptest::Eval(map, QStringLiteral("window.geodemoProbe = 7")).toInt(), 7);
  RunToEnd({"Plaza España", "Gran Via"});
  auto* pages = Form().findChild<QTabWidget*>(QStringLiteral("pcPaginas"));
  auto* web = Form().findChild<QWebEngineView*>(QStringLiteral("wbWeb"));
  auto* tsWeb = Form().findChild<QWidget*>(QStringLiteral("tsWeb"));
  ASSERT_NE(web, nullptr);

  pages->setCurrentIndex(3);
  EXPECT_EQ(web->parentWidget(), Page().MapSlot());
  ASSERT_TRUE(QTest::qWaitFor([&] { return web->isVisible(); }, 5000));
  EXPECT_GT(web->height(), 50);
  EXPECT_LE(Page().MapSlot()->geometry().bottom(), Page().Table()->geometry().top());
  EXPECT_TRUE(Page().Table()->isVisible());
  // Never loaded again: the page's state and the rows' markers are there.
  EXPECT_EQ(apptest::Eval(map, QStringLiteral("window.geodemoProbe")).toInt(), 7);
  EXPECT_EQ(
      apptest::EvalJson(map, QStringLiteral("GeodemoBatchCounts()")).object()[u"rows"].toInt(), 2);
  // A row selected in the table is selected on the map in view.
  Page().SelectRow(0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return apptest::Eval(map, QStringLiteral("GeodemoBatchLayer().selected")).toInt() == 0;
      },
      10000));

  for (const int other : {2, 1, 0}) {
    pages->setCurrentIndex(other);
    EXPECT_EQ(web->parentWidget(), tsWeb) << other;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return web->isVisible(); }, 5000));
  EXPECT_EQ(web->geometry(), tsWeb->rect());
  EXPECT_EQ(apptest::Eval(map, QStringLiteral("window.geodemoProbe")).toInt(), 7);
  // Closed while the batch's page holds the map: the view goes with the window, once.
  pages->setCurrentIndex(3);
  window->form.reset();
}

TEST_F(BatchView, ClosingTheWindowWhileABatchRunsAsks) {
  Open();
  // Started as a user does: "Lote…", the addresses pasted, accepted; the page comes to the front.
  const bool started = apptest::WithModal<ui::BatchSourceDialog>(
      [&] { Form().findChild<QPushButton*>(QStringLiteral("bLote"))->click(); },
      [](ui::BatchSourceDialog& dialog) {
        dialog.Sources()->setCurrentIndex(1);
        dialog.Pasted()->setPlainText(QStringLiteral("fault:silent\nPlaza España\n"));
        dialog.accept();
      });
  ASSERT_TRUE(started);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page().Running(); }, 5000));
  EXPECT_EQ(
      Form().findChild<QTabWidget*>(QStringLiteral("pcPaginas"))->currentWidget()->objectName(),
      QStringLiteral("tsLote"));
  EXPECT_EQ(Model().Total(), 2U);
  const auto closeAnswering = [&](QMessageBox::StandardButton answer) {
    QString asked;
    const bool seen = apptest::WithModal<QMessageBox>([&] { Form().close(); },
                                                      [&](QMessageBox& box) {
                                                        asked = box.text();
                                                        box.button(answer)->click();
                                                      });
    EXPECT_TRUE(seen);
    EXPECT_TRUE(asked.contains(QStringLiteral("lote en marcha"))) << asked.toStdString();
  };
  closeAnswering(QMessageBox::No);
  EXPECT_TRUE(Form().isVisible());
  EXPECT_TRUE(Page().Running());
  closeAnswering(QMessageBox::Yes);
  EXPECT_FALSE(Form().isVisible());
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Model().Answered(), 0U);
}

// Where the provider's terms allow it, a batch keeps its answers: the same addresses again ask
// the service nothing, and the cache stays out of the user's own folders.
TEST_F(BatchView, AnOpenStreetMapBatchAskedAgainComesFromItsCache) {
  Open(true);
  const auto searches = [&] {
    std::size_t n = 0;
    for (const std::string& t : window->server->RequestTargets()) {
      if (t.find("/search") != std::string::npos) ++n;
    }
    return n;
  };
  RunToEnd({"Puerta del Sol", "Gran Via", "Nowhere"});
  // (An earlier test of this run may have filled the cache already.)
  const std::size_t asked = searches();
  RunToEnd({"Gran Via", "puerta del sol", "Nowhere"});
  EXPECT_EQ(searches(), asked);
  EXPECT_EQ(Model().State(0), RowState::kDoubtful);
  EXPECT_EQ(Model().Row(0).PlaceCount(), 3U);
  EXPECT_TRUE(qEnvironmentVariable("XDG_CACHE_HOME").startsWith(QDir::tempPath()));
}

}  // namespace
