// vantrix/container/TDAlignmentMarker.cpp - the alignment marker kind.
#include "vantrix/container/TDAlignmentMarker.h"

#include <new>

#include "fundo/debug/DebugStream.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// Report id for a marker write refused because the stream is too old.
constexpr uint32_t kIdInvalidWrite = 0x32068B2Au;

// The nothrow new yields a null pointer when memory runs out; each caller checks for it.
TDImpPtr NewMarker(TDImpPtr const &source) { return TDImpPtr(new (std::nothrow) TDAlignmentMarkerImp(source)); }

// A null writer is never refused. A writer older than kAlignmentMarkers is refused and reported
// each time.
bool TooOld(TDDataWriter *writer) {
  if (!writer || writer->GetVersion() >= StreamVersion::kAlignmentMarkers) return false;
  FUNDO_DEBUG_REPORT(kDebugSerious, kIdInvalidWrite, "Invalid type write");
  return true;
}

}  // namespace

// The marker has no name or typedef, and kNoSelect is added to the flags it inherits.
TDAlignmentMarkerImp::TDAlignmentMarkerImp(TDImpPtr const &source)
    : TDSingleContainerImp(source, TDNameImpPtr(), TDTypedefImpPtr()) {
  SetFlags(GetFlags() | TDFlags::kNoSelect);
}

TDImpPtr TDAlignmentMarkerImp::NewEmptyImp() const { return NewMarker(TDImpPtr()); }

// Sizing is refused for old streams exactly as the write is, so the two never disagree.
MgErr TDAlignmentMarkerImp::GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const {
  if (TooOld(writer)) return mgGenericErr;
  return TDSingleContainerImp::GetFlatSizeForSaving(size, writer, index);
}

MgErr TDAlignmentMarkerImp::FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const {
  // Refused before the source's record is written.
  if (TooOld(writer)) return mgGenericErr;
  return TDSingleContainerImp::FlattenTDForSaving(writer, index);
}

// Only another marker can match. A marker with no source differs from every marker, the same
// source object matches at once, and otherwise the sources are compared; acc is not used.
int32_t TDAlignmentMarkerImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (!other || !other->IsAlignmentMarker()) return CmpTDResult::kTypesDiffer;
  TDImp const *a = GetEltTDNoCopy().get();
  TDImp const *b = static_cast<TDAlignmentMarkerImp const *>(other)->GetEltTDNoCopy().get();
  if (!a || !b) return CmpTDResult::kTypesDiffer;
  if (a == b) return 0;
  return a->CmpTDCommon(b, flags);
}

// When allocation fails, imp_ stays null and the marker is null.
TDRAlignmentMarker::TDRAlignmentMarker() {
  TDImpPtr imp = NewMarker(TDImpPtr());
  if (imp) imp_ = imp->CheckIn();
}

TDRAlignmentMarker::TDRAlignmentMarker(TDImpPtr const &imp, int32_t ok) {
  // Kept only when ok is nonzero and the imp is a marker. A read-only imp is held as it is; any
  // other is checked in first.
  if (ok && imp && imp->IsAlignmentMarker()) imp_ = imp->IsReadOnlyTD() ? imp : imp->CheckIn();
}

// The writable marker stays private and is not checked in.
TDWAlignmentMarker::TDWAlignmentMarker() { imp_ = NewMarker(TDImpPtr()); }

TDWAlignmentMarker::TDWAlignmentMarker(TD const &source) {
  imp_ = NewMarker(TDImpPtr());
  // A constructor cannot answer: only exhausted memory fails, and the marker then has no element.
  if (imp_ && !source.IsNull()) static_cast<void>(static_cast<TDAlignmentMarkerImp *>(imp_.get())->SetEltTD(source));
}

TDRAlignmentMarker TDWAlignmentMarker::CheckIn() const {
  // A null marker stays null. Otherwise it is checked in through TDW and wrapped with ok set.
  return IsNull() ? TDRAlignmentMarker(TDImpPtr(), 0) : TDRAlignmentMarker(TDW::CheckIn().GetImp(), 1);
}

// The result is a checkout of the parent, and a second checkout is the new marker's source. Any
// failure to append yields a null cluster, never one without the marker.
TDWCluster InheritTDWFromParentTDR(TDRCluster const &parent) {
  if (parent.IsNull()) return TDWCluster();
  TDWCluster result(parent.CheckOut().GetImp(), 1);
  TDW source = parent.CheckOut();
  if (result.AppendEltTD(TDWAlignmentMarker(source)) != mgNoErr) return TDWCluster();
  return result;
}
