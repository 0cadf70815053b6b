#pragma once
// Replacing a file as a whole.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace geocode {

// Writes `text` next to `path` and renames it into place, so that readers see the old file or
// the new one, never half of one. The new file gets the permissions the umask allows. Raises
// EGeoCodeError naming the path when the text cannot be written or the rename fails; the
// temporary file is then removed.
void ReplaceFile(const std::string& path, const std::string& text);

// The `length` bytes of `fd` at `offset`. Raises EGeoCodeError "`before``name``after`: "
// followed by the system's words, or by `shorter` when the file ends first. The message is put
// together only then: a run reads kept rows back this way, one call a row.
std::string ReadBytesAt(int fd, std::uint64_t offset, std::size_t length, std::string_view before,
                        std::string_view name, std::string_view after, std::string_view shorter);

// A file written from start to end, row by row, in a temporary file beside `path`: the file at
// `path` is replaced by a copy of what is written so far (and a tail the caller gives) at each
// Checkpoint, and by the whole at Commit. Raises EGeoCodeError naming the path when a write
// fails. Dropped before Commit, the temporary file is removed and `path` stays as it was last.
class GrowingFile {
 public:
  explicit GrowingFile(std::string path);
  ~GrowingFile();
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  void Append(std::string_view text);
  std::uint64_t Size() const { return fWritten + fBuffer.size(); }
  // Bytes already appended, from `offset` on.
  std::string Read(std::uint64_t offset, std::size_t length);
  // `tail` is called with a function that appends to the copy only.
  using TailWriter = std::function<void(std::string_view)>;
  void Checkpoint(const std::function<void(const TailWriter&)>& tail);
  void Commit();

 private:
  void Flush();
  std::string fPath;
  std::string fTemp;
  int fFd = -1;
  std::uint64_t fWritten = 0;  // bytes in the temporary file
  std::string fBuffer;         // bytes not yet in it
};

}  // namespace geocode
