/*
 * Puts an apostrophe before text that a spreadsheet could read as a formula.
 */
#include "geocode/text/CsvCell.h"

#include "rtl/PlainText.h"

namespace geocode {

std::string OutsideCell(std::string_view utf8) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  std::string text = rtl::OneLineText(utf8);
  const std::size_t first = text.find_first_not_of(' ');
  // The raw first byte is tested too, as OneLineText may not keep a leading tab or CR.
  const bool formula =
      (!utf8.empty() && kFormulaStarts.find(utf8.front()) != std::string_view::npos) ||
      (first != std::string::npos && kFormulaStarts.find(text[first]) != std::string_view::npos);
  if (formula) text.insert(0, 1, '\'');
  return text;
}

}  // namespace geocode
