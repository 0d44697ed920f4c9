// fundo/memory/GuardBytes.cpp - guard settings, the pattern check and its reports.
#include "fundo/memory/GuardBytes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fundo/debug/DebugStream.h"
#include "fundo/memory/internal/MemoryLayout.h"

namespace {

constexpr uint32_t kNullPtrId = 0x3E3B0001u;
constexpr uint32_t kNullHandleId = 0x3E3B0002u;
constexpr uint32_t kGuardFailureId = 0x3E3B0003u;

// Guards the one-time read of the environment that ReadGuardSettings performs.
std::once_flag gSettingsOnce;
// A local alias of the shared settings that MemoryLayout.h's Guards() reads.
GuardSettings &gSettings = fundo_internal::gGuardSettings;

// "off" 0, "alloc" 3, "check" 7; anything else keeps the mode.
void ApplyMode(char const *text, int32_t *mode) {
  // A variable that is not set leaves the mode unchanged.
  if (!text) return;
  if (std::strcmp(text, "off") == 0)
    *mode = 0;
  else if (std::strcmp(text, "alloc") == 0)
    *mode = kGuardReserve | kGuardWrite;
  else if (std::strcmp(text, "check") == 0)
    *mode = kGuardReserve | kGuardWrite | kGuardCheck;
}

// A per-kind variable wins over VXGuardBytes for its kind. VXGuardBytes=check with
// VXGuardBytes_Ptr=off gives the handle and new/delete modes 7 and the pointer mode 0.
void ReadOnce() {
  char const *all = std::getenv("VXGuardBytes");
  char const *specific[3] = {std::getenv("VXGuardBytes_Handle"), std::getenv("VXGuardBytes_Ptr"),
                             std::getenv("VXGuardBytes_NewDelete")};
  int32_t *modes[3] = {&gSettings.handleMode, &gSettings.ptrMode, &gSettings.newDeleteMode};
  for (int i = 0; i < 3; ++i) ApplyMode(specific[i] ? specific[i] : all, modes[i]);
  // An unrecognised VXHandleCheck value keeps the current level, which is kHandleCheckAll from the
  // initial settings. An empty value means none.
  if (char const *check = std::getenv("VXHandleCheck")) {
    if (!std::strcmp(check, "all") || !std::strcmp(check, "2"))
      gSettings.handleCheckLevel = kHandleCheckAll;
    else if (!std::strcmp(check, "resize") || !std::strcmp(check, "1"))
      gSettings.handleCheckLevel = kHandleCheckResize;
    else if (!*check || !std::strcmp(check, "off") || !std::strcmp(check, "none") || !std::strcmp(check, "0"))
      gSettings.handleCheckLevel = kHandleCheckNone;
  }
  // New/delete blocks get guard areas only when they are checked, or when
  // handles or pointer blocks reserve guard areas too.
  if (!(gSettings.newDeleteMode & kGuardCheck) && !(gSettings.handleMode & kGuardReserve) &&
      !(gSettings.ptrMode & kGuardReserve))
    gSettings.guardsOff = true;
  // The release store comes after every field has been written. A reader whose acquire load sees
  // true therefore also sees the finished settings.
  fundo_internal::gGuardSettingsRead.store(true, std::memory_order_release);
}

// Before the program's entry, so a block's layout never changes between its
// allocation and its release.
struct ReadAtLoad {
  // Runs during static initialisation, so the settings are fixed before any block is allocated
  // through this layout.
  ReadAtLoad() { ReadGuardSettings(); }
} gReadAtLoad;

// Builds one serious report tagged with kGuardFailureId. The version text is appended only for
// misuse, and an empty text is used when it is NULL.
void DefaultGuardReporter(void const *pointer, int32_t kind, char const *version) {
  DebugStream ds(__FILE__, __LINE__, "", kDebugSerious);
  ds.SetMessageId(kGuardFailureId);
  switch (kind) {
    case kGuardUnderrun:
      ds.Append("Memory corruption detected:  buffer underrun at pointer ");
      ToDebugStream(ds, DbgFmtPtr(pointer));
      break;
    case kGuardOverrun:
      ds.Append("Memory corruption detected:  buffer overrun at pointer ");
      ToDebugStream(ds, DbgFmtPtr(pointer));
      break;
    case kGuardMisuse:
      ds.Append("Memory misuse detected:  buffer at ");
      ToDebugStream(ds, DbgFmtPtr(pointer));
      ds.Append(" was passed from Vexlor version ");
      ds.Append(version ? version : "");
      break;
    default:
      ds.Append("Unknown guard byte violation");
      break;
  }
  ds.Process();
}

// Only bytes 0-2 and 5-7 are compared. Bytes 3 and 4 are left for CheckGuards to compare between
// the two guards and against this build's pattern.
bool PatternMatches(unsigned char const *guard) {
  using fundo_internal::kGuardPattern;
  return std::memcmp(guard, kGuardPattern, 3) == 0 && std::memcmp(guard + 5, kGuardPattern + 5, 3) == 0;
}

}  // namespace

namespace fundo_internal {
// Initial values: all modes 0, guards not off, and the full handle check. They hold until ReadOnce
// runs.
GuardSettings gGuardSettings{0, 0, 0, false, kHandleCheckAll};
std::atomic<bool> gGuardSettingsRead{false};
}  // namespace fundo_internal

// Once the flag has been seen set, the call_once is skipped.
void ReadGuardSettings() {
  if (fundo_internal::gGuardSettingsRead.load(std::memory_order_acquire)) return;
  std::call_once(gSettingsOnce, ReadOnce);
}

