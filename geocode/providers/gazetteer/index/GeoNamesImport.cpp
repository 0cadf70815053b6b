/*
 * Reads GeoNames text files, plain or zipped, into the offline index. ImportGeoNames opens the
 * file as a Lines, takes the layout from the first row that holds data, and passes the rows, split
 * at their tabs, to ImportRow, which checks the columns and hands entries or names to one
 * SourceWriter. Commit comes after the last row, so a malformed row, a read error or a
 * cancellation throws before it. Country and admin1 files belong before the places that look their
 * names up, and alternate names after the places, which is the order ImportOrder gives.
 */
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "geocode/providers/gazetteer/index/Import.h"

namespace gazetteer {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The lines of a plain file or of the text members of a zip archive, with the name and line
// number to blame.
class Lines {
 public:
  virtual ~Lines() = default;
  // Puts the next line, without its line ending, into line; false at the end of the text, while a
  // failed read throws.
  virtual bool Next(std::string& line) = 0;
  virtual std::string Where() const = 0;  // "file:line"
  // The name of the member being read (the file's own name when plain), which tells its layout.
  virtual std::string MemberName() const = 0;
  // Bytes of text read so far, of how many there are (uncompressed), for a progress bar.
  virtual uint64_t BytesRead() const = 0;
  virtual uint64_t Bytes() const = 0;
};

class PlainLines : public Lines {
 public:
  explicit PlainLines(const fs::path& file) : fFile(file), fIn(file, std::ios::binary) {
    if (!fIn)
      throw IndexError(IndexFailure::kUnreadable, file.string(), "cannot read " + file.string());
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    // A size that can't be had becomes 0, which only flattens the progress figures; the import
    // itself goes on.
    fBytes = ec ? 0 : static_cast<uint64_t>(size);
  }
  bool Next(std::string& line) override {
    if (!std::getline(fIn, line)) {
      // getline fails both at the end of the file and on a read error; bad() tells the error
      // apart, so a broken read isn't taken for a complete file.
      if (fIn.bad())
        throw IndexError(IndexFailure::kUnreadable, fFile.string(),
                         "cannot read " + fFile.string());
      return false;
    }
    ++fLine;
    // The 1 stands for the newline getline removed. A last line without one is counted a byte too
    // long, which the min in BytesRead hides.
    fRead += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  std::string Where() const override { return fFile.string() + ":" + std::to_string(fLine); }
  std::string MemberName() const override { return fFile.filename().string(); }
  uint64_t BytesRead() const override { return std::min(fRead, fBytes); }
  uint64_t Bytes() const override { return fBytes; }

 private:
  fs::path fFile;
  std::ifstream fIn;
  uint64_t fLine = 0;
  uint64_t fRead = 0, fBytes = 0;
};

struct ZipClose {
  // The archive is only read, so it is closed by discarding, which writes nothing back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Every .txt member but the readme, one after the other.
class ZipLines : public Lines {
 public:
  explicit ZipLines(const fs::path& file) : fFile(file) {
    int error = 0;
    fZip.reset(zip_open(file.c_str(), ZIP_RDONLY, &error));
    if (!fZip) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      const std::string why = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw IndexError(IndexFailure::kUnreadable, file.string(),
                       "cannot read the zip archive " + file.string() + ": " + why);
    }
    const zip_int64_t n = zip_get_num_entries(fZip.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* name = zip_get_name(fZip.get(), static_cast<zip_uint64_t>(i), 0);
      if (name == nullptr) continue;
      const std::string lower = Lower(name);
      if (!lower.ends_with(".txt") || lower.starts_with("readme")) continue;
      fMembers.push_back(static_cast<zip_uint64_t>(i));
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(fZip.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
          (st.valid & ZIP_STAT_SIZE) != 0) {
        // Members whose size is unknown add nothing here, so the text read may exceed this total;
        // BytesRead caps it.
        fBytes += st.size;
      }
    }
    if (fMembers.empty())
      throw IndexError(IndexFailure::kBadInput, file.string(),
                       file.string() + ": the archive holds no .txt file");
    // Next takes a null fMember for the end of the text, so the first member has to be open before
    // the first call.
    OpenMember();
  }

