// vantrix/descriptor/TDVisitor.h - the host's visitor of descriptors (TD::Accept).
//
// The host implements ITDVisitor; the library only calls it. Every handle
// class has one operation in the writable group and one in the read-only
// group, and the host's binary layout fixes the positions: the read
// operation of a kind sits kTDVisitorReadOffset slots after its write
// operation, so the two groups list the kinds in the same order. The
// interface has no virtual destructor, so operation N is vtable slot N.
//
// Each X(Op, Write, Read) entry below is one kind: the operations are
// VisitTDW<Op>(Write const &) and VisitTDR<Op>(Read const &). Handle classes
// several kinds share (the generic handle, the single container of the
// block container, the refnum handle of the simple refnums) appear under the
// kind's own operation.
#pragma once

#include <cstdint>

#include "vantrix/Export.h"

// Each entry of the list below is one kind, and its position in the list is its write slot; the
// trailing numbers record that position. The kind's read slot is that position plus the list's
// length. Inserting, removing or reordering an entry shifts every later slot in both groups, so
// the list must match the host's layout entry for entry. The static_asserts at the end catch a
// shift only at the slots they check.
VANTRIX_API_BEGIN

// clang-format off
#define VANTRIX_TD_VISITOR_KINDS(X) \
  X(VXVariant, TDWVXVariant, TDRVXVariant)                               /*   0 */ \
  X(MapCollection, TDWMapCollection, TDRMapCollection)                   /*   1 */ \
  X(SetCollection, TDWSetCollection, TDRSetCollection)                   /*   2 */ \
  X(FixedPoint, TDWFixedPoint, TDRFixedPoint)                            /*   3 */ \
  X(ComplexFixedPoint, TDWComplexFixedPoint, TDRComplexFixedPoint)       /*   4 */ \
  X(MeasureData, TDWMeasureData, TDRMeasureData)                         /*   5 */ \
  X(Timestamp, TDWTimestamp, TDRTimestamp)                               /*   6 */ \
  X(DigitalTable, TDWDigitalTable, TDRDigitalTable)                      /*   7 */ \
  X(DigitalWaveform, TDWDigitalWaveform, TDRDigitalWaveform)             /*   8 */ \
  X(ExpressDynamic, TDWExpressDynamic, TDRExpressDynamic)                /*   9 */ \
  X(AnalogWaveform, TDWAnalogWaveform, TDRAnalogWaveform)                /*  10 */ \
  X(Int8Waveform, TDWInt8Waveform, TDRInt8Waveform)                      /*  11 */ \
  X(Int16Waveform, TDWInt16Waveform, TDRInt16Waveform)                   /*  12 */ \
  X(Int32Waveform, TDWInt32Waveform, TDRInt32Waveform)                   /*  13 */ \
  X(Int64Waveform, TDWInt64Waveform, TDRInt64Waveform)                   /*  14 */ \
  X(UInt8Waveform, TDWUInt8Waveform, TDRUInt8Waveform)                   /*  15 */ \
  X(UInt16Waveform, TDWUInt16Waveform, TDRUInt16Waveform)                /*  16 */ \
  X(UInt32Waveform, TDWUInt32Waveform, TDRUInt32Waveform)                /*  17 */ \
  X(UInt64Waveform, TDWUInt64Waveform, TDRUInt64Waveform)                /*  18 */ \
  X(Float32Waveform, TDWFloat32Waveform, TDRFloat32Waveform)             /*  19 */ \
  X(Float64Waveform, TDWFloat64Waveform, TDRFloat64Waveform)             /*  20 */ \
  X(OldFloat64Waveform, TDWOldFloat64Waveform, TDROldFloat64Waveform)    /*  21 */ \
  X(FloatExtWaveform, TDWFloatExtWaveform, TDRFloatExtWaveform)          /*  22 */ \
  X(SubString, TDWSubString, TDRSubString)                               /*  23 */ \
  X(UserDefinedTag, TDWUserDefinedTag, TDRUserDefinedTag)                /*  24 */ \
  X(Tag, TDWTag, TDRTag)                                                 /*  25 */ \
  X(TagBase, TDWTagBase, TDRTagBase)                                     /*  26 */ \
  X(Path, TDWPath, TDRPath)                                              /*  27 */ \
  X(Pict, TDWPict, TDRPict)                                              /*  28 */ \
  X(String, TDWString, TDRString)                                        /*  29 */ \
  X(StringBase, TDWStringBase, TDRStringBase)                            /*  30 */ \
  X(Complex64Waveform, TDWComplex64Waveform, TDRComplex64Waveform)       /*  31 */ \
  X(Complex128Waveform, TDWComplex128Waveform, TDRComplex128Waveform)    /*  32 */ \
  X(ComplexExtWaveform, TDWComplexExtWaveform, TDRComplexExtWaveform)    /*  33 */ \
  X(MultiContainer, TDWMultiContainer, TDRMultiContainer)                /*  34 */ \
  X(SingleContainer, TDWSingleContainer, TDRSingleContainer)             /*  35 */ \
  X(Container, TDW, TDR)                                                 /*  36 */ \
  X(Cluster, TDWCluster, TDRCluster)                                     /*  37 */ \
  X(ArrayBase, TDWArrayBase, TDRArrayBase)                               /*  38 */ \
  X(Array, TDWArray, TDRArray)                                           /*  39 */ \
  X(SubArray, TDWSubArray, TDRSubArray)                                  /*  40 */ \
  X(ArrayDataPtr, TDWArrayDataPtr, TDRArrayDataPtr)                      /*  41 */ \
  X(ExtData, TDWExtData, TDRExtData)                                     /*  42 */ \
  X(OleVariant, TDWOleVariant, TDROleVariant)                            /*  43 */ \
  X(IDispatch, TDWIDispatch, TDRIDispatch)                               /*  44 */ \
  X(PolyVI, TDWPolyVI, TDRPolyVI)                                        /*  45 */ \
  X(IUnknown, TDWIUnknown, TDRIUnknown)                                  /*  46 */ \
  X(CStr, TDWCStr, TDRCStr)                                              /*  47 */ \
  X(PStr, TDWPStr, TDRPStr)                                              /*  48 */ \
  X(Ptr, TDWPtr, TDRPtr)                                                 /*  49 */ \
  X(PtrTo, TDWPtrTo, TDRPtrTo)                                           /*  50 */ \
  X(, TDW, TDR)                                                          /*  51 */ \
  X(Void, TDWVoid, TDRVoid)                                              /*  52 */ \
  X(BooleanU16, TDWBooleanU16, TDRBooleanU16)                            /*  53 */ \
  X(Boolean, TDWBoolean, TDRBoolean)                                     /*  54 */ \
  X(ComplexExt, TDWComplexExt, TDRComplexExt)                            /*  55 */ \
  X(Complex128, TDWComplex128, TDRComplex128)                            /*  56 */ \
  X(Complex64, TDWComplex64, TDRComplex64)                               /*  57 */ \
  X(FloatExt, TDWFloatExt, TDRFloatExt)                                  /*  58 */ \
  X(Float64, TDWFloat64, TDRFloat64)                                     /*  59 */ \
  X(Float32, TDWFloat32, TDRFloat32)                                     /*  60 */ \
  X(UInt64, TDWUInt64, TDRUInt64)                                        /*  61 */ \
  X(UInt32, TDWUInt32, TDRUInt32)                                        /*  62 */ \
  X(UInt16, TDWUInt16, TDRUInt16)                                        /*  63 */ \
  X(UInt8, TDWUInt8, TDRUInt8)                                           /*  64 */ \
  X(Int64, TDWInt64, TDRInt64)                                           /*  65 */ \
  X(Int32, TDWInt32, TDRInt32)                                           /*  66 */ \
  X(Int16, TDWInt16, TDRInt16)                                           /*  67 */ \
  X(Int8, TDWInt8, TDRInt8)                                              /*  68 */ \
  X(BasicNumeric, TDWBasicNumeric, TDRBasicNumeric)                      /*  69 */ \
  X(Numeric, TDWNumeric, TDRNumeric)                                     /*  70 */ \
  X(Function, TDWFunction, TDRFunction)                                  /*  71 */ \
  X(RepeatedBlock, TDWRepeatedBlock, TDRRepeatedBlock)                   /*  72 */ \
  X(VoidBlock, TDWVoidBlock, TDRVoidBlock)                               /*  73 */ \
  X(TypeBlock, TDWTypeBlock, TDRTypeBlock)                               /*  74 */ \
  X(BlockContainer, TDWSingleContainer, TDRSingleContainer)              /*  75 */ \
  X(AlignedBlock, TDWAlignedBlock, TDRAlignedBlock)                      /*  76 */ \
  X(Block, TDWBlock, TDRBlock)                                           /*  77 */ \
  X(SizedBlock, TDWSizedBlock, TDRSizedBlock)                            /*  78 */ \
  X(AlignmentMarker, TDWAlignmentMarker, TDRAlignmentMarker)             /*  79 */ \
  X(TLSNetworkConfigRefnum, TDWTLSNetworkConfigRefnum, TDRTLSNetworkConfigRefnum) /* 80 */ \
  X(PythonSessionRefnum, TDWPythonSessionRefnum, TDRPythonSessionRefnum) /*  81 */ \
  X(RCRefnum, TDWRCRefnum, TDRRCRefnum)                                  /*  82 */ \
  X(IORefnum, TDWIORefnum, TDRIORefnum)                                  /*  83 */ \
  X(UDRefnum, TDWUDRefnum, TDRUDRefnum)                                  /*  84 */ \
  X(GlimrRefnum, TDWGlimrRefnum, TDRGlimrRefnum)                         /*  85 */ \
  X(VisaRefnum, TDWVisaRefnum, TDRVisaRefnum)                            /*  86 */ \
  X(IVIRefnum, TDWIVIRefnum, TDRIVIRefnum)                               /*  87 */ \
  X(UserDefinedRefnum, TDWUserDefinedRefnum, TDRUserDefinedRefnum)       /*  88 */ \
  X(UserDefinedTagRefnum, TDWUserDefinedTagRefnum, TDRUserDefinedTagRefnum) /* 89 */ \
  X(UserDefinedTagFlattenRefnum, TDWUserDefinedTagFlattenRefnum, TDRUserDefinedTagFlattenRefnum) /* 90 */ \
  X(BrevikRefnum, TDWBrevikRefnum, TDRBrevikRefnum)                      /*  91 */ \
  X(CallbackRefnum, TDWCallbackRefnum, TDRCallbackRefnum)                /*  92 */ \
  X(EventRegRefnum, TDWEventRegRefnum, TDREventRegRefnum)                /*  93 */ \
  X(AutoRefnum, TDWAutoRefnum, TDRAutoRefnum)                            /*  94 */ \
  X(BlueToothRefnum, TDWBlueToothRefnum, TDRBlueToothRefnum)             /*  95 */ \
  X(IrdaNetConnRefnum, TDWIrdaNetConnRefnum, TDRIrdaNetConnRefnum)       /*  96 */ \
  X(UDPNetConnRefnum, TDWUDPNetConnRefnum, TDRUDPNetConnRefnum)          /*  97 */ \
  X(RelaywireRefnum, TDWRelaywireRefnum, TDRRelaywireRefnum)             /*  98 */ \
  X(MenuRefnum, TDWMenuRefnum, TDRMenuRefnum)                            /*  99 */ \
  X(TCPNetConnRefnum, TDWTCPNetConnRefnum, TDRTCPNetConnRefnum)          /* 100 */ \
  X(OccurrenceRefnum, TDWOccurrenceRefnum, TDROccurrenceRefnum)          /* 101 */ \
  X(DeviceRefnum, TDWDeviceRefnum, TDRDeviceRefnum)                      /* 102 */ \
  X(KelmsFileRefnum, TDWKelmsFileRefnum, TDRKelmsFileRefnum)             /* 103 */ \
  X(ByteStreamRefnum, TDWByteStreamRefnum, TDRByteStreamRefnum)          /* 104 */ \
  X(GenericRefnum, TDWGenericRefnum, TDRGenericRefnum)                   /* 105 */ \
  X(ContainerRefnum, TDWContainerRefnum, TDRContainerRefnum)             /* 106 */ \
  X(SimpleRefnum, TDWRefnum, TDRRefnum)                                  /* 107 */ \
  X(Refnum, TDWRefnum, TDRRefnum)                                        /* 108 */ \
  X(FIFORefnum, TDWFIFORefnum, TDRFIFORefnum)                            /* 109 */ \
  X(VXObjRefnum, TDWVXObjRefnum, TDRVXObjRefnum)                         /* 110 */ \
  X(UserEventRefnum, TDWUserEventRefnum, TDRUserEventRefnum)             /* 111 */ \
  X(DataValueRefnum, TDWDataValueRefnum, TDRDataValueRefnum)             /* 112 */ \
  X(QueueRefnum, TDWQueueRefnum, TDRQueueRefnum)                         /* 113 */ \
  X(NotifierRefnum, TDWNotifierRefnum, TDRNotifierRefnum)                /* 114 */ \
  X(DataLogRefnum, TDWDataLogRefnum, TDRDataLogRefnum)                   /* 115 */ \
  X(IVIOMId, TDWIVIOMId, TDRIVIOMId)                                     /* 116 */ \
  X(EventRegOMId, TDWEventRegOMId, TDREventRegOMId)                      /* 117 */ \
  X(OMId, TDWOMId, TDROMId)                                              /* 118 */ \
  X(AutoOMId, TDWAutoOMId, TDRAutoOMId)                                  /* 119 */ \
  X(VXObjOMId, TDWVXObjOMId, TDRVXObjOMId)                               /* 120 */ \
  X(ContainerOMId, TDWContainerOMId, TDRContainerOMId)                   /* 121 */ \
  X(ContainerOMIdBase, TDWContainerOMIdBase, TDRContainerOMIdBase)       /* 122 */ \
  X(UserDefinedOMId, TDWUserDefinedOMId, TDRUserDefinedOMId)             /* 123 */ \
  X(IOOMId, TDWIOOMId, TDRIOOMId)                                        /* 124 */ \
  X(IOBaseOMId, TDWIOBaseOMId, TDRIOBaseOMId)                            /* 125 */ \
  X(BasicOMId, TDWBasicOMId, TDRBasicOMId)                               /* 126 */ \
  X(IVISubType, TDWIVISubType, TDRIVISubType)                            /* 127 */ \
  X(FPDCOOpData, TDWFPDCOOpData, TDRFPDCOOpData)                         /* 128 */ \
  X(ChartHist, TDWChartHist, TDRChartHist)                               /* 129 */ \
  X(FPGAInterface, TDWFPGAInterface, TDRFPGAInterface)                   /* 130 */ \
  X(UDClassInst, TDWUDClassInst, TDRUDClassInst)                         /* 131 */ \
  X(DotNetRefnum, TDWDotNetRefnum, TDRDotNetRefnum)                      /* 132 */
