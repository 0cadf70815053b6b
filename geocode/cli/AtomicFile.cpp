/*
 * Writes files so that a reader of the path meets a complete version. The bytes go to a temporary
 * file in the same directory, which rename then puts over the path. GrowingFile collects text in a
 * buffer, flushes it to its temporary file, and can place a copy at the path on the way
 * (Checkpoint) or the file itself at the end (Commit). Once Commit has closed the file, nothing
 * more may be appended or read. ReplaceFile does the same for a text already complete.
 */
#include "geocode/cli/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geocode/Errors.h"

namespace geocode {
namespace {

// Both the fill at which a buffer is written out and the size of one plain copy step.
constexpr std::size_t kBufferBytes = 1 << 16;

// A new file beside `path`, with the permissions the umask allows.
int MakeTemp(const std::string& path, std::string& name) {
  // In the same directory, since rename cannot move a file to another file system. mkstemp puts
  // its own characters in place of the six X.
  name = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    throw EGeoCodeError("cannot write next to " + path + ": " + std::strerror(errno));
  }
  // The umask can be read only by setting it, so it is set to 0 and put back. mkstemp creates the
  // file for its owner alone; with a umask of 022 the mode becomes 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  return fd;
}

// Writes all of `bytes`; false with errno when it cannot.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so one is chosen for the caller's message.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Copies the first `size` bytes of `from` to the end of `to`; false with errno when it cannot.
bool CopyStart(int from, int to, std::uint64_t size) {
  // Shared by both loops: if copy_file_range gives up partway, the plain copy goes on from the
  // byte it reached.
  loff_t in = 0;
  while (static_cast<std::uint64_t>(in) < size) {
    const ssize_t n = ::copy_file_range(
        from, &in, to, nullptr, static_cast<std::size_t>(size - static_cast<std::uint64_t>(in)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      break;  // the plain way below
    }
    if (n <= 0) {
      // Zero means the source ended before `size` bytes, which counts as a failure rather than a
      // short copy.
      if (n == 0) errno = EIO;
      return false;
    }
  }
  char buf[kBufferBytes];
  while (static_cast<std::uint64_t>(in) < size) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(sizeof buf, size - static_cast<std::uint64_t>(in)));
    const ssize_t n = ::pread(from, buf, want, in);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    if (!WriteAll(to, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
    in += n;
  }
  return true;
}

}  // namespace

GrowingFile::GrowingFile(std::string path) : fPath(std::move(path)) {
  fFd = MakeTemp(fPath, fTemp);
}

// A descriptor still open means that Commit was never reached, so the temporary file is dropped.
GrowingFile::~GrowingFile() {
  if (fFd >= 0) {
    ::close(fFd);
    ::unlink(fTemp.c_str());
  }
}

void GrowingFile::Flush() {
  if (fBuffer.empty()) return;
  if (!WriteAll(fFd, fBuffer)) {
    throw EGeoCodeError("cannot write " + fPath + ": " + std::strerror(errno));
  }
  // Counted and cleared after the whole buffer is written, so Size() is the same before and after
  // a flush.
  fWritten += fBuffer.size();
  fBuffer.clear();
}

void GrowingFile::Append(std::string_view text) {
  fBuffer += text;
  if (fBuffer.size() >= kBufferBytes) Flush();
}

std::string ReadBytesAt(int fd, std::uint64_t offset, std::size_t length, std::string_view before,
                        std::string_view name, std::string_view after, std::string_view shorter) {
  std::string bytes(length, '\0');
  std::size_t got = 0;
  // One pread may return less than asked, so the rest is asked for from where it stopped.
  while (got < length) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string message;
      message.append(before).append(name).append(after).append(": ");
      message.append(n == 0 ? shorter : std::string_view(std::strerror(errno)));
      throw EGeoCodeError(message);
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

std::string GrowingFile::Read(std::uint64_t offset, std::size_t length) {
  // pread sees the file and not the buffer, so bytes still waiting there have to be written first.
  Flush();
  return ReadBytesAt(fFd, offset, length, "cannot read back ", fPath, "",
                     "it is shorter than written");
}

// The tail goes into the copy alone; the growing file keeps its own bytes and goes on from there.
void GrowingFile::Checkpoint(const std::function<void(const TailWriter&)>& tail) {
  Flush();
  std::string name;
  const int fd = MakeTemp(fPath, name);
  std::string pending;
  bool ok = CopyStart(fFd, fd, fWritten);
  const TailWriter write = [&](std::string_view bytes) {
    if (!ok) return;
    pending += bytes;
    if (pending.size() >= kBufferBytes) {
      ok = WriteAll(fd, pending);
      pending.clear();
    }
  };
  try {
    if (ok && tail) tail(write);
  } catch (...) {
    ::close(fd);
    ::unlink(name.c_str());
    throw;
  }
  if (ok) ok = WriteAll(fd, pending);
  int why = ok ? 0 : errno;
  // close can report a write error that came late, so its result counts before the rename.
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && std::rename(name.c_str(), fPath.c_str()) != 0) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    ::unlink(name.c_str());
    throw EGeoCodeError("cannot write " + fPath + ": " + std::strerror(why));
  }
}

void GrowingFile::Commit() {
  Flush();
  const int fd = fFd;
  // Given up before the close, so that the destructor does not close the descriptor a second time
  // if this throws.
  fFd = -1;
  if (::close(fd) != 0 || std::rename(fTemp.c_str(), fPath.c_str()) != 0) {
    const int e = errno;
    ::unlink(fTemp.c_str());
    throw EGeoCodeError("cannot write " + fPath + ": " + std::strerror(e));
  }
}

void ReplaceFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    throw EGeoCodeError("cannot write next to " + path + ": " + std::strerror(errno));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::size_t written = 0;
  // write may take part of the text, so `written` moves on by what it took.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw EGeoCodeError("cannot write " + path + ": " + std::strerror(e));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    throw EGeoCodeError("cannot write " + path + ": " + std::strerror(e));
  }
}

}  // namespace geocode
