#pragma once
// A locale of the C library for one thread at a time, for libgeonames' translations: the
// process's own locale is never changed. And the languages the library's names are read in.
#include <locale.h>

#include <string>
#include <utility>

namespace geocode::cityindex {

// The thread's locale for the life of the object; the process's stays as it is.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t l) : fPrevious(uselocale(l)) {}
  ~ThreadLocale() { uselocale(fPrevious); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t fPrevious;
};

class Locale {
 public:
  explicit Locale(locale_t l) : fLocale(l) {}
  ~Locale() {
    if (fLocale != nullptr) freelocale(fLocale);
  }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  locale_t Get() const { return fLocale; }

 private:
  locale_t fLocale;
};

// The languages the library's names are read in for these locales, as CityIndex takes them:
// each empty for an empty, "C" or "POSIX" locale or one not installed, the second also when it
// is the first's language.
std::pair<std::string, std::string> ReadLanguages(const std::string& locale,
                                                  const std::string& alsoLocale);

}  // namespace geocode::cityindex
