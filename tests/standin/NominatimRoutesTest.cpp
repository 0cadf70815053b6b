// The stand-in's OpenStreetMap routes: Nominatim's search and reverse with their fault
// queries, Photon's and Pelias' under their own prefixes, the generated tiles, and the request
// headers it records.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/geocode/TestSupport.h"
#include "tests/standin/RawRequest.h"

namespace geotest {
namespace {

// One answer split at its first CR LF and at the blank line after the head. Without both marks the
// three strings stay empty, so a dropped connection shows as a failed comparison of the status
// line.
struct Answer {
  std::string statusLine;
  std::string head;  // the header lines, each ended by CR LF
  std::string body;

  // Matches the text up to the end of its line, case included: "Retry-After: 2" is not found in
  // "Retry-After: 20".
  bool Has(const std::string& field) const {
    return head.find(field + "\r\n") != std::string::npos;
  }
};

// Reads until the server closes the connection, so a route that never answers would block here;
// the silent case uses RawRequest directly.
Answer Get(uint16_t port, const std::string& target, const std::string& headers = {}) {
  const std::string all = RawRequest(port, target, headers).ReadAll();
  Answer a;
  const std::size_t eol = all.find("\r\n");
  const std::size_t end = all.find("\r\n\r\n");
  if (eol == std::string::npos || end == std::string::npos) return a;
  a.statusLine = all.substr(0, eol);
  // The extra 2 keeps the CR LF of the last header line, which Has() needs to find that field. For
  // "HTTP/1.1 200 OK", "A: 1", blank line, "xy": eol is 15, end is 21, the head is the 6
  // characters from 17 and the body starts at 25.
  a.head = all.substr(eol + 2, end + 2 - (eol + 2));
  a.body = all.substr(end + 4);
  return a;
}

class NominatimRoutesTest : public StandInTest {};

TEST_F(NominatimRoutesTest, SearchAndReverseAnswerByQuery) {
  // A search answers with an array even for one place, while reverse gives the bare object, so the
  // same fixture is wrapped here.
  const std::string one = "[" + ReadFixture("osm_sol.json") + "]\n";
  // The first two rows differ in case, accent, a trailing space and parameter order, yet expect
  // the same fixture. An unknown query is an empty array with 200, and a missing q is refused just
  // like q=bad. A reverse lookup needs both coordinates as numbers; one that finds no place still
  // answers 200, with the error in the body.
  const struct {
    std::string target;
    std::string statusLine;
    std::string body;   // empty: not checked
    std::string field;  // a header field the answer must have; empty: none
  } cases[] = {
      {"/search?q=Gran+Via&format=jsonv2", "HTTP/1.1 200 OK", ReadFixture("osm_gran_via.json"),
       "Content-Type: application/json; charset=UTF-8"},
      {"/search?format=jsonv2&q=gran%20v%C3%ADa+", "HTTP/1.1 200 OK",
       ReadFixture("osm_gran_via.json"), ""},
      {"/search?q=Puerta+del+Sol", "HTTP/1.1 200 OK", one, ""},
      {"/search?q=Nowhere", "HTTP/1.1 200 OK", "[]\n", ""},
      {"/search?q=anything+else", "HTTP/1.1 200 OK", "[]\n", ""},
      {"/search?q=bad", "HTTP/1.1 400 Bad Request", ReadFixture("osm_error.json"), ""},
      {"/search?format=jsonv2", "HTTP/1.1 400 Bad Request", ReadFixture("osm_error.json"), ""},
      {"/search?q=blocked", "HTTP/1.1 403 Forbidden", "", ""},
      {"/search?q=busy", "HTTP/1.1 429 Too Many Requests", "", "Retry-After: 2"},
      {"/search?q=down", "HTTP/1.1 503 Service Unavailable", "", ""},
      {"/reverse?lat=40.4169&lon=-3.7035&format=jsonv2", "HTTP/1.1 200 OK",
       ReadFixture("osm_sol.json"), ""},
      {"/reverse?lat=40.4300&lon=-3.7035", "HTTP/1.1 200 OK", "{\"error\":\"Unable to geocode\"}\n",
       ""},
      {"/reverse?lat=40.4169", "HTTP/1.1 400 Bad Request", "", ""},
      {"/reverse?lat=north&lon=-3", "HTTP/1.1 400 Bad Request", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = Get(server.Port(), c.target);
    EXPECT_EQ(a.statusLine, c.statusLine);
    if (!c.body.empty()) {
      EXPECT_EQ(a.body, c.body);
    }
    if (!c.field.empty()) {
      EXPECT_TRUE(a.Has(c.field)) << a.head;
    }
  }
}

// Photon and Pelias under their prefixes; their paths never reach Nominatim's routes, nor the
// other way round.
TEST_F(NominatimRoutesTest, EnginesAnswerUnderTheirOwnPrefixes) {
  // Photon takes its query in q, Pelias in text, and Pelias names its coordinates point.lat and
  // point.lon. The refused key gives 401 even though the text beside it is an ordinary query.
  const struct {
    std::string target;
    std::string statusLine;
    std::string fixture;  // empty: the body is not checked
  } cases[] = {
      {"/photon/api?q=Gran+V%C3%ADa&limit=10", "HTTP/1.1 200 OK", "photon_gran_via.json"},
      {"/photon/api?q=Nowhere&limit=10&lang=de", "HTTP/1.1 200 OK", "photon_empty.json"},
      {"/photon/api?limit=10", "HTTP/1.1 400 Bad Request", "photon_error.json"},
      {"/photon/api?q=busy", "HTTP/1.1 429 Too Many Requests", ""},
      {"/photon/reverse?lat=40.4169&lon=-3.7035", "HTTP/1.1 200 OK", "photon_sol.json"},
      {"/photon/reverse?lat=0.0000000&lon=0.0000000", "HTTP/1.1 200 OK", "photon_empty.json"},
      {"/photon/reverse?lat=x&lon=1", "HTTP/1.1 400 Bad Request", ""},
      {"/photon/search?q=Gran+Via", "HTTP/1.1 404 Not Found", ""},
      {"/pelias/v1/search?text=gran+via&size=10", "HTTP/1.1 200 OK", "pelias_gran_via.json"},
      {"/pelias/v1/search?text=Nowhere&size=10", "HTTP/1.1 200 OK", "pelias_empty.json"},
      {"/pelias/v1/search?size=10", "HTTP/1.1 400 Bad Request", "pelias_error.json"},
      {"/pelias/v1/search?text=Sol&api_key=refused", "HTTP/1.1 401 Unauthorized",
       "pelias_unauthorized.json"},
      {"/pelias/v1/search?text=down", "HTTP/1.1 503 Service Unavailable", ""},
      {"/pelias/v1/reverse?point.lat=40.4169&point.lon=-3.7035&size=1", "HTTP/1.1 200 OK",
       "pelias_sol.json"},
      {"/pelias/v1/reverse?point.lat=40.4169", "HTTP/1.1 400 Bad Request", ""},
      {"/pelias/reverse?lat=40.4169&lon=-3.7035", "HTTP/1.1 404 Not Found", ""},
      {"/reverse?lat=40.4169&lon=-3.7035", "HTTP/1.1 200 OK", "osm_sol.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = Get(server.Port(), c.target);
    EXPECT_EQ(a.statusLine, c.statusLine);
    if (!c.fixture.empty()) {
      // Read only for rows that name a fixture; the others check the status line alone.
      EXPECT_EQ(a.body, ReadFixture(c.fixture));
    }
  }
}

TEST_F(NominatimRoutesTest, FlakyRefusesTwiceThenAnswersAndSilentNeverAnswers) {
  // The second round shows that the count starts over after a success: requests 1 and 2 are
  // refused, 3 is answered, 4 and 5 are refused, 6 is answered.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 2; ++i) {
      const Answer refused = Get(server.Port(), "/search?q=flaky");
      EXPECT_EQ(refused.statusLine, "HTTP/1.1 429 Too Many Requests");
      EXPECT_TRUE(refused.Has("Retry-After: 1")) << refused.head;
    }
    EXPECT_EQ(Get(server.Port(), "/search?q=flaky").statusLine, "HTTP/1.1 200 OK");
  }
  // The count belongs to the server: a new one starts afresh.
  standin::StandInServer other{kFixtureDir, kFixtureDir + "/no-www"};
  other.Start();
  EXPECT_EQ(Get(other.Port(), "/search?q=flaky").statusLine, "HTTP/1.1 429 Too Many Requests");
  other.Stop();

  // The constructor returns once the request is sent, and the object keeps its socket open until
  // the end of the test.
  RawRequest silent(server.Port(), "/search?q=silent");
  // Served alongside the silent one, which is still held open.
  EXPECT_EQ(Get(server.Port(), "/search?q=Nowhere").statusLine, "HTTP/1.1 200 OK");
  // Stop() must not come before the server has taken the silent request in, or the empty read
  // below would prove nothing about a held connection. Having sent the request is not enough, so
  // the record is polled.
  auto received = [this] {
    const std::vector<std::string> targets = server.RequestTargets();
    return std::find(targets.begin(), targets.end(), "/search?q=silent") != targets.end();
  };
  while (!received()) std::this_thread::yield();
  server.Stop();
  // ReadAll() returns only when the connection ends, so this also shows that Stop() closed it,
  // without even a status line having been sent.
  EXPECT_EQ(silent.ReadAll(), "");
}

// Reads the four bytes from `at`, highest first: 00 00 01 00 gives 256. The caller makes sure they
// exist. The cast keeps a byte of 0x80 or more from being sign-extended over the bytes already
// gathered.
uint32_t BigEndian(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST_F(NominatimRoutesTest, TilesAreValidPngsOfTheTileSize) {
  const Answer a = Get(server.Port(), "/tiles/12/2005/1543.png");
  ASSERT_EQ(a.statusLine, "HTTP/1.1 200 OK");
  EXPECT_TRUE(a.Has("Content-Type: image/png")) << a.head;
  const std::string& png = a.body;
  ASSERT_GT(png.size(), 8u);
  ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n"));

  // Every chunk's CRC holds; IHDR says 256×256 8-bit grey; IDAT inflates to 256 rows.
  std::string idat;
  std::vector<std::string> types;
  // Chunks start right after the 8-byte signature. Each is a 4-byte length, a 4-byte type, the
  // data and a 4-byte CRC, 12 + len in all; IHDR with its 13 bytes of data thus runs from 8 to 33.
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = BigEndian(png, at);
    // Fatal, because the reads of the data and the CRC below rely on the chunk lying wholly inside
    // the file.
    ASSERT_LE(at + 12 + len, png.size());
    // Type and data together, since a PNG chunk's CRC covers both but not the length.
    const std::string typed = png.substr(at + 4, 4 + len);
    const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
    EXPECT_EQ(crc32(0L, bytes, static_cast<uInt>(typed.size())), BigEndian(png, at + 8 + len));
    types.push_back(typed.substr(0, 4));
    if (types.back() == "IHDR") {
      // Offsets in `typed` count the 4 type letters: width at 4, height at 8, then five single
      // bytes from 12.
      EXPECT_EQ(BigEndian(typed, 4), 256u);
      EXPECT_EQ(BigEndian(typed, 8), 256u);
      // The length is given because the zero bytes would otherwise end the string after the first
      // byte.
      EXPECT_EQ(typed.substr(12, 5), std::string("\x08\x00\x00\x00\x00", 5));
    }
    if (types.back() == "IDAT") idat += typed.substr(4);
    at += 12 + len;
  }
  // No stray bytes may follow the last chunk; the loop stops when fewer than 12 are left.
  EXPECT_EQ(at, png.size());
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Each row is a filter byte and 256 pixels, so 257 × 256 = 65792 bytes are expected. The one
  // spare byte lets a stream that is a byte too long show up as a wrong rawSize.
  std::vector<Bytef> raw(257 * 256 + 1);
  uLongf rawSize = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                       static_cast<uLong>(idat.size())),
            Z_OK);
  EXPECT_EQ(rawSize, 257u * 256u);

