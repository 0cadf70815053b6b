#pragma once
// Replacing a file as a whole.
#include <string>

namespace geocode {

// Writes `text` next to `path` and renames it into place, so that readers see the old file or
// the new one, never half of one. The new file gets the permissions the umask allows. Raises
// EGeoCodeError naming the path when the text cannot be written or the rename fails; the
// temporary file is then removed.
void ReplaceFile(const std::string& path, const std::string& text);

}  // namespace geocode
