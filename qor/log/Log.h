// qor/log/Log.h - the log interfaces that cross deliverables.
//
// Code asks a log for a line of a kind (fatal error, error, warning, or
// information of a level), appends typed values to it, and the line is
// written to the log's outputs when its last reference goes. The virtual
// operations of ILog, ILogAdmin and ILogLine are declared in their slot
// order: a log is handed by reference from one deliverable to another,
// which calls it only through these slots.
//
//   log.Info(__FILE__, __LINE__, 2u) << u"Received " << count << u" elements";
//   log.Error("Zelt5Model", 120) << "reason from the server (UTF-8)";
//
// An Info line whose level is not selected holds no line at all: every
// inserter of the returned ILogOut then does nothing.
#pragma once

#include <cstdint>
#include <string>

namespace qor::kelp {
class StringBase;
}

namespace qor::util::file::log {

// One line under construction. The numeric appenders take their value by
// reference; every appender answers the line, so calls chain.
class ILogLine {
 public:
  virtual ~ILogLine() = default;
  virtual ILogLine &operator<<(const long long &value) = 0;           // "%I64i"
  virtual ILogLine &operator<<(const unsigned long long &value) = 0;  // "%I64u"
  virtual ILogLine &operator<<(const unsigned char &value) = 0;       // as unsigned
  virtual ILogLine &operator<<(const unsigned short &value) = 0;      // as unsigned
  virtual ILogLine &operator<<(const unsigned &value) = 0;            // "%u"
  // A native long is 64-bit here: it goes through the 64-bit appender, so no value is cut.
  virtual ILogLine &operator<<(const unsigned long &value) = 0;
  virtual ILogLine &operator<<(const signed char &value) = 0;  // as int
  virtual ILogLine &operator<<(const short &value) = 0;        // as int
  virtual ILogLine &operator<<(const int &value) = 0;          // "%d"
  virtual ILogLine &operator<<(const long &value) = 0;         // as long long
  virtual ILogLine &operator<<(const float &value) = 0;        // widened to double
  virtual ILogLine &operator<<(const double &value) = 0;       // "%g"
  // Narrow text decoded as UTF-8 (invalid bytes become U+FFFD); null appends nothing.
  virtual ILogLine &operator<<(const char *utf8) = 0;
  // UTF-16 text; null appends nothing.
  virtual ILogLine &operator<<(const char16_t *text) = 0;
  // printf-style formatting of a wide format (see log/WideFormat.h), cut at
  // 2047 characters.
  virtual ILogLine &Printf(const char16_t *format, ...) = 0;
  // As Printf, then the owning log's line separator.
  virtual ILogLine &PrintfLine(const char16_t *format, ...) = 0;
  virtual uint32_t AddRef() = 0;
  // At 0 the line deletes itself, which writes it.
  virtual uint32_t Release() = 0;
};

// Holder of one line (or of none when the line was filtered out). The line
// is written when the last holder goes, normally at the end of the
// statement that asked the log for it.
class ILogOut {
 public:
  ILogOut() noexcept = default;
  // Takes over one reference the caller holds.
  explicit ILogOut(ILogLine *line) noexcept : line_(line) {}
  ILogOut(const ILogOut &other) noexcept : line_(other.line_) {
    if (line_) line_->AddRef();
  }
  ILogOut &operator=(const ILogOut &other) noexcept {
    if (other.line_) other.line_->AddRef();
    if (line_) line_->Release();
    line_ = other.line_;
    return *this;
  }
  virtual ~ILogOut() {
    if (line_) line_->Release();
  }

  // The held line, null when none is held.
  ILogLine *Line() const noexcept { return line_; }
  bool HoldsLine() const noexcept { return line_ != nullptr; }

