#pragma once
// The window's keyboard shortcuts, each with the words that explain it, so that the list F1
// shows is the list that works.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

class ShortcutList {
 public:
  // Shortcuts act anywhere in `window`; what their actions throw is reported (MessageLoop.h).
  explicit ShortcutList(QWidget* window) : fWindow(window) {}

  // `keys` run `action`; the list names them as `shownKeys`, or each of them when empty.
  void Add(const QList<QKeySequence>& keys, const QString& description,
           std::function<void()> action, const QString& shownKeys = {});
  // A line for keys that another part of the window handles itself (Esc during a search).
  void Describe(const QString& shownKeys, const QString& description);

  QWidget& Window() const { return *fWindow; }

  // One line per shortcut: its keys, a tab, what it does.
  QString HelpText() const;
  // Shows the list over the window, keys and descriptions in two aligned columns.
  void ShowHelp() const;

 private:
  struct Entry {
    QString keys;
    QString description;
  };
  QWidget* fWindow;
  std::vector<Entry> fEntries;
};

}  // namespace ui
