// What is at a point, and a client that hands its requests and readings to another provider.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "geocode/Errors.h"
#include "geocode/GeoCode.h"
#include "geocode/providers/google/Google.h"
#include "rtl/NumberFormat.h"

namespace geotest {
namespace {

using Lines = std::vector<std::string>;
using GeoCodeReverseTest = StandInTest;

// Ends at the open "latlng=" value, so a test appends latitude, comma and longitude, then the key
// if one is set.
const std::string kReversePath = "/maps/api/geocode/json?latlng=";

TEST_F(GeoCodeReverseTest, ReverseLookupFillsEverythingAsASearchDoes) {
  // The target carries seven decimals and "." whatever sep is; line1 carries five decimals and
  // uses sep. In the fourth case -0.000004 goes out as -0.0000040, but the summary shows 0.00000:
  // it rounds to zero and the minus sign is dropped. A latitude of -0.0 loses its sign in both.
  const struct {
    double lat, lon;
    char16_t sep;
    std::string target;
    std::string line1;
    const char16_t* status;
    std::vector<rtl::UString> addresses;
  } cases[] = {
      {40.4168,
       -3.7038,
       u'.',
       "40.4168000,-3.7038000",
       "40.41680, -3.70380",
       u"OK",
       {u"Puerta del Sol, 28013 Madrid, España", u"Madrid, España"}},
      {40.4169,
       -3.7031,
       u',',
       "40.4169000,-3.7031000",
       "40,41690, -3,70310",
       u"OK",
       {u"Puerta del Sol, 28013 Madrid, España", u"Madrid, España"}},
      {0, 0, u'.', "0.0000000,0.0000000", "0.00000, 0.00000", u"ZERO_RESULTS", {}},
      {-0.0, -0.000004, u'.', "0.0000000,-0.0000040", "0.00000, 0.00000", u"ZERO_RESULTS", {}},
      {-90, 180, u',', "-90.0000000,180.0000000", "-90,00000, 180,00000", u"ZERO_RESULTS", {}},
      {-33.8688,
       151.2093,
       u'.',
       "-33.8688000,151.2093000",
       "-33.86880, 151.20930",
       u"ZERO_RESULTS",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const rtl::DecimalSeparatorScope scope(c.sep);
    auto gc = Client();
    // The address is set only so that the check after the call can show that a reverse lookup
    // leaves Direccion alone.
    gc->SetDireccion(u"Gran Via");
    rec.Reset();
    gc->ExecuteReverse(c.lat, c.lon);
    EXPECT_EQ(server.RequestTargets().back(), kReversePath + c.target);
    EXPECT_EQ(rec.events, kAllEvents);
    EXPECT_EQ(gc->Direccion(), u"Gran Via");
    EXPECT_EQ(gc->GeoStatus(), c.status);
    ASSERT_EQ(gc->Count(), static_cast<int>(c.addresses.size()));
    for (std::size_t i = 0; i < c.addresses.size(); ++i) {
      EXPECT_EQ(gc->GeoList()[i]->GeoFormatedAddr(), c.addresses[i]);
    }
    // Stops the test before the two index accesses below, which would read past the end if the
    // summary came out short.
    ASSERT_GE(rec.values.size(), 2u);
    EXPECT_EQ(Utf8(rec.values[0]), "Dirección buscada=" + c.line1);
    EXPECT_EQ(rec.values[1], u"Resultado consulta=" + rtl::UString(c.status));
    ASSERT_TRUE(rec.data.has_value());
    EXPECT_EQ(gc->Data().Text(), *rec.data);
  }
}

TEST_F(GeoCodeReverseTest, ReverseAnswerKeepsItsDetailsAndTheKeyGoesLast) {
  auto gc = Client();
  UseGoogle(*gc, server.BaseUrl(), "rev-key");
  gc->ExecuteReverse(40.4168, -3.7038);
  EXPECT_EQ(server.RequestTargets().back(), kReversePath + "40.4168000,-3.7038000&key=rev-key");
  ASSERT_EQ(gc->Count(), 2);
  const TPlace& sol = *gc->GeoList()[0];
  std::vector<std::string> details;
  // Each detail is flattened to "name=text", so one comparison covers names, texts and their
  // order.
  for (const TPlaceDetail& d : sol.Details()) details.push_back(Utf8(d.Name + u"=" + d.Text));
  EXPECT_EQ(details,
            (Lines{"place_id=standin-puerta-del-sol", "geometry.location_type=ROOFTOP",
                   // The numbers as the JSON writer gives them back.
                   "geometry.viewport=northeast 40.4181713802915,-3.7024163197085; southwest "
                   "40.4154734197085,-3.7051142802915",
                   "plus_code=compound_code C78W+PF Madrid, España; global_code 8CGRC78W+PF"}));
  ASSERT_TRUE(sol.Bounds().has_value());
  EXPECT_EQ(sol.Bounds()->North, 40.4181713802915);
  // The bound keeps the full number, while the detail text above holds 15 significant digits:
  // -3.705114280291502 is written there as -3.7051142802915.
  EXPECT_EQ(sol.Bounds()->West, -3.705114280291502);
  ASSERT_GE(gc->GeoList()[1]->Details().size(), 2u);
  EXPECT_EQ(gc->GeoList()[1]->Details()[1].Name, u"partial_match");
  EXPECT_EQ(gc->GeoList()[1]->Details()[1].Text, u"true");
}

TEST_F(GeoCodeReverseTest, PointOutOfRangeSendsNothingAndFiresNoEvent) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Each point has exactly one bad coordinate, so neither check can hide behind the other. The
  // limits themselves are accepted, as the -90, 180 case of the first test shows. NaN needs its
  // own case because every ordered comparison with it is false, so a test for "less than -90 or
  // more than 90" would let it through.
  const double points[][2] = {{90.0001, 0}, {-91, 0}, {0, 180.5}, {0, -181}, {kNaN, 0}, {0, kInf}};
  auto gc = Client();
  for (const auto& p : points) {
    SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
    EXPECT_THROW(gc->ExecuteReverse(p[0], p[1]), geocode::EGeoCodeError);
  }
  // Checked after the loop, so it holds for all six points: the range is tested before
  // BeforeProcess fires and before a request is made.
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(server.RequestTargets().empty());
}

// A provider that answers without the network, in Google's shape, as the offline gazetteer
// does; and that words HTTP failures its own way.
class LocalProvider final : public geocode::Provider {
 public:
  explicit LocalProvider(std::string baseUrl) : fBaseUrl(std::move(baseUrl)) {}
  std::string Name() const override { return "local"; }
  // Reads the public member, so a test can switch between the local and the network path after the
  // client has taken the provider.
  bool IsLocal() const override { return local; }
  geocode::HttpRequest SearchRequest(const rtl::UString&) const override {
    return {fBaseUrl, "/maps/api/geocode/json?address=fault:404", {}, {}};
  }
  // Asks for a different failure than SearchRequest does, 429 instead of 404, so the error text
  // tells which of the two requests was sent.
  geocode::HttpRequest ReverseRequest(double, double) const override {
    return {fBaseUrl, "/maps/api/geocode/json?address=fault:429", {}, {}};
  }
  std::string AnswerSearch(const rtl::UString& address) const override {
    return "{\"status\":\"OK\",\"results\":[{\"formatted_address\":\"" + rtl::EncodeUtf8(address) +
           "\",\"types\":[\"locality\"],\"address_components\":[],"
           "\"geometry\":{\"location\":{\"lat\":1.5,\"lng\":2.5}}}]}";
  }
  // A positive latitude gives a well-formed answer without places. Any other gives an array where
  // the reader expects an object, which makes the reading fail with EAnswerError.
  std::string AnswerReverse(double lat, double) const override {
    return lat > 0 ? "{\"status\":\"ZERO_RESULTS\",\"results\":[]}" : "[]";
  }
  void ReadSearch(const rtl::UString& text, geocode::AnswerStatus& status,
                  TObjectList& places) const override {
    geocode::GoogleProvider::ReadAnswer(text, status, places);
  }
  // Throws the general EGeoCodeError, not an EHttpError, so the test can tell this wording from
  // the client's own. The status comes right after "local: ", where the test looks for it.
  [[noreturn]] void RaiseHttpError(const geocode::EHttpStatusError& e) const override {
    throw geocode::EGeoCodeError("local: " + std::to_string(e.Status()) + " " + e.Body());
  }
  bool local = true;

