/*
 * Collects a batch of addresses, either from a CSV file or from pasted lines, and hands them over
 * as one ReviewedBatch. OpenFile keeps the file's raw bytes; Reread parses them again whenever the
 * delimiter or the header box changes, then rebuilds the column list and the preview from the same
 * rows. Batch reads the widgets and the parsed rows at the moment it is called, so the dialog must
 * still exist then. The problem label doubles as state: while it holds text, Batch refuses the CSV
 * page with that text.
 */
#include "app/batch/BatchSourceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/PlainText.h"
#include "rtl/Exceptions.h"

namespace ui {
namespace {

constexpr int kPreviewRows = 5;

// The length is passed along, so a NUL byte inside a cell does not cut the text short; bytes that
// are not valid UTF-8 come out as replacement characters.
QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The cells chosen, without blank ones, joined as the command line joins them.
std::string JoinAddress(const geocode::CsvRecord& cells, const std::vector<std::size_t>& cols) {
  std::string address;
  for (const std::size_t c : cols) {
    // A row may be shorter than the first one, from which the columns were offered, so a column
    // past its end is skipped. With columns {0, 2, 5} and the cells "Calle Mayor 1", "x", "Madrid"
    // the result is "Calle Mayor 1, Madrid".
    if (c >= cells.size()) continue;
    const std::string& cell = cells[c];
    // Spaces and tabs alone count as blank, but a cell that is kept goes in untrimmed.
    if (cell.find_first_not_of(" \t") == std::string::npos) continue;
    if (!address.empty()) address += ", ";
    address += cell;
  }
  return address;
}

}  // namespace

BatchSourceDialog::BatchSourceDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BatchSourceDialog"));
  setWindowTitle(tr("Lote de direcciones"));
  auto* column = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  column->addWidget(fTabs);

  auto* csvPage = new QWidget;
  auto* csv = new QVBoxLayout(csvPage);
  auto* fileRow = new QHBoxLayout;
  fPath = new QLineEdit(csvPage);
  fPath->setReadOnly(true);
  auto* choose = new QPushButton(tr("Elegir…"), csvPage);
  fileRow->addWidget(fPath, 1);
  fileRow->addWidget(choose);
  csv->addLayout(fileRow);
  auto* form = new QFormLayout;
  fDelimiter = new QComboBox(csvPage);
  // OpenFile selects entries by position (1 for the semicolon, 2 for the tab), so the order here
  // must not change without it. The item data is what ChosenDelimiter returns.
  fDelimiter->addItem(tr("Coma (,)"), QChar(u','));
  fDelimiter->addItem(tr("Punto y coma (;)"), QChar(u';'));
  fDelimiter->addItem(tr("Tabulador"), QChar(u'\t'));
  fDelimiter->addItem(tr("Barra (|)"), QChar(u'|'));
  form->addRow(tr("Separador"), fDelimiter);
  fHeader = new QCheckBox(tr("La primera fila tiene los nombres de las columnas"), csvPage);
  fHeader->setChecked(true);
  form->addRow(fHeader);
  fColumns = new QListWidget(csvPage);
  fColumns->setMaximumHeight(90);
  form->addRow(tr("Columnas de la dirección"), fColumns);
  csv->addLayout(form);
  fPreview = new QTableWidget(csvPage);
  fPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fPreview->horizontalHeader()->setStretchLastSection(true);
  csv->addWidget(fPreview, 1);
  fProblem = new QLabel(csvPage);
  fProblem->setTextFormat(Qt::PlainText);
  fProblem->setWordWrap(true);
  csv->addWidget(fProblem);
  // The CSV page must stay tab 0 and the pasted addresses tab 1: InputPath, OpenFile and Batch
  // compare against these numbers.
  fTabs->addTab(csvPage, tr("Archivo CSV"));

