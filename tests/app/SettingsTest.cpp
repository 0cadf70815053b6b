// The stored settings: the key file when no secret service runs, what overrides what, and a
// preferences dialog that never shows the key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/KeyStore.h"
#include "app/PreferencesDialog.h"
#include "app/SettingsStore.h"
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
  const KeyStore keys(path, KeyStore::Backend::FallbackFile);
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
  ASSERT_FALSE(KeyStore::SecretServiceRuns()) << "this test expects no secret service";
  QTemporaryDir dir;
  const KeyStore keys(dir.path() + QStringLiteral("/k"));
  keys.Write(kSecret);
  EXPECT_EQ(Mode(dir.path() + QStringLiteral("/k")), 0600u);
  EXPECT_EQ(keys.Read(), kSecret);
}

struct Store {
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> store = std::make_unique<SettingsStore>(
      std::make_unique<QSettings>(dir.path() + QStringLiteral("/s.ini"), QSettings::IniFormat),
      KeyStore(dir.path() + QStringLiteral("/key"), KeyStore::Backend::FallbackFile));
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
  AppSettings nothing = s.store->Effective();
  EXPECT_EQ(nothing.provider, "offline");  // no key: the provider that needs none
  EXPECT_EQ(nothing.serviceUrl, geodemo::build::kDefaultServiceUrl);
  EXPECT_EQ(nothing.mapsUrl, geodemo::build::kDefaultMapsUrl);
  EXPECT_EQ(nothing.nominatimUrl, geodemo::build::kDefaultNominatimUrl);
  EXPECT_EQ(nothing.tileUrl, geodemo::build::kDefaultTileUrl);

  AppSettings urls;
  urls.serviceUrl = "http://127.0.0.1:1";
  urls.mapsUrl = "http://127.0.0.1:2";
  urls.nominatimUrl = "http://127.0.0.1:3";
  urls.tileUrl = "http://127.0.0.1:4/{z}/{x}/{y}.png";
  s.store->SaveUrls(urls);
  s.store->SaveKey(kSecret);
  AppSettings stored = s.store->Effective();
  EXPECT_EQ(stored.provider, "google");  // a key is stored
  EXPECT_EQ(stored.apiKey, kSecret);
  EXPECT_EQ(stored.serviceUrl, urls.serviceUrl);
  EXPECT_EQ(stored.mapsUrl, urls.mapsUrl);
  EXPECT_EQ(stored.nominatimUrl, urls.nominatimUrl);
  EXPECT_EQ(stored.tileUrl, urls.tileUrl);

  struct Case {
    const char* variable;
    const char* value;
    std::string AppSettings::*field;
  };
  const Case cases[] = {
      {"GEODEMO_PROVIDER", "osm", &AppSettings::provider},
      {"GEODEMO_API_KEY", "env-key", &AppSettings::apiKey},
      {"GEODEMO_SERVICE_URL", "http://127.0.0.1:11", &AppSettings::serviceUrl},
      {"GEODEMO_MAPS_URL", "http://127.0.0.1:12", &AppSettings::mapsUrl},
      {"GEODEMO_NOMINATIM_URL", "http://127.0.0.1:13", &AppSettings::nominatimUrl},
      {"GEODEMO_TILE_URL", "http://127.0.0.1:14/{z}/{x}/{y}.png", &AppSettings::tileUrl},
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
  AppSettings current;
  current.apiKey = kSecret;
  current.serviceUrl = "http://127.0.0.1:1";
  PreferencesDialog dialog(current, true);
  dialog.show();
  EXPECT_EQ(dialog.KeyField()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(dialog.KeyField()->text().isEmpty());
  EXPECT_EQ(dialog.KeyField()->placeholderText(), QStringLiteral("(guardada)"));
  for (const QString& text : AllTexts(dialog)) {
    EXPECT_FALSE(text.contains(QLatin1String(kSecret))) << text.toStdString();
  }
  // Typed anew it stays masked, and an untouched field keeps the stored key.
  EXPECT_EQ(dialog.KeyAction(), PreferencesDialog::KeyChange::Keep);
  QTest::keyClicks(dialog.KeyField(), QStringLiteral("nueva"));
  EXPECT_NE(dialog.KeyField()->displayText(), QStringLiteral("nueva"));
  EXPECT_EQ(dialog.KeyAction(), PreferencesDialog::KeyChange::Replace);
  EXPECT_EQ(dialog.NewKey(), "nueva");
  dialog.KeyField()->clear();
  dialog.ForgetKey()->setChecked(true);
  EXPECT_EQ(dialog.KeyAction(), PreferencesDialog::KeyChange::Forget);

  PreferencesDialog none(AppSettings{}, false);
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
    EXPECT_EQ(IsAcceptableUrl(QString::fromLatin1(c.url)), c.ok) << c.url;
  }
  PreferencesDialog dialog(AppSettings{}, false);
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
      auto* dialog = dynamic_cast<PreferencesDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialogTexts << AllTexts(*dialog);
      QTest::keyClicks(dialog->KeyField(), QLatin1String(kSecret));
      dialogTexts << dialog->KeyField()->displayText();
      dialog->accept();
    };
    QTimer::singleShot(0, &form, fill);
    form.ShowPreferences();
    EXPECT_EQ(KeyStore().Read(), kSecret);
    EXPECT_EQ(form.ActiveSettings().apiKey, kSecret);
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
      auto* dialog = dynamic_cast<PreferencesDialog*>(QApplication::activeModalWidget());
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
    KeyStore().Write("");
  }
  qInstallMessageHandler(previous);
  for (const QString& line : gLog) {
    EXPECT_FALSE(line.contains(QLatin1String(kSecret))) << line.toStdString();
  }
}

}  // namespace
