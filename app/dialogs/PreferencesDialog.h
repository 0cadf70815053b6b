#pragma once
// "Preferencias…": the Google key and the addresses of the services and of the map tiles. The
// stored key is never put in the dialog: its field stays empty, saying only that one is kept.
// An address an environment variable sets is shown as set by it and cannot be edited, so that
// accepting never stores it.
#include <QDialog>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "app/SettingsStore.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class PreferencesDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PreferencesDialog(const PreferencesInput& input, QWidget* parent = nullptr);

  // The addresses the user changed, the environment's own left out.
  std::vector<std::pair<UrlField, std::string>> ChangedUrls() const;
  // Whether "Restablecer valores" was pressed: the stored addresses go before ChangedUrls.
  bool ResetRequested() const { return fReset; }
  // What to do with the stored key: keep it, replace it by NewKey(), or forget it.
  using KeyChange = ui::KeyChange;
  KeyChange KeyAction() const;
  std::string NewKey() const;
  // All of the above, for SettingsStore::Apply.
  PreferencesChange Change() const;

  QLineEdit* KeyField() const { return fKey; }
  QLineEdit* ServiceField() const { return fUrls[0].field; }
  QLineEdit* MapsField() const { return fUrls[1].field; }
  QLineEdit* NominatimField() const { return fUrls[2].field; }
  QLineEdit* TileField() const { return fUrls[3].field; }
  QCheckBox* ForgetKey() const { return fForget; }
  QPushButton* ResetButton() const { return fResetButton; }
  // The note under the key that says where it is kept, or null with a secret service.
  QLabel* KeyFileNote() const { return fKeyFileNote; }

  void accept() override;

 private:
  struct Url {
    UrlField setting;
    QLineEdit* field;
    QString shown;  // as it was put in the field, to tell what the user changed
    bool fromEnvironment;
  };
  void AddUrl(QFormLayout& form, const QString& label, UrlField setting,
              const PreferencesInput& input);
  void ResetToDefaults();

  QLineEdit* fKey;
  QCheckBox* fForget;
  QLabel* fKeyFileNote = nullptr;
  std::vector<Url> fUrls;
  QPushButton* fResetButton = nullptr;
  bool fReset = false;
  QLabel* fError;
};

// Whether `url` may be a base or tile address: http or https with a host. Empty is allowed
// (the build's default).
bool IsAcceptableUrl(const QString& url);

}  // namespace ui
