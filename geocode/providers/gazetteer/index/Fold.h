#pragma once
// The one folding of names and queries, for the built-in cities and the offline index alike.
#include <string>
#include <string_view>
#include <vector>

namespace gazetteer {

// Case and accents folded away, split into words: "A Coruña" -> {"a", "coruna"},
// "Straße" -> {"strasse"}. Letters of other scripts are kept, case-folded. Apostrophes join
// ("N'Djamena" -> {"ndjamena"}); every other non-alphanumeric character separates words.
std::vector<std::string> FoldWords(std::string_view utf8);

// FoldWords joined by single spaces.
std::string FoldText(std::string_view utf8);

}  // namespace gazetteer
