// How each kind hands itself to the host's visitor: its own read handle
// when it is shared, its write handle when it is private, each through the
// visitor's operation for that handle class.
#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/internal/TDVisit.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDNumericHandles.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/refnum/TDAutoOMId.h"
#include "vantrix/refnum/TDContainerRefnum.h"
#include "vantrix/refnum/TDEventRegOMId.h"
#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/refnum/TDIORefnum.h"
#include "vantrix/refnum/TDIVIOMId.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/refnum/TDOMIdRefnum.h"
#include "vantrix/refnum/TDRefnum.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/variant/TDVariant.h"

namespace {

// Object ids visit as descriptors do, their read-only bit choosing the group.
template <class Read, class Write>
int32_t VisitOMIdAs(TDOMIdImp const *imp, ITDVisitor *visitor, int32_t (ITDVisitor::*readOp)(Read const &),
                    int32_t (ITDVisitor::*writeOp)(Write const &)) {
  // A null visitor returns 0 without reading imp.
  if (!visitor) return 0;
  // The smart pointer takes a non-const imp, so this object is wrapped as-is and the handle built
  // below refers to it.
  TDOMIdImpPtr self(const_cast<TDOMIdImp *>(imp));
  // Read-only ids go to the read operation with a Read handle; all others go to the write
  // operation with a Write handle.
  if (imp->IsReadOnlyOMId()) return (visitor->*readOp)(Read(self));
  return (visitor->*writeOp)(Write(self));
}

}  // namespace

// Pastes Op into both handle classes and both operation names: VANTRIX_OMID_VISIT(IOOMId) becomes
// VisitOMIdAs<TDRIOOMId, TDWIOOMId>(this, visitor, &ITDVisitor::VisitTDRIOOMId,
// &ITDVisitor::VisitTDWIOOMId).
#define VANTRIX_OMID_VISIT(Op) \
  VisitOMIdAs<TDR##Op, TDW##Op>(this, visitor, &ITDVisitor::VisitTDR##Op, &ITDVisitor::VisitTDW##Op)

// In VANTRIX_TD_VISIT the first argument names the kind and the other two its read and write
// handle classes; each Accept returns the macro's result unchanged.
int32_t TDBooleanImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Boolean, TDRBoolean, TDWBoolean); }
// BooleanU16 is its own kind with its own handles, not routed through Boolean.
int32_t TDBooleanU16Imp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(BooleanU16, TDRBooleanU16, TDWBooleanU16);
}
int32_t TDVoidImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Void, TDRVoid, TDWVoid); }

// A container of no more special kind visits as a plain descriptor.
int32_t TDContainerImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Container, TDR, TDW); }
// Single and multi containers have handle classes of their own, unlike the plain container above.
int32_t TDSingleContainerImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SingleContainer, TDRSingleContainer, TDWSingleContainer);
}
int32_t TDMultiContainerImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(MultiContainer, TDRMultiContainer, TDWMultiContainer);
}

int32_t TDClusterImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Cluster, TDRCluster, TDWCluster); }

// Both the base and the derived array define Accept; the most derived override decides whether the
// ArrayBase or the Array operation runs.
int32_t TDArrayBaseImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(ArrayBase, TDRArrayBase, TDWArrayBase);
}
int32_t TDArrayImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Array, TDRArray, TDWArray); }

// Subarray descriptors are the ones GetSliceType builds for arrays.
int32_t TDSubArrayImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SubArray, TDRSubArray, TDWSubArray);
}

int32_t TDSizedBlockImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SizedBlock, TDRSizedBlock, TDWSizedBlock);
}
int32_t TDBlockImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Block, TDRBlock, TDWBlock); }
int32_t TDAlignedBlockImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(AlignedBlock, TDRAlignedBlock, TDWAlignedBlock);
}
// The block container has no handles of its own.
int32_t TDBlockContainerImp::Accept(ITDVisitor *visitor) const {
  // The kind name stays BlockContainer while the handles are the single-container ones, so the
  // visitor can still tell it apart.
  return VANTRIX_TD_VISIT(BlockContainer, TDRSingleContainer, TDWSingleContainer);
}
int32_t TDTypeBlockImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(TypeBlock, TDRTypeBlock, TDWTypeBlock);
}
int32_t TDVoidBlockImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(VoidBlock, TDRVoidBlock, TDWVoidBlock);
}
int32_t TDRepeatedBlockImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(RepeatedBlock, TDRRepeatedBlock, TDWRepeatedBlock);
}

