// oslayer/lasterror.h - the calling thread's last error number and error texts.
//
// Calls of the layer that answer only "failed" (a zero count, a null block)
// leave the reason here, numbered as the Win32 errors the suite's callers
// expect; each thread has its own.
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::lasterror {

// Error numbers the layer leaves behind.
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorInsufficientBuffer = 122;

// The calling thread's last error number (0 until something sets one).
uint32_t get();
void set(uint32_t error);

// The system's text for an error number, ending in ".\r\n" like every text
// of the table; false (and `text` untouched) for a number without a text.
[[nodiscard]] bool text(uint32_t error, std::string &text);

}  // namespace oslayer::lasterror

OSLAYER_API_END
