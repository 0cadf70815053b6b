#pragma once
// A failure as the window says it, in the window's language: the words come from the failure's
// kind, not from its English message (which the command line prints), and keep what a user can
// act on (the host, the HTTP code, the seconds). What the service said is kept as it wrote it.
#include <QString>
#include <exception>

namespace ui {

QString ErrorText(const std::exception& error);

}  // namespace ui
