/*
 * Gives each registry test a fresh store file and no faults, and clears faults and the store again
 * afterwards so nothing leaks between tests.
 */
#include "oslayer/tests/RegistryFixture.h"

#include <cstdlib>

#include "oslayer/registry.h"

namespace oslayer::test_support {

void RegistryFixture::SetUp() {
  ::setenv("OSLAYER_REGISTRY", storeFile().c_str(), 1);
  ::unsetenv("OSLAYER_REGISTRY_FAULT");
  reg::clearFaults();
  reg::resetStore();
}

void RegistryFixture::TearDown() {
  reg::clearFaults();
  reg::resetStore();
  ::unsetenv("OSLAYER_REGISTRY_FAULT");
}

}  // namespace oslayer::test_support
