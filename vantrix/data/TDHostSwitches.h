// vantrix/data/TDHostSwitches.h - process-wide switches and procedures through
// which the host adapts the data checks of the type library.
//
// Each is a plain global, meant to be set once by the host before use and
// read without a lock; tests that change one put the old value back.
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

struct LStr;
class TDR;
class VXDataReader;

// The host's data-verification report procedure: called as
// proc(NULL, NULL, error word, finding) for each finding of VerifyData. The
// library records each finding in the error word itself, so a procedure
// need not, and VerifyData works without one.
using VXRaveProc = void (*)(void *, void *, int32_t &, int32_t);
void SetRaveProc(VXRaveProc proc);
VXRaveProc GetRaveProc();

// Whether fixed and bounded arrays hold their preallocated elements (off
// until the host switches it on); VerifyData judges element counts by it.
void TDEnablePreAllocation(bool on);
bool TDPreAllocationEnabled();

// Resolves a string into a refnum datum of the given descriptor for the
// refnum kinds the reference manager does not take; answers an error code.
using VXFindRefObjTDRProc = int32_t (*)(LStr *, void *, TDR const &);
void SetFindRefObjTDRProc(VXFindRefObjTDRProc proc);
[[gnu::visibility("hidden")]]
VXFindRefObjTDRProc GetFindRefObjTDRProc();

// Adds what a datum owns beyond its fixed size: called with (datum, its data
// size, its type, &blocks, &bytes), the two counters starting at 0. Without
// one, memory reports count only the fixed amounts.
using VXCompleteDataSizeProc = void (*)(void const *, int32_t, TDR const &, uint32_t *, uint32_t *);
void SetCompleteDataSizeProc(VXCompleteDataSizeProc proc);
[[gnu::visibility("hidden")]]
VXCompleteDataSizeProc GetCompleteDataSizeProc();

// Consumes one variant datum of a stream older than flattened variants
// (called with the reader and null); 0 leaves an empty variant, anything
// else is the read's error. Without one the datum's 16 bytes are stepped over.
using VXOleVariantUnFlattenDataProc = int32_t (*)(VXDataReader *, void *);
void SetOleVariantUnFlattenDataProc(VXOleVariantUnFlattenDataProc proc);
[[gnu::visibility("hidden")]]
VXOleVariantUnFlattenDataProc GetOleVariantUnFlattenDataProc();

// Translations between the flex-data interface's HRESULTs and error codes.
// Without the host's: 0 and 0, out of memory (2) and 0x8007000E, any other
// failure 42 and 0x80004005.
using VXErrorTranslationProc = int32_t (*)(int32_t);
void SetHResultToMgErrProc(VXErrorTranslationProc proc);
void SetMgErrToHResultProc(VXErrorTranslationProc proc);
[[gnu::visibility("hidden")]]
VXErrorTranslationProc GetHResultToMgErrProc();
[[gnu::visibility("hidden")]]
VXErrorTranslationProc GetMgErrToHResultProc();

// Findings of VerifyData (bits of its answer).
namespace VerifyFinding {
constexpr int32_t kBoundedWithoutPreallocation = 0x80;
constexpr int32_t kBadHandle = 0x400;
constexpr int32_t kElementCount = 0x1000;
}  // namespace VerifyFinding

// ORs the finding into *error and, when the host installed a procedure,
// hands it the finding as well.
[[gnu::visibility("hidden")]]
void ReportVerifyFinding(int32_t *error, int32_t finding);

// The level-0 line of a failed verification: "##VerifyData err ..." with
// the error, the type code, the data address and the element offset reached.
[[gnu::visibility("hidden")]]
void ReportVerifyError(int32_t error, int32_t typeCode, void const *data, uint32_t eltOffset);

// Switches and procedures the host installs for its own use: the library
// keeps each for the host and acts on none of them.
using VXDestroyTDListener = void (*)(void const *);
void SetDestroyTDListener(VXDestroyTDListener listener);
VXDestroyTDListener GetDestroyTDListener();
void SetGarbageCollectingTDs(bool on);
bool GetGarbageCollectingTDs();
using VXSpecialClusterRulesProc = int32_t (*)(int32_t);
void SetGetSpecialClusterRulesProc(VXSpecialClusterRulesProc proc);
VXSpecialClusterRulesProc GetGetSpecialClusterRulesProc();

// Whether a variant descriptor compares as matching every other descriptor
// even when the comparison's flags do not ask for it (off until the host
// switches it on).
void TDCoerceFromVxVariant(bool on);
bool TDCoercingFromVxVariant();

VANTRIX_API_END
