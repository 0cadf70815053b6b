/*
 * Plays a Nominatim service and a map tile server. Route picks by path: searches and reverse
 * lookups are answered from recorded files or short built-in error pages, and a tile path is
 * parsed, checked and answered with one generated picture that all tiles share. The only state
 * that changes between requests is the atomic counter behind the "flaky" search, so its answers
 * depend on how many such searches came before, from whichever connection. A path that is none of
 * these gives no result, and the caller can try other routes.
 */
#include "tools/standin/NominatimRoutes.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/standin/QueryText.h"
#include "tools/standin/RequestHead.h"

namespace standin {
namespace {

constexpr std::string_view kJson = "application/json; charset=UTF-8";
constexpr double kSolLat = 40.4168363;
constexpr double kSolLon = -3.7034522;
constexpr double kNear = 0.01;
constexpr int kMaxZoom = 19;
// With 2 refusals the counter is taken modulo 3: remainders 0 and 1 are refused, 2 is answered.
constexpr unsigned kFlakyRefusals = 2;

// from_chars stops at the first character it cannot use, so the end check is what refuses "12a". A
// minus sign or a number too large for unsigned comes back as an error code.
std::optional<unsigned> Index(std::string_view text) {
  unsigned v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

RouteAnswer Json(std::string status, std::string body) {
  RouteAnswer a;
  a.Status = std::move(status);
  a.ContentType = kJson;
  a.Body = std::move(body);
  return a;
}

RouteAnswer Text(std::string status, std::string body, std::string extraHeaders = {}) {
  RouteAnswer a;
  a.Status = std::move(status);
  a.ContentType = "text/html; charset=UTF-8";
  a.Body = std::move(body);
  a.ExtraHeaders = std::move(extraHeaders);
  return a;
}

// The message goes into the JSON text unescaped, so it must hold no double quote, backslash or
// control character.
RouteAnswer BadRequest(const std::string& message) {
  return Json("400 Bad Request", "{\"error\":{\"code\":400,\"message\":\"" + message + "\"}}\n");
}

// PNG stores its integers with the most significant byte first: 256 becomes 00 00 01 00.
void AppendBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, but the CRC covers type and data, which is why the two are
// joined before it is computed.
void AppendChunk(std::string& png, std::string_view type, std::string_view data) {
  AppendBigEndian(png, static_cast<uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  png += typed;
  const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
  AppendBigEndian(png, static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(typed.size()))));
}

std::string MakeTile() {
  constexpr uint32_t kSize = 256;
  constexpr unsigned char kBackground = 0xF0;
  constexpr unsigned char kEdge = 0xC8;
  std::string raw;
  // One filter byte and 256 pixels for each of 256 rows: 257 × 256 = 65,792 bytes.
  raw.reserve(std::size_t{kSize + 1} * kSize);
  for (uint32_t y = 0; y < kSize; ++y) {
    raw += '\0';  // filter: none
    for (uint32_t x = 0; x < kSize; ++x) {
      raw += static_cast<char>(x == 0 || y == 0 ? kEdge : kBackground);
    }
  }
  // compressBound gives room for the worst case; compress2 then overwrites packedSize with the
  // real length, which IDAT must use instead of the vector's size.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<Bytef> packed(packedSize);
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("cannot compress the stand-in's tile");
  }

  std::string png = "\x89PNG\r\n\x1A\n";
  std::string header;
  AppendBigEndian(header, kSize);
  AppendBigEndian(header, kSize);
  // The explicit length keeps the zero bytes; without it the string would end at the first of
  // them.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, deflate, no interlace
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT",
              std::string_view(reinterpret_cast<const char*>(packed.data()), packedSize));
  AppendChunk(png, "IEND", {});
  return png;
}

}  // namespace

const std::string& TilePng() {
  // The first caller builds the tile while other threads wait for it, so connections can share it
  // without a lock.
  static const std::string kTile = MakeTile();
  return kTile;
}

NominatimRoutes::NominatimRoutes(std::string fixtureDir) : fFixtureDir(std::move(fixtureDir)) {}

RouteAnswer NominatimRoutes::Fixture(const std::string& file, std::string status) const {
  return FixtureAnswer(fFixtureDir, file, std::move(status));
}

