#pragma once
// What a service's status means, in words for the command line (the window has its own, in
// Spanish), for a failed status the service did not explain itself.
#include <string>

#include "rtl/UString.h"

namespace geocode {

// "the service answered OVER_QUERY_LIMIT: too many requests in a short time; wait a little and
// try again". The status is outside text and made plain (rtl::SafeMessageText).
std::string StatusInWords(rtl::UStringView status);

}  // namespace geocode
