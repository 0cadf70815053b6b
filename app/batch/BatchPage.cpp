/*
 * Runs a batch of addresses from start to export and lets the user review its rows on a table and
 * a map. BatchRun does the asking and reports by signals; the answers go into BatchModel, whose
 * RowsChanged then brings the map's markers up to date, while the table sees the model through
 * BatchFilter. Row numbers passed between methods are the model's, so positions in the table are
 * mapped back first. A batch run and a single-row lookup share fRun, and fReasking tells them
 * apart in the buttons, the clock and the progress. Failures are thrown as exceptions, which the
 * click handlers pass through Guarded.
 */
#include "app/batch/BatchPage.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

#include "app/MessageLoop.h"
#include "app/PlainText.h"
#include "app/batch/BatchFilter.h"
#include "app/batch/BatchModel.h"
#include "app/dialogs/ExportDialog.h"
#include "app/map/BatchMapLayer.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/batch/Progress.h"
#include "rtl/Exceptions.h"

namespace ui {
namespace {

using geocode::batch::ReviewedFormat;

QString FromUtf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Members are initialised in the order of their declaration, so fModel has to be declared before
// fFilter, which is given a reference to it. The clock is the steady one until SetClock replaces
// it, so that a change of the system's time does not upset the estimate.
BatchPage::BatchPage(QWidget* parent)
    : QWidget(parent),
      fModel(std::make_unique<BatchModel>()),
      fFilter(std::make_unique<BatchFilter>(*fModel)),
      fRun(std::make_unique<BatchRun>()),
      fNow(&SteadyMs) {
  setObjectName(QStringLiteral("BatchPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);

  // Two short rows, so that the page never widens the window beyond its stored size.
  auto* bar = new QHBoxLayout;
  auto* progressRow = new QHBoxLayout;
  fShow = new QComboBox(this);
  fShow->setObjectName(QStringLiteral("cbMostrar"));
  // The order of these entries is that of BatchFilter::Show, as the index is cast to it below.
  fShow->addItem(tr("Todos"));
  fShow->addItem(tr("Dudosos"));
  fShow->addItem(tr("Fallidos"));
  fShow->setToolTip(tr("Filas que se muestran"));
  bar->addWidget(fShow);
  fPlace = new QComboBox(this);
  fPlace->setObjectName(QStringLiteral("cbLugar"));
  fPlace->setToolTip(tr("Lugar elegido para la fila"));
  fPlace->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  fPlace->setMinimumContentsLength(12);
  bar->addWidget(fPlace, 1);
  const auto button = [this](QHBoxLayout* row, const QString& text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    row->addWidget(b);
    return b;
  };
  fPause = button(progressRow, tr("Pausa"), "bPausa");
  fResume = button(progressRow, tr("Seguir"), "bSeguir");
  fCancel = button(progressRow, tr("Cancelar"), "bCancelar");
  fExport = button(bar, tr("Exportar…"), "bLoteExportar");
  fSave = button(bar, tr("Guardar…"), "bLoteGuardar");
  fOpen = button(bar, tr("Abrir…"), "bLoteAbrir");
  column->addLayout(bar);

  fProgress = new QProgressBar(this);
  fProgress->setObjectName(QStringLiteral("pbLote"));
  fProgress->setFormat(tr("%v de %m"));
  fProgress->setValue(0);
  progressRow->addWidget(fProgress, 1);
  fTimeLeft = new QLabel(this);
  fTimeLeft->setObjectName(QStringLiteral("lQuedan"));
  fTimeLeft->setTextFormat(Qt::PlainText);
  fTimeLeft->setMinimumWidth(90);
  progressRow->addWidget(fTimeLeft);
  column->addLayout(progressRow);

  fTable = new QTableView(this);
  fTable->setObjectName(QStringLiteral("tvLote"));
  fTable->setModel(fFilter.get());
  // Turning sorting on sorts at once by the header's current column, so the return to the input's
  // order has to come after it.
  fTable->setSortingEnabled(true);
  fTable->sortByColumn(-1, Qt::AscendingOrder);  // the input's order until a title is clicked
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::SingleSelection);
  fTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  fTable->setWordWrap(false);
  fTable->setContextMenuPolicy(Qt::CustomContextMenu);
  // Rows of one height: the view then never measures 100,000 of them.
  fTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fTable->verticalHeader()->setDefaultSectionSize(fTable->fontMetrics().height() + 6);
  fTable->horizontalHeader()->setStretchLastSection(true);
  fTable->setColumnWidth(BatchModel::kAddress, 180);
  fTable->setColumnWidth(BatchModel::kStatus, 90);
  fTable->setColumnWidth(BatchModel::kPlaces, 60);
  fTable->setColumnWidth(BatchModel::kPartial, 55);
  fTable->setColumnWidth(BatchModel::kFound, 200);
  fTable->setColumnWidth(BatchModel::kCoordinates, 140);
  // The map above the table, so that rows are reviewed where they lie.
  fSplitter = new QSplitter(Qt::Vertical, this);
  fSplitter->setObjectName(QStringLiteral("spLote"));
  fSplitter->setChildrenCollapsible(false);
  fMapSlot = new QWidget(fSplitter);
  fMapSlot->setObjectName(QStringLiteral("pLoteMapa"));
  auto* slotLayout = new QVBoxLayout(fMapSlot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  fMapSlot->setMinimumHeight(80);
  fTable->setMinimumHeight(80);
  // The map goes in first: the stretch factors and sizes below refer to the map as 0 and to the
  // table as 1.
  fSplitter->addWidget(fMapSlot);
  fSplitter->addWidget(fTable);
  fSplitter->setStretchFactor(0, 1);
  fSplitter->setStretchFactor(1, 1);
  // Taken as proportions when the page is first laid out: the map a little the larger.
  fSplitter->setSizes({300, 200});
  column->addWidget(fSplitter, 1);

  // The filter may have hidden the current row, so the place list and the map's selection are
  // refreshed too.
  connect(fShow, &QComboBox::currentIndexChanged, this, [this](int i) {
    fFilter->SetShow(static_cast<BatchFilter::Show>(i));
    ShowSelected();
  });
  // `activated` comes from the user's choice alone. With currentIndexChanged, ShowSelected
  // refilling the list would count as choosing a place and alter the row.
  connect(fPlace, &QComboBox::activated, this, [this](int i) {
    Guarded([this, i] {
      if (SelectedRow() >= 0) ChoosePlace(SelectedRow(), i);
    });
  });
  connect(fPause, &QPushButton::clicked, this, [this] { Pause(); });
  connect(fResume, &QPushButton::clicked, this, [this] { Guarded([this] { Resume(); }); });
  connect(fCancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(fExport, &QPushButton::clicked, this, [this] { Guarded([this] { ExportClick(); }); });
  connect(fSave, &QPushButton::clicked, this, [this] { Guarded([this] { SaveClick(); }); });
  connect(fOpen, &QPushButton::clicked, this, [this] { Guarded([this] { OpenClick(); }); });
  // The selection model is made by setModel, so this connection must come after it; another
  // setModel would bring a new selection model and leave this one unheard.
  connect(fTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ShowSelected(); });
  connect(fTable, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowRowMenu(pos); });
  connect(fModel.get(), &BatchModel::RowsChanged, this,
          [this](int first, int last) { Guarded([&] { RowsChanged(first, last); }); });
  connect(fModel.get(), &BatchModel::AddressEdited, this, [this](int row, const QString& address) {
    // The edit has taken the new address already; asking goes after the editor has closed.
    QMetaObject::invokeMethod(
        this, [this, row, address] { Guarded([&] { AskAgain(row, address); }); },
        Qt::QueuedConnection);
  });
  connect(fRun.get(), &BatchRun::RowsDone, this, &BatchPage::AnswersIn);
  connect(fRun.get(), &BatchRun::Finished, this, &BatchPage::RunFinished);
  connect(fRun.get(), &BatchRun::ReverseDone, this,
          [this](std::size_t row, const QString& address, const QString& error) {
            // An empty error means success. The address found is written as the row's formatted
            // address, and the address that was asked stays as it is.
            if (error.isEmpty()) {
              fModel->SetFormattedAddress(static_cast<int>(row), address);
            } else {
              emit Message(PlainOutsideText(error));
            }
          });
  UpdateButtons();
}

BatchPage::~BatchPage() {
  // The worker's answers must not reach a model that is gone.
  fRun.reset();
}

void BatchPage::SetClock(std::function<std::int64_t()> now) { fNow = std::move(now); }

// Time spent asking, without the pauses: the finished stretches plus the one under way. With 3000
// ms kept and a stretch begun at 10000, a clock at 12500 gives 5500. A negative fStretchFrom means
// the clock stands still.
std::int64_t BatchPage::RunningMs() const {
  return fRunMs + (fStretchFrom >= 0 ? fNow() - fStretchFrom : 0);
}

// The sum is taken while fStretchFrom still holds the start; clearing it first would lose the
// current stretch. Calling this on a stopped clock changes nothing.
void BatchPage::StopClock() {
  fRunMs = RunningMs();
  fStretchFrom = -1;
}

// The callbacks hold a pointer to this page, so it must outlive any click or drag the layer
// reports. Null leaves the page working without a map.
void BatchPage::SetMapLayer(BatchMapLayer* layer) {
  fLayer = layer;
  if (fLayer == nullptr) return;
  fLayer->OnClick = [this](int row) { Guarded([this, row] { MarkerClicked(row); }); };
  fLayer->OnMoved = [this](int row, double lat, double lon) {
    Guarded([this, row, lat, lon] { MarkerMoved(row, lat, lon); });
  };
}

// True for a batch run only, not while a single row is being asked.
bool BatchPage::Running() const { return fRun->Running() && !fReasking; }

// Asks every row of a new batch. The checks and MakeSetup come before anything is altered, so an
// exception from them leaves the batch on show as it was.
void BatchPage::Start(geocode::batch::ReviewedBatch batch, const QString& inputPath) {
  if (fRun->Running()) throw rtl::Exception(tr("Ya hay un lote en marcha").toStdString());
  if (!MakeSetup) throw rtl::Exception(tr("No hay servicio para el lote").toStdString());
  const BatchRunSetup setup = MakeSetup();
  batch.provider = setup.provider;
  std::vector<std::string> addresses;
  addresses.reserve(batch.rows.size());
  // Copied out now, because the batch is moved into the model below.
  for (const auto& r : batch.rows) addresses.push_back(r.address);
  fInputPath = inputPath;
  // Cleared before Reset, which announces rows that already have answers; clearing afterwards
  // would wipe their new markers.
  if (fLayer != nullptr) fLayer->Clear();
  fModel->Reset(std::move(batch));
  // Taken before the call: arguments are evaluated in no fixed order, so the size could be read
  // after the vector has been moved from.
  const std::size_t toAsk = addresses.size();
  Launch(setup, std::move(addresses), {}, toAsk);
}

// Goes on with the batch in the model, asking the rows that ToAsk names and handing the others
// over as kept outcomes. It serves a cancelled run as well as a reopened batch.
void BatchPage::Continue() {
  if (fRun->Running()) throw rtl::Exception(tr("Ya hay un lote en marcha").toStdString());
  if (!MakeSetup) throw rtl::Exception(tr("No hay servicio para el lote").toStdString());
  const BatchRunSetup setup = MakeSetup();
  const std::string& provider = fModel->Batch().provider;
  // A batch with no provider recorded goes on with whichever is chosen now.
  if (!provider.empty() && provider != setup.provider) {
    // One batch, one service: its terms decide what may be kept of all of it.
    const geocode::ProviderInfo* row = geocode::FindProvider(provider);
    throw rtl::Exception(
        tr("El lote se buscó con %1: elija ese servicio para seguir con él")
            .arg(row != nullptr ? FromUtf8(row->Caption) : PlainOutsideText(FromUtf8(provider)))
            .toStdString());
  }
  const std::size_t total = fModel->Total();
  std::vector<std::string> addresses;
  addresses.reserve(total);
  // One entry per row, in row order; an entry left empty marks a row to be asked.
  std::vector<std::optional<geocode::batch::RowOutcome>> kept(total);
  std::size_t toAsk = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const geocode::batch::ReviewedRow& r = fModel->Row(static_cast<int>(i));
    addresses.push_back(r.address);
    if (fModel->ToAsk(static_cast<int>(i))) {
      ++toAsk;
      continue;
    }
    // Kept as it is; it still answers a row of the same address.
    geocode::batch::RowOutcome& out = kept[i].emplace();
    out.source = geocode::batch::RowOutcome::Source::kKept;
    // The status is there to read: ToAsk returns true for a row without one, and such rows have
    // been skipped above.
    out.status = *r.status;
    out.error = r.error;
    out.places = r.places;
  }
  if (toAsk == 0) {
    emit Message(tr("Todas las filas tienen respuesta"));
    return;
  }
  Launch(setup, std::move(addresses), std::move(kept), toAsk);
}

// The common start of a new and a continued run. The counters are set before fRun starts, so that
// the first answers are counted from zero; the buttons are refreshed after it, as they depend on
// its state.
void BatchPage::Launch(const BatchRunSetup& setup, std::vector<std::string> addresses,
                       std::vector<std::optional<geocode::batch::RowOutcome>> kept,
                       std::size_t toAsk) {
  fToAsk = toAsk;
  fDoneThisRun = 0;
  fRunMs = 0;
  // A run started paused begins its clock at "Seguir".
  fStretchFrom = fRun->Paused() ? -1 : fNow();
  fRun->Start(setup, std::move(addresses), std::move(kept));
  if (!fRun->JobsNote().isEmpty()) emit Message(fRun->JobsNote());
  UpdateProgress();
  UpdateButtons();
}

bool BatchPage::HasRowsToAsk() const {
  for (std::size_t i = 0; i < fModel->Total(); ++i) {
    if (fModel->ToAsk(static_cast<int>(i))) return true;
  }
  return false;
}

// The clock is stopped before the run is held, and only if it is going, so a second call does not
// disturb the time kept.
void BatchPage::Pause() {
  if (!fRun->Paused() && fStretchFrom >= 0) StopClock();
  fRun->Pause();
  UpdateButtons();
  emit Message(tr("Lote en pausa"));
}

// One button, two meanings: it releases a paused run, or, with no batch running, continues the
// batch with the rows still to be asked.
void BatchPage::Resume() {
  if (!Running()) {
    fRun->Resume();  // nothing is held: a pause asked for before is forgotten
    Continue();
    return;
  }
  // Starts a new stretch only if the clock stands still; otherwise the time since the last start
  // would be lost.
  if (fRun->Paused() && fStretchFrom < 0) fStretchFrom = fNow();
  fRun->Resume();
  UpdateButtons();
  emit Message(QString());
}

// Cancelled first and released second: a paused run would otherwise stay held, and the other order
// would leave a moment in which it could ask more rows. The rest of the work is done in
// RunFinished.
void BatchPage::Cancel() {
  fRun->Cancel();
  fRun->Resume();
  UpdateButtons();
}

void BatchPage::AnswersIn(const std::vector<BatchAnswer>& answers) {
  // Read before the answers go in, because a new state can make the filter drop the row and move
  // the current index.
  const int selected = SelectedRow();
  // The answer to a single row asked again is no part of the run and would spoil its time per row.
  if (!fReasking) fDoneThisRun += answers.size();
  fModel->ApplyAnswers(answers);
  if (selected >= 0) {
    for (const BatchAnswer& a : answers) {
      if (static_cast<int>(a.row) == selected) ShowSelected();
    }
  }
  UpdateProgress();
}

// Ends both kinds of work. After a single-row lookup just the bar, the buttons and a possible
// error are dealt with; a batch run also shows its unasked rows, fits the map and emits RunEnded.
void BatchPage::RunFinished(const QString& error) {
  const bool reask = fReasking;
  // Cleared before the updates below, which read it, and remembered in `reask` for the rest of the
  // method.
  fReasking = false;
  if (!reask) StopClock();
  UpdateProgress();
  UpdateButtons();
  if (reask) {
    if (!error.isEmpty()) emit Message(PlainOutsideText(error));
    return;
  }
  if (fModel->Answered() < fModel->Total()) {
    // What was not asked is shown too, so that it can be exported or saved as it stands.
    fModel->ShowAll();
  }
  fTimeLeft->setText(error.isEmpty() ? tr("Terminado") : tr("Detenido"));
  emit Message(error.isEmpty() ? tr("Lote terminado: %1 filas").arg(fModel->Total())
                               : PlainOutsideText(error));
  if (fLayer != nullptr) fLayer->FitToAll();
  emit RunEnded(error);
}

// The bar counts rows that need no more asking, kept ones included. With 100 rows, 40 to ask and
// 10 of them done it stands at 100 - (40 - 10) = 70; if those 10 took 5000 ms, the 30 left are put
// at 15 s.
void BatchPage::UpdateProgress() {
  const std::size_t total = fModel->Total();
  // Held to fToAsk, since the counts are unsigned and fToAsk - done would wrap round to a huge
  // number.
  const std::size_t done = std::min(fDoneThisRun, fToAsk);
  // At least 1, because a QProgressBar whose minimum and maximum are both 0 shows a busy
  // indicator.
  fProgress->setMaximum(static_cast<int>(std::max<std::size_t>(total, 1)));
  fProgress->setValue(static_cast<int>(total - std::min(total, fToAsk - done)));
  if (!fRun->Running() || fReasking) return;
  if (done == 0) {
    fTimeLeft->setText(tr("Calculando…"));
    return;
  }
  const double perRow = static_cast<double>(RunningMs()) / static_cast<double>(done);
  const auto left = std::chrono::milliseconds(
      static_cast<long long>(perRow * static_cast<double>(fToAsk - done)));
  fTimeLeft->setText(
      tr("Quedan %1").arg(QString::fromStdString(geocode::batch::Progress::FormatDuration(left))));
}

// Must be called after each change of the run, the pause or the batch. "Seguir" is on while a
// batch is paused, or when nothing runs and some row is still to be asked.
void BatchPage::UpdateButtons() {
  const bool running = fRun->Running() && !fReasking;
  const bool paused = fRun->Paused();
  fPause->setEnabled(running && !paused);
  fResume->setEnabled(running ? paused : !fRun->Running() && HasRowsToAsk());
  fCancel->setEnabled(running);
  const bool rows = fModel->Total() > 0;
  fExport->setEnabled(rows && !running);
  fSave->setEnabled(rows && !running);
  // Off during a single-row lookup as well: its answer carries a row number that must still mean
  // the same batch.
  fOpen->setEnabled(!fRun->Running());
}

void BatchPage::RowsChanged(int first, int last) {
  if (fLayer == nullptr) return;
  std::vector<BatchPoint> points;
  for (int r = first; r <= last; ++r) {
    const geocode::batch::ReviewedRow& row = fModel->Row(r);
    if (!row.HasPoint()) {
      // An answered row without a point loses its marker, for instance after being asked again in
      // vain. A row not answered yet is passed over.
      if (row.status) fLayer->Remove(r);
      continue;
    }
    // Gathered so that the layer gets the whole range in one call, not one call per row. A point
    // on a row with no mark of its own is drawn as found.
    points.push_back(BatchPoint{r, row.where.Lat, row.where.Lon,
                                fModel->Mark(r).value_or(BatchMark::kFound), row.address});
  }
  if (!points.empty()) fLayer->Add(points);
}

// The model's row number for the table's current index, or -1 when there is none. It stays the
// same however the table is sorted.
int BatchPage::SelectedRow() const {
  const QModelIndex current = fTable->selectionModel()->currentIndex();
  if (!current.isValid()) return -1;
  return fFilter->mapToSource(current).row();
}

// Goes to a row by its model number. Setting the current index sets off currentRowChanged, and
// through it ShowSelected.
void BatchPage::SelectRow(int row) {
  QModelIndex source = fModel->index(row, 0);
  QModelIndex shown = fFilter->mapFromSource(source);
  if (!shown.isValid() && source.isValid()) {
    // A row the filter hides is shown with all the others.
    fShow->setCurrentIndex(0);
    // Mapped again, because the change of the combo has just rebuilt the filter; the earlier index
    // was invalid.
    shown = fFilter->mapFromSource(source);
  }
  if (!shown.isValid()) return;
  fTable->selectionModel()->setCurrentIndex(
      shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  fTable->scrollTo(shown);
}

// Fills the place list for the current row and passes its number to the map, -1 included. It has
// to be called again after a change to the selected row, as the list does not follow the model by
// itself.
void BatchPage::ShowSelected() {
  const int row = SelectedRow();
  fPlace->clear();
  if (fLayer != nullptr) fLayer->Select(row);
  if (row < 0) return;
  const geocode::batch::ReviewedRow& r = fModel->Row(row);
  if (r.places) {
    int n = 0;
    for (const auto& p : *r.places) {
      ++n;
      fPlace->addItem(tr("Lugar %1: %2")
                          .arg(n)
                          .arg(PlainOutsideText(QString::fromStdU16String(p->GeoFormatedAddr()))));
    }
  }
  if (r.manual) {
    // Added after the places, so its index is past the last of them: with three places it is 3,
    // which ChoosePlace takes as no choice.
    fPlace->addItem(tr("Punto manual"));
    fPlace->setCurrentIndex(fPlace->count() - 1);
  } else {
    fPlace->setCurrentIndex(r.chosen);
  }
}

void BatchPage::ChoosePlace(int row, int place) {
  if (place >= static_cast<int>(fModel->Row(row).PlaceCount())) return;  // "Punto manual"
  fModel->Choose(row, place);
  ShowSelected();
}

// Asks one row again. An edit in the table has already stored the address, while the menu has not,
// hence the comparison. The answer comes back through AnswersIn like those of a batch.
void BatchPage::AskAgain(int row, const QString& address) {
  if (fRun->Running()) throw rtl::Exception(tr("Espere a que termine el lote").toStdString());
  if (fModel->Row(row).address != address.toStdString()) fModel->SetAddress(row, address);
  // Set before the lookup starts, so that its answer and its end are not taken for a batch's. If
  // MakeSetup or AskRow throws, no end will come to clear it, so the handler does.
  fReasking = true;
  try {
    fRun->AskRow(MakeSetup(), static_cast<std::size_t>(row), address.toStdString());
  } catch (...) {
    fReasking = false;
    throw;
  }
  emit Message(tr("Buscando…"));
}

// Looks up the address at the row's point; the result arrives by ReverseDone. It uses the run and
// the flag as AskAgain does, with the same undoing on failure.
void BatchPage::WhatIsHere(int row) {
  if (fRun->Running()) throw rtl::Exception(tr("Espere a que termine el lote").toStdString());
  const geocode::batch::ReviewedRow& r = fModel->Row(row);
  if (!r.HasPoint()) throw rtl::Exception(tr("La fila no tiene coordenadas").toStdString());
  fReasking = true;
  try {
    fRun->ReverseRow(MakeSetup(), static_cast<std::size_t>(row), r.where.Lat, r.where.Lon);
  } catch (...) {
    fReasking = false;
    throw;
  }
}

void BatchPage::MarkerMoved(int row, double lat, double lon) {
  // A row number outside the present batch is dropped quietly, where the model would throw.
  if (row < 0 || static_cast<std::size_t>(row) >= fModel->Total()) return;
  fModel->SetManualPoint(row, lat, lon);
  // SetManualPoint has already had the marker redrawn; what remains is the place list, which now
  // needs its "Punto manual" entry.
  if (row == SelectedRow()) ShowSelected();
}

void BatchPage::MarkerClicked(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= fModel->Total()) return;
  SelectRow(row);
}

// The actions keep the model's row number, not the table's position, so a sort or filter change
// while the menu is open does not make them act on another row.
void BatchPage::ShowRowMenu(const QPoint& pos) {
  const QModelIndex at = fTable->indexAt(pos);
  if (!at.isValid()) return;
  const int row = fFilter->mapToSource(at).row();
  QMenu menu(fTable);
  const geocode::batch::ReviewedRow& r = fModel->Row(row);
  if (r.places) {
    for (int i = 0; i < static_cast<int>(r.places->size()); ++i) {
      QAction* a =
          menu.addAction(tr("Lugar %1: %2")
                             .arg(i + 1)
                             .arg(PlainOutsideText(QString::fromStdU16String(
                                 (*r.places)[static_cast<std::size_t>(i)]->GeoFormatedAddr()))));
      a->setCheckable(true);
      // No place is ticked for a manual point, even though `chosen` may still hold a number.
      a->setChecked(!r.manual && r.chosen == i);
      connect(a, &QAction::triggered, this,
              [this, row, i] { Guarded([&] { ChoosePlace(row, i); }); });
    }
    menu.addSeparator();
  }
  connect(menu.addAction(tr("Preguntar de nuevo…")), &QAction::triggered, this, [this, row] {
    bool ok = false;
    const QString address =
        QInputDialog::getText(this, tr("Preguntar de nuevo"), tr("Dirección"), QLineEdit::Normal,
                              FromUtf8(fModel->Row(row).address), &ok);
    if (ok && !address.trimmed().isEmpty()) Guarded([&] { AskAgain(row, address.trimmed()); });
  });
  QAction* here = menu.addAction(QStringLiteral("¿Qué hay aquí?"));
  here->setEnabled(r.HasPoint());
  connect(here, &QAction::triggered, this, [this, row] { Guarded([&] { WhatIsHere(row); }); });
  menu.exec(fTable->viewport()->mapToGlobal(pos));
}

// Export and Save call this before writing, and the click handlers before showing the file dialog,
// so that nobody picks a name in vain.
void BatchPage::CheckMayKeep() const {
  const geocode::ProviderInfo* row = geocode::FindProvider(fModel->Batch().provider);
  if (row != nullptr && !row->MayCache) {
    throw rtl::Exception(tr("Los resultados de %1 solo pueden mostrarse en su mapa: sus "
                            "condiciones no permiten guardarlos ni exportarlos.")
                             .arg(FromUtf8(row->Caption))
                             .toStdString());
  }
}

void BatchPage::CheckNotInput(const QString& path) const {
  if (fInputPath.isEmpty()) return;
  // A link to the input is the input too.
  const QString input = QFileInfo(fInputPath).canonicalFilePath();
  // A file that does not exist has no canonical path (Qt returns an empty one), so a new target is
  // compared by its absolute path.
  const QString target = QFileInfo(path).exists() ? QFileInfo(path).canonicalFilePath()
                                                  : QFileInfo(path).absoluteFilePath();
  if (!input.isEmpty() && input == target) {
    throw rtl::Exception(
        tr("El lote no se escribe sobre el archivo de entrada: elija otro nombre").toStdString());
  }
}

// Both checks come first, so a refusal leaves the target file untouched.
void BatchPage::Export(const QString& path, ReviewedFormat format) {
  CheckMayKeep();
  CheckNotInput(path);
  WriteExportFile(path, geocode::batch::WriteReviewed(fModel->Batch(), format));
  emit Message(tr("Exportado a %1").arg(PlainOutsideText(path)));
}

void BatchPage::Save(const QString& path) {
  CheckMayKeep();
  CheckNotInput(path);
  WriteExportFile(path, geocode::batch::SaveReviewed(fModel->Batch()));
  emit Message(tr("Lote guardado en %1").arg(PlainOutsideText(path)));
}

// Replaces the batch with a saved one. The file is read and parsed in full before anything on the
// page changes, so a bad file leaves the current batch in place.
void BatchPage::Open(const QString& path) {
  if (fRun->Running()) throw rtl::Exception(tr("Espere a que termine el lote").toStdString());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw rtl::Exception(tr("No se puede leer %1: %2")
                             .arg(PlainOutsideText(path), PlainOutsideText(file.errorString()))
                             .toStdString());
  }
  const QByteArray bytes = file.readAll();
  geocode::batch::ReviewedBatch batch;
  try {
    batch = geocode::batch::ReadReviewed(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  } catch (const std::exception& e) {
    throw rtl::Exception(
        tr("%1 no es un lote guardado: %2")
            .arg(PlainOutsideText(path), PlainOutsideText(QString::fromUtf8(e.what())))
            .toStdString());
  }
  // An opened batch has no input file to protect, so it may be saved over the file it came from.
  fInputPath.clear();
  if (fLayer != nullptr) fLayer->Clear();
  fModel->Reset(std::move(batch));
  fModel->ShowAll();
  // Sets the bar to the rows already answered: with 60 of 100 answered, 40 are left to ask and it
  // stands at 60.
  fToAsk = fModel->Total() - fModel->Answered();
  fDoneThisRun = 0;
  UpdateProgress();
  fTimeLeft->clear();
  UpdateButtons();
  if (fLayer != nullptr && fModel->Total() > 0) {
    // Reset announces just the leading answered rows and ShowAll none, so the markers of the whole
    // batch are drawn here, before the map is fitted to them.
    RowsChanged(0, static_cast<int>(fModel->Total()) - 1);
    fLayer->FitToAll();
  }
  emit Message(tr("Lote abierto: %1 filas").arg(fModel->Total()));
}

void BatchPage::ExportClick() {
  CheckMayKeep();
  QString filter;
  const QString csv = tr("CSV (*.csv)");
  const QString jsonl = tr("JSON Lines (*.jsonl)");
  const QString geojson = tr("GeoJSON (*.geojson)");
  QString path = QFileDialog::getSaveFileName(
      this, tr("Exportar lote"),
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
      csv + QStringLiteral(";;") + jsonl + QStringLiteral(";;") + geojson, &filter);
  if (path.isEmpty()) return;
  // CSV unless one of the other two filters was picked. The format follows the filter, not the
  // ending typed.
  ReviewedFormat format = ReviewedFormat::kCsv;
  QString suffix = QStringLiteral("csv");
  if (filter == jsonl) {
    format = ReviewedFormat::kJsonl;
    suffix = QStringLiteral("jsonl");
  } else if (filter == geojson) {
    format = ReviewedFormat::kGeoJson;
    suffix = QStringLiteral("geojson");
  }
  // Adds the ending only where there is none: "rutas" with the GeoJSON filter becomes
  // "rutas.geojson", while "rutas.txt" keeps its name.
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + suffix;
  Export(path, format);
}

void BatchPage::SaveClick() {
  CheckMayKeep();
  QString path = QFileDialog::getSaveFileName(
      this, tr("Guardar lote"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
      tr("Lote (*.jsonl)"));
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".jsonl");
  Save(path);
}

void BatchPage::OpenClick() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Abrir lote"), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
      tr("Lote (*.jsonl);;Todos (*)"));
  // An empty path means the dialog was cancelled.
  if (!path.isEmpty()) Open(path);
}

}  // namespace ui
