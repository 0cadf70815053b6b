#pragma once
// A failure as the window says it, in the window's language: the words come from the failure's
// kind, not from its English message (which the command line prints), and keep what a user can
// act on (the host, the HTTP code, the seconds). What the service said is kept as it wrote it.
#include <QString>
#include <exception>
#include <string>

namespace gazetteer {
class IndexError;
}

namespace ui {

struct BatchRowFailure;

QString ErrorText(const std::exception& error);

// Words for the offline data's failures. For an input that cannot be read or imported the
// second line keeps the reader's own account (the line, the column, the library's reason).
QString IndexErrorText(const gazetteer::IndexError& error);

// Why a batch stopped early, from the service's status and words (UTF-8) as the run's summary
// keeps them.
QString BatchStoppedText(const std::string& status, const std::string& serviceWords);

// Why a batch row has no answer.
QString BatchRowErrorText(const BatchRowFailure& failure);

}  // namespace ui
