// Feeds arbitrary condition texts and wildcard patterns (two 16-bit
// wildcards, then UTF-8 text) to the readers of the host's query
// structures: the wildcard translation, and the classic and extended
// condition builders over a small host model with references.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oslayer/module.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/query/Zelt5QueryFilter.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "qor/log/LogImp.h"
#include "testing/kdshost/HostModel.h"
#include "testing/kdshost/HostQuery.h"

namespace {

using qor::kelp::StringBase;

// Stands in for value conversion: whatever the host's value, the result is the string "x" with
// flag 15 and success, so the builders always get past the value step.
bool AnyValue(const DataCache::ToValueContainerDa &, DataCache::IEnumerationDa *, const org::asam::ods::ApplAttr *,
              org::asam::ods::TS_Value &out, qor::util::file::log::ILog &, const Zelt5::PluginParameters &) {
  out.u.stringVal("x");
  out.flag = 15;
  return true;
}

struct World {
  World() {
    DcPluginLib::BindHostAllocator(oslayer::module::programModule());
    auto *a = model.CreateEntityByBaseName(StringBase(u"A"), StringBase(u"aotest"), 0);
    auto *b = model.CreateEntityByBaseName(StringBase(u"B"), StringBase(u"aosubtest"), 0);
    for (auto *e : {a, b}) {
      e->CreateDerivedAttribute(StringBase(u"id"), StringBase(u"id"));
      e->CreateAttribute(StringBase(u"x"), 8, 0, 1);
    }
    a->CreateRelation(StringBase(u"b"), b, 0, 1, 0);
    a->CreateRelation(StringBase(u"bs"), b, 0, -1, 0);
    b->CreateRelation(StringBase(u"a"), a, 0, 1, 0);
    cache.RegisterEntityAid(1, a);
    cache.RegisterEntityAid(2, b);
    entity = a;
  }
  // Members initialize in declaration order, which this order needs: log takes mask, and cache
  // takes model, parameters and log.
  unsigned mask = 0;
  qor::util::file::log::ILogImp log{nullptr, u"", mask, nullptr};
  Zelt5::PluginParameters parameters;
  suite_testing::kdshost::HostModel model;
  // Entities A and B are registered under aids 1 and 2 in the constructor, so relation paths can
  // resolve to either entity.
  Zelt5::ModelCache cache{nullptr, &model, &parameters, log};
  DataCache::IEntityDa *entity = nullptr;
};

// Swallows only the three exception types the builders throw for refused input; any other
// exception escapes and the fuzzer reports it.
template <class Build>
void Guarded(Build build) {
  try {
    build();
  } catch (const DataCache::cErrCodeDa &) {
  } catch (const DataCache::ToIntMsgDa &) {
  } catch (const org::asam::ods::AoException &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Built on the first input and kept for all later ones.
  static World *world = new World;
  // The first four bytes are two little-endian wildcards: bytes 5F 00 25 00 give single u'_' and
  // any u'%'. Shorter inputs are skipped.
  if (size < 4) return 0;
  const char16_t single = char16_t(data[0] | (data[1] << 8));
  const char16_t any = char16_t(data[2] | (data[3] << 8));
  std::string bytes(reinterpret_cast<const char *>(data + 4), size - 4);
  StringBase decoded = Zelt5::FromUtf8(bytes.c_str());
  // A null decoded text is taken as empty.
  const std::u16string text = decoded.CStr() ? std::u16string(decoded.CStr(), decoded.Length()) : u"";

  const std::u16string translated = Zelt5::TranslateWildcards(text, single, any);
  if (translated.size() != text.size()) __builtin_trap();
  for (size_t i = 0; i < text.size(); ++i) {
    // Single is tested first, so when both wildcards are the same character it must become '?'.
    const char16_t want = text[i] == single ? u'?' : text[i] == any ? u'*' : text[i];
    if (translated[i] != want) __builtin_trap();
  }

  Zelt5::QueryFilterContext context{world->log, world->cache, &AnyValue};
  // Two operators times classic or extended gives four query structures per input.
  for (int32_t op : {0, 10}) {
    for (bool extended : {false, true}) {
      suite_testing::kdshost::HostQueryStructure query;
      // The same text serves as attribute path and as value, so one input reaches both the path
      // reader and the value handling.
      query.Condition(text, op, text.c_str()).Wildcards(single, any);
      query.And().Add(text, op, extended).Value() = text.c_str();
      Guarded([&] {
        org::asam::ods::QueryStructureExt out;
        Zelt5::BuildQueryExtConditions(context, world->entity, query, out);
        if (out.joinSeq.length() > 4) __builtin_trap();  // two conditions of at most two steps
      });
      Guarded([&] {
        org::asam::ods::QueryStructure out;
        Zelt5::BuildQueryStructure(context, world->entity, query, out);
      });
    }
  }
  return 0;
}
