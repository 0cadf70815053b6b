#pragma once
// Where the Google API key is kept: the desktop's secret store. Only when no secret service
// runs does the key go to a plain file, one that only the user may read (mode 0600).
#include <QString>
#include <string>

namespace ui {

class KeyStore {
 public:
  enum class Backend {
    Auto,         // the secret service when one runs, else the file
    FallbackFile  // the file only
  };

  // `fallbackFile`: the file used when no secret service runs; by default one beside the
  // program's other settings.
  explicit KeyStore(QString fallbackFile = DefaultFallbackFile(), Backend backend = Backend::Auto);

  static QString DefaultFallbackFile();
  const QString& FallbackFile() const { return fFallbackFile; }
  // Whether a secret service answers on the session bus.
  static bool SecretServiceRuns();

  // The stored key, or empty when none is stored. Raises rtl::Exception when the store
  // fails (its message never holds the key).
  std::string Read() const;
  // Stores `key`; an empty key removes the stored one.
  void Write(const std::string& key) const;
  // Whether the key goes to FallbackFile(): no secret service runs, or none is wanted.
  bool UsesFile() const;

 private:
  QString fFallbackFile;
  Backend fBackend;
};

}  // namespace ui
