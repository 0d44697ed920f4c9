// Registry keys, values and enumerations over the settings store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "fundo/config/WinRegistry.h"
#include "fundo/debug/DebugStream.h"
#include "oslayer/registry.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/RegistryFixture.h"

namespace {

class WinRegistry : public suite_testing::RegistryFixture {
 protected:
  // Returns the local-machine root for the given view; a later test shows that the same root is
  // still open after Release and Close.
  IWinRegistryKey *Root(int32_t view = kRegistryDefaultView) { return WinRegistryLocalMachine(view); }
};

TEST_F(WinRegistry, KeysOpenCreateAndNameThemselves) {
  IWinRegistryKey *root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetFullName(), "HKEY_LOCAL_MACHINE");
  AutoRelease<IWinRegistryKey> created;
  ASSERT_EQ(root->CreateSubKey("SOFTWARE\\Tarnwell\\Test", created.out()), 0);
  EXPECT_STREQ(created->GetFullName(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwell\\Test");
  // Sub-key lookups ignore case, so a path with different case still finds the key just created.
  EXPECT_EQ(root->HasSubKey("software\\tarnwell\\TEST"), 1);
  EXPECT_EQ(root->HasSubKey("SOFTWARE\\Missing"), 0);
  // A missing key answers 0 and leaves 2 in LastError; a null path answers 1 and leaves 87.
  EXPECT_EQ(root->LastError(), 2);
  EXPECT_EQ(root->HasSubKey(static_cast<char const *>(nullptr)), 1);
  EXPECT_EQ(root->LastError(), 87);
  AutoRelease<IWinRegistryKey> missing;
  // Opening a missing key fails with 4000 and leaves the out-pointer null; a null path fails with
  // 1 instead.
  EXPECT_EQ(root->OpenSubKey("SOFTWARE\\Missing", missing.out()), 4000);
  EXPECT_EQ(missing.get(), nullptr);
  EXPECT_EQ(root->OpenSubKey(static_cast<char const *>(nullptr), missing.out()), 1);
  // A key opened to read cannot write.
  AutoRelease<IWinRegistryKey> readOnly;
  // OpenSubKey gives a read-only key, so the write below fails with 4000 and LastError 5, while a
  // key from CreateSubKey can be written.
  ASSERT_EQ(root->OpenSubKey("SOFTWARE\\Tarnwell\\Test", readOnly.out()), 0);
  EXPECT_EQ(readOnly->SetStringValue("x", "y"), 4000);
  EXPECT_EQ(readOnly->LastError(), 5);
  // Root keys stay through Release and Close.
  root->Release();
  // Release and Close leave a root key open, so Root() still returns a usable key.
  EXPECT_EQ(root->Close(), 0);
  EXPECT_TRUE(Root()->IsOpen());
}

TEST_F(WinRegistry, StringAndRawValues) {
  AutoRelease<IWinRegistryKey> key;
  ASSERT_EQ(Root()->CreateSubKey("SOFTWARE\\V", key.out()), 0);
  ASSERT_EQ(key->SetStringValue("Name", "text"), 0);
  ASSERT_EQ(key->SetDefaultStringValue("default"), 0);
  uint32_t number = 7;
  // Type 4 holds raw bytes; the type 2 text below has its %NAME% reference replaced from the
  // environment when it is read back.
  ASSERT_EQ(key->SetValue("Number", 4, &number, sizeof number), 0);
  ::setenv("SUITE_TEST_ROOT", "/opt/root", 1);
  const char expand[] = "%SUITE_TEST_ROOT%\\x";
  // sizeof expand counts the NUL terminator, so it is stored along with the text.
  ASSERT_EQ(key->SetValue("Expand", 2, expand, sizeof expand), 0);
  // A string stored without its NUL still reads as a terminated text.
  ASSERT_EQ(key->SetValue("Bare", 1, "abc", 3), 0);

  // Value names match without regard to case.
  EXPECT_STREQ(key->GetStringValue("name"), "text");
  EXPECT_STREQ(key->GetDefaultStringValue(), "default");
  EXPECT_STREQ(key->GetStringValue("Expand"), "/opt/root\\x");
  EXPECT_STREQ(key->GetStringValue("Bare"), "abc");
  // Reading a non-text value as a string returns null with LastError 87; a missing value returns
  // null with LastError 2.
  EXPECT_EQ(key->GetStringValue("Number"), nullptr);
  EXPECT_EQ(key->LastError(), 87);
  EXPECT_EQ(key->GetStringValue("none"), nullptr);
  EXPECT_EQ(key->LastError(), 2);
  int32_t type = 0;
  uint32_t size = 0;
  const char *raw = key->GetValue("Number", &type, &size);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(type, 4);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(raw), 7u);
  // Five values: Name, the default value, Number, Expand and Bare.
  EXPECT_EQ(key->GetValueCount(), 5);
  // Creates the sub-key "Sub" and sets its default value in one call, giving the key one sub-key.
  ASSERT_EQ(key->SetSubKeyDefaultValue("Sub", "subtext"), 0);
  EXPECT_EQ(key->GetSubKeyCount(), 1);
  AutoRelease<IWinRegistryKey> sub;
  ASSERT_EQ(key->OpenSubKey("Sub", sub.out()), 0);
  EXPECT_STREQ(sub->GetDefaultStringValue(), "subtext");
}

TEST_F(WinRegistry, EnumerationsAndTreeDeletionInEitherView) {
  AutoRelease<IWinRegistryKey> top;
  ASSERT_EQ(Root(kRegistry64View)->CreateSubKey("SOFTWARE\\Tree", top.out()), 0);
  // Creates nested paths; the enumeration below lists only the direct children, a and b.
  for (const char *path : {"a\\x", "a\\y\\deep", "b"}) {
    AutoRelease<IWinRegistryKey> k;
    ASSERT_EQ(top->CreateSubKey(path, k.out()), 0);
  }
  ASSERT_EQ(top->SetStringValue("one", "1"), 0);
  ASSERT_EQ(top->SetStringValue("two", "2"), 0);

  AutoRelease<IWinRegistryKeyEnumeration> keys;
  ASSERT_EQ(top->EnumerateSubKeys(keys.out()), 0);
  std::set<std::string> names;
  while (keys->Next()) names.insert(keys->GetCurrent()->GetName());
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  // After Next runs out, the enumeration's LastError is 259.
  EXPECT_EQ(keys->LastError(), 259);

  AutoRelease<IWinRegistryValueEnumeration> values;
  ASSERT_EQ(top->EnumerateValues(values.out()), 0);
  std::set<std::string> texts;
  while (values->Next()) texts.insert(std::string(values->GetCurrent()->GetName()) + "=" + values->GetCurrent()->GetString());
  EXPECT_EQ(texts, (std::set<std::string>{"one=1", "two=2"}));

  // Deleting the tree also removes the nested keys; the default view no longer sees the key, and a
  // second delete fails with 4000.
  ASSERT_EQ(Root(kRegistry64View)->DeleteSubKeyTree("SOFTWARE\\Tree"), 0);
  EXPECT_EQ(Root()->HasSubKey("SOFTWARE\\Tree"), 0);
  EXPECT_EQ(Root()->DeleteSubKeyTree("SOFTWARE\\Tree"), 4000);
}

TEST_F(WinRegistry, StoreFailuresReachTheCaller) {
  AutoRelease<IWinRegistryKey> key;
  ASSERT_EQ(Root()->CreateSubKey("SOFTWARE\\F", key.out()), 0);
  // Makes the store's setValue fail with 1016; the key returns 4000 and passes the store's code on
  // through LastError.
  oslayer::reg::setFault("setValue", 1016);
  EXPECT_EQ(key->SetStringValue("x", "y"), 4000);
  EXPECT_EQ(key->LastError(), 1016);
}

TEST_F(WinRegistry, AnUnknownViewIsFatal) {
  // A view value of 512 is not accepted, and the process ends with exit code 1.
  EXPECT_EXIT(WinRegistryRootKey("HKEY_LOCAL_MACHINE", 512), ::testing::ExitedWithCode(1), "");
}

TEST_F(WinRegistry, TakingTheAddressOfAHeldKeyIsReported) {
  AutoRelease<IWinRegistryKey> key;
  ASSERT_EQ(Root()->CreateSubKey("SOFTWARE\\A", key.out()), 0);
  DebugCapture capture;
  // Passing out() of an AutoRelease that still holds a key is reported at level 3, yet the open
  // still succeeds.
  ASSERT_EQ(Root()->OpenSubKey("SOFTWARE\\A", key.out()), 0);
  EXPECT_TRUE(capture.Contains(3, "AutoDeletor misuse"));
}

}  // namespace
