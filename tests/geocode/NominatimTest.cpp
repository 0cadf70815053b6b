// The OpenStreetMap Nominatim provider: its requests, its reading of recorded answers (errors
// included), its HTTP errors, and real exchanges with the stand-in over loopback.
#include "geocode/providers/nominatim/Nominatim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "geocode/Errors.h"
#include "geocode/RateLimiter.h"
#include "geocode/http/HttpClient.h"
#include "geodemo/BuildConfig.h"
#include "rtl/NumberFormat.h"
#include "tests/geocode/TestSupport.h"

namespace geotest {
namespace {

using geocode::AnswerStatus;
using geocode::NominatimProvider;

// One provider shared by the tests that only read text or translate errors. It is built on first
// use, and those calls are handed their input, so nothing has to listen at this address.
const NominatimProvider& Osm() {
  static const NominatimProvider kOsm("http://127.0.0.1:1", "es");
  return kOsm;
}

// A component as the summary shows it: types, long name, short name.
using Comp = std::tuple<std::string, std::string, std::string>;

// Turns the components into plain UTF-8 tuples so that one EXPECT_EQ compares a whole list, order
// included, and can print it when it differs.
std::vector<Comp> Comps(const TPlace& p) {
  std::vector<Comp> out;
  for (const TAddrComp& c : p.GeoAddrComp()) {
    out.emplace_back(Utf8(c.AddrCompType.CommaText()), Utf8(c.LongName), Utf8(c.ShortName));
  }
  return out;
}

// The same for the details, as pairs of name and text. The order is kept, so an expected list must
// follow the order in which the place holds them.
std::vector<std::pair<std::string, std::string>> Details(const TPlace& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TPlaceDetail& d : p.Details()) out.emplace_back(Utf8(d.Name), Utf8(d.Text));
  return out;
}

// The reading's outcome: the status, the places, and the message of the error it raised.
struct Outcome {
  AnswerStatus status;
  TObjectList places;
  std::string error;
};

// Catches the error instead of letting it out, so a test can also see the status and places that
// were filled in before the reading failed. Decoding stands inside the try, so a failure there
// ends up in error too.
Outcome Read(const std::string& utf8, bool reverse = false) {
  Outcome o;
  try {
    const rtl::UString text = rtl::DecodeUtf8(utf8);
    if (reverse) {
      Osm().ReadReverse(text, o.status, o.places);
    } else {
      Osm().ReadSearch(text, o.status, o.places);
    }
  } catch (const std::exception& e) {
    o.error = e.what();
  }
  return o;
}

TEST(NominatimTest, LanguageComesFromTheUsersLocale) {
  // LC_ALL outranks LC_MESSAGES, and LC_MESSAGES outranks LANG. One set on the machine running the
  // test would decide the result, so it is taken out first.
  const ScopedEnv all("LC_ALL", std::nullopt);
  const ScopedEnv messages("LC_MESSAGES", "fr_FR.UTF-8");
  const ScopedEnv lang("LANG", "es_ES.UTF-8");
  // Built without a language, the provider takes it from the environment and keeps the part before
  // the underscore: "fr_FR.UTF-8" gives "fr".
  EXPECT_EQ(NominatimProvider("http://127.0.0.1:1").Language(), "fr");
}

TEST(NominatimTest, RequestsFollowTheServiceUsagePolicy) {
  // Three kinds of language: a locale name, shortened to "es"; none; and one that would smuggle a
  // second q parameter into the request if it were copied in as it is.
  const NominatimProvider es("http://127.0.0.1:8080/nominatim", "es_ES.UTF-8");
  const NominatimProvider none("http://127.0.0.1:8080", "");
  const NominatimProvider unsafe("http://127.0.0.1:8080", "es&q=x");

  // Traced through the encoding: a space becomes +, ñ its two UTF-8 bytes %C3%B1, & becomes %26, =
  // becomes %3D and # becomes %23. Left as they are, the last three could split or cut short the
  // query.
  const geocode::HttpRequest search = es.SearchRequest(u"Plaza España & 1=2 #3");
  EXPECT_EQ(search.BaseUrl, "http://127.0.0.1:8080/nominatim");
  EXPECT_EQ(search.Target,
            "/search?q=Plaza+Espa%C3%B1a+%26+1%3D2+%233&format=jsonv2&addressdetails=1&limit=10"
            "&accept-language=es");
  // The public service asks applications to identify themselves, so the agent carries the
  // program's name, version and project address instead of a library's default.
  EXPECT_EQ(search.UserAgent, std::string("geodemo/") + geodemo::build::kVersion + " (+" +
                                  geodemo::build::kProjectUrl + ")");
  EXPECT_EQ(none.SearchRequest(u"Sol").Target,
            "/search?q=Sol&format=jsonv2&addressdetails=1&limit=10");
  // An unusable language is left out altogether, not trimmed or escaped: the target is the same as
  // with no language.
  EXPECT_EQ(unsafe.SearchRequest(u"Sol").Target, none.SearchRequest(u"Sol").Target);

  {
    // Coordinates go out with "." whatever the user's separator.
    const rtl::DecimalSeparatorScope comma(u',');
    // Seven decimals are written, so 40.4168 goes out as 40.4168000. With the user's comma it
    // would be no number to the service.
    EXPECT_EQ(es.ReverseRequest(40.4168, -3.7038).Target,
              "/reverse?lat=40.4168000&lon=-3.7038000&format=jsonv2&addressdetails=1&zoom=18"
              "&accept-language=es");
  }
  // The second value rounds to zero at seven decimals and would print as -0.0000000. The sign has
  // to go after rounding, since before it the number is still a true negative.
  EXPECT_EQ(none.ReverseRequest(-0.0, -0.00000004).Target,
            "/reverse?lat=0.0000000&lon=0.0000000&format=jsonv2&addressdetails=1&zoom=18");
  // Latitude must lie within 90 degrees and longitude within 180 on either side of zero. NaN needs
  // its own case, because every ordering comparison with it is false and a plain "too small or too
  // large" test would let it through.
  EXPECT_THROW(es.ReverseRequest(90.5, 0), geocode::EGeoCodeError);
  EXPECT_THROW(es.ReverseRequest(0, -180.5), geocode::EGeoCodeError);
  EXPECT_THROW(es.ReverseRequest(std::nan(""), 0), geocode::EGeoCodeError);

  // One limiter of one second for the whole process for the public server (only compared as
  // text, never contacted); none for a server of one's own.
  EXPECT_EQ(es.Name(), "osm");
  const NominatimProvider publicServer("https://nominatim.openstreetmap.org", "");
  // Capitals in the host, a final slash and another language still mean the same server.
  const NominatimProvider publicAgain("https://Nominatim.OpenStreetMap.org/", "en");
  ASSERT_NE(publicServer.Limiter(), nullptr);
  // The same object, not just an equal one: with a limiter each, two providers could both send
  // within the same second.
  EXPECT_EQ(publicServer.Limiter(), publicAgain.Limiter());
  EXPECT_EQ(publicServer.Limiter()->Interval(), std::chrono::seconds(1));
  // A null limiter means requests need not be spaced out, so a caller has to test the pointer
  // before using it.
  EXPECT_EQ(es.Limiter(), nullptr);
  EXPECT_EQ(none.Limiter(), nullptr);
}

TEST(NominatimTest, ReadsTheThreePlacesOfARecordedAnswer) {
  const rtl::DecimalSeparatorScope comma(u',');  // lat and lon never depend on it
  const Outcome o = Read(ReadFixture("osm_gran_via.json"));
  // Asserted, not just expected: after a failed reading the places looked up below might not
  // exist.
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(Utf8(o.status.Status), "OK");
  ASSERT_EQ(o.places.size(), 3u);

  const TPlace& madrid = *o.places[0];
  EXPECT_EQ(Utf8(madrid.GeoFormatedAddr()),
            "Gran Vía, Sol, Centro, Madrid, Comunidad de Madrid, 28013, España");
  // The place's category comes first, then its type.
  EXPECT_EQ(Utf8(madrid.GeoType().CommaText()), "highway,primary");
  // Compared exactly: the text of the answer has to become the same double that the compiler makes
  // from this literal.
  EXPECT_EQ(madrid.GeoGeometry().Lat, 40.4200344);
  EXPECT_EQ(madrid.GeoGeometry().Lon, -3.7058531);
  // Only the country has a short name of its own, its code in capitals. For the other components
  // the long name is repeated.
  EXPECT_EQ(Comps(madrid),
            (std::vector<Comp>{{"road", "Gran Vía", "Gran Vía"},
                               {"quarter", "Sol", "Sol"},
                               {"city_district", "Centro", "Centro"},
                               {"city", "Madrid", "Madrid"},
                               {"state", "Comunidad de Madrid", "Comunidad de Madrid"},
                               {"postcode", "28013", "28013"},
                               {"country", "España", "ES"}}));
  // Details hold the answer's values as text, so the box keeps its trailing zeros, as in
  // 40.4185920.
  EXPECT_EQ(Details(madrid),
            (std::vector<std::pair<std::string, std::string>>{
                {"osm_type", "way"},
                {"osm_id", "4730516"},
                {"category", "highway"},
                {"type", "primary"},
                {"place_rank", "26"},
                {"importance", "0.5301463"},
                {"boundingbox", "40.4185920, 40.4243121, -3.7124490, -3.6972150"}}));
  ASSERT_TRUE(madrid.Bounds().has_value());
  // The service lists the two latitudes first and then the two longitudes: south, north, west,
  // east. Read in the more usual order of corner pairs, the box would be wrong.
  EXPECT_EQ(madrid.Bounds()->South, 40.4185920);
  EXPECT_EQ(madrid.Bounds()->North, 40.4243121);
  EXPECT_EQ(madrid.Bounds()->West, -3.7124490);
  EXPECT_EQ(madrid.Bounds()->East, -3.6972150);

  // Both subdivision codes are left out, wherever they stand; the order is the answer's.
  EXPECT_EQ(
      Comps(*o.places[1]),
      (std::vector<Comp>{
          {"road", "Gran Via de les Corts Catalanes", "Gran Via de les Corts Catalanes"},
          {"neighbourhood", "l'Antiga Esquerra de l'Eixample", "l'Antiga Esquerra de l'Eixample"},
          {"city_district", "Eixample", "Eixample"},
          {"city", "Barcelona", "Barcelona"},
          {"county", "Barcelonès", "Barcelonès"},
          {"province", "Barcelona", "Barcelona"},
          {"state", "Cataluña", "Cataluña"},
          {"postcode", "08007", "08007"},
          {"country", "España", "ES"}}));
  EXPECT_EQ(Utf8(o.places[2]->GeoFormatedAddr()),
            "Gran Vía de Don Diego López de Haro, Abando, Bilbao, Bizkaia, País Vasco, 48001, "
            "España");
  EXPECT_EQ(Utf8(o.places[2]->GeoType().CommaText()), "highway,secondary");
}

TEST(NominatimTest, ReadingTable) {
  // The members of a valid place without the braces, so that a row can wrap them and add one of
  // its own.
  const std::string place = R"("lat":"1.5","lon":"-2.25","display_name":"Somewhere")";
  // Outside text in a message is cut to 200 characters, the last one an ellipsis.
  const std::string longLat(300, '1');
  // Of the 300 digits 199 are kept and the ellipsis makes 200; the member's name and the quotes
  // are not counted. The table keeps a pointer into this string, so it has to outlive the rows.
  const std::string longLatError =
      "member \"[0].lat\" is not a number: \"" + std::string(199, '1') + "\u2026\"";
  const struct {
    const char* what;
    std::string answer;
    bool reverse;
    // Shows how far the reading got. It is empty when the answer as a whole was refused, and
    // already "OK" when a list was recognised but one of its places failed.
    const char* status;  // after the reading, error or not
    // A place is added once it has been read completely, so the row whose second place lacks its
    // lon still ends with one.
    std::size_t places;  // added, also when the reading failed
    const char* error;   // the start of the message; empty: no error
  } cases[] = {
      {"an empty list", ReadFixture("osm_empty.json"), false, "ZERO_RESULTS", 0, ""},
      {"the service's error object", ReadFixture("osm_error.json"), false, "", 0,
       "the service reported an error: Nothing to search for."},
      {"an error given as text, control characters made U+FFFD", "{\"error\":\"bad\\u0007\\nq\"}",
       false, "", 0, "the service reported an error: bad\uFFFD\uFFFDq"},
      {"an empty answer", "", false, "", 0, "the answer is empty"},
      {"an HTML page", "<html>busy</html>", false, "", 0, "the answer is not JSON"},
      {"an object without error", "{}", false, "", 0,
       "the answer is neither a list of places nor an error"},
      {"a place without lat", R"([{"lon":"1","display_name":"x"}])", false, "OK", 0,
       "member \"[0].lat\" is missing"},
      {"a place without lon", R"([{"lat":"1","display_name":"x"}])", false, "OK", 0,
       "member \"[0].lon\" is missing"},
      {"a place without display_name", R"([{"lat":"1","lon":"2"}])", false, "OK", 0,
       "member \"[0].display_name\" is missing"},
      {"the second place broken, the first kept", "[{" + place + R"(},{"lat":"1"}])", false, "OK",
       1, "member \"[1].lon\" is missing"},
      {"a lat that is no number", R"([{"lat":"40,5","lon":"1","display_name":"x"}])", false, "OK",
       0, "member \"[0].lat\" is not a number: \"40,5\""},
      {"a lat too long to quote whole",
       R"([{"lat":")" + longLat + R"(","lon":"1","display_name":"x"}])", false, "OK", 0,
       longLatError.c_str()},
      {"a lat out of range", R"([{"lat":"91","lon":"1","display_name":"x"}])", false, "OK", 0,
       "member \"[0].lat\" is out of range"},
      {"a repeated member: its first value is the one read",
       R"([{"lat":"91","lon":"1","display_name":"x","lat":"1"}])", false, "OK", 0,
       "member \"[0].lat\" is out of range"},
      {"a place that is no object", "[1]", false, "OK", 0, "member \"[0]\" is not an object"},
      {"an address that is no object", "[{" + place + R"(,"address":[]}])", false, "OK", 0,
       "member \"[0].address\" is not an object"},
      {"class for category, a short bounding box",
       "[{" + place + R"(,"class":"amenity","type":"cafe","boundingbox":["1","2"]}])", false, "OK",
       1, ""},
      {"reverse: one place", ReadFixture("osm_sol.json"), true, "OK", 1, ""},
      {"reverse: nothing there", ReadFixture("osm_unable.json"), true, "ZERO_RESULTS", 0, ""},
      {"reverse: another error", ReadFixture("osm_error.json"), true, "", 0,
       "the service reported an error: Nothing to search for."},
      {"reverse: a list", ReadFixture("osm_empty.json"), true, "", 0,
       "the answer is not a JSON object"},
      {"reverse: a place without lat", R"({"lon":"1","display_name":"x"})", true, "OK", 0,
       "member \"lat\" is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same error object is raised in either direction, but in a reverse lookup the service's
    // way of saying that nothing is there becomes ZERO_RESULTS. A list is refused there, because a
    // reverse answer is one object.
    const Outcome o = Read(c.answer, c.reverse);
    // Compares just the start, because the parser's own details may follow, as after "the answer
    // is not JSON".
    EXPECT_EQ(o.error.substr(0, std::string(c.error).size()), c.error) << o.error;
    // An empty expectation would match the start of any message, so a row that expects no error
    // needs this second check.
    if (*c.error == '\0') {
      EXPECT_EQ(o.error, "");
    }
    EXPECT_EQ(Utf8(o.status.Status), c.status);
    EXPECT_EQ(o.places.size(), c.places);
  }
}

TEST(NominatimTest, EdgesOfAPlace) {
  // "class" stands for "category"; a bounding box that cannot be read is left out; a country
  // without country_code keeps its name as short name; null types are skipped.
  const Outcome o = Read(R"([{"lat":40,"lon":-3.5,"class":"amenity","type":null,
      "display_name":"Café","address":{"ISO3166-2-lvl8":"X","country":"Andorra"},
      "boundingbox":["1","2","x","4"]}])");
  // The missing and odd members in this answer are not errors: the place is still read, with what
  // can be used.
  ASSERT_EQ(o.error, "");
  ASSERT_EQ(o.places.size(), 1u);
  const TPlace& p = *o.places[0];
  // Here lat and lon are JSON numbers, while the recorded answers and the table above give them as
  // strings. Both forms are read.
  EXPECT_EQ(p.GeoGeometry().Lat, 40);
  EXPECT_EQ(p.GeoGeometry().Lon, -3.5);
  EXPECT_EQ(Utf8(p.GeoType().CommaText()), "amenity");
  // The subdivision code is dropped even when it comes first, so the country is the only component
  // left.
  EXPECT_EQ(Comps(p), (std::vector<Comp>{{"country", "Andorra", "Andorra"}}));
  // The third value, "x", is no number, and one bad value discards the whole box instead of
  // leaving three usable sides.
  EXPECT_FALSE(p.Bounds().has_value());
  // What could not be used is still shown as it came: the name "class" is not changed to
  // "category", null becomes the text "null", and the unreadable box keeps its four values.
  // Coordinates, name and address are absent because the place has fields for them.
  EXPECT_EQ(Details(p),
            (std::vector<std::pair<std::string, std::string>>{
                {"class", "amenity"}, {"type", "null"}, {"boundingbox", "1, 2, x, 4"}}));

