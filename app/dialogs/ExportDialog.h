#pragma once
// "Exportar…": asks where and in which format to save the places of the last answer, and
// writes the file whole or not at all. The formats' texts are made elsewhere (no Qt needed).
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TGeoCode;

namespace ui {

struct ExportFormat {
  QString name;    // shown in the dialog, e.g. "GeoJSON"
  QString suffix;  // without the dot, e.g. "geojson"
  // The file's bytes for the client's places.
  std::function<std::string(const TGeoCode& client)> write;
};

// Shows the dialog over `parent`, with `note` (the terms of the places' source) once in it,
// and writes the chosen file. Returns its path, or empty when the user cancelled. Raises an
// error naming the file when it cannot be written.
QString ExportPlaces(QWidget* parent, const TGeoCode& client,
                     const std::vector<ExportFormat>& formats, const QString& note);

// Writes `bytes` to `path` through a temporary file, so that a failure leaves no half file.
void WriteExportFile(const QString& path, const std::string& bytes);

// GeoJSON (naming the places' source, `provider()` when written) and CSV.
std::vector<ExportFormat> PlaceExportFormats(std::function<std::string()> provider);

// What the export dialog says of the places' source: Google's storage terms, or the credit
// owed for OpenStreetMap's and GeoNames' data.
QString ExportNote(const std::string& provider);

}  // namespace ui
