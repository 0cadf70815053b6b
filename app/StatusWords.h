#pragma once
// What a service's status means, in words a user can act on, for the status bar.
#include <QString>

#include "rtl/UString.h"

namespace ui {

// Empty for "OK" and for no status; otherwise the meaning of `status`, followed by the
// service's own `errorMessage` when it gave one. Both come from outside and are shown as such.
QString LookupStatusText(const rtl::UString& status, const rtl::UString& errorMessage);

}  // namespace ui
