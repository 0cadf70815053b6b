#pragma once
// A locale of the C library for one thread at a time, for libgeonames' translations: the
// process's own locale is never changed.
#include <locale.h>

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

}  // namespace geocode::cityindex
