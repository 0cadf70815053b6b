/*
 * Serves a batch of addresses as table rows and keeps the table and the map in step as answers and
 * corrections come in. A change goes into fBatch first, then the row's state is worked out again
 * into fStates, and last the views hear of it through dataChanged and the map through RowsChanged.
 * fStates runs parallel to fBatch.rows, and fFailures holds the reasons of rows that failed in
 * this session. fShown is the number of leading rows the views know of, so rows past it can change
 * without dataChanged.
 */
#include "app/batch/BatchModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <utility>

#include "app/ErrorWords.h"
#include "app/PlainText.h"
#include "app/StatusWords.h"
#include "rtl/Utf8.h"

namespace ui {
namespace {

using geocode::batch::ReviewedRow;
using geocode::batch::RowState;

QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString Tr(const char* text) { return QCoreApplication::translate("ui::BatchModel", text); }

// Five decimals are about a metre on the ground. A row without a point gives an empty text, not
// "0, 0".
QString Coordinates(const ReviewedRow& r) {
  if (!r.HasPoint()) return {};
  return QString::number(r.where.Lat, 'f', 5) + QStringLiteral(", ") +
         QString::number(r.where.Lon, 'f', 5);
}

// A dot of the mark's colour: it stays in sight when the row is selected, where a background
// is painted over by the selection.
QIcon MarkIcon(BatchMark mark) {
  // Drawn once, at the first call, and shared from then on: a QPixmap needs the GUI application to
  // exist, so this can't be built at namespace level. The mark's value is the index, so the size
  // here and the loop's limit must grow with BatchMark.
  static const std::array<QIcon, 4> kIcons = [] {
    std::array<QIcon, 4> icons;
    for (int m = 0; m < 4; ++m) {
      QPixmap dot(12, 12);
      dot.fill(Qt::transparent);
      QPainter p(&dot);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(255, 255, 255), 1.5));
      p.setBrush(BatchModel::MarkColour(static_cast<BatchMark>(m)));
      p.drawEllipse(QRectF(1, 1, 10, 10));
      // Painting has to end before the pixmap is copied into the icon.
      p.end();
      // Not tinted by the selection's colour, as a selected icon is by default.
      QIcon icon(dot);
      icon.addPixmap(dot, QIcon::Selected);
      icons[static_cast<std::size_t>(m)] = icon;
    }
    return icons;
  }();
  return kIcons[static_cast<std::size_t>(mark)];
}

}  // namespace

BatchModel::BatchModel(QObject* parent) : QAbstractTableModel(parent) {}

// Takes the batch over and rebuilds what is derived from it between beginResetModel and
// endResetModel, so that no view reads it half filled.
void BatchModel::Reset(geocode::batch::ReviewedBatch batch) {
  beginResetModel();
  fBatch = std::move(batch);
  fFailures.clear();
  fStates.clear();
  fStates.reserve(fBatch.rows.size());
  fAnswered = 0;
  int shown = 0;
  for (const ReviewedRow& r : fBatch.rows) {
    fStates.push_back(r.State());
    if (r.status) {
      ++fAnswered;
      // Counts just the unbroken run of answered rows at the start. With rows 0, 1 and 3 answered,
      // row 3 finds shown at 2 instead of 3 and leaves it there: fShown becomes 2 while fAnswered
      // becomes 3.
      if (shown == static_cast<int>(fStates.size()) - 1) ++shown;
    }
  }
  fShown = shown;
  endResetModel();
  // Sent after the reset has ended, so that a listener reading rows finds the new batch. Answered
  // rows beyond the first gap are not announced here.
  if (fShown > 0) emit RowsChanged(0, fShown - 1);
}

// An empty batch asks for row -1, which Grow ignores.
void BatchModel::ShowAll() { Grow(static_cast<int>(fBatch.rows.size()) - 1); }

// `upTo` is the last row to show, counted from zero. The table only grows here; a row already
// shown makes the call do nothing, so the begin/end pair never gets an empty range.
void BatchModel::Grow(int upTo) {
  if (upTo < fShown) return;
  beginInsertRows(QModelIndex(), fShown, upTo);
  fShown = upTo + 1;
  endInsertRows();
}

// Throws std::out_of_range for a row outside the batch, where State reads without a check.
const ReviewedRow& BatchModel::Row(int row) const {
  return fBatch.rows.at(static_cast<std::size_t>(row));
}

// Stores a bunch of answers and then tells the views once for the whole span from the lowest to
// the highest row, which may take in rows that did not change.
void BatchModel::ApplyAnswers(const std::vector<BatchAnswer>& answers) {
  if (answers.empty()) return;
  int first = static_cast<int>(fBatch.rows.size());
  int last = -1;
  for (const BatchAnswer& a : answers) {
    if (a.row >= fBatch.rows.size()) continue;
    ReviewedRow& r = fBatch.rows[a.row];
    // Looked at before SetAnswer fills the status: a row asked again already has one and must not
    // be counted twice.
    if (!r.status) ++fAnswered;
    r.SetAnswer(a.outcome.status, a.outcome.error, a.outcome.places);
    fStates[a.row] = r.State();
    if (a.failure) {
      fFailures[a.row] = a.failure;
    } else {
      // A reason left from an earlier try would otherwise still be shown by ErrorWords.
      fFailures.erase(a.row);
    }
    first = std::min(first, static_cast<int>(a.row));
    last = std::max(last, static_cast<int>(a.row));
  }
  if (last < 0) return;
  // Rows new to the views are inserted, the older ones reported as changed. With 10 rows shown and
  // answers for rows 8 to 12, Grow inserts 10 to 12 and dataChanged covers 8 and 9.
  const int wasShown = fShown;
  Grow(last);
  if (first < wasShown) {
    emit dataChanged(index(first, 0), index(std::min(last, wasShown - 1), kColumnCount - 1));
  }
  emit RowsChanged(first, last);
}

