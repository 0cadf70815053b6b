#include "app/Unit1.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <exception>
#include <utility>

#include "app/CopyKey.h"
#include "app/MapPage.h"
#include "app/MapView.h"
#include "app/MessageLoop.h"
#include "app/PlaceCopy.h"
#include "app/PlainText.h"
#include "app/PreferencesDialog.h"
#include "app/ProviderBar.h"
#include "app/StatusWords.h"
#include "geocode/Export.h"
#include "geocode/ProviderFactory.h"
#include "geocode/Settings.h"
#include "geodemo/BuildConfig.h"
#include "rtl/NumberFormat.h"

const char* const kMakerSiteName = geodemo::build::kMakerSiteName;
const char* const kMakerUrl = geodemo::build::kMakerUrl;

namespace {

QString ToQString(const rtl::UString& s) { return QString::fromStdU16String(s); }

QFont WindowFont() {
  // Where Tahoma is missing, narrow faces keep the fixed-width status panels readable.
  const QString tahoma = QStringLiteral("Tahoma");
  if (QFont::substitutes(tahoma).isEmpty()) {
    QFont::insertSubstitutions(
        tahoma, {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans"),
                 QStringLiteral("Arial")});
  }
  QFont font(tahoma);
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont MemoFont() {
  // Without Courier New, the desktop's own fixed font: a guess by style hint may land on a
  // proportional face, and fontconfig may call a monospaced one proportional.
  const QString courier = QStringLiteral("Courier New");
  QFont font = QFontDatabase::hasFamily(courier)
                   ? QFont(courier)
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(13);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

int StrToInt(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  if (!ok) {
    throw rtl::Exception("'" + text.toStdString() + "' is not a valid integer value");
  }
  return n;
}

}  // namespace

int StatusBarPanelAt(const ui::StatusBar& statusBar, int x, int y) {
  for (int i = 0; i < statusBar.PanelCount(); ++i) {
    if (statusBar.PanelRect(i).contains(x, y)) {
      return i;
    }
  }
  return -1;
}

TForm1::TForm1(QWidget* aOwner) : QWidget(aOwner) {
  BuildControls();
  BuildProviderControls();
  fLookup = new ui::BackgroundLookup(this);
  eDireccion->setText(QString());
  GC = std::make_unique<TGeoCode>(rtl::UString());
  BindClient(*GC);
  pcPaginas->setCurrentIndex(0);
  mJson->clear();
  eDireccion->setText(QStringLiteral("Plaza España"));
  BuildExtras();
  LoadMapPage();
}

TForm1::~TForm1() {
  fMap.reset();
  GC.reset();
}

void TForm1::BindClient(TGeoCode& client) {
  // The lookup runs on a worker; the handlers always run here, on the user-interface thread.
  client.AfterGetData = [this](TGeoCode* Sender, const rtl::UString& AllData) {
    ui::OnUserInterfaceThread([&] { GCAfterGetData(Sender, AllData); });
  };
  client.AfterGetValues = [this](TGeoCode* Sender, const rtl::TStrings& AllValues) {
    ui::OnUserInterfaceThread([&] { GCAfterGetValues(Sender, AllValues); });
  };
}

std::unique_ptr<TGeoCode> TForm1::NewClient(const geocode::HttpLimits& limits) {
  auto client = std::make_unique<TGeoCode>(rtl::UString());
  client->Limits = limits;
  ConfigureClient(*client);
  BindClient(*client);
  return client;
}

void TForm1::ConfigureClient(TGeoCode& client) const {
  geocode::ProviderSettings settings;
  settings.ServiceUrl = fActive.serviceUrl;
  settings.ApiKey = fActive.apiKey;
  settings.NominatimUrl = fActive.nominatimUrl;
  settings.Language = geocode::LocaleLanguageFromEnv();
  client.SetProvider(geocode::MakeProvider(fActive.provider, settings));
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  // The program's established caption and texts, in its own Spanish, stay as they are.
  setWindowTitle(QStringLiteral("Form1"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(187, 219, 255));
  setPalette(pal);
  setAutoFillBackground(true);
  setFont(WindowFont());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(81);
  Panel1->installEventFilter(this);
  // The program's established captions ("Dirección", "Buscar", "Web", "JSON", "Valor").
  Label1 = new QLabel(QStringLiteral("Dirección"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(8, 8);
  // The label sizes itself to its caption, as a 43 x 13 one does with the window's own font.
  Label1->resize(Label1->sizeHint().expandedTo(QSize(43, 13)));
  eDireccion = new QLineEdit(Panel1);
  eDireccion->setObjectName(QStringLiteral("eDireccion"));
  eDireccion->setGeometry(8, 24, 781, 21);
  bSearch = new QPushButton(QStringLiteral("Buscar"), Panel1);
  bSearch->setObjectName(QStringLiteral("bSearch"));
  bSearch->setGeometry(8, 51, 75, 25);
  column->addWidget(Panel1);

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* results = new QHBoxLayout(Panel2);
  results->setContentsMargins(0, 0, 0, 0);
  results->setSpacing(0);
  Splitter1 = new QSplitter(Qt::Horizontal, Panel2);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  results->addWidget(Splitter1);

  pcPaginas = new QTabWidget(Splitter1);
  pcPaginas->setObjectName(QStringLiteral("pcPaginas"));
  tsWeb = new QWidget;
  tsWeb->setObjectName(QStringLiteral("tsWeb"));
  auto* webLayout = new QVBoxLayout(tsWeb);
  webLayout->setContentsMargins(0, 0, 0, 0);
  wbWeb = new QWebEngineView(tsWeb);
  wbWeb->setObjectName(QStringLiteral("wbWeb"));
  // The page is loaded once and only changed by script calls: no reload, no dropped links.
  wbWeb->setContextMenuPolicy(Qt::NoContextMenu);
  wbWeb->setAcceptDrops(false);
  webLayout->addWidget(wbWeb);
  pcPaginas->addTab(tsWeb, QStringLiteral("Web"));
  tsJSON = new QWidget;
  tsJSON->setObjectName(QStringLiteral("tsJSON"));
  auto* jsonLayout = new QVBoxLayout(tsJSON);
  jsonLayout->setContentsMargins(0, 0, 0, 0);
  mJson = new QPlainTextEdit(tsJSON);
  mJson->setObjectName(QStringLiteral("mJson"));
  mJson->setReadOnly(true);
  mJson->setFont(MemoFont());
  mJson->setLineWrapMode(QPlainTextEdit::NoWrap);
  mJson->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mJson->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  jsonLayout->addWidget(mJson);
  pcPaginas->addTab(tsJSON, QStringLiteral("JSON"));

  vlData = new ui::ValueList(Splitter1);
  vlData->setObjectName(QStringLiteral("vlData"));
  // "Calve" is the program's established title, spelt as the program has always spelt it.
  vlData->SetTitles(QStringLiteral("Calve"), QStringLiteral("Valor"));
  vlData->setColumnWidth(0, 131);
  vlData->setColumnWidth(1, 89);
  Splitter1->addWidget(pcPaginas);
  Splitter1->addWidget(vlData);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({568, 226});
  column->addWidget(Panel2, 1);

  tsPlaces = new ui::TabStrip(this);
  tsPlaces->setObjectName(QStringLiteral("tsPlaces"));
  tsPlaces->setFixedHeight(21);
  // The program's established hint, spelt as the program has always spelt it.
  tsPlaces->SetHint(QStringLiteral("coorenadas no definidas"));
  column->addWidget(tsPlaces);

  StatusBar1 = new ui::StatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(19);
  // The program's established status text.
  StatusBar1->AddPanel({QStringLiteral("Demo uso API de Google Maps"), 170, false});
  StatusBar1->AddPanel({QString::fromUtf8(kMakerSiteName), 100, true});
  StatusBar1->AddPanel({QStringLiteral("geodemo %1 - Qt " QT_VERSION_STR)
                            .arg(QLatin1String(geodemo::build::kVersion)),
                        50, false});
  column->addWidget(StatusBar1);

  connect(bSearch, &QPushButton::clicked, this,
          [this] { ui::Guarded([this] { bSearchClick(); }); });
  tsPlaces->OnChange = [this](int NewTab, bool& AllowChange) {
    tsPlacesChange(NewTab, AllowChange);
  };
  vlData->OnSelectCell = [this](int ACol, int ARow, bool& CanSelect) {
    vlDataSelectCell(ACol, ARow, CanSelect);
  };
  StatusBar1->OnDrawPanel = [this](ui::StatusBar& bar, const ui::StatusPanel& panel,
                                   QPainter& canvas,
                                   QRect rect) { StatusBar1DrawPanel(bar, panel, canvas, rect); };
  StatusBar1->OnMouseMove = [this](Qt::KeyboardModifiers shift, int x, int y) {
    StatusBar1MouseMove(shift, x, y);
  };
  StatusBar1->OnMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                 int y) { StatusBar1MouseUp(button, shift, x, y); };

  resize(797, 543);
  move(0, 0);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) {
    // The address field keeps its margins as the window's width changes.
    eDireccion->setGeometry(8, 24, std::max(0, Panel1->width() - 16), 21);
  }
  return QWidget::eventFilter(watched, event);
}

QWebEnginePage* TForm1::MapPage() const { return wbWeb->page(); }

// ---------------------------------------------------------------------------------------------
// Provider, preferences, linked views

void TForm1::BuildProviderControls() {
  pbProvider = new ProviderBar(Panel1);
  pbProvider->setGeometry(91, 51, 300, 25);
  bFit = new QPushButton(QStringLiteral("Ajustar a resultados"), Panel1);
  bFit->setObjectName(QStringLiteral("bFit"));
  bFit->setToolTip(QStringLiteral("Todos los resultados a la vista (Ctrl+0)"));
  bFit->setGeometry(399, 51, 130, 25);
  connect(bFit, &QPushButton::clicked, this, [this] { ui::Guarded([this] { FitToResults(); }); });
  pbProvider->OnChange = [this](const std::string& name) {
    SetProvider(name);
    fSettings->SaveProvider(name);
  };
  pbProvider->OnPreferences = [this] { ShowPreferences(); };

  fSettings = std::make_unique<SettingsStore>();
  try {
    fActive = fSettings->Effective();
  } catch (...) {
    // The key store could not be asked: go on without a stored key, and say why.
    const std::exception_ptr error = std::current_exception();
    fActive = fSettings->Effective(false);
    QTimer::singleShot(0, this,
                       [error] { ui::Guarded([error] { std::rethrow_exception(error); }); });
  }
  fMap = std::make_unique<MapView>(*wbWeb);
  fMap->OnMarkerClick = [this](int index) {
    ui::Guarded([this, index] {
      if (index >= 0 && index < tsPlaces->count()) {
        tsPlaces->SetTabIndex(index);
      }
    });
  };
  fMap->OnMarkerMenu = [this](int index) {
    ui::Guarded([this, index] {
      if (index >= 0 && index < GC->Count()) {
        ShowCopyMenu(*GC->GeoList()[static_cast<size_t>(index)], wbWeb,
                     wbWeb->mapFromGlobal(QCursor::pos()));
      }
    });
  };
  fMap->OnMapMenu = [this](double lat, double lon) {
    ui::Guarded([this, lat, lon] { ShowMapMenu(lat, lon); });
  };
}

namespace {

// What the map page of `settings.provider` is loaded with. The offline places are GeoNames'
// data, credited on the map; OpenStreetMap's are credited with its tiles.
MapPageSettings PageSettingsFor(const AppSettings& settings) {
  return {settings.mapsUrl, settings.apiKey, settings.tileUrl,
          settings.provider == "offline" ? "Lugares: " + geocode::Attribution(settings.provider)
                                         : std::string()};
}

}  // namespace

void TForm1::SetProvider(const std::string& name) {
  const bool reload = !fMap->Page() || MapKindForProvider(name) != fMap->Kind();
  fActive.provider = name;
  pbProvider->SetProvider(name);
  ConfigureClient(*GC);
  const MapPageSettings page = PageSettingsFor(fActive);
  // The places shown came from the provider that goes; the new page has no markers.
  ClearViews(!reload);
  if (reload) {
    fMap->Load(MapKindForProvider(name), page);
  } else {
    fMap->SetDataCredit(page.dataCredit);
  }
}

std::unique_ptr<PreferencesDialog> TForm1::MakePreferencesDialog() {
  PreferencesInput input;
  input.effective = fActive;
  input.stored = fSettings->Stored(false);
  input.keyStored = fSettings->HasStoredKey();
  if (fSettings->Keys().UsesFile()) {
    input.keyFile = fSettings->Keys().FallbackFile();
  }
  return std::make_unique<PreferencesDialog>(input, this);
}

void TForm1::ShowPreferences() {
  const std::unique_ptr<PreferencesDialog> shown = MakePreferencesDialog();
  PreferencesDialog& dialog = *shown;
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  if (dialog.ResetRequested()) {
    fSettings->ResetUrls();
  }
  for (const auto& [field, value] : dialog.ChangedUrls()) {
    fSettings->SaveUrl(field, value);
  }
  switch (dialog.KeyAction()) {
    case PreferencesDialog::KeyChange::Replace:
      fSettings->SaveKey(dialog.NewKey());
      break;
    case PreferencesDialog::KeyChange::Forget:
      fSettings->SaveKey({});
      break;
    case PreferencesDialog::KeyChange::Keep:
      break;
  }
  const std::string provider = fActive.provider;
  fActive = fSettings->Effective();
  fActive.provider = provider;
  // New addresses take effect with a fresh page of the provider in use and no old places.
  ClearViews(false);
  fMap->Load(MapKindForProvider(provider), PageSettingsFor(fActive));
  SetProvider(provider);
}

void TForm1::FitToResults() {
  if (GC->Count() == 0) {
    return;
  }
  const TPlace& first = *GC->GeoList().front();
  if (GC->Count() == 1 && first.Bounds()) {
    fMap->FitBounds(*first.Bounds());
  } else {
    fMap->FitToMarkers();
  }
}

void TForm1::ShowSelectedPlace(int index) {
  fMap->SelectMarker(index);
  // The place's "Resultado" row, selected without asking the list's handler: the tab is
  // being selected already.
  const QString n = QString::number(index + 1);
  for (int row = 1; row < vlData->RowCountWithTitles(); ++row) {
    if (vlData->Cells(0, row) == QLatin1String("Resultado") &&
        vlData->Cells(1, row).trimmed() == n) {
      const ui::ValueList::SelectCellEvent handler = std::exchange(vlData->OnSelectCell, nullptr);
      // Brought into view upwards or downwards only: the keys stay where they are.
      const int across = vlData->horizontalScrollBar()->value();
      vlData->setCurrentCell(row - 1, 1);
      vlData->OnSelectCell = handler;
      vlData->scrollToItem(vlData->item(row - 1, 1));
      vlData->horizontalScrollBar()->setValue(across);
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Search and results

void TForm1::ClearResults() {
  tsPlaces->Clear();
  sgDetalles->ShowPlace(nullptr);
  bExportar->setEnabled(false);
  GC->Clear();
  // A popup left open would name a place of the answer that goes.
  fMap->ClosePopups();
}

void TForm1::ClearViews(bool onTheMapToo) {
  ClearResults();
  mJson->clear();
  vlData->SetStrings(rtl::TStrings());
  StatusBar1->ShowMessage(QString());
  if (onTheMapToo) {
    fMap->ClearPlaces();
  }
}

void TForm1::UpdateExportButton() {
  bExportar->setEnabled(GC->Count() > 0 && !fExportFormats.empty());
}

void TForm1::bSearchClick() {
  if (eDireccion->text().isEmpty()) {
    // Nothing is asked, so nothing of the last answer stays: no view may show places that
    // the tabs no longer have.
    ClearViews(true);
    GC->SetDireccion(rtl::UString());
    GC->Execute();  // fetches nothing
    return;
  }
  ClearResults();
  GC->SetDireccion(eDireccion->text().toStdU16String());
  fHistory->Add(eDireccion->text());
  RunLookup([](TGeoCode& client) { client.Execute(); });
  UpdateExportButton();
}

void TForm1::WhatIsHere(double Lat, double Lon) {
  // The views fill as for a search; the address field stays as the user typed it.
  ClearResults();
  RunLookup([Lat, Lon](TGeoCode& client) { client.ExecuteReverse(Lat, Lon); });
  UpdateExportButton();
}

void TForm1::ShowMapMenu(double Lat, double Lon) {
  QMenu menu(wbWeb);
  bool asked = false;
  connect(menu.addAction(QStringLiteral("¿Qué hay aquí?")), &QAction::triggered, &menu,
          [&asked] { asked = true; });
  menu.exec(QCursor::pos());
  // After the menu's own loop has ended, as a search from the button would run.
  if (asked) {
    WhatIsHere(Lat, Lon);
  }
}

void TForm1::RunLookup(const std::function<void(TGeoCode&)>& work) {
  StatusBar1->ShowMessage(QStringLiteral("Buscando…"));
  // A cancelled lookup leaves its client to the worker; a new one with these limits takes over.
  const geocode::HttpLimits limits = GC->Limits;
  ui::BackgroundLookup::Outcome outcome;
  try {
    outcome = fLookup->Run(GC, work);
  } catch (...) {
    StatusBar1->ShowMessage(QString());
    throw;
  }
  if (outcome == ui::BackgroundLookup::Outcome::Cancelled) {
    // The old client stays with its worker until the transfer ends; its answer is dropped.
    GC = NewClient(limits);
    StatusBar1->ShowMessage(QStringLiteral("Búsqueda cancelada"));
    return;
  }
  StatusBar1->ShowMessage(ui::LookupStatusText(GC->GeoStatus(), GC->ErrorMessage()));
}

void TForm1::GCAfterGetData(TGeoCode* /*Sender*/, const rtl::UString& AllData) {
  rtl::TStrings lines;
  lines.SetText(AllData);
  mJson->setPlainText(
      ToQString(lines.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TForm1::GCAfterGetValues(TGeoCode* /*Sender*/, const rtl::TStrings& AllValues) {
  DeleteMarkers();
  rtl::TStrings rows;
  rows.SetText(AllValues.Text());
  vlData->SetStrings(rows);
  {
    // Painting the strip again after every tab would make a large answer quadratic.
    const ui::UpdatesPaused paused(tsPlaces);
    rtl::DecimalSeparatorScope point(u'.');
    for (int i = 0; i < GC->Count(); ++i) {
      const TPlace& place = *GC->GeoList()[static_cast<size_t>(i)];
      tsPlaces->Add(QStringLiteral("Resultado %1").arg(i + 1));
      MakeMarker(rtl::FormatFloat00000(place.GeoGeometry().Lat),
                 rtl::FormatFloat00000(place.GeoGeometry().Lon), place.GeoFormatedAddr());
    }
  }
  fMap->LinkMarkers();
  if (tsPlaces->count() > 0) {
    tsPlaces->SetTabIndex(0);
  }
}

void TForm1::tsPlacesChange(int NewTab, bool& /*AllowChange*/) {
  const TPlace& place = *GC->GeoList().at(static_cast<size_t>(NewTab));
  const TGeoGeometry where = place.GeoGeometry();
  tsPlaces->SetHint(QStringLiteral("Latitud=") + ToQString(rtl::FormatFloat00000(where.Lat)) +
                    QLatin1Char('\r') + QStringLiteral("Longitud=") +
                    ToQString(rtl::FormatFloat00000(where.Lon)));
  sgDetalles->ShowPlace(&place);
  rtl::DecimalSeparatorScope point(u'.');
  if (GC->GeoStatus() == u"OK") {
    CenterMap(rtl::FormatFloat00000(where.Lat), rtl::FormatFloat00000(where.Lon));
  }
  ShowSelectedPlace(NewTab);
}

void TForm1::vlDataSelectCell(int ACol, int ARow, bool& /*CanSelect*/) {
  if (ACol < 1) {
    return;
  }
  if (vlData->Cells(ACol - 1, ARow) != QLatin1String("Resultado")) {
    return;
  }
  const int n = StrToInt(vlData->Cells(ACol, ARow));
  if (n >= 1 && n <= tsPlaces->count()) {
    tsPlaces->SetTabIndex(n - 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Beside the core: details, copy, export, history, the keyboard

void TForm1::BuildExtras() {
  tsDetalles = new QWidget;
  tsDetalles->setObjectName(QStringLiteral("tsDetalles"));
  auto* detailsLayout = new QVBoxLayout(tsDetalles);
  detailsLayout->setContentsMargins(0, 0, 0, 0);
  sgDetalles = new ui::DetailsPage(tsDetalles);
  sgDetalles->setObjectName(QStringLiteral("sgDetalles"));
  sgDetalles->setContextMenuPolicy(Qt::CustomContextMenu);
  detailsLayout->addWidget(sgDetalles);
  pcPaginas->addTab(tsDetalles, QStringLiteral("Detalles"));
  connect(sgDetalles, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    if (const TPlace* place = SelectedPlace()) {
      ShowCopyMenu(*place, sgDetalles->viewport(), pos);
    }
  });

  tsPlaces->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tsPlaces, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    const int index = tsPlaces->tabAt(pos);
    if (index >= 0 && index < GC->Count()) {
      ShowCopyMenu(*GC->GeoList()[static_cast<size_t>(index)], tsPlaces, pos);
    }
  });

  bExportar = new QPushButton(QStringLiteral("Exportar…"), Panel1);
  bExportar->setObjectName(QStringLiteral("bExportar"));
  bExportar->setGeometry(537, 51, 75, 25);
  bExportar->setEnabled(false);
  connect(bExportar, &QPushButton::clicked, this,
          [this] { ui::Guarded([this] { ExportarClick(); }); });
  SetExportFormats({
      {QStringLiteral("GeoJSON"), QStringLiteral("geojson"),
       [this](const TGeoCode& client) {
         return geocode::ExportGeoJson(client.GeoList(), fActive.provider);
       }},
      {QStringLiteral("CSV"), QStringLiteral("csv"),
       [](const TGeoCode& client) { return geocode::ExportCsv(client.GeoList()); }},
  });

  fHistory = new ui::SearchHistory(this);
  fHistory->AttachTo(eDireccion);
  // Longer is no address; the field takes what fits and says that the rest was left out.
  eDireccion->setMaxLength(kMaxAddressLength);
  connect(eDireccion, &QLineEdit::inputRejected, this, [this] {
    if (eDireccion->text().size() >= eDireccion->maxLength()) {
      StatusBar1->ShowMessage(
          QStringLiteral("Dirección cortada: admite hasta %1 caracteres").arg(kMaxAddressLength));
    }
  });
  connect(eDireccion, &QLineEdit::returnPressed, bSearch, &QPushButton::click);

  InstallShortcuts();
}

void TForm1::InstallShortcuts() {
  fShortcuts = std::make_unique<ui::ShortcutList>(this);
  ui::ShortcutList& keys = *fShortcuts;
  const auto shown = [](const QKeySequence& k) { return k.toString(QKeySequence::NativeText); };
  keys.Describe(shown(QKeySequence(Qt::Key_Return)),
                QStringLiteral("En el campo de la dirección: buscarla"));
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_L)}, QStringLiteral("Ir al campo de la dirección"),
           [this] {
             eDireccion->setFocus(Qt::ShortcutFocusReason);
             eDireccion->selectAll();
           });
  keys.Add({QKeySequence(Qt::ALT | Qt::Key_Down)}, QStringLiteral("Ver las direcciones buscadas"),
           [this] { fHistory->ShowAll(); });
  QList<QKeySequence> tabKeys;
  for (int n = 1; n <= 9; ++n) {
    tabKeys << QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + n));
  }
  for (int n = 1; n <= 9; ++n) {
    auto* shortcut = new QShortcut(tabKeys[n - 1], this);
    connect(shortcut, &QShortcut::activated, this,
            [this, n] { ui::Guarded([this, n] { tsPlaces->SetTabIndex(n - 1); }); });
  }
  keys.Describe(shown(tabKeys.front()) + QChar(0x2026) + shown(tabKeys.back()),
                QStringLiteral("Elegir el resultado 1 a 9"));
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_0)}, QStringLiteral("Todos los resultados a la vista"),
           [this] { FitToResults(); });
  keys.Add({QKeySequence::Copy},
           QStringLiteral("Copiar las coordenadas del resultado elegido (en el campo de la "
                          "dirección, el texto elegido)"),
           [this] { CopySelection(); });
  new ui::CopyKey(this, eDireccion, [this] { return SelectedPlace(); });
  keys.Describe(shown(QKeySequence(Qt::Key_Escape)),
                QStringLiteral("Cancelar la búsqueda en curso"));
  keys.Add({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)},
           QStringLiteral("Esta lista de atajos"), [this] { fShortcuts->ShowHelp(); });
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_Q)}, QStringLiteral("Cerrar la ventana"),
           [this] { close(); });
}

