#pragma once
// Reading the head of a request the stand-in received.
#include <string>
#include <string_view>

namespace standin {

// The value of the first header field called name (compared ignoring case) in a request head
// (request line, fields, blank line), without surrounding blanks; empty when there is none.
std::string HeaderValue(std::string_view head, std::string_view name);

}  // namespace standin