GuardSettings const &CurrentGuardSettings() {
  ReadGuardSettings();
  return gSettings;
}

void ReportGuardFailure(void const *pointer, int32_t kind, char const *version) {
  DefaultGuardReporter(pointer, kind, version);
}

// Checks in a fixed order: the front pattern, then the size word, then the back pattern at data +
// size, then bytes 3-4 of both guards. The size word sits 24 bytes before the data for a handle
// and 12 bytes before it for a tracked block.
bool CheckGuards(void const *p, GuardLayout layout) {
  using namespace fundo_internal;
  if (!p) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kNullPtrId, "NULL ptr passed to CheckGuards");
    return false;
  }
  auto const *data = static_cast<unsigned char const *>(p);
  unsigned char const *front = data - kGuardSize;
  if (!PatternMatches(front)) {
    ReportGuardFailure(p, kGuardUnderrun, nullptr);
    return false;
  }
  uint32_t size;
  std::memcpy(&size, data - (layout == GuardLayout::kHandle ? kHandleSizeBack : kTrackedSizeBack), sizeof size);
  unsigned char const *back = data + size;
  if (!PatternMatches(back)) {
    ReportGuardFailure(p, kGuardOverrun, nullptr);
    return false;
  }
  // Guards whose bytes 3-4 differ from each other are reported as an underrun.
  if (front[3] != back[3] || front[4] != back[4]) {
    ReportGuardFailure(p, kGuardUnderrun, nullptr);
    return false;
  }
  if (front[3] == kGuardPattern[3] && front[4] == kGuardPattern[4]) return true;
  // Guards that agree with each other but differ from this build's pattern are reported as misuse,
  // with their two bytes as the version text.
  char version[3] = {static_cast<char>(front[3]), static_cast<char>(front[4]), '\0'};
  ReportGuardFailure(p, kGuardMisuse, version);
  return false;
}

// Returns true when handle guards are not written, since there is then nothing to check. Otherwise
// the handle is dereferenced to reach its data.
bool DSCheckHandleGuardBytes(UHandle handle) {
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff || !(s.handleMode & kGuardWrite)) return true;
  if (!handle) {
    FUNDO_DEBUG_REPORT(kDebugSerious, kNullHandleId, "NULL handle passed to DSCheckHandleGuardBytes");
    return false;
  }
  return CheckGuards(*handle, GuardLayout::kHandle);
}

bool CheckPtrGuards(void const *p) {
  int32_t mode = fundo_internal::Guards().ptrMode;
  // Pointer blocks are checked only when their mode both writes and checks guards.
  if ((mode & kGuardCheck) && (mode & kGuardWrite)) return CheckGuards(p, GuardLayout::kTracked);
  return true;
}

bool CheckNewDeleteGuards(void const *p) {
  // New/delete blocks are checked whenever their mode has the check bit.
  if (fundo_internal::Guards().newDeleteMode & kGuardCheck) return CheckGuards(p, GuardLayout::kTracked);
  return true;
}

// Writes both guard patterns around a handle's data. It reads the size word 24 bytes back, so that
// word must already be set. It does nothing unless handle guards are both reserved and written.
void WriteHandleGuards(uint8_t *data) {
  using namespace fundo_internal;
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff || !(s.handleMode & kGuardWrite) || !(s.handleMode & kGuardReserve) || !data) return;
  uint32_t size;
  std::memcpy(&size, data - kHandleSizeBack, sizeof size);
  std::memcpy(data - kGuardSize, kGuardPattern, kGuardSize);
  std::memcpy(data + size, kGuardPattern, kGuardSize);
}

namespace fundo_internal {

// Without reserved guards this is a plain malloc. Otherwise there is a 16-byte header (4 zero
// bytes, the u32 size, then the front guard), the data, and an 8-byte trailer. For n = 100, 124
// bytes are allocated, and the back guard starts at data + 100.
void *TrackedAllocate(size_t n, int32_t mode) {
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff || !(mode & kGuardReserve)) return std::malloc(n);
  // Larger sizes would not fit the 32-bit size word, so they get NULL instead.
  if (n > UINT32_MAX - kTrackedHeaderSize - kTrackedTrailerSize) return nullptr;
  auto *block = static_cast<unsigned char *>(std::malloc(n + kTrackedHeaderSize + kTrackedTrailerSize));
  if (!block) return nullptr;
  unsigned char *data = block + kTrackedHeaderSize;
  std::memset(block, 0, kTrackedSizeOffset);
  uint32_t size = static_cast<uint32_t>(n);
  std::memcpy(block + kTrackedSizeOffset, &size, sizeof size);
  if (mode & kGuardWrite) {
    std::memcpy(data - kGuardSize, kGuardPattern, kGuardSize);
    std::memcpy(data + n, kGuardPattern, kGuardSize);
  } else {
    // When guards are reserved but not written, only the front guard is zeroed.
    std::memset(data - kGuardSize, 0, kGuardSize);
  }
  return data;
}

// The mode and settings must match those at allocation, so the pointer is moved back by 16 bytes
// only when a header was added. NULL is ignored.
void TrackedRelease(void *p, int32_t mode) {
  if (!p) return;
  GuardSettings const &s = fundo_internal::Guards();
  if (s.guardsOff || !(mode & kGuardReserve))
    std::free(p);
  else
    std::free(static_cast<unsigned char *>(p) - kTrackedHeaderSize);
}

}  // namespace fundo_internal
