// The Google provider on its own: the requests it makes and what its reading keeps beyond the
// summary.
#include "geocode/providers/google/Google.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "rtl/NumberFormat.h"

namespace geotest {
namespace {

TEST(GoogleProviderTest, RequestsForAnAddressAndForAPoint) {
  // Building a request opens no connection, so the address need not have a server behind it.
  const geocode::GoogleProvider keyless("http://127.0.0.1:9", "");
  const geocode::GoogleProvider keyed("http://127.0.0.1:9", "k&y");
  // Whatever the user's separator, the query uses ".".
  const rtl::DecimalSeparatorScope comma(u',');
  // The requests are built while this table is initialised, so the comma scope above has to come
  // first. Coordinates are rounded to seven decimals: -89.123456789 becomes -89.1234568, and
  // 0.00000004 becomes 0.0000000. Negative zero is sent without its sign.
  const struct {
    geocode::HttpRequest request;
    std::string target;
  } cases[] = {
      {keyless.SearchRequest(u"Plaza España"),
       "/maps/api/geocode/json?address=Plaza+Espa%C3%B1a&sensor=false&region=es"},
      {keyed.SearchRequest(u"a b"),
       "/maps/api/geocode/json?address=a+b&sensor=false&region=es&key=k%26y"},
      {keyless.ReverseRequest(40.4168, -3.7038),
       "/maps/api/geocode/json?latlng=40.4168000,-3.7038000"},
      {keyed.ReverseRequest(-0.0, 180),
       "/maps/api/geocode/json?latlng=0.0000000,180.0000000&key=k%26y"},
      {keyless.ReverseRequest(-89.123456789, 0.00000004),
       "/maps/api/geocode/json?latlng=-89.1234568,0.0000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.BaseUrl, "http://127.0.0.1:9");
    EXPECT_EQ(c.request.Target, c.target);
    EXPECT_TRUE(c.request.Headers.empty());
  }
  EXPECT_EQ(keyless.Name(), "google");
  EXPECT_FALSE(keyless.IsLocal());
}

// A plain copy of a place's detail, so that expected values can be listed as ordinary strings. The
// defaulted comparison is what lets whole vectors of it be compared.
struct Detail {
  std::string name;
  std::string text;
  bool operator==(const Detail&) const = default;
};

// One result with the given members besides the ones every result has.
std::string Answer(const std::string& extra, const std::string& geometryExtra) {
  // The second argument lands inside "geometry", right after "location", and the first inside the
  // result, after "geometry" is closed. Each is pasted in as it is, so one that is not blank must
  // begin with a comma.
  return "{\"status\":\"OK\",\"results\":[{\"formatted_address\":\"A\",\"types\":[],"
         "\"address_components\":[],\"geometry\":{\"location\":{\"lat\":1,\"lng\":2}" +
         geometryExtra + "}" + extra + "}]}";
}

TEST(GoogleProviderTest, DetailsAndBoundsAreReadWhenPresentAndNeverFailTheReading) {
  const std::string viewport =
      ",\"viewport\":{\"northeast\":{\"lat\":40.5,\"lng\":-3.5},\"southwest\":{\"lat\":40.25,"
      "\"lng\":-3.75}}";
  // The details come in a fixed order, not in that of the answer: "geometry" precedes "place_id"
  // in the JSON, yet place_id is listed first. When viewport and bounds are both given, Bounds()
  // takes the viewport, 40.25 to 40.5 and not 40 to 41. A viewport that is incomplete, not an
  // object or beyond the limits still gives its text, but no bounds.
  const struct {
    const char* what;
    std::string answer;
    std::vector<Detail> details;
    std::optional<TGeoBounds> bounds;
    bool partial = false;
  } cases[] = {
      {"all of them",
       Answer(",\"place_id\":\"ChIJ1\",\"partial_match\":true,\"plus_code\":{\"compound_code\":"
              "\"C78W+PF Madrid, España\",\"global_code\":\"8CGRC78W+PF\"}",
              ",\"location_type\":\"ROOFTOP\"" + viewport +
                  ",\"bounds\":{\"northeast\":{\"lat\":41,\"lng\":-3},\"southwest\":{\"lat\":40,"
                  "\"lng\":-4}}"),
       {{"place_id", "ChIJ1"},
        {"partial_match", "true"},
        {"geometry.location_type", "ROOFTOP"},
        {"geometry.viewport", "northeast 40.5,-3.5; southwest 40.25,-3.75"},
        {"geometry.bounds", "northeast 41,-3; southwest 40,-4"},
        {"plus_code", "compound_code C78W+PF Madrid, España; global_code 8CGRC78W+PF"}},
       TGeoBounds{40.25, -3.75, 40.5, -3.5},
       true},
      {"none", Answer("", ""), {}, std::nullopt},
      {"odd shapes",
       Answer(",\"place_id\":5,\"partial_match\":null,\"plus_code\":[\"x\",1]",
              ",\"viewport\":\"wide\",\"location_type\":{}"),
       {{"place_id", "5"},
        {"partial_match", "null"},
        {"geometry.location_type", ""},
        {"geometry.viewport", "wide"},
        {"plus_code", "[\"x\",1]"}},
       std::nullopt},
      {"half a viewport",
       Answer("", ",\"viewport\":{\"northeast\":{\"lat\":1,\"lng\":\"2\"}}"),
       {{"geometry.viewport", "northeast lat 1; lng 2"}},
       std::nullopt},
      {"a viewport off the earth, partial_match false",
       Answer(",\"partial_match\":false",
              ",\"viewport\":{\"northeast\":{\"lat\":91,\"lng\":2},\"southwest\":{\"lat\":0,"
              "\"lng\":1}}"),
       {{"partial_match", "false"}, {"geometry.viewport", "northeast 91,2; southwest 0,1"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since the checks below expect exactly one place.
    geocode::AnswerStatus status;
    TObjectList places;
    geocode::GoogleProvider::ReadAnswer(rtl::DecodeUtf8(c.answer), status, places);
    EXPECT_EQ(status.Status, u"OK");
    ASSERT_EQ(places.size(), 1u);
    std::vector<Detail> got;
    for (const TPlaceDetail& d : places[0]->Details()) got.push_back({Utf8(d.Name), Utf8(d.Text)});
    EXPECT_EQ(got, c.details);
    // True only for the case with a JSON true; null and false are listed as details but do not set
    // the flag.
    EXPECT_EQ(places[0]->PartialMatch(), c.partial);
    // Asserts that both sides agree on having bounds, so the dereference below is reached only
    // when the place has them.
    ASSERT_EQ(places[0]->Bounds().has_value(), c.bounds.has_value());
    if (c.bounds) {
      const TGeoBounds& b = *places[0]->Bounds();
      // Exact comparison works because quarters and halves have exact binary forms.
      EXPECT_EQ(b.South, c.bounds->South);
      EXPECT_EQ(b.West, c.bounds->West);
      EXPECT_EQ(b.North, c.bounds->North);
      EXPECT_EQ(b.East, c.bounds->East);
    }
  }
}

TEST(GoogleProviderTest, APlaceOffTheEarthFailsTheReadingNamingTheMember) {
  // The message is compared in full, so the path to the member and the limit it names are part of
  // what callers can rely on.
  const std::string lat =
      "member \"results[0].geometry.location.lat\" is out of range (beyond ±90)";
  const std::string lng =
      "member \"results[0].geometry.location.lng\" is out of range (beyond ±180)";
  // Coordinates are kept as text so that they enter the JSON exactly as written. The limits
  // themselves pass and a ten-millionth beyond them fails. The huge values are still finite
  // doubles, so it is the range check that must refuse them.
  const struct {
    const char* lat;
    const char* lng;
    std::string error;  // empty: read
  } cases[] = {
      {"90", "-180", ""},
      {"-90", "180", ""},
      {"90.0000001", "0", lat},
      {"-1e56", "0", lat},
      {"1.7976931348623157e308", "0", lat},
      {"0", "-180.0000001", lng},
      {"0", "1e300", lng},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lat) + "," + c.lng);
    const std::string answer =
        "{\"status\":\"OK\",\"results\":[{\"formatted_address\":\"A\",\"types\":[],"
        "\"address_components\":[],\"geometry\":{\"location\":{\"lat\":" +
        std::string(c.lat) + ",\"lng\":" + c.lng + "}}}]}";
    geocode::AnswerStatus status;
    TObjectList places;
    try {
      geocode::GoogleProvider::ReadAnswer(rtl::DecodeUtf8(answer), status, places);
      // Reached only if nothing was thrown. In a case that should fail, this check reports the
      // message that was missing.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(places.size(), 1u);
    } catch (const geocode::EAnswerError& e) {
      EXPECT_EQ(e.what(), c.error);
      // A refused position leaves no half-read place in the list. This is stricter than for a
      // viewport out of range, which merely goes without bounds.
      EXPECT_TRUE(places.empty());
    }
  }
}

TEST(GoogleProviderTest, ErrorMessageIsReadOnlyWhenItIsText) {
  // An error_message that is an object is passed over without failing the reading, and the last
  // answer is accepted although it has no "results" at all.
  const struct {
    std::string answer;
    rtl::UString message;
  } cases[] = {
      {"{\"error_message\":\"Bad key\",\"results\":[],\"status\":\"REQUEST_DENIED\"}", u"Bad key"},
      {"{\"error_message\":{\"x\":1},\"results\":[],\"status\":\"REQUEST_DENIED\"}", u""},
      {"{\"results\":[],\"status\":\"ZERO_RESULTS\"}", u""},
      // A refusal may leave "results" out.
      {"{\"error_message\":\"Please wait.\",\"status\":\"OVER_QUERY_LIMIT\"}", u"Please wait."},
  };
  for (const auto& c : cases) {
    geocode::AnswerStatus status;
    TObjectList places;
    geocode::GoogleProvider::ReadAnswer(rtl::DecodeUtf8(c.answer), status, places);
    EXPECT_EQ(status.ErrorMessage, c.message) << c.answer;
  }
}

}  // namespace
}  // namespace geotest
