// qor/log/LogImp.h - the log: line building, the file, console, debugger and additional outputs.
//
// A line holds, in order: "T=<seconds since the log was made>s: " (output
// bit 0x40000000), "<source base name>(<line>): " (bit 0x80000000), the
// name prefix, the kind text (": FATALERROR: ", ": ERROR: ", ": Warning: ",
// ": Info(%02u): ") and what the caller appended. The file output writes
// UTF-16LE: a new file starts with the byte-order mark, every opening adds
// the "***************** New logfile section *******************" banner,
// and with a size limit the write position goes back to just after the
// byte-order mark once the file passes the limit (older text behind the new
// lines stays).
//
//   unsigned mask = 0x7;
//   qor::util::file::log::ILogImp log(u"/tmp/run.log", u"Zelt5", mask, nullptr);
//   log.Info("Zelt5Model.cpp", 42, 1u) << u"Received " << 12 << u" elements";
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

#include "qor/log/Log.h"

namespace qor::util::file::log {

class ILogImp : public ILogAdmin, public ILogGlob, public IAdditionalOutputCallBack {
 public:
  // Null texts leave the file name or prefix empty. The file opens with the
  // first line written to it. A non-null additional output is attached to.
  ILogImp(const char16_t *fileName, const char16_t *namePrefix, const unsigned &infoMask,
          IAdditionalOutput *additional);
  ~ILogImp() override;
  ILogImp(const ILogImp &) = delete;
  ILogImp &operator=(const ILogImp &) = delete;

  // ILog
  ILogOut Fatal(const char *sourceFile, unsigned line) override;
  ILogOut Error(const char *sourceFile, unsigned line) override;
  ILogOut Warning(const char *sourceFile, unsigned line) override;
  ILogOut Info(const char *sourceFile, unsigned line, const unsigned &level) override;

  // ILogAdmin
  void CloseFile() override;
  void Flush() override;
  void DeleteLogFile() override;
  void SetFileName(const char16_t *path) override;
  void SetInfoMask(const unsigned &mask) override;
  void SetOutputs(const unsigned &bits) override;
  unsigned GetInfoMask() override { return infoMask_.load(std::memory_order_relaxed); }
  unsigned GetOutputs() override { return outputs_.load(std::memory_order_relaxed); }
  uint64_t GetWarningCount() override { return warningCount_.load(); }
  uint64_t GetErrorCount() override { return errorCount_.load(); }
  void SetMaxSizeKB(unsigned kilobytes) override;
  unsigned GetMaxSizeKB() override;
  void GetFileName(char16_t *buffer, unsigned size) override;

  // ILogGlob
  void Write(const char16_t *text, const unsigned &type, const unsigned &keyword) override;
  const char16_t *GetLineSeparator() override { return u"\r\n"; }

  // IAdditionalOutputCallBack
  void Enable(const unsigned &mask) override;
  void Disable() override;

 private:
  ILogOut StartLine(const char *sourceFile, unsigned line, unsigned type, unsigned keyword,
                    const char16_t *kind, const unsigned *level);
  // The caller holds the lock.
  void WriteFile(const char16_t *text, size_t units);
  bool OpenFile();
  void CloseFileLocked();
  void ReportFileProblem(const char16_t *what);
  void WriteOthers(const std::u16string &text, unsigned outputs, unsigned type, unsigned keyword);

  std::atomic<uint64_t> errorCount_{0};
  std::atomic<uint64_t> warningCount_{0};
  std::u16string fileName_;
  std::u16string namePrefix_;
  std::atomic<unsigned> infoMask_;
  int fd_ = -1;
  uint64_t filePosition_ = 0;
  uint64_t maxFileSize_ = 0;
  std::atomic<unsigned> outputs_{0};
  int64_t created_;
  IAdditionalOutput *additional_;
  std::mutex lock_;
  // Set once a failed open or write was reported for the current file name,
  // so a missing folder costs one message, not one per line.
  bool fileProblemReported_ = false;
  std::u16string lineBuffer_;  // reused for each file write, under the lock
};

}  // namespace qor::util::file::log