 private:
  std::string fBaseUrl;
};

TEST_F(GeoCodeReverseTest, ClientHandsRequestAndReadingToItsProvider) {
  auto gc = Client();
  auto owned = std::make_unique<LocalProvider>(server.BaseUrl());
  // Taken before the move. Moving a unique_ptr hands over the pointer and leaves the object where
  // it is, so this reference stays good while the client holds the provider.
  LocalProvider& provider = *owned;
  gc->SetProvider(std::move(owned));
  EXPECT_EQ(gc->Provider().Name(), "local");

  Lookup(*gc, u"Villa");
  EXPECT_EQ(rec.events, kAllEvents);
  EXPECT_TRUE(server.RequestTargets().empty());
  EXPECT_EQ(Utf8(rec.values),
            (Lines{"Dirección buscada=Villa", "Resultado consulta=OK", "Resultado=1",
                   "   Tipo=locality", "   Dirección devuelta=Villa", "   Desglose=",
                   "   Coordenadas=", "      Latitud=1.50000", "      Longitud=2.50000"}));

  rec.Reset();
  gc->ExecuteReverse(1, 2);
  EXPECT_EQ(rec.events, kAllEvents);
  EXPECT_EQ(gc->GeoStatus(), u"ZERO_RESULTS");
  // The place is still Villa from the search: the reverse answer added none, and a lookup does not
  // drop earlier places.
  EXPECT_EQ(gc->Count(), 1);

  // A reading that fails: the events stop after AfterGetData, the status stays.
  rec.Reset();
  // The negative latitude selects the "[]" answer. The status checked below is therefore the one
  // left by the previous reverse lookup.
  EXPECT_THROW(gc->ExecuteReverse(-1, 2), geocode::EAnswerError);
  EXPECT_EQ(rec.events, (Lines{"BeforeProcess", "AfterGetData"}));
  EXPECT_EQ(gc->GeoStatus(), u"ZERO_RESULTS");

  // Over the network, an HTTP failure is worded by the provider.
  provider.local = false;
  for (const bool reverse : {false, true}) {
    rec.Reset();
    try {
      if (reverse) {
        gc->ExecuteReverse(1, 2);
      } else {
        Lookup(*gc, u"Villa");
      }
      ADD_FAILURE() << "no error raised";
    } catch (const geocode::EHttpError& e) {
      ADD_FAILURE() << "not the provider's: " << e.what();
    } catch (const geocode::EGeoCodeError& e) {
      // Ten characters cover "local: " and the three digits of the status; the body that follows
      // is left out of the comparison.
      EXPECT_EQ(std::string(e.what()).substr(0, 10), reverse ? "local: 429" : "local: 404");
    }
    EXPECT_EQ(rec.events, Lines{"BeforeProcess"});
  }
  // Counts the whole test: only the two failing network lookups reached the server, none of the
  // local ones did.
  EXPECT_EQ(server.RequestTargets().size(), 2u);
}

TEST_F(GeoCodeReverseTest, GoogleSettingsFollowTheGoogleProvider) {
  auto gc = Client();
  UseGoogle(*gc, server.BaseUrl(), "given-key");
  Lookup(*gc, u"Nowhere");
  // Installs the settings again without a key. The second target must then have no key parameter,
  // so nothing of the first provider's key may linger.
  UseGoogle(*gc, server.BaseUrl());
  Lookup(*gc, u"Nowhere");
  EXPECT_EQ(server.RequestTargets(),
            (Lines{"/maps/api/geocode/json?address=Nowhere&sensor=false&region=es&key=given-key",
                   "/maps/api/geocode/json?address=Nowhere&sensor=false&region=es"}));
}

}  // namespace
}  // namespace geotest
