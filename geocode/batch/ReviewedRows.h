#pragma once
// A batch as the window reviews it: every input row with its answer, the place chosen among
// the answer's places (or coordinates set by hand), and whether someone looked at it. Written
// out as CSV (the batch output's columns plus `source`), JSON Lines or GeoJSON, and saved as
// JSON Lines with a first line describing the batch, so that it can be reopened exactly.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/Place.h"
#include "geocode/Status.h"
#include "geocode/text/Csv.h"

namespace geocode::batch {

// What the table filters by, kept per row so that a filter never looks at the places.
enum class RowState { kPending, kFound, kDoubtful, kFailed };

struct ReviewedRow {
  CsvRecord input;
  std::string address;                  // what is asked, UTF-8
  std::optional<ServiceStatus> status;  // none: not asked yet
  std::string error;
  std::shared_ptr<const TObjectList> places;  // every place of the answer
  int chosen = -1;                            // index into places; -1: none
  bool manual = false;                        // coordinates set by hand (a marker moved)
  bool reviewed = false;         // a person chose the place or the point: no longer doubtful
  TGeoGeometry where{};          // of the chosen place, or the manual point
  std::string formattedAddress;  // UTF-8; of the chosen place, or from "¿Qué hay aquí?"

  bool HasPoint() const { return chosen >= 0 || manual; }
  std::size_t PlaceCount() const { return places ? places->size() : 0; }
  const TPlace* ChosenPlace() const;
  // The chosen place matched only part of the address.
  bool Partial() const;
  RowState State() const;
  // "service", "manual", or empty without a point.
  std::string_view Source() const;

  // A fresh answer: its first place is chosen, nothing is reviewed any more.
  void SetAnswer(ServiceStatus newStatus, std::string newError,
                 std::shared_ptr<const TObjectList> newPlaces);
  // Another of the answer's places; raises EGeoCodeError for an index it does not have.
  void Choose(int index);
  // A point set by hand; raises EGeoCodeError for one off the earth.
  void SetManualPoint(double lat, double lon);
};

struct ReviewedBatch {
  std::string provider;  // registry id
  char delimiter = ',';
  std::optional<CsvRecord> header;
  std::vector<std::size_t> addressColumns;  // the cells joined with ", " into the address
  std::vector<ReviewedRow> rows;
};

enum class ReviewedFormat { kCsv, kJsonl, kGeoJson };

// The batch with every row's chosen place, UTF-8. CSV: the input cells, then lat, lon,
// formatted_address, status, places, partial, error, source. JSON Lines: one object a row.
// GeoJSON: one Feature a row with a point. Numbers exact; the service's texts in CSV as
// OutsideCell makes them.
std::string WriteReviewed(const ReviewedBatch& batch, ReviewedFormat format);

// The whole batch (layout, rows, places, choices) as a file the window reopens, and back.
// Reading raises EGeoCodeError naming the line of anything malformed.
std::string SaveReviewed(const ReviewedBatch& batch);
ReviewedBatch ReadReviewed(std::string_view text);

}  // namespace geocode::batch
