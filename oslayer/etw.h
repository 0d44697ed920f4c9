// oslayer/etw.h - event tracing: providers, their controller and the event sink.
//
// A program registers a provider under its 16-byte identity and receives an
// enable callback whenever a controller enables or disables it. Events
// written while the provider is enabled, at a level and with a keyword the
// controller asked for, are appended to the file that OSLAYER_ETW_OUTPUT
// names (nowhere when it is unset), one line per event:
//   level=4 keyword=0x0000000000000002 <text as UTF-8>
//
// The controller of this platform is the environment variable OSLAYER_ETW,
// "level,keyword" (keyword decimal or 0x-hex), read when a provider
// registers: the new provider is enabled with that level and keyword at
// once. Inside a process enable() and disable() act as a trace controller.
//
//   auto handle = oslayer::etw::registerProvider(id, &onControl, this);
//   oslayer::etw::writeString(handle, 4, 0x2, u"Info line");
//   oslayer::etw::unregisterProvider(handle);
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN
namespace oslayer::etw {

// A provider identity in the layout of a GUID.
struct ProviderId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

bool operator==(const ProviderId &a, const ProviderId &b);
// "{724253BC-A9F3-4D7B-B85C-302676B8EAC7}".
std::string formatId(const ProviderId &id);

using Handle = uint64_t;

// Control codes handed to the enable callback.
constexpr uint32_t kControlDisable = 0;
constexpr uint32_t kControlEnable = 1;

// Runs when a controller enables (level and match-any keyword given) or
// disables the provider. It may run on any thread; unregisterProvider()
// waits until no callback of that registration is running.
using EnableCallback = void (*)(uint32_t controlCode, uint8_t level, uint64_t matchAnyKeyword,
                                void *context);

// Registers a provider; answers a non-zero handle, or 0 when registration
// failed. When OSLAYER_ETW holds a valid "level,keyword", the callback runs
// with kControlEnable before this returns.
Handle registerProvider(const ProviderId &id, EnableCallback callback, void *context);
// Forgets the registration; unknown handles and 0 are ignored.
void unregisterProvider(Handle handle);

// True when an event of this level and keyword would be written: the
// provider is enabled, the controller's level is 0 or not below the
// event's, and the event's keyword is 0, the controller's keyword is 0, or
// they share a bit.
bool isEnabled(Handle handle, uint8_t level, uint64_t keyword);
// Writes one string event when isEnabled(); answers whether it was written.
bool writeString(Handle handle, uint8_t level, uint64_t keyword, const char16_t *text);

// Parses the controller text "level,keyword"; false for anything else
// (level above 255, keyword beyond 64 bits, stray characters).
bool parseControl(const char *text, uint8_t &level, uint64_t &keyword);

// The in-process controller (test seam): enables or disables every
// registration of the provider, calling their callbacks before returning,
// and keeps the state for providers that register later.
void enable(const ProviderId &id, uint8_t level, uint64_t matchAnyKeyword);
void disable(const ProviderId &id);

}  // namespace oslayer::etw
OSLAYER_API_END
