/*
 * Binds key sequences to actions on one window and keeps, in the order they were added, the rows
 * that the keyboard help shows. Add does both at once, Describe adds a row alone, and the help
 * text is put together from the rows whenever it is asked for.
 */
#include "app/ShortcutList.h"

#include <QMessageBox>
#include <QShortcut>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <utility>

#include "app/MessageLoop.h"

namespace ui {

void ShortcutList::Add(const QList<QKeySequence>& keys, const QString& description,
                       std::function<void()> action, const QString& shownKeys) {
  // The shortcuts of one call share a single action object, which lives until the last of their
  // connections is gone.
  auto shared = std::make_shared<std::function<void()>>(std::move(action));
  for (const QKeySequence& key : keys) {
    auto* shortcut = new QShortcut(key, fWindow);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, fWindow,
                     [shared] { Guarded([&] { (*shared)(); }); });
  }
  QStringList names;
  for (const QKeySequence& key : keys) {
    names << key.toString(QKeySequence::NativeText);
  }
  fEntries.push_back(
      {shownKeys.isEmpty() ? names.join(QStringLiteral(", ")) : shownKeys, description});
}

void ShortcutList::Describe(const QString& shownKeys, const QString& description) {
  fEntries.push_back({shownKeys, description});
}

QString ShortcutList::HelpText() const {
  QStringList lines;
  for (const Entry& e : fEntries) {
    lines << e.keys + QLatin1Char('\t') + e.description;
  }
  return lines.join(QLatin1Char('\n'));
}

void ShortcutList::ShowHelp() const {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Atajos de teclado"), QString(),
                  QMessageBox::Ok, fWindow);
  box.setObjectName(QStringLiteral("shortcutHelp"));
  // Plain text keeps the tabs and line breaks HelpText() puts in; rich text would fold them into
  // spaces.
  box.setTextFormat(Qt::PlainText);
  box.setText(HelpText());
  box.exec();
}

}  // namespace ui