const TPlace* TForm1::SelectedPlace() const {
  const int index = tsPlaces->TabIndex();
  if (index < 0 || index >= GC->Count()) {
    return nullptr;
  }
  return GC->GeoList()[static_cast<size_t>(index)].get();
}

void TForm1::ShowCopyMenu(const TPlace& place, QWidget* on, QPoint pos) {
  QMenu menu(on);
  ui::AddCopyActions(menu, place);
  menu.exec(on->mapToGlobal(pos));
}

void TForm1::CopySelection() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    ui::CopyText(line->hasSelectedText() ? line->selectedText() : line->text());
    return;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(focus)) {
    QString selected = memo->textCursor().selectedText();
    ui::CopyText(selected.isEmpty() ? memo->toPlainText()
                                    : selected.replace(QChar::ParagraphSeparator, u'\n'));
    return;
  }
  if (auto* table = qobject_cast<QTableWidget*>(focus)) {
    if (const QTableWidgetItem* cell = table->currentItem()) {
      ui::CopyText(cell->text());
      return;
    }
  }
  if (const TPlace* place = SelectedPlace()) {
    ui::CopyText(ui::CoordinatesText(place->GeoGeometry()));
  }
}

void TForm1::SetExportFormats(std::vector<ui::ExportFormat> formats) {
  fExportFormats = std::move(formats);
  UpdateExportButton();
}

