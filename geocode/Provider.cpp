#include "geocode/Provider.h"

#include "geocode/Errors.h"

namespace geocode {

std::string Provider::AnswerSearch(const rtl::UString&) const {
  throw EGeoCodeError("the provider " + Name() + " answers only over the network");
}

std::string Provider::AnswerReverse(double, double) const {
  throw EGeoCodeError("the provider " + Name() + " answers only over the network");
}

void Provider::RaiseHttpError(const EHttpStatusError& e) const { throw e; }

}  // namespace geocode
