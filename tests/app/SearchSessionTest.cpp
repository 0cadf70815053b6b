// The window's session without the window: real lookups over loopback to the stand-in, real
// settings files, and the signals the window would show, in their order. No browser engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/KeyStore.h"
#include "app/SearchSession.h"
#include "app/SettingsStore.h"
#include "tools/standin/StandInServer.h"

namespace {

// What the session said, one line a signal, as the window would have seen it.
struct Recorder {
  explicit Recorder(ui::SearchSession& session) {
    using S = ui::SearchSession;
    QObject::connect(&session, &S::ResultsCleared, [this] { Add("results cleared"); });
    QObject::connect(&session, &S::ViewsCleared, [this](bool onTheMapToo) {
      Add(onTheMapToo ? "views cleared, map too" : "views cleared");
    });
    QObject::connect(&session, &S::StatusChanged,
                     [this](const QString& text) { Add("status " + text.toStdString()); });
    QObject::connect(&session, &S::AnswerText, [this](TGeoCode*, const rtl::UString& text) {
      Add(text.empty() ? "answer empty" : "answer");
    });
    QObject::connect(&session, &S::Summary, [this, &session](TGeoCode*, const rtl::TStrings&) {
      Add("summary of " + std::to_string(session.GeoCode().Count()) + " places");
    });
    QObject::connect(&session, &S::ProviderChanged,
                     [this](const std::string& name) { Add("provider " + name); });
    QObject::connect(&session, &S::MapPageNeeded,
                     [this](ui::MapKind kind, const ui::MapPageSettings& page) {
                       lastPage = page;
                       Add(kind == ui::MapKind::Google ? "page google" : "page leaflet");
                     });
    QObject::connect(&session, &S::DataCreditChanged,
                     [this](const std::string& credit) { Add("credit " + credit); });
  }
  void Add(std::string line) { lines.push_back(std::move(line)); }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;
  ui::MapPageSettings lastPage;
};

class SearchSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    server = std::make_unique<standin::StandInServer>(
        std::string(GEODEMO_SOURCE_DIR) + "/tools/standin/fixtures",
        std::string(GEODEMO_SOURCE_DIR) + "/tools/standin/www");
    server->Start();
    // Every service the session may ask is the stand-in; the maps address is left to the
    // stored settings, so that the preferences can change it.
    for (const char* name : {"GEODEMO_SERVICE_URL", "GEODEMO_NOMINATIM_URL"}) {
      ::setenv(name, server->BaseUrl().c_str(), 1);
    }
    ::setenv("GEODEMO_TILE_URL", (server->BaseUrl() + "/tiles/{z}/{x}/{y}.png").c_str(), 1);
    ::setenv("GEODEMO_PROVIDER", "google", 1);
    ::unsetenv("GEODEMO_MAPS_URL");
    ::unsetenv("GEODEMO_API_KEY");
    Store().SaveUrl(&ui::AppSettings::mapsUrl, server->BaseUrl());
    session = std::make_unique<ui::SearchSession>(std::make_unique<ui::SettingsStore>(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat),
        KeyFile()));
    recorder = std::make_unique<Recorder>(*session);
  }
  void TearDown() override {
    recorder.reset();
    session.reset();
    for (const char* name :
         {"GEODEMO_SERVICE_URL", "GEODEMO_NOMINATIM_URL", "GEODEMO_TILE_URL", "GEODEMO_PROVIDER"}) {
      ::unsetenv(name);
    }
  }

  ui::KeyStore KeyFile() const {
    return ui::KeyStore(dir.filePath(QStringLiteral("key")), ui::KeyStore::Backend::FallbackFile);
  }
  // A second look at the files the session writes.
  ui::SettingsStore Store() const {
    return ui::SettingsStore(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat),
        KeyFile());
  }

  size_t RequestsTo(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& t : server->RequestTargets()) {
      n += t.rfind(prefix, 0) == 0 ? 1u : 0u;
    }
    return n;
  }

  QTemporaryDir dir;
  std::unique_ptr<standin::StandInServer> server;
  std::unique_ptr<ui::SearchSession> session;
  std::unique_ptr<Recorder> recorder;
};

TEST_F(SearchSessionTest, SearchAnswersInTheClientsOrderAndSaysHowItWent) {
  session->SetProvider("google");
  recorder->Take();
  session->Search(QStringLiteral("Gran Via"));
  EXPECT_EQ(recorder->Take(),
            (std::vector<std::string>{"results cleared", "status Buscando…", "answer",
                                      "summary of 3 places", "status "}));
  EXPECT_EQ(session->GeoCode().Count(), 3);

  session->Search(QStringLiteral("Nowhere"));
  const std::vector<std::string> lines = recorder->Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "status Sin resultados: el servicio no conoce esa dirección");
  EXPECT_EQ(session->GeoCode().Count(), 0);
}

