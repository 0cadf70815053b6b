/*
 * Settles which languages names can be read in: a language counts only when the C library can open
 * its locale, which is tried here and released at once.
 */
#include "geocode/providers/gazetteer/Locales.h"

#include "geocode/Settings.h"

namespace geocode::cityindex {

std::pair<std::string, std::string> ReadLanguages(const std::string& locale,
                                                  const std::string& alsoLocale) {
  std::pair<std::string, std::string> out;
  const std::string language = LocaleLanguage(locale);
  if (!language.empty()) {
    const Locale l(newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), nullptr));
    if (l.Get() != nullptr) out.first = language;
  }
  const std::string also = LocaleLanguage(alsoLocale);
  // Compared with what was accepted, so a language whose first locale failed to open can still
  // come in through the second.
  if (!also.empty() && also != out.first) {
    const Locale l(newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, alsoLocale.c_str(), nullptr));
    if (l.Get() != nullptr) out.second = also;
  }
  return out;
}

}  // namespace geocode::cityindex