  fPasted = new QPlainTextEdit;
  fPasted->setPlaceholderText(tr("Una dirección por línea"));
  fTabs->addTab(fPasted, tr("Pegar direcciones"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("Geocodificar"));
  column->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(choose, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getOpenFileName(this, tr("Abrir CSV"), QString(),
                                                      tr("CSV (*.csv *.txt);;Todos (*)"));
    if (!path.isEmpty()) OpenFile(path);
  });
  // Connected once all the widgets exist and the header box has its initial tick, so building the
  // dialog does not set off a Reread.
  connect(fDelimiter, &QComboBox::currentIndexChanged, this, [this] { Reread(); });
  connect(fHeader, &QCheckBox::toggled, this, [this] { Reread(); });
  resize(560, 460);
}

BatchSourceDialog::~BatchSourceDialog() = default;

QString BatchSourceDialog::InputPath() const {
  return fTabs->currentIndex() == 0 ? fFile : QString();
}

char BatchSourceDialog::ChosenDelimiter() const {
  // Each delimiter offered is an ASCII character, so the narrowing to one byte loses nothing.
  return static_cast<char>(fDelimiter->currentData().toChar().toLatin1());
}

void BatchSourceDialog::OpenFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // The previous file, its text and its rows stay in place, but the message set here makes Batch
    // refuse them until a Reread clears it.
    fProblem->setText(tr("No se puede leer %1: %2")
                          .arg(PlainOutsideText(path), PlainOutsideText(file.errorString())));
    return;
  }
  const QByteArray bytes = file.readAll();
  fFile = path;
  fText.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  fPath->setText(PlainOutsideText(path));
  fTabs->setCurrentIndex(0);
  // A file whose first line has semicolons and no commas is most likely a spreadsheet's.
  const std::string first = fText.substr(0, fText.find('\n'));
  // The guess looks at the first line only: "calle;ciudad" selects the semicolon, while
  // "calle;ciudad, país" has a comma too and leaves the current choice alone.
  if (first.find(';') != std::string::npos && first.find(',') == std::string::npos) {
    fDelimiter->setCurrentIndex(1);
  } else if (first.find('\t') != std::string::npos && first.find(',') == std::string::npos) {
    fDelimiter->setCurrentIndex(2);
  }
  // Needed even after the guess, because the combo box signals only when its index really changes;
  // a file that keeps the current delimiter would otherwise not be parsed.
  Reread();
}

void BatchSourceDialog::Reread() {
  fRows.clear();
  fProblem->clear();
  // The delimiter and the header box can be changed before a file is chosen; there is nothing to
  // parse then.
  if (fFile.isEmpty()) return;
  try {
    // If this throws, the assignment does not happen and fRows stays empty, so the code below
    // clears the columns and the preview beside the message.
    fRows = geocode::ReadCsv(fText, ChosenDelimiter());
  } catch (const std::exception& e) {
    fProblem->setText(
        tr("El archivo no es CSV válido: %1").arg(PlainOutsideText(QString::fromUtf8(e.what()))));
  }
  // The columns offered keep what was ticked, as far as the names still fit.
  std::vector<int> ticked;
  // The ticks have to be collected before the list is cleared, since clearing deletes the items
  // that hold them.
  for (int i = 0; i < fColumns->count(); ++i) {
    if (fColumns->item(i)->checkState() == Qt::Checked) ticked.push_back(i);
  }
  fColumns->clear();
  // The first row alone sets how many columns are offered; extra cells in longer rows get neither
  // a tick box nor a place in the preview.
  const std::size_t width = fRows.empty() ? 0 : fRows.front().cells.size();
  for (std::size_t c = 0; c < width; ++c) {
    const QString name = fHeader->isChecked() ? PlainOutsideText(FromUtf8(fRows[0].cells[c]))
                                              : tr("Columna %1").arg(c + 1);
    auto* item = new QListWidgetItem(name, fColumns);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    const bool keep = std::find(ticked.begin(), ticked.end(), static_cast<int>(c)) != ticked.end();
    // Ticks carry over by position: with 0 and 3 ticked and a new width of 3, column 0 stays
    // ticked and 3 is dropped. The first column is ticked by default only when nothing was ticked
    // before.
    item->setCheckState(keep || (ticked.empty() && c == 0) ? Qt::Checked : Qt::Unchecked);
  }
  ShowPreview();
}

