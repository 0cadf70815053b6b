#pragma once
// The main window: the address entry, the answer as JSON text, the key=value summary, one tab
// and one map marker per place, and the status bar with the maker's link.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "app/Controls.h"
#include "app/SettingsStore.h"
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

// The index of the panel of `statusBar` whose rectangle holds (x, y) in the bar's client
// coordinates (left and top edges inside, right and bottom outside), or -1.
int StatusBarPanelAt(const ui::StatusBar& statusBar, int x, int y);

class TForm1 : public QWidget {
 public:
  // Builds the window, creates its geocoding client (service address and key from the
  // environment) and starts loading the map page from the maps base URL; it does not wait.
  explicit TForm1(QWidget* aOwner = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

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

  // Event handlers. They raise what goes wrong; the controls' event entry points report it.
  void bSearchClick();
  void GCAfterGetData(TGeoCode* Sender, const rtl::UString& AllData);
  void GCAfterGetValues(TGeoCode* Sender, const rtl::TStrings& AllValues);
  void tsPlacesChange(int NewTab, bool& AllowChange);
  void vlDataSelectCell(int ACol, int ARow, bool& CanSelect);
  void StatusBar1DrawPanel(ui::StatusBar& StatusBar, const ui::StatusPanel& Panel, QPainter& Canvas,
                           QRect Rect);
  void StatusBar1MouseMove(Qt::KeyboardModifiers Shift, int X, int Y);
  void StatusBar1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

  const TGeoCode& GeoCode() const { return *GC; }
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

  std::unique_ptr<TGeoCode> GC;
  std::unique_ptr<SettingsStore> fSettings;
  AppSettings fActive;
  std::unique_ptr<MapView> fMap;
};
