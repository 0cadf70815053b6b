// The stored settings: the key file when no secret service runs, what overrides what, and a
// preferences dialog that never shows the key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/KeyStore.h"
#include "app/SettingsStore.h"
#include "app/Unit1.h"
#include "app/dialogs/PreferencesDialog.h"
#include "geodemo/BuildConfig.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ProviderTestSupport.h"

namespace {

const char* const kSecret = "AIzaSy-TEST-7f3c9b1e";

unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    return 0;
  }
  return static_cast<unsigned>(st.st_mode) & 0777u;
}

// Every text a widget tree shows or holds for showing.
QStringList AllTexts(const QWidget& root) {
  QStringList texts{root.windowTitle(), root.toolTip()};
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    texts << w->toolTip() << w->windowTitle() << w->accessibleName() << w->whatsThis();
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
      texts << edit->text() << edit->placeholderText() << edit->displayText();
    } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
      texts << label->text();
    } else if (const auto* box = qobject_cast<const QAbstractButton*>(w)) {
      texts << box->text();
    }
  }
  return texts;
}

// The program's messages, kept for the test.
QStringList gLog;
void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message) { gLog << message; }

TEST(KeyFile, HoldsTheKeyForTheUserAloneWhateverTheUmask) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/conf/geodemo/google-api-key");
  const ui::KeyStore keys(path, ui::KeyStore::Backend::FallbackFile);
  EXPECT_EQ(keys.Read(), "");

  const mode_t saved = ::umask(0);  // a careless umask must not open the file up
  keys.Write(kSecret);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Mode(dir.path() + QStringLiteral("/conf/geodemo")), 0700u);
  keys.Write("second-key");
  ::umask(saved);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(keys.Read(), "second-key");

  keys.Write("");
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_EQ(keys.Read(), "");
}

TEST(KeyFile, IsWhereTheKeyGoesWithoutASecretService) {
  ASSERT_FALSE(ui::KeyStore::SecretServiceRuns()) << "this test expects no secret service";
  QTemporaryDir dir;
  const ui::KeyStore keys(dir.path() + QStringLiteral("/k"));
  keys.Write(kSecret);
  EXPECT_EQ(Mode(dir.path() + QStringLiteral("/k")), 0600u);
  EXPECT_EQ(keys.Read(), kSecret);
}

struct Store {
  QTemporaryDir dir;
  std::unique_ptr<ui::SettingsStore> store = std::make_unique<ui::SettingsStore>(
      std::make_unique<QSettings>(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat),
      ui::KeyStore(dir.path() + QStringLiteral("/key"), ui::KeyStore::Backend::FallbackFile));
};

