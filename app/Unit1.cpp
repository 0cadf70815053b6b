/*
 * Builds the main window and passes events between its controls, the search session and the map
 * view. A search or a click on the map calls the session, whose signals bring back the raw answer,
 * the summary rows and the status; the handlers then fill the memo, the list, the tabs and the
 * markers. Tab, marker and "Resultado" row stand for the same place by position, and choosing any
 * of them leads to the tab strip. The controls, the session and the map view have to exist before
 * the extras and the wiring, which use them, and the destructor takes them down in a matching
 * order.
 */
#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <functional>
#include <utility>

#include "app/CopyKey.h"
#include "app/MessageLoop.h"
#include "app/PlaceCopy.h"
#include "app/PlainText.h"
#include "app/SearchHistory.h"
#include "app/SearchSession.h"
#include "app/WindowShortcuts.h"
#include "app/batch/BatchPage.h"
#include "app/batch/BatchSourceDialog.h"
#include "app/dialogs/PreferencesDialog.h"
#include "app/dialogs/ShortcutList.h"
#include "app/map/BatchMapLayer.h"
#include "app/map/MapView.h"
#include "app/widgets/DetailsPage.h"
#include "app/widgets/ProviderBar.h"
#include "app/widgets/StatusBar.h"
#include "app/widgets/TabStrip.h"
#include "app/widgets/UpdatesPaused.h"
#include "app/widgets/ValueList.h"
#include "app/widgets/WindowFonts.h"
#include "geocode/GeoCode.h"
#include "geocode/ProviderRegistry.h"
#include "geodemo/BuildConfig.h"
#include "rtl/Exceptions.h"
#include "rtl/NumberFormat.h"

// The extern declarations in the header give these constants external linkage; a const pointer at
// namespace scope would otherwise be visible in this file alone.
const char* const ui::kMakerSiteName = geodemo::build::kMakerSiteName;
const char* const ui::kMakerUrl = geodemo::build::kMakerUrl;

namespace {

QString ToQString(const rtl::UString& s) { return QString::fromStdU16String(s); }

// A page for the page control, named `name`; what is added to its layout fills it.
QWidget* NewPage(const QString& name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return page;
}

// Takes a whole decimal number with blanks around it: " 3 " gives 3, while an empty text, "3a" or
// a number too large for int throws.
int StrToInt(const QString& text) {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok, 10);
  if (!ok) {
    throw rtl::Exception("'" + text.toStdString() + "' is not a valid integer value");
  }
  return n;
}

}  // namespace

TForm1::TForm1(QWidget* aOwner) : QWidget(aOwner) {
  BuildControls();
  // The order counts from here on: BuildExtras asks the session for its place count and hands
  // *fMap to the batch layer, WireSession connects both objects, and LoadMapPage needs those
  // connections in place.
  fSession = std::make_unique<ui::SearchSession>(std::make_unique<ui::SettingsStore>());
  fMap = std::make_unique<ui::MapView>(*wbWeb);
  pcPaginas->setCurrentIndex(0);
  mJson->clear();
  eDireccion->setText(QStringLiteral("Plaza España"));
  BuildExtras();
  WireSession();
  LoadMapPage();
}