// The reverse lookup's one place as a search finds it: a list of one.
RouteAnswer NominatimRoutes::SolList() const {
  RouteAnswer a = Fixture("osm_sol.json");
  a.Body = "[" + a.Body + "]\n";
  return a;
}

RouteAnswer NominatimRoutes::Search(std::string_view query) {
  const std::optional<std::string> q = QueryParam(query, "q");
  const std::string key = q ? Folded(*q) : std::string();
  if (key.empty() || key == "bad") return Fixture("osm_error.json", "400 Bad Request");
  if (key == "gran via" || key == "gran vía") return Fixture("osm_gran_via.json");
  if (key == "puerta del sol") return SolList();
  if (key == "blocked") {
    return Text("403 Forbidden", "<html><body><h1>Access blocked</h1></body></html>\n");
  }
  if (key == "busy") {
    return Text("429 Too Many Requests", "<html><body>Too many requests</body></html>\n",
                "Retry-After: 2\r\n");
  }
  if (key == "down") {
    return Text("503 Service Unavailable", "<html><body>Service unavailable</body></html>\n");
  }
  if (key == "flaky") {
    // Every third call gets through, so each series of calls sees two refusals first.
    if (fFlakyCalls.fetch_add(1) % (kFlakyRefusals + 1) < kFlakyRefusals) {
      return Text("429 Too Many Requests", "<html><body>Too many requests</body></html>\n",
                  "Retry-After: 1\r\n");
    }
    return SolList();
  }
  if (key == "silent") {
    RouteAnswer a;
    a.Silent = true;
    return a;
  }
  return Fixture("osm_empty.json");
}

RouteAnswer NominatimRoutes::Reverse(std::string_view query) const {
  const std::optional<std::string> latText = QueryParam(query, "lat");
  const std::optional<std::string> lonText = QueryParam(query, "lon");
  // Only an absent parameter stops here: "lat=" counts as present, fails in Number and gets the
  // second message.
  if (!latText || !lonText) return BadRequest("Need coordinates or OSM object to lookup.");
  const std::optional<double> lat = Number(latText);
  const std::optional<double> lon = Number(lonText);
  if (!lat || !lon) return BadRequest("Floating-point number expected for parameter 'lat'/'lon'.");
  if (std::fabs(*lat - kSolLat) <= kNear && std::fabs(*lon - kSolLon) <= kNear) {
    return Fixture("osm_sol.json");
  }
  return Fixture("osm_unable.json");
}

std::optional<RouteAnswer> NominatimRoutes::Route(std::string_view path, std::string_view query) {
  if (path == "/search") return Search(query);
  if (path == "/reverse") return Reverse(query);
  constexpr std::string_view kTiles = "/tiles/";
  constexpr std::string_view kPng = ".png";
  if (!path.starts_with(kTiles) || !path.ends_with(kPng)) return std::nullopt;
  // The prefix ends in a slash and the suffix starts with a dot, so they cannot overlap, and the
  // length cannot go below zero even for "/tiles/.png".
  std::string_view rest = path.substr(kTiles.size(), path.size() - kTiles.size() - kPng.size());
  std::vector<std::optional<unsigned>> zxy;
  // A part that is no number is kept as an empty entry, so the count still tells how many parts
  // there were: "3/x/2" has three, one of them invalid.
  for (;;) {
    const std::size_t slash = rest.find('/');
    zxy.push_back(Index(rest.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Zoom z has 2^z tiles each way, so zoom 3 allows x and y from 0 to 7. The zoom limit must be
  // tested before the shifts, which are undefined from the width of unsigned upwards.
  const bool valid = zxy.size() == 3 && zxy[0] && zxy[1] && zxy[2] && *zxy[0] <= kMaxZoom &&
                     *zxy[1] < (1u << *zxy[0]) && *zxy[2] < (1u << *zxy[0]);
  if (!valid) return Text("404 Not Found", "no such tile\n");
  RouteAnswer a;
  a.ContentType = "image/png";
  a.Body = TilePng();
  a.ExtraHeaders = "Cache-Control: max-age=86400\r\n";
  return a;
}

}  // namespace standin
