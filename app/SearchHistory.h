#pragma once
// The addresses the user has searched, most recent first: offered by the address field as a
// drop-down and as completion, kept across runs in the program's settings. Queries only: no
// answer, place or coordinate is ever stored.
#include <QObject>
#include <QStringList>

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace ui {

class SearchHistory final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(SearchHistory)

 public:
  static constexpr int kMaxEntries = 50;

  // Reads the stored history from the application's QSettings.
  explicit SearchHistory(QObject* parent = nullptr);
  ~SearchHistory() override;

  // Puts `address` first (once), drops the oldest beyond kMaxEntries, and stores the list.
  // Blank addresses are not kept.
  void Add(const QString& address);
  // Forgets every address, stored ones included.
  void Clear();
  const QStringList& Entries() const { return fEntries; }

  // Gives `edit` completion from the history, an arrow that drops the whole list down, and
  // "Borrar historial" in its context menu.
  void AttachTo(QLineEdit* edit);
  // Drops the whole list down below the attached field.
  void ShowAll();

 private:
  void Store() const;

  QStringList fEntries;
  QStringListModel* fModel;
  QCompleter* fCompleter;
  QLineEdit* fEdit = nullptr;
};

}  // namespace ui
