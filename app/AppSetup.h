#pragma once
// What every program that shows the window sets up once its QApplication exists, so that the
// screenshot tool runs the window exactly as the program does.
#include <QStringList>

namespace ui {

// The languages the window speaks. Its own texts are written in Spanish; English is a
// translation.
enum class WindowLanguage { kSpanish, kEnglish };

// The first of the user's languages (most wanted first, as QLocale::uiLanguages gives them)
// that the window speaks; C and POSIX ask for no translation, which is the Spanish the texts are
// written in, and so does a list with neither language.
WindowLanguage WindowLanguageFor(const QStringList& uiLanguages);

// Number text in C functions keeps its "."; settings, history and the icon are the program's;
// the window's texts and Qt's own (dialog buttons, context menus) in the user's language.
void SetUpApplication();

// The translations for `language`, installed into the application once (SetUpApplication does
// it for the user's language). Returns false when one of them could not be loaded.
bool InstallTranslations(WindowLanguage language);

}  // namespace ui
