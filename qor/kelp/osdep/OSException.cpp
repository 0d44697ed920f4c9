// qor/kelp/osdep/OSException.cpp - system messages and status codes of OS errors.
#include "qor/kelp/osdep/OSException.h"

#include <string>

#include "oslayer/lasterror.h"

namespace qor::kelp::osdep {

OSException::OSException() : message_("Unknown error"), error_(0) {}

OSException::OSException(const AnsiString &message, uint32_t error) : message_(message), error_(error) {}

WinError::WinError() : WinError(oslayer::lasterror::get()) {}

WinError::WinError(uint32_t error) {
  error_ = error;
  FetchSystemMessage();
}

WinError::WinError(const AnsiString &message, uint32_t error) : OSException(message, error) {}

// The system's text loses its closing full stop and line end; without a
// text the default message stays.
void WinError::FetchSystemMessage() {
  std::string text;
  if (!oslayer::lasterror::text(error_, text)) return;
  size_t cr = text.find('\r');
  if (cr != std::string::npos) text.erase(cr == 0 ? 0 : cr - 1);
  message_ = AnsiString(text.data(), static_cast<uint32_t>(text.size()));
}

uint32_t WinError::StatusCode() const noexcept {
  switch (error_) {
    case 0: return 0;
    case 2: case 3: case 15: return 7;
    case 4: return 11;
    case 5: return 0x80070005u;
    case 6: case 87: return 1;
    case 8: case 14: return 2;
    case 11: return 23;
    case 16: case 19: case 32: case 33: return 8;
    case 20: return 37;
    case 23: return static_cast<uint32_t>(-508);
    case 38: return 4;
    case 39: return 9;
    case 80: return static_cast<uint32_t>(-98);
    default: return 42;
  }
}

}  // namespace qor::kelp::osdep
