#pragma once
// The main window: the address entry, the answer as JSON text, the key=value summary, one tab
// and one map marker per place, and the status bar with the maker's link. It lays out and wires;
// the lookups, the provider and the settings are its SearchSession's.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/SearchSession.h"
#include "app/dialogs/ExportDialog.h"
#include "rtl/Strings.h"
#include "rtl/UString.h"

class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QWebEnginePage;
class QWebEngineView;
class TGeoCode;
class TPlace;

namespace ui {

class BatchMapLayer;
class BatchPage;
class DetailsPage;
class MapView;
class PreferencesDialog;
class ProviderBar;
class SearchHistory;
class ShortcutList;
class StatusBar;
struct StatusPanel;
class TabStrip;
class ValueList;

// Build settings: the site named in the status bar and the address its link opens.
extern const char* const kMakerSiteName;
extern const char* const kMakerUrl;

// The longest address the window takes, in characters.
constexpr int kMaxAddressLength = 2000;

}  // namespace ui

// The controls are found by their object names (findChild), as the Parts of the window name
// them: "tsPlaces", "eDireccion", "bSearch", "vlData", "pcPaginas", "wbWeb", "mJson",
// "StatusBar1", "ProviderBar", "bFit", "tsDetalles", "sgDetalles", "bExportar", ...
class TForm1 final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TForm1)

 public:
  // Builds the window and its session (service address and key from the settings and the
  // environment) and starts loading the map page; it does not wait.
  explicit TForm1(QWidget* aOwner = nullptr);
  ~TForm1() override;

  ui::SearchSession& Session() const { return *fSession; }
  QWebEnginePage* MapPage() const;
  ui::SearchHistory* History() const { return fHistory; }
  const ui::ShortcutList& Shortcuts() const { return *fShortcuts; }
  // The formats "Exportar…" offers; the button is enabled once there are formats and places.
  void SetExportFormats(std::vector<ui::ExportFormat> formats);

  // Event handlers. They raise what goes wrong; the controls' event entry points report it.
  void bSearchClick();
  // Right-click on the map → "¿Qué hay aquí?": a reverse lookup of that point.
  void ShowMapMenu(double Lat, double Lon);
  void GCAfterGetData(TGeoCode* Sender, const rtl::UString& AllData);
  void GCAfterGetValues(TGeoCode* Sender, const rtl::TStrings& AllValues);
  void tsPlacesChange(int NewTab, bool& AllowChange);
  void vlDataSelectCell(int ACol, int ARow, bool& CanSelect);
  void StatusBar1DrawPanel(ui::StatusBar& StatusBar, const ui::StatusPanel& Panel, QPainter& Canvas,
                           QRect Rect);
  void StatusBar1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void StatusBar1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
  // "Ajustar a resultados": all markers in view; one place by its extent when it has one.
  void FitToResults();
  // "Lote…": the addresses of a batch, looked up on the page "Lote".
  void LoteClick();
  ui::BatchPage& Batch() const { return *fBatchPage; }
  ui::BatchMapLayer& BatchLayer() const { return *fBatchLayer; }
  // Opens "Preferencias…" and applies what is accepted.
  void ShowPreferences();
  // The dialog ShowPreferences shows, filled with the settings in use.
  std::unique_ptr<ui::PreferencesDialog> MakePreferencesDialog();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A batch under way is stopped only when the user says so.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildExtras();
  void WireSession();
  void InstallShortcuts();
  void LoadMapPage();
  void ClearResults();
  void ClearViews(bool onTheMapToo);
  void ShowSelectedPlace(int index);
  void UpdateExportButton();
  // Place `index` of the answer, or null; the selected one, or null.
  const TPlace* PlaceAt(int index) const;
  const TPlace* SelectedPlace() const;
  void ExportarClick();
  void BuildBatch();

  ui::TabStrip* tsPlaces = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* bSearch = nullptr;
  QLineEdit* eDireccion = nullptr;
  QWidget* Panel2 = nullptr;
  QSplitter* Splitter1 = nullptr;
  ui::ValueList* vlData = nullptr;
  QTabWidget* pcPaginas = nullptr;
  QWidget* tsWeb = nullptr;
  QWidget* tsJSON = nullptr;
  QWebEngineView* wbWeb = nullptr;
  QPlainTextEdit* mJson = nullptr;
  ui::StatusBar* StatusBar1 = nullptr;
  // Beside the controls above: the provider, fitting the map, "Detalles", "Exportar…".
  ui::ProviderBar* pbProvider = nullptr;
  QPushButton* bFit = nullptr;
  QWidget* tsDetalles = nullptr;
  ui::DetailsPage* sgDetalles = nullptr;
  QPushButton* bExportar = nullptr;
  QPushButton* bLote = nullptr;
  QWidget* tsLote = nullptr;
  ui::BatchPage* fBatchPage = nullptr;

  std::unique_ptr<ui::SearchSession> fSession;
  std::unique_ptr<ui::MapView> fMap;
  std::unique_ptr<ui::BatchMapLayer> fBatchLayer;
  ui::SearchHistory* fHistory = nullptr;
  std::unique_ptr<ui::ShortcutList> fShortcuts;
  std::vector<ui::ExportFormat> fExportFormats;
};
