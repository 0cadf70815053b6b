/*
 * Saves a client's places to a file the user picks, in one of the formats the caller offers.
 * ExportPlaces runs the dialog, maps the chosen name filter back to its ExportFormat by position,
 * lets that format make the bytes and passes them to WriteExportFile. PlaceExportFormats supplies
 * the usual formats and ExportNote the text about the source, so a caller puts the three together.
 */
#include "app/dialogs/ExportDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <utility>

#include "app/PlainText.h"
#include "app/ProviderWords.h"
#include "geocode/Export.h"
#include "geocode/GeoCode.h"
#include "geocode/ProviderRegistry.h"
#include "rtl/Exceptions.h"

namespace ui {

void WriteExportFile(const QString& path, const std::string& bytes) {
  QSaveFile file(path);
  // The steps run in order and stop at the first failure. The target is replaced only by commit();
  // when an earlier step fails, QSaveFile drops its temporary file on destruction and an existing
  // file at the path keeps its contents.
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()) ||
      !file.commit()) {
    throw rtl::Exception(
        QCoreApplication::translate("ui::ExportDialog", "No se pudo escribir %1: %2")
            .arg(PlainOutsideText(path), PlainOutsideText(file.errorString()))
            .toStdString());
  }
}

QString ExportPlaces(QWidget* parent, const TGeoCode& client,
                     const std::vector<ExportFormat>& formats, const QString& note) {
  // The code below relies on at least one format: it calls front() and falls back to index 0.
  if (formats.empty()) {
    return {};
  }
  QFileDialog dialog(parent,
                     QCoreApplication::translate("ui::ExportDialog", "Exportar resultados"));
  dialog.setObjectName(QStringLiteral("exportDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // so that the note can be shown in it
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Where a user keeps files, not wherever the program was started from.
  QString home = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (home.isEmpty() || !QDir(home).exists()) home = QDir::homePath();
  dialog.setDirectory(home);
  dialog.selectFile(QCoreApplication::translate("ui::ExportDialog", "resultados"));
  QStringList filters;
  // Filters are built in the order of the formats, so an index in one list is valid in the other.
  // A format named "CSV" with suffix "csv" gives "CSV (*.csv)".
  for (const ExportFormat& f : formats) {
    filters << QStringLiteral("%1 (*.%2)").arg(f.name, f.suffix);
  }
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(formats.front().suffix);
  // Keeps the suffix added to a bare name in step with the filter. The captures by reference are
  // sound because the dialog, the filters and the formats all outlive exec(). An unknown filter
  // gives -1, which is raised to 0, the first format.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    const auto at = static_cast<size_t>(std::max<qsizetype>(0, filters.indexOf(filter)));
    dialog.setDefaultSuffix(formats[at].suffix);
  });
  if (!note.isEmpty()) {
    // The widget dialog lays itself out in a grid; the note takes a new last row across all its
    // columns. If the layout is of another kind, the dialog is shown without the note.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
      auto* label = new QLabel(&dialog);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setText(note);
      grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {};
  }
  QString path = dialog.selectedFiles().front();
  const auto chosen =
      static_cast<size_t>(std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
  // The format is decided by the selected filter, not by the suffix typed. The bytes are made
  // before the file is opened, so an error while making them leaves the target untouched.
  WriteExportFile(path, formats[chosen].write(client));
  return path;
}

std::vector<ExportFormat> PlaceExportFormats(std::function<std::string()> provider) {
  return {
      {QStringLiteral("GeoJSON"), QStringLiteral("geojson"),
       [provider = std::move(provider)](const TGeoCode& client) {
         return geocode::ExportGeoJson(client.GeoList(), provider());
       }},
      {QStringLiteral("CSV"), QStringLiteral("csv"),
       [](const TGeoCode& client) { return geocode::ExportCsv(client.GeoList()); }},
  };
}

QString ExportNote(const std::string& provider) {
  const geocode::ProviderInfo* row = geocode::FindProvider(provider);
  // A provider that is not in the registry gives an empty note, and ExportPlaces then adds no
  // label.
  if (row == nullptr) {
    return {};
  }
  return ProviderText(row->StorageTerms);
}

}  // namespace ui
