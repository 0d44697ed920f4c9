// The variant's flex-data interface: typed access with conversion, nested
// variants, strings through buffers, array queries, reference counts, and
// the hand-over between two flex-data objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/flex/IFlexData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// Created through VxVariant::Create and released with VxVariantDestroy, so each test owns one live
// variant.
struct Owned {
  VxVariant *v = VxVariant::Create();
  ~Owned() { VxVariantDestroy(v); }
};

// Another flex-data implementation: it holds one Int32 and answers 1 to
// everything else.
class OneNumber : public IFlexData {
 public:
  explicit OneNumber(int32_t value) : value_(value) {}
  // No reference counting: the object lives on the stack, and AddRef and Release both answer 0.
  int32_t QueryInterface(VXIID const &, void **) override { return 1; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  int32_t BeginTransaction(int32_t) override { return 1; }
  int32_t EndTransaction() override { return 1; }
  int32_t SetBool(int32_t) override { return 1; }
  int32_t GetBool(int32_t *) override { return 1; }
  int32_t SetI32(int32_t value) override {
    value_ = value;
    return 0;
  }
  int32_t GetI32(int32_t *value) override {
    *value = value_;
    return 0;
  }
  int32_t SetUI32(uint32_t) override { return 1; }
  int32_t GetUI32(uint32_t *) override { return 1; }
  int32_t SetI64(int64_t) override { return 1; }
  int32_t GetI64(int64_t *) override { return 1; }
  int32_t SetUI64(uint64_t) override { return 1; }
  int32_t GetUI64(uint64_t *) override { return 1; }
  int32_t SetF64(double) override { return 1; }
  int32_t GetF64(double *) override { return 1; }
  int32_t SetC32(float, float) override { return 1; }
  int32_t GetC32(float *, float *) override { return 1; }
  int32_t SetC64(double, double) override { return 1; }
  int32_t GetC64(double *, double *) override { return 1; }
  int32_t SetQORStr(IQORStr const *) override { return 1; }
  int32_t GetQORStr(IQORStr *) override { return 1; }
  int32_t SetQORWStr(IQORWStr const *) override { return 1; }
  int32_t GetQORWStr(IQORWStr *) override { return 1; }
  int32_t SetQORBlob(IQORBlob const *) override { return 1; }
  int32_t GetQORBlob(IQORBlob *) override { return 1; }
  // The partner reads or writes this object's value through its typed slots.
  int32_t SetFlexData(IFlexData const *source) override {
    // Pulls the source's Int32 into value_. The const_cast is needed because GetI32 is not a const
    // member.
    return const_cast<IFlexData *>(source)->GetI32(&value_);
  }
  // Pushes value_ into the destination through its own SetI32.
  int32_t GetFlexData(IFlexData *destination) const override { return destination->SetI32(value_); }
  int32_t SetFlexDataStr(IQORBlob const *) override { return 1; }
  int32_t GetFlexDataStr(IQORBlob *) const override { return 1; }
  int32_t SetType(IFlexData *) override { return 1; }
  int32_t SetTopType(FLEXTYPE) override { return 1; }
  int32_t GetFlexDataItr(IFlexDataItr **) override { return 1; }
  // The same value that the table in ShapesTopTypesAndCounts maps type code 0x03 to.
  FLEXTYPE GetTopType() const override { return 0x300; }
  int32_t HasAttribute(IQORStr const *) const override { return 1; }
  int32_t SetScalarArray(FLEXTYPE, int32_t, int32_t const *, int32_t, void const *, int32_t, int32_t) override {
    return 1;
  }
  int32_t GetScalarArray(FLEXTYPE, int32_t, void *, int32_t, int32_t) override { return 1; }
  int32_t SetArrayShape(IFlexData *, int32_t, int32_t *) override { return 1; }
  int32_t GetNumDims() const override { return 0; }
  int32_t GetTotalEltCount() const override { return 0; }
  int32_t GetDimSize(int32_t) const override { return -1; }
  int32_t SetCluster(int32_t, IFlexData *) override { return 1; }
  int32_t Read(ISequentialStream *) override { return 1; }
  int32_t SetAttribute(IQORStr const *, IFlexData *) override { return 1; }
  int32_t Write(ISequentialStream *) const override { return 1; }
  int32_t DeleteAttribute(IQORStr const *) override { return 1; }
  int32_t DeleteAttributes() override { return 1; }
  int32_t GetAttribute(IQORStr const *, IFlexData **) override { return 1; }
  int32_t GetAttribute(FLEXATTR, IFlexData **) override { return 1; }
  int32_t GetAttributeItr(IFlexDataItr **) override { return 1; }
  int32_t GetPath(PathRef **) const override { return 1; }
  int32_t GetBool(unsigned char *) const override { return 1; }
  int32_t Reserved53(void *, void *) override { return 1; }
  int32_t Reserved54(void *, void *) override { return 1; }
  int32_t Reserved55(void *, void *) override { return 1; }
  int32_t Reserved56(void *, void *) override { return 1; }
  // Public so that the hand-over test can read the value directly.
  int32_t value_;
};

TEST(FlexData, TypedAccessConvertsAndNeverChangesTheType) {
  Owned v;
  double d = 2.5;
  ASSERT_EQ(v.v->SetContents(&d, GetfD(), 1, 0, 0, 0, 0, nullptr), 0);
  int32_t i = 0;
  // The expected number comes from ConvertNumData, so the test follows the library's own
  // double-to-Int32 rounding rather than a fixed number.
  EXPECT_EQ(v.v->GetI32(&i), 0);
  int32_t expected = 0;
  EXPECT_EQ(ConvertNumData(TDCode::kFloat64, &d, TDCode::kInt32, &expected), mgNoErr);
  EXPECT_EQ(i, expected);
  // 7 is converted into the existing double block; the type stays floating-point.
  EXPECT_EQ(v.v->SetI32(7), 0);
  EXPECT_EQ(*static_cast<double *>(v.v->GetData()), 7.0);
  EXPECT_TRUE(v.v->GetType().IsFloat());
  double re = 9, im = 9;
  // A real value reads as a complex number with a zero imaginary part.
  EXPECT_EQ(v.v->GetC64(&re, &im), 0);
  EXPECT_EQ(re, 7.0);
  EXPECT_EQ(im, 0.0);

  // A nested variant serves through its own value.
  Owned outer;
  VxVariant *inner = VxVariant::Create();
  int16_t five = 5;
  ASSERT_EQ(inner->SetContents(&five, GetiW(), 1, 0, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(outer.v->SetContents(&inner, GetVxVariantTD(), 1, 0, 0, 0, 0, nullptr), 0);
  // Destroying inner right after the set shows that outer no longer depends on it. Reads and
  // writes then go to outer's nested value.
  VxVariantDestroy(inner);
  EXPECT_EQ(outer.v->GetI32(&i), 0);
  EXPECT_EQ(i, 5);
  // 3 reads back as 1 through GetBool.
  EXPECT_EQ(outer.v->SetBool(3), 0);
  int32_t truth = 0;
  EXPECT_EQ(outer.v->GetBool(&truth), 0);
  EXPECT_EQ(truth, 1);

  // A string cannot serve numbers; nothing changes.
  Owned text;
  LStrHandle none = nullptr;
  ASSERT_EQ(text.v->SetContents(&none, GetStringTD(), 1, 0, 0, 0, 0, nullptr), 0);
  // A string variant refuses numeric access with kFlexTypeMismatch and keeps its string type.
  EXPECT_EQ(text.v->SetI32(1), kFlexTypeMismatch);
  re = im = 9;
  EXPECT_EQ(text.v->GetC64(&re, &im), kFlexTypeMismatch);
  // Both outputs, preset to 9, are zeroed on failure.
  EXPECT_EQ(re, 0.0);  // zeros on failure
  EXPECT_TRUE(text.v->GetType().IsStringOnly());
  // Strings through buffers: a null handle gives an empty buffer.
  auto *buffer = new CQORStr(std::string("stale"));
  EXPECT_EQ(text.v->GetQORStr(buffer), 0);
  EXPECT_EQ(buffer->GetSize(), 0);
  CQORLStr hello("hello");
  EXPECT_EQ(text.v->SetQORStr(&hello), 0);
  EXPECT_EQ(text.v->GetQORStr(buffer), 0);
  EXPECT_EQ(std::string(buffer->GetReadPtr(), 5), "hello");
  CQORLStr empty("");
  EXPECT_EQ(text.v->SetQORStr(&empty), 0);
  EXPECT_EQ(text.v->GetQORStr(buffer), 0);
  EXPECT_EQ(buffer->GetSize(), 0);
  // A numeric variant refuses string reads.
  EXPECT_EQ(v.v->GetQORStr(buffer), kFlexTypeMismatch);
  // A string variant accepts a null wide-string buffer; the double variant still answers a
  // mismatch.
  EXPECT_EQ(text.v->GetQORWStr(nullptr), 0);
  EXPECT_EQ(v.v->GetQORWStr(nullptr), kFlexTypeMismatch);
  buffer->Release();
}

TEST(FlexData, ShapesTopTypesAndCounts) {
  struct Case {
    int32_t code;
    FLEXTYPE type;
  } cases[] = {{0x15, 0}, {0x1A, 0x402}, {0x03, 0x300}, {0x21, 0x102}, {0x3F, 0x900}, {0x53, 0x902}, {0x70, 0}};
  for (auto const &c : cases) EXPECT_EQ(FlexTypeOfTypeCode(c.code), c.type) << c.code;
  Owned v;
  // An empty variant has no dimensions. Asking for dimension 0 answers -1, and the top type is 0.
  EXPECT_EQ(v.v->GetNumDims(), 0);
  EXPECT_EQ(v.v->GetDimSize(0), -1);
  EXPECT_EQ(v.v->GetTopType(), 0);
  TDRArray ints(TDWArray(GetiL(), {TDDim::kVariable, TDDim::kVariable}).CheckIn().GetImp(), 1);
  // Eight bytes for the two dimension sizes, 2 and 3, then room for 2 × 3 = 6 zeroed Int32
  // elements.
  UHandle h = DSNewHClr(8 + 4 * 6);
  reinterpret_cast<int32_t *>(*h)[0] = 2;
  reinterpret_cast<int32_t *>(*h)[1] = 3;
  ASSERT_EQ(v.v->SetContents(&h, ints, 1, 0, 0, 0, 0, nullptr), 0);
  // The test disposes its own handle after the set, so the variant does not keep h.
  DSDisposeHandle(h);
  EXPECT_EQ(v.v->GetNumDims(), 2);
  // Dimensions are indexed from 0, so index 1 is the size 3 and index 2 is out of range.
  EXPECT_EQ(v.v->GetDimSize(1), 3);
  EXPECT_EQ(v.v->GetDimSize(2), -1);
  EXPECT_EQ(v.v->GetTotalEltCount(), 6);
  EXPECT_EQ(v.v->GetTopType(), 0x800);
  // out points to itself as a marker; the failing query must leave it untouched.
  void *out = &out;
  EXPECT_EQ(v.v->QueryInterface(IID_IUnknown, &out), VXResult::kFail);
  EXPECT_EQ(out, &out);

  VxVariant *counted = VxVariant::Create();
  // AddRef and Release answer 0 here, while the count reads 1 after the pair. The final Release
  // deletes the object.
  EXPECT_EQ(counted->AddRef(), 0u);
  EXPECT_EQ(counted->Release(), 0u);
  EXPECT_EQ(counted->GetRefCount(), 1u);
  counted->Release();  // deleted; the leak checker would see otherwise
}

TEST(FlexData, HandOverBetweenFlexObjects) {
  Owned v;
  int32_t zero = 0;
  ASSERT_EQ(v.v->SetContents(&zero, GetiL(), 1, 0, 0, 0, 0, nullptr), 0);
  OneNumber other(42);
  // The 42 arrives from other's value_ through OneNumber's typed slots, into the Int32 variant.
  EXPECT_EQ(v.v->SetFlexData(&other), 0);
  int32_t i = 0;
  EXPECT_EQ(v.v->GetI32(&i), 0);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(v.v->SetI32(9), 0);
  // The variant's 9 reaches other through OneNumber::SetI32.
  EXPECT_EQ(v.v->GetFlexData(&other), 0);
  EXPECT_EQ(other.value_, 9);
  // Between two variants neither hands the call back.
  Owned second;
  // Two variants refuse the hand-over in both directions with 1, while a variant given itself
  // answers 0.
  EXPECT_EQ(v.v->SetFlexData(second.v), 1);
  EXPECT_EQ(v.v->GetFlexData(second.v), 1);
  EXPECT_EQ(v.v->SetFlexData(v.v), 0);
}

}  // namespace
