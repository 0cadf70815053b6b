#pragma once
// What an output of `geocode --batch -o FILE` was written from, kept in a small side file
// FILE.geodemo-resume so that the CSV itself stays a plain CSV. --resume compares it with the
// input at hand: another input of the same shape would otherwise mix two runs in one file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geocode/text/Csv.h"

namespace geocode::batch {

struct InputRecord {
  std::string name;        // the input's full path, or "-" for standard input
  std::uint64_t size = 0;  // bytes
  std::string firstRows;   // a hash of the first rows (the header included), hex
  std::string layout;      // format, delimiter, header and address columns, as one text

  bool operator==(const InputRecord&) const = default;
};

// How many rows the hash takes in: enough to tell two files apart, cheap on any input.
inline constexpr std::size_t kHashedRows = 100;

// The record for an input of `size` bytes whose records (the header first, when it has one)
// are `header` and `rows`.
InputRecord RecordInput(const std::string& name, std::uint64_t size,
                        const std::optional<CsvRecord>& header, const std::vector<CsvRow>& rows,
                        std::string layout);

// The side file's name for an output.
std::string RecordPath(const std::string& output);

// The side file's text, and its reading; ReadRecord raises EGeoCodeError for a text it did not
// write.
std::string RenderRecord(const InputRecord& r);
InputRecord ReadRecord(std::string_view text);

// What differs between the record an output was written with and the input at hand, in words
// ("another file (/a/b.csv)", "its size (120 bytes then, 96 now)"); empty when nothing does.
std::string RecordMismatch(const InputRecord& then, const InputRecord& now);

}  // namespace geocode::batch
