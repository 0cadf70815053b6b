/*
 * Maps a service's status text to a code once, when a ServiceStatus is built, and turns a status
 * back into a sentence for messages. Both directions read the same table, so a new status needs
 * one row there and its StatusCode. The original text is kept beside the code, which lets an
 * unknown status still be shown.
 */
#include "geocode/Status.h"

#include <ostream>
#include <utility>

#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode {
namespace {

struct Known {
  std::string_view text;
  StatusCode code;
  const char* words;  // for a failed status the service did not explain itself
};

// Null words mean there is nothing to add: "ERROR" comes out as "the service answered ERROR".
constexpr Known kKnown[] = {
    {"OK", StatusCode::kOk, "the lookup succeeded"},
    {"ZERO_RESULTS", StatusCode::kZeroResults, "the service knows no place by that address"},
    {"REQUEST_DENIED", StatusCode::kRequestDenied,
     "the service refused the request; check the API key (GEODEMO_API_KEY)"},
    {"OVER_DAILY_LIMIT", StatusCode::kOverDailyLimit,
     "the key's daily limit is used up, or the key has no billing; try again tomorrow or use "
     "another key"},
    {"OVER_QUERY_LIMIT", StatusCode::kOverQueryLimit,
     "too many requests in a short time; wait a little and try again"},
    {"INVALID_REQUEST", StatusCode::kInvalidRequest,
     "the service could not take the request; check the address"},
    {"UNKNOWN_ERROR", StatusCode::kUnknownError, "the service failed on its side; try again later"},
    {"ERROR", StatusCode::kLookupFailed, nullptr},
};

}  // namespace

StatusCode ParseStatusCode(std::string_view text) {
  if (text.empty()) return StatusCode::kNone;
  for (const Known& k : kKnown) {
    // The match is exact and case counts: "ok" gives kOther, not kOk.
    if (k.text == text) return k.code;
  }
  return StatusCode::kOther;
}

// The code is parsed from fText, since `text` has been moved from by then. This relies on fText
// being declared before fCode in the class.
ServiceStatus::ServiceStatus(std::string text)
    : fText(std::move(text)), fCode(ParseStatusCode(fText)) {}

ServiceStatus::ServiceStatus(rtl::UStringView text) : ServiceStatus(rtl::EncodeUtf8(text)) {}

ServiceStatus ServiceStatus::LookupFailed() { return ServiceStatus("ERROR"); }

std::ostream& operator<<(std::ostream& out, const ServiceStatus& s) { return out << s.fText; }

std::string StatusInWords(const ServiceStatus& status) {
  if (status.Code() == StatusCode::kNone) return "the answer gave no status";
  std::string out = "the service answered " + rtl::SafeMessageText(std::string_view(status.Text()));
  // kOther has no row in the table, so an unknown status ends the loop and returns without an
  // explanation.
  for (const Known& k : kKnown) {
    if (k.code == status.Code() && k.words != nullptr) return out + ": " + k.words;
  }
  return out;
}

}  // namespace geocode
