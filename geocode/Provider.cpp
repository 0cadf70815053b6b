/*
 * Supplies the defaults a provider falls back on: refusing local answers, decoding bytes for the
 * text readings, and passing HTTP errors on. RaiseWithServiceWords is the fuller way to raise such
 * an error, with the service's explanation added.
 */
#include "geocode/Provider.h"

#include "geocode/Errors.h"
#include "geocode/http/HttpError.h"
#include "rtl/PlainText.h"
#include "rtl/Strings.h"
#include "rtl/Utf8.h"

namespace geocode {

std::string Provider::AnswerSearch(const rtl::UString&) const {
  throw EGeoCodeError("the provider " + Name() + " answers only over the network");
}

std::string Provider::AnswerReverse(double, double) const {
  throw EGeoCodeError("the provider " + Name() + " answers only over the network");
}

void Provider::ReadSearchBytes(std::string_view bytes, AnswerStatus& status,
                               TObjectList& places) const {
  ReadSearch(rtl::DecodeLineText(bytes), status, places);
}

void Provider::ReadReverseBytes(std::string_view bytes, AnswerStatus& status,
                                TObjectList& places) const {
  ReadReverse(rtl::DecodeLineText(bytes), status, places);
}

// Must not return, in overrides too: Fetch counts on an exception.
void Provider::RaiseHttpError(const EHttpStatusError& e) const { throw e; }

void RaiseWithServiceWords(
    const EHttpStatusError& e,
    const std::function<std::optional<rtl::UString>(const TvxJSONbase* body)>& said) {
  std::string message = rtl::SafeMessageText(std::string_view(e.what()));
  std::string serviceWords;
  // For 429 the body is not consulted. A wait of 30 gives "retry after 30 s", and a negative one
  // the general advice.
  if (e.Status() == 429) {
    message += ": too many requests; ";
    message += e.RetryAfterSeconds() >= 0
                   ? "retry after " + std::to_string(e.RetryAfterSeconds()) + " s"
                   : std::string("try again later");
  } else if (!e.Body().empty()) {
    const std::unique_ptr<TvxJSONbase> body = TvxJSON::ParseUtf8(e.Body());
    // The parse can yield null, so the callback must accept a null body.
    if (const std::optional<rtl::UString> words = said(body.get())) {
      serviceWords = rtl::EncodeUtf8(rtl::SafeMessageText(*words));
      message += ": " + serviceWords;
    }
  }
  // Status, body and the rest are carried over, so handlers can still query them.
  throw EHttpStatusError(message, e.Status(), e.Body(), e.RetryAfterSeconds(), e.Where(),
                         std::move(serviceWords), e.StatusLine());
}

}  // namespace geocode
