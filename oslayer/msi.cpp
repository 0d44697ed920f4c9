// oslayer/msi.cpp - the installer's product table in the settings store.
#include "oslayer/msi.h"

#include <vector>

#include "oslayer/registry.h"
#include "oslayer/text.h"

namespace oslayer::msi {
namespace {

// Reads a string value in two queries: the first learns its type and size, the second fills a
// zeroed buffer one byte larger. Trailing NULs are stripped and an expandable string comes back
// unexpanded; other types answer false and leave out untouched.
bool readText(reg::Key key, const char *name, std::string &out) {
  uint32_t type = 0, size = 0;
  if (reg::queryValue(key, name, &type, nullptr, &size) != reg::Error::kSuccess) return false;
  if (type != reg::Type::kSz && type != reg::Type::kExpandSz) return false;
  std::vector<uint8_t> data(size + 1, 0);
  if (reg::queryValue(key, name, &type, data.data(), &size) != reg::Error::kSuccess) return false;
  std::string text(reinterpret_cast<const char *>(data.data()), size);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  out = text;
  return true;
}

// Opens kStoreKey\sub under the local machine hive for reading; null on any failure, and the
// caller closes a key it gets.
reg::Key openTable(const std::string &sub) {
  reg::Key key = nullptr;
  std::string path = std::string(kStoreKey) + "\\" + sub;
  if (reg::openKey(reg::hiveKey(reg::Hive::LocalMachine), path.c_str(), reg::Access::kRead, &key) !=
      reg::Error::kSuccess) {
    return nullptr;
  }
  return key;
}

}  // namespace

bool isGuid(const std::string &text) {
  // Accepts only the braced 38-character form with dashes at 9, 14, 19 and 24 and hex digits of
  // either case everywhere else.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    char c = text[i];
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

uint32_t enumRelatedProducts(const std::string &upgradeCode, uint32_t index, std::string &productCode) {
  if (!isGuid(upgradeCode)) return Error::kInvalidParameter;
  reg::Key products = openTable("Products");
  if (products == nullptr) return Error::kNoMoreItems;
  uint32_t seen = 0;
  uint32_t result = Error::kNoMoreItems;
  // index counts only members: subkeys whose UpgradeCode matches the upgrade code ignoring case
  // and whose own name is a GUID, in enumeration order.
  for (uint32_t i = 0;; ++i) {
    char name[260];
    uint32_t nameLen = sizeof name;
    // The first failed enumeration, including one whose name does not fit 260 bytes, ends the
    // search with kNoMoreItems.
    if (reg::enumKey(products, i, name, &nameLen) != reg::Error::kSuccess) break;
    reg::Key product = nullptr;
    // A subkey that cannot be opened is skipped and not counted.
    if (reg::openKey(products, name, reg::Access::kRead, &product) != reg::Error::kSuccess) continue;
    std::string family;
    bool member = readText(product, "UpgradeCode", family) && text::equalsNoCase(family, upgradeCode);
    (void)reg::closeKey(product);
    if (member && isGuid(name) && seen++ == index) {
      productCode = name;
      result = Error::kSuccess;
      break;
    }
  }
  (void)reg::closeKey(products);
  return result;
}

uint32_t getProductInfo(const std::string &productCode, const std::string &property, std::string &value) {
  if (!isGuid(productCode) || property.empty()) return Error::kInvalidParameter;
  reg::Key product = openTable("Products\\" + productCode);
  // A missing product key is an unknown product; a property that is missing or not text is an
  // unknown property.
  if (product == nullptr) return Error::kUnknownProduct;
  uint32_t result = readText(product, property.c_str(), value) ? Error::kSuccess : Error::kUnknownProperty;
  (void)reg::closeKey(product);
  return result;
}

int32_t locateComponent(const std::string &componentCode, std::string &path) {
  if (!isGuid(componentCode)) return InstallState::kInvalidArgument;
  reg::Key component = openTable("Components\\" + componentCode);
  if (component == nullptr) return InstallState::kUnknown;
  // Without a DWORD State value the component counts as installed locally.
  int32_t state = InstallState::kLocal;
  uint32_t type = 0, dword = 0, size = sizeof dword;
  if (reg::queryValue(component, "State", &type, reinterpret_cast<uint8_t *>(&dword), &size) ==
          reg::Error::kSuccess &&
      type == reg::Type::kDword) {
    state = static_cast<int32_t>(dword);
  }
  std::string where;
  // path changes only when a Path text exists, whatever the state says.
  if (readText(component, "Path", where)) path = where;
  (void)reg::closeKey(component);
  return state;
}

}  // namespace oslayer::msi