// clang-format on

#define VANTRIX_TD_VISITOR_DECLARE_HANDLES(Op, Write, Read) \
  class Write;                                              \
  class Read;
VANTRIX_TD_VISITOR_KINDS(VANTRIX_TD_VISITOR_DECLARE_HANDLES)
#undef VANTRIX_TD_VISITOR_DECLARE_HANDLES

// Slot numbers: kTDW<Op> in the writable group, kTDR<Op> in the read group.
namespace TDVisitorSlot {
// Each kind becomes one enumerator built from its Op. The entry with an empty Op yields the bare
// names kTDW and kTDR, which still take slot 51 and read slot 184. Container and BlockContainer,
// and SimpleRefnum and Refnum, get separate slots even though each pair shares its handle classes.
#define VANTRIX_TD_VISITOR_WRITE_SLOT(Op, Write, Read) kTDW##Op,
#define VANTRIX_TD_VISITOR_READ_SLOT(Op, Write, Read) kTDR##Op,
// One unnamed enumeration counts through both groups: the write names take 0 to 132 in list order,
// and the read names continue from 133 to 265.
enum : int32_t {
  // kReadOffset lands right after the last write name (kTDWDotNetRefnum, 132), so it equals the
  // number of kinds, 133, and no separate count has to be kept in step.
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TD_VISITOR_WRITE_SLOT) kReadOffset,
  // Steps the counter back by one so that the first read name, kTDRVXVariant, takes 133, the same
  // value as kReadOffset. Without this line every read slot would be one too high, for example
  // kTDRBoolean would be 188 instead of 54 + 133 = 187. kReadGroupStart itself is 132, equal to
  // kTDWDotNetRefnum, so it names no slot of its own.
  kReadGroupStart = kReadOffset - 1,
  // kCount follows the last read name (kTDRDotNetRefnum, 265), so it is 266, the total number of
  // virtual operations.
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TD_VISITOR_READ_SLOT) kCount
};
#undef VANTRIX_TD_VISITOR_WRITE_SLOT
#undef VANTRIX_TD_VISITOR_READ_SLOT
}  // namespace TDVisitorSlot

