#pragma once
// The window's settings: the provider, the base URLs and the tile URL in QSettings, the Google
// key in the KeyStore. Environment variables override what is stored, for the session only.
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/KeyStore.h"

class QSettings;

struct AppSettings {
  std::string provider;  // "google", "osm" or "offline"
  std::string apiKey;    // empty: none; never shown or logged
  std::string serviceUrl;
  std::string mapsUrl;
  std::string nominatimUrl;
  std::string tileUrl;
};

// The provider names, in the order the window offers them.
inline constexpr const char* kProviderNames[] = {"google", "osm", "offline"};
bool IsProviderName(const std::string& name);

// What is in force when nothing says otherwise: google with a key, offline without.
std::string DefaultProvider(bool hasKey);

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

  // The non-secret settings; `apiKey` is ignored.
  void SaveUrls(const AppSettings& settings);
  void SaveProvider(const std::string& provider);
  // Stores the key (empty: removes it).
  void SaveKey(const std::string& key);
  bool HasStoredKey() const;

  const KeyStore& Keys() const { return fKeys; }

 private:
  std::unique_ptr<QSettings> fSettings;
  KeyStore fKeys;
};
