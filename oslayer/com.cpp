// oslayer/com.cpp - apartment state per thread.
#include "oslayer/com.h"

namespace oslayer::com {
namespace {

enum class Apartment { kNone, kSingle, kMulti };

// Counts the enters on this thread, including those that answered kFalse. Each uninitialize undoes
// one.
thread_local Apartment t_apartment = Apartment::kNone;
thread_local int32_t t_count = 0;

int32_t enter(Apartment wanted) {
  // Asking for the other apartment kind leaves both the kind and the count unchanged.
  if (t_apartment != Apartment::kNone && t_apartment != wanted) return kChangedMode;
  t_apartment = wanted;
  return t_count++ == 0 ? kOk : kFalse;
}

}  // namespace

int32_t initialize() { return enter(Apartment::kSingle); }
int32_t initializeMultithreaded() { return enter(Apartment::kMulti); }

void uninitialize() {
  // An uninitialize with a count already at 0 is ignored.
  if (t_count > 0 && --t_count == 0) t_apartment = Apartment::kNone;
}

}  // namespace oslayer::com
