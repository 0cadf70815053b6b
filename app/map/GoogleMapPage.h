#pragma once
// The Google map page: the window's own text, loading its map script from the maps base URL.
#include <string>
#include <string_view>

namespace ui {

// The address the page loads the map script from: `mapsUrl` + "/maps/api/js?sensor=false", and
// "&key=" + the key percent-encoded when there is one.
std::string MapScriptUrl(std::string_view mapsUrl, std::string_view apiKey);

// The whole page as one line of ASCII text, loading its map script from MapScriptUrl.
std::string MapPageHtml(std::string_view mapsUrl, std::string_view apiKey);

}  // namespace ui
