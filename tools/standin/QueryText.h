#pragma once
// How the stand-in's routes read what a query asks.
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Blanks trimmed, ASCII letters folded: the services match loosely, and so does the stand-in.
std::string Folded(std::string_view s);

// A query's number, or nothing for an absent, empty, partial or not finite one.
std::optional<double> Number(const std::optional<std::string>& text);

}  // namespace standin