// Variables the tests' main sets for every test, put back after each case.
class EnvScope {
 public:
  explicit EnvScope(std::initializer_list<const char*> names) {
    for (const char* n : names) {
      fSaved.emplace_back(n, qgetenv(n));
      qunsetenv(n);
    }
  }
  ~EnvScope() {
    for (const auto& [n, v] : fSaved) {
      if (v.isNull()) {
        qunsetenv(n);
      } else {
        qputenv(n, v);
      }
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::vector<std::pair<const char*, QByteArray>> fSaved;
};

TEST(Settings, EnvironmentOverridesWhatIsStoredAndTheBuildDefaultsFillTheRest) {
  EnvScope env({"GEODEMO_PROVIDER", "GEODEMO_API_KEY", "GEODEMO_SERVICE_URL", "GEODEMO_MAPS_URL",
                "GEODEMO_NOMINATIM_URL", "GEODEMO_TILE_URL"});
  Store s;
  ui::AppSettings nothing = s.store->Effective();
  EXPECT_EQ(nothing.provider, "offline");  // no key: the provider that needs none
  EXPECT_EQ(nothing.serviceUrl, geodemo::build::kDefaultServiceUrl);
  EXPECT_EQ(nothing.mapsUrl, geodemo::build::kDefaultMapsUrl);
  EXPECT_EQ(nothing.nominatimUrl, geodemo::build::kDefaultNominatimUrl);
  EXPECT_EQ(nothing.tileUrl, geodemo::build::kDefaultTileUrl);

  ui::AppSettings urls;
  urls.serviceUrl = "http://127.0.0.1:1";
  urls.mapsUrl = "http://127.0.0.1:2";
  urls.nominatimUrl = "http://127.0.0.1:3";
  urls.tileUrl = "http://127.0.0.1:4/{z}/{x}/{y}.png";
  s.store->SaveUrls(urls);
  s.store->SaveKey(kSecret);
  ui::AppSettings stored = s.store->Effective();
  EXPECT_EQ(stored.provider, "google");  // a key is stored
  EXPECT_EQ(stored.apiKey, kSecret);
  EXPECT_EQ(stored.serviceUrl, urls.serviceUrl);
  EXPECT_EQ(stored.mapsUrl, urls.mapsUrl);
  EXPECT_EQ(stored.nominatimUrl, urls.nominatimUrl);
  EXPECT_EQ(stored.tileUrl, urls.tileUrl);

  struct Case {
    const char* variable;
    const char* value;
    std::string ui::AppSettings::*field;
  };
  const Case cases[] = {
      {"GEODEMO_PROVIDER", "osm", &ui::AppSettings::provider},
      {"GEODEMO_API_KEY", "env-key", &ui::AppSettings::apiKey},
      {"GEODEMO_SERVICE_URL", "http://127.0.0.1:11", &ui::AppSettings::serviceUrl},
      {"GEODEMO_MAPS_URL", "http://127.0.0.1:12", &ui::AppSettings::mapsUrl},
      {"GEODEMO_NOMINATIM_URL", "http://127.0.0.1:13", &ui::AppSettings::nominatimUrl},
      {"GEODEMO_TILE_URL", "http://127.0.0.1:14/{z}/{x}/{y}.png", &ui::AppSettings::tileUrl},
  };
  for (const Case& c : cases) {
    qputenv(c.variable, c.value);
    EXPECT_EQ(s.store->Effective().*c.field, c.value) << c.variable;
    qunsetenv(c.variable);
    EXPECT_EQ(s.store->Effective().*c.field, stored.*c.field) << c.variable;
  }

  s.store->SaveProvider("osm");
  EXPECT_EQ(s.store->Effective().provider, "osm");
  qputenv("GEODEMO_PROVIDER", "offline");
  EXPECT_EQ(s.store->Effective().provider, "offline");
  qputenv("GEODEMO_PROVIDER", "bing");  // not a provider: as if unset
  EXPECT_EQ(s.store->Effective().provider, "osm");
  qunsetenv("GEODEMO_PROVIDER");
  s.store->SaveProvider("");
  s.store->SaveKey("");
  EXPECT_EQ(s.store->Effective().provider, "offline");
  qputenv("GEODEMO_API_KEY", "env-key");
  EXPECT_EQ(s.store->Effective().provider, "google");
}

TEST(Preferences, TheStoredKeyIsNeverShownOnlyThatOneIsKept) {
  ui::AppSettings current;
  current.apiKey = kSecret;
  current.serviceUrl = "http://127.0.0.1:1";
  ui::PreferencesDialog dialog({current, current, true, {}});
  dialog.show();
  EXPECT_EQ(dialog.KeyField()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog.KeyField()->text().isEmpty());
  EXPECT_EQ(dialog.KeyField()->placeholderText(), QStringLiteral("(guardada)"));
  for (const QString& text : AllTexts(dialog)) {
    EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
  }
  // Typed anew it stays masked, and an untouched field keeps the stored key.
  EXPECT_EQ(dialog.KeyAction(), ui::PreferencesDialog::KeyChange::Keep);
  QTest::keyClicks(dialog.KeyField(), QStringLiteral("nueva"));
  EXPECT_NE(dialog.KeyField()->displayText(), QStringLiteral("nueva"));
  EXPECT_EQ(dialog.KeyAction(), ui::PreferencesDialog::KeyChange::Replace);
  EXPECT_EQ(dialog.NewKey(), "nueva");
  dialog.KeyField()->clear();
  dialog.ForgetKey()->setChecked(true);
  EXPECT_EQ(dialog.KeyAction(), ui::PreferencesDialog::KeyChange::Forget);

  ui::PreferencesDialog none(ui::PreferencesInput{});
  EXPECT_EQ(none.KeyField()->placeholderText(), QStringLiteral("(ninguna)"));
  EXPECT_FALSE(none.ForgetKey()->isEnabled());
}

TEST(Preferences, OnlyWebAddressesAreAccepted) {
  const struct {
    const char* url;
    bool ok;
  } cases[] = {
      {"", true},
      {"https://nominatim.example.org", true},
      {"http://127.0.0.1:8080/sub", true},
      {"https://tile.example.org/{z}/{x}/{y}.png", true},
      {"https://{s}.tile.example.org/{z}/{x}/{y}.png", true},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"127.0.0.1:8080", false},
      {"http://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::IsAcceptableUrl(QString::fromLatin1(c.url)), c.ok) << c.url;
  }
  EnvScope env({"GEODEMO_TILE_URL"});  // an address the environment sets cannot be edited
  ui::PreferencesDialog dialog(ui::PreferencesInput{});
  dialog.show();
  dialog.TileField()->setText(QStringLiteral("file:///tmp/x"));
  dialog.accept();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  dialog.TileField()->setText(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Through the window: a key given in the dialog is stored, used by the Google page, and
// appears in no text of the window, no dialog and no message of the program.
TEST(Preferences, TheWindowKeepsTheKeyOutOfEveryTextAndTheLog) {
  EnvScope env({"GEODEMO_API_KEY"});
  gLog.clear();
  const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
  {
    apptest::WindowWithProvider w("google", QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
    TForm1& form = *w.form;
    ASSERT_TRUE(apptest::WaitForAnyMap(form));
    apptest::ErrorCatcher errors;
    QStringList dialogTexts;
    // The dialog is modal: the key goes in, and is looked for, from inside its own loop.
    auto fill = [&] {
      auto* dialog = dynamic_cast<ui::PreferencesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialogTexts << AllTexts(*dialog);
      QTest::keyClicks(dialog->KeyField(), QLatin1String(kSecret));
      dialogTexts << dialog->KeyField()->displayText();
      dialog->accept();
    };
    QTimer::singleShot(0, &form, fill);
    form.ShowPreferences();
    EXPECT_EQ(ui::KeyStore().Read(), kSecret);
    EXPECT_EQ(form.Session().Active().apiKey, kSecret);
    ASSERT_TRUE(apptest::WaitForAnyMap(form));
    // The Google map script is asked for with the key: it is in use.
    const std::vector<std::string> targets = w.server->RequestTargets();
    EXPECT_NE(
        std::find_if(targets.begin(), targets.end(),
                     [](const std::string& t) { return t.find(kSecret) != std::string::npos; }),
        targets.end());
    apptest::Search(form, QStringLiteral("Gran Via"));

    // Opened again: the field is empty and says a key is kept.
    auto look = [&] {
      auto* dialog = dynamic_cast<ui::PreferencesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_TRUE(dialog->KeyField()->text().isEmpty());
      EXPECT_EQ(dialog->KeyField()->placeholderText(), QStringLiteral("(guardada)"));
      dialogTexts << AllTexts(*dialog);
      dialog->reject();
    };
    QTimer::singleShot(0, &form, look);
    form.ShowPreferences();

    for (const QString& text : dialogTexts + AllTexts(form) + errors.Messages()) {
      EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
    }
    ui::KeyStore().Write("");
  }
  qInstallMessageHandler(previous);
  for (const QString& line : gLog) {
    EXPECT_FALSE(line.contains(QLatin1String(kSecret))) << line.toStdString();
  }
}

// Whether the program's own settings hold any address.
bool StoresUrls() {
  const QSettings settings(QStringLiteral("geodemo"), QStringLiteral("geodemo"));
  return settings.childGroups().contains(QStringLiteral("urls"));
}

// The addresses `make demo` and the tests set in the environment are shown as set there and
// never stored: only what the user changed is, and "Restablecer valores" goes back to the
// build's defaults.
TEST(Preferences, WhatTheEnvironmentSetsIsShownAsSuchAndNeverStored) {
  EnvScope env({"GEODEMO_API_KEY", "GEODEMO_MAPS_URL", "GEODEMO_NOMINATIM_URL"});
  ui::SettingsStore().ResetUrls();
  apptest::WindowWithProvider w("osm", QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
  TForm1& form = *w.form;
  ASSERT_TRUE(apptest::WaitForAnyMap(form));
  // For the whole session, as `make demo` sets it; the Google map's address is the user's own.
  const QString standIn = QString::fromStdString(w.server->BaseUrl());
  apptest::SetEnv("GEODEMO_NOMINATIM_URL", w.server->BaseUrl().c_str());
  qunsetenv("GEODEMO_MAPS_URL");
  const QString defaultMaps = QString::fromLatin1(geodemo::build::kDefaultMapsUrl);

  const auto withDialog = [&](const std::function<void(ui::PreferencesDialog&)>& act) {
    QTimer::singleShot(0, &form, [&] {
      auto* dialog = dynamic_cast<ui::PreferencesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      act(*dialog);
      dialog->accept();
    });
    form.ShowPreferences();
  };
  withDialog([&](ui::PreferencesDialog& dialog) {
    const struct {
      QLineEdit* field;
      const char* variable;
    } fromEnvironment[] = {
        {dialog.ServiceField(), "GEODEMO_SERVICE_URL"},
        {dialog.NominatimField(), "GEODEMO_NOMINATIM_URL"},
        {dialog.TileField(), "GEODEMO_TILE_URL"},
    };
    const QStringList texts = AllTexts(dialog);
    for (const auto& f : fromEnvironment) {
      EXPECT_TRUE(f.field->isReadOnly()) << f.variable;
      const QString note = QStringLiteral("definido por ") + QLatin1String(f.variable);
      EXPECT_TRUE(texts.contains(note)) << f.variable;
    }
    EXPECT_EQ(dialog.NominatimField()->text(), standIn);
    EXPECT_FALSE(dialog.MapsField()->isReadOnly());
    EXPECT_EQ(dialog.MapsField()->text(), defaultMaps);
    dialog.MapsField()->setText(QStringLiteral("http://127.0.0.1:7/mapas"));
  });
  ui::AppSettings stored = ui::SettingsStore().Stored(false);
  EXPECT_EQ(stored.serviceUrl, geodemo::build::kDefaultServiceUrl);
  EXPECT_EQ(stored.nominatimUrl, geodemo::build::kDefaultNominatimUrl);
  EXPECT_EQ(stored.tileUrl, geodemo::build::kDefaultTileUrl);
  EXPECT_EQ(stored.mapsUrl, "http://127.0.0.1:7/mapas");
  EXPECT_EQ(form.Session().Active().nominatimUrl, standIn.toStdString());  // still in use

  // An untouched field is not stored, not even the default it shows.
  ui::SettingsStore().ResetUrls();
  withDialog([](ui::PreferencesDialog&) {});
  EXPECT_FALSE(StoresUrls());

  ui::SettingsStore().SaveUrl(&ui::AppSettings::mapsUrl, "http://127.0.0.1:7/mapas");
  ui::SettingsStore().SaveUrl(&ui::AppSettings::nominatimUrl,
                              "http://127.0.0.1:8");  // under the variable
  withDialog([&](ui::PreferencesDialog& dialog) {
    EXPECT_EQ(dialog.MapsField()->text(), QStringLiteral("http://127.0.0.1:7/mapas"));
    dialog.ResetButton()->click();
    EXPECT_EQ(dialog.MapsField()->text(), defaultMaps);
    EXPECT_EQ(dialog.NominatimField()->text(), standIn);  // the variable still decides
  });
  stored = ui::SettingsStore().Stored(false);
  EXPECT_EQ(stored.mapsUrl, geodemo::build::kDefaultMapsUrl);
  EXPECT_EQ(stored.nominatimUrl, geodemo::build::kDefaultNominatimUrl);
  EXPECT_FALSE(StoresUrls());
}

// Without a secret service the dialog says that the key goes to a file and which one.
TEST(Preferences, SaysWhereTheKeyIsKeptWithoutASecretService) {
  ASSERT_FALSE(ui::KeyStore::SecretServiceRuns()) << "this test expects no secret service";
  apptest::WindowWithProvider w("osm", QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"));
  const std::unique_ptr<ui::PreferencesDialog> dialog = w.form->MakePreferencesDialog();
  ASSERT_NE(dialog->KeyFileNote(), nullptr);
  const QString path = ui::KeyStore::DefaultFallbackFile();
  EXPECT_TRUE(dialog->KeyFileNote()->text().endsWith(
      QStringLiteral("guardada en un archivo solo legible por usted: ") + path))
      << dialog->KeyFileNote()->text().toStdString();
  EXPECT_EQ(dialog->KeyFileNote()->textFormat(), Qt::PlainText);

  ui::PreferencesInput withService;  // no file named: a secret service keeps the key
  EXPECT_EQ(ui::PreferencesDialog(withService).KeyFileNote(), nullptr);
}

}  // namespace
