// rampart/ChainLog.cpp - the log file.
#include "rampart/ChainLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "oslayer/lasterror.h"
#include "oslayer/file.h"
#include "oslayer/module.h"
#include "rampart/OsInfo.h"

namespace rampart {
namespace {

std::atomic<bool> gLoggingOn{false};

}  // namespace

bool LoggingOn() { return gLoggingOn.load(); }
void SetLoggingOn(bool on) { gLoggingOn.store(on); }

void Log(TextView text) {
  if (LoggingOn()) ChainLog::Instance().WriteLine(text);
}

Text SystemErrorText(uint32_t code) {
  std::string text;
  if (oslayer::lasterror::text(code, text)) return widen(text);
  return fromInt(static_cast<int32_t>(code));
}

ChainLog &ChainLog::Instance() {
  static ChainLog log;
  return log;
}

ChainLog::ChainLog() : banner_(u"\r\n<< Stavely (x86) Log >>\r\n") {}

void ChainLog::SetPath(TextView path) {
  std::lock_guard<std::mutex> guard(lock_);
  if (fd_ < 0) path_ = Text(path);
}

void ChainLog::WriteRaw(TextView text) {
  if (fd_ < 0) return;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;  // write errors are ignored
    done += static_cast<size_t>(n);
  }
  ::fsync(fd_);
}

bool ChainLog::Open() {
  if (fd_ >= 0) return true;
  Text path = path_;
  if (path.empty()) {
    path = widen(oslayer::file::designPath(oslayer::module::programFileName()));
    size_t dot = path.rfind(u'.');
    if (dot != Text::npos) path.resize(dot);
    path += u".log";
  }
  std::string native;
  if (!oslayer::file::nativePath(narrow(path), native)) return false;
  bool created = false;
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return false;
  fd_ = fd;
  if (created) {
    WriteRaw(Text(1, u'\uFEFF'));
  } else {
    ::lseek(fd_, 0, SEEK_END);
  }
  WriteRaw(banner_);
  WriteRaw(OsVersionLine());
  return true;
}

void ChainLog::WriteLine(TextView text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!Open()) return;  // the line is lost; the next one tries again
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d @%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  WriteRaw(ascii(stamp));
  WriteRaw(u"-");
  WriteRaw(text);
  WriteRaw(u"\r\n");
}

void ChainLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  path_.clear();
  banner_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace rampart