int32_t TDFunctionImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Function, TDRFunction, TDWFunction);
}

int32_t TDAlignmentMarkerImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(AlignmentMarker, TDRAlignmentMarker, TDWAlignmentMarker);
}

int32_t TDNumericImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Numeric, TDRNumeric, TDWNumeric);
}

// The kinds share this class's fields, so the kind is the code's.
int32_t TDBasicNumericImp::Accept(ITDVisitor *visitor) const {
  // NumericBaseCode reduces the type code to a base code; the fourteen codes listed get their own
  // operation, and a code mapping to TDCode::kFloat64, for example, visits through TDRFloat64 and
  // TDWFloat64.
  switch (NumericBaseCode(GetTypeCode())) {
#define VANTRIX_NUMERIC_VISIT(Kind) \
  case TDCode::k##Kind: return VANTRIX_TD_VISIT(Kind, TDR##Kind, TDW##Kind);
    // Each expansion is one case that returns at once, so no case falls through; any unlisted code
    // reaches the BasicNumeric default.
    VANTRIX_NUMERIC_VISIT(Int8)
    VANTRIX_NUMERIC_VISIT(Int16)
    VANTRIX_NUMERIC_VISIT(Int32)
    VANTRIX_NUMERIC_VISIT(Int64)
    VANTRIX_NUMERIC_VISIT(UInt8)
    VANTRIX_NUMERIC_VISIT(UInt16)
    VANTRIX_NUMERIC_VISIT(UInt32)
    VANTRIX_NUMERIC_VISIT(UInt64)
    VANTRIX_NUMERIC_VISIT(Float32)
    VANTRIX_NUMERIC_VISIT(Float64)
    VANTRIX_NUMERIC_VISIT(FloatExt)
    VANTRIX_NUMERIC_VISIT(Complex64)
    VANTRIX_NUMERIC_VISIT(Complex128)
    VANTRIX_NUMERIC_VISIT(ComplexExt)
#undef VANTRIX_NUMERIC_VISIT
    default: return VANTRIX_TD_VISIT(BasicNumeric, TDRBasicNumeric, TDWBasicNumeric);
  }
}

// Real and complex fixed-point kinds each have their own handle pair.
int32_t TDFixedPointImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(FixedPoint, TDRFixedPoint, TDWFixedPoint);
}
int32_t TDComplexFixedPointImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(ComplexFixedPoint, TDRComplexFixedPoint, TDWComplexFixedPoint);
}

// Measure data, timestamp and digital table each visit as their own kind.
int32_t TDMeasureDataImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(MeasureData, TDRMeasureData, TDWMeasureData);
}
int32_t TDTimestampImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Timestamp, TDRTimestamp, TDWTimestamp);
}
int32_t TDDigitalTableImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(DigitalTable, TDRDigitalTable, TDWDigitalTable);
}
// Each waveform name below is a specialization of one class template, so Accept is specialized per
// element type with template<> to give each its own kind.
template <>
int32_t TDOldFloat64WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(OldFloat64Waveform, TDROldFloat64Waveform, TDWOldFloat64Waveform);
}
template <>
int32_t TDInt16WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Int16Waveform, TDRInt16Waveform, TDWInt16Waveform);
}
template <>
int32_t TDFloat64WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Float64Waveform, TDRFloat64Waveform, TDWFloat64Waveform);
}
template <>
int32_t TDFloat32WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Float32Waveform, TDRFloat32Waveform, TDWFloat32Waveform);
}
template <>
int32_t TDFloatExtWaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(FloatExtWaveform, TDRFloatExtWaveform, TDWFloatExtWaveform);
}
template <>
int32_t TDUInt8WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UInt8Waveform, TDRUInt8Waveform, TDWUInt8Waveform);
}
template <>
int32_t TDUInt16WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UInt16Waveform, TDRUInt16Waveform, TDWUInt16Waveform);
}
template <>
int32_t TDUInt32WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UInt32Waveform, TDRUInt32Waveform, TDWUInt32Waveform);
}
template <>
int32_t TDInt8WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Int8Waveform, TDRInt8Waveform, TDWInt8Waveform);
}
template <>
int32_t TDInt32WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Int32Waveform, TDRInt32Waveform, TDWInt32Waveform);
}
template <>
int32_t TDComplex64WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Complex64Waveform, TDRComplex64Waveform, TDWComplex64Waveform);
}
template <>
int32_t TDComplex128WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Complex128Waveform, TDRComplex128Waveform, TDWComplex128Waveform);
}
template <>
int32_t TDComplexExtWaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(ComplexExtWaveform, TDRComplexExtWaveform, TDWComplexExtWaveform);
}
template <>
int32_t TDInt64WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Int64Waveform, TDRInt64Waveform, TDWInt64Waveform);
}
template <>
int32_t TDUInt64WaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UInt64Waveform, TDRUInt64Waveform, TDWUInt64Waveform);
}
// The digital waveform is not one of those specializations and defines Accept normally.
int32_t TDDigitalWaveformImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(DigitalWaveform, TDRDigitalWaveform, TDWDigitalWaveform);
}
int32_t TDExpressDynamicImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(ExpressDynamic, TDRExpressDynamic, TDWExpressDynamic);
}

