#pragma once
// "Preferencias…": the Google key and the addresses of the services and of the map tiles. The
// stored key is never put in the dialog: its field stays empty, saying only that one is kept.
#include <QDialog>
#include <string>

#include "app/SettingsStore.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class PreferencesDialog : public QDialog {
 public:
  // `current` gives the URLs shown; its key is not used beyond knowing whether one is stored.
  PreferencesDialog(const AppSettings& current, bool keyStored, QWidget* parent = nullptr);

  // The URLs as edited.
  AppSettings Urls() const;
  // What to do with the stored key: keep it, replace it by NewKey(), or forget it.
  enum class KeyChange { Keep, Replace, Forget };
  KeyChange KeyAction() const;
  std::string NewKey() const;

  QLineEdit* KeyField() const { return fKey; }
  QLineEdit* ServiceField() const { return fService; }
  QLineEdit* MapsField() const { return fMaps; }
  QLineEdit* NominatimField() const { return fNominatim; }
  QLineEdit* TileField() const { return fTiles; }
  QCheckBox* ForgetKey() const { return fForget; }

  void accept() override;

 private:
  QLineEdit* AddUrl(class QFormLayout& form, const QString& label, const std::string& value,
                    const char* variable);

  QLineEdit* fKey;
  QCheckBox* fForget;
  QLineEdit* fService = nullptr;
  QLineEdit* fMaps = nullptr;
  QLineEdit* fNominatim = nullptr;
  QLineEdit* fTiles = nullptr;
  QLabel* fError;
};

// Whether `url` may be a base or tile address: http or https with a host. Empty is allowed
// (the build's default).
bool IsAcceptableUrl(const QString& url);
