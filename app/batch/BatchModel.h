#pragma once
// The rows of a batch for the table and the map: the reviewed batch itself, shown up to the
// last row answered (the runner answers in row order), with each row's state kept beside it so
// that filtering never looks at the places. Rows are added in bunches.
#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/batch/BatchRun.h"
#include "app/map/BatchMapLayer.h"
#include "geocode/batch/ReviewedRows.h"

namespace ui {

class BatchModel final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(BatchModel)

 public:
  enum Column { kAddress, kStatus, kPlaces, kPartial, kFound, kCoordinates, kSource, kColumnCount };
  // What the proxy sorts by: numbers as numbers.
  static constexpr int kSortRole = Qt::UserRole + 1;

  explicit BatchModel(QObject* parent = nullptr);

  // A new batch; rows already answered (a reopened one) are shown at once, the others as
  // their answers come.
  void Reset(geocode::batch::ReviewedBatch batch);
  void ApplyAnswers(const std::vector<BatchAnswer>& answers);
  // A reopened batch shows every row, answered or not.
  void ShowAll();

  const geocode::batch::ReviewedBatch& Batch() const { return fBatch; }
  const geocode::batch::ReviewedRow& Row(int row) const;
  geocode::batch::RowState State(int row) const { return fStates[static_cast<std::size_t>(row)]; }
  // How the row's marker is drawn; none for a row not answered yet.
  std::optional<BatchMark> Mark(int row) const;
  // The colour of a mark, the same on the map and in the table.
  static QColor MarkColour(BatchMark mark);
  // Why the row has no place, in the window's words; empty when it has one.
  QString ErrorWords(int row) const;
  // To be asked when the batch goes on: never answered, or the lookup failed and no point was
  // set by hand.
  bool ToAsk(int row) const;
  std::size_t Answered() const { return fAnswered; }
  std::size_t Total() const { return fBatch.rows.size(); }

  // The corrections; each raises what the row refuses and tells RowChanged.
  void Choose(int row, int place);
  void SetManualPoint(int row, double lat, double lon);
  void SetFormattedAddress(int row, const QString& address);
  void SetAddress(int row, const QString& address);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The address column takes a new address: AddressEdited asks it again.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  // Rows [first, last] changed or appeared: the map redraws them.
  void RowsChanged(int first, int last);
  void AddressEdited(int row, const QString& address);

 private:
  void Changed(int first, int last);
  void Grow(int upTo);

  geocode::batch::ReviewedBatch fBatch;
  std::vector<geocode::batch::RowState> fStates;
  // Why rows failed in this session; a reopened row has only its stored text.
  std::unordered_map<std::size_t, std::shared_ptr<const BatchRowFailure>> fFailures;
  int fShown = 0;
  std::size_t fAnswered = 0;
};

}  // namespace ui
