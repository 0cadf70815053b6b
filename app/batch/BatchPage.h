#pragma once
// The page "Lote": a batch's rows in a table that sorts and filters, its progress with the
// time left, pause, resume and cancel, the corrections of a row (another of its places, a new
// address asked again, a point set on the map, "¿Qué hay aquí?"), and exporting, saving and
// reopening the batch, and going on with a batch's rows left without an answer. The rows are the
// model's; the map shows them through a BatchMapLayer, and the map's view itself sits above the
// table while the page is shown (MapSlot).
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/batch/BatchRun.h"
#include "geocode/batch/ReviewedRows.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;

namespace ui {

class BatchFilter;
class BatchMapLayer;
class BatchModel;

class BatchPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BatchPage)

 public:
  explicit BatchPage(QWidget* parent = nullptr);
  ~BatchPage() override;

  // How a run is set up with the provider in use; given by the window.
  std::function<BatchRunSetup()> MakeSetup;
  // The markers of the rows; the page keeps them in step and follows their clicks and drags.
  void SetMapLayer(BatchMapLayer* layer);

  // Shows the rows and looks them up. `inputPath` is the CSV they come from (never written).
  void Start(geocode::batch::ReviewedBatch batch, const QString& inputPath = QString());
  // Asks the rows without an answer (never asked, or failed without a point set by hand) with
  // the provider the batch was asked with; the others stay as they are.
  void Continue();
  void Pause();
  // "Seguir": a paused run goes on; a batch that has ended goes on with its rows left (Continue).
  void Resume();
  void Cancel();
  bool Running() const;

  // The corrections. They raise what cannot be done.
  void ChoosePlace(int row, int place);
  void AskAgain(int row, const QString& address);
  void WhatIsHere(int row);
  void MarkerMoved(int row, double lat, double lon);
  void MarkerClicked(int row);

  // The batch to a file: refused for a provider whose terms forbid keeping its results, and
  // for the input file itself. Raises an error naming the file when it cannot be written.
  void Export(const QString& path, geocode::batch::ReviewedFormat format);
  void Save(const QString& path);
  void Open(const QString& path);
  // The same behind their file dialogs ("Exportar…", "Guardar…", "Abrir…").
  void ExportClick();
  void SaveClick();
  void OpenClick();

  void SelectRow(int row);
  int SelectedRow() const;  // the model's row; -1 none

  BatchModel& Model() const { return *fModel; }
  BatchFilter& Filter() const { return *fFilter; }
  BatchRun& Run() const { return *fRun; }
  QTableView* Table() const { return fTable; }
  QComboBox* ShowBox() const { return fShow; }
  QComboBox* PlaceBox() const { return fPlace; }
  QProgressBar* ProgressBar() const { return fProgress; }
  QLabel* TimeLeft() const { return fTimeLeft; }
  QPushButton* ResumeButton() const { return fResume; }
  // Where the window puts its map view while the page is shown, above the table.
  QWidget* MapSlot() const { return fMapSlot; }
  QSplitter* Splitter() const { return fSplitter; }
  // The clock the time left is measured by, in milliseconds (a test's own).
  void SetClock(std::function<std::int64_t()> now);

 signals:
  // For the status bar.
  void Message(const QString& text);
  // The batch has ended (finished, cancelled or stopped); `error` says why it ended early.
  void RunEnded(const QString& error);

 private:
  void AnswersIn(const std::vector<BatchAnswer>& answers);
  void RunFinished(const QString& error);
  void RowsChanged(int first, int last);
  void ShowSelected();
  void UpdateButtons();
  void UpdateProgress();
  void CheckMayKeep() const;
  void CheckNotInput(const QString& path) const;
  void ShowRowMenu(const QPoint& pos);
  void Launch(const BatchRunSetup& setup, std::vector<std::string> addresses,
              std::vector<std::optional<geocode::batch::RowOutcome>> kept, std::size_t toAsk);
  bool HasRowsToAsk() const;
  // Time spent running, paused time left out.
  std::int64_t RunningMs() const;
  void StopClock();

  std::unique_ptr<BatchModel> fModel;
  std::unique_ptr<BatchFilter> fFilter;
  std::unique_ptr<BatchRun> fRun;
  BatchMapLayer* fLayer = nullptr;
  QString fInputPath;
  std::function<std::int64_t()> fNow;
  std::int64_t fRunMs = 0;         // running time before the present stretch
  std::int64_t fStretchFrom = -1;  // when the present stretch of running began; -1: paused
  std::size_t fToAsk = 0;          // rows the run asks
  std::size_t fDoneThisRun = 0;    // of them, those answered
  bool fReasking = false;

  QComboBox* fShow;
  QComboBox* fPlace;
  QPushButton* fPause;
  QPushButton* fResume;
  QPushButton* fCancel;
  QPushButton* fExport;
  QPushButton* fSave;
  QPushButton* fOpen;
  QProgressBar* fProgress;
  QLabel* fTimeLeft;
  QTableView* fTable;
  QSplitter* fSplitter;
  QWidget* fMapSlot;
};

}  // namespace ui
