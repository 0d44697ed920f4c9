// Visiting: every kind reaches the host's operation for its own handle
// class, the write group for private descriptors and the read group, 133
// slots later, for shared ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "vantrix/collection/TDMapCollection.h"
#include "vantrix/collection/TDSetCollection.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/TDVisitor.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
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
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/tests/RecordingVisitor.h"
#include "vantrix/variant/TDVariant.h"

namespace {

using vantrix_test::RecordingTDVisitor;
namespace S = TDVisitorSlot;

// Wraps a new basic numeric implementation for the given type code in a writable handle, so
// numeric rows differ only in their code.
TDW Numeric(TDTypeCode code) { return TDW(NewBasicNumericImp(code), 1); }

// Builds a default-constructed implementation of ImpType and wraps it in a writable handle, for
// kinds whose rows need no arguments.
template <class ImpType>
TDW Made() {
  return TDW(TDImpPtr(new ImpType()), 1);
}

// One row of the kind table: a label for SCOPED_TRACE, a factory returning a fresh private
// descriptor, and the write-group slot. The read-group slot is never stored; it is derived by
// adding kTDVisitorReadOffset.
struct KindCase {
  char const *name;
  // A std::function lets capturing lambdas (the array rows capture V) and capture-less ones share
  // one field type.
  std::function<TDW()> make;
  int32_t writeSlot;
};

TEST(Visitor, EachKindReachesItsOwnOperationInBothGroups) {
  // Passed as every dimension size of the array and sub-array rows, which capture it by value.
  int32_t const V = -1;
  KindCase const cases[] = {
      {"Boolean", [] { return TDWBoolean(); }, S::kTDWBoolean},
      {"Boolean U16", [] { return TDWBooleanU16(); }, S::kTDWBooleanU16},
      {"void", [] { return TDWVoid(); }, S::kTDWVoid},
      {"Int8", [] { return Numeric(TDCode::kInt8); }, S::kTDWInt8},
      {"Int32", [] { return Numeric(TDCode::kInt32); }, S::kTDWInt32},
      {"UInt16", [] { return Numeric(TDCode::kUInt16); }, S::kTDWUInt16},
      {"UInt64", [] { return Numeric(TDCode::kUInt64); }, S::kTDWUInt64},
      {"Float64", [] { return Numeric(TDCode::kFloat64); }, S::kTDWFloat64},
      {"FloatExt", [] { return Numeric(TDCode::kFloatExt); }, S::kTDWFloatExt},
      {"ComplexExt", [] { return Numeric(TDCode::kComplexExt); }, S::kTDWComplexExt},
      {"cluster", [] { return TDW(TDWCluster(nullptr)); }, S::kTDWCluster},
      {"array", [=] { return TDW(TDWArray(GetBoolTD(), {V, V})); }, S::kTDWArray},
      {"sub-array", [=] { return TDW(TDWSubArray(GetBoolTD(), {V})); }, S::kTDWSubArray},
      {"block", [] { return TDW(TDWBlock(4)); }, S::kTDWBlock},
      {"aligned block", [] { return TDW(TDWAlignedBlock(4, 4)); }, S::kTDWAlignedBlock},
      {"type block", [] { return TDW(TDWTypeBlock(GetBoolTD())); }, S::kTDWTypeBlock},
      {"void block", [] { return TDW(TDWVoidBlock(uint16_t{2})); }, S::kTDWVoidBlock},
      {"repeated block", [] { return TDW(TDWRepeatedBlock(3, GetBoolTD())); }, S::kTDWRepeatedBlock},
      {"function", [] { return TDW(TDWFunction()); }, S::kTDWFunction},
      {"alignment marker", [] { return TDW(TDWAlignmentMarker()); }, S::kTDWAlignmentMarker},
      {"fixed point", [] { return TDW(TDWFixedPoint()); }, S::kTDWFixedPoint},
      {"complex fixed point", [] { return TDW(TDImpPtr(new TDComplexFixedPointImp()), 1); }, S::kTDWComplexFixedPoint},
      {"timestamp", [] { return TDW(TDImpPtr(new TDTimestampImp()), 1); }, S::kTDWTimestamp},
      {"digital table", [] { return TDW(TDImpPtr(new TDDigitalTableImp()), 1); }, S::kTDWDigitalTable},
      {"string", [] { return Made<TDStringImp>(); }, S::kTDWString},
      {"path", [] { return Made<TDPathImp>(); }, S::kTDWPath},
      {"picture", [] { return Made<TDPictImp>(); }, S::kTDWPict},
      {"substring", [] { return Made<TDSubStringImp>(); }, S::kTDWSubString},
      {"C string", [] { return Made<TDCStrImp>(); }, S::kTDWCStr},
      {"Pascal string", [] { return Made<TDPStrImp>(); }, S::kTDWPStr},
      {"pointer", [] { return Made<TDPtrImp>(); }, S::kTDWPtr},
      {"pointer to", [] { return Made<TDPtrToImp>(); }, S::kTDWPtrTo},
      {"polymorphic VI", [] { return Made<TDPolyVIImp>(); }, S::kTDWPolyVI},
      {"tag", [] { return Made<TDTagImp>(); }, S::kTDWTag},
      {"user-defined tag", [] { return Made<TDUserDefinedTagImp>(); }, S::kTDWUserDefinedTag},
      {"variant", [] { return Made<TDVXVariantImp>(); }, S::kTDWVXVariant},
      {"set", [] { return Made<TDSetCollectionImp>(); }, S::kTDWSetCollection},
      {"map", [] { return Made<TDMapCollectionImp>(); }, S::kTDWMapCollection},
      {"array data pointer", [] { return TDW(TDImpPtr(new TDArrayDataPtrImp()), 1); }, S::kTDWArrayDataPtr},
      {"generic refnum", [] { return Made<TDGenericRefnumImp>(); }, S::kTDWGenericRefnum},
      {"BlueTooth refnum", [] { return Made<TDBlueToothRefnumImp>(); }, S::kTDWBlueToothRefnum},
      {"Python session refnum", [] { return Made<TDPythonSessionRefnumImp>(); }, S::kTDWPythonSessionRefnum},
      {"queue refnum", [] { return Made<TDQueueRefnumImp>(); }, S::kTDWQueueRefnum},
      {"FIFO refnum", [] { return Made<TDFIFORefnumImp>(); }, S::kTDWFIFORefnum},
      {"data value refnum", [] { return Made<TDDataValueRefnumImp>(); }, S::kTDWDataValueRefnum},
      {"VX object refnum", [] { return Made<TDVXObjRefnumImp>(); }, S::kTDWVXObjRefnum},
      {"callback refnum", [] { return Made<TDCallbackRefnumImp>(); }, S::kTDWCallbackRefnum},
      {"event registration refnum", [] { return Made<TDEventRegRefnumImp>(); }, S::kTDWEventRegRefnum},
      {"automation refnum", [] { return Made<TDAutoRefnumImp>(); }, S::kTDWAutoRefnum},
      {"GLIMR refnum", [] { return Made<TDGlimrRefnumImp>(); }, S::kTDWGlimrRefnum},
      {"VISA refnum", [] { return Made<TDVisaRefnumImp>(); }, S::kTDWVisaRefnum},
      {"IVI refnum", [] { return Made<TDIVIRefnumImp>(); }, S::kTDWIVIRefnum},
      {"user-defined refnum", [] { return Made<TDUserDefinedRefnumImp>(); }, S::kTDWUserDefinedRefnum},
      {"user-defined tag refnum", [] { return Made<TDUserDefinedTagRefnumImp>(); }, S::kTDWUserDefinedTagRefnum},
      {"user-defined tag flatten refnum", [] { return Made<TDUserDefinedTagFlattenRefnumImp>(); },
       S::kTDWUserDefinedTagFlattenRefnum},
      {"data acquisition refnum", [] { return Made<TDBrevikRefnumImp>(); }, S::kTDWBrevikRefnum},
  };
  // Each case gets a fresh descriptor and a fresh visitor, so calls holds only the two visits made
  // for that kind.
  for (KindCase const &c : cases) {
    SCOPED_TRACE(c.name);
    TDW writable = c.make();
    // Stops this case before Accept, because a null handle answers 0 and records nothing, as the
    // null-handle test shows.
    ASSERT_FALSE(writable.IsNull());
    RecordingTDVisitor visitor;
    EXPECT_EQ(writable.Accept(&visitor), 1);  // not the visitor's 7
    // The later comparison with writable.GetImpRaw() relies on the private handle still pointing
    // at the implementation it visited after CheckIn has produced the shared one.
    TDR shared = writable.CheckIn();
    EXPECT_EQ(shared.Accept(&visitor), 1);
    // Exactly one recorded call per Accept; a kind that forwarded to a second operation, or to
    // none, fails here before the slots are read.
    ASSERT_EQ(visitor.calls.size(), 2u);
    EXPECT_EQ(visitor.calls[0].slot, c.writeSlot);
    // Comparing raw implementation pointers shows that the operation received the visited object
    // itself, not a copy made for the visit.
    EXPECT_EQ(visitor.calls[0].imp, writable.GetImpRaw());
    // The shared descriptor must land in the read group at the same position as the private one in
    // the write group.
    EXPECT_EQ(visitor.calls[1].slot, c.writeSlot + kTDVisitorReadOffset);
    EXPECT_EQ(visitor.calls[1].imp, shared.GetImpRaw());
  }
}

// Object ids visit through the same two groups: their own write handle
// while private, their read handle once checked in.
TEST(Visitor, ObjectIdsReachTheirOwnOperations) {
  // Object ids use their own handle types, TDWOMId and TDROMId, so they get a separate table with
  // the same shape as KindCase.
  struct OMIdCase {
    char const *name;
    std::function<TDWOMId()> make;
    int32_t writeSlot;
  } const cases[] = {
      {"basic", [] { return TDWOMId(TDWBasicOMId(uint16_t{5})); }, S::kTDWBasicOMId},
      {"I/O", [] { return TDWOMId(TDWIOOMId(11, reinterpret_cast<unsigned char const *>("GLIMR"))); }, S::kTDWIOOMId},
      {"IVI", [] { return TDWOMId(TDWIVIOMId(reinterpret_cast<unsigned char const *>("IVI"))); }, S::kTDWIVIOMId},
      {"automation", [] { return TDWOMId(TDWAutoOMId()); }, S::kTDWAutoOMId},
      {"event registration", [] { return TDWOMId(TDWEventRegOMId()); }, S::kTDWEventRegOMId},
  };
  for (OMIdCase const &c : cases) {
    SCOPED_TRACE(c.name);
    TDWOMId writable = c.make();
    // These handles are checked through GetImpRaw, because the test only uses GetImpRaw on the
    // object-id handles and never IsNull.
    ASSERT_TRUE(writable.GetImpRaw());
    RecordingTDVisitor visitor;
    EXPECT_EQ(writable.Accept(&visitor), 1);
    TDROMId shared = writable.CheckIn();
    // Checking in must yield a shared object id with an implementation; otherwise the read-group
    // visit below would not be recorded.
    ASSERT_TRUE(shared.GetImpRaw());
    EXPECT_EQ(shared.Accept(&visitor), 1);
    ASSERT_EQ(visitor.calls.size(), 2u);
    EXPECT_EQ(visitor.calls[0].slot, c.writeSlot);
    EXPECT_EQ(visitor.calls[0].imp, writable.GetImpRaw());
    EXPECT_EQ(visitor.calls[1].slot, c.writeSlot + kTDVisitorReadOffset);
    EXPECT_EQ(visitor.calls[1].imp, shared.GetImpRaw());
  }
}

// Both the shared null descriptor and a writable null handle must answer 0 and leave calls empty,
// so Accept has to test for an implementation before dispatching.
TEST(Visitor, NullHandleAnswersZeroWithoutVisiting) {
  RecordingTDVisitor visitor;
  EXPECT_EQ(GNullTD().Accept(&visitor), 0);
  EXPECT_EQ(TDWNull().Accept(&visitor), 0);
  EXPECT_TRUE(visitor.calls.empty());
}

// The host's binary sees operation N in vtable slot N: call through the raw
// table and check which operation answered.
TEST(Visitor, OperationNumberIsVtableSlot) {
  // visitor.answer is whatever the recording visitor returns from each operation, and it is what a
  // direct table call must yield.
  RecordingTDVisitor visitor;
  // One shared Boolean descriptor is passed to every slot; the recording visitor notes the slot it
  // was called through, whatever kind the argument is.
  TDR boolean = GetBoolTD();
  using Op = int32_t (*)(ITDVisitor *, TD const *);
  // The table's address is the object's first word, copied out rather than
  // read through a pointer of another type.
  Op const *table = nullptr;
  // Casting to ITDVisitor first takes the address of the interface subobject, whose table the host
  // calls through. The code then reads that object's first pointer-sized word, where the common
  // C++ ABIs place the vtable pointer.
  std::memcpy(&table, static_cast<void const *>(static_cast<ITDVisitor *>(&visitor)), sizeof table);
  // The slots cover the first slot, two write slots in the middle, the Boolean write slot, both
  // sides of the boundary between the groups, the Boolean read slot, and the last slot.
  int32_t const slots[] = {0,
                           S::kTDWSubString,
                           S::kTDWPolyVI,
                           S::kTDWBoolean,
                           kTDVisitorReadOffset - 1,
                           kTDVisitorReadOffset,
                           S::kTDRBoolean,
                           S::kCount - 1};
  for (int32_t slot : slots) {
    SCOPED_TRACE(slot);
    visitor.calls.clear();
    // Calling entry slot with the visitor as first argument must run the operation declared as
    // number slot, so declaration order and slot numbers cannot drift apart.
    EXPECT_EQ(table[slot](&visitor, &boolean), visitor.answer);
    ASSERT_EQ(visitor.calls.size(), 1u);
    EXPECT_EQ(visitor.calls[0].slot, slot);
  }
  // Two fixed read-slot numbers catch changes that shift the whole enumeration; the table and the
  // enumeration would still agree with each other after such a change.
  EXPECT_EQ(S::kTDRStringBase, 163);
  EXPECT_EQ(S::kTDRPStr, 181);
}

}  // namespace
