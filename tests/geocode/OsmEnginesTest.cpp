// The self-hosted OpenStreetMap engines, Photon and Pelias: their requests, their reading of
// recorded answers (errors included), their HTTP errors, and lookups through TGeoCode against
// the stand-in over loopback.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geocode/Errors.h"
#include "geocode/Export.h"
#include "geocode/ProviderFactory.h"
#include "geocode/providers/pelias/Pelias.h"
#include "geocode/providers/photon/Photon.h"
#include "tests/geocode/TestSupport.h"

namespace geotest {
namespace {

using geocode::AnswerStatus;
using geocode::PeliasProvider;
using geocode::PhotonProvider;

// The slash and the plus sign must both be percent-encoded in a query, so the raw key and its
// encoded form s3cret%2Fkey%2B1 differ and a test can tell which of the two it sees.
constexpr const char* kKey = "s3cret/key+1";

// Built once, on first use, and shared by the tests that only build requests, read answers held in
// memory or raise errors. None of those steps opens a connection, so the address does not have to
// answer.
const PhotonProvider& Photon() {
  static const PhotonProvider kPhoton("http://127.0.0.1:1", "de");
  return kPhoton;
}

// Its key is empty, which is the case where requests must carry no api_key parameter; tests that
// need a key build their own provider.
const PeliasProvider& Pelias() {
  static const PeliasProvider kPelias("http://127.0.0.1:1", "");
  return kPelias;
}

// A component as the summary shows it: types, long name, short name.
using Comp = std::tuple<std::string, std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the components into plain UTF-8 tuples in list order, so one EXPECT_EQ checks names,
// types and order together and prints readable text on a mismatch. A component with several types
// shows them joined by commas.
std::vector<Comp> Comps(const TPlace& p) {
  std::vector<Comp> out;
  for (const TAddrComp& c : p.GeoAddrComp()) {
    out.emplace_back(Utf8(c.AddrCompType.CommaText()), Utf8(c.LongName), Utf8(c.ShortName));
  }
  return out;
}

// Keeps the order and any repeated name, which a map would lose; the tests rely on positions, as
// in at(1) and front().
Pairs Details(const TPlace& p) {
  Pairs out;
  for (const TPlaceDetail& d : p.Details()) out.emplace_back(Utf8(d.Name), Utf8(d.Text));
  return out;
}

// The reading's outcome: the status, the places, and the message of the error it raised.
struct Outcome {
  // Status and places are filled by the provider through references, so they keep whatever was
  // written before an exception. That is how a test sees a half-finished reading beside its error.
  AnswerStatus status;
  TObjectList places;
  std::string error;
};

// Turns an exception into text instead of letting it end the test. The decoding sits inside the
// try block too, so a failure there also lands in the error field, with status and places still as
// constructed.
Outcome Read(const geocode::Provider& p, const std::string& utf8, bool reverse = false) {
  Outcome o;
  try {
    const rtl::UString text = rtl::DecodeUtf8(utf8);
    if (reverse) {
      p.ReadReverse(text, o.status, o.places);
    } else {
      p.ReadSearch(text, o.status, o.places);
    }
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

// The error RaiseHttpError raises for e.
std::string Raised(const geocode::Provider& p, const geocode::EHttpStatusError& e) {
  // The raised error may differ from e in its message alone: status, body, status line and address
  // must come through unchanged. An exception of another type is not caught here, so it reaches
  // the test framework and fails the test.
  try {
    p.RaiseHttpError(e);
  } catch (const geocode::EHttpStatusError& raised) {
    EXPECT_EQ(raised.Status(), e.Status());
    EXPECT_EQ(raised.Body(), e.Body());
    EXPECT_EQ(raised.StatusLine(), e.StatusLine());
    EXPECT_EQ(raised.Where(), e.Where());
    return raised.what();
  }
  // Reached only when RaiseHttpError returned normally. The failure is recorded here because the
  // empty string returned next says nothing about the cause.
  ADD_FAILURE() << "no EHttpStatusError";
  return {};
}

struct ReadingCase {
  const char* what;
  std::string answer;
  // Empty means the reading failed before it set a status. "OK" beside an error means the feature
  // list was accepted and one of its features then failed, so the status alone does not prove
  // success.
  const char* status;  // after the reading, also when it failed
  // With two features of which the second is broken, this is 1: the place already read stays in
  // the list.
  std::size_t places;  // read before a failure
  const char* error;   // the message; empty: no error
};

// Runs each row through ReadSearch and compares error, status and count. The checks are EXPECT,
// not ASSERT, so one wrong row does not hide those after it, and the trace names the row that
// failed.
void CheckReadings(const geocode::Provider& p, const std::vector<ReadingCase>& cases) {
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Read(p, c.answer);
    EXPECT_EQ(o.error, c.error);
    EXPECT_EQ(Utf8(o.status.Status), c.status);
    EXPECT_EQ(o.places.size(), c.places);
  }
}

TEST(PhotonTest, RequestsAreEncodedAndTheLanguageSentOnlyWhenPhotonKnowsIt) {
  // The language is cut down to its code, de_DE.UTF-8 giving lang=de, and left out when it is
  // Spanish, empty or malformed. The value en&x=1 must not be shortened to en or add a parameter
  // of its own. The search text holds &lang=xx for the same reason: as %26lang%3Dxx it stays
  // inside q.
  const struct {
    const char* language;
    const char* search;
    const char* reverse;
  } cases[] = {
      {"de_DE.UTF-8", "/api?q=Gran+V%C3%ADa+1%2C+%26lang%3Dxx&limit=10&lang=de",
       "/reverse?lat=40.4168000&lon=-3.7038000&lang=de"},
      {"fr", "/api?q=Gran+V%C3%ADa+1%2C+%26lang%3Dxx&limit=10&lang=fr",
       "/reverse?lat=40.4168000&lon=-3.7038000&lang=fr"},
      {"es_ES.UTF-8", "/api?q=Gran+V%C3%ADa+1%2C+%26lang%3Dxx&limit=10",
       "/reverse?lat=40.4168000&lon=-3.7038000"},
      {"", "/api?q=Gran+V%C3%ADa+1%2C+%26lang%3Dxx&limit=10",
       "/reverse?lat=40.4168000&lon=-3.7038000"},
      {"en&x=1", "/api?q=Gran+V%C3%ADa+1%2C+%26lang%3Dxx&limit=10",
       "/reverse?lat=40.4168000&lon=-3.7038000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // The base address has a path of its own. It must stay whole in BaseUrl, while Target starts
    // at the engine's route without repeating /photon.
    const PhotonProvider p("http://127.0.0.1:8080/photon", c.language);
    const geocode::HttpRequest search = p.SearchRequest(u"Gran Vía 1, &lang=xx");
    EXPECT_EQ(search.BaseUrl, "http://127.0.0.1:8080/photon");
    EXPECT_EQ(search.Target, c.search);
    // Coordinates go out with exactly seven decimals, so 40.4168 becomes 40.4168000.
    EXPECT_EQ(p.ReverseRequest(40.4168, -3.7038).Target, c.reverse);
  }
  // Latitude ends at 90 and longitude at 180 either way. The error comes while the request is
  // being built, before there is anything to send.
  EXPECT_THROW(Photon().ReverseRequest(91, 0), geocode::EGeoCodeError);
  EXPECT_THROW(Photon().ReverseRequest(0, -181), geocode::EGeoCodeError);
}

TEST(PhotonTest, ReadsThePlacesOfARecordedAnswer) {
  const Outcome o = Read(Photon(), ReadFixture("photon_gran_via.json"));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(Utf8(o.status.Status), "OK");
  // Must be an ASSERT: the test indexes places 0 to 2 below, and going on with a shorter list
  // would read past its end.
  ASSERT_EQ(o.places.size(), 3u);

  // A street: its name is the place's, the postcode before the city.
  const TPlace& street = *o.places[0];
  EXPECT_EQ(Utf8(street.GeoFormatedAddr()), "Gran Vía, 28013 Madrid, Comunidad de Madrid, España");
  EXPECT_EQ(Utf8(street.GeoType().CommaText()), "highway,primary");
  // The answer gives coordinates as [lon, lat], the reverse of the usual spoken order, so this
  // pair of checks catches a swap.
  EXPECT_DOUBLE_EQ(street.GeoGeometry().Lat, 40.4200164);
  EXPECT_DOUBLE_EQ(street.GeoGeometry().Lon, -3.7058353);
  // Order matters in this comparison. The long and short names are equal except for the country,
  // whose short name is its code.
  EXPECT_EQ(Comps(street), (std::vector<Comp>{
                               {"district", "Centro", "Centro"},
                               {"city", "Madrid", "Madrid"},
                               {"county", "Área metropolitana de Madrid y Corredor del Henares",
                                "Área metropolitana de Madrid y Corredor del Henares"},
                               {"state", "Comunidad de Madrid", "Comunidad de Madrid"},
                               {"postcode", "28013", "28013"},
                               {"country", "España", "ES"},
                           }));
  EXPECT_EQ(Details(street), (Pairs{{"osm_type", "W"}, {"osm_id", "4427540"}, {"type", "street"}}));
  // Reading through an empty optional is undefined behaviour, so the test has to stop here when
  // the bounds are missing.
  ASSERT_TRUE(street.Bounds().has_value());
  // Photon's extent runs west, north, east, south, whereas the GeoJSON bbox that Pelias sends has
  // south before north. Sharing one reader between them without reordering would turn the box
  // upside down.
  EXPECT_DOUBLE_EQ(street.Bounds()->West, -3.7121);
  EXPECT_DOUBLE_EQ(street.Bounds()->North, 40.4243);
  EXPECT_DOUBLE_EQ(street.Bounds()->East, -3.6978);
  EXPECT_DOUBLE_EQ(street.Bounds()->South, 40.4186);

  // A house: no name, the number after the street, components in their fixed order.
  const TPlace& house = *o.places[1];
  EXPECT_EQ(Utf8(house.GeoFormatedAddr()),
            "Gran Vía 28, 28013 Madrid, Comunidad de Madrid, España");
  EXPECT_EQ(Comps(house), (std::vector<Comp>{
                              {"housenumber", "28", "28"},
                              {"street", "Gran Vía", "Gran Vía"},
                              {"locality", "Sol", "Sol"},
                              {"district", "Centro", "Centro"},
                              {"city", "Madrid", "Madrid"},
                              {"state", "Comunidad de Madrid", "Comunidad de Madrid"},
                              {"postcode", "28013", "28013"},
                              {"country", "España", "ES"},
                          }));
  // A missing extent leaves the optional empty; it does not become a box of zeros.
  EXPECT_FALSE(house.Bounds().has_value());
  // This id is above 2147483647, the largest signed 32-bit value, so it comes out right only if
  // the reading keeps more than 32 bits. Using at() makes a short list throw instead of reading
  // past the end.
  EXPECT_EQ(Details(house).at(1), (std::pair<std::string, std::string>{"osm_id", "2475364723"}));

  // No postcode: the city alone; a lower-case country code is the short name in upper case.
  const TPlace& far = *o.places[2];
  EXPECT_EQ(Utf8(far.GeoFormatedAddr()),
            "Gran Via de les Corts Catalanes, Barcelona, Cataluña, España");
  EXPECT_EQ(Comps(far).back(), Comp("country", "España", "ES"));
}

TEST(PhotonTest, FormattedAddressSkipsWhatRepeatsOrIsMissing) {
  // A name equal to the city or the street appears once, and a number joins its street: Gran Vía
  // 1. Without a street the number stands as its own part, and so does a postcode without a city:
  // Museo, 8, 28014. Empty strings and null count as missing. With nothing usable the address is
  // empty, yet the place is still read.
  const struct {
    const char* properties;
    const char* address;
  } cases[] = {
      {R"("name":"Madrid","city":"Madrid","state":"Comunidad de Madrid")",
       "Madrid, Comunidad de Madrid"},
      {R"("name":"Gran Vía","street":"Gran Vía","housenumber":"1","city":"Madrid")",
       "Gran Vía 1, Madrid"},
      {R"("name":"Museo","housenumber":"8","postcode":"28014")", "Museo, 8, 28014"},
      {R"("name":"","street":"","city":null,"country":"España")", "España"},
      {R"("osm_key":"place")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.properties);
    // Wraps the row's properties in an answer with a single valid feature. The line break inside
    // the raw string falls between two JSON members, where white space is allowed.
    const Outcome o = Read(Photon(), R"({"features":[{"geometry":{"coordinates":[1,2]},
        "properties":{)" + std::string(c.properties) +
                                         "}}]}");
    ASSERT_EQ(o.error, "");
    ASSERT_EQ(o.places.size(), 1u);
    EXPECT_EQ(Utf8(o.places[0]->GeoFormatedAddr()), c.address);
  }
}

TEST(PhotonTest, ReadingTable) {
  // A complete feature, put before a broken one to show that an error in features[1] does not
  // discard features[0].
  const std::string place = R"({"geometry":{"coordinates":[1,2]},"properties":{"name":"x"}})";
  // Faults in the answer as a whole leave the status empty; faults inside a feature come after it
  // is "OK". Geometry is checked before properties, so a feature lacking both is reported for its
  // geometry. In [40,120] the second number is the latitude, hence the range error at index 1.
  // Geometry and properties are required, but an unreadable extent is dropped and the place kept.
  // Control characters in the service's message become U+FFFD, so the escape goes and the
  // harmless-looking [2J remains.
  CheckReadings(
      Photon(),
      {
          {"no features", ReadFixture("photon_empty.json"), "ZERO_RESULTS", 0, ""},
          {"the service's message", ReadFixture("photon_error.json"), "", 0,
           "the service reported an error: missing search term 'q': /?q=berlin"},
          {"a message with control characters", R"({"message":"no\u001b[2J"})", "", 0,
           "the service reported an error: no\uFFFD[2J"},
          {"an empty answer", "", "", 0, "the answer is empty"},
          {"an HTML page", "<html>busy</html>", "", 0, "the answer is not JSON"},
          {"a list", "[]", "", 0, "the answer is not a JSON object"},
          {"an object without features", "{}", "", 0, "member \"features\" is missing"},
          {"features that are no list", R"({"features":{}})", "", 0,
           "member \"features\" is not a list"},
          {"a feature without geometry", R"({"features":[{"properties":{}}]})", "OK", 0,
           "member \"features[0].geometry\" is missing"},
          {"a geometry without coordinates", R"({"features":[{"geometry":{}}]})", "OK", 0,
           "member \"features[0].geometry.coordinates\" is missing"},
          {"one coordinate", R"({"features":[{"geometry":{"coordinates":[1]}}]})", "OK", 0,
           "member \"features[0].geometry.coordinates\" is not [lon, lat]"},
          {"lat and lon swapped beyond 90",
           R"({"features":[{"geometry":{"coordinates":[40,120]},"properties":{}}]})", "OK", 0,
           "member \"features[0].geometry.coordinates[1]\" is out of range (beyond ±90)"},
          {"a feature without properties", R"({"features":[{"geometry":{"coordinates":[1,2]}}]})",
           "OK", 0, "member \"features[0].properties\" is missing"},
          {"properties that are no object",
           R"({"features":[{"geometry":{"coordinates":[1,2]},"properties":[]}]})", "OK", 0,
           "member \"features[0].properties\" is not an object"},
          {"the second feature broken, the first kept", "{\"features\":[" + place + ",{}]}", "OK",
           1, "member \"features[1].geometry\" is missing"},
          {"an extent that cannot be read is left out",
           R"({"features":[{"geometry":{"coordinates":[1,2]},"properties":{"extent":[1,"x",3,4]}}]})",
           "OK", 1, ""},
      });
}

TEST(PhotonTest, HttpErrorsSayWhatTheServiceSaid) {
  // The message is the status line, a colon and the words found in the body.
  EXPECT_EQ(Raised(Photon(), {"HTTP/1.1 400 Bad Request", 400, ReadFixture("photon_error.json")}),
            "HTTP/1.1 400 Bad Request: missing search term 'q': /?q=berlin");
  // The body {} has no message, so the text comes from the status 429, and the fourth value, 2,
  // supplies the wait in seconds.
  EXPECT_EQ(Raised(Photon(), {"HTTP/1.1 429 Too Many Requests", 429, "{}", 2}),
            "HTTP/1.1 429 Too Many Requests: too many requests; retry after 2 s");
  // A body that is not JSON must not raise a parsing error in place of the HTTP one; the status
  // line then stands alone.
  EXPECT_EQ(Raised(Photon(), {"HTTP/1.1 502 Bad Gateway", 502, "<html></html>"}),
            "HTTP/1.1 502 Bad Gateway");
  // The service's words and the status line apart, for the window to word its own way.
  try {
    // Called directly because Raised returns only the combined message, and this test needs the
    // separate parts of the exception.
    Photon().RaiseHttpError(
        {"HTTP/1.1 400 Bad Request", 400, ReadFixture("photon_error.json"), -1, "127.0.0.1:2322"});
    ADD_FAILURE() << "no EHttpStatusError";
  } catch (const geocode::EHttpStatusError& e) {
    EXPECT_EQ(e.ServiceWords(), "missing search term 'q': /?q=berlin");
    EXPECT_EQ(e.StatusLine(), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(e.Where(), "127.0.0.1:2322");
  }
}

TEST(PeliasTest, RequestsAreEncodedAndTheKeyGoesLast) {
  const PeliasProvider keyed("http://127.0.0.1:8080/pelias", kKey);
  // The &size=1 in the text is encoded, so it cannot compete with the real size=10. In the key, a
  // bare plus sign would be decoded as a space, which is why it must go out as %2B.
  EXPECT_EQ(keyed.SearchRequest(u"Gran Vía 1, &size=1").Target,
            "/v1/search?text=Gran+V%C3%ADa+1%2C+%26size%3D1&size=10&api_key=s3cret%2Fkey%2B1");
  // A reverse lookup asks for one result, where a search asks for ten.
  EXPECT_EQ(
      keyed.ReverseRequest(40.4168, -3.7038).Target,
      "/v1/reverse?point.lat=40.4168000&point.lon=-3.7038000&size=1&api_key=s3cret%2Fkey%2B1");
  // With an empty key the parameter is left out altogether, not sent as a bare api_key=.
  EXPECT_EQ(Pelias().SearchRequest(u"Sol").Target, "/v1/search?text=Sol&size=10");
  // At seven decimals this tiny negative value rounds to zero, and ordinary formatting would print
  // -0.0000000. The expected target shows the sign has to go.
  EXPECT_EQ(Pelias().ReverseRequest(-0.00000001, 0).Target,
            "/v1/reverse?point.lat=0.0000000&point.lon=0.0000000&size=1");
  EXPECT_THROW(Pelias().ReverseRequest(-90.5, 0), geocode::EGeoCodeError);
}

TEST(PeliasTest, ReadsThePlacesOfARecordedAnswer) {
  const Outcome o = Read(Pelias(), ReadFixture("pelias_gran_via.json"));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(Utf8(o.status.Status), "OK");
  ASSERT_EQ(o.places.size(), 3u);

  const TPlace& street = *o.places[0];
  EXPECT_EQ(Utf8(street.GeoFormatedAddr()), "Gran Vía, Madrid, España");
  EXPECT_EQ(Utf8(street.GeoType().CommaText()), "street");
  EXPECT_DOUBLE_EQ(street.GeoGeometry().Lat, 40.420016);
  EXPECT_DOUBLE_EQ(street.GeoGeometry().Lon, -3.705835);
  // The country's short name here is the two-letter code; the second place shows the three-letter
  // one used when that is absent.
  EXPECT_EQ(Comps(street), (std::vector<Comp>{
                               {"street", "Gran Vía", "Gran Vía"},
                               {"neighbourhood", "Sol", "Sol"},
                               {"borough", "Centro", "Centro"},
                               {"locality", "Madrid", "Madrid"},
                               {"county", "Madrid", "Madrid"},
                               {"region", "Madrid", "Madrid"},
                               {"country", "España", "ES"},
                           }));
  // Numbers are kept as text: the confidence reads 0.8 here and plain 1, without decimals, for the
  // next place.
  EXPECT_EQ(Details(street), (Pairs{{"confidence", "0.8"},
                                    {"match_type", "fallback"},
                                    {"accuracy", "centroid"},
                                    {"gid", "openstreetmap:street:polyline:4427540"},
                                    {"source", "openstreetmap"}}));
  ASSERT_TRUE(street.Bounds().has_value());
  EXPECT_DOUBLE_EQ(street.Bounds()->West, -3.7121);
  EXPECT_DOUBLE_EQ(street.Bounds()->South, 40.4186);
  EXPECT_DOUBLE_EQ(street.Bounds()->East, -3.6978);
  EXPECT_DOUBLE_EQ(street.Bounds()->North, 40.4243);

  // An address: the house number first; without country_code the short name is country_a.
  const TPlace& house = *o.places[1];
  EXPECT_EQ(Utf8(house.GeoFormatedAddr()), "Gran Vía 28, Madrid, España");
  EXPECT_EQ(Comps(house), (std::vector<Comp>{
                              {"housenumber", "28", "28"},
                              {"street", "Gran Vía", "Gran Vía"},
                              {"locality", "Madrid", "Madrid"},
                              {"region", "Madrid", "Madrid"},
                              {"postalcode", "28013", "28013"},
                              {"country", "España", "ESP"},
                          }));
  EXPECT_EQ(Details(house).front(), (std::pair<std::string, std::string>{"confidence", "1"}));
  EXPECT_FALSE(house.Bounds().has_value());

  // The type stays localadmin; it is not folded into locality.
  EXPECT_EQ(Comps(*o.places[2])[1], Comp("localadmin", "Barcelona", "Barcelona"));
}

TEST(PeliasTest, ReadingTable) {
  // The errors list is looked at before the features, so an answer with errors fails with an empty
  // status even though it has no features member. Several errors are joined by a semicolon, and
  // one that is not a string is shown as its JSON text, {"b":1}. An empty list passes. Coordinates
  // are checked before the label: the rows with 181 and null have no label either, yet the
  // coordinate is what gets reported. A bbox of two numbers is dropped and its place kept.
  CheckReadings(
      Pelias(),
      {
          {"no features", ReadFixture("pelias_empty.json"), "ZERO_RESULTS", 0, ""},
          {"geocoding.errors", ReadFixture("pelias_error.json"), "", 0,
           "the service reported an error: invalid param 'text': text length, must be >0"},
          {"two errors, one no string", R"({"geocoding":{"errors":["a\u0007",{"b":1}]}})", "", 0,
           "the service reported an error: a\uFFFD; {\"b\":1}"},
          {"an empty errors list is no failure", R"({"geocoding":{"errors":[]},"features":[]})",
           "ZERO_RESULTS", 0, ""},
          {"an empty answer", "", "", 0, "the answer is empty"},
          {"a list", "[]", "", 0, "the answer is not a JSON object"},
          {"no features", R"({"geocoding":{}})", "", 0, "member \"features\" is missing"},
          {"a feature without label",
           R"({"features":[{"geometry":{"coordinates":[1,2]},"properties":{"layer":"x"}}]})", "OK",
           0, "member \"features[0].properties.label\" is missing"},
          {"a longitude out of range",
           R"({"features":[{"geometry":{"coordinates":[181,2]},"properties":{}}]})", "OK", 0,
           "member \"features[0].geometry.coordinates[0]\" is out of range (beyond ±180)"},
          {"a coordinate that is no number",
           R"({"features":[{"geometry":{"coordinates":[null,2]},"properties":{}}]})", "OK", 0,
           "member \"features[0].geometry.coordinates[0]\" is not a number"},
          {"a short bbox is left out",
           R"({"features":[{"geometry":{"coordinates":[1,2]},"properties":{"label":"x"},"bbox":[1,2]}]})",
           "OK", 1, ""},
      });
}

TEST(PeliasTest, HttpErrorsSayWhatTheServiceSaid) {
  EXPECT_EQ(Raised(Pelias(), {"HTTP/1.1 400 Bad Request", 400, ReadFixture("pelias_error.json")}),
            "HTTP/1.1 400 Bad Request: invalid param 'text': text length, must be >0");
  // With neither a body nor a wait given, the message falls back to advice without a number of
  // seconds.
  EXPECT_EQ(Raised(Pelias(), {"HTTP/1.1 429 Too Many Requests", 429}),
            "HTTP/1.1 429 Too Many Requests: too many requests; try again later");
  // The body is JSON cut off in the middle, and it is treated like any unreadable body: only the
  // status line is shown.
  EXPECT_EQ(Raised(Pelias(), {"HTTP/1.1 500 Internal Server Error", 500, "{\"geocoding\":"}),
            "HTTP/1.1 500 Internal Server Error");
}

TEST(OsmEnginesTest, AttributionNamesTheDataAndTheEngine) {
  // Attribution takes the same lower-case names that MakeProvider takes in the loopback tests.
  EXPECT_EQ(geocode::Attribution("photon"), "© OpenStreetMap contributors, Photon");
  EXPECT_EQ(geocode::Attribution("pelias"), "© OpenStreetMap contributors, Pelias");
}

// Lookups through TGeoCode with the providers MakeProvider makes, against the stand-in.
class OsmEnginesStandInTest : public StandInTest {
 protected:
  // Both addresses are filled in whichever engine is asked for, each with its own path on the one
  // server, so the name alone decides where requests go and a mix-up shows in the recorded
  // targets. The Italian locale reaches Photon as lang=it.
  std::unique_ptr<TGeoCode> EngineClient(const std::string& name, const std::string& key = {}) {
    geocode::ProviderSettings s;
    s.PhotonUrl = server.BaseUrl() + "/photon";
    s.PeliasUrl = server.BaseUrl() + "/pelias";
    s.PeliasKey = key;
    s.Language = "it_IT.UTF-8";
    std::unique_ptr<TGeoCode> gc = Client();
    gc->SetProvider(geocode::MakeProvider(name, s));
    return gc;
  }

  // The message of what `run` raised; empty when it raised nothing.
  static std::string Failure(const std::function<void()>& run) {
    // Only the message is kept, which lets a caller compare success and failure as plain strings.
    try {
      run();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(OsmEnginesStandInTest, SearchesAndReverseLookupsOverLoopback) {
  for (const char* name : {"photon", "pelias"}) {
    SCOPED_TRACE(name);
    // The server goes on recording across both passes of the loop, so the second engine's requests
    // start at this offset, not at zero.
    const std::size_t before = server.RequestTargets().size();
    // The recorder is shared by both passes as well; without the reset the second comparison with
    // kAllEvents would include the first engine's events.
    rec.Reset();
    const std::unique_ptr<TGeoCode> gc = EngineClient(name);
    Lookup(*gc, u"Gran Vía");
    EXPECT_EQ(rec.events, kAllEvents);
    EXPECT_EQ(Utf8(gc->GeoStatus()), "OK");
    ASSERT_EQ(gc->Count(), 3);
    const std::vector<std::string> values = Utf8(rec.values);
    // Stops the test before the fixed positions below are read from a list that is too short.
    ASSERT_GE(values.size(), 6u);
    EXPECT_EQ(values[1], "Resultado consulta=OK");
    // Only the start is compared because the engines differ after it: Photon puts the postcode
    // before Madrid and Pelias does not.
    EXPECT_TRUE(values[4].starts_with("   Dirección devuelta=Gran Vía, ")) << values[4];

    // Each further lookup on the same client starts from a cleared one, so the status and count
    // checked next cannot be left over from the lookup before.
    gc->Clear();
    Lookup(*gc, u"Nowhere");
    EXPECT_EQ(Utf8(gc->GeoStatus()), "ZERO_RESULTS");
    EXPECT_EQ(gc->Count(), 0);

    gc->Clear();
    gc->ExecuteReverse(40.4169, -3.7035);
    EXPECT_EQ(Utf8(gc->GeoStatus()), "OK");
    ASSERT_EQ(gc->Count(), 1);
    EXPECT_TRUE(Utf8(gc->GeoList()[0]->GeoFormatedAddr()).starts_with("Puerta del Sol"));

    gc->Clear();
    // A valid position with nothing found is an ordinary empty result, not an exception.
    gc->ExecuteReverse(0, 0);
    EXPECT_EQ(Utf8(gc->GeoStatus()), "ZERO_RESULTS");

    // The requests reached the engine's own routes as the provider built them.
    const std::vector<std::string> targets = server.RequestTargets();
    // Two searches and two reverse lookups must give exactly four requests, so an extra or
    // repeated one fails here.
    ASSERT_EQ(targets.size(), before + 4);
    // Converting one side to std::string makes this compare the characters; two const char
    // pointers would be compared by address.
    EXPECT_EQ(targets[before], std::string(name == std::string("photon")
                                               ? "/photon/api?q=Gran+V%C3%ADa&limit=10&lang=it"
                                               : "/pelias/v1/search?text=Gran+V%C3%ADa&size=10"));
  }
}

TEST_F(OsmEnginesStandInTest, FailuresOverLoopbackNeverShowTheKey) {
  const struct {
    const char* provider;
    const char16_t* address;
    std::string key;
    const char* message;
  } cases[] = {
      {"photon", u" ", "", "HTTP/1.1 400 Bad Request: missing search term 'q': /?q=berlin"},
      {"photon", u"busy", "", "HTTP/1.1 429 Too Many Requests: too many requests; retry after 2 s"},
      {"photon", u"down", "", "HTTP/1.1 503 Service Unavailable"},
      {"pelias", u" ", kKey,
       "HTTP/1.1 400 Bad Request: invalid param 'text': text length, must be >0"},
      {"pelias", u"down", kKey, "HTTP/1.1 503 Service Unavailable"},
      {"pelias", u"Gran Vía", "refused", "HTTP/1.1 401 Unauthorized: invalid api_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::unique_ptr<TGeoCode> gc = EngineClient(c.provider, c.key);
    const std::string message = Failure([&] { Lookup(*gc, c.address); });
    EXPECT_EQ(message, c.message);
    // Searching for an empty string succeeds at position 0, so the rows without a key would fail
    // these checks.
    if (!c.key.empty()) {
      EXPECT_EQ(message.find(c.key), std::string::npos);
      // The client keeps its own copy of the error text, which has to be checked apart from the
      // exception's message.
      EXPECT_EQ(Utf8(gc->ErrorMessage()).find(c.key), std::string::npos);
    }
  }
  // The key did go out, encoded, with every Pelias request.
  int keyed = 0;
  for (const std::string& t : server.RequestTargets()) {
    // Matching the end of the target also confirms that the key is the last parameter.
    keyed += t.ends_with("&api_key=s3cret%2Fkey%2B1") ? 1 : 0;
  }
  // Two rows use kKey. The third Pelias row sends a different key and does not count, and a
  // repeated request after the 503 would raise the total.
  EXPECT_EQ(keyed, 2);
}

}  // namespace
}  // namespace geotest
