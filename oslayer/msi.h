// oslayer/msi.h - installed products and components of the system installer.
//
// Answered from a product table in the settings store (oslayer/registry),
// under HKLM "SOFTWARE\oslayer\Installer":
//   Products\{product code}     one REG_SZ value per product property
//                               ("VersionString", "ProductName", ...) and
//                               "UpgradeCode" naming its upgrade family
//   Components\{component code} "Path" (REG_SZ) and optionally "State"
//                               (REG_DWORD, an InstallState; 3 when absent)
// Codes are GUID texts "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", compared
// ignoring case; anything else is an invalid parameter.
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

namespace oslayer::msi {

constexpr const char *kStoreKey = "SOFTWARE\\oslayer\\Installer";

namespace Error {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNoMoreItems = 259;
constexpr uint32_t kUnknownProduct = 1605;
constexpr uint32_t kUnknownProperty = 1608;
}  // namespace Error

namespace InstallState {
constexpr int32_t kInvalidArgument = -2;
constexpr int32_t kUnknown = -1;
constexpr int32_t kAbsent = 2;
constexpr int32_t kLocal = 3;
constexpr int32_t kSource = 4;
}  // namespace InstallState

OSLAYER_API bool isGuid(const std::string &text);

// The index-th product (in the table's order) of an upgrade family.
OSLAYER_API uint32_t enumRelatedProducts(const std::string &upgradeCode, uint32_t index,
                                         std::string &productCode);
// One property of an installed product.
OSLAYER_API uint32_t getProductInfo(const std::string &productCode, const std::string &property,
                                    std::string &value);
// Where a component is installed, and how.
OSLAYER_API int32_t locateComponent(const std::string &componentCode, std::string &path);

}  // namespace oslayer::msi
