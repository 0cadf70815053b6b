#include "app/AppSetup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>

#include "rtl/NumberFormat.h"

namespace ui {

WindowLanguage WindowLanguageFor(const QStringList& uiLanguages) {
  for (const QString& name : uiLanguages) {
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) {
      return WindowLanguage::kSpanish;
    }
    const QLocale::Language language = QLocale(name).language();
    if (language == QLocale::English) {
      return WindowLanguage::kEnglish;
    }
    if (language == QLocale::Spanish) {
      return WindowLanguage::kSpanish;
    }
  }
  return WindowLanguage::kSpanish;
}

bool InstallTranslations(WindowLanguage language) {
  auto* app = QCoreApplication::instance();
  auto install = [app](const QString& name, const QLocale& locale, const QString& dir) {
    auto* translator = new QTranslator(app);
    if (!translator->load(locale, name, QStringLiteral("_"), dir)) {
      delete translator;
      return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
  };
  if (language == WindowLanguage::kEnglish) {
    // Qt speaks English untranslated; only the window's texts need the English catalogue.
    return install(QStringLiteral("geodemo"), QLocale(QLocale::English), QStringLiteral(":/i18n"));
  }
  // The window's texts are Spanish as written; Qt's dialogs, buttons and menus follow them, so
  // that a user who asked for no language (C) or one the window lacks sees one language.
  const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QLocale spanish(QLocale::Spanish, QLocale::Spain);
  const bool base = install(QStringLiteral("qt"), spanish, qtDir);
  const bool web = install(QStringLiteral("qtwebengine"), spanish, qtDir);
  return base && web;
}

void SetUpApplication() {
  // Qt takes the C library's locale from the environment; number text in C functions (the JSON
  // library's included) must keep its ".". The user's separator is rtl's own business.
  std::setlocale(LC_NUMERIC, "C");
  QGuiApplication::setDesktopFileName(QStringLiteral("geodemo"));
  // Where QSettings keeps the window's settings (the address history among them).
  QCoreApplication::setOrganizationName(QStringLiteral("geodemo"));
  QCoreApplication::setApplicationName(QStringLiteral("geodemo"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("geodemo")));
  rtl::InitFromUserLocale();
  // A missing catalogue leaves those texts as written; the window works the same.
  InstallTranslations(WindowLanguageFor(QLocale::system().uiLanguages()));
}

}  // namespace ui
