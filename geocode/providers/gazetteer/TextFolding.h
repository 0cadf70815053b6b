#pragma once
// Names and addresses made comparable: case and accents folded away, split into words.
#include <string>
#include <string_view>
#include <vector>

namespace geocode {

// Case and accents folded away, split into words: "A Coruña" -> {"a", "coruna"},
// "Straße" -> {"strasse"}. Letters of other scripts are kept, case-folded. Apostrophes join
// ("N'Djamena" -> {"ndjamena"}); every other non-alphanumeric character separates words.
std::vector<std::string> FoldWords(std::string_view utf8);

}  // namespace geocode
