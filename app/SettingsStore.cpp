/*
 * Works out the settings in use from three layers, taken field by field: the environment, then the
 * user's stored settings, then the build's defaults. One table describes the addresses, and the
 * loops that read, merge and reset them go through it. The API key is kept apart from the rest, in
 * the key store. Preferences come in through Apply and go out through ForPreferences.
 */
#include "app/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "geocode/ProviderFactory.h"
#include "geodemo/BuildConfig.h"
#include "rtl/Exceptions.h"

namespace ui {

namespace {

const char* const kProviderVar = "GEODEMO_PROVIDER";
const char* const kApiKeyVar = "GEODEMO_API_KEY";

// The member pointer lets one loop serve every address. A new row also needs its field in the
// needStored test in Effective, or it could stay empty when the environment sets all the others.
struct UrlSetting {
  const char* key;       // in QSettings
  const char* variable;  // in the environment
  const char* fallback;  // the build's default
  std::string AppSettings::*field;
};

const UrlSetting kUrls[] = {
    {"urls/service", "GEODEMO_SERVICE_URL", geodemo::build::kDefaultServiceUrl,
     &AppSettings::serviceUrl},
    {"urls/maps", "GEODEMO_MAPS_URL", geodemo::build::kDefaultMapsUrl, &AppSettings::mapsUrl},
    {"urls/nominatim", "GEODEMO_NOMINATIM_URL", geodemo::build::kDefaultNominatimUrl,
     &AppSettings::nominatimUrl},
    {"urls/tiles", "GEODEMO_TILE_URL", geodemo::build::kDefaultTileUrl, &AppSettings::tileUrl},
};

// An unset variable and one set to nothing look the same, so an empty variable overrides nothing.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The offered names are asked for at each call with the environment's settings, so the answer can
// depend on how the program was started.
bool IsProviderName(const std::string& name) {
  const std::vector<std::string> known =
      geocode::OfferedProviderNames(geocode::ProviderSettingsFromEnv());
  return std::find(known.begin(), known.end(), name) != known.end();
}

}  // namespace

SettingsStore::SettingsStore()
    : SettingsStore(
          std::make_unique<QSettings>(QStringLiteral("geodemo"), QStringLiteral("geodemo")),
          KeyStore()) {}

SettingsStore::SettingsStore(std::unique_ptr<QSettings> settings, KeyStore keys)
    : fSettings(std::move(settings)), fKeys(std::move(keys)) {}

SettingsStore::~SettingsStore() = default;

AppSettings SettingsStore::Stored(bool withKey) const {
  AppSettings s;
  const std::string provider =
      fSettings->value(QStringLiteral("provider")).toString().toStdString();
  // A stored name that is not offered now counts as no choice, and Effective then picks a default.
  // The stored value itself is left alone.
  s.provider = IsProviderName(provider) ? provider : std::string();
  for (const UrlSetting& u : kUrls) {
    const QString stored = fSettings->value(QLatin1String(u.key)).toString();
    s.*u.field = stored.isEmpty() ? std::string(u.fallback) : stored.toStdString();
  }
  if (withKey) {
    s.apiKey = fKeys.Read();
  }
  return s;
}

bool SettingsStore::Overridden(const char* variable) { return !Env(variable).empty(); }

// With just GEODEMO_MAPS_URL set, the maps address comes from the environment, and each other
// address from the stored settings or, failing that, the build.
AppSettings SettingsStore::Effective(bool withStoredKey) const {
  AppSettings s;
  for (const UrlSetting& u : kUrls) {
    s.*u.field = Env(u.variable);
  }
  s.apiKey = Env(kApiKeyVar);
  s.provider = Env(kProviderVar);
  if (!IsProviderName(s.provider)) {
    s.provider.clear();
  }
  // The stored settings are read only for what the environment leaves open; so is the key
  // store, which may have to ask the desktop.
  const bool needStored = s.provider.empty() || s.apiKey.empty() || s.serviceUrl.empty() ||
                          s.mapsUrl.empty() || s.nominatimUrl.empty() || s.tileUrl.empty();
  if (needStored) {
    // A key given by the environment means the key store is not read at all, even when other
    // fields are missing.
    const AppSettings stored = Stored(withStoredKey && s.apiKey.empty());
    for (const UrlSetting& u : kUrls) {
      if ((s.*u.field).empty()) {
        s.*u.field = stored.*u.field;
      }
    }
    if (s.apiKey.empty()) {
      s.apiKey = stored.apiKey;
    }
    if (s.provider.empty()) {
      s.provider = stored.provider;
    }
  }
  // Must come after the key is settled, because the default provider depends on whether there is
  // one.
  if (s.provider.empty()) {
    s.provider = geocode::DefaultProviderName(!s.apiKey.empty());
  }
  return s;
}

// Writes all the addresses as given, those equal to the default included. One saved empty reads
// back as the build's default.
void SettingsStore::SaveUrls(const AppSettings& settings) {
  for (const UrlSetting& u : kUrls) {
    fSettings->setValue(QLatin1String(u.key), QString::fromStdString(settings.*u.field));
  }
  fSettings->sync();
}

namespace {

void Sync(QSettings& settings) {
  // setValue and remove change the settings in memory; a failed write shows in the status after
  // sync, so the check has to follow it.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    throw rtl::Exception(QCoreApplication::translate("ui::SettingsStore",
                                                     "No se pudo escribir el archivo de ajustes %1")
                             .arg(settings.fileName())
                             .toStdString());
  }
}

