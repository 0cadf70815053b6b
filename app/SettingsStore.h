#pragma once
// The window's settings: the provider, the base URLs and the tile URL in QSettings, the Google
// key in the KeyStore. Environment variables override what is stored, for the session only.
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/KeyStore.h"

class QSettings;

namespace ui {

struct AppSettings {
  std::string provider;  // a registry id
  std::string apiKey;    // empty: none; never shown or logged
  std::string serviceUrl;
  std::string mapsUrl;
  std::string nominatimUrl;
  std::string tileUrl;
};

// One of the addresses of AppSettings (&AppSettings::serviceUrl, ...).
using UrlField = std::string AppSettings::*;

// What "Preferencias…" is opened with.
struct PreferencesInput {
  AppSettings effective;  // in use; the addresses the environment sets are shown from here
  AppSettings stored;     // the user's own addresses, the build's defaults where none
  bool keyStored = false;
  QString keyFile;  // where the key is kept when no secret service runs; empty when one does
};

// What to do with the stored key: keep it, replace it, or forget it.
enum class KeyChange { Keep, Replace, Forget };

// What "Preferencias…" accepted.
struct PreferencesChange {
  bool reset = false;  // "Restablecer valores": the stored addresses go before `urls`
  std::vector<std::pair<UrlField, std::string>> urls;  // the ones the user changed
  KeyChange key = KeyChange::Keep;
  std::string newKey;  // with KeyChange::Replace
};

class SettingsStore {
 public:
  // By default the program's own QSettings and key store.
  SettingsStore();
  SettingsStore(std::unique_ptr<QSettings> settings, KeyStore keys);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // What is stored, with the build's defaults where nothing is; `provider` is empty when no
  // choice was stored. The key is read from the key store.
  AppSettings Stored(bool withKey = true) const;
  // Stored(), overridden by the environment, with the provider defaulted; without
  // `withStoredKey` the key store is not asked.
  AppSettings Effective(bool withStoredKey = true) const;
  // Whether an environment variable overrides the stored `name` ("GEODEMO_TILE_URL", ...).
  static bool Overridden(const char* variable);

  // The variable that overrides `field` ("GEODEMO_TILE_URL", ...) and the build's default.
  static const char* VariableOf(UrlField field);
  static std::string DefaultOf(UrlField field);

  // The non-secret settings; `apiKey` is ignored.
  void SaveUrls(const AppSettings& settings);
  // One address; empty or the build's default leaves nothing stored, so that the default
  // follows the build.
  void SaveUrl(UrlField field, const std::string& value);
  // Back to the build's defaults: every stored address is removed.
  void ResetUrls();
  void SaveProvider(const std::string& provider);
  // Stores the key (empty: removes it).
  void SaveKey(const std::string& key);
  bool HasStoredKey() const;
  // Stores what the preferences accepted, in the order the user sees it take effect.
  void Apply(const PreferencesChange& change);
  // The preferences dialog's input while `effective` is in use.
  PreferencesInput ForPreferences(const AppSettings& effective) const;

  const KeyStore& Keys() const { return fKeys; }

 private:
  std::unique_ptr<QSettings> fSettings;
  KeyStore fKeys;
};

}  // namespace ui
