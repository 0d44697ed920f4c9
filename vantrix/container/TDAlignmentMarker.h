// vantrix/container/TDAlignmentMarker.h - the alignment marker (type code 0x65): a
// cluster element that holds one descriptor, its alignment source. It has no
// data and no alignment of its own, so a cluster lays out the same with or
// without it. Records of it exist only from stream version 0x08602000.
#pragma once

#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDContainer.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kAlignmentMarker = 0x65;
}

namespace StreamVersion {
constexpr uint32_t kAlignmentMarkers = 0x08602000u;  // from here: markers can be saved
}

class TDAlignmentMarkerImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDAlignmentMarkerImp(TDImpPtr const &source = TDImpPtr());
  TDTypeCode GetTypeCode() const override { return TDCode::kAlignmentMarker; }
  // 42 (reported) for a stream older than markers.
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  int32_t GetAlignment(ITargetPlatformAlignment *) const override { return 1; }
  FUNDO_NODISCARD MgErr CopyData(void const *, void *, int32_t, VXContext const *) const override { return mgNoErr; }
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsAlignmentMarker() const override { return 1; }
};

class TDRAlignmentMarker : public TDRSingleContainer {
 public:
  // A new marker without source, checked in.
  TDRAlignmentMarker();
  // Holds the checked-in form of a marker imp.
  TDRAlignmentMarker(TDImpPtr const &imp, int32_t ok);
  TDW CheckOut() const { return TDR::CheckOut(); }
  TDR GetAlignmentSource() const { return GetEltTD(); }
};

class TDWAlignmentMarker : public TDWSingleContainer {
 public:
  // A new private marker without source.
  TDWAlignmentMarker();
  TDWAlignmentMarker(TDImpPtr const &imp, int32_t ok)
      : TDWSingleContainer(imp, ok && imp && imp->IsAlignmentMarker()) {}
  // The source is held as containers hold elements.
  explicit TDWAlignmentMarker(TD const &source);
  TDRAlignmentMarker CheckIn() const;
  TDW GetAlignmentSource() const { return GetEltTD(); }
  FUNDO_NODISCARD MgErr SetAlignmentSource(TD const &source) const { return SetEltTD(source); }
  FUNDO_NODISCARD MgErr RemoveAlignmentSource() const { return RemoveEltTD(); }
};

// A private copy of the parent with one more element: a marker whose source
// is the whole parent. Null for a null parent.
TDWCluster InheritTDWFromParentTDR(TDRCluster const &parent);

VANTRIX_API_END
