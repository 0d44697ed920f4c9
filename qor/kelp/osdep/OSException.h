// qor/kelp/osdep/OSException.h - exceptions that carry an operating-system error.
#pragma once

#include <cstdint>

#include "qor/kelp/Exception.h"

namespace qor::kelp::osdep {

// An operating-system failure: the system's error number and a message.
class OSException : public exception::Exception {
 public:
  OSException();
  OSException(const AnsiString &message, uint32_t error);
  const char *what() const noexcept override { return message_.CStr(); }
  uint32_t StatusCode() const noexcept override { return 42; }
  virtual uint32_t OSErrorCode() const noexcept { return error_; }
  const AnsiString &Message() const noexcept { return message_; }

 protected:
  AnsiString message_;
  uint32_t error_;
};

// An error number of the system with the system's text for it, and a status
// code mapped from the number.
class WinError : public OSException {
 public:
  // The calling thread's last error.
  WinError();
  explicit WinError(uint32_t error);
  WinError(const AnsiString &message, uint32_t error);
  uint32_t StatusCode() const noexcept override;

 private:
  void FetchSystemMessage();
};

}  // namespace qor::kelp::osdep
