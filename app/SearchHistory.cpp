/*
 * Keeps the list of searched addresses and offers it in a line edit. The string list is the master
 * copy: each change goes to it first, then to the model the completer reads, then to QSettings. A
 * change that skips the model would leave the drop-down showing old entries.
 */
#include "app/SearchHistory.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QStringListModel>
#include <QStyle>
#include <memory>

namespace ui {
namespace {

const QString& SettingsKey() {
  static const QString key = QStringLiteral("history/addresses");
  return key;
}

// The field's own context menu, with "Borrar historial" below the editing entries.
class HistoryMenuFilter final : public QObject {
 public:
  // The filter is a child of the field and is deleted with it; the history is merely pointed to.
  HistoryMenuFilter(QLineEdit* edit, SearchHistory* history)
      : QObject(edit), fEdit(edit), fHistory(history) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != fEdit || event->type() != QEvent::ContextMenu) {
      return QObject::eventFilter(watched, event);
    }
    // The caller owns the standard menu. It is built anew at each request, so the clear entry is
    // enabled according to the history at that moment.
    std::unique_ptr<QMenu> menu(fEdit->createStandardContextMenu());
    menu->addSeparator();
    QAction* clear = menu->addAction(SearchHistory::tr("Borrar historial"));
    clear->setEnabled(!fHistory->Entries().isEmpty());
    QObject::connect(clear, &QAction::triggered, fHistory, &SearchHistory::Clear);
    menu->exec(static_cast<QContextMenuEvent*>(event)->globalPos());
    // Reports the event as handled, otherwise the field would open its own menu after this one.
    return true;
  }

 private:
  QLineEdit* fEdit;
  SearchHistory* fHistory;
};

}  // namespace

SearchHistory::SearchHistory(QObject* parent)
    : QObject(parent),
      fModel(new QStringListModel(this)),
      fCompleter(new QCompleter(fModel, this)) {
  const QSettings settings;
  // Stored data is filtered again on reading: blanks, repeats and entries past the limit are
  // dropped, the first occurrence staying in place. A stored A, B, A loads as A, B.
  for (const QString& entry : settings.value(SettingsKey()).toStringList()) {
    if (!entry.trimmed().isEmpty() && !fEntries.contains(entry) && fEntries.size() < kMaxEntries) {
      fEntries.append(entry);
    }
  }
  fModel->setStringList(fEntries);
  fCompleter->setCaseSensitivity(Qt::CaseInsensitive);
  fCompleter->setFilterMode(Qt::MatchContains);
  fCompleter->setMaxVisibleItems(12);
}

SearchHistory::~SearchHistory() = default;

void SearchHistory::Add(const QString& address) {
  if (address.trimmed().isEmpty()) {
    return;
  }
  // Removing before prepending moves a repeated address to the front: with A, B, C, adding C gives
  // C, A, B. The match is exact, so a different case or an extra space makes a separate entry.
  fEntries.removeAll(address);
  fEntries.prepend(address);
  while (fEntries.size() > kMaxEntries) {
    fEntries.removeLast();
  }
  fModel->setStringList(fEntries);
  Store();
}

void SearchHistory::Clear() {
  fEntries.clear();
  fModel->setStringList(fEntries);
  Store();
}

void SearchHistory::Store() const {
  QSettings settings;
  // An empty history removes the settings key instead of storing an empty list.
  if (fEntries.isEmpty()) {
    settings.remove(SettingsKey());
  } else {
    settings.setValue(SettingsKey(), fEntries);
  }
  settings.sync();
}

void SearchHistory::AttachTo(QLineEdit* edit) {
  fEdit = edit;
  edit->setCompleter(fCompleter);
  QAction* dropDown = edit->addAction(edit->style()->standardIcon(QStyle::SP_ArrowDown),
                                      QLineEdit::TrailingPosition);
  dropDown->setObjectName(QStringLiteral("historyDropDown"));
  dropDown->setToolTip(tr("Direcciones buscadas"));
  connect(dropDown, &QAction::triggered, this, &SearchHistory::ShowAll);
  edit->installEventFilter(new HistoryMenuFilter(edit, this));
}

void SearchHistory::ShowAll() {
  if (fEdit == nullptr || fEntries.isEmpty()) {
    return;
  }
  fEdit->setFocus();
  // Every entry, whatever the field holds: the prefix decides only what completion offers.
  fCompleter->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  fCompleter->setCompletionPrefix(QString());
  fCompleter->complete();
  // Back to filtered completion, so that what is typed next narrows the list again.
  fCompleter->setCompletionMode(QCompleter::PopupCompletion);
}

}  // namespace ui
