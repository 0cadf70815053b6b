#pragma once
// Why a batch row's lookup failed, kept beside the row so that the window words it in its own
// language when it shows it; the row's stored text stays the library's, as the files keep it.
#include <cstddef>
#include <exception>
#include <string>

namespace ui {

struct BatchRowFailure {
  enum class Kind {
    kRaised,   // the lookup raised `error`
    kStatus,   // the service kept answering `status` (with `words`) until the retries ran out
    kEmpty,    // nothing to ask
    kTooLong,  // `chars` characters, more than a lookup takes
  };
  Kind kind = Kind::kRaised;
  std::exception_ptr error;
  std::string status;  // UTF-8
  std::string words;   // the service's own, UTF-8
  int retries = 0;     // asked again this many times before giving up
  std::size_t chars = 0;
};

}  // namespace ui
