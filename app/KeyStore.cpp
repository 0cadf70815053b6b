/*
 * Keeps one secret either in the desktop's secret service, through QtKeychain, or in a private
 * file. Read and Write each ask UsesFile anew, so the store is chosen per call and nothing is
 * cached: a service that starts or stops between two calls changes which store the next one uses.
 * On both routes a missing key is an empty string and an empty key means removal. Failures leave
 * as rtl::Exception with a translated message.
 */
#include "app/KeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "rtl/Exceptions.h"

namespace ui {

namespace {

// The service and entry names the key is filed under; after a change to either, a key stored
// earlier is no longer found.
const QString kService = QStringLiteral("geodemo");
const QString kKeyName = QStringLiteral("google-api-key");

// `what` names the file as %1 and the system's reason as %2.
std::string SystemError(const char* what, const QString& path) {
  // The two-argument arg fills both places in one pass, so a path that itself contains "%2" is not
  // filled in again.
  return QCoreApplication::translate("ui::KeyStore", what)
      .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
      .toStdString();
}

// Makes an asynchronous job a blocking call: a local loop runs until the job reports its end, and
// the caller then reads the error and data from the job.
void RunJob(QKeychain::Job& job) {
  QEventLoop loop;
  // Connected before start, so that the signal ending the loop cannot be missed.
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  // The callers' jobs are local variables read after the wait; a job that deleted itself would
  // free a stack object.
  job.setAutoDelete(false);
  job.setKey(kKeyName);
  job.start();
  // Timers and D-Bus replies still arrive while waiting, but clicks and keys are held back, so the
  // user cannot start a second action in the middle of this one.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd) : fFd(fd) {}
  ~Fd() {
    // A failed open leaves -1 here, and then there is nothing to close.
    if (fFd >= 0) {
      ::close(fFd);
    }
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fFd; }

 private:
  int fFd;
};

// A file that does not exist reads as no key; other failures, such as missing permission, are
// raised so that they are not mistaken for it.
std::string ReadFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      return {};
    }
    throw rtl::Exception(SystemError(
        QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo leer el archivo de la clave %1: %2"), path));
  }
  std::string text;
  char buffer[4096];
  // One read may return less than was asked for, so only 0, the end of the file, stops the loop.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      throw rtl::Exception(SystemError(
          QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo leer el archivo de la clave %1: %2"),
          path));
    }
    if (n == 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  // Takes off the line end WriteFile adds, or one left by an editor: "abc\r\n" gives "abc".
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Written beside and renamed over the old file, so that a reader never sees half a key; the
// new file is 0600 from its first byte, in a directory only the user may enter.
void WriteFile(const QString& path, const std::string& key) {
  const QString dir = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(dir)) {
    throw rtl::Exception(
        QCoreApplication::translate("ui::KeyStore", "No se pudo crear la carpeta %1")
            .arg(dir)
            .toStdString());
  }
  ::chmod(QFile::encodeName(dir).constData(), S_IRWXU);
  const QByteArray name = QFile::encodeName(path);
  // Removal: a file already gone counts as success.
  if (key.empty()) {
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
      throw rtl::Exception(SystemError(
          QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo borrar el archivo de la clave %1: %2"),
          path));
    }
    return;
  }
  // In the same directory, hence on the same file system, as rename requires. A leftover from an
  // interrupted write is unlinked first, because O_EXCL would fail on it.
  const QByteArray temp = name + ".new";
  ::unlink(temp.constData());
  {
    // O_EXCL refuses a name that exists, symbolic links included; fchmod then sets exactly 0600
    // whatever the umask took away.
    Fd fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (fd.get() < 0 || ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
      throw rtl::Exception(SystemError(
          QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo crear el archivo de la clave %1: %2"),
          path));
    }
    const std::string text = key + "\n";
    size_t done = 0;
    // write may take only part of the text: if 30 of 40 bytes go out, the next round starts at
    // offset 30 with 10 left.
    while (done < text.size()) {
      const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0) {
        throw rtl::Exception(SystemError(
            QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo escribir el archivo de la clave %1: %2"),
            path));
      }
      done += static_cast<size_t>(n);
    }
    // The contents must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) {
      throw rtl::Exception(SystemError(
          QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo escribir el archivo de la clave %1: %2"),
          path));
    }
  }
  if (::rename(temp.constData(), name.constData()) != 0) {
    throw rtl::Exception(SystemError(
        QT_TRANSLATE_NOOP("ui::KeyStore", "No se pudo escribir el archivo de la clave %1: %2"),
        path));
  }
}

}  // namespace

KeyStore::KeyStore(QString fallbackFile, Backend backend)
    : fFallbackFile(std::move(fallbackFile)), fBackend(backend) {}

QString KeyStore::DefaultFallbackFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/geodemo/google-api-key");
}

// Asks for names registered at this moment, so a service that is installed but not yet started
// counts as absent. Without a session bus the answer is false, and one registered name is enough.
bool KeyStore::SecretServiceRuns() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    return false;
  }
  for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"}) {
    if (bus.interface()->isServiceRegistered(QLatin1String(name)).value()) {
      return true;
    }
  }
  return false;
}

// With FallbackFile chosen the bus is not asked at all.
bool KeyStore::UsesFile() const {
  return fBackend == Backend::FallbackFile || !SecretServiceRuns();
}

std::string KeyStore::Read() const {
  if (UsesFile()) {
    return ReadFile(fFallbackFile);
  }
  QKeychain::ReadPasswordJob job(kService);
  RunJob(job);
  if (job.error() == QKeychain::EntryNotFound) {
    return {};
  }
  if (job.error() != QKeychain::NoError) {
    throw rtl::Exception(
        QCoreApplication::translate(
            "ui::KeyStore", "No se pudo leer la clave de Google del almacén de secretos: %1")
            .arg(job.errorString())
            .toStdString());
  }
  return job.textData().toStdString();
}

void KeyStore::Write(const std::string& key) const {
  if (UsesFile()) {
    WriteFile(fFallbackFile, key);
    return;
  }
  if (key.empty()) {
    QKeychain::DeletePasswordJob job(kService);
    RunJob(job);
    // As with the file, deleting an entry that is not there is no error.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
      throw rtl::Exception(
          QCoreApplication::translate(
              "ui::KeyStore", "No se pudo borrar la clave de Google del almacén de secretos: %1")
              .arg(job.errorString())
              .toStdString());
    }
    return;
  }
  QKeychain::WritePasswordJob job(kService);
  job.setTextData(QString::fromStdString(key));
  RunJob(job);
  if (job.error() != QKeychain::NoError) {
    throw rtl::Exception(
        QCoreApplication::translate(
            "ui::KeyStore", "No se pudo guardar la clave de Google en el almacén de secretos: %1")
            .arg(job.errorString())
            .toStdString());
  }
}

}  // namespace ui