TEST_F(SearchSessionTest, AnEmptyAddressAsksNothingAndEmptiesEveryView) {
  session->SetProvider("google");
  session->Search(QStringLiteral("Gran Via"));
  const size_t asked = RequestsTo("/maps/api/geocode/json");
  recorder->Take();
  session->Search(QString());
  EXPECT_EQ(RequestsTo("/maps/api/geocode/json"), asked);
  const std::vector<std::string> lines = recorder->Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "views cleared, map too");
  for (const std::string& line : lines) {
    EXPECT_NE(line, "status Buscando…");
  }
  EXPECT_EQ(session->GeoCode().Count(), 0);
}

TEST_F(SearchSessionTest, AProviderGetsItsOwnKindOfPageAndKeepsOneOfTheSameKind) {
  struct Case {
    const char* provider;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      // The first page of all.
      {"google", {"provider google", "views cleared", "page google"}},
      {"osm", {"provider osm", "views cleared", "page leaflet"}},
      // The same kind of page: it stays, with the places' credit changed and its markers gone.
      {"offline",
       {"provider offline", "views cleared, map too", "credit Lugares: GeoNames (CC BY 4.0)"}},
      {"osm", {"provider osm", "views cleared, map too", "credit "}},
      {"google", {"provider google", "views cleared", "page google"}},
  };
  for (const Case& c : cases) {
    session->SetProvider(c.provider);
    EXPECT_EQ(recorder->Take(), c.said) << c.provider;
    EXPECT_EQ(session->Provider(), c.provider);
  }
  // Chosen by the user, a provider is kept for the next start; set by the program, it is not.
  EXPECT_EQ(Store().Stored(false).provider, "");
  session->ChooseProvider("osm");
  EXPECT_EQ(Store().Stored(false).provider, "osm");
}

// The map credits where the places shown come from, as the offline places name it each.
TEST_F(SearchSessionTest, TheMapCreditsTheSourcesOfThePlacesShown) {
  session->SetProvider("offline");
  recorder->Take();
  session->Search(QStringLiteral("Madrid"));
  const std::vector<std::string> lines = recorder->Take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "credit Lugares: GeoNames (CC BY 4.0) via libgeonames");
  // A provider whose places name no source keeps the credit of its page.
  session->SetProvider("osm");
  session->Search(QStringLiteral("Gran Via"));
  for (const std::string& line : recorder->Take()) {
    EXPECT_NE(line.rfind("credit Lugares", 0), 0U) << line;
  }
}

TEST_F(SearchSessionTest, AcceptedPreferencesTakeEffectWithAFreshPage) {
  session->SetProvider("google");
  session->Search(QStringLiteral("Gran Via"));
  recorder->Take();
  ui::PreferencesChange change;
  change.urls = {{&ui::AppSettings::mapsUrl, server->BaseUrl() + "/otro"}};
  change.key = ui::KeyChange::Replace;
  change.newKey = "clave-nueva";
  session->ApplyPreferences(change);
  EXPECT_EQ(recorder->Take(),
            (std::vector<std::string>{"views cleared", "page google", "provider google",
                                      "views cleared, map too", "credit "}));
  EXPECT_EQ(recorder->lastPage.mapsUrl, server->BaseUrl() + "/otro");
  EXPECT_EQ(recorder->lastPage.apiKey, "clave-nueva");
  EXPECT_EQ(Store().Stored().mapsUrl, server->BaseUrl() + "/otro");
  EXPECT_EQ(Store().Stored().apiKey, "clave-nueva");
  EXPECT_EQ(session->GeoCode().Count(), 0);

  // The next lookup goes out with the new key.
  session->Search(QStringLiteral("Gran Via"));
  ASSERT_FALSE(server->RequestTargets().empty());
  EXPECT_NE(server->RequestTargets().back().find("key=clave-nueva"), std::string::npos);

  ui::PreferencesChange forget;
  forget.key = ui::KeyChange::Forget;
  session->ApplyPreferences(forget);
  EXPECT_EQ(recorder->lastPage.apiKey, "");
  EXPECT_FALSE(Store().HasStoredKey());
}

TEST_F(SearchSessionTest, ACancelledLookupShowsNothingAndAFreshClientTakesOver) {
  session->SetProvider("osm");
  session->GeoCode().Limits.TimeoutMs = 60000;
  const TGeoCode* before = &session->GeoCode();
  recorder->Take();
  // Esc as soon as the lookup is under way.
  QTimer esc;
  QObject::connect(&esc, &QTimer::timeout, [this, &esc] {
    if (session->Busy()) {
      esc.stop();
      session->Cancel();
    }
  });
  esc.start(10);
  session->Search(QStringLiteral("silent"));
  EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"results cleared", "status Buscando…",
                                                        "status Búsqueda cancelada"}));
  EXPECT_FALSE(session->Busy());
  EXPECT_NE(&session->GeoCode(), before);
  EXPECT_EQ(session->GeoCode().Limits.TimeoutMs, 60000);
  // The new client is bound and set up like the old one.
  session->Search(QStringLiteral("Gran Via"));
  EXPECT_EQ(recorder->Take().back(), "status ");
  EXPECT_EQ(session->GeoCode().Count(), 3);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) {
    return RUN_ALL_TESTS();
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Stored settings go to the test's own files; nothing else of the user's is read.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
