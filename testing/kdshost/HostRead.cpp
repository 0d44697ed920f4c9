// testing/kdshost/HostRead.cpp - reading large attribute values without printing them.
#include "testing/kdshost/HostRead.h"

#include <cstdio>

#include "testing/kdshost/HostText.h"

namespace suite_testing::kdshost {

namespace {

// One value's text for the hash: doubles in "%.17g", times as 14 ODS digits, instances as their
// keys, and every other type through GetLongLong in decimal.
std::string HostReadText(const DataCache::ToValueContainerDa &values, int i) {
  char text[40];
  switch (values.Type()) {
    case DataCache::eF32Da:
    case DataCache::eF64Da:
      // 17 significant digits tell any two distinct doubles apart, so a changed value changes the
      // hash.
      std::snprintf(text, sizeof text, "%.17g", values.GetDouble(i));
      return text;
    case DataCache::eStringDa: return Utf8(values.GetString(i));
    case DataCache::eTimeDa:
      values.GetTime(i).ToOdsString(14, text);
      return text;
    // A null instance entry hashes as the word "null".
    case DataCache::eInstanceDa: return values.GetId(i) ? Utf8(values.GetId(i)->GetKey()) : "null";
    default: return std::to_string(values.GetLongLong(i));
  }
}

}  // namespace

// The line feed after each text separates values, so "ab","c" and "a","bc" give different hashes.
uint64_t HashValueText(uint64_t hash, const std::string &text) {
  for (unsigned char c : text + "\n") {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string ChecksumValues(void *driver, GetValuesFn getValues, DataCache::IPluginInstanceDa *instance,
                           const std::string &attribute, int32_t window, DataCache::ToIntMsgDa &status) {
  // Answers null when the instance or its entity is missing; the request then carries a null
  // attribute.
  auto find = [](DataCache::IPluginInstanceDa *of, const std::string &name) -> DataCache::IAttributeDa * {
    return of && of->GetEntity() ? of->GetEntity()->FindAttribute(qor::kelp::StringBase(name.c_str())) : nullptr;
  };
  DataCache::IAttributeDa *owner = find(instance, attribute);
  // A window of zero or less reads everything with one request.
  if (window <= 0) window = 0x7FFFFFFF;
  uint64_t hash = kHashStart;
  int64_t count = 0;
  DataCache::cValTypDa type = DataCache::cValTypDa(0);
  DataCache::IPluginInstanceDa *sequence = nullptr;
  // Windows start at 1 and step by window: with window 100 the starts are 1, 101, 201 and so on.
  for (int64_t start = 1;; start += window) {
    DataCache::ToValueRangeDa request(owner, int32_t(start), window);
    getValues(driver, instance, &request, &status);
    const DataCache::ToValueContainerDa &values = request.Values();
    // A value sequence stands for the column's data: read that instead.
    if (start == 1 && !sequence && values.Type() == DataCache::eInstanceDa && values.Count() == 1 && values.GetId(0) &&
        values.GetId(0)->GetEntity() && values.GetId(0)->GetEntity()->GetKind() == 2) {
      sequence = values.GetId(0);
      // The extra reference keeps the sequence alive after the container gives its instances back,
      // while the recursive read uses it.
      sequence->AddRef();
      request.Values().ReleaseInstances();
      std::string inner = ChecksumValues(driver, getValues, sequence, "values", window, status);
      sequence->Release();
      return inner;
    }
    // The type comes from the last window that held values; an empty read keeps the initial value.
    if (values.Count() > 0) type = values.Type();
    for (int i = 0; i < values.Count(); ++i) hash = HashValueText(hash, HostReadText(values, i));
    count += values.Count();
    // The count is taken before ReleaseInstances, which comes before the loop test.
    const int n = values.Count();
    request.Values().ReleaseInstances();
    // A window shorter than asked means the data has ended; a failing status also stops the loop,
    // keeping what was hashed so far.
    if (status.GetCode() != 0 || n < window) break;
  }
  char text[80];
  std::snprintf(text, sizeof text, "count=%lld type=%s hash=%016llx", static_cast<long long>(count), TypeName(type),
                static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace suite_testing::kdshost