// Array data pointers visit as their own kind.
int32_t TDArrayDataPtrImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(ArrayDataPtr, TDRArrayDataPtr, TDWArrayDataPtr);
}

// The refnum base visits under its own Refnum kind.
int32_t TDRefnumImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(Refnum, TDRRefnum, TDWRefnum); }
// The simple refnums' own operation, over the plain refnum handles.
int32_t TDSimpleRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SimpleRefnum, TDRRefnum, TDWRefnum);
}
// The kind list supplies four arguments per entry; only N is used here, to name the class, the
// kind and both handle classes.
#define VANTRIX_SIMPLE_REFNUM_VISIT(N, K, Query, Text)             \
  int32_t TD##N##RefnumImp::Accept(ITDVisitor *visitor) const {   \
    return VANTRIX_TD_VISIT(N##Refnum, TDR##N##Refnum, TDW##N##Refnum); \
  }
// The list applies the macro once per entry, defining one Accept per simple refnum kind; the macro
// is undefined right after so its name does not leak.
VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_SIMPLE_REFNUM_VISIT)
#undef VANTRIX_SIMPLE_REFNUM_VISIT

int32_t TDContainerRefnumImp::Accept(ITDVisitor *visitor) const {
  // Container refnums repeat the pattern: a base Accept here, then one per listed kind.
  return VANTRIX_TD_VISIT(ContainerRefnum, TDRContainerRefnum, TDWContainerRefnum);
}
#define VANTRIX_CONTAINER_REFNUM_VISIT(N, K, Query, Text)          \
  int32_t TD##N##RefnumImp::Accept(ITDVisitor *visitor) const {   \
    return VANTRIX_TD_VISIT(N##Refnum, TDR##N##Refnum, TDW##N##Refnum); \
  }
// Same expansion over the container refnum list.
VANTRIX_CONTAINER_REFNUM_KINDS(VANTRIX_CONTAINER_REFNUM_VISIT)
#undef VANTRIX_CONTAINER_REFNUM_VISIT
int32_t TDDataValueRefnumImp::Accept(ITDVisitor *visitor) const {
  // Data value and object refnums are outside both lists and are written out.
  return VANTRIX_TD_VISIT(DataValueRefnum, TDRDataValueRefnum, TDWDataValueRefnum);
}
int32_t TDVXObjRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(VXObjRefnum, TDRVXObjRefnum, TDWVXObjRefnum);
}

// Callback, event registration and auto refnums each have handles of their own.
int32_t TDCallbackRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(CallbackRefnum, TDRCallbackRefnum, TDWCallbackRefnum);
}
int32_t TDEventRegRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(EventRegRefnum, TDREventRegRefnum, TDWEventRegRefnum);
}
int32_t TDAutoRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(AutoRefnum, TDRAutoRefnum, TDWAutoRefnum);
}