  // Serves lines out of fBuffer and refills it in chunks of up to 64 KiB until a newline turns up,
  // so a line may span several chunks.
  bool Next(std::string& line) override {
    line.clear();
    for (;;) {
      if (!fMember) return false;
      const std::size_t nl = fBuffer.find('\n', fPos);
      if (nl != std::string::npos) {
        line.assign(fBuffer, fPos, nl - fPos);
        fPos = nl + 1;
        break;
      }
      // Drops the lines already served and keeps the unfinished one: with "a\nbc" in the buffer
      // and fPos at 2, "bc" stays, and a next chunk "d\n" completes it to "bcd".
      fBuffer.erase(0, fPos);
      fPos = 0;
      char chunk[1 << 16];
      const zip_int64_t got = zip_fread(fMember.get(), chunk, sizeof chunk);
      if (got < 0) {
        throw IndexError(IndexFailure::kUnreadable, fFile.string(),
                         "cannot read " + fFile.string() + ":" + fName + ": " +
                             zip_file_strerror(fMember.get()));
      }
      if (got == 0) {
        // A member's last line may lack a newline. It is returned on its own, never joined to the
        // next member's first line; the following call finds the buffer empty and moves on.
        if (!fBuffer.empty()) {
          line = std::move(fBuffer);
          fBuffer.clear();
          break;
        }
        if (++fCurrent >= fMembers.size()) {
          // Keeps later calls returning false instead of reading past the last member.
          fMember.reset();
          return false;
        }
        OpenMember();
        continue;
      }
      fBuffer.append(chunk, static_cast<std::size_t>(got));
      fRead += static_cast<uint64_t>(got);
    }
    ++fLine;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  std::string Where() const override {
    return fFile.string() + ":" + fName + ":" + std::to_string(fLine);
  }
  std::string MemberName() const override { return fName; }
  uint64_t BytesRead() const override { return std::min(fRead, fBytes); }
  uint64_t Bytes() const override { return fBytes; }

 private:
  void OpenMember() {
    const zip_uint64_t index = fMembers[fCurrent];
    fName = zip_get_name(fZip.get(), index, 0);
    fMember.reset(zip_fopen_index(fZip.get(), index, 0));
    if (!fMember) {
      throw IndexError(
          IndexFailure::kUnreadable, fFile.string(),
          "cannot read " + fFile.string() + ":" + fName + ": " + zip_strerror(fZip.get()));
    }
    fBuffer.clear();
    fPos = 0;
    // Line numbers restart with the member, as Where names both; fRead runs on, since progress
    // covers the whole archive.
    fLine = 0;
  }

  fs::path fFile;
  // Declared before fMember so that the open member is closed before its archive.
  std::unique_ptr<zip_t, ZipClose> fZip;
  std::unique_ptr<zip_file_t, ZipFileClose> fMember;
  std::vector<zip_uint64_t> fMembers;
  std::size_t fCurrent = 0;
  std::string fName;
  std::string fBuffer;
  std::size_t fPos = 0;
  uint64_t fLine = 0;
  uint64_t fRead = 0, fBytes = 0;
};

// Goes by the extension alone, in either case, and doesn't look at the content.
bool IsZip(const fs::path& file) { return Lower(file.extension().string()) == ".zip"; }

std::unique_ptr<Lines> OpenLines(const fs::path& file) {
  if (IsZip(file)) return std::make_unique<ZipLines>(file);
  return std::make_unique<PlainLines>(file);
}

enum class Layout { Geoname, Alternates, Admin1, Countries, Postcodes };

// What a GeoNames file holds, by its name, else by the columns of its first line.
Layout LayoutOf(const std::string& memberName, std::size_t columns) {
  // Only the beginning is compared, so names such as admin1CodesASCII.txt and alternateNamesV2.txt
  // match too.
  const std::string name = Lower(memberName);
  if (name.starts_with("alternatenames")) return Layout::Alternates;
  if (name.starts_with("admin1codes")) return Layout::Admin1;
  if (name.starts_with("countryinfo")) return Layout::Countries;
  // Any other column count falls to Geoname, whose check for 19 columns then rejects a file that
  // is neither.
  return columns == 12 ? Layout::Postcodes : Layout::Geoname;
}

// The pieces are views into line and hold only until it changes. Empty columns are kept, so
// positions stay fixed: "a\t\tb" gives three pieces, the middle one empty.
void SplitTabs(const std::string& line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.emplace_back(line.data() + start, (tab == std::string::npos ? line.size() : tab) - start);
    if (tab == std::string::npos) return;
    start = tab + 1;
  }
}

// One row's columns, with errors that name the place in the file. It holds references only, so the
// lines and columns must outlive it. Number and Integer index without a check, so Expect has to
// come first with a minimum that covers them; Text gives an empty string for a missing column.
class Row {
 public:
  Row(const Lines& lines, const std::vector<std::string_view>& cols) : fLines(lines), fCols(cols) {}
  void Expect(std::size_t minimum, std::size_t maximum) const {
    if (fCols.size() < minimum || fCols.size() > maximum) {
      throw IndexError(IndexFailure::kBadInput, fLines.Where(),
                       fLines.Where() + ": expected " + std::to_string(minimum) +
                           (minimum == maximum ? "" : " to " + std::to_string(maximum)) +
                           " tab-separated columns, found " + std::to_string(fCols.size()));
    }
  }
  std::string Text(std::size_t i) const { return i < fCols.size() ? std::string(fCols[i]) : ""; }
  double Number(std::size_t i, const char* what, double lo, double hi) const {
    const std::string_view s = fCols[i];
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole column must be the number, so "12.5x" fails; from_chars also accepts "nan" and
    // "inf", which isfinite turns away.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) ||
        v < lo || v > hi) {
      throw IndexError(IndexFailure::kBadInput, fLines.Where(),
                       fLines.Where() + ": the " + what + " \"" + std::string(s) +
                           "\" is not a number from " + std::to_string(static_cast<int>(lo)) +
                           " to " + std::to_string(static_cast<int>(hi)));
    }
    return v;
  }
  int64_t Integer(std::size_t i, const char* what) const {
    const std::string_view s = fCols[i];
    int64_t v = 0;
    // An empty column counts as 0, so a place without a population gets importance 0 rather than
    // stopping the import.
    if (s.empty()) return 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
      throw IndexError(
          IndexFailure::kBadInput, fLines.Where(),
          fLines.Where() + ": the " + what + " \"" + std::string(s) + "\" is not a whole number");
    }
    return v;
  }

