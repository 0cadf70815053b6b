/*
 * Builds the settings form and hands back what was entered; it stores nothing itself. After the
 * dialog is accepted the caller reads Urls and KeyAction, and NewKey when the action is Replace.
 * The dialog learns only whether a key is stored, not the key. Closing with the accept button
 * passes through accept, which keeps the dialog open while one of the four addresses is unusable.
 */
#include "app/PreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/OfflineDataDialog.h"

// Blank is allowed. Otherwise the text must be a full http or https address with a host:
// "localhost:8080" is refused, because "localhost" is then read as the scheme.
bool IsAcceptableUrl(const QString& url) {
  if (url.trimmed().isEmpty()) {
    return true;
  }
  // A tile template's placeholders stand for digits (and {s} for a subdomain letter).
  QString text = url.trimmed();
  // Strict parsing rejects braces, so the placeholders are filled in on a copy first; a host
  // "{s}.tiles" is checked as "a.tiles".
  for (const char* p : {"{z}", "{x}", "{y}", "{r}"}) {
    text.replace(QLatin1String(p), QStringLiteral("0"));
  }
  text.replace(QLatin1String("{s}"), QStringLiteral("a"));
  const QUrl parsed(text, QUrl::StrictMode);
  return parsed.isValid() && !parsed.host().isEmpty() &&
         (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

PreferencesDialog::PreferencesDialog(const AppSettings& current, bool keyStored, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreferencesDialog"));
  setWindowTitle(QStringLiteral("Preferencias"));
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  column->addLayout(form);

  fKey = new QLineEdit(this);
  fKey->setObjectName(QStringLiteral("eKey"));
  fKey->setEchoMode(QLineEdit::Password);
  // Nothing of a stored key goes into the field, not even its length.
  fKey->setPlaceholderText(keyStored ? QStringLiteral("(guardada)") : QStringLiteral("(ninguna)"));
  fKey->setContextMenuPolicy(Qt::NoContextMenu);
  form->addRow(QStringLiteral("Clave de Google:"), fKey);
  fForget = new QCheckBox(QStringLiteral("Olvidar la clave guardada"), this);
  fForget->setObjectName(QStringLiteral("cbForgetKey"));
  // There is nothing to forget unless a key is stored.
  fForget->setEnabled(keyStored);
  form->addRow(QString(), fForget);
  if (SettingsStore::Overridden("GEODEMO_API_KEY")) {
    form->addRow(QString(), new QLabel(QStringLiteral("La clave de GEODEMO_API_KEY tiene "
                                                      "prioridad en esta sesión."),
                                       this));
  }

  fService = AddUrl(*form, QStringLiteral("Servicio de Google:"), current.serviceUrl,
                    "GEODEMO_SERVICE_URL");
  fMaps = AddUrl(*form, QStringLiteral("Mapas de Google:"), current.mapsUrl, "GEODEMO_MAPS_URL");
  fNominatim =
      AddUrl(*form, QStringLiteral("Nominatim:"), current.nominatimUrl, "GEODEMO_NOMINATIM_URL");
  fTiles = AddUrl(*form, QStringLiteral("Teselas del mapa:"), current.tileUrl, "GEODEMO_TILE_URL");

  fError = new QLabel(this);
  fError->setObjectName(QStringLiteral("lError"));
  fError->setStyleSheet(QStringLiteral("color: #b00020"));
  // accept puts the user's own input in this label, where it must not be read as markup.
  fError->setTextFormat(Qt::PlainText);
  fError->hide();
  column->addWidget(fError);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  // accept is virtual, so this connection reaches the checking version below.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The action role neither accepts nor rejects, so this dialog stays open behind the offline
  // data.
  auto* offline =
      buttons->addButton(QStringLiteral("Datos sin conexión…"), QDialogButtonBox::ActionRole);
  connect(offline, &QPushButton::clicked, this, [this] { ui::ShowOfflineData(this); });
  column->addWidget(buttons);
  setMinimumWidth(480);
}

// An environment variable that overrides the setting is only mentioned in the tooltip; the field
// stays editable.
QLineEdit* PreferencesDialog::AddUrl(QFormLayout& form, const QString& label,
                                     const std::string& value, const char* variable) {
  auto* field = new QLineEdit(QString::fromStdString(value), this);
  if (SettingsStore::Overridden(variable)) {
    field->setToolTip(
        QStringLiteral("%1 tiene prioridad en esta sesión.").arg(QLatin1String(variable)));
  }
  form.addRow(label, field);
  return field;
}

// Starts from a default AppSettings, not from the one the dialog was given: only the four
// addresses are filled in, and a blank field gives an empty string.
AppSettings PreferencesDialog::Urls() const {
  AppSettings s;
  s.serviceUrl = fService->text().trimmed().toStdString();
  s.mapsUrl = fMaps->text().trimmed().toStdString();
  s.nominatimUrl = fNominatim->text().trimmed().toStdString();
  s.tileUrl = fTiles->text().trimmed().toStdString();
  return s;
}

// Typed text wins over the box: a new key with "forget" ticked still means Replace. An untouched
// field and box keep the stored key.
PreferencesDialog::KeyChange PreferencesDialog::KeyAction() const {
  if (!fKey->text().isEmpty()) {
    return KeyChange::Replace;
  }
  return fForget->isChecked() ? KeyChange::Forget : KeyChange::Keep;
}

// Trimmed, so that a space or line end pasted along with the key does not become part of it.
std::string PreferencesDialog::NewKey() const { return fKey->text().trimmed().toStdString(); }

void PreferencesDialog::accept() {
  // Stops at the first bad address in form order, names it and moves the focus there; returning
  // without the base call is what keeps the dialog open.
  for (QLineEdit* field : {fService, fMaps, fNominatim, fTiles}) {
    if (!IsAcceptableUrl(field->text())) {
      fError->setText(QStringLiteral("Dirección no válida (se espera http:// o https://): ") +
                      field->text());
      fError->show();
      field->setFocus();
      return;
    }
  }
  QDialog::accept();
}
