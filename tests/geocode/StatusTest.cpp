/*
 * Checks how a service's status text is interpreted and whether the provider table matches the
 * providers made from it. A text becomes a ServiceStatus, whose code, three decisions and plain
 * wording are compared with expected values. The registry test makes a provider from each row and
 * compares the two field by field. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "geocode/ProviderFactory.h"
#include "geocode/ProviderRegistry.h"
#include "geocode/Status.h"
#include "rtl/Utf8.h"

namespace {

using geocode::ServiceStatus;
using geocode::StatusCode;

TEST(StatusTest, EachCodeDecidesSuccessStopAndRetryInOnePlace) {
  const struct {
    const char* text;
    StatusCode code;
    // At most one of the three is true in a row. INVALID_REQUEST has none: the lookup failed, but
    // it is neither repeated nor a reason to stop the run.
    bool success, stops, retry;
  } cases[] = {
      {"OK", StatusCode::kOk, true, false, false},
      {"ZERO_RESULTS", StatusCode::kZeroResults, true, false, false},
      {"REQUEST_DENIED", StatusCode::kRequestDenied, false, true, false},
      {"OVER_DAILY_LIMIT", StatusCode::kOverDailyLimit, false, true, false},
      {"OVER_QUERY_LIMIT", StatusCode::kOverQueryLimit, false, false, true},
      {"UNKNOWN_ERROR", StatusCode::kUnknownError, false, false, true},
      {"INVALID_REQUEST", StatusCode::kInvalidRequest, false, false, false},
      {"ERROR", StatusCode::kLookupFailed, false, false, false},
      {"", StatusCode::kNone, false, false, false},
      // Codes are matched exactly: another case or a blank is some other status.
      {"ok", StatusCode::kOther, false, false, false},
      {"OK ", StatusCode::kOther, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ServiceStatus s(c.text);
    EXPECT_EQ(s.Code(), c.code);
    EXPECT_EQ(s.Text(), c.text);  // kept as given, for display
    EXPECT_EQ(s.IsSuccess(), c.success);
    EXPECT_EQ(s.StopsRun(), c.stops);
    EXPECT_EQ(s.IsRetryable(), c.retry);
    // The UTF-16 constructor has to reach the same code as the UTF-8 one.
    EXPECT_EQ(ServiceStatus(rtl::UStringView(rtl::DecodeUtf8(c.text))).Code(), c.code);
  }
  EXPECT_TRUE(ServiceStatus::LookupFailed().IsLookupFailure());
}

TEST(StatusTest, WordsForTheCommandLineKeepOutsideTextPlain) {
  EXPECT_EQ(geocode::StatusInWords(ServiceStatus()), "the answer gave no status");
  EXPECT_EQ(geocode::StatusInWords(ServiceStatus("OVER_QUERY_LIMIT")),
            "the service answered OVER_QUERY_LIMIT: too many requests in a short time; wait a "
            "little and try again");
  // The escape byte becomes U+FFFD, written here as EF BF BD, so the "[2J" after it stays ordinary
  // text and no terminal command.
  EXPECT_EQ(geocode::StatusInWords(ServiceStatus("NEW\x1b[2J")),
            "the service answered NEW\xEF\xBF\xBD[2J");
}

// A row that says one thing while its provider does another would send requests a local
// provider never makes, or check a URL nobody uses.
TEST(ProviderRegistryTest, EveryRowAgreesWithTheProviderItMakes) {
  geocode::ProviderSettings settings;
  settings.ServiceUrl = "http://127.0.0.1:9";
  settings.NominatimUrl = "http://127.0.0.1:9";
  // Photon and Pelias have no default server, so MakeProvider() would raise an error for their
  // rows without these two.
  settings.PhotonUrl = "http://127.0.0.1:9/photon";
  settings.PeliasUrl = "http://127.0.0.1:9/pelias";
  for (const geocode::ProviderInfo& row : geocode::Providers()) {
    SCOPED_TRACE(std::string(row.Id));
    // Comparing addresses proves that the row itself is found, and that no two rows share an Id,
    // since one lookup can match only one of them.
    EXPECT_EQ(geocode::FindProvider(row.Id), &row);
    const auto provider = geocode::MakeProvider(row, settings);
    EXPECT_EQ(provider->Name(), row.Id);
    EXPECT_EQ(provider->IsLocal(), row.Local);
    EXPECT_EQ(row.ServiceUrl == nullptr, row.Local);
    EXPECT_EQ(row.ServiceUrlVar == nullptr, row.Local);
    EXPECT_FALSE(row.Caption.empty());
    EXPECT_FALSE(row.Attribution.empty());
    EXPECT_GE(row.MaxJobs, 0);
    if (!row.PublicHost.empty()) {
      // A row that names a public host must also give a rate above zero for it.
      EXPECT_GT(row.PublicRate, 0);
    }
  }
  EXPECT_EQ(geocode::FindProvider("Google"), nullptr);
  EXPECT_EQ(geocode::ProviderIdList(), "google, osm, offline, photon or pelias");
}

}  // namespace
