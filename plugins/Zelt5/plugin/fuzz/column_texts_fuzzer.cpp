// Column texts of attribute queries come from the host: any text splits
// into a name, a keyword and an aggregate without reading outside it, the
// name is a part of the text, and an aggregate form written back reads as
// the same name and aggregate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/Zelt5/plugin/query/Zelt5AttributeQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  qor::kelp::StringBase column;
  column.Assign(text.data(), uint32_t(text.size()));
  qor::kelp::StringBase name;
  uint32_t keyword = 0, aggregate = 99;
  Zelt5::ParseColumnPath(column, name, keyword, aggregate);
  if (keyword > 4 || (aggregate > 9 && aggregate != 99)) std::abort();
  const std::u16string found(name.CStr() ? name.CStr() : u"", name.Length());
  if (text.find(found) == std::u16string::npos) std::abort();
  if (aggregate >= 1 && aggregate <= 9) {
    const qor::kelp::StringBase written = Zelt5::AggregateText(name, aggregate);
    qor::kelp::StringBase again;
    uint32_t againAggregate = 0;
    Zelt5::ParseAggregate(written, again, againAggregate);
    if (againAggregate != aggregate || again.Compare(name) != 0) std::abort();
  }
  return 0;
}