 private:
  const Lines& fLines;
  const std::vector<std::string_view>& fCols;
};

// Languages of alternateNames that are codes and links, not names.
bool IsNameLanguage(std::string_view lang) {
  // Anything not listed passes, including an empty language.
  constexpr std::string_view kNotNames[] = {"post", "link", "iata", "icao", "faac",
                                            "abbr", "wkdt", "unlc", "tcid", "phon"};
  return std::find(std::begin(kNotNames), std::end(kNotNames), lang) == std::end(kNotNames);
}

const char* KindName(Layout l) {
  switch (l) {
    case Layout::Alternates:
      return "geonames-alternates";
    case Layout::Admin1:
      return "geonames-admin1";
    case Layout::Countries:
      return "geonames-countries";
    case Layout::Postcodes:
      return "geonames-postcodes";
    case Layout::Geoname:
      break;
  }
  return "geonames";
}

// Turns one row into at most one call that writes to w. Column numbers count from 0, and Expect
// runs first in each case, so a row of the wrong width throws before any column is used.
void ImportRow(SourceWriter& w, Layout layout, const Row& row) {
  switch (layout) {
    case Layout::Geoname: {
      row.Expect(19, 19);
      const std::string featureClass = row.Text(6);
      if (featureClass == "A") return;  // divisions name places, they are not found themselves
      Entry e;
      e.kind = featureClass == "P" ? Kind::Settlement : Kind::Poi;
      e.externalId = row.Integer(0, "geonameid");
      e.lat = row.Number(4, "latitude", -90, 90);
      e.lon = row.Number(5, "longitude", -180, 180);
      e.names.push_back(row.Text(1));
      e.names.push_back(row.Text(2));
      const std::string alternates = row.Text(3);
      for (std::size_t start = 0; start < alternates.size();) {
        // At the last piece find gives npos, which min turns into the length, and start then
        // passes the end. "Roma,,Rome" gives "Roma" and "Rome"; the empty piece between the commas
        // is dropped.
        const std::size_t comma = std::min(alternates.find(',', start), alternates.size());
        if (comma > start) e.names.push_back(alternates.substr(start, comma - start));
        start = comma + 1;
      }
      e.country = row.Text(8);
      e.countryName = w.CountryName(e.country);
      // The key has the form of the first column of the admin1 file, which SetRegionName stores:
      // country "ES" and code "29" ask for "ES.29".
      e.region = w.RegionName(e.country + "." + row.Text(10));
      e.importance = static_cast<double>(row.Integer(14, "population"));
      e.timezone = row.Text(17);
      w.Add(e);
      return;
    }
    case Layout::Alternates: {
      // Rows may stop short of the historic flag in column 7; Text then gives an empty string and
      // the name is kept.
      row.Expect(4, 10);
      if (row.Text(7) == "1" || !IsNameLanguage(row.Text(2))) return;  // historic, or a code
      // Column 1 is the place's geonameid, the number its entry carries as externalId; column 0
      // numbers the alternate name itself.
      w.AddName(row.Integer(1, "geonameid"), row.Text(3));
      return;
    }
    case Layout::Admin1:
      row.Expect(2, 4);
      w.SetRegionName(row.Text(0), row.Text(1));
      return;
    case Layout::Countries:
      row.Expect(5, 19);
      w.SetCountryName(row.Text(0), row.Text(4));
      return;
    case Layout::Postcodes: {
      row.Expect(12, 12);
      Entry e;
      e.kind = Kind::Postcode;
      e.postcode = row.Text(1);
      // The code is the entry's only name; the place it belongs to goes into city.
      e.names.push_back(e.postcode);
      e.city = row.Text(2);
      e.region = row.Text(3);
      e.country = row.Text(0);
      e.countryName = w.CountryName(e.country);
      e.lat = row.Number(9, "latitude", -90, 90);
      e.lon = row.Number(10, "longitude", -180, 180);
      w.Add(e);
      return;
    }
  }
}

}  // namespace

