#pragma once
// What the window does without showing anything: the one geocoding client, its lookups off the
// user-interface thread, the provider and the settings in use. It owns no widget; the window
// listens to its signals and shows what they carry.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/SettingsStore.h"
#include "app/map/MapKind.h"
#include "geocode/GeoCode.h"
#include "geocode/ProviderSettings.h"
#include "rtl/Strings.h"
#include "rtl/UString.h"

namespace ui {

class BackgroundLookup;

class SearchSession final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SearchSession)

 public:
  // Reads the settings in use; a key store that cannot be asked leaves the session without a
  // stored key, and the error is reported once the event loop runs.
  explicit SearchSession(std::unique_ptr<SettingsStore> settings, QObject* parent = nullptr);
  ~SearchSession() override;

  // Looks `address` up (an empty one asks nothing and empties every view). Returns when the
  // answer is in, with the event loop running meanwhile (BackgroundLookup.h).
  void Search(const QString& address);
  // A reverse lookup of the point; the views fill as for a search.
  void WhatIsHere(double lat, double lon);
  // Drops the lookup under way if it can still be dropped (Esc does the same).
  void Cancel();
  bool Busy() const;

  // The provider (a registry id) the next lookups go to. Its places are shown on
  // its own map: a different kind of map asks for a new page (MapPageNeeded).
  void SetProvider(const std::string& name);
  // As SetProvider, and kept for the next start.
  void ChooseProvider(const std::string& name);
  const std::string& Provider() const { return fActive.provider; }

  PreferencesInput PreferencesShown() const;
  // Stores what "Preferencias…" accepted; the new addresses take effect at once, with a fresh
  // page of the provider in use.
  void ApplyPreferences(const PreferencesChange& change);
  const AppSettings& Active() const { return fActive; }

  // A client of its own for the provider in use, with the settings in use (a batch's lookups).
  std::unique_ptr<TGeoCode> NewClient() const;
  // The settings the clients are made with.
  geocode::ProviderSettings ClientSettings() const;

  const TGeoCode& GeoCode() const { return *fClient; }
  TGeoCode& GeoCode() { return *fClient; }

 signals:
  // The client's two events, in their order, on the user-interface thread.
  void AnswerText(TGeoCode* sender, const rtl::UString& allData);
  void Summary(TGeoCode* sender, const rtl::TStrings& allValues);
  // Before a lookup: the places of the last answer are gone.
  void ResultsCleared();
  // Every view as at start; with `onTheMapToo` the markers of the page shown too (not when a
  // new page comes).
  void ViewsCleared(bool onTheMapToo);
  void StatusChanged(const QString& text);
  void ProviderChanged(const std::string& provider);
  // The page to show from now on, replacing the one shown.
  void MapPageNeeded(ui::MapKind kind, const ui::MapPageSettings& page);
  // The places' credit on the page already shown.
  void DataCreditChanged(const std::string& credit);

 private:
  void BindClient(TGeoCode& client);
  void ConfigureClient(TGeoCode& client) const;
  MapPageSettings PageSettings() const;
  void LoadPage();
  void ClearResults();
  void ClearViews(bool onTheMapToo);
  void RunLookup(const std::function<void(TGeoCode&)>& work);

  std::unique_ptr<SettingsStore> fSettings;
  AppSettings fActive;
  std::unique_ptr<TGeoCode> fClient;
  BackgroundLookup* fLookup;
  std::optional<MapKind> fPageKind;  // of the page shown; none before the first
};

}  // namespace ui