// The distance from any write operation to its read operation; for SubString, 23 + 133 = 156.
constexpr int32_t kTDVisitorReadOffset = TDVisitorSlot::kReadOffset;

// The operations are declared purely from the list, writes first, so operation order and slot
// numbers come from the same expansion and cannot drift apart. Each operation takes its kind's
// handle by const reference and answers an int32_t.
class ITDVisitor {
 public:
// The empty-named entry produces VisitTDW(TDW const &) and VisitTDR(TDR const &). The same handle
// classes also appear under Container's operations, so one handle type can reach several distinct
// operations, told apart by name rather than by overload.
#define VANTRIX_TD_VISITOR_WRITE_OP(Op, Write, Read) virtual int32_t VisitTDW##Op(Write const &td) = 0;
#define VANTRIX_TD_VISITOR_READ_OP(Op, Write, Read) virtual int32_t VisitTDR##Op(Read const &td) = 0;
  // The write expansion must stay before the read expansion; swapping the two lines would put the
  // reads in slots 0 to 132 and break every slot number the host relies on.
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TD_VISITOR_WRITE_OP)
  VANTRIX_TD_VISITOR_KINDS(VANTRIX_TD_VISITOR_READ_OP)
#undef VANTRIX_TD_VISITOR_WRITE_OP
#undef VANTRIX_TD_VISITOR_READ_OP

 protected:
  // The host owns its visitors; the library never deletes one.
  ~ITDVisitor() = default;
};