QString ExportNote(const std::string& provider) {
  if (provider == "google") {
    return QStringLiteral(
        "Resultados de Google: sus condiciones solo permiten guardar el place_id sin límite de "
        "tiempo, y las coordenadas 30 días como máximo. El archivo GeoJSON indica la fuente.");
  }
  const std::string credit = geocode::Attribution(provider);
  if (credit.empty()) {
    return {};
  }
  return QStringLiteral("Datos: %1. El archivo GeoJSON lo indica.")
      .arg(QString::fromStdString(credit));
}

void TForm1::ExportarClick() {
  if (GC->Count() == 0) {
    return;
  }
  const QString written = ui::ExportPlaces(this, *GC, fExportFormats, ExportNote(fActive.provider));
  if (!written.isEmpty()) {
    StatusBar1->ShowMessage(QStringLiteral("Exportado a ") + ui::PlainOutsideText(written));
  }
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TForm1::StatusBar1DrawPanel(ui::StatusBar& /*StatusBar*/, const ui::StatusPanel& Panel,
                                 QPainter& Canvas, QRect Rect) {
  Canvas.setPen(QColor(0, 0, 255));
  QFont font = Canvas.font();
  font.setUnderline(false);
  Canvas.setFont(font);
  Canvas.fillRect(Rect, Canvas.brush());
  Canvas.setClipRect(Rect, Qt::IntersectClip);
  Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Panel.text);
}

void TForm1::StatusBar1MouseMove(Qt::KeyboardModifiers /*Shift*/, int X, int Y) {
  if (StatusBarPanelAt(*StatusBar1, X, Y) == 1) {
    StatusBar1->setCursor(Qt::PointingHandCursor);
  } else {
    StatusBar1->unsetCursor();
  }
}

void TForm1::StatusBar1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers /*Shift*/, int X,
                               int Y) {
  if (StatusBarPanelAt(*StatusBar1, X, Y) == 1 && Button == Qt::LeftButton) {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kMakerUrl)));
  }
}

// ---------------------------------------------------------------------------------------------
// Map page

void TForm1::LoadMapPage() { SetProvider(fActive.provider); }

void TForm1::DeleteMarkers() { fMap->DeleteMarkers(); }

void TForm1::MakeMarker(const rtl::UString& Lat, const rtl::UString& Lng,
                        const rtl::UString& titulo) {
  fMap->MakeMarker(Lat, Lng, titulo);
}

void TForm1::CenterMap(const rtl::UString& Lat, const rtl::UString& Lng) {
  fMap->CenterMap(Lat, Lng);
}
