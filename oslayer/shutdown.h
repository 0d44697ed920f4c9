// oslayer/shutdown.h - asking the system to restart.
//
// A restart is never carried out here: the request is printed on stderr and
// recorded in the settings store under HKCU "Software\oslayer\Shutdown"
// (REG_DWORD "RebootRequests", counted up, and "LastReason"), where a person
// or a test can see it. For tests (SUITE_TEST_SEAMS): OSLAYER_REBOOT_FAIL=1
// makes the request fail with error 1314 (a privilege not held), as it would
// for a user without the shutdown privilege.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::shutdown {

constexpr const char *kStoreKey = "Software\\oslayer\\Shutdown";

// A forced restart for `reason`; false with lasterror set when refused.
bool requestReboot(uint32_t reason);

}  // namespace oslayer::shutdown

OSLAYER_API_END
