/*
 * Binds key sequences to actions in one window and keeps the text that explains them. Adding a
 * shortcut creates the working key and its help entry in one step, while describing one records
 * only the entry. Both forms of the help read the same entries, in the order they were added.
 */
#include "app/dialogs/ShortcutList.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <utility>

#include "app/MessageLoop.h"

namespace ui {

void ShortcutList::Add(const QList<QKeySequence>& keys, const QString& description,
                       std::function<void()> action, const QString& shownKeys) {
  // All keys of one call share this single copy of the action, so any state it carries is common
  // to them.
  auto shared = std::make_shared<std::function<void()>>(std::move(action));
  for (const QKeySequence& key : keys) {
    // The window is the parent and owns the shortcut, so the keys go on working even after this
    // list is destroyed.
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
  // The dialog lives on the stack and owns its children, which go with it when exec returns.
  QDialog box(fWindow);
  box.setObjectName(QStringLiteral("shortcutHelp"));
  box.setWindowTitle(QCoreApplication::translate("ui::ShortcutList", "Atajos de teclado"));
  auto* column = new QVBoxLayout(&box);
  // A grid, not tabs in a text: tab stops fall wherever the proportional font puts them.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(16);
  column->addLayout(grid);
  int row = 0;
  for (const Entry& e : fEntries) {
    for (int col = 0; col < 2; ++col) {
      auto* label = new QLabel(col == 0 ? e.keys : e.description, &box);
      // Plain text shows a "<" in a key name as it is, not as markup.
      label->setTextFormat(Qt::PlainText);
      grid->addWidget(label, row, col, Qt::AlignLeft | Qt::AlignTop);
    }
    ++row;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  buttons->button(QDialogButtonBox::Ok)
      ->setText(QCoreApplication::translate("ui::ShortcutList", "Aceptar"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  column->addWidget(buttons);
  box.exec();
}

}  // namespace ui
