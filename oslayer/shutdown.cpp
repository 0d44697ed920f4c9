// oslayer/shutdown.cpp - restart requests, recorded and never carried out.
#include "oslayer/shutdown.h"

#include <cstdio>
#include <cstdlib>

#include "oslayer/lasterror.h"
#include "oslayer/registry.h"

namespace oslayer::shutdown {

bool requestReboot(uint32_t reason) {
#ifdef SUITE_TEST_SEAMS
  // In test builds only, this failure returns before anything is printed or recorded, so the
  // counter stays unchanged.
  if (const char *p = std::getenv("OSLAYER_REBOOT_FAIL"); p != nullptr && p[0] == '1') {
    lasterror::set(1314);
    return false;
  }
#endif
  std::fprintf(stderr, "restart requested (reason 0x%08X); not carried out\n", reason);
  reg::Key key = nullptr;
  if (reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), kStoreKey, 0, reg::Access::kAllAccess, &key, nullptr) ==
      0) {
    // length starts at the buffer size. A failed query or a value of another type restarts the
    // count at 0, so the first request stores 1.
    uint32_t count = 0, length = sizeof count, type = 0;
    if (reg::queryValue(key, "RebootRequests", &type, reinterpret_cast<uint8_t *>(&count), &length) != 0 ||
        type != reg::Type::kDword) {
      count = 0;
    }
    ++count;
    (void)reg::setValue(key, "RebootRequests", reg::Type::kDword, reinterpret_cast<const uint8_t *>(&count),
                        sizeof count);
    (void)reg::setValue(key, "LastReason", reg::Type::kDword, reinterpret_cast<const uint8_t *>(&reason),
                        sizeof reason);
    (void)reg::closeKey(key);
  }
  // Success is reported even when the store could not be opened or written, because those results
  // are ignored.
  lasterror::set(0);
  return true;
}

}  // namespace oslayer::shutdown