  const Outcome reverse = Read(ReadFixture("osm_sol.json"), true);
  ASSERT_EQ(reverse.places.size(), 1u);
  EXPECT_EQ(Utf8(reverse.places[0]->GeoFormatedAddr()),
            "Puerta del Sol, Sol, Centro, Madrid, Comunidad de Madrid, 28013, España");
  // The first component carries the name of the place itself, under the key the answer used for
  // it.
  EXPECT_EQ(Comps(*reverse.places[0]).front(), Comp("square", "Puerta del Sol", "Puerta del Sol"));
}

// The error RaiseHttpError raises for e.
geocode::EHttpStatusError Raised(const geocode::EHttpStatusError& e) {
  try {
    Osm().RaiseHttpError(e);
  } catch (const geocode::EHttpStatusError& raised) {
    // Returned by value, since the caught object is gone once the handler ends.
    return raised;
  }
  // Reached when RaiseHttpError came back without raising. The input is returned so that the
  // caller's comparisons can go on after the failure is noted.
  ADD_FAILURE() << "no EHttpStatusError";
  return e;
}

TEST(NominatimTest, HttpErrorsSayWhatTheServiceSaid) {
  const struct {
    // Built from the status line, the code, the kept body and the seconds to wait; rows leave out
    // the last ones to stand for an answer without them.
    geocode::EHttpStatusError in;
    // The status line comes first, followed by what is known. That is the service's own words if
    // the body is readable JSON with an error, or advice on waiting for a 429. HTML or JSON that
    // breaks off adds nothing. Control characters become U+FFFD in both parts.
    const char* message;
  } cases[] = {
      {{"HTTP/1.1 400 Bad Request", 400, ReadFixture("osm_error.json")},
       "HTTP/1.1 400 Bad Request: Nothing to search for."},
      {{"HTTP/1.1 400 Bad Request", 400, "{\"error\":\"no\\u001b[31m\"}"},
       "HTTP/1.1 400 Bad Request: no\uFFFD[31m"},
      {{"HTTP/1.1 429 Too Many Requests", 429, "<html></html>", 2},
       "HTTP/1.1 429 Too Many Requests: too many requests; retry after 2 s"},
      {{"HTTP/1.1 429 Too Many Requests", 429},
       "HTTP/1.1 429 Too Many Requests: too many "
       "requests; try again later"},
      {{"HTTP/1.1 403 Forbidden", 403, "<html>blocked</html>"}, "HTTP/1.1 403 Forbidden"},
      {{"HTTP/1.1 503 Service Unavailable", 503, "{\"error\":"},
       "HTTP/1.1 503 Service Unavailable"},
      {{"HTTP/1.1 503 \x1b[2JDown", 503}, "HTTP/1.1 503 \uFFFD[2JDown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const geocode::EHttpStatusError out = Raised(c.in);
    EXPECT_STREQ(out.what(), c.message);
    // Only the message may change. Status, wait and body must survive, or whoever catches the new
    // error could no longer decide by them.
    EXPECT_EQ(out.Status(), c.in.Status());
    EXPECT_EQ(out.RetryAfterSeconds(), c.in.RetryAfterSeconds());
    EXPECT_EQ(out.Body(), c.in.Body());
  }
}

// Real exchanges: the provider's request through the HTTP client to the stand-in, and the
// answer back through the provider's reading.
class NominatimStandInTest : public StandInTest {
 protected:
  // Made anew on each call from the running server's address. The providers are built alike, so a
  // test can ask another one for the target it expects to have been sent.
  NominatimProvider Provider() const { return NominatimProvider(server.BaseUrl(), "es"); }

  // Sends the request, decodes the body and lets the provider read it. An HTTP status error goes
  // through RaiseHttpError first, so error holds the message a user would get; other errors keep
  // their own text.
  Outcome Exchange(const geocode::HttpRequest& req, bool reverse) const {
    Outcome o;
    try {
      geocode::HttpClient client;
      const rtl::UString text = rtl::DecodeUtf8(client.Get(req.BaseUrl, req.Target, {}));
      if (reverse) {
        Provider().ReadReverse(text, o.status, o.places);
      } else {
        Provider().ReadSearch(text, o.status, o.places);
      }
    } catch (const geocode::EHttpStatusError& e) {
      // The translation reports by raising again. An exception thrown in a handler is not caught
      // by the handlers beside it, so it needs a try of its own.
      try {
        Provider().RaiseHttpError(e);
      } catch (const geocode::EHttpStatusError& raised) {
        o.error = raised.what();
        lastStatus = raised.Status();
        lastRetryAfter = raised.RetryAfterSeconds();
        lastBody = raised.Body();
      }
    } catch (const std::exception& e) {
      o.error = e.what();
    }
    return o;
  }
  // An address search from end to end, with the provider building the target just as in real use.
  Outcome Search(const char16_t* address) const {
    return Exchange(Provider().SearchRequest(address), false);
  }

  // Mutable because Exchange is const. They are written only when a status error was raised and
  // otherwise keep the values of an earlier exchange, so a test resets what it is about to check.
  mutable int lastStatus = 0;
  mutable long lastRetryAfter = -1;
  mutable std::string lastBody;
};

TEST_F(NominatimStandInTest, SearchesAndReverseLookupsOverLoopback) {
  const Outcome three = Search(u"Gran Vía");
  EXPECT_EQ(three.error, "");
  EXPECT_EQ(Utf8(three.status.Status), "OK");
  ASSERT_EQ(three.places.size(), 3u);
  // The first 31 bytes are the street's name. It is plain ASCII, so the cut cannot fall inside a
  // character.
  EXPECT_EQ(Utf8(three.places[1]->GeoFormatedAddr()).substr(0, 31),
            "Gran Via de les Corts Catalanes");

  const Outcome none = Search(u"Nowhere");
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(Utf8(none.status.Status), "ZERO_RESULTS");

  const Outcome here = Exchange(Provider().ReverseRequest(40.4169, -3.7035), true);
  EXPECT_EQ(here.error, "");
  ASSERT_EQ(here.places.size(), 1u);
  EXPECT_EQ(Utf8(here.places[0]->GeoFormatedAddr()).substr(0, 14), "Puerta del Sol");

  // Nothing is found at this point in the sea. The service says so in an error object, but the
  // user gets an empty result and no error.
  const Outcome sea = Exchange(Provider().ReverseRequest(0, 0), true);
  EXPECT_EQ(sea.error, "");
  EXPECT_EQ(Utf8(sea.status.Status), "ZERO_RESULTS");
  EXPECT_TRUE(sea.places.empty());

  // The targets arrive as the provider built them.
  const std::vector<std::string> targets = server.RequestTargets();
  // Two searches and two reverse lookups, noted in the order they were sent, so the last one has
  // index 3.
  ASSERT_EQ(targets.size(), 4u);
  EXPECT_EQ(targets[0], Provider().SearchRequest(u"Gran Vía").Target);
  EXPECT_EQ(targets[3], Provider().ReverseRequest(0, 0).Target);
}

TEST_F(NominatimStandInTest, FailuresOverLoopback) {
  const struct {
    const char16_t* address;
    int status;
    const char* statusLine;
    const char* said;  // what the message adds once the client keeps the body or Retry-After
    long retryAfter;
  } cases[] = {
      {u"bad", 400, "HTTP/1.1 400 Bad Request", ": Nothing to search for.", -1},
      {u"", 400, "HTTP/1.1 400 Bad Request", ": Nothing to search for.", -1},
      {u"blocked", 403, "HTTP/1.1 403 Forbidden", "", -1},
      {u"busy", 429, "HTTP/1.1 429 Too Many Requests", ": too many requests; retry after 2 s", 2},
      {u"down", 503, "HTTP/1.1 503 Service Unavailable", "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    // Otherwise the status left by the row before could pass for this one's if no status error was
    // raised.
    lastStatus = 0;
    const Outcome o = Search(c.address);
    EXPECT_EQ(lastStatus, c.status);
    ASSERT_TRUE(o.error.starts_with(c.statusLine)) << o.error;
    // The HTTP client may or may not hand on the body and Retry-After yet; when it does, the
    // message carries what they say.
    std::string expected = c.statusLine;
    // A kept body or wait is the sign that the client handed on the details. For the 403 and the
    // 503 said is empty, so the status line alone is expected either way.
    if (!lastBody.empty() || lastRetryAfter >= 0) {
      expected += c.said;
    } else if (c.status == 429) {
      expected += ": too many requests; try again later";
    }
    EXPECT_EQ(o.error, expected);
    // Checked only when a wait was reported; -1 stands for none.
    if (lastRetryAfter >= 0) {
      EXPECT_EQ(lastRetryAfter, c.retryAfter);
    }
  }

  // flaky refuses twice with Retry-After: 1, then answers.
  for (int i = 0; i < 2; ++i) {
    // Reset in each round, so that the second 429 is really a new one.
    lastStatus = 0;
    EXPECT_TRUE(Search(u"flaky").places.empty());
    EXPECT_EQ(lastStatus, 429);
  }
  const Outcome through = Search(u"flaky");
  EXPECT_EQ(through.error, "");
  EXPECT_EQ(through.places.size(), 1u);

  // silent never answers: the client's time-out ends the wait.
  geocode::HttpClient client;
  const geocode::HttpRequest req = Provider().SearchRequest(u"silent");
  // The limits are filled in by position, so a change in the order of the fields of HttpLimits
  // would alter this call without a word here. They are kept small so that the wait for an answer
  // that never comes is short.
  EXPECT_THROW(client.Get(req.BaseUrl, req.Target, {1000, 300, 1u << 20, {}}), geocode::EHttpError);
}

}  // namespace
}  // namespace geotest
