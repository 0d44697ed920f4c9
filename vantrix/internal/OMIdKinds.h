// vantrix/internal/OMIdKinds.h - which OMId kinds a stream version holds.
// A writer of an older version refuses a kind that version did not have;
// the readers refuse the same kinds, so every OMId read from a stream can
// be saved again at that stream's version.
#pragma once

#include <cstdint>

#include "vantrix/refnum/TDOMId.h"

namespace vantrix_internal {

constexpr uint16_t kKelmsFileOMIdKind = 34;
constexpr uint16_t kPythonSessionOMIdKind = 35;

inline bool OMIdKindExistsInVersion(uint16_t kind, uint32_t version) {
  if (kind == kPythonSessionOMIdKind) return version > OMIdVersion::kPythonSession;
  if (kind == kKelmsFileOMIdKind) return version > OMIdVersion::kKelmsFile;
  return true;
}

}  // namespace vantrix_internal
