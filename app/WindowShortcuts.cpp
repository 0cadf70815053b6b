/*
 * Ties the window's key combinations to the callbacks in WindowActions and gives the shortcut list
 * the words to show for them. Keys with an action go through Add together with their words, while
 * Return and Escape are just described, since nothing here binds them. Ctrl+1 to Ctrl+9 get a
 * QShortcut apiece but share a single line of text.
 */
#include "app/WindowShortcuts.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QShortcut>
#include <QString>
#include <QWidget>

#include "app/MessageLoop.h"
#include "app/dialogs/ShortcutList.h"

namespace ui {

void InstallWindowShortcuts(ShortcutList& keys, const WindowActions& actions) {
  const auto shown = [](const QKeySequence& k) { return k.toString(QKeySequence::NativeText); };
  keys.Describe(
      shown(QKeySequence(Qt::Key_Return)),
      QCoreApplication::translate("ui::WindowShortcuts", "En el campo de la dirección: buscarla"));
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_L)},
           QCoreApplication::translate("ui::WindowShortcuts", "Ir al campo de la dirección"),
           actions.focusAddress);
  keys.Add({QKeySequence(Qt::ALT | Qt::Key_Down)},
           QCoreApplication::translate("ui::WindowShortcuts", "Ver las direcciones buscadas"),
           actions.showHistory);
  // Filled before the shortcuts are made, because the loop below and the described range after it
  // both read it: entry n - 1 holds Ctrl+n.
  QList<QKeySequence> tabKeys;
  for (int n = 1; n <= 9; ++n) {
    tabKeys << QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + n));
  }
  for (int n = 1; n <= 9; ++n) {
    auto* shortcut = new QShortcut(tabKeys[n - 1], &keys.Window());
    // The callback is copied into the handler, so `actions` may be gone by the time a key is
    // pressed. Places count from zero: Ctrl+3 calls select(2).
    QObject::connect(shortcut, &QShortcut::activated, shortcut,
                     [select = actions.selectPlace, n] { Guarded([&] { select(n - 1); }); });
  }
  // One line stands for nine keys: the first and the last, joined by an ellipsis (U+2026).
  keys.Describe(shown(tabKeys.front()) + QChar(0x2026) + shown(tabKeys.back()),
                QCoreApplication::translate("ui::WindowShortcuts", "Elegir el resultado 1 a 9"));
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_0)},
           QCoreApplication::translate("ui::WindowShortcuts", "Todos los resultados a la vista"),
           actions.fitToResults);
  keys.Add(
      {QKeySequence::Copy},
      QCoreApplication::translate("ui::WindowShortcuts",
                                  "Copiar las coordenadas del resultado elegido (en el campo de la "
                                  "dirección, el texto elegido)"),
      actions.copy);
  keys.Describe(
      shown(QKeySequence(Qt::Key_Escape)),
      QCoreApplication::translate("ui::WindowShortcuts", "Cancelar la búsqueda en curso"));
  keys.Add({QKeySequence(Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_Question)},
           QCoreApplication::translate("ui::WindowShortcuts", "Esta lista de atajos"),
           [&keys] { keys.ShowHelp(); });
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_Q)},
           QCoreApplication::translate("ui::WindowShortcuts", "Cerrar la ventana"), actions.close);
}

}  // namespace ui
