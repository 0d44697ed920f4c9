// oslayer/com.h - the per-thread component-apartment state.
//
// Nothing here is a component system: what callers need is the answers a
// thread gets when it enters an apartment, so code that must run in a
// single-threaded apartment can tell when to move to a helper thread.
#pragma once

#include <cstdint>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::com {

constexpr int32_t kOk = 0;
constexpr int32_t kFalse = 1;
constexpr int32_t kChangedMode = static_cast<int32_t>(0x80010106u);

// Enters the single-threaded apartment: kOk the first time on a thread,
// kFalse for each further call, kChangedMode on a thread that entered the
// multi-threaded apartment.
int32_t initialize();
// Enters the multi-threaded apartment, with the same answers the other way
// round.
int32_t initializeMultithreaded();
// Leaves once; the last call leaves the apartment.
void uninitialize();

}  // namespace oslayer::com

OSLAYER_API_END