  // Zoom 3 has 2^3 = 8 columns and rows, numbered 0 to 7, so 8 is outside both ways. The rest are
  // a zoom too deep, a part that is no number, too few or too many parts, another file type and a
  // negative column.
  for (const char* bad :
       {"/tiles/3/8/1.png", "/tiles/3/1/8.png", "/tiles/20/0/0.png", "/tiles/a/0/0.png",
        "/tiles/1/0.png", "/tiles/1/0/0/0.png", "/tiles/1/0/0.jpg", "/tiles/1/-1/0.png"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get(server.Port(), bad).statusLine, "HTTP/1.1 404 Not Found");
  }
  // Another address gives the same bytes: the picture does not depend on the tile asked for.
  EXPECT_EQ(Get(server.Port(), "/tiles/0/0/0.png").body, png);
}

TEST_F(NominatimRoutesTest, RecordsTheUserAgentAndRefererOfEachRequest) {
  Get(server.Port(), "/tiles/0/0/0.png",
      "User-Agent: geodemo/0.1.0 (+https://example.org/geodemo)\r\n"
      "Referer: https://example.org/geodemo/map\r\n");
  // The field name is matched whatever its case, and spaces around the value are dropped while the
  // one inside stays.
  Get(server.Port(), "/search?q=Nowhere", "user-agent:   spaced out  \r\nX-Other: 1\r\n");
  Get(server.Port(), "/reverse?lat=0&lon=0");
  // Each Get() above reads to the end of its answer before the next begins, so the order of the
  // records is fixed.
  const std::vector<standin::StandInServer::Received> got = server.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Target, "/tiles/0/0/0.png");
  EXPECT_EQ(got[0].UserAgent, "geodemo/0.1.0 (+https://example.org/geodemo)");
  EXPECT_EQ(got[0].Referer, "https://example.org/geodemo/map");
  EXPECT_EQ(got[1].UserAgent, "spaced out");
  // A header that was not sent is recorded as empty, not carried over from the request before.
  EXPECT_EQ(got[1].Referer, "");
  EXPECT_EQ(got[2].Target, "/reverse?lat=0&lon=0");
  EXPECT_EQ(got[2].UserAgent, "");
}

}  // namespace
}  // namespace geotest