void BatchSourceDialog::ShowPreview() {
  // With a header the data starts at row 1: seven parsed rows give min(5, 6) = 5 preview rows, and
  // three give 2. The size test keeps the unsigned subtraction from wrapping when there are no
  // data rows.
  const std::size_t first = fHeader->isChecked() && !fRows.empty() ? 1 : 0;
  const std::size_t count =
      std::min<std::size_t>(kPreviewRows, fRows.size() > first ? fRows.size() - first : 0);
  const int width = fColumns->count();
  fPreview->clear();
  fPreview->setColumnCount(width);
  fPreview->setRowCount(static_cast<int>(count));
  QStringList titles;
  // The titles come from the column list, so Reread must have rebuilt it before calling this.
  for (int c = 0; c < width; ++c) titles << fColumns->item(c)->text();
  fPreview->setHorizontalHeaderLabels(titles);
  for (std::size_t r = 0; r < count; ++r) {
    const geocode::CsvRecord& cells = fRows[first + r].cells;
    for (std::size_t c = 0; c < cells.size() && c < static_cast<std::size_t>(width); ++c) {
      fPreview->setItem(static_cast<int>(r), static_cast<int>(c),
                        new QTableWidgetItem(PlainOutsideText(FromUtf8(cells[c]))));
    }
  }
}

geocode::batch::ReviewedBatch BatchSourceDialog::Batch() const {
  geocode::batch::ReviewedBatch batch;
  if (fTabs->currentIndex() == 1) {
    // Each pasted line becomes a record with a single cell, and column 0 is that cell, so pasted
    // rows have the same shape as CSV rows.
    batch.addressColumns = {0};
    const QStringList lines = fPasted->toPlainText().split(u'\n');
    for (const QString& line : lines) {
      const QString address = line.trimmed();
      // Blank lines make no row: "A", an empty line and "  B " give two rows, "A" and "B".
      if (address.isEmpty()) continue;
      geocode::batch::ReviewedRow& row = batch.rows.emplace_back();
      row.address = address.toStdString();
      row.input = {row.address};
    }
    if (batch.rows.empty())
      throw rtl::Exception(tr("No hay direcciones: pegue una por línea").toStdString());
    return batch;
  }
  if (fFile.isEmpty()) throw rtl::Exception(tr("Elija un archivo CSV").toStdString());
  // Covers both an unreadable file and one that failed to parse; the user gets the same words as
  // in the dialog.
  if (!fProblem->text().isEmpty()) throw rtl::Exception(fProblem->text().toStdString());
  batch.delimiter = ChosenDelimiter();
  for (int i = 0; i < fColumns->count(); ++i) {
    if (fColumns->item(i)->checkState() == Qt::Checked) {
      batch.addressColumns.push_back(static_cast<std::size_t>(i));
    }
  }
  if (batch.addressColumns.empty()) {
    throw rtl::Exception(tr("Marque al menos una columna con la dirección").toStdString());
  }
  std::size_t first = 0;
  // The header row goes into the batch separately and is not geocoded. Without the tick the first
  // row is an address like the others.
  if (fHeader->isChecked() && !fRows.empty()) {
    batch.header = fRows.front().cells;
    first = 1;
  }
  for (std::size_t r = first; r < fRows.size(); ++r) {
    geocode::batch::ReviewedRow& row = batch.rows.emplace_back();
    row.input = fRows[r].cells;
    // Reads the cells just stored in row.input, so that assignment must come first. A row whose
    // chosen cells are all blank is kept with an empty address, which keeps the batch in step with
    // the file's rows.
    row.address = JoinAddress(row.input, batch.addressColumns);
  }
  if (batch.rows.empty()) throw rtl::Exception(tr("El archivo no tiene filas").toStdString());
  return batch;
}

}  // namespace ui
