#pragma once
// One GET for the HTTP client, as a provider builds it.
#include <string>
#include <utility>
#include <vector>

namespace geocode {

struct HttpRequest {
  using Header = std::pair<std::string, std::string>;  // name, value
  std::string BaseUrl;                                 // "http[s]://host[:port][/prefix]"
  std::string Target;                                  // path and query, already encoded
  std::vector<Header> Headers;                         // extra request headers
  std::string UserAgent;                               // empty: "geodemo/VERSION"
};

}  // namespace geocode