// The ten object id kinds go through VisitOMIdAs instead, so the handle class is chosen at run
// time from the id itself.
int32_t TDBasicOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(BasicOMId); }
int32_t TDContainerOMIdBaseImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(ContainerOMIdBase); }
int32_t TDContainerOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(ContainerOMId); }
int32_t TDVXObjOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(VXObjOMId); }
int32_t TDIOBaseOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(IOBaseOMId); }
int32_t TDIOOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(IOOMId); }
int32_t TDUserDefinedOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(UserDefinedOMId); }
int32_t TDIVIOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(IVIOMId); }
int32_t TDAutoOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(AutoOMId); }
int32_t TDEventRegOMIdImp::Accept(ITDVisitor *visitor) const { return VANTRIX_OMID_VISIT(EventRegOMId); }

// Map and set collections each visit as their own kind.
int32_t TDMapCollectionImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(MapCollection, TDRMapCollection, TDWMapCollection);
}

int32_t TDSetCollectionImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SetCollection, TDRSetCollection, TDWSetCollection);
}

// CStr, PStr, Ptr and PtrTo each name their own kind and handle pair.
int32_t TDCStrImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(CStr, TDRCStr, TDWCStr);
}

int32_t TDPStrImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(PStr, TDRPStr, TDWPStr);
}

int32_t TDPtrImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Ptr, TDRPtr, TDWPtr);
}

int32_t TDPtrToImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(PtrTo, TDRPtrTo, TDWPtrTo);
}

// PolyVI visits as its own kind.
int32_t TDPolyVIImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(PolyVI, TDRPolyVI, TDWPolyVI);
}

// StringBase and String are separate operations; the derived override decides which one runs.
int32_t TDStringBaseImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(StringBase, TDRStringBase, TDWStringBase);
}

int32_t TDStringImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(String, TDRString, TDWString);
}

int32_t TDPictImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Pict, TDRPict, TDWPict);
}

int32_t TDPathImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Path, TDRPath, TDWPath);
}

// SubString is the string form that IsSliceType accepts.
int32_t TDSubStringImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(SubString, TDRSubString, TDWSubString);
}

// TagBase, Tag and UserDefinedTag each define Accept; the most derived override decides the
// operation.
int32_t TDTagBaseImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(TagBase, TDRTagBase, TDWTagBase);
}

int32_t TDTagImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(Tag, TDRTag, TDWTag);
}

int32_t TDUserDefinedTagImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UserDefinedTag, TDRUserDefinedTag, TDWUserDefinedTag);
}

// VXVariant visits as its own kind.
int32_t TDVXVariantImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(VXVariant, TDRVXVariant, TDWVXVariant);
}

// The RC, IO and UD refnum bases each have their own handle pair.
int32_t TDRCRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(RCRefnum, TDRRCRefnum, TDWRCRefnum);
}
int32_t TDIORefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(IORefnum, TDRIORefnum, TDWIORefnum);
}
int32_t TDUDRefnumImp::Accept(ITDVisitor *visitor) const {
  return VANTRIX_TD_VISIT(UDRefnum, TDRUDRefnum, TDWUDRefnum);
}
// A one-argument variant of the refnum macros, applied to the explicit names below rather than to
// a kind list.
#define VANTRIX_IO_UD_ACCEPT(N)                                         \
  int32_t TD##N##RefnumImp::Accept(ITDVisitor *visitor) const {         \
    return VANTRIX_TD_VISIT(N##Refnum, TDR##N##Refnum, TDW##N##Refnum); \
  }
// Seven kinds are defined here; the UserDefinedTag entry yields TDUserDefinedTagRefnumImp, a
// different class from TDUserDefinedTagImp above.
VANTRIX_IO_UD_ACCEPT(Glimr)
VANTRIX_IO_UD_ACCEPT(Visa)
VANTRIX_IO_UD_ACCEPT(IVI)
VANTRIX_IO_UD_ACCEPT(UserDefined)
VANTRIX_IO_UD_ACCEPT(UserDefinedTag)
VANTRIX_IO_UD_ACCEPT(UserDefinedTagFlatten)
VANTRIX_IO_UD_ACCEPT(Brevik)
#undef VANTRIX_IO_UD_ACCEPT