// The common end of the corrections: the row is altered first, then its state is refreshed here
// before the signals go out, because the filter and the cells read fStates. The signal for the
// table is cut at fShown; the one for the map is not.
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

// A point set by hand wins over the state. Row comes first and throws for a bad number before
// State can index with it.
std::optional<BatchMark> BatchModel::Mark(int row) const {
  const ReviewedRow& r = Row(row);
  if (r.manual) return BatchMark::kManual;
  switch (State(row)) {
    case RowState::kFound:
      return BatchMark::kFound;
    case RowState::kDoubtful:
      return BatchMark::kDoubtful;
    case RowState::kFailed:
      return BatchMark::kFailed;
    case RowState::kPending:
      break;
  }
  return std::nullopt;
}

QColor BatchModel::MarkColour(BatchMark mark) {
  // The map page draws its markers in these (batch-layer.js).
  switch (mark) {
    case BatchMark::kFound:
      return {0x2e, 0x7d, 0x32};
    case BatchMark::kDoubtful:
      return {0xf9, 0xa8, 0x25};
    case BatchMark::kFailed:
      return {0xc6, 0x28, 0x28};
    case BatchMark::kManual:
      return {0x15, 0x65, 0xc0};
  }
  return {};
}

// Tries the most precise source first: the failure kept from this session, then the service's
// status with its error text, then the stored text of a failed lookup, which is what a reopened
// batch has.
QString BatchModel::ErrorWords(int row) const {
  const ReviewedRow& r = Row(row);
  if (!r.status || r.HasPoint()) return {};
  if (const auto it = fFailures.find(static_cast<std::size_t>(row)); it != fFailures.end()) {
    return BatchRowErrorText(*it->second);
  }
  if (!r.status->IsLookupFailure()) {
    // The service's own words are shown as it wrote them.
    return LookupStatusText(rtl::DecodeUtf8(r.status->Text()), rtl::DecodeUtf8(r.error));
  }
  return PlainOutsideText(FromUtf8(r.error));
}

// A row whose status is not a lookup failure is left alone even when it has no point.
bool BatchModel::ToAsk(int row) const {
  const ReviewedRow& r = Row(row);
  return !r.status || (r.status->IsLookupFailure() && !r.manual);
}

int BatchModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fShown; }

int BatchModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

// Reads the kept state instead of working it out from the places, since views call this for every
// cell they paint.
QVariant BatchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= fShown) return {};
  const ReviewedRow& r = fBatch.rows[static_cast<std::size_t>(index.row())];
  const RowState state = fStates[static_cast<std::size_t>(index.row())];
  // Light tints of the map's colours, with dark text on them whatever the desktop's theme.
  const bool tinted = state == RowState::kDoubtful || state == RowState::kFailed;
  if (role == Qt::BackgroundRole) {
    if (!tinted) return {};
    return QBrush(state == RowState::kDoubtful ? QColor(255, 236, 179) : QColor(255, 205, 210));
  }
  if (role == Qt::ForegroundRole) return tinted ? QBrush(QColor(32, 33, 36)) : QVariant();
  if (role == Qt::DecorationRole && index.column() == kStatus) {
    const std::optional<BatchMark> mark = Mark(index.row());
    return mark ? QVariant(MarkIcon(*mark)) : QVariant();
  }
  if (role == Qt::ToolTipRole && (index.column() == kStatus || index.column() == kFound)) {
    const QString words = ErrorWords(index.row());
    return words.isEmpty() ? QVariant() : QVariant(PlainToolTip(words));
  }
  if (role == Qt::EditRole && index.column() == kAddress) return FromUtf8(r.address);
  if (role == kSortRole) {
    switch (index.column()) {
      case kPlaces:
        return static_cast<qulonglong>(r.PlaceCount());
      case kCoordinates:
        // Sorts by latitude; -1000 lies below any real one (-90 at the least), so rows without a
        // point come together at one end.
        return r.HasPoint() ? QVariant(r.where.Lat) : QVariant(-1000.0);
      case kStatus:
        // The state is the main key and having an answer breaks ties: the factor of 1000 keeps the
        // added 1 from reaching the next state.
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
      // Says nothing for a manual point, as the service's partial match no longer describes it.
      if (!r.HasPoint() || r.manual) return {};
      return r.Partial() ? Tr("sí") : Tr("no");
    case kFound:
      return r.HasPoint() ? PlainOutsideText(FromUtf8(r.formattedAddress))
                          : ErrorWords(index.row());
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
  // The proxy passes the source row as the section, so the number stays that of the input row when
  // the table is sorted.
  if (orientation == Qt::Vertical) return section + 1;
  // Must stay in the order of Column, which indexes it. The texts are only marked here and
  // translated at each call.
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
  // An empty or unchanged address is refused, so closing the editor without a real edit does not
  // set off a lookup.
  if (address.isEmpty() || address == FromUtf8(Row(index.row()).address)) return false;
  SetAddress(index.row(), address);
  emit AddressEdited(index.row(), address);
  return true;
}

}  // namespace ui
