// The flat variant functions: slots created on write and collapsed when
// they end empty, typed setters and attribute access by each name form.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariantFlat.h"

namespace {

// Allocates the count field's 4 bytes plus the characters, with no terminator. The caller owns the
// handle: it disposes it or hands it to a setter that takes it.
LStrHandle MakeLStr(std::string const &text) {
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}

// Holds a pointer that the flat functions may allocate, replace or set to null through its
// address. The destructor destroys whatever is left, and destroying null answers 0.
struct Slot {
  VxVariant *v = nullptr;
  ~Slot() { VxVariantDestroy(v); }
};

TEST(VariantFlat, SlotsCollapseWhenEmpty) {
  Slot s;
  EXPECT_EQ(VxVariantCreate(&s.v), 0);
  EXPECT_TRUE(VxVariantIsEmpty(s.v));
  EXPECT_EQ(VxVariantDestroy(nullptr), 0);
  // A void value into an empty slot leaves it empty.
  EXPECT_EQ(VxVariantSetContents(&s.v, nullptr, &GetVoidTD()), 0);
  // An empty slot collapses to a null pointer rather than keeping an allocated empty variant.
  EXPECT_EQ(s.v, nullptr);
  int32_t n = 5;
  EXPECT_EQ(VxVariantSetContents(&s.v, &n, &GetiL()), 0);
  ASSERT_NE(s.v, nullptr);
  // A null source empties the destination.
  EXPECT_EQ(VxVariantCopy(nullptr, &s.v), 0);
  EXPECT_EQ(s.v, nullptr);
  // A get on a null slot answers 90 and leaves an empty variant there.
  int32_t out = -1;
  // 90 is the missing-attribute answer. The get still allocates an empty variant into the null
  // slot, so the set below has a variant to write into.
  EXPECT_EQ(VxVariantCStrGetI32Attr(&s.v, "x", &out), 90);
  EXPECT_NE(s.v, nullptr);
  // Removing the last attribute of a void variant collapses the slot.
  EXPECT_EQ(VxVariantCStrSetI32Attr(&s.v, "x", 7), 0);
  EXPECT_EQ(VxVariantCStrGetI32Attr(&s.v, "x", &out), 0);
  EXPECT_EQ(out, 7);
  unsigned char ok = 0;
  // ok becomes 1 when an attribute was removed. The variant then has void contents and no
  // attributes, so the slot goes back to null.
  EXPECT_EQ(VxVariantNarrowStringAttributeDestroy(&s.v, "x", &ok), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(s.v, nullptr);
  // Removing from the now-null slot answers 90 and clears ok to 0.
  EXPECT_EQ(VxVariantNarrowStringAttributeDestroy(&s.v, "x", &ok), 90);
  EXPECT_EQ(ok, 0);
  // A null variant gives 42 and the default value.
  out = 9;
  // Reading a null variant as Int32 answers 42 and writes the default, 0, over the 9.
  EXPECT_EQ(VxVariantGetContents(nullptr, &out, &GetiL()), 42);
  EXPECT_EQ(out, 0);
  // A void read from a null variant answers 0, even with a null output pointer.
  EXPECT_EQ(VxVariantGetContents(nullptr, nullptr, &GetVoidTD()), 0);
}

TEST(VariantFlat, TypedSettersAndAttributes) {
  Slot s;
  ASSERT_EQ(VxVariantAllocateIfNeeded(&s.v), 0);
  // Any nonzero input is stored as the one-byte value 1, as the next line reads back.
  EXPECT_EQ(VxVariantSetBool(s.v, 5), 0);
  EXPECT_EQ(*static_cast<uint8_t *>(VxVariantGetDataPtr(s.v)), 1);
  EXPECT_TRUE(VxVariantGetType(s.v).IsBool());
  // A null variant is refused with 1.
  EXPECT_EQ(VxVariantSetBool(nullptr, 1), 1);
  EXPECT_EQ(VxVariantSetDBL(s.v, 2.5), 0);
  double d = 0;
  // A null type descriptor still yields the double stored by the previous setter.
  EXPECT_EQ(VxVariantGetContents(s.v, &d, nullptr), 0);
  EXPECT_EQ(d, 2.5);

  // The variant takes the caller's string handle.
  EXPECT_EQ(VxVariantSetLStr(s.v, MakeLStr("text")), 0);
  LStrHandle copy = nullptr;
  // The get hands back a handle that the test then disposes itself.
  EXPECT_EQ(VxVariantGetContents(s.v, &copy, &GetStringTD()), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char const *>((*copy)->str), (*copy)->cnt), "text");
  DSDisposeHandle(reinterpret_cast<UHandle>(copy));

  // Attributes by each name form.
  LStrHandle value = MakeLStr("v");
  // Pascal-string name: the length byte 1, then 'p'.
  EXPECT_EQ(VxVariantPStrSetStringAttr(&s.v, reinterpret_cast<unsigned char const *>("\x01" "p"), value), 0);
  EXPECT_EQ(VxVariantNarrowStringSetUI32Attr(&s.v, "u", 3u), 0);
  EXPECT_EQ(VxVariantGetAttributeCount(s.v), 2);
  char const *name = nullptr;
  VxVariant *attr = nullptr;
  // Attributes are indexed from 0 in name order, so "p" is index 0 and "u" is index 1. Index 2 and
  // -1 fall outside the two attributes and answer 42.
  EXPECT_EQ(VxVariantPeekIndAttribute(s.v, 1, &name, &attr), 0);
  EXPECT_STREQ(name, "u");
  EXPECT_EQ(VxVariantPeekIndAttribute(s.v, 2, &name, &attr), 42);
  EXPECT_EQ(VxVariantPeekIndAttribute(s.v, -1, &name, &attr), 42);
  bool found = false;
  // With a null data pointer, the call only reports whether "u" exists, through found.
  EXPECT_EQ(VxVariantGetAttributeTD(&s.v, std::string("u"), nullptr, GetuL(), &found), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(VxVariantGetAttributeTD(&s.v, std::string("none"), nullptr, GetuL(), &found), 90);
  EXPECT_FALSE(found);
  LStrHandle back = nullptr;
  EXPECT_EQ(VxVariantCStrGetStringAttr(&s.v, "p", &back), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char const *>((*back)->str), (*back)->cnt), "v");
  DSDisposeHandle(reinterpret_cast<UHandle>(back));
  DSDisposeHandle(reinterpret_cast<UHandle>(value));

  // Variant-valued attributes: a get into an empty slot that fails leaves it empty.
  Slot nested;
  // A null slot is allocated by the set, so nested holds the double 2.5.
  EXPECT_EQ(VxVariantSetContents(&nested.v, &d, &GetfD()), 0);
  EXPECT_EQ(VxVariantPStrSetVxVariantAttr(&s.v, reinterpret_cast<unsigned char const *>("\x01" "n"), nested.v), 0);
  Slot got;
  // The attribute comes back as a separate variant that got owns, equal in content to nested.
  EXPECT_EQ(VxVariantPStrGetVxVariantAttr(&s.v, reinterpret_cast<unsigned char const *>("\x01" "n"), &got.v), 0);
  EXPECT_TRUE(VxVariantIsSameAs(got.v, nested.v));
  Slot missing;
  // Unlike the Int32 get above, this failing get allocates nothing into the empty slot.
  EXPECT_EQ(VxVariantPStrGetVxVariantAttr(&s.v, reinterpret_cast<unsigned char const *>("\x01" "q"), &missing.v), 90);
  EXPECT_EQ(missing.v, nullptr);

  // Setting a variant into a slot that holds none is refused untouched.
  Slot none;
  // A null destination slot answers 1 and stays null.
  EXPECT_EQ(VxVariantSetVariant(&none.v, nested.v), 1);
  EXPECT_EQ(none.v, nullptr);
  // The slot is allocated, and it receives a fresh inner variant whose type code matches the
  // unsigned 32-bit descriptor, as the lines below check.
  EXPECT_EQ(VxVariantCreateVxVariantInVariant(&none.v), 0);
  VxVariant *inner = nullptr;
  EXPECT_EQ(VxVariantGetDataPtrAsVxVariant(none.v, &inner), 0);
  ASSERT_NE(inner, nullptr);
  EXPECT_TRUE(VxVariantGetType(inner).GetTypeCode() == GetuL().GetTypeCode());
}

TEST(VariantFlat, SameAsIgnoresAttributeNames) {
  Slot a, b;
  int32_t n = 1;
  ASSERT_EQ(VxVariantSetContents(&a.v, &n, &GetiL()), 0);
  ASSERT_EQ(VxVariantSetContents(&b.v, &n, &GetiL()), 0);
  ASSERT_EQ(VxVariantCStrSetI32Attr(&a.v, "first", 4), 0);
  ASSERT_EQ(VxVariantCStrSetI32Attr(&b.v, "second", 4), 0);
  // Both values are 1 and both attribute values are 4, so the variants are the same here although
  // the names differ. Compare still tells them apart.
  EXPECT_TRUE(VxVariantIsSameAs(a.v, b.v));
  EXPECT_NE(VxVariantCompare(a.v, b.v), 0);
  // Changing the attribute's value from 4 to 5 breaks the sameness.
  ASSERT_EQ(VxVariantCStrSetI32Attr(&b.v, "second", 5), 0);
  EXPECT_FALSE(VxVariantIsSameAs(a.v, b.v));
  Slot empty;
  ASSERT_EQ(VxVariantAllocateIfNeeded(&empty.v), 0);
  // A null pointer counts as the same as an allocated empty variant, but not as one that holds a
  // value.
  EXPECT_TRUE(VxVariantIsSameAs(nullptr, empty.v));
  EXPECT_FALSE(VxVariantIsSameAs(nullptr, a.v));
}

// Every call runs while the rows array is initialized. The loop only checks the answers, labelled
// by what.
TEST(VariantFlat, ContractBreachesAnswerWithoutTouchingOutputs) {
  Slot s;
  ASSERT_EQ(VxVariantAllocateIfNeeded(&s.v), 0);
  TDR refnum = TDRTCPNetConnRefnum();
  VxVariantAttrEnumerator *e = nullptr;
  struct Row {
    char const *what;
    MgErr result;
    MgErr expected;
  } rows[] = {
      {"enumerate a null variant", VxVariantEnumAttributeBegin(nullptr, &e), 1},
      {"step a null walk", VxVariantEnumAttributeNext(nullptr, nullptr, nullptr), 1},
      {"end a null walk", VxVariantEnumAttributeEnd(nullptr), 0},
      {"refnum into a null variant", VxVariantSetRefNum(nullptr, &refnum, 1), 1},
      {"refnum of a null type", VxVariantSetRefNum(s.v, nullptr, 1), 1},
      {"refnum of the null descriptor", VxVariantSetRefNum(s.v, &GNullTD(), 1), 1},
      {"refnum of a string type", VxVariantSetRefNum(s.v, &GetStringTD(), 1), 1},
      {"all attributes of nothing into nothing", VxVariantGetAllAttributes(nullptr, nullptr, nullptr), 0},
  };
  for (auto const &row : rows) EXPECT_EQ(row.result, row.expected) << row.what;
  // The refused enumeration left e null, and the refused refnum sets left the variant empty.
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(VxVariantIsEmpty(s.v));
}

TEST(VariantFlat, AllAttributesWalksRefnumsAndOwningCopies) {
  Slot s;
  int32_t n = 3;
  ASSERT_EQ(VxVariantSetContents(&s.v, &n, &GetiL()), 0);
  ASSERT_EQ(VxVariantCStrSetI32Attr(&s.v, "b", 2), 0);
  // A null variant attribute value is stored under "a" and comes back below as a null entry.
  ASSERT_EQ(VxVariantPStrSetVxVariantAttr(&s.v, reinterpret_cast<unsigned char const *>("\x01" "a"), nullptr), 0);

  // Names and deep copies in name order; the empty value as null.
  VxVariantAttrNameArrRec **names = nullptr;
  VxVariantAttrValueArrRec **values = nullptr;
  // Both handles are allocated by the call. Entries follow name order, "a" at 0 and "b" at 1.
  ASSERT_EQ(VxVariantGetAllAttributes(s.v, &names, &values), 0);
  ASSERT_EQ((*names)->count, 2);
  ASSERT_EQ((*values)->count, 2);
  // Each name is a counted-string handle. One character is read from the second one.
  EXPECT_EQ(std::string(reinterpret_cast<char const *>((*(*names)->names[1])->str), 1), "b");
  EXPECT_EQ((*values)->values[0], nullptr);
  ASSERT_NE((*values)->values[1], nullptr);
  // The second map entry is "b". The returned value is a different pointer from the map's own, a
  // deep copy.
  EXPECT_NE((*values)->values[1], std::next(s.v->GetAttrMapBegin())->second);
  EXPECT_EQ(*static_cast<int32_t *>((*values)->values[1]->GetData()), 2);
  // A null variant leaves each handle with no entries, releasing them.
  ASSERT_EQ(VxVariantGetAllAttributes(nullptr, &names, &values), 0);
  EXPECT_TRUE(!names || (*names)->count == 0);
  EXPECT_TRUE(!values || (*values)->count == 0);
  if (names) DisposeVxVariantAttrNameArrHdl(names);
  if (values) DisposeVxVariantAttrValueArrHdl(values);

  // The walk, and one step too many.
  VxVariantAttrEnumerator *e = nullptr;
  ASSERT_EQ(VxVariantEnumAttributeBegin(s.v, &e), 0);
  std::string seen;
  char const *name = nullptr;
  VxVariant const *value = nullptr;
  // The walk runs once per attribute, here twice, and collects the names in order.
  for (int i = 0; i < VxVariantGetAttributeCount(s.v); ++i) {
    ASSERT_EQ(VxVariantEnumAttributeNext(e, &name, &value), 0);
    seen += name;
  }
  EXPECT_EQ(seen, "ab");
  // A third step answers 1 and leaves name at the last one given, "b".
  EXPECT_EQ(VxVariantEnumAttributeNext(e, &name, &value), 1);
  EXPECT_STREQ(name, "b");
  EXPECT_EQ(VxVariantEnumAttributeEnd(e), 0);

  // A refnum replaces the value; the attributes stay.
  TDR refnum = TDRTCPNetConnRefnum();
  // The refnum replaces the Int32 contents. The stored 32-bit value is copied out with memcpy, so
  // no alignment of the data pointer is assumed.
  ASSERT_EQ(VxVariantSetRefNum(s.v, &refnum, 0x12345678u), 0);
  EXPECT_EQ(VxVariantGetType(s.v).GetTypeCode(), refnum.GetTypeCode());
  uint32_t stored = 0;
  std::memcpy(&stored, VxVariantGetDataPtr(s.v), sizeof stored);
  EXPECT_EQ(stored, 0x12345678u);
  EXPECT_EQ(VxVariantGetAttributeCount(s.v), 2);

  // Owning copies: deep, null for nothing, the result where asked.
  Slot empty;
  ASSERT_EQ(VxVariantAllocateIfNeeded(&empty.v), 0);
  struct Row {
    VxVariant const *source;
    bool copied;
  } rows[] = {{s.v, true}, {nullptr, false}, {empty.v, false}};
  for (auto const &row : rows) {
    int32_t err = -1;
    VxVariantAutoPtr copy = VxVariantAutoPtrCopy(row.source, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(copy != nullptr, row.copied);
    if (row.copied) {
      EXPECT_NE(copy.get(), row.source);
    }
    EXPECT_TRUE(VxVariantIsSameAs(copy.get(), row.source));
  }
  // The error pointer may be null.
  EXPECT_NE(VxVariantAutoPtrCopy(s.v, nullptr), nullptr);
}

}  // namespace
