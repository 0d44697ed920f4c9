// vantrix/descriptor/VXCMutate.h - comparing version words across release branches.
//
// A change made late in one major release also goes into an early build of
// the next, so a plain comparison of version words misjudges data saved on
// the older branch. Versions are mapped across branches through a fixed
// table first.
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// The stream versions at which a flattened form changed.
namespace StreamVersion {
constexpr uint32_t kPackedBooleans = 0x04502004u;         // Booleans take one byte
constexpr uint32_t kTypeRecords = 0x08002184u;            // descriptors as type lists
constexpr uint32_t kConsolidatedTypes = 0x08602039u;      // shared type lists allowed
constexpr uint32_t kSuppressedConsolidated = 0x08604005u;
constexpr uint32_t kOneStringTypedefName = 0x08006016u;  // below: a typedef name is one Pascal string
}  // namespace StreamVersion

// The running application's version word (0 when no application is registered).
[[gnu::visibility("hidden")]]
uint32_t CurrentAppVersion();

// v mapped onto the running version's branch when v comes from the branch
// before it; otherwise v.
uint32_t GetBranchCompatibleVersion(uint32_t v);

// Whether data saved at `savedVersion` must be converted for the change made
// at `changeVersion`.
bool VersionShouldMutate(uint32_t savedVersion, uint32_t changeVersion);

VANTRIX_API_END
