// vantrix/data/TDHostSwitches.cpp - the host's switches and the verification reports.
#include "vantrix/data/TDHostSwitches.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "vantrix/internal/DebugLines.h"

namespace {

// Each switch is a relaxed atomic: a single read or write never tears, but it orders no other
// memory. A procedure set on one thread is therefore only dependable on another after some other
// synchronisation.
std::atomic<VXRaveProc> gRaveProc{nullptr};
std::atomic<bool> gPreAllocation{false};
std::atomic<VXFindRefObjTDRProc> gFindRefObjTDRProc{nullptr};
std::atomic<VXCompleteDataSizeProc> gCompleteDataSizeProc{nullptr};
std::atomic<VXOleVariantUnFlattenDataProc> gOleVariantUnFlattenDataProc{nullptr};
std::atomic<VXErrorTranslationProc> gHResultToMgErrProc{nullptr};
std::atomic<VXErrorTranslationProc> gMgErrToHResultProc{nullptr};

// The identifier attached to every verification line sent to DebugLine.
constexpr uint32_t kIdVerifyLine = 0x7D4A0001u;

}  // namespace

// Each setter replaces the previous value outright; storing null uninstalls the procedure, and the
// getter then answers null.
void SetRaveProc(VXRaveProc proc) { gRaveProc.store(proc, std::memory_order_relaxed); }
VXRaveProc GetRaveProc() { return gRaveProc.load(std::memory_order_relaxed); }

void SetFindRefObjTDRProc(VXFindRefObjTDRProc proc) { gFindRefObjTDRProc.store(proc, std::memory_order_relaxed); }
VXFindRefObjTDRProc GetFindRefObjTDRProc() { return gFindRefObjTDRProc.load(std::memory_order_relaxed); }

void SetCompleteDataSizeProc(VXCompleteDataSizeProc proc) {
  gCompleteDataSizeProc.store(proc, std::memory_order_relaxed);
}
VXCompleteDataSizeProc GetCompleteDataSizeProc() { return gCompleteDataSizeProc.load(std::memory_order_relaxed); }

void SetOleVariantUnFlattenDataProc(VXOleVariantUnFlattenDataProc proc) {
  gOleVariantUnFlattenDataProc.store(proc, std::memory_order_relaxed);
}
VXOleVariantUnFlattenDataProc GetOleVariantUnFlattenDataProc() {
  return gOleVariantUnFlattenDataProc.load(std::memory_order_relaxed);
}

void SetHResultToMgErrProc(VXErrorTranslationProc proc) { gHResultToMgErrProc.store(proc, std::memory_order_relaxed); }
void SetMgErrToHResultProc(VXErrorTranslationProc proc) { gMgErrToHResultProc.store(proc, std::memory_order_relaxed); }
VXErrorTranslationProc GetHResultToMgErrProc() { return gHResultToMgErrProc.load(std::memory_order_relaxed); }
VXErrorTranslationProc GetMgErrToHResultProc() { return gMgErrToHResultProc.load(std::memory_order_relaxed); }

// Only stores the switch; the data code reads it through TDPreAllocationEnabled.
void TDEnablePreAllocation(bool on) { gPreAllocation.store(on, std::memory_order_relaxed); }
bool TDPreAllocationEnabled() { return gPreAllocation.load(std::memory_order_relaxed); }

// With a null error pointer the finding is neither recorded nor passed on. The word is ORed before
// the procedure runs, so the procedure sees the finding already included. It receives the word by
// reference and may change it.
void ReportVerifyFinding(int32_t *error, int32_t finding) {
  if (!error) return;
  *error |= finding;
  if (VXRaveProc proc = GetRaveProc()) proc(nullptr, nullptr, *error, finding);
}

// The message is formatted into a fixed 160-byte buffer, and snprintf truncates anything longer.
// Only the low 16 bits of the type code are printed, so 0x12345 shows as 0x2345. The error is
// printed as unsigned hex, so -1 appears as 0xFFFFFFFF.
void ReportVerifyError(int32_t error, int32_t typeCode, void const *data, uint32_t eltOffset) {
  char line[160];
  std::snprintf(line, sizeof line, "##VerifyData err 0x%08" PRIx32 " at type=0x%04" PRIx32 ", data=0x%08" PRIxPTR
                ", eltOffset=0x%08" PRIx32,
                static_cast<uint32_t>(error), static_cast<uint32_t>(typeCode) & 0xFFFFu,
                reinterpret_cast<uintptr_t>(data), eltOffset);
  vantrix_internal::DebugLine(line, kIdVerifyLine);
}

namespace {
// A second group of switches, held the same relaxed way, that this library stores for the host
// without reading itself.
std::atomic<VXDestroyTDListener> gDestroyTDListener{nullptr};
std::atomic<bool> gGarbageCollectingTDs{false};
std::atomic<VXSpecialClusterRulesProc> gSpecialClusterRulesProc{nullptr};
std::atomic<bool> gCoerceFromVxVariant{false};
}  // namespace

void SetDestroyTDListener(VXDestroyTDListener listener) {
  gDestroyTDListener.store(listener, std::memory_order_relaxed);
}
VXDestroyTDListener GetDestroyTDListener() { return gDestroyTDListener.load(std::memory_order_relaxed); }

// The flag is only kept; no code here consults it.
void SetGarbageCollectingTDs(bool on) { gGarbageCollectingTDs.store(on, std::memory_order_relaxed); }
bool GetGarbageCollectingTDs() { return gGarbageCollectingTDs.load(std::memory_order_relaxed); }

void SetGetSpecialClusterRulesProc(VXSpecialClusterRulesProc proc) {
  gSpecialClusterRulesProc.store(proc, std::memory_order_relaxed);
}
VXSpecialClusterRulesProc GetGetSpecialClusterRulesProc() {
  return gSpecialClusterRulesProc.load(std::memory_order_relaxed);
}

// Read by descriptor comparison when deciding whether a variant matches another descriptor.
void TDCoerceFromVxVariant(bool on) { gCoerceFromVxVariant.store(on, std::memory_order_relaxed); }
bool TDCoercingFromVxVariant() { return gCoerceFromVxVariant.load(std::memory_order_relaxed); }
