#pragma once
// Reading a request the stand-in received: the fields of its head and the query of its target.
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// The value of the first header field called name (compared ignoring case) in a request head
// (request line, fields, blank line), without surrounding blanks; empty when there is none.
std::string HeaderValue(std::string_view head, std::string_view name);

// Form decoding of one query value: "+" is a blank, %XX a byte; a stray "%" stays as it is.
std::string DecodeQueryValue(std::string_view v);
// The decoded value of the first parameter called name in a query ("a=1&b=2", no "?"): empty
// for a name without "=", none when the name is not there.
std::optional<std::string> QueryParam(std::string_view query, std::string_view name);

}  // namespace standin
