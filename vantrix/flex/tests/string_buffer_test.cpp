// String buffer objects: sizes and pointers, interface queries and counts,
// blobs over foreign blocks, and the variant functions that take buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/flex/QORLStr.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/variant/VxVariantFlat.h"

namespace {

// A core-library string made from a null handle starts empty with no read pointer, and SetSize(3,
// false) still grows it to three characters. CopyToCStr with a 4-byte buffer keeps 3 characters
// and the terminating NUL, so "hello" becomes "hel". CopyToPStr puts the length, 5, in byte 0.
// QueryInterface fails for any identifier, and AddRef answers 0 because the maker owns the object.
TEST(StringBuffers, LongStringBuffer) {
  CQORLStr empty(static_cast<LStr **>(nullptr));
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.GetReadPtr(), nullptr);
  EXPECT_EQ(empty.SetSize(3, false), 0);
  EXPECT_EQ(empty.GetSize(), 3);
  CQORLStr text("hello");
  char out[4];
  text.CopyToCStr(sizeof out, out);
  EXPECT_STREQ(out, "hel");
  unsigned char pascal[256];
  text.CopyToPStr(pascal);
  EXPECT_EQ(pascal[0], 5);
  void *any = &out;
  EXPECT_EQ(text.QueryInterface(IID_IQORStr, &any), VXResult::kFail);
  EXPECT_EQ(text.AddRef(), 0u);
}

// A counted string starts with one reference, and each successful QueryInterface adds one. The two
// successful queries below raise the count to 3, so the releases answer 2, 1 and 0, and the last
// one deletes the object.
TEST(StringBuffers, CountedStringsAndQueries) {
  auto *narrow = new CQORStr(std::string("ab"));
  EXPECT_EQ(narrow->SetSize(5, false), 0);
  EXPECT_EQ(narrow->GetSize(), 5);
  // Growing the string pads it with NULs; shrinking it to 1 below still leaves a NUL after "a", so
  // the read pointer can be used as a C string.
  EXPECT_EQ(std::string(narrow->GetReadPtr(), 5), std::string("ab\0\0\0", 5));
  EXPECT_EQ(narrow->SetSize(1, false), 0);
  EXPECT_EQ(std::string(narrow->GetReadPtr()), "a");
  void *out = reinterpret_cast<void *>(1);
  // A failed query sets the out pointer to null as well as answering kNoInterface.
  EXPECT_EQ(narrow->QueryInterface(IID_IQORWStr, &out), VXResult::kNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(narrow->QueryInterface(IID_IQORStr, &out), VXResult::kOk);
  EXPECT_EQ(out, narrow);
  EXPECT_EQ(narrow->QueryInterface(IID_IUnknown, &out), VXResult::kOk);
  EXPECT_EQ(narrow->Release(), 2u);
  EXPECT_EQ(narrow->Release(), 1u);
  EXPECT_EQ(narrow->Release(), 0u);  // deleted; the leak checker would see otherwise

  // The wide string reaches a count of 2 after its query, and the Release calls at 222 and 230
  // bring it to 0.
  auto *wide = new CQORWStr();
  EXPECT_EQ(wide->QueryInterface(IID_IQORWStr, &out), VXResult::kOk);
  wide->Release();
  // UTF-16 into a narrow buffer in the ANSI code page (UTF-8 here).
  auto *converted = new CQORStr();
  // U+00E9 becomes the two UTF-8 bytes C3 A9, and 'x' becomes one more byte, for a size of 3.
  char16_t const text[] = {u'\u00e9', u'x'};
  EXPECT_EQ(AssignFromUtf16(converted, text, 2), 0);
  EXPECT_EQ(std::string(converted->GetReadPtr(), static_cast<size_t>(converted->GetSize())), "\xc3\xa9x");
  // A null text of length 0 empties the buffer and succeeds.
  EXPECT_EQ(AssignFromUtf16(converted, nullptr, 0), 0);
  EXPECT_EQ(converted->GetSize(), 0);
  wide->Release();
  converted->Release();
}

TEST(StringBuffers, Blobs) {
  // The blob exposes the owned string's three bytes and destroys that string when the blob itself
  // goes away.
  CQORLBlob blob(new CQORStr(std::string("xyz")));
  EXPECT_EQ(blob.GetSize(), 3);
  EXPECT_EQ(blob.GetReadPtr()[2], 'z');
  unsigned char foreign[8] = {};
  CQORLBlobNoDispose borrowed(foreign, 8, true);
  // On a foreign block, a non-exact request for less space keeps all 8 bytes, while an exact
  // shrink fails and logs at level 2.
  EXPECT_EQ(borrowed.SetSize(4, false), 0);
  EXPECT_EQ(borrowed.GetSize(), 8);
  DebugCapture capture;
  EXPECT_EQ(borrowed.SetSize(4, true), VXResult::kFail);
  EXPECT_TRUE(capture.Contains(2, "CQORLBlobNoDispose::SetSize(): Trying to free a pointer we didn't allocate"));
  CQORLBlobNoDispose own;
  EXPECT_EQ(own.SetSize(16, false), 0);
  EXPECT_EQ(own.GetSize(), 16);
  EXPECT_EQ(own.SetSize(32, false), 0);
  // The object never frees its own block, so the test takes the block back and disposes of it.
  DSDisposePtr(own.TakeBlock());
}

TEST(StringBuffers, VariantFromBufferStopsAtItsEnd) {
  VxVariant *v = VxVariant::Create();
  // No NUL inside the buffer: exactly its characters, never past them.
  std::string text = "abcdef";
  CQORStr *buffer = new CQORStr(text);
  // With "abcdef" cut to 3 characters, the variant receives exactly "abc".
  buffer->SetSize(3, false);
  EXPECT_EQ(VxVariantSetIQORStr(v, buffer), 0);
  LStrHandle back = nullptr;
  EXPECT_EQ(VxVariantGetContents(v, &back, &GetStringTD()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char const *>((*back)->str), (*back)->cnt), "abc");
  DSDisposeHandle(reinterpret_cast<UHandle>(back));
  // Up to the first NUL.
  CQORLStr withNul("ab\0cd", 5);
  EXPECT_EQ(VxVariantSetIQORStr(v, &withNul), 0);
  back = nullptr;
  EXPECT_EQ(VxVariantGetContents(v, &back, &GetStringTD()), 0);
  EXPECT_EQ((*back)->cnt, 2);
  DSDisposeHandle(reinterpret_cast<UHandle>(back));
  EXPECT_EQ(VxVariantSetIQORStr(nullptr, buffer), 1);
  // An attribute named by a buffer.
  EXPECT_EQ(VxVariantSetUI32Attr(&v, buffer, 7u), 0);
  EXPECT_TRUE(VxVariantHasAttribute(v, "abc"));
  buffer->Release();
  VxVariantDestroy(v);
}

}  // namespace
