#pragma once
// "Lote…": the addresses of a batch, from a CSV file (delimiter, header, the address columns,
// a preview of the first rows) or pasted one per line.
#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "geocode/batch/ReviewedRows.h"
#include "geocode/text/Csv.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace ui {

class BatchSourceDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BatchSourceDialog)

 public:
  explicit BatchSourceDialog(QWidget* parent = nullptr);
  ~BatchSourceDialog() override;

  // Reads the file (as "Elegir…" does after its dialog) and shows its first rows; a file that
  // is not CSV says why in the dialog.
  void OpenFile(const QString& path);
  // The rows as chosen, every one not asked yet; raises an error a user can act on (no
  // address column, no rows).
  geocode::batch::ReviewedBatch Batch() const;
  // The CSV file the rows come from; empty for pasted addresses.
  QString InputPath() const;

  QTabWidget* Sources() const { return fTabs; }
  QComboBox* Delimiter() const { return fDelimiter; }
  QCheckBox* Header() const { return fHeader; }
  QListWidget* Columns() const { return fColumns; }
  QTableWidget* Preview() const { return fPreview; }
  QPlainTextEdit* Pasted() const { return fPasted; }
  QLabel* Problem() const { return fProblem; }

 private:
  void Reread();
  void ShowPreview();
  char ChosenDelimiter() const;

  QTabWidget* fTabs;
  QLineEdit* fPath;
  QComboBox* fDelimiter;
  QCheckBox* fHeader;
  QListWidget* fColumns;
  QTableWidget* fPreview;
  QLabel* fProblem;
  QPlainTextEdit* fPasted;
  QString fFile;
  std::string fText;
  std::vector<geocode::CsvRow> fRows;
};

}  // namespace ui
