/*
 * Checks ToValueContainerDa, a typed array of host values, together with its reusable form, the
 * request and record types built on it, and the host's type-name tables. Getters convert between
 * numeric types and throw cErrCodeDa codes for a bad index, type or buffer; Thrown turns those
 * throws into integers for the case tables. Before each test the fixture binds a test allocator,
 * and after it the fixture requires that no buffer is still live, so each buffer a test creates
 * must be freed or handed back. Several tests make the next allocation fail to see which state
 * survives.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"

namespace {

using DataCache::cErrCodeDa;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;

// Runs f and answers the code it threw, or -1 when it threw nothing.
int Thrown(const std::function<void()> &f) {
  // Only cErrCodeDa is caught. Any other exception escapes and fails the test.
  try {
    f();
  } catch (cErrCodeDa code) {
    return int(code);
  }
  return -1;
}

class ValueContainer : public ::testing::Test {
 protected:
  void SetUp() override { zelt5_test::BindTestAllocator(); }
  // Every buffer goes back to the host: ownership flags decide who frees.
  void TearDown() override { EXPECT_EQ(0, zelt5_test::LiveBuffers()); }
};

// Goes through the one-value assignment overload for T, so the value's C++ type picks the
// container's type tag.
template <class T>
ToValueContainerDa Holding(T value) {
  ToValueContainerDa c;
  c = value;
  return c;
}

// Integer narrowing keeps the low bits: 0x1234 → 0x34, and 300.7 → 300 → 44 (300 mod 256). Doubles
// truncate toward zero (−1.9 → −1), and an unsigned read of −1.9 wraps to 4294967295. A value the
// signed target cannot hold becomes its minimum, as 4e9 → INT32_MIN and NaN → INT64_MIN show.
TEST_F(ValueContainer, NumericGettersConvertByTheTable) {
  struct Case {
    const char *what;
    ToValueContainerDa values;
    std::function<double(const ToValueContainerDa &)> get;
    double expected;
  };
  const Case cases[] = {
      {"byte of short 0x1234", Holding(int16_t(0x1234)), [](auto &c) { return c.GetByte(); }, 0x34},
      {"char of byte 0xFF", Holding(uint8_t(0xFF)), [](auto &c) { return c.GetChar(); }, -1},
      {"char of double -1.9", Holding(-1.9), [](auto &c) { return c.GetChar(); }, -1},
      {"byte of double 300.7", Holding(300.7), [](auto &c) { return c.GetByte(); }, 44},
      {"short of byte 0xFF", Holding(uint8_t(0xFF)), [](auto &c) { return c.GetShort(); }, 255},
      {"short of int8 -2", Holding(int8_t(-2)), [](auto &c) { return c.GetShort(); }, -2},
      {"ushort of long 0x12345678", Holding(int32_t(0x12345678)), [](auto &c) { return c.GetUShort(); }, 0x5678},
      {"long of ushort 0xFFFF", Holding(uint16_t(0xFFFF)), [](auto &c) { return c.GetLong(); }, 65535},
      {"long of short -5", Holding(int16_t(-5)), [](auto &c) { return c.GetLong(); }, -5},
      {"long of longlong 2^32+7", Holding(int64_t((int64_t(1) << 32) + 7)), [](auto &c) { return c.GetLong(); }, 7},
      {"long of float -2.9", Holding(-2.9f), [](auto &c) { return c.GetLong(); }, -2},
      {"ulong of double -1.9", Holding(-1.9), [](auto &c) { return c.GetULong(); }, 4294967295.0},
      {"ulong of double 4e9", Holding(4e9), [](auto &c) { return c.GetULong(); }, 4e9},
      {"long of double 4e9 (out of range)", Holding(4e9), [](auto &c) { return c.GetLong(); }, double(INT32_MIN)},
      {"longlong of ulong 0xFFFFFFFF", Holding(uint32_t(0xFFFFFFFF)), [](auto &c) { return double(c.GetLongLong()); },
       4294967295.0},
      {"longlong of NaN", Holding(std::nan("")), [](auto &c) { return double(c.GetLongLong()); }, double(INT64_MIN)},
      {"ulonglong of 1.5e19", Holding(1.5e19), [](auto &c) { return double(c.GetULongLong()); }, 1.5e19},
      {"float of u64 2^63 (read signed)", Holding(uint64_t(1) << 63), [](auto &c) { return c.GetFloat(); }, -9.2233720368547758e18},
      {"double of u32 0xFFFFFFFF", Holding(uint32_t(0xFFFFFFFF)), [](auto &c) { return c.GetDouble(); }, 4294967295.0},
      {"double of float 0.1f", Holding(0.1f), [](auto &c) { return c.GetDouble(); }, double(0.1f)},
      {"float of double 0.1", Holding(0.1), [](auto &c) { return c.GetFloat(); }, double(0.1f)},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, c.get(c.values)) << c.what;
  // 1.5e19 is above INT64_MAX yet reads back exactly through the unsigned 64-bit getter.
  EXPECT_EQ(15000000000000000000ull, Holding(1.5e19).GetULongLong());
  EXPECT_EQ(0xFFFFFFFFu, Holding(-1.9).GetULong());
}

// The codes seen are 14 for an index outside the count or a string read from an empty container,
// and 23 for a getter of the wrong type. A null buffer gives 21 for a numeric getter and 26 for
// GetTime.
TEST_F(ValueContainer, GettersRefuseWithTheirCodes) {
  ToValueContainerDa strings;
  strings = u"text";
  ToValueContainerDa emptyStrings(DataCache::eStringDa, 0, static_cast<const void *>(nullptr));
  ToValueContainerDa longs = Holding(int32_t(3));
  ToValueContainerDa times = Holding(Zelt5::Timestamp(0.0, 0.0));
  ToValueContainerDa noData;
  noData.Attach(DataCache::eI32Da, 2, nullptr);
  struct Case {
    const char *what;
    std::function<void()> call;
    int code;
  };
  const Case cases[] = {
      {"GetString of an empty type-8", [&] { emptyStrings.GetString(); }, 14},
      {"GetString of type 3", [&] { longs.GetString(); }, 23},
      {"GetLong of type 8", [&] { strings.GetLong(); }, 23},
      {"GetDouble(0) of type 7", [&] { times.GetDouble(0); }, 23},
      {"GetLong(1) of one value", [&] { longs.GetLong(1); }, 14},
      {"GetLong(-1)", [&] { longs.GetLong(-1); }, 14},
      {"GetLong without data", [&] { noData.GetLong(); }, 21},
      {"GetTime without data", [&] { ToValueContainerDa t; t.Attach(DataCache::eTimeDa, 1, nullptr); t.GetTime(); }, 26},
      {"GetId of type 8", [&] { strings.GetId(); }, 23},
      {"GetString(1) of one", [&] { strings.GetString(1); }, 14},
  };
  for (const Case &c : cases) EXPECT_EQ(c.code, Thrown(c.call)) << c.what;
  EXPECT_EQ(0, strings.GetString().Compare(u"text"));
  // At answers nullptr for an index outside the count rather than throwing.
  EXPECT_EQ(nullptr, longs.At(1));
  EXPECT_EQ(nullptr, longs.At(-1));
  EXPECT_EQ(3, *static_cast<int32_t *>(longs.At(0)));
}

// Each one-value assignment stores exactly one value. Narrow text also becomes a string, and a
// null char16_t pointer still counts as one string.
TEST_F(ValueContainer, OneValueAssignmentsPickTheirType) {
  struct Case {
    ToValueContainerDa values;
    DataCache::cValTypDa type;
  };
  zelt5_test::FakeInstance instance(1, u"E");
  const Case cases[] = {
      {Holding(int8_t(1)), DataCache::eI8Da},        {Holding(uint8_t(1)), DataCache::eU8Da},
      {Holding(int16_t(1)), DataCache::eI16Da},      {Holding(uint16_t(1)), DataCache::eU16Da},
      {Holding(int32_t(1)), DataCache::eI32Da},      {Holding(uint32_t(1)), DataCache::eU32Da},
      {Holding(int64_t(1)), DataCache::eI64Da},      {Holding(uint64_t(1)), DataCache::eU64Da},
      {Holding(1.0f), DataCache::eF32Da},            {Holding(1.0), DataCache::eF64Da},
      {Holding(static_cast<DataCache::IPluginInstanceDa *>(&instance)), DataCache::eInstanceDa},
      {Holding(StringBase(u"s")), DataCache::eStringDa}, {Holding(Zelt5::Timestamp()), DataCache::eTimeDa},
      {Holding("ansi"), DataCache::eStringDa},       {Holding(static_cast<const char16_t *>(nullptr)), DataCache::eStringDa},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.type, c.values.Type());
    EXPECT_EQ(1, c.values.Count());
  }
  // A null char pointer becomes one empty string.
  EXPECT_TRUE(Holding(static_cast<const char *>(nullptr)).GetString().IsEmpty());
}

TEST_F(ValueContainer, FillProtocolReadsEmptyUntilItEnds) {
  ToValueContainerDa values = Holding(int32_t(9));
  // BeginFill hands out room for five doubles. Until EndFill, the container reads as empty and the
  // earlier int32 is no longer visible.
  auto *out = static_cast<double *>(values.BeginFill(DataCache::eF64Da, 5));
  ASSERT_NE(nullptr, out);
  EXPECT_EQ(0, values.Count());
  EXPECT_EQ(DataCache::eNoTypDa, values.Type());
  EXPECT_EQ(nullptr, values.Data());
  EXPECT_EQ(nullptr, values.BeginFill(DataCache::eF64Da, 2));  // one fill at a time
  values = int32_t(1);                                           // ignored while filling
  // Truncate during a fill throws 65.
  EXPECT_EQ(65, Thrown([&] { values.Truncate(1); }));
  for (int i = 0; i < 5; ++i) out[i] = i;
  // EndFill caps the count at what BeginFill reserved, so 10 gives 5, while a later 3 gives 3.
  values.EndFill(10);
  EXPECT_EQ(5, values.Count());
  EXPECT_EQ(4.0, values.GetDouble(4));
  values.BeginFill(DataCache::eF64Da, 5);
  values.EndFill(3);
  EXPECT_EQ(3, values.Count());
  values.BeginFill(DataCache::eI16Da, 2);
  // AbortFill leaves an empty container with flags cleared.
  values.AbortFill();
  EXPECT_EQ(0, values.Count());
  EXPECT_EQ(0u, values.Flags());
  // A fill of zero values is refused.
  EXPECT_EQ(nullptr, values.BeginFill(DataCache::eI16Da, 0));
  // A host without memory: the old values stay.
  values = int32_t(4);
  // When the allocation fails, BeginFill returns nullptr and the earlier value stays readable.
  zelt5_test::FailNextAllocations(1);
  EXPECT_EQ(nullptr, values.BeginFill(DataCache::eI16Da, 2));
  EXPECT_EQ(4, values.GetLong());
  // A copy that the host cannot serve leaves the container empty, without a throw.
  zelt5_test::FailNextAllocations(1);
  values = 2.5;
  EXPECT_EQ(0, values.Count());
}

TEST_F(ValueContainer, StringsAreCopiedElementByElement) {
  StringBase texts[3] = {StringBase(u"a"), StringBase(u"longer text than a buffer"), StringBase()};
  ToValueContainerDa values;
  // Assign copies each StringBase, so changing texts[1] afterward leaves the container's copy as
  // it was.
  values.Assign(3, texts);
  texts[1] = u"changed";
  ToValueContainerDa copy(values);
  ToValueContainerDa assigned;
  assigned = copy;
  EXPECT_EQ(0, assigned.GetString(1).Compare(u"longer text than a buffer"));
  EXPECT_TRUE(assigned == values);
  ToValueContainerDa range;
  // GetRange clamps the count to what exists: asking for 5 values from index 1 of 3 yields 2.
  values.GetRange(1, 5, range);
  EXPECT_EQ(2, range.Count());
  EXPECT_EQ(0, range.GetString(0).Compare(u"longer text than a buffer"));
}

TEST_F(ValueContainer, OwnershipFlagsDecideWhoFrees) {
  // Disowned: the buffer stays with whoever took it; here the test frees it.
  ToValueContainerDa *values = new ToValueContainerDa(Holding(StringBase(u"host keeps")));
  void *buffer = values->Data();
  // Disown answers true only while the container owns its buffer. After that, the destructor
  // leaves the buffer live, as the count of 1 shows.
  EXPECT_TRUE(values->Disown());
  EXPECT_FALSE(values->Disown());
  delete values;
  EXPECT_EQ(1, zelt5_test::LiveBuffers());
  {
    // The final true hands ownership to this container, so its destructor returns the buffer to
    // the host.
    ToValueContainerDa adopted(DataCache::eStringDa, 1, buffer, true);  // takes it back
    EXPECT_EQ(0, adopted.GetString().Compare(u"host keeps"));
  }
  EXPECT_EQ(0, zelt5_test::LiveBuffers());
  // Attached caller storage is never freed, and Release forgets it.
  int32_t own[3] = {1, 2, 3};
  ToValueContainerDa attached;
  EXPECT_TRUE(attached.Attach(DataCache::eI32Da, 3, own));
  EXPECT_EQ(3, attached.GetLong(2));
  // Clear drops the attached storage and its flags without freeing it.
  attached.Clear();
  EXPECT_EQ(0u, attached.Flags());
  attached = int32_t(5);  // owned again after the release
  // The assignment allocates a fresh owned buffer, which is freed when attached goes out of scope
  // and before TearDown counts.
  EXPECT_EQ(1, zelt5_test::LiveBuffers());
}

TEST_F(ValueContainer, ReleaseInstancesReleasesEachHeldInstance) {
  zelt5_test::FakeInstance a(1, u"E"), b(2, u"E");
  DataCache::IPluginInstanceDa *held[3] = {&a, nullptr, &b};
  ToValueContainerDa values;
  values.Assign(3, held);
  // ReleaseInstances drops the reference held by each non-null entry, skips the null slot and
  // empties the container.
  values.ReleaseInstances();
  EXPECT_EQ(0u, a.references);
  EXPECT_EQ(0u, b.references);
  EXPECT_EQ(0, values.Count());
}

TEST_F(ValueContainer, GetRangeAndWriteAt) {
  int32_t numbers[4] = {10, 11, 12, 13};
  ToValueContainerDa values;
  values.Assign(4, numbers);
  ToValueContainerDa out = Holding(1.0);
  // GetRange replaces the target's type and values: the double in out becomes the int32 values 11
  // and 12.
  values.GetRange(1, 2, out);
  EXPECT_EQ(DataCache::eI32Da, out.Type());
  EXPECT_EQ(2, out.Count());
  EXPECT_EQ(12, out.GetLong(1));
  // Starting exactly at the count gives an empty range, one past it throws 14, and using the
  // source as its own target throws 65.
  values.GetRange(4, 2, out);
  EXPECT_EQ(0, out.Count());
  EXPECT_EQ(14, Thrown([&] { values.GetRange(5, 1, out); }));
  EXPECT_EQ(65, Thrown([&] { values.GetRange(0, 1, values); }));

  ToValueContainerDa two;
  int32_t extra[2] = {20, 21};
  two.Assign(2, extra);
  values.WriteAt(4, two);  // at the count: appends
  EXPECT_EQ(6, values.Count());
  EXPECT_EQ(21, values.GetLong(5));
  values.WriteAt(1, two);  // inside: in place
  EXPECT_EQ(6, values.Count());
  EXPECT_EQ(20, values.GetLong(1));
  // Writing two values at index 5 of 6 overwrites index 5 and appends one, for 7 values.
  values.WriteAt(5, two);  // overlapping the end: grows
  EXPECT_EQ(7, values.Count());
  EXPECT_EQ(21, values.GetLong(6));
  EXPECT_EQ(14, Thrown([&] { values.WriteAt(8, two); }));
  // The source must share the target's type (23) and must not be the target itself (65).
  EXPECT_EQ(23, Thrown([&] { values.WriteAt(0, Holding(1.5f)); }));
  EXPECT_EQ(65, Thrown([&] { values.WriteAt(0, values); }));
  ToValueContainerDa empty;
  empty.WriteAt(0, Holding(1.5f));  // an empty container takes any type
  EXPECT_EQ(DataCache::eF32Da, empty.Type());
  zelt5_test::FailNextAllocations(1);
  // A failed allocation while growing throws 81 and keeps the seven old values.
  EXPECT_EQ(81, Thrown([&] { values.WriteAt(7, two); }));
  EXPECT_EQ(7, values.Count());
  values.Truncate(2);
  EXPECT_EQ(2, values.Count());
  // Truncating to more than the count leaves the count unchanged.
  values.Truncate(9);
  EXPECT_EQ(2, values.Count());
}

TEST_F(ValueContainer, EqualityByType) {
  zelt5_test::FakeInstance a(5, u"Test"), b(5, u"Test"), other(5, u"Other");
  struct Case {
    const char *what;
    ToValueContainerDa left;
    ToValueContainerDa right;
    bool equal;
  };
  // Doubles and floats equal their adjacent representable value, yet 1.0 and 1.000001 differ, +0.0
  // and −0.0 differ, and NaN equals NaN. An int32 and a float of the same value differ. Instances
  // compare by id and entity name rather than by pointer, and an instance does not equal null.
  const Case cases[] = {
      {"1.0 and the next double", Holding(1.0), Holding(std::nextafter(1.0, 2.0)), true},
      {"1.0 and 1.000001", Holding(1.0), Holding(1.000001), false},
      {"0.0 and -0.0", Holding(0.0), Holding(-0.0), false},
      {"NaN and NaN", Holding(std::nan("")), Holding(std::nan("")), true},
      {"inf and inf", Holding(HUGE_VAL), Holding(HUGE_VAL), true},
      {"float 1 and next", Holding(1.0f), Holding(std::nextafter(1.0f, 2.0f)), true},
      {"int and float", Holding(int32_t(1)), Holding(1.0f), false},
      {"strings exact", Holding(StringBase(u"a")), Holding(StringBase(u"A")), false},
      {"times", Holding(Zelt5::Timestamp(1.0, 0.0)), Holding(Zelt5::Timestamp(1.0, 0.0)), true},
      {"instances with equal id and entity", Holding(static_cast<DataCache::IPluginInstanceDa *>(&a)),
       Holding(static_cast<DataCache::IPluginInstanceDa *>(&b)), true},
      {"instances of other entities", Holding(static_cast<DataCache::IPluginInstanceDa *>(&a)),
       Holding(static_cast<DataCache::IPluginInstanceDa *>(&other)), false},
      {"instance and null", Holding(static_cast<DataCache::IPluginInstanceDa *>(&a)),
       Holding(static_cast<DataCache::IPluginInstanceDa *>(nullptr)), false},
      {"two empty of one type", ToValueContainerDa(DataCache::eI16Da, 0, static_cast<const void *>(nullptr)),
       ToValueContainerDa(DataCache::eI16Da, 0, static_cast<const void *>(nullptr)), true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.equal, c.left == c.right) << c.what;
    EXPECT_EQ(!c.equal, c.left != c.right) << c.what;
  }
}

TEST_F(ValueContainer, RequestsAndRecords) {
  DataCache::ToValueRangeDa request;
  // Start is one-based and the start index zero-based, as the start of 3 giving index 2 below
  // confirms.
  EXPECT_EQ(1, request.GetStart());
  EXPECT_EQ(0, request.GetStartIndex());
  // Without an attribute, GetOwner throws 21.
  EXPECT_EQ(21, Thrown([&] { request.GetOwner(); }));
  zelt5_test::FakeEntity entity(u"Test");
  zelt5_test::FakeAttribute attribute(&entity, u"values", u"values");
  // The count comes from the values passed: one int16 gives a count of 1.
  DataCache::ToValueRangeDa asked(static_cast<DataCache::IAttributeDa *>(&attribute), 3, Holding(int16_t(2)));
  EXPECT_EQ(2, asked.GetStartIndex());
  EXPECT_EQ(1, asked.GetCount());
  EXPECT_EQ(0, asked.GetOwnerBaseName().Compare(u"values"));
  DataCache::ToValueRangeDa copy(asked);
  EXPECT_EQ(2, copy.Values().GetShort());

  // The type argument sets the tag of the still-empty values.
  DataCache::ToNamedValueDa record(StringBase(u"NOVALUE"), 1, 2, DataCache::eTimeDa);
  EXPECT_EQ(DataCache::eTimeDa, record.Values().Type());
  DataCache::ToNamedValueDa other(StringBase(u"X"), 3, 4);
  other.Values() = u"v";
  // Swap exchanges the name, the indices and the values, so the time type moves to other.
  record.Swap(other);
  EXPECT_EQ(0, record.GetName().Compare(u"X"));
  EXPECT_EQ(3, record.First());
  EXPECT_EQ(DataCache::eTimeDa, other.Values().Type());
}

TEST_F(ValueContainer, ReusableFormReusesItsBuffer) {
  using DataCache::ToReusableValueContainerDa;
  ToReusableValueContainerDa values;
  int32_t five[5] = {1, 2, 3, 4, 5};
  values.Assign(5, five);
  void *buffer = values.Data();
  EXPECT_EQ(5, values.Capacity());
  values.Assign(3, five + 2);  // fits: same buffer, new count
  EXPECT_EQ(buffer, values.Data());
  EXPECT_EQ(3, values.Count());
  EXPECT_EQ(5, values.GetLong(2));
  // The count, not the capacity, bounds reads: index 3 throws 14 though the buffer holds five
  // values.
  EXPECT_EQ(14, Thrown([&] { values.GetLong(3); }));
  // When the fill fits the capacity, BeginFill returns the existing buffer.
  EXPECT_EQ(buffer, values.BeginFill(DataCache::eI32Da, 4));  // fill without asking the host
  EXPECT_EQ(0, values.Count());
  values.EndFill(4);
  values.WriteAt(4, Holding(int32_t(9)));  // extends in place up to the capacity
  EXPECT_EQ(buffer, values.Data());
  EXPECT_EQ(5, values.Count());
  values.WriteAt(5, Holding(int32_t(10)));  // beyond: a new buffer
  EXPECT_NE(buffer, values.Data());
  // The new buffer is sized to exactly the six values needed.
  EXPECT_EQ(6, values.Capacity());
  EXPECT_EQ(10, values.GetLong(5));
  values.Assign(2, five);  // another type would allocate; this one fits
  EXPECT_EQ(2, values.Count());
  values = 2.5;  // another type: exactly one value
  EXPECT_EQ(1, values.Capacity());
  // The buffers replaced along the way were freed, leaving one live.
  EXPECT_EQ(1, zelt5_test::LiveBuffers());

  int16_t shorts[2] = {7, 8};
  values.Assign(2, shorts);
  int16_t over[2] = {70, 80};
  // This WriteAt overload takes a start, a count, a type and a raw pointer, and the same bounds
  // and type rules give 14 and 23.
  values.WriteAt(1, 1, DataCache::eI16Da, over);
  EXPECT_EQ(70, values.GetShort(1));
  EXPECT_EQ(14, Thrown([&] { values.WriteAt(1, 2, DataCache::eI16Da, over); }));
  EXPECT_EQ(23, Thrown([&] { values.WriteAt(0, 1, DataCache::eI32Da, five); }));
  // Truncate returns the new count.
  EXPECT_EQ(1, values.Truncate(1));

  int32_t numbers[4] = {10, 11, 12, 13};
  ToValueContainerDa first;
  first.Assign(4, numbers);
  // A range written into the reusable form gets a buffer of exactly two values, so the capacity
  // equals the count.
  first.GetRange(1, 2, values);  // the first form's range lands in this form
  EXPECT_EQ(2, values.Count());
  EXPECT_EQ(2, values.Capacity());
  EXPECT_EQ(12, values.GetLong(1));
  ToValueContainerDa swapped;
  // Swapping with a plain container leaves this one empty with capacity 0.
  values.Swap(swapped);
  EXPECT_EQ(0, values.Capacity());
  EXPECT_EQ(11, swapped.GetLong(0));
}

TEST_F(ValueContainer, ReusableFormKeepsForeignBuffers) {
  double own[4] = {1, 2, 3, 4};
  {
    // The arguments are type, count, capacity and the caller's buffer. Writes land in own, and the
    // buffer stays with the caller after the scope ends, as own[3] shows.
    DataCache::ToReusableValueContainerDa foreign(DataCache::eF64Da, 2, 4, own, true);
    EXPECT_EQ(4, foreign.Capacity());
    double more[2] = {5, 6};
    ToValueContainerDa source;
    source.Assign(2, more);
    foreign.WriteAt(2, source);  // inside the capacity: written into the caller's buffer
    EXPECT_EQ(4, foreign.Count());
    ToValueContainerDa alias;
    alias.Attach(DataCache::eF64Da, 4, own);  // the container's own values as the source
    // An attached view of the same storage counts as the container itself and throws 65.
    EXPECT_EQ(65, Thrown([&] { foreign.WriteAt(0, alias); }));
  }
  EXPECT_EQ(6.0, own[3]);
  // A capacity below the count is raised to the count, 3 here.
  DataCache::ToReusableValueContainerDa small(DataCache::eF64Da, 3, 1, own, true);
  EXPECT_EQ(3, small.Capacity());
}

TEST(ValueTypeNames, TablesOfTheHost) {
  using namespace DataCache;
  // eU32Da maps to the double sequence and eI8Da to the short one, while instances have no
  // sequence name.
  EXPECT_EQ(std::u16string(u"double_sequence"), SequenceTypeName(eU32Da));
  EXPECT_EQ(std::u16string(u"short_sequence"), SequenceTypeName(eI8Da));
  EXPECT_EQ(std::u16string(u""), SequenceTypeName(eInstanceDa));
  EXPECT_EQ(std::u16string(u"time_attribute"), AttributeTypeName(eTimeDa));
  EXPECT_EQ(std::u16string(u""), AttributeTypeName(eI64Da));
  EXPECT_EQ(eStringDa, ValTypFromAttributeTypeName(u"string_attribute"));
  // A name lookup must match the whole name and its case, so a suffix, lower case or null all give
  // eNoTypDa.
  EXPECT_EQ(eNoTypDa, ValTypFromAttributeTypeName(u"string_attributeX"));
  EXPECT_EQ(eNoTypDa, ValTypFromAttributeTypeName(nullptr));
  EXPECT_EQ(std::u16string(u"DT_UNKNOWN"), OdsTypeName(eInstanceDa));
  EXPECT_EQ(std::u16string(u"DT_BLOB"), OdsTypeName(eBlobDa));
  EXPECT_EQ(eNoTypDa, ValTypFromOdsTypeName(StringBase(u"dt_byte")));
  // Enums map to strings, booleans to 16-bit integers and byte strings to bytes.
  EXPECT_EQ(eStringDa, ValTypFromOdsTypeName(StringBase(u"DT_ENUM")));
  EXPECT_EQ(eI16Da, ValTypFromOdsTypeName(StringBase(u"DT_BOOLEAN")));
  EXPECT_EQ(eU8Da, ValTypFromOdsTypeName(StringBase(u"DT_BYTESTR")));
  // A time value takes 16 bytes: the int64 High plus the 64-bit fraction. Blobs have no fixed
  // size.
  EXPECT_EQ(16, ValueSize(eTimeDa));
  EXPECT_EQ(24, ValueSize(eStringDa));
  EXPECT_EQ(0, ValueSize(eBlobDa));
  EXPECT_EQ(24u, sizeof(ToValueContainerDa));  // data 8, flags 4, type 4, count 4, padding
}

}  // namespace
