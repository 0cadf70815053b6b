#pragma once
// "Datos sin conexión…": the sources of the offline index, "Importar…" and "Quitar". An import
// runs off the window's thread behind a progress dialog that can cancel it; the offline
// provider reads the new index at its next look-up.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <filesystem>
#include <memory>

class QLabel;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QThread;

namespace ui {

class OfflineDataDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OfflineDataDialog)

 public:
  explicit OfflineDataDialog(std::filesystem::path indexPath, QWidget* parent = nullptr);
  ~OfflineDataDialog() override;

  // Imports the files one after the other (GeoNames first where they name regions), as
  // "Importar…" does after its file dialog. Returns at once; ImportFinished tells the outcome.
  void ImportFiles(const QStringList& files);
  // Removes the source of the selected row, as "Quitar" does.
  void RemoveSelected();
  // Asks the running import to stop; the index stays as it was before the file in hand.
  void CancelImport();
  bool Importing() const { return fWorker != nullptr; }

  QTableWidget* Sources() const { return fTable; }
  QPushButton* ImportButton() const { return fImport; }
  QPushButton* RemoveButton() const { return fRemove; }
  // The last error, as shown to the user; empty after a success.
  QString LastError() const { return fError; }

 signals:
  // `error` is empty when every file went in.
  void ImportFinished(const QString& error);

 private:
  void Reload();
  void ChooseAndImport();
  void Finished(const QString& error);

  std::filesystem::path fIndexPath;
  QTableWidget* fTable;
  QPushButton* fImport;
  QPushButton* fRemove;
  QLabel* fStatus;
  QProgressDialog* fProgress = nullptr;
  QThread* fWorker = nullptr;
  std::shared_ptr<std::atomic<bool>> fCancel;
  QString fError;
};

// Shows the dialog for the user's index over `parent` until it is closed.
void ShowOfflineData(QWidget* parent);

}  // namespace ui
