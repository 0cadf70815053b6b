/*
 * Lists the sources held in the offline index, imports new files into it and removes single
 * sources. An import runs on a worker thread that never touches the widgets: it posts progress,
 * table refreshes and the final result to the window's thread as queued calls. fWorker is non-null
 * from the start of an import until Finished has run, and that is what Importing reports and what
 * keeps a second import or a removal out. The cancel flag is shared by both threads and is atomic
 * for that reason.
 */
#include "app/dialogs/OfflineDataDialog.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/ErrorWords.h"
#include "app/PlainText.h"
#include "geocode/providers/gazetteer/index/Import.h"
#include "geocode/providers/gazetteer/index/Store.h"

namespace ui {

namespace {

QString FromUtf8(const std::string& s) { return PlainOutsideText(QString::fromStdString(s)); }

}  // namespace

OfflineDataDialog::OfflineDataDialog(std::filesystem::path indexPath, QWidget* parent)
    : QDialog(parent),
      fIndexPath(std::move(indexPath)),
      fTable(new QTableWidget(this)),
      fImport(new QPushButton(tr("Importar…"), this)),
      fRemove(new QPushButton(tr("Quitar"), this)),
      fStatus(new QLabel(this)) {
  setWindowTitle(tr("Datos sin conexión"));
  fTable->setColumnCount(5);
  fTable->setHorizontalHeaderLabels(
      {tr("Archivo"), tr("Tipo"), tr("Entradas"), tr("Fecha"), tr("Licencia")});
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  fTable->setSelectionMode(QAbstractItemView::SingleSelection);
  fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fTable->horizontalHeader()->setStretchLastSection(true);
  fTable->verticalHeader()->hide();
  fStatus->setTextFormat(Qt::PlainText);
  fStatus->setWordWrap(true);

  auto* close = new QPushButton(tr("Cerrar"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fImport);
  buttons->addWidget(fRemove);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* column = new QVBoxLayout(this);
  column->addWidget(new QLabel(tr("Volcados de GeoNames y extractos de OpenStreetMap para buscar "
                                  "direcciones sin red."),
                               this));
  column->addWidget(fTable);
  column->addWidget(fStatus);
  column->addLayout(buttons);
  resize(720, 360);

  connect(fImport, &QPushButton::clicked, this, &OfflineDataDialog::ChooseAndImport);
  connect(fRemove, &QPushButton::clicked, this, &OfflineDataDialog::RemoveSelected);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  // A selection made during an import must not enable the removal button, hence the first test.
  connect(fTable, &QTableWidget::itemSelectionChanged, this,
          [this] { fRemove->setEnabled(!Importing() && !fTable->selectedItems().isEmpty()); });
  Reload();
}

OfflineDataDialog::~OfflineDataDialog() {
  // The worker holds a pointer to this dialog, so it has to end before the members go. Setting the
  // flag first asks the import to stop; wait() then blocks until the thread has finished. Calls it
  // queued that have not run yet are discarded together with the dialog.
  if (fWorker != nullptr) {
    fCancel->store(true);
    fWorker->wait();
  }
}

void OfflineDataDialog::Reload() {
  std::vector<gazetteer::SourceInfo> sources;
  try {
    sources = gazetteer::ListSources(fIndexPath);
  } catch (const gazetteer::IndexError& e) {
    // The list stays empty after an error, so the table below ends up with no rows and the status
    // line says why.
    fStatus->setText(IndexErrorText(e));
  }
  fTable->setRowCount(static_cast<int>(sources.size()));
  for (int row = 0; row < fTable->rowCount(); ++row) {
    const gazetteer::SourceInfo& s = sources[static_cast<std::size_t>(row)];
    const QString cells[] = {FromUtf8(s.name), FromUtf8(s.kind), QString::number(s.entries),
                             FromUtf8(s.date), FromUtf8(s.licence)};
    for (int col = 0; col < 5; ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      if (col == 0) {
        item->setToolTip(PlainToolTip(FromUtf8(s.file)));
        item->setData(Qt::UserRole, QString::fromStdString(s.name));  // as stored, for removal
      }
      fTable->setItem(row, col, item);
    }
  }
  // Set again here because Importing() can change without any change of selection, as when
  // Finished calls this after an import.
  fRemove->setEnabled(!Importing() && !fTable->selectedItems().isEmpty());
}

void OfflineDataDialog::ChooseAndImport() {
  const QStringList files = QFileDialog::getOpenFileNames(
      this, tr("Importar datos sin conexión"), QString(),
      tr("GeoNames y OpenStreetMap (*.txt *.zip *.osm *.pbf *.osm.bz2 *.osm.gz);;"
         "Todos los archivos (*)"));
  if (!files.isEmpty()) ImportFiles(files);
}

void OfflineDataDialog::ImportFiles(const QStringList& files) {
  if (Importing() || files.isEmpty()) return;
  std::vector<std::filesystem::path> paths;
  for (const QString& f : files) paths.emplace_back(f.toStdString());
  // A stable sort, so that files of equal rank are imported in the order they were given.
  std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) {
    return gazetteer::ImportOrder(a) < gazetteer::ImportOrder(b);
  });
  // A new flag for each import; a cancelled one would still be set and stop the next import too.
  fCancel = std::make_shared<std::atomic<bool>>(false);
  fImport->setEnabled(false);
  fRemove->setEnabled(false);
  fError.clear();

