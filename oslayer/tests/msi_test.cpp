/*
 * Tests an installer lookup layer that reads product and component records from registry keys
 * under msi::kStoreKey in the LocalMachine hive. The MsiTable fixture writes string and DWORD
 * values below that key. The tests then enumerate the products of an upgrade family, read product
 * properties and locate components, checking the error or state each query returns.
 */
#include "oslayer/msi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "oslayer/registry.h"
#include "testing/support/RegistryFixture.h"

namespace msi = oslayer::msi;
namespace reg = oslayer::reg;

namespace {

constexpr const char *kUpgrade = "{11111111-2222-3333-4444-555555555555}";
constexpr const char *kProductA = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr const char *kProductB = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr const char *kComponent = "{CCCCCCCC-0000-0000-0000-000000000003}";

class MsiTable : public suite_testing::RegistryFixture {
 protected:
  // Writes a REG_SZ value whose length counts the terminating NUL (strlen + 1), then closes the
  // key. A failing ASSERT returns from this helper only.
  void setText(const std::string &key, const char *name, const char *text) {
    reg::Key k = nullptr;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), (std::string(msi::kStoreKey) + "\\" + key).c_str(),
                                 0, reg::Access::kAllAccess, &k, nullptr));
    ASSERT_EQ(0u, reg::setValue(k, name, reg::Type::kSz, reinterpret_cast<const uint8_t *>(text),
                                static_cast<uint32_t>(std::strlen(text) + 1)));
    (void)reg::closeKey(k);
  }
  void setDword(const std::string &key, const char *name, uint32_t v) {
    reg::Key k = nullptr;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), (std::string(msi::kStoreKey) + "\\" + key).c_str(),
                                 0, reg::Access::kAllAccess, &k, nullptr));
    // A DWORD value is four bytes.
    ASSERT_EQ(0u, reg::setValue(k, name, reg::Type::kDword, reinterpret_cast<const uint8_t *>(&v), 4));
    (void)reg::closeKey(k);
  }
};

TEST_F(MsiTable, ProductsOfAnUpgradeFamilyAndTheirProperties) {
  setText(std::string("Products\\") + kProductA, "UpgradeCode", kUpgrade);
  setText(std::string("Products\\") + kProductA, "VersionString", "2.1.0");
  // Product B carries the same upgrade code, written out as a literal. The last product names a
  // different family and must not be listed.
  setText(std::string("Products\\") + kProductB, "UpgradeCode", "{11111111-2222-3333-4444-555555555555}");
  setText("Products\\{CCCCCCCC-0000-0000-0000-00000000000F}", "UpgradeCode", "{99999999-2222-3333-4444-555555555555}");

  std::string product;
  // Indexes 0 and 1 give A and B, and index 2 ends the enumeration with kNoMoreItems.
  ASSERT_EQ(0u, msi::enumRelatedProducts("{11111111-2222-3333-4444-555555555555}", 0, product));
  EXPECT_EQ(kProductA, product);
  ASSERT_EQ(0u, msi::enumRelatedProducts(kUpgrade, 1, product));
  EXPECT_EQ(kProductB, product);
  EXPECT_EQ(msi::Error::kNoMoreItems, msi::enumRelatedProducts(kUpgrade, 2, product));
  // An upgrade code that is not a GUID is refused with kInvalidParameter.
  EXPECT_EQ(msi::Error::kInvalidParameter, msi::enumRelatedProducts("not-a-guid", 0, product));

  std::string v;
  // Property names match regardless of case. A known product without the property gives
  // kUnknownProperty, and an unknown product gives kUnknownProduct.
  EXPECT_EQ(0u, msi::getProductInfo(std::string(kProductA), "versionstring", v));
  EXPECT_EQ("2.1.0", v);
  EXPECT_EQ(msi::Error::kUnknownProperty, msi::getProductInfo(kProductB, "VersionString", v));
  EXPECT_EQ(msi::Error::kUnknownProduct,
            msi::getProductInfo("{00000000-0000-0000-0000-000000000000}", "VersionString", v));
  // a code that would walk the store's key path is refused, not looked up
  EXPECT_EQ(msi::Error::kInvalidParameter, msi::getProductInfo("..\\Products", "VersionString", v));
}

// A component with a Path and no State reports kLocal and returns the path. State 4 reports
// kSource, an unknown code reports kUnknown, and a malformed code reports kInvalidArgument.
TEST_F(MsiTable, ComponentStates) {
  setText(std::string("Components\\") + kComponent, "Path", "/opt/x/lib.so");
  std::string path;
  EXPECT_EQ(msi::InstallState::kLocal, msi::locateComponent(kComponent, path));
  EXPECT_EQ("/opt/x/lib.so", path);
  setDword(std::string("Components\\") + kComponent, "State", 4);
  EXPECT_EQ(msi::InstallState::kSource, msi::locateComponent(kComponent, path));
  EXPECT_EQ(msi::InstallState::kUnknown, msi::locateComponent("{00000000-0000-0000-0000-000000000000}", path));
  EXPECT_EQ(msi::InstallState::kInvalidArgument, msi::locateComponent("{bad}", path));
}

}  // namespace
