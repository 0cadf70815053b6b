/*
 * Edits the Google key and the service addresses and reports what the user changed, without
 * storing any of it here. AddUrl records for each address the field, the text first shown and
 * whether an environment variable sets it; ChangedUrls, ResetToDefaults and accept all work from
 * that list. The caller runs the dialog and, once it is accepted, takes the reset request, the
 * changed addresses and the key action together from Change. The stored key never enters the
 * dialog: the input only tells whether there is one.
 */
#include "app/dialogs/PreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialogs/OfflineDataDialog.h"

namespace ui {

// An empty text is acceptable, so a field may be cleared. Otherwise the text must parse strictly
// as http or https with a host.
bool IsAcceptableUrl(const QString& url) {
  if (url.trimmed().isEmpty()) {
    return true;
  }
  // A tile template's placeholders stand for digits (and {s} for a subdomain letter).
  QString text = url.trimmed();
  // Strict parsing refuses braces, so the known placeholders are filled in first:
  // "{z}/{x}/{y}.png" is checked as "0/0/0.png". Any other placeholder keeps its braces and makes
  // the address invalid. Only this copy is changed, not the field.
  for (const char* p : {"{z}", "{x}", "{y}", "{r}"}) {
    text.replace(QLatin1String(p), QStringLiteral("0"));
  }
  text.replace(QLatin1String("{s}"), QStringLiteral("a"));
  const QUrl parsed(text, QUrl::StrictMode);
  // QUrl lowercases the scheme, so "HTTPS" passes as well.
  return parsed.isValid() && !parsed.host().isEmpty() &&
         (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https"));
}

namespace {

QLabel* Note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

PreferencesDialog::PreferencesDialog(const PreferencesInput& input, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("PreferencesDialog"));
  setWindowTitle(tr("Preferencias"));
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  column->addLayout(form);

  fKey = new QLineEdit(this);
  fKey->setObjectName(QStringLiteral("eKey"));
  fKey->setEchoMode(QLineEdit::Password);
  // Nothing of a stored key goes into the field, not even its length.
  fKey->setPlaceholderText(input.keyStored ? tr("(guardada)") : tr("(ninguna)"));
  fKey->setContextMenuPolicy(Qt::NoContextMenu);
  form->addRow(tr("Clave de Google:"), fKey);
  fForget = new QCheckBox(tr("Olvidar la clave guardada"), this);
  fForget->setObjectName(QStringLiteral("cbForgetKey"));
  // With no key stored the box cannot be ticked, so KeyAction cannot answer Forget.
  fForget->setEnabled(input.keyStored);
  form->addRow(QString(), fForget);
  if (!input.keyFile.isEmpty()) {
    // The desktop keeps no secrets here: the user should know where the key lies instead.
    fKeyFileNote = Note(tr("Sin servicio de secretos del escritorio, la clave queda "
                           "guardada en un archivo solo legible por usted: ") +
                            input.keyFile,
                        this);
    fKeyFileNote->setObjectName(QStringLiteral("lKeyFile"));
    form->addRow(fKeyFileNote);
  }
  if (SettingsStore::Overridden("GEODEMO_API_KEY")) {
    form->addRow(QString(),
                 Note(tr("La clave de GEODEMO_API_KEY tiene prioridad en esta sesión."), this));
  }

  // The order of these calls is the order of the rows, and also the order in which accept checks
  // them.
  AddUrl(*form, tr("Servicio de Google:"), &AppSettings::serviceUrl, input);
  AddUrl(*form, tr("Mapas de Google:"), &AppSettings::mapsUrl, input);
  AddUrl(*form, tr("Nominatim:"), &AppSettings::nominatimUrl, input);
  AddUrl(*form, tr("Teselas del mapa:"), &AppSettings::tileUrl, input);

  fError = new QLabel(this);
  fError->setObjectName(QStringLiteral("lError"));
  fError->setStyleSheet(QStringLiteral("color: #b00020"));
  fError->setTextFormat(Qt::PlainText);
  fError->hide();
  column->addWidget(fError);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("Aceptar"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancelar"));
  fResetButton = buttons->addButton(tr("Restablecer valores"), QDialogButtonBox::ResetRole);
  fResetButton->setObjectName(QStringLiteral("bReset"));
  fResetButton->setToolTip(
      tr("Vuelve a las direcciones de fábrica al aceptar; la clave no cambia."));
  // A button with the reset role triggers neither accepted nor rejected, so it needs its own
  // connection, and pressing it leaves the dialog open.
  connect(fResetButton, &QPushButton::clicked, this, [this] { ResetToDefaults(); });
  // accept is virtual, so this reaches the override below and its checks although it names
  // QDialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* offline = buttons->addButton(tr("Datos sin conexión…"), QDialogButtonBox::ActionRole);
  connect(offline, &QPushButton::clicked, this, [this] { ui::ShowOfflineData(this); });
  column->addWidget(buttons);
  setMinimumWidth(680);  // room for the addresses beside "definido por" notes
}

void PreferencesDialog::AddUrl(QFormLayout& form, const QString& label, UrlField setting,
                               const PreferencesInput& input) {
  const char* variable = SettingsStore::VariableOf(setting);
  // A setting fixed by the environment shows the value in effect; the others show the stored one,
  // which is what an edit would replace.
  const bool fromEnvironment = SettingsStore::Overridden(variable);
  const QString shown =
      QString::fromStdString(fromEnvironment ? input.effective.*setting : input.stored.*setting);
  auto* field = new QLineEdit(shown, this);
  if (!fromEnvironment) {
    form.addRow(label, field);
  } else {
    // Shown for what it is, and never stored: the variable decides for this session only.
    field->setReadOnly(true);
    const QString note = tr("definido por %1").arg(QLatin1String(variable));
    field->setToolTip(note);
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    auto* tag = Note(note, this);
    tag->setWordWrap(false);
    tag->setEnabled(false);
    // As wide as the widest note, so that the fields line up.
    int width = 0;
    // Each tagged row measures the notes of all four settings, not just its own, so every tag
    // comes out equally wide. The label's own font is used, and 2 pixels are added as a margin.
    for (UrlField f : {&AppSettings::serviceUrl, &AppSettings::mapsUrl, &AppSettings::nominatimUrl,
                       &AppSettings::tileUrl}) {
      width = std::max(width,
                       tag->fontMetrics().horizontalAdvance(
                           tr("definido por %1").arg(QLatin1String(SettingsStore::VariableOf(f)))));
    }
    tag->setFixedWidth(width + 2);
    row->addWidget(tag);
    form.addRow(label, row);
  }
  // The text shown is kept as the baseline that ChangedUrls compares with.
  fUrls.push_back({setting, field, shown, fromEnvironment});
}

void PreferencesDialog::ResetToDefaults() {
  // The flag stays set while the dialog lives. Editing a field afterwards does not withdraw the
  // reset but is reported as a change on top of it.
  fReset = true;
  for (Url& u : fUrls) {
    if (!u.fromEnvironment) {
      // The baseline moves along with the field, so a default put here does not count as an edit;
      // the flag alone carries the reset.
      u.shown = QString::fromStdString(SettingsStore::DefaultOf(u.setting));
      u.field->setText(u.shown);
    }
  }
}

std::vector<std::pair<UrlField, std::string>> PreferencesDialog::ChangedUrls() const {
  std::vector<std::pair<UrlField, std::string>> changed;
  for (const Url& u : fUrls) {
    const QString text = u.field->text().trimmed();
    // Surrounding spaces are ignored on both sides, so adding a blank at the end is no change.
    // Clearing a field that showed an address is one, and is reported as an empty string.
    if (!u.fromEnvironment && text != u.shown.trimmed()) {
      changed.emplace_back(u.setting, text.toStdString());
    }
  }
  return changed;
}

PreferencesDialog::KeyChange PreferencesDialog::KeyAction() const {
  // A typed key wins over the tick: with both present the answer is Replace, not Forget.
  if (!fKey->text().isEmpty()) {
    return KeyChange::Replace;
  }
  return fForget->isChecked() ? KeyChange::Forget : KeyChange::Keep;
}

std::string PreferencesDialog::NewKey() const { return fKey->text().trimmed().toStdString(); }

PreferencesChange PreferencesDialog::Change() const {
  // The values are matched to the members of PreferencesChange by position, so this order has to
  // follow its declaration.
  return {ResetRequested(), ChangedUrls(), KeyAction(), NewKey()};
}

void PreferencesDialog::accept() {
  // Stops at the first address that is not acceptable, names it, moves the focus there and returns
  // without closing. QDialog::accept is reached only when every field has passed, so the caller of
  // an accepted dialog gets checked addresses.
  for (const Url& u : fUrls) {
    if (!IsAcceptableUrl(u.field->text())) {
      fError->setText(tr("Dirección no válida (se espera http:// o https://): ") + u.field->text());
      fError->show();
      u.field->setFocus();
      return;
    }
  }
  QDialog::accept();
}

}  // namespace ui