  // Minimum and maximum of 0 give a busy indicator, since the number of entries is not known
  // beforehand. Auto-close and auto-reset are off so that the dialog's end is left to Finished or
  // the user's cancelling.
  fProgress = new QProgressDialog(tr("Importando…"), tr("Cancelar"), 0, 0, this);
  fProgress->setWindowTitle(tr("Datos sin conexión"));
  fProgress->setMinimumDuration(0);
  fProgress->setAutoClose(false);
  fProgress->setAutoReset(false);
  connect(fProgress, &QProgressDialog::canceled, this, &OfflineDataDialog::CancelImport);

  const std::filesystem::path index = fIndexPath;
  // The thread's own copy of the shared pointer keeps the flag alive for as long as control.cancel
  // points to it.
  const std::shared_ptr<std::atomic<bool>> cancel = fCancel;
  // The index path, the flag and the file list are captured by value, so the thread does not read
  // members that the window's thread could change.
  fWorker = QThread::create([this, index, cancel, paths] {
    QString error;
    for (const std::filesystem::path& file : paths) {
      const QString name = PlainOutsideText(QString::fromStdString(file.filename().string()));
      gazetteer::ImportControl control;
      control.cancel = cancel.get();
      control.progress = [this, name](uint64_t n) {
        // Runs later on the window's thread, where fProgress may be read and the label changed.
        // The name and the count are copied because the worker will have moved on by then.
        QMetaObject::invokeMethod(
            this,
            [this, name, n] {
              if (fProgress != nullptr) {
                fProgress->setLabelText(tr("%1: %2 leídos").arg(name).arg(n));
              }
            },
            Qt::QueuedConnection);
      };
      try {
        gazetteer::ImportFile(index, file, control);
      } catch (const gazetteer::IndexError& e) {
        error = IndexErrorText(e);
        // The first failing file ends the run. Files imported before it stay in the index, and
        // those after it are not tried.
        break;
      }
      QMetaObject::invokeMethod(
          this, [this] { Reload(); }, Qt::QueuedConnection);
    }
    // Posted last from the same thread to the same object, so it runs after all the progress and
    // refresh calls queued before it.
    QMetaObject::invokeMethod(
        this, [this, error] { Finished(error); }, Qt::QueuedConnection);
  });
  fWorker->start();
}

void OfflineDataDialog::Finished(const QString& error) {
  // The queued call can arrive while the thread is still returning from its function; a QThread
  // must not be deleted while it runs.
  fWorker->wait();
  delete fWorker;
  // Must be null before Reload and the signal below: Reload uses Importing() to set the removal
  // button, and a receiver of ImportFinished may start another import.
  fWorker = nullptr;
  if (fProgress != nullptr) {
    fProgress->deleteLater();
    fProgress = nullptr;
  }
  fError = error;
  // Set before Reload, so that an error reading the list replaces this message instead of being
  // hidden by it.
  fStatus->setText(error.isEmpty() ? tr("Importación terminada.") : error);
  fImport->setEnabled(true);
  Reload();
  emit ImportFinished(error);
}

void OfflineDataDialog::CancelImport() {
  // Only sets the flag and returns; the dialog counts as importing until Finished runs. Before the
  // first import there is no flag, and the call does nothing.
  if (fCancel) fCancel->store(true);
}

void OfflineDataDialog::RemoveSelected() {
  const QList<QTableWidgetItem*> selected = fTable->selectedItems();
  if (Importing() || selected.isEmpty()) return;
  // Selection is by whole rows and one at a time, so any selected item gives the row; the stored
  // name is kept on column 0 only.
  const QTableWidgetItem* name = fTable->item(selected.front()->row(), 0);
  try {
    gazetteer::RemoveSource(fIndexPath, name->data(Qt::UserRole).toString().toStdString());
    fError.clear();
    fStatus->clear();
  } catch (const gazetteer::IndexError& e) {
    fError = IndexErrorText(e);
    fStatus->setText(fError);
  }
  Reload();
}

void ShowOfflineData(QWidget* parent) {
  std::filesystem::path index;
  try {
    // Without a path there is no index to show, so the user gets a warning and the dialog is not
    // built.
    index = gazetteer::DefaultIndexPath();
  } catch (const gazetteer::IndexError& e) {
    QMessageBox::warning(parent, OfflineDataDialog::tr("Datos sin conexión"), IndexErrorText(e));
    return;
  }
  OfflineDataDialog dialog(index, parent);
  dialog.exec();
}

}  // namespace ui
