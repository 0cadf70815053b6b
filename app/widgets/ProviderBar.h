#pragma once
// The provider in use, always in view beside "Buscar", and changed with two clicks; with the
// way to the preferences next to it.
#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QPushButton;

namespace ui {

class ProviderBar : public QWidget {
  Q_OBJECT
 public:
  explicit ProviderBar(QWidget* parent = nullptr);

  // The provider shown: a registry id.
  std::string Provider() const;
  // Shows `provider` without raising OnChange.
  void SetProvider(const std::string& provider);

  QComboBox* Choice() const { return fChoice; }
  QPushButton* PreferencesButton() const { return fPreferences; }

  // The user chose another provider.
  std::function<void(const std::string& provider)> OnChange;
  std::function<void()> OnPreferences;

 private:
  QComboBox* fChoice;
  QPushButton* fPreferences;
  bool fSetting = false;
};

// The name the window shows for a provider.
QString ProviderCaption(const std::string& provider);

}  // namespace ui
