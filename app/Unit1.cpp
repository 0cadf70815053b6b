#include "app/Unit1.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

#include "app/MapPage.h"
#include "app/MapView.h"
#include "app/MessageLoop.h"
#include "app/PreferencesDialog.h"
#include "app/ProviderBar.h"
#include "app/WindowProvider.h"
#include "geocode/Settings.h"
#include "geodemo/BuildConfig.h"
#include "rtl/NumberFormat.h"

const char* const kMakerSiteName = geodemo::build::kMakerSiteName;
const char* const kMakerUrl = geodemo::build::kMakerUrl;

namespace {

QString Q(const rtl::UString& s) { return QString::fromStdU16String(s); }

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
  QFont font(QStringLiteral("Courier New"));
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
  eDireccion->setText(QString());
  GC = std::make_unique<TGeoCode>(rtl::UString());
  GC->AfterGetData = [this](TGeoCode* Sender, const rtl::UString& AllData) {
    GCAfterGetData(Sender, AllData);
  };
  GC->AfterGetValues = [this](TGeoCode* Sender, const rtl::TStrings& AllValues) {
    GCAfterGetValues(Sender, AllValues);
  };
  pcPaginas->setCurrentIndex(0);
  mJson->clear();
  eDireccion->setText(QStringLiteral("Plaza España"));
  LoadMapPage();
}

TForm1::~TForm1() {
  fMap.reset();
  GC.reset();
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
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
  tsPlaces->SetHint(QStringLiteral("coorenadas no definidas"));
  column->addWidget(tsPlaces);

  StatusBar1 = new ui::StatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(19);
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
  auto* fit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
  connect(fit, &QShortcut::activated, this, [this] { ui::Guarded([this] { FitToResults(); }); });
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
}

void TForm1::SetProvider(const std::string& name) {
  const bool reload = !fMap->Page() || MapKindForProvider(name) != fMap->Kind();
  fActive.provider = name;
  pbProvider->SetProvider(name);
  GC->SetServiceUrl(fActive.serviceUrl);
  GC->SetApiKey(fActive.apiKey);
  if (std::unique_ptr<geocode::Provider> provider = MakeWindowProvider(name, fActive)) {
    GC->SetProvider(std::move(provider));
  }
  if (reload) {
    // The places shown belong to the map that goes; the new page has no markers.
    tsPlaces->Clear();
    fMap->Load(MapKindForProvider(name), {fActive.mapsUrl, fActive.apiKey, fActive.tileUrl});
  }
}

std::unique_ptr<PreferencesDialog> TForm1::MakePreferencesDialog() {
  return std::make_unique<PreferencesDialog>(fActive, fSettings->HasStoredKey(), this);
}

void TForm1::ShowPreferences() {
  const std::unique_ptr<PreferencesDialog> shown = MakePreferencesDialog();
  PreferencesDialog& dialog = *shown;
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  fSettings->SaveUrls(dialog.Urls());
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
  // New addresses take effect with a fresh page of the provider in use.
  fMap->Load(MapKindForProvider(provider), {fActive.mapsUrl, fActive.apiKey, fActive.tileUrl});
  tsPlaces->Clear();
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

void TForm1::bSearchClick() {
  tsPlaces->Clear();
  GC->Clear();
  GC->SetDireccion(eDireccion->text().toStdU16String());
  GC->Execute();
}

void TForm1::GCAfterGetData(TGeoCode* /*Sender*/, const rtl::UString& AllData) {
  rtl::TStrings lines;
  lines.SetText(AllData);
  mJson->setPlainText(Q(lines.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TForm1::GCAfterGetValues(TGeoCode* /*Sender*/, const rtl::TStrings& AllValues) {
  DeleteMarkers();
  rtl::TStrings rows;
  rows.SetText(AllValues.Text());
  vlData->SetStrings(rows);
  {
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
  tsPlaces->SetHint(QStringLiteral("Latitud=") + Q(rtl::FormatFloat00000(where.Lat)) +
                    QLatin1Char('\r') + QStringLiteral("Longitud=") +
                    Q(rtl::FormatFloat00000(where.Lon)));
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
