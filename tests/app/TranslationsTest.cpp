// The window's English catalogue against the sources, the choice of language, and failures in
// the window's words. No window, no browser engine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <memory>
#include <string>

#include "app/AppSetup.h"
#include "app/ErrorWords.h"
#include "app/ProviderWords.h"
#include "app/batch/BatchRowFailure.h"
#include "geocode/Errors.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/batch/Retry.h"
#include "geocode/http/HttpError.h"

namespace {

// Checks the window's words against tables and files. Untranslated reads a .ts file as XML and
// returns what lacks a translation; the first test runs it on the committed catalogue and then on
// a temporary copy that lupdate has merged with the sources. The second test loads the compiled
// catalogue and asks it for the provider texts. The other tests feed tables of language lists and
// failures to ui functions and compare the answers. No translator is installed in this process, so
// failures are expected in Spanish, the language of the source texts.
const QString kSourceDir = QStringLiteral(GEODEMO_SOURCE_DIR);

// The messages of a .ts file that have no finished, non-empty translation, as "context: text".
QStringList Untranslated(const QString& tsFile) {
  QFile file(tsFile);
  // A file that cannot be opened comes back as an entry of the list, so callers that only test for
  // an empty list fail too.
  if (!file.open(QIODevice::ReadOnly)) {
    return {QStringLiteral("cannot open ") + tsFile};
  }
  QStringList missing;
  QXmlStreamReader xml(&file);
  QString context;
  QString source;
  while (!xml.atEnd()) {
    // Only start tags matter, because readElementText below consumes an element through its end
    // tag.
    if (xml.readNext() != QXmlStreamReader::StartElement) {
      continue;
    }
    if (xml.name() == QLatin1String("name")) {
      // The context name stands before its messages, and a source before its translation, so both
      // values are kept until the translation that needs them is reached.
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      // The attribute is read before the text: readElementText moves the reader to the end tag,
      // where the attributes are gone.
      const QString type = xml.attributes().value(QLatin1String("type")).toString();
      // A text with plural forms holds them as child elements.
      const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
      // Both conditions are needed: an unfinished entry may already hold a draft text, and an
      // entry without a type may still be empty.
      if (text.isEmpty() || type == QLatin1String("unfinished")) {
        missing << context + QStringLiteral(": ") + source;
      }
    }
  }
  // A syntax error also ends the loop above. Without this entry a catalogue broken halfway would
  // pass as complete.
  if (xml.hasError()) {
    missing << tsFile + QStringLiteral(": ") + xml.errorString();
  }
  return missing;
}

// The committed catalogue brought up to date with the sources as lupdate reads them: a text
// marked in the code but missing from the catalogue comes back unfinished.
TEST(EnglishCatalogue, TranslatesEveryTextMarkedInTheSources) {
  const QString committed = kSourceDir + QStringLiteral("/app/translations/geodemo_en.ts");
  ASSERT_TRUE(Untranslated(committed).isEmpty())
      << Untranslated(committed).join('\n').toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ts = dir.filePath(QStringLiteral("geodemo_en.ts"));
  // lupdate rewrites the file it is given, so it gets a copy and the source tree stays as it was.
  ASSERT_TRUE(QFile::copy(committed, ts));
  QProcess lupdate;
  // Error output joins standard output, so the single readAll below has both for the failure
  // messages.
  lupdate.setProcessChannelMode(QProcess::MergedChannels);
  // Texts gone from the sources are dropped from the copy and no line numbers are written. What is
  // left to find is a marked text without a finished translation.
  lupdate.start(QStringLiteral(GEODEMO_LUPDATE),
                {QStringLiteral("-I"), kSourceDir, QStringLiteral("-no-obsolete"),
                 QStringLiteral("-locations"), QStringLiteral("none"),
                 kSourceDir + QStringLiteral("/app"), QStringLiteral("-ts"), ts});
  // False after two minutes, and also when the program could not be started.
  ASSERT_TRUE(lupdate.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(lupdate.readAll());
  // The exit status comes first, since the exit code means nothing after a crash.
  ASSERT_EQ(lupdate.exitStatus(), QProcess::NormalExit) << output.toStdString();
  ASSERT_EQ(lupdate.exitCode(), 0) << output.toStdString();
  const QStringList missing = Untranslated(ts);
  EXPECT_TRUE(missing.isEmpty()) << "texts without an English translation (run the target "
                                    "update_translations and translate them):\n"
                                 << missing.join('\n').toStdString();
}

TEST(EnglishCatalogue, NamesEveryProviderRegistryText) {
  // The translator is asked directly and not installed, so the other tests still see the source
  // texts.
  QTranslator english;
  ASSERT_TRUE(english.load(QStringLiteral(":/i18n/geodemo_en.qm")));
  for (const geocode::ProviderInfo& row : geocode::Providers()) {
    for (const std::string_view text : {row.Caption, row.StorageTerms, row.MapCredit}) {
      if (text.empty()) continue;
      // translate needs a null-terminated string, which a string_view does not promise.
      const std::string source(text);
      // translate returns an empty string for a text it does not have in this context. The lookup
      // goes by the exact source text, so a changed caption must be changed in the list too.
      EXPECT_FALSE(english.translate(ui::kProviderWordsContext, source.c_str()).isEmpty())
          << row.Id << ": " << source << " (list it in app/ProviderWords.cpp)";
    }
  }
}

TEST(WindowLanguage, IsTheFirstOfTheUsersLanguagesTheWindowSpeaks) {
  using enum ui::WindowLanguage;
  // The order of the list decides, not a preference for one language: de, es, en gives Spanish
  // because es is reached before en. When nothing in the list matches, as with C or an empty list,
  // the answer is Spanish.
  const struct {
    QStringList languages;
    ui::WindowLanguage expected;
  } cases[] = {
      {{"en", "en-Latn-US", "en-US"}, kEnglish},
      {{"en-GB", "en-Latn-GB"}, kEnglish},
      {{"es-ES", "es-Latn-ES", "es"}, kSpanish},
      {{"C"}, kSpanish},
      {{"POSIX"}, kSpanish},
      {{}, kSpanish},
      // A language the window lacks gives way to the next one asked for.
      {{"fr", "fr-FR", "en", "en-US"}, kEnglish},
      {{"de", "es", "en"}, kSpanish},
      {{"fr-FR", "fr"}, kSpanish},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::WindowLanguageFor(c.languages), c.expected)
        << c.languages.join(',').toStdString();
  }
}

// The window's words come from the failure's kind and keep what the user can act on; the
// service's own words stay as it wrote them.
TEST(ErrorWords, SayTheFailureWithItsDetails) {
  using enum geocode::HttpFailure;
  const std::string where = "127.0.0.1:4711";
  // The base pointer keeps the concrete class of the exception, from which the wording is chosen.
  // Times are given in milliseconds and said in seconds: 2500 becomes 2.5 and 30000 becomes 30. A
  // retry wait of 7 is said as 7 s, while -1 adds nothing. Control characters such as \x1b and the
  // newline turn into U+FFFD, but markup stays as plain characters.
  const struct {
    std::shared_ptr<std::exception> error;
    QString expected;
  } cases[] = {
      {std::make_shared<geocode::EHttpError>(kConnect, "could not connect", where),
       QStringLiteral("No se pudo conectar con 127.0.0.1:4711: el servicio no responde o la red "
                      "no llega a él")},
      {std::make_shared<geocode::EHttpError>(kTimeOut, "timed out", where, 2500),
       // The seconds as the user's locale writes them.
       QStringLiteral("127.0.0.1:4711 no respondió en %1 s: vuelva a intentarlo más tarde")
           .arg(QLocale().toString(2.5))},
      {std::make_shared<geocode::EHttpError>(kTimeOut, "timed out", where, 30000),
       QStringLiteral("127.0.0.1:4711 no respondió en 30 s: vuelva a intentarlo más tarde")},
      {std::make_shared<geocode::EHttpError>(kTls, "tls", where),
       QStringLiteral("No se pudo establecer una conexión segura con 127.0.0.1:4711: revise la "
                      "fecha del equipo y los certificados")},
      {std::make_shared<geocode::EHttpError>(kReceive, "closed", where),
       QStringLiteral("Se cortó la conexión con 127.0.0.1:4711 antes de la respuesta: vuelva a "
                      "intentarlo")},
      {std::make_shared<geocode::EHttpStatusError>("HTTP/1.1 503 Service Unavailable", 503, "", -1,
                                                   where),
       QStringLiteral("127.0.0.1:4711 respondió «503 Service Unavailable»")},
      {std::make_shared<geocode::EHttpStatusError>("HTTP/1.1 429 Too Many Requests: too many", 429,
                                                   "", 7, where, "",
                                                   "HTTP/1.1 429 Too Many Requests"),
       QStringLiteral("127.0.0.1:4711 respondió «429 Too Many Requests»: demasiadas consultas; "
                      "vuelva a intentarlo en 7 s")},
      {std::make_shared<geocode::EHttpStatusError>("HTTP/1.1 403 Forbidden: Clave inválida", 403,
                                                   "", -1, where, "Clave <b>inválida</b>\x1b",
                                                   "HTTP/1.1 403 Forbidden"),
       QStringLiteral("127.0.0.1:4711 respondió «403 Forbidden» (Clave <b>inválida</b>\uFFFD)")},
      {std::make_shared<geocode::batch::EBatchStopped>(
           "the service answered OVER_DAILY_LIMIT: quota", "OVER_DAILY_LIMIT", "quota"),
       QStringLiteral("El lote se detuvo: Límite diario superado: ponga una clave en Preferencias "
                      "o cambie de proveedor (quota)")},
      {std::make_shared<geocode::batch::EBatchInterrupted>(), QStringLiteral("Búsqueda cancelada")},
      {std::make_shared<geocode::EServiceError>(u"Nothing found for \"x\"\n"),
       QStringLiteral("El servicio respondió con un error: Nothing found for \"x\"\uFFFD")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ui::ErrorText(*c.error), c.expected) << c.error->what();
  }
  // A batch row's failure, from what it was; how often it was asked again is said too.
  using Kind = ui::BatchRowFailure::Kind;
  // The last two numbers are the retries and the length of the address: 3 adds "tras 3
  // reintento(s)", 0 adds nothing, and 2345 is quoted as the length that passed the limit of 2000.
  const struct {
    ui::BatchRowFailure failure;
    QString expected;
  } rows[] = {
      {{Kind::kRaised,
        std::make_exception_ptr(geocode::EHttpError(kConnect, "could not connect", where)), "", "",
        3, 0},
       QStringLiteral("No se pudo conectar con 127.0.0.1:4711: el servicio no responde o la red "
                      "no llega a él (tras 3 reintento(s))")},
      {{Kind::kStatus, nullptr, "OVER_QUERY_LIMIT", "slow down", 1, 0},
       QStringLiteral("Demasiadas consultas seguidas: espere un poco y vuelva a buscar (slow down) "
                      "(tras 1 reintento(s))")},
      {{Kind::kEmpty, nullptr, "", "", 0, 0}, QStringLiteral("La dirección está vacía")},
      {{Kind::kTooLong, nullptr, "", "", 0, 2345},
       QStringLiteral("La dirección pasa de 2000 caracteres (tiene 2345)")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ui::BatchRowErrorText(r.failure), r.expected) << r.expected.toStdString();
  }
  // The command line's message stays the service's English.
  EXPECT_STREQ(geocode::EServiceError(u"Nothing found").what(),
               "the service reported an error: Nothing found");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Built after GoogleTest has taken its own flags out of argc and argv, and kept alive until the
  // tests have run.
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
