#pragma once
// Outside text (a service's words) made safe to write into a CSV cell.
#include <string>
#include <string_view>

namespace geocode {

// Outside text as a CSV cell: on one line (rtl::OneLineText), and with a leading "'" when a
// spreadsheet would take the cell for a formula: it begins with "=", "+", "-", "@", a tab or a
// CR (blanks before the first four counted out). Only for a service's texts: the user's cells
// and our numbers go as they are.
std::string OutsideCell(std::string_view utf8);

}  // namespace geocode