// Positions the host's binary layout fixes.
static_assert(kTDVisitorReadOffset == 133);
// With the offset pinned at 133, this confirms that the read group also holds exactly 133
// operations.
static_assert(TDVisitorSlot::kCount == 2 * 133);
// A spot check pairing a write slot with its read slot 133 further on, so both a shift in the list
// and a wrong offset fail here.
static_assert(TDVisitorSlot::kTDWSubString == 23 && TDVisitorSlot::kTDRSubString == 156);
// StringBase (30 and 163) and PolyVI (45 and 178) pin the middle of the list, so an entry added or
// removed before them fails at one of these lines.
static_assert(TDVisitorSlot::kTDWStringBase == 30 && TDVisitorSlot::kTDRStringBase == 163);
static_assert(TDVisitorSlot::kTDWPolyVI == 45 && TDVisitorSlot::kTDRPolyVI == 178);
// CStr through PtrTo span 47 to 50, pinning the pointer kinds just before the empty-named entry.
static_assert(TDVisitorSlot::kTDWCStr == 47 && TDVisitorSlot::kTDWPtrTo == 50);
// Void at 52 confirms that the empty-named entry at 51 still takes a slot, with BooleanU16
// directly after Void.
static_assert(TDVisitorSlot::kTDWVoid == 52 && TDVisitorSlot::kTDWBooleanU16 == 53);
// Boolean at write slot 54 and read slot 187 ties the offset, 54 + 133, to the last kind pinned
// here.
static_assert(TDVisitorSlot::kTDWBoolean == 54 && TDVisitorSlot::kTDRBoolean == 187);
// Map and Set must sit in adjacent slots, 1 and 2, so no kind may come between them.
static_assert(TDVisitorSlot::kTDWMapCollection + 1 == TDVisitorSlot::kTDWSetCollection);

VANTRIX_API_END
