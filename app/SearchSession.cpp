#include "app/SearchSession.h"

#include <QTimer>
#include <exception>

#include "app/BackgroundLookup.h"
#include "app/MessageLoop.h"
#include "app/ProviderWords.h"
#include "app/StatusWords.h"
#include "geocode/Export.h"
#include "geocode/ProviderFactory.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/Settings.h"

namespace ui {

SearchSession::SearchSession(std::unique_ptr<SettingsStore> settings, QObject* parent)
    : QObject(parent),
      fSettings(std::move(settings)),
      fClient(std::make_unique<TGeoCode>(rtl::UString())),
      fLookup(new BackgroundLookup(this)) {
  BindClient(*fClient);
  try {
    fActive = fSettings->Effective();
  } catch (...) {
    // The key store could not be asked: go on without a stored key, and say why.
    const std::exception_ptr error = std::current_exception();
    fActive = fSettings->Effective(false);
    QTimer::singleShot(0, this, [error] { Guarded([error] { std::rethrow_exception(error); }); });
  }
  ConfigureClient(*fClient);
}

SearchSession::~SearchSession() = default;

void SearchSession::BindClient(TGeoCode& client) {
  // The lookup runs on a worker; the signals always go out here, on the user-interface thread.
  client.AfterGetData = [this](TGeoCode* sender, const rtl::UString& allData) {
    OnUserInterfaceThread([&] { emit AnswerText(sender, allData); });
  };
  client.AfterGetValues = [this](TGeoCode* sender, const rtl::TStrings& allValues) {
    OnUserInterfaceThread([&] { emit Summary(sender, allValues); });
  };
}

geocode::ProviderSettings SearchSession::ClientSettings() const {
  // The engines' URLs and key come from the environment only; the rest as the window has them.
  geocode::ProviderSettings settings = geocode::ProviderSettingsFromEnv();
  settings.ServiceUrl = fActive.serviceUrl;
  settings.ApiKey = fActive.apiKey;
  settings.NominatimUrl = fActive.nominatimUrl;
  settings.Language = geocode::LocaleLanguageFromEnv();
  return settings;
}

void SearchSession::ConfigureClient(TGeoCode& client) const {
  client.SetProvider(geocode::MakeProvider(fActive.provider, ClientSettings()));
}

std::unique_ptr<TGeoCode> SearchSession::NewClient() const {
  auto client = std::make_unique<TGeoCode>(rtl::UString());
  client->Limits = fClient->Limits;
  ConfigureClient(*client);
  return client;
}

MapPageSettings SearchSession::PageSettings() const {
  // A provider whose data the tiles do not credit (the offline gazetteer's GeoNames) names it
  // on the map.
  const geocode::ProviderInfo* row = geocode::FindProvider(fActive.provider);
  return {fActive.mapsUrl, fActive.apiKey, fActive.tileUrl,
          row != nullptr ? ProviderText(row->MapCredit).toStdString() : std::string()};
}

void SearchSession::LoadPage() {
  const MapKind kind = MapKindForProvider(fActive.provider);
  fPageKind = kind;
  emit MapPageNeeded(kind, PageSettings());
}

void SearchSession::SetProvider(const std::string& name) {
  const bool reload = !fPageKind || MapKindForProvider(name) != *fPageKind;
  fActive.provider = name;
  emit ProviderChanged(name);
  ConfigureClient(*fClient);
  // The places shown came from the provider that goes; the new page has no markers.
  ClearViews(!reload);
  if (reload) {
    LoadPage();
  } else {
    emit DataCreditChanged(PageSettings().dataCredit);
  }
}

void SearchSession::ChooseProvider(const std::string& name) {
  SetProvider(name);
  fSettings->SaveProvider(name);
}

PreferencesInput SearchSession::PreferencesShown() const {
  return fSettings->ForPreferences(fActive);
}

void SearchSession::ApplyPreferences(const PreferencesChange& change) {
  fSettings->Apply(change);
  const std::string provider = fActive.provider;
  fActive = fSettings->Effective();
  fActive.provider = provider;
  // New addresses take effect with a fresh page of the provider in use and no old places.
  ClearViews(false);
  LoadPage();
  SetProvider(provider);
}

// The views let go of the places before the client frees them.
void SearchSession::ClearResults() {
  emit ResultsCleared();
  fClient->Clear();
}

void SearchSession::ClearViews(bool onTheMapToo) {
  emit ViewsCleared(onTheMapToo);
  fClient->Clear();
}

void SearchSession::Search(const QString& address) {
  if (address.isEmpty()) {
    // Nothing is asked, so nothing of the last answer stays: no view may show places that
    // the tabs no longer have.
    ClearViews(true);
    fClient->SetDireccion(rtl::UString());
    fClient->Execute();  // fetches nothing
    return;
  }
  ClearResults();
  fClient->SetDireccion(address.toStdU16String());
  RunLookup([](TGeoCode& client) { client.Execute(); });
}

void SearchSession::WhatIsHere(double lat, double lon) {
  ClearResults();
  RunLookup([lat, lon](TGeoCode& client) { client.ExecuteReverse(lat, lon); });
}

void SearchSession::Cancel() { fLookup->Cancel(); }

bool SearchSession::Busy() const { return fLookup->Running(); }

void SearchSession::RunLookup(const std::function<void(TGeoCode&)>& work) {
  emit StatusChanged(tr("Buscando…"));
  // A cancelled lookup leaves its client to the worker; a new one with these limits takes over.
  const geocode::HttpLimits limits = fClient->Limits;
  BackgroundLookup::Outcome outcome;
  try {
    outcome = fLookup->Run(fClient, work);
  } catch (...) {
    emit StatusChanged(QString());
    throw;
  }
  if (outcome == BackgroundLookup::Outcome::Cancelled) {
    // The old client stays with its worker until the transfer ends; its answer is dropped.
    fClient = std::make_unique<TGeoCode>(rtl::UString());
    fClient->Limits = limits;
    ConfigureClient(*fClient);
    BindClient(*fClient);
    emit StatusChanged(tr("Búsqueda cancelada"));
    return;
  }
  emit StatusChanged(LookupStatusText(fClient->GeoStatus(), fClient->ErrorMessage()));
  // Places that name their own sources (the offline data: GeoNames, OpenStreetMap) are
  // credited for what the map shows, not for what the provider may hold.
  const std::string credits = geocode::PlacesAttribution(fClient->GeoList());
  if (!credits.empty()) {
    emit DataCreditChanged(tr("Lugares: %1").arg(QString::fromStdString(credits)).toStdString());
  }
}

}  // namespace ui
