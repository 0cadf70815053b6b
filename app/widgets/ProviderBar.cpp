/*
 * Lets the user pick a provider from a combo box and open the preferences with a button. Each
 * combo entry shows a caption but carries the provider's id as its data, and Provider and
 * SetProvider work on that id alone. User choices reach the owner through OnChange, while fSetting
 * keeps changes made by SetProvider silent.
 */
#include "app/widgets/ProviderBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/MessageLoop.h"
#include "app/ProviderWords.h"
#include "app/SettingsStore.h"
#include "geocode/ProviderFactory.h"

namespace ui {

QString ProviderCaption(const std::string& provider) {
  if (const geocode::ProviderInfo* row = geocode::FindProvider(provider)) {
    return ProviderText(row->Caption);
  }
  // An id the registry does not know is shown as it is.
  return QString::fromStdString(provider);
}

ProviderBar::ProviderBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProviderBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  fChoice = new QComboBox(this);
  fChoice->setObjectName(QStringLiteral("cbProvider"));
  fChoice->setToolTip(tr("Proveedor de búsqueda y de mapa"));
  // Photon and Pelias have no public server of ours: listed only when one is set.
  for (const std::string& name :
       geocode::OfferedProviderNames(geocode::ProviderSettingsFromEnv())) {
    fChoice->addItem(ProviderCaption(name), QString::fromStdString(name));
  }
  fChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  row->addWidget(fChoice);
  fPreferences = new QPushButton(tr("Preferencias…"), this);
  fPreferences->setObjectName(QStringLiteral("bPreferences"));
  row->addWidget(fPreferences);
  row->addStretch(1);

  // Connected after the list is filled, because adding the first entry already changes the current
  // index.
  connect(fChoice, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!fSetting && OnChange) {
      ui::Guarded([this] { OnChange(Provider()); });
    }
  });
  connect(fPreferences, &QPushButton::clicked, this, [this] {
    if (OnPreferences) {
      ui::Guarded([this] { OnPreferences(); });
    }
  });
}

std::string ProviderBar::Provider() const {
  return fChoice->currentData().toString().toStdString();
}

void ProviderBar::SetProvider(const std::string& provider) {
  fSetting = true;
  // The change signal runs inside this call, so the flag around it is enough. An id not listed
  // gives index -1: nothing is selected and Provider then returns an empty string.
  fChoice->setCurrentIndex(fChoice->findData(QString::fromStdString(provider)));
  fSetting = false;
}

}  // namespace ui