// Every way out by an exception comes before Commit, and progress is reported both in rows and in
// bytes.
SourceInfo ImportGeoNames(const fs::path& indexPath, const fs::path& file,
                          const ImportControl& control) {
  std::unique_ptr<Lines> lines = OpenLines(file);
  std::string line;
  std::vector<std::string_view> cols;
  // The layout is known from the first line that is not a comment.
  bool have = false;
  // Stops with the first data row still in line, where the loop below picks it up.
  while ((have = lines->Next(line)) && (line.empty() || line.front() == '#')) {
  }
  if (!have)
    throw IndexError(IndexFailure::kBadInput, file.string(),
                     file.string() + ": the file holds no GeoNames rows");
  SplitTabs(line, cols);
  // Chosen once: later members of an archive are read in the same layout.
  const Layout layout = LayoutOf(lines->MemberName(), cols.size());

  SourceInfo info;
  info.name = file.filename().string();
  info.file = fs::absolute(file).string();
  info.kind = KindName(layout);
  info.licence = kGeoNamesLicence;
  SourceWriter w(indexPath, info, &control);
  uint64_t rows = 0;
  // The first row is already in line, so the body runs before Next. A continue jumps to the
  // condition, which reads the following line, so skipped comments don't stall the loop.
  do {
    if (line.empty() || line.front() == '#') continue;
    SplitTabs(line, cols);
    ImportRow(w, layout, Row(*lines, cols));
    // True once in 16384 rows, as 0x3FFF is 16383; this keeps the callbacks and the cancel check
    // cheap. Rows that ImportRow passes over count as well.
    if ((++rows & 0x3FFF) == 0) {
      if (control.Cancelled()) {
        throw IndexError(
            IndexFailure::kCancelled, file.string(),
            "import of " + file.string() + " cancelled; the offline data is as it was");
      }
      if (control.progress) control.progress(rows);
      control.Measured(ImportStage::Reading, lines->BytesRead(), lines->Bytes());
    }
  } while (lines->Next(line));
  // The last chance to cancel before anything is committed, and the only one for a file of fewer
  // than 16384 rows.
  if (control.Cancelled()) {
    throw IndexError(IndexFailure::kCancelled, file.string(),
                     "import of " + file.string() + " cancelled; the offline data is as it was");
  }
  if (control.progress) control.progress(rows);
  // Reports the full size as read, even where the running count fell short of it.
  control.Measured(ImportStage::Reading, lines->Bytes(), lines->Bytes());
  w.Commit();
  // Takes the last source listed for the one just committed, so this depends on the order
  // ListSources keeps.
  info = ListSources(indexPath).back();
  return info;
}

// A sort key, lowest first: countries and regions before the places that look up their names,
// alternate names after the places whose ids they refer to. Any other file, postcodes included,
// gets 2.
int ImportOrder(const fs::path& file) {
  const std::string name = Lower(file.filename().string());
  if (name.starts_with("countryinfo")) return 0;
  if (name.starts_with("admin1codes")) return 1;
  if (name.starts_with("alternatenames")) return 3;
  return 2;
}

// Whatever IsOsmFile doesn't claim is read as GeoNames, so an unrelated file fails there on its
// columns.
SourceInfo ImportFile(const fs::path& indexPath, const fs::path& file,
                      const ImportControl& control) {
  return IsOsmFile(file) ? ImportOsm(indexPath, file, control)
                         : ImportGeoNames(indexPath, file, control);
}

}  // namespace gazetteer