// Finds the row by comparing member pointers. A field without a row, such as apiKey, throws.
const UrlSetting& SettingOf(UrlField field) {
  for (const UrlSetting& u : kUrls) {
    if (u.field == field) {
      return u;
    }
  }
  throw rtl::Exception("not an address setting");
}

}  // namespace

const char* SettingsStore::VariableOf(UrlField field) { return SettingOf(field).variable; }

std::string SettingsStore::DefaultOf(UrlField field) { return SettingOf(field).fallback; }

void SettingsStore::SaveUrl(UrlField field, const std::string& value) {
  const UrlSetting& u = SettingOf(field);
  // An address equal to the default is removed, not stored, so the user follows the default if a
  // later build changes it.
  if (value.empty() || value == u.fallback) {
    fSettings->remove(QLatin1String(u.key));
  } else {
    fSettings->setValue(QLatin1String(u.key), QString::fromStdString(value));
  }
  Sync(*fSettings);
}

void SettingsStore::ResetUrls() {
  for (const UrlSetting& u : kUrls) {
    fSettings->remove(QLatin1String(u.key));
  }
  Sync(*fSettings);
}

void SettingsStore::SaveProvider(const std::string& provider) {
  fSettings->setValue(QStringLiteral("provider"), QString::fromStdString(provider));
  fSettings->sync();
}

void SettingsStore::SaveKey(const std::string& key) { fKeys.Write(key); }

bool SettingsStore::HasStoredKey() const { return !fKeys.Read().empty(); }

void SettingsStore::Apply(const PreferencesChange& change) {
  // The reset comes first so that addresses in the same change survive it. If writing an address
  // throws, the key is left untouched, while addresses already written stay.
  if (change.reset) {
    ResetUrls();
  }
  for (const auto& [field, value] : change.urls) {
    SaveUrl(field, value);
  }
  switch (change.key) {
    case KeyChange::Replace:
      SaveKey(change.newKey);
      break;
    case KeyChange::Forget:
      // An empty key stands for no key, which is what HasStoredKey tests for.
      SaveKey({});
      break;
    case KeyChange::Keep:
      break;
  }
}

PreferencesInput SettingsStore::ForPreferences(const AppSettings& effective) const {
  PreferencesInput input;
  input.effective = effective;
  // The stored part is read without the key, and keyStored tells whether there is one. Finding
  // that out still reads the key store, which may have to ask the desktop.
  input.stored = Stored(false);
  input.keyStored = HasStoredKey();
  if (fKeys.UsesFile()) {
    input.keyFile = fKeys.FallbackFile();
  }
  return input;
}

}  // namespace ui
