#pragma once
// The main window: the address entry, the answer as JSON text, the key=value summary, one tab
// and one map marker per place, and the status bar with the maker's link.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/BackgroundLookup.h"
#include "app/Controls.h"
#include "app/DetailsPage.h"
#include "app/ExportDialog.h"
#include "app/SearchHistory.h"
#include "app/SettingsStore.h"
#include "app/ShortcutList.h"
#include "geocode/GeoCode.h"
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
class MapView;
class PreferencesDialog;
class ProviderBar;

// Build settings: the site named in the status bar and the address its link opens.
extern const char* const kMakerSiteName;
extern const char* const kMakerUrl;

// The longest address the window takes, in characters.
constexpr int kMaxAddressLength = 2000;

// The index of the panel of `statusBar` whose rectangle holds (x, y) in the bar's client
// coordinates (left and top edges inside, right and bottom outside), or -1.
int StatusBarPanelAt(const ui::StatusBar& statusBar, int x, int y);

// What the export dialog says of the places' source: Google's storage terms, or the credit
// owed for OpenStreetMap's and GeoNames' data.
QString ExportNote(const std::string& provider);

class TForm1 final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TForm1)

 public:
  // Builds the window, creates its geocoding client (service address and key from the
  // environment) and starts loading the map page from the maps base URL; it does not wait.
  explicit TForm1(QWidget* aOwner = nullptr);
  ~TForm1() override;

  // The controls; all are owned by the window.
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
  // Beside the address panel's own controls: the provider in use and fitting the map.
  ProviderBar* pbProvider = nullptr;
  QPushButton* bFit = nullptr;

  // Beside the controls above: the "Detalles" page, "Exportar…", the address history.
  QWidget* tsDetalles = nullptr;
  ui::DetailsPage* sgDetalles = nullptr;
  QPushButton* bExportar = nullptr;
  ui::SearchHistory* History() const { return fHistory; }
  const ui::ShortcutList& Shortcuts() const { return *fShortcuts; }
  // The formats "Exportar…" offers; the button is enabled once there are formats and places.
  void SetExportFormats(std::vector<ui::ExportFormat> formats);

  // Event handlers. They raise what goes wrong; the controls' event entry points report it.
  void bSearchClick();
  // Right-click on the map → "¿Qué hay aquí?": a reverse lookup of that point.
  void ShowMapMenu(double Lat, double Lon);
  void WhatIsHere(double Lat, double Lon);
  void GCAfterGetData(TGeoCode* Sender, const rtl::UString& AllData);
  void GCAfterGetValues(TGeoCode* Sender, const rtl::TStrings& AllValues);
  void tsPlacesChange(int NewTab, bool& AllowChange);
  void vlDataSelectCell(int ACol, int ARow, bool& CanSelect);
  void StatusBar1DrawPanel(ui::StatusBar& StatusBar, const ui::StatusPanel& Panel, QPainter& Canvas,
                           QRect Rect);
  void StatusBar1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void StatusBar1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

  const TGeoCode& GeoCode() const { return *GC; }
  TGeoCode& GeoCode() { return *GC; }
  QWebEnginePage* MapPage() const;

  // The provider in use ("google", "osm", "offline") and switching to another: its settings
  // apply to the client, and a different kind of map loads that provider's page.
  const std::string& ProviderName() const { return fActive.provider; }
  void SetProvider(const std::string& name);
  const AppSettings& ActiveSettings() const { return fActive; }
  // "Ajustar a resultados": all markers in view; one place by its extent when it has one.
  void FitToResults();
  // Opens "Preferencias…" and applies what is accepted.
  void ShowPreferences();
  // The dialog ShowPreferences shows, filled with the settings in use.
  std::unique_ptr<PreferencesDialog> MakePreferencesDialog();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void LoadMapPage();
  void DeleteMarkers();
  void MakeMarker(const rtl::UString& Lat, const rtl::UString& Lng, const rtl::UString& titulo);
  void CenterMap(const rtl::UString& Lat, const rtl::UString& Lng);

  void BuildProviderControls();
  void ShowSelectedPlace(int index);

  // Binds the client's events to the handlers; every client the window uses goes through here.
  void BindClient(TGeoCode& client);
  // A client set up like `model`, to take over when a cancelled lookup keeps the old one.
  std::unique_ptr<TGeoCode> NewClient(const geocode::HttpLimits& limits);
  // Empties the place views and the client before a lookup, which replaces the rest.
  void ClearResults();
  // Every view empty as at start: the answer, the summary, the places, the status line, and
  // with `onTheMapToo` the markers and popups of the page shown (not when a new page loads).
  void ClearViews(bool onTheMapToo);
  void UpdateExportButton();
  // The provider, its service and its key as the settings in use say.
  void ConfigureClient(TGeoCode& client) const;
  // Runs the lookup of GC->Direccion() off the user-interface thread (BackgroundLookup.h).
  void RunLookup(const std::function<void(TGeoCode&)>& work);

  // What comes beside the window of the core: pages, buttons, menus, the keyboard.
  void BuildExtras();
  void InstallShortcuts();
  // The selected place, or null.
  const TPlace* SelectedPlace() const;
  void ShowCopyMenu(const TPlace& place, QWidget* on, QPoint pos);
  // Ctrl+C when no place is selected (CopyKey takes it otherwise): the focused text.
  void CopySelection();
  void ExportarClick();

  std::unique_ptr<TGeoCode> GC;
  std::unique_ptr<SettingsStore> fSettings;
  AppSettings fActive;
  std::unique_ptr<MapView> fMap;
  ui::BackgroundLookup* fLookup = nullptr;
  ui::SearchHistory* fHistory = nullptr;
  std::unique_ptr<ui::ShortcutList> fShortcuts;
  std::vector<ui::ExportFormat> fExportFormats;
};
