#include "app/batch/BatchModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <algorithm>
#include <utility>

#include "app/PlainText.h"

namespace ui {
namespace {

using geocode::batch::ReviewedRow;
using geocode::batch::RowState;

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Tr(const char* text) { return QCoreApplication::translate("ui::BatchModel", text); }

QString Coordinates(const ReviewedRow& r) {
  if (!r.HasPoint()) return {};
  return QString::number(r.where.Lat, 'f', 5) + QStringLiteral(", ") +
         QString::number(r.where.Lon, 'f', 5);
}

}  // namespace

BatchModel::BatchModel(QObject* parent) : QAbstractTableModel(parent) {}

void BatchModel::Reset(geocode::batch::ReviewedBatch batch) {
  beginResetModel();
  fBatch = std::move(batch);
  fStates.clear();
  fStates.reserve(fBatch.rows.size());
  fAnswered = 0;
  int shown = 0;
  for (const ReviewedRow& r : fBatch.rows) {
    fStates.push_back(r.State());
    if (r.status) {
      ++fAnswered;
      if (shown == static_cast<int>(fStates.size()) - 1) ++shown;
    }
  }
  fShown = shown;
  endResetModel();
  if (fShown > 0) emit RowsChanged(0, fShown - 1);
}

void BatchModel::ShowAll() { Grow(static_cast<int>(fBatch.rows.size()) - 1); }

void BatchModel::Grow(int upTo) {
  if (upTo < fShown) return;
  beginInsertRows(QModelIndex(), fShown, upTo);
  fShown = upTo + 1;
  endInsertRows();
}

const ReviewedRow& BatchModel::Row(int row) const {
  return fBatch.rows.at(static_cast<std::size_t>(row));
}

void BatchModel::ApplyAnswers(const std::vector<BatchAnswer>& answers) {
  if (answers.empty()) return;
  int first = static_cast<int>(fBatch.rows.size());
  int last = -1;
  for (const BatchAnswer& a : answers) {
    if (a.row >= fBatch.rows.size()) continue;
    ReviewedRow& r = fBatch.rows[a.row];
    if (!r.status) ++fAnswered;
    r.SetAnswer(a.outcome.status, a.outcome.error, a.outcome.places);
    fStates[a.row] = r.State();
    first = std::min(first, static_cast<int>(a.row));
    last = std::max(last, static_cast<int>(a.row));
  }
  if (last < 0) return;
  const int wasShown = fShown;
  Grow(last);
  if (first < wasShown) {
    emit dataChanged(index(first, 0), index(std::min(last, wasShown - 1), kColumnCount - 1));
  }
  emit RowsChanged(first, last);
}

void BatchModel::Changed(int first, int last) {
  for (int r = first; r <= last; ++r) {
    fStates[static_cast<std::size_t>(r)] = fBatch.rows[static_cast<std::size_t>(r)].State();
  }
  if (first < fShown) {
    emit dataChanged(index(first, 0), index(std::min(last, fShown - 1), kColumnCount - 1));
  }
  emit RowsChanged(first, last);
}

void BatchModel::Choose(int row, int place) {
  fBatch.rows.at(static_cast<std::size_t>(row)).Choose(place);
  Changed(row, row);
}

void BatchModel::SetManualPoint(int row, double lat, double lon) {
  fBatch.rows.at(static_cast<std::size_t>(row)).SetManualPoint(lat, lon);
  Changed(row, row);
}

void BatchModel::SetFormattedAddress(int row, const QString& address) {
  fBatch.rows.at(static_cast<std::size_t>(row)).formattedAddress = address.toStdString();
  Changed(row, row);
}

void BatchModel::SetAddress(int row, const QString& address) {
  fBatch.rows.at(static_cast<std::size_t>(row)).address = address.toStdString();
  Changed(row, row);
}

int BatchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fShown; }

int BatchModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant BatchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= fShown) return {};
  const ReviewedRow& r = fBatch.rows[static_cast<std::size_t>(index.row())];
  const RowState state = fStates[static_cast<std::size_t>(index.row())];
  if (role == Qt::BackgroundRole) {
    switch (state) {
      case RowState::kDoubtful:
        return QBrush(QColor(255, 236, 179));
      case RowState::kFailed:
        return QBrush(QColor(255, 205, 210));
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole && index.column() == kStatus && !r.error.empty()) {
    return PlainToolTip(PlainOutsideText(FromUtf8(r.error)));
  }
  if (role == Qt::EditRole && index.column() == kAddress) return FromUtf8(r.address);
  if (role == kSortRole) {
    switch (index.column()) {
      case kPlaces:
        return static_cast<qulonglong>(r.PlaceCount());
      case kCoordinates:
        return r.HasPoint() ? QVariant(r.where.Lat) : QVariant(-1000.0);
      case kStatus:
        return static_cast<int>(state) * 1000 + (r.status ? 1 : 0);
      default:
        return data(index, Qt::DisplayRole);
    }
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kAddress:
      return PlainOutsideText(FromUtf8(r.address));
    case kStatus:
      if (!r.status) return Tr("pendiente");
      return PlainOutsideText(FromUtf8(r.status->Text()));
    case kPlaces:
      return r.status ? QVariant(static_cast<qulonglong>(r.PlaceCount())) : QVariant();
    case kPartial:
      if (!r.HasPoint() || r.manual) return {};
      return r.Partial() ? Tr("sí") : Tr("no");
    case kFound:
      return PlainOutsideText(FromUtf8(r.formattedAddress));
    case kCoordinates:
      return Coordinates(r);
    case kSource:
      if (r.manual) return Tr("manual");
      return r.HasPoint() ? Tr("servicio") : QString();
    default:
      return {};
  }
}

QVariant BatchModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const kTitles[kColumnCount] = {
      QT_TRANSLATE_NOOP("ui::BatchModel", "Dirección"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Estado"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Lugares"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Parcial"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Dirección encontrada"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Coordenadas"),
      QT_TRANSLATE_NOOP("ui::BatchModel", "Origen")};
  if (section < 0 || section >= kColumnCount) return {};
  return Tr(kTitles[section]);
}

Qt::ItemFlags BatchModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == kAddress) f |= Qt::ItemIsEditable;
  return f;
}

bool BatchModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != kAddress) return false;
  const QString address = value.toString().trimmed();
  if (address.isEmpty() || address == FromUtf8(Row(index.row()).address)) return false;
  SetAddress(index.row(), address);
  emit AddressEdited(index.row(), address);
  return true;
}

}  // namespace ui