TForm1::~TForm1() {
  // The batch's worker ends before the map and the session it reports to; the map view, which
  // the batch's page may hold, stays with the map.
  if (wbWeb->parentWidget() != tsWeb) {
    tsWeb->layout()->addWidget(wbWeb);
  }
  // Deleted by hand, since as a child widget it would otherwise go only in the QWidget destructor,
  // after the members it uses. The page holds a pointer to fBatchLayer and callbacks into
  // fSession, and the layer refers to *fMap, so page, layer, map and session go in that order.
  delete fBatchPage;
  fBatchPage = nullptr;
  fBatchLayer.reset();
  fMap.reset();
  fSession.reset();
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  // The program's established caption and texts, in its own Spanish, stay as they are.
  setWindowTitle(QStringLiteral("Form1"));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(187, 219, 255));
  setPalette(pal);
  // As a child of aOwner the window would not paint its palette's background without this.
  setAutoFillBackground(true);
  setFont(ui::WindowFont());

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(81);
  // The address field has a fixed geometry and no layout, so eventFilter() widens it when this
  // panel is resized.
  Panel1->installEventFilter(this);
  // The program's established captions ("Dirección", "Buscar", "Web", "JSON", "Valor").
  Label1 = new QLabel(tr("Dirección"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(8, 8);
  // The label sizes itself to its caption, as a 43 x 13 one does with the window's own font.
  Label1->resize(Label1->sizeHint().expandedTo(QSize(43, 13)));
  eDireccion = new QLineEdit(Panel1);
  eDireccion->setObjectName(QStringLiteral("eDireccion"));
  eDireccion->setGeometry(8, 24, 781, 21);
  bSearch = new QPushButton(tr("Buscar"), Panel1);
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
  tsWeb = NewPage(QStringLiteral("tsWeb"));
  wbWeb = new QWebEngineView(tsWeb);
  wbWeb->setObjectName(QStringLiteral("wbWeb"));
  // The page is loaded once and only changed by script calls: no reload, no dropped links.
  wbWeb->setContextMenuPolicy(Qt::NoContextMenu);
  wbWeb->setAcceptDrops(false);
  tsWeb->layout()->addWidget(wbWeb);
  pcPaginas->addTab(tsWeb, QStringLiteral("Web"));
  tsJSON = NewPage(QStringLiteral("tsJSON"));
  mJson = new QPlainTextEdit(tsJSON);
  mJson->setObjectName(QStringLiteral("mJson"));
  mJson->setReadOnly(true);
  mJson->setFont(ui::MemoFont());
  mJson->setLineWrapMode(QPlainTextEdit::NoWrap);
  mJson->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mJson->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  tsJSON->layout()->addWidget(mJson);
  pcPaginas->addTab(tsJSON, QStringLiteral("JSON"));

  vlData = new ui::ValueList(Splitter1);
  vlData->setObjectName(QStringLiteral("vlData"));
  // "Calve" is the program's established title, spelt as the program has always spelt it.
  vlData->SetTitles(tr("Calve"), tr("Valor"));
  vlData->setColumnWidth(0, 131);
  vlData->setColumnWidth(1, 89);
  // Adding them in this order puts the pages at index 0 and the list at index 1, the positions
  // that the stretch factors and sizes below refer to.
  Splitter1->addWidget(pcPaginas);
  Splitter1->addWidget(vlData);
  // Width gained by enlarging the window goes to the pages; the list keeps its own.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // With the handle's 3 pixels these make 568 + 3 + 226 = 797, the window's starting width.
  Splitter1->setSizes({568, 226});
  column->addWidget(Panel2, 1);

  tsPlaces = new ui::TabStrip(this);
  tsPlaces->setObjectName(QStringLiteral("tsPlaces"));
  tsPlaces->setFixedHeight(21);
  // The program's established hint, spelt as the program has always spelt it.
  tsPlaces->SetHint(tr("coorenadas no definidas"));
  column->addWidget(tsPlaces);

  StatusBar1 = new ui::StatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(19);
  // The program's established status text.
  StatusBar1->AddPanel({tr("Demo uso API de Google Maps"), 170, false});
  // This has to stay the second panel: the mouse handlers know the link by panel index 1.
  StatusBar1->AddPanel({QString::fromUtf8(ui::kMakerSiteName), 100, true});
  StatusBar1->AddPanel({QStringLiteral("geodemo %1 - Qt " QT_VERSION_STR)
                            .arg(QLatin1String(geodemo::build::kVersion)),
                        50, false});
  column->addWidget(StatusBar1);

  connect(bSearch, &QPushButton::clicked, this,
          [this] { ui::Guarded([this] { bSearchClick(); }); });
  // These callbacks are plain members of the controls and not signals, so each control holds one
  // handler and assigning another replaces it.
  tsPlaces->OnChange = std::bind_front(&TForm1::tsPlacesChange, this);
  vlData->OnSelectCell = std::bind_front(&TForm1::vlDataSelectCell, this);
  StatusBar1->OnDrawPanel = std::bind_front(&TForm1::StatusBar1DrawPanel, this);
  StatusBar1->OnMouseMove = std::bind_front(&TForm1::StatusBar1MouseMove, this);
  StatusBar1->OnMouseUp = std::bind_front(&TForm1::StatusBar1MouseUp, this);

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

// Connects the session's signals to the views and the map's callbacks to the tabs and menus. The
// session does not touch a control itself, so what it finds becomes visible only through these
// connections.
void TForm1::WireSession() {
  ui::SearchSession* s = fSession.get();
  connect(s, &ui::SearchSession::AnswerText, this, &TForm1::GCAfterGetData);
  connect(s, &ui::SearchSession::Summary, this, &TForm1::GCAfterGetValues);
  connect(s, &ui::SearchSession::ResultsCleared, this, &TForm1::ClearResults);
  connect(s, &ui::SearchSession::ViewsCleared, this, &TForm1::ClearViews);
  connect(s, &ui::SearchSession::StatusChanged, StatusBar1, &ui::StatusBar::ShowMessage);
  connect(s, &ui::SearchSession::ProviderChanged, this,
          [this](const std::string& name) { pbProvider->SetProvider(name); });
  // fMap->Load is called from here alone, so the session decides when the map page is loaded and
  // with which settings.
  connect(s, &ui::SearchSession::MapPageNeeded, this,
          [this](ui::MapKind kind, const ui::MapPageSettings& page) { fMap->Load(kind, page); });
  connect(s, &ui::SearchSession::DataCreditChanged, this,
          [this](const std::string& credit) { fMap->SetDataCredit(credit); });

  fMap->OnMarkerClick = [this](int index) {
    ui::Guarded([this, index] {
      // ClearResults empties the tabs but leaves the markers, so a click may name a place that has
      // no tab any more; it is then ignored.
      if (index >= 0 && index < tsPlaces->count()) {
        tsPlaces->SetTabIndex(index);
      }
    });
  };
  fMap->OnMarkerMenu = [this](int index) {
    ui::Guarded([this, index] {
      if (const TPlace* place = PlaceAt(index)) {
        // The menu takes a position in the coordinates of the widget it is given, hence the
        // conversion from the cursor's screen position.
        ui::ShowCopyMenu(*place, wbWeb, wbWeb->mapFromGlobal(QCursor::pos()));
      }
    });
  };
  fMap->OnMapMenu = [this](double lat, double lon) {
    ui::Guarded([this, lat, lon] { ShowMapMenu(lat, lon); });
  };
}

// Sets the provider already in use once more, so that the first map page is asked for by the same
// route as after a change of provider.
void TForm1::LoadMapPage() { fSession->SetProvider(fSession->Provider()); }

std::unique_ptr<ui::PreferencesDialog> TForm1::MakePreferencesDialog() {
  return std::make_unique<ui::PreferencesDialog>(fSession->PreferencesShown(), this);
}

void TForm1::ShowPreferences() {
  const std::unique_ptr<ui::PreferencesDialog> dialog = MakePreferencesDialog();
  // A cancelled dialog leaves the session and the stored settings as they were.
  if (dialog->exec() == QDialog::Accepted) {
    fSession->ApplyPreferences(dialog->Change());
  }
}

void TForm1::FitToResults() {
  if (fSession->GeoCode().Count() == 0) {
    return;
  }
  const TPlace& first = *fSession->GeoCode().GeoList().front();
  // A single place with an extent is shown by that extent. One place without it, or several
  // places, are fitted by their markers; with no places the map stays where it is.
  if (fSession->GeoCode().Count() == 1 && first.Bounds()) {
    fMap->FitBounds(*first.Bounds());
  } else {
    fMap->FitToMarkers();
  }
}

void TForm1::ShowSelectedPlace(int index) {
  // Markers count from 0 and the rows from 1: index 2 selects the third marker and the row whose
  // value is "3".
  fMap->SelectMarker(index);
  // The place's "Resultado" row, without asking the list's handler: the tab is being
  // selected already.
  vlData->SelectValueQuietly(QStringLiteral("Resultado"), QString::number(index + 1));
}

// ---------------------------------------------------------------------------------------------
// Search and results

void TForm1::ClearResults() {
  tsPlaces->Clear();
  // The details page was last given a pointer into the answer's list; null replaces it as that
  // answer goes.
  sgDetalles->ShowPlace(nullptr);
  // Switched off without asking for the place count; UpdateExportButton() turns it on again after
  // the next lookup if there is something to export.
  bExportar->setEnabled(false);
  // A popup left open would name a place of the answer that goes.
  fMap->ClosePopups();
}

void TForm1::ClearViews(bool onTheMapToo) {
  ClearResults();
  mJson->clear();
  vlData->SetStrings(rtl::TStrings());
  StatusBar1->ShowMessage(QString());
  // The caller chooses whether the markers go too; the tabs, details, JSON, summary and status
  // text are cleared either way.
  if (onTheMapToo) {
    fMap->ClearPlaces();
  }
}

void TForm1::UpdateExportButton() {
  // Needs both places and formats, so it is called again whenever either may have changed.
  bExportar->setEnabled(fSession->GeoCode().Count() > 0 && !fExportFormats.empty());
}

void TForm1::bSearchClick() {
  const QString address = eDireccion->text();
  // An empty address is kept out of the history but still goes to the session, which decides what
  // to do with it.
  if (!address.isEmpty()) {
    fHistory->Add(address);
  }
  fSession->Search(address);
  UpdateExportButton();
}

void TForm1::ShowMapMenu(double Lat, double Lon) {
  QMenu menu(wbWeb);
  bool asked = false;
  // The action only sets the flag; closing the menu without a choice leaves it false and no lookup
  // is made.
  connect(menu.addAction(tr("¿Qué hay aquí?")), &QAction::triggered, &menu,
          [&asked] { asked = true; });
  menu.exec(QCursor::pos());
  // After the menu's own loop has ended, as a search from the button would run; the address
  // field stays as the user typed it.
  if (asked) {
    fSession->WhatIsHere(Lat, Lon);
    UpdateExportButton();
  }
}

void TForm1::GCAfterGetData(TGeoCode* /*Sender*/, const rtl::UString& AllData) {
  rtl::TStrings lines;
  lines.SetText(AllData);
  // The memo gets single line feeds: each CR LF in the list's text is replaced by LF.
  mJson->setPlainText(
      ToQString(lines.Text()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TForm1::GCAfterGetValues(TGeoCode* /*Sender*/, const rtl::TStrings& AllValues) {
  // The old markers go first, so that the new ones are numbered from 0 again, in step with the
  // tabs.
  fMap->DeleteMarkers();
  rtl::TStrings rows;
  rows.SetText(AllValues.Text());
  vlData->SetStrings(rows);
  {
    // Painting the strip again after every tab would make a large answer quadratic.
    const ui::UpdatesPaused paused(tsPlaces);
    // The map's coordinates are passed as text and need a decimal point, even where the user's
    // separator is a comma.
    rtl::DecimalSeparatorScope point(u'.');
    // Tab i and marker i are both made from place i. PlaceAt(), the marker callbacks and
    // ShowSelectedPlace() rely on that, so a place must not be skipped for one of them only.
    for (int i = 0; i < fSession->GeoCode().Count(); ++i) {
      const TPlace& place = *fSession->GeoCode().GeoList()[static_cast<size_t>(i)];
      tsPlaces->Add(tr("Resultado %1").arg(i + 1));
      fMap->MakeMarker(rtl::FormatFloat00000(place.GeoGeometry().Lat),
                       rtl::FormatFloat00000(place.GeoGeometry().Lon), place.GeoFormatedAddr());
    }
  }
  fMap->LinkMarkers();
  // Done outside the block above, once the strip repaints again. Selecting the first tab leads to
  // tsPlacesChange, which fills the hint and the details; an answer without places selects
  // nothing.
  if (tsPlaces->count() > 0) {
    tsPlaces->SetTabIndex(0);
  }
}

void TForm1::tsPlacesChange(int NewTab, bool& /*AllowChange*/) {
  // at() checks the index: a NewTab of -1 turns into a huge size_t and throws instead of reading
  // outside the list.
  const TPlace& place = *fSession->GeoCode().GeoList().at(static_cast<size_t>(NewTab));
  const TGeoGeometry where = place.GeoGeometry();
  // Formatted before the separator is switched below, so the hint follows the separator in force
  // while the map gets a point.
  tsPlaces->SetHint(tr("Latitud=") + ToQString(rtl::FormatFloat00000(where.Lat)) +
                    QLatin1Char('\r') + tr("Longitud=") +
                    ToQString(rtl::FormatFloat00000(where.Lon)));
  sgDetalles->ShowPlace(&place);
  rtl::DecimalSeparatorScope point(u'.');
  // The map is centred only for an answer whose status is OK; the hint, the details and the
  // selection follow the tab in any case.
  if (fSession->GeoCode().GeoStatus() == u"OK") {
    fMap->CenterMap(rtl::FormatFloat00000(where.Lat), rtl::FormatFloat00000(where.Lon));
  }
  ShowSelectedPlace(NewTab);
}

void TForm1::vlDataSelectCell(int ACol, int ARow, bool& /*CanSelect*/) {
  if (ACol < 1) {
    return;
  }
  // Only the value cell of a "Resultado" row selects a place; clicks on keys or on other rows
  // change nothing.
  if (ACol != 1 || vlData->Key(ARow) != QLatin1String("Resultado")) {
    return;
  }
  const int n = StrToInt(vlData->Cells(ACol, ARow));
  // The row's number counts from 1, so "3" selects tab 2. A number with no tab is ignored, while a
  // value that is no number has already thrown in StrToInt.
  if (n >= 1 && n <= tsPlaces->count()) {
    tsPlaces->SetTabIndex(n - 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Beside the core: details, copy, export, history, the keyboard

void TForm1::BuildExtras() {
  pbProvider = new ui::ProviderBar(Panel1);
  // The button row is placed by hand with gaps of 8: bSearch ends at 83, this bar runs from 91 to
  // 391 and bFit starts at 399.
  pbProvider->setGeometry(91, 51, 300, 25);
  // The choice goes to the session, and the bar is set in turn by ProviderChanged, so it also
  // follows a provider changed elsewhere.
  pbProvider->OnChange = [this](const std::string& name) { fSession->ChooseProvider(name); };
  pbProvider->OnPreferences = [this] { ShowPreferences(); };
  bFit = new QPushButton(tr("Ajustar a resultados"), Panel1);
  bFit->setObjectName(QStringLiteral("bFit"));
  bFit->setToolTip(tr("Todos los resultados a la vista (Ctrl+0)"));
  bFit->setGeometry(399, 51, 130, 25);
  connect(bFit, &QPushButton::clicked, this, [this] { ui::Guarded([this] { FitToResults(); }); });

  tsDetalles = NewPage(QStringLiteral("tsDetalles"));
  sgDetalles = new ui::DetailsPage(tsDetalles);
  sgDetalles->setObjectName(QStringLiteral("sgDetalles"));
  sgDetalles->setContextMenuPolicy(Qt::CustomContextMenu);
  tsDetalles->layout()->addWidget(sgDetalles);
  pcPaginas->addTab(tsDetalles, tr("Detalles"));
  connect(sgDetalles, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    if (const TPlace* place = SelectedPlace()) {
      // A scroll area reports this position in its viewport's coordinates, so the menu is given
      // the viewport and not the page.
      ui::ShowCopyMenu(*place, sgDetalles->viewport(), pos);
    }
  });

  tsPlaces->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tsPlaces, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    // This is the tab under the pointer, which need not be the selected one; where there is no tab
    // there is no menu.
    if (const TPlace* place = PlaceAt(tsPlaces->tabAt(pos))) {
      ui::ShowCopyMenu(*place, tsPlaces, pos);
    }
  });

  bExportar = new QPushButton(tr("Exportar…"), Panel1);
  bExportar->setObjectName(QStringLiteral("bExportar"));
  bExportar->setGeometry(537, 51, 75, 25);
  bExportar->setEnabled(false);
  connect(bExportar, &QPushButton::clicked, this,
          [this] { ui::Guarded([this] { ExportarClick(); }); });
  // The formats get a function and not a name, so they can ask for the provider in use at the time
  // of the export.
  SetExportFormats(ui::PlaceExportFormats([this] { return fSession->Provider(); }));
  BuildBatch();

  fHistory = new ui::SearchHistory(this);
  fHistory->AttachTo(eDireccion);
  // Longer is no address; the field takes what fits and says that the rest was left out.
  eDireccion->setMaxLength(ui::kMaxAddressLength);
  connect(eDireccion, &QLineEdit::inputRejected, this, [this] {
    // The signal also comes for input refused for other reasons, hence the test for a full field.
    // Pasting 50 characters after 1990 puts in 10, fills the field to 2000 and shows the message.
    if (eDireccion->text().size() >= eDireccion->maxLength()) {
      StatusBar1->ShowMessage(
          tr("Dirección cortada: admite hasta %1 caracteres").arg(ui::kMaxAddressLength));
    }
  });
  // Enter clicks the button, so both run the same guarded handler.
  connect(eDireccion, &QLineEdit::returnPressed, bSearch, &QPushButton::click);

  InstallShortcuts();
}

void TForm1::InstallShortcuts() {
  fShortcuts = std::make_unique<ui::ShortcutList>(this);
  ui::WindowActions actions;
  actions.focusAddress = [this] {
    eDireccion->setFocus(Qt::ShortcutFocusReason);
    eDireccion->selectAll();
  };
  actions.showHistory = [this] { fHistory->ShowAll(); };
  actions.selectPlace = [this](int index) { tsPlaces->SetTabIndex(index); };
  actions.fitToResults = [this] { FitToResults(); };
  // The place is looked up when the key is pressed, and is null when no tab is selected.
  actions.copy = [this] { ui::CopyFocusedText(SelectedPlace()); };
  actions.close = [this] { close(); };
  ui::InstallWindowShortcuts(*fShortcuts, actions);
  new ui::CopyKey(this, eDireccion, [this] { return SelectedPlace(); });
}

const TPlace* TForm1::PlaceAt(int index) const {
  // An index of -1, as for no tab, or one past the last place gives null.
  if (index < 0 || index >= fSession->GeoCode().Count()) {
    return nullptr;
  }
  // The answer's list owns the place; the pointer must not be kept beyond the next lookup.
  return fSession->GeoCode().GeoList()[static_cast<size_t>(index)].get();
}

const TPlace* TForm1::SelectedPlace() const { return PlaceAt(tsPlaces->TabIndex()); }

void TForm1::SetExportFormats(std::vector<ui::ExportFormat> formats) {
  fExportFormats = std::move(formats);
  UpdateExportButton();
}

void TForm1::ExportarClick() {
  if (fSession->GeoCode().Count() == 0) {
    return;
  }
  const QString written = ui::ExportPlaces(this, fSession->GeoCode(), fExportFormats,
                                           ui::ExportNote(fSession->Provider()));
  // An empty path means that nothing was written, and the status bar keeps its text.
  if (!written.isEmpty()) {
    StatusBar1->ShowMessage(tr("Exportado a ") + ui::PlainOutsideText(written));
  }
}

// ---------------------------------------------------------------------------------------------
// Batches: "Lote…" and the page "Lote"

void TForm1::BuildBatch() {
  bLote = new QPushButton(tr("Lote…"), Panel1);
  bLote->setObjectName(QStringLiteral("bLote"));
  // bExportar ends at 537 + 75 = 612, so this keeps the row's gap of 8.
  bLote->setGeometry(620, 51, 75, 25);
  bLote->setToolTip(tr("Geocodificar una lista de direcciones"));
  connect(bLote, &QPushButton::clicked, this, [this] { ui::Guarded([this] { LoteClick(); }); });

  tsLote = NewPage(QStringLiteral("tsLote"));
  fBatchPage = new ui::BatchPage(tsLote);
  tsLote->layout()->addWidget(fBatchPage);
  pcPaginas->addTab(tsLote, tr("Lote"));
  fBatchLayer = std::make_unique<ui::BatchMapLayer>(*fMap);
  fBatchPage->SetMapLayer(fBatchLayer.get());
  // Reads the session when the page asks for a setup, so a batch takes the provider and settings
  // in use then and not those from when the window was built.
  fBatchPage->MakeSetup = [this] {
    ui::BatchRunSetup setup;
    setup.provider = fSession->Provider();
    const geocode::ProviderInfo* row = geocode::FindProvider(setup.provider);
    // For a provider the registry does not know, the address, the job count and the cache file
    // keep the defaults of BatchRunSetup.
    if (row != nullptr) {
      setup.serviceUrl = geocode::ServiceUrlOf(*row, fSession->ClientSettings());
      // A MaxJobs of 0 or less sets no limit of its own and gives 4; a MaxJobs of 2 gives 2.
      setup.jobs = row->MaxJobs > 0 ? row->MaxJobs : 4;
      if (row->MayCache) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Answers are cached only if the provider's row allows it and the folder exists or can be
        // made; otherwise cacheFile stays unset and the setup is returned all the same.
        if (!dir.isEmpty() && QDir().mkpath(dir)) {
          setup.cacheFile = (dir + QStringLiteral("/batch-answers.sqlite")).toStdString();
        }
      }
    }
    setup.newClient = [this] { return fSession->NewClient(); };
    return setup;
  };
  connect(fBatchPage, &ui::BatchPage::Message, StatusBar1, &ui::StatusBar::ShowMessage);
  // One map view for both: the batch's page takes it above its table while it is shown, and
  // "Web" has it back otherwise, so that every other page stays as it was and the map page
  // (its markers, its position) is never loaded twice.
  connect(pcPaginas, &QTabWidget::currentChanged, this, [this](int index) {
    QWidget* host = pcPaginas->widget(index) == tsLote ? fBatchPage->MapSlot() : tsWeb;
    // Going from "Web" to "JSON" gives tsWeb as host both times, so the view is not moved.
    if (wbWeb->parentWidget() == host) {
      return;
    }
    host->layout()->addWidget(wbWeb);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    wbWeb->show();
  });
}

void TForm1::LoteClick() {
  ui::BatchSourceDialog dialog(this);
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  fBatchPage->Start(dialog.Batch(), dialog.InputPath());
  // Comes after Start(), so a batch that fails to start by throwing leaves the user on the present
  // page. The change of page also brings the map view over.
  pcPaginas->setCurrentWidget(tsLote);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (fBatchPage != nullptr && fBatchPage->Running()) {
    const auto answer = QMessageBox::question(
        this, tr("Lote en marcha"), tr("Hay un lote en marcha. ¿Detenerlo y cerrar la ventana?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
      // Qt closes the window unless the event is ignored.
      event->ignore();
      return;
    }
    fBatchPage->Cancel();
  }
  QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Status bar

void TForm1::StatusBar1DrawPanel(ui::StatusBar& /*StatusBar*/, const ui::StatusPanel& Panel,
                                 QPainter& Canvas, QRect Rect) {
  Canvas.setPen(QColor(0, 0, 255));
  QFont font = Canvas.font();
  font.setUnderline(false);
  Canvas.setFont(font);
  // The background is filled before the text is drawn, since it would cover it afterwards.
  Canvas.fillRect(Rect, Canvas.brush());
  // Cuts a text wider than the panel at its edge; intersecting keeps the clip already set on the
  // painter.
  Canvas.setClipRect(Rect, Qt::IntersectClip);
  Canvas.drawText(Rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Panel.text);
}

void TForm1::StatusBar1MouseMove(Qt::KeyboardModifiers /*Shift*/, int X, int Y) {
  if (ui::StatusBarPanelAt(*StatusBar1, X, Y) == 1) {
    StatusBar1->setCursor(Qt::PointingHandCursor);
  } else {
    // Gives back the cursor inherited from the window when the pointer leaves the link.
    StatusBar1->unsetCursor();
  }
}

void TForm1::StatusBar1MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers /*Shift*/, int X,
                               int Y) {
  // Acts on release of the left button over the link panel; other buttons and panels do nothing.
  if (ui::StatusBarPanelAt(*StatusBar1, X, Y) == 1 && Button == Qt::LeftButton) {
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(ui::kMakerUrl)));
  }
}