  ILogOut &operator<<(long long v) { return Put(v); }
  ILogOut &operator<<(unsigned long long v) { return Put(v); }
  ILogOut &operator<<(unsigned char v) { return Put(v); }
  ILogOut &operator<<(unsigned short v) { return Put(v); }
  ILogOut &operator<<(unsigned v) { return Put(v); }
  ILogOut &operator<<(unsigned long v) { return Put(v); }
  ILogOut &operator<<(signed char v) { return Put(v); }
  ILogOut &operator<<(short v) { return Put(v); }
  ILogOut &operator<<(int v) { return Put(v); }
  ILogOut &operator<<(long v) { return Put(v); }
  ILogOut &operator<<(float v) { return Put(v); }
  ILogOut &operator<<(double v) { return Put(v); }
  ILogOut &operator<<(const char *utf8) { return Put(utf8); }
  ILogOut &operator<<(const char16_t *text) { return Put(text); }
  ILogOut &operator<<(const std::string &utf8) { return Put(utf8.c_str()); }
  ILogOut &operator<<(const std::u16string &text) { return Put(text.c_str()); }
  // Defined in log/LogOut.cpp so this header needs no string library.
  ILogOut &operator<<(const qor::kelp::StringBase &text);

 private:
  template <class T>
  ILogOut &Put(const T &value) {
    if (line_) *line_ << value;
    return *this;
  }

  ILogLine *line_ = nullptr;
};

class ILog {
 public:
  virtual ILogOut Fatal(const char *sourceFile, unsigned line) = 0;
  virtual ILogOut Error(const char *sourceFile, unsigned line) = 0;
  virtual ILogOut Warning(const char *sourceFile, unsigned line) = 0;
  virtual ILogOut Info(const char *sourceFile, unsigned line, const unsigned &level) = 0;

 protected:
  ~ILog() = default;
};

class ILogAdmin : public ILog {
 public:
  virtual ~ILogAdmin() = default;
  virtual void CloseFile() = 0;
  virtual void Flush() = 0;
  virtual void DeleteLogFile() = 0;
  virtual void SetFileName(const char16_t *path) = 0;
  virtual void SetInfoMask(const unsigned &mask) = 0;
  virtual void SetOutputs(const unsigned &bits) = 0;
  virtual unsigned GetInfoMask() = 0;
  virtual unsigned GetOutputs() = 0;
  virtual uint64_t GetWarningCount() = 0;
  virtual uint64_t GetErrorCount() = 0;
  virtual void SetMaxSizeKB(unsigned kilobytes) = 0;
  virtual unsigned GetMaxSizeKB() = 0;
  // Copies the file name with its terminator; a name that does not fit
  // leaves the empty string, a size of 0 copies nothing.
  virtual void GetFileName(char16_t *buffer, unsigned size) = 0;
};

// The writing side of a log, which its lines call when they end.
class ILogGlob {
 public:
  virtual void Write(const char16_t *text, const unsigned &type, const unsigned &keyword) = 0;
  virtual const char16_t *GetLineSeparator() = 0;

 protected:
  ~ILogGlob() = default;
};

// What an additional output calls on each log attached to it.
class IAdditionalOutputCallBack {
 public:
  // Sets output bit 0x10 and makes mask the Info mask.
  virtual void Enable(const unsigned &mask) = 0;
  // Clears output bit 0x10 and sets the Info mask to 0.
  virtual void Disable() = 0;

 protected:
  ~IAdditionalOutputCallBack() = default;
};

class IAdditionalOutput {
 public:
  virtual unsigned Release() { return 1; }
  virtual void Write(const unsigned &type, const int &keyword, const char16_t *text) = 0;
  virtual void Attach(IAdditionalOutputCallBack *callback) {}
  virtual void Detach(IAdditionalOutputCallBack *callback) {}

 protected:
  ~IAdditionalOutput() = default;
};

// Output bits of ILogAdmin::SetOutputs.
constexpr unsigned kOutputConsole = 0x1;
constexpr unsigned kOutputFile = 0x2;
constexpr unsigned kOutputDebugger = 0x4;
constexpr unsigned kOutputAdditional = 0x8;
constexpr unsigned kOutputAdditionalByController = 0x10;
constexpr unsigned kOutputTimePrefix = 0x40000000;
constexpr unsigned kOutputSourcePrefix = 0x80000000;

// Line types handed to ILogGlob::Write and IAdditionalOutput::Write.
constexpr unsigned kTypeInfo = 0;
constexpr unsigned kTypeWarning = 1;
constexpr unsigned kTypeError = 2;
constexpr unsigned kTypeFatal = 3;

}  // namespace qor::util::file::log
