/*
 * Builds the command line's sentence for a status held as UTF-16 text, looking its explanation up
 * in a local table. An empty status gets its own sentence, and one not in the table is shown
 * without an explanation.
 */
#include "geocode/StatusWords.h"

#include <string_view>

#include "rtl/PlainText.h"
#include "rtl/Utf8.h"

namespace geocode {

std::string StatusInWords(rtl::UStringView status) {
  if (status.empty()) return "the answer gave no status";
  static constexpr struct {
    std::u16string_view status;
    const char* words;
  } kWords[] = {
      {u"OK", "the lookup succeeded"},
      {u"ZERO_RESULTS", "the service knows no place by that address"},
      {u"REQUEST_DENIED", "the service refused the request; check the API key (GEODEMO_API_KEY)"},
      {u"OVER_DAILY_LIMIT",
       "the key's daily limit is used up, or the key has no billing; try again tomorrow or use "
       "another key"},
      {u"OVER_QUERY_LIMIT", "too many requests in a short time; wait a little and try again"},
      {u"INVALID_REQUEST", "the service could not take the request; check the address"},
      {u"UNKNOWN_ERROR", "the service failed on its side; try again later"},
  };
  std::string out = "the service answered " + rtl::EncodeUtf8(rtl::SafeMessageText(status));
  for (const auto& w : kWords) {
    // Compares the status as received, not the plain form put in `out`, so cleaning for display
    // cannot affect the match.
    if (w.status == status) return out + ": " + w.words;
  }
  return out;
}

}  // namespace geocode
