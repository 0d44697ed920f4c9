/*
 * Implements ToData, the bridge from the data cache's requests (count, list and read instances,
 * read and write attribute values and relations, delete, resolve keys) to an ODS server through
 * CORBA. Most read paths split on parameters_->browseMode: in mode 1 the code talks to the
 * server's instance elements and iterators directly, while other modes go through the
 * InstanceQueries object and serve values from each instance's value cache after VerifyInstance.
 * instanceKeys_ maps server ids to PluginInstanceImp objects, so the same server instance is
 * handed out through GetOrCreate on every path. Writes run inside an AutoTransactionObj that is
 * committed only after the server call returns. Server failures are passed either to
 * TranslateServerFailure with a data-cache status or to SwallowServerFailure, after which the
 * method returns a default.
 */
#include "plugins/Zelt5/plugin/data/Zelt5Data.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/internal/Zelt5RelatedInstances.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

constexpr const char *kDataLogSource = "Zelt5Data";
// The largest 32-bit count, used to ask for every reference of an attribute at once.
constexpr int32_t kAll = 0x7FFFFFFF;

using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// Turns a nil CORBA answer into an AoException whose reason names this source and the line, so the
// place of a nil answer can be found in the log.
[[noreturn]] void ThrowNullAnswer(unsigned line) {
  const std::string reason =
      "Server returned unexpected NULL values! (" + std::string(kDataLogSource) + ", " + std::to_string(line) + ")";
  throw ods::AoException(ods::AO_BAD_OPERATION, ods::ERROR, 0, reason.c_str());
}

ILogLine &Traced(ILogLine &line, PluginInstanceImp &instance) {
  return TracePluginInstance(line, instance, static_cast<int64_t>(instance.GetServerId()));
}

// Only Info lines that pass the log's filter are built.
template <class Write>
void InfoLine(qor::util::file::log::ILog &log, unsigned line, unsigned level, Write &&write) {
  ILogOut out = log.Info(kDataLogSource, line, level);
  if (ILogLine *l = out.Line()) write(*l);
}

// Only ASCII letters are upper-cased, so the needle must be written in upper case: "db_Pwd"
// becomes "DB_PWD" and matches "PWD".
bool Contains(const std::u16string &haystack, const char16_t *needle) {
  std::u16string upper = haystack;
  for (char16_t &c : upper) {
    if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
  }
  return upper.find(needle) != std::u16string::npos;
}

// Strips spaces, tabs, CR and LF from both ends: "  a b \r\n" gives "a b", and text made only of
// blanks gives the empty string.
std::u16string Trimmed(const std::u16string &text) {
  const char16_t *blanks = u" \n\r\t";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::u16string::npos) return std::u16string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Copies up to the first zero character, unlike a length-based copy; a string without a buffer
// gives the empty string.
std::u16string ToU16(const qor::kelp::StringBase &text) { return text.CStr() ? std::u16string(text.CStr()) : u""; }

}  // namespace

// Dereferences parameters, modelCache and log to build instanceKeys_, so all three must be
// non-null here.
ToData::ToData(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
               const InstanceQueries &queries)
    : log_(log),
      modelCache_(modelCache),
      instanceKeys_(*parameters, *modelCache, *log),
      parameters_(parameters),
      queries_(&queries) {}

ToData::~ToData() = default;

// A null instance or one made by another plug-in fails the cast and is refused with
// eIllegalInstanceDa.
PluginInstanceImp *ToData::ToPluginInstance(DataCache::IPluginInstanceDa *instance) {
  auto *own = dynamic_cast<PluginInstanceImp *>(instance);
  if (!own) throw DataCache::eIllegalInstanceDa;
  return own;
}

// True only for a non-scalar attribute of value type 9, the type this file reads as references,
// whose inverse is scalar; a null attribute or a missing inverse gives false.
bool ToData::IsChildReference(DataCache::IAttributeDa *attribute) {
  if (!attribute || attribute->GetValueType() != 9 || attribute->IsScalar() != 0) return false;
  DataCache::IAttributeDa *inverse = attribute->GetInverse();
  return inverse && inverse->IsScalar() != 0;
}

// Selects the instance again by its id; no answer, or a first answer that is another object, fails
// with eInterfaceDataErrorDa so cached values are never served for an instance the server no
// longer confirms.
void ToData::VerifyInstance(PluginInstanceImp *instance) {
  const std::vector<DataCache::IPluginInstanceDa *> found = queries_->SelectById(Scope(), instance);
  if (found.empty()) {
    ILogOut out = log_->Error(kDataLogSource, __LINE__);
    if (ILogLine *l = out.Line()) Traced(*l << u"Query for ", *instance) << u" by its id but if wasn't found any more!";
    out = ILogOut();
    throw DataCache::eInterfaceDataErrorDa;
  }
  if (found.front() != instance) {
    log_->Error(kDataLogSource, __LINE__) << u"Query returned wrong instance!";
    throw DataCache::eInterfaceDataErrorDa;
  }
}

// Returns every match unpaged; the caller cuts out its window.
std::vector<DataCache::IPluginInstanceDa *> ToData::QueryInstances(DataCache::IEntityDa *entity,
                                                                   DataCache::IFilterDa *filter) {
  std::vector<DataCache::IPluginInstanceDa *> all;
  try {
    all = queries_->Select(Scope(), entity, filter);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
  return all;
}

// An entity the model cache does not hold, kind 2, and kinds 3 and 4 while
// querySubMatrixAndLocalColumn is off all count as 0 without asking the server; any server failure
// is swallowed and also gives 0.
int32_t ToData::CountInstances(DataCache::IEntityDa *entity, DataCache::IFilterDa *filter) {
  if (!modelCache_->HasEntity(entity)) return 0;
  const int32_t kind = entity->GetKind();
  if (kind == 2) return 0;
  if (!parameters_->querySubMatrixAndLocalColumn && (kind == 3 || kind == 4)) return 0;
  try {
    int32_t count = 0;
    // Without a filter, browse mode 1 counts through a server iterator, which is destroyed once
    // its count is read.
    if (parameters_->browseMode == 1 && !filter) {
      ods::InstanceElementIterator_var iterator = modelCache_->GetApplicationElement(entity)->getInstances("*");
      if (CORBA::is_nil(iterator)) ThrowNullAnswer(__LINE__);
      count = iterator->getCount();
      iterator->destroy();
    } else {
      count = static_cast<int32_t>(queries_->Count(Scope(), entity, filter));
    }
    InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
      TraceEntity(l << u"CountInstance of ", *entity) << u" = " << count;
    });
    return count;
  } catch (...) {
    SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
  }
  return 0;
}

// An entity not in the model is empty, and only start 0 is then accepted.
std::vector<DataCache::IPluginInstanceDa *> ToData::GetInstances(DataCache::IEntityDa *entity,
                                                                 DataCache::IFilterDa *filter, int32_t start,
                                                                 int32_t count) {
  if (!modelCache_->HasEntity(entity)) {
    if (start > 0) throw DataCache::eIllegalPositionDa;
    return {};
  }
  if (parameters_->browseMode != 1 || filter) {
    std::vector<DataCache::IPluginInstanceDa *> all = QueryInstances(entity, filter);
    // Start may equal the result size and then gives nothing: with 10 results, start 8 and count 5
    // take min(10-8, 5) = 2 items, 8 and 9; a count of 0 or less gives an empty window here.
    if (start < 0 || size_t(start) > all.size()) throw DataCache::eIllegalPositionDa;
    const size_t first = size_t(start);
    const size_t wanted = count <= 0 ? 0 : std::min(all.size() - first, size_t(count));
    return std::vector<DataCache::IPluginInstanceDa *>(all.begin() + std::ptrdiff_t(first),
                                                       all.begin() + std::ptrdiff_t(first + wanted));
  }
  ods::InstanceElementIterator_var iterator = modelCache_->GetApplicationElement(entity)->getInstances("*");
  if (CORBA::is_nil(iterator)) throw ods::AoException(ods::AO_NOT_IMPLEMENTED, ods::ERROR, 0, "NIL received");
  // Destroys the server iterator on every way out of this method, and swallows a failing destroy
  // so it cannot replace the result or the exception already under way.
  struct Destroy {
    ods::InstanceElementIterator_ptr it;
    ~Destroy() {
      try {
        it->destroy();
      } catch (...) {
      }
    }
  } destroy{iterator.in()};
  try {
    return InstancesFromIterator(iterator.in(), start, count);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// A count of 0 means up to the end of the iterator: with 5 elements, start 3 and count 4, total is
// min(3+4, 5) = 5 and elements 3 and 4 are returned.
std::vector<DataCache::IPluginInstanceDa *> ToData::InstancesFromIterator(ods::InstanceElementIterator_ptr iterator,
                                                                          int32_t start, int32_t count) {
  std::vector<DataCache::IPluginInstanceDa *> out;
  // 64 bits, so a large window never wraps below the iterator's count.
  int64_t total = iterator->getCount();
  if (count != 0) total = std::min<int64_t>(int64_t(start) + count, total);
  if (total - start <= 0) return out;
  // Fetches total rather than total-start elements because the iterator starts at its beginning:
  // the first start elements are read and dropped.
  ods::InstanceElementSequence_var elements = iterator->nextN(static_cast<int32_t>(total));
  for (int64_t i = start; i < total; ++i) {
    // A short answer is the server's fault: the ORB's bounds failure, never a read past the end.
    if (i >= int64_t(elements->length())) throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    // Elements for which no instance is made are left out, so the result can be shorter than the
    // window.
    if (PluginInstanceImp *made = InstanceFromElement(elements[CORBA::ULong(i)])) out.push_back(made);
  }
  return out;
}

// The entity is found by the application element's name converted from UTF-8, and the key map
// gives back the existing instance for the same entity and id or makes one.
PluginInstanceImp *ToData::InstanceFromElement(ods::InstanceElement_ptr element) {
  if (CORBA::is_nil(element)) ThrowNullAnswer(__LINE__);
  ods::ApplicationElement_var application = element->getApplicationElement();
  if (CORBA::is_nil(application)) ThrowNullAnswer(__LINE__);
  CORBA::String_var name = application->getName();
  const ods::T_LONGLONG id = element->getId();
  DataCache::IEntityDa *entity = modelCache_->GetHostModel()->GetEntity(FromUtf8(name.in()));
  return instanceKeys_.GetOrCreate(entity, InstanceId{id.high, uint32_t(id.low)});
}

// The instance's value cache answers first; only on a miss is the server asked, references and
// plain attributes by different routes.
int32_t ToData::CountValues(DataCache::IPluginInstanceDa *host, DataCache::IAttributeDa *attribute) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  int32_t count = 0;
  if (instance->GetValueCache().GetCount(attribute, count)) return count;
  if (attribute && attribute->GetValueType() == 9) return CountReferences(instance, attribute);
  return CountAttributes(instance, attribute);
}

int32_t ToData::CountAttributes(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute) {
  // Outside browse mode 1 the count comes only from the value cache after the instance is
  // confirmed, 0 when the cache holds nothing for the attribute.
  if (parameters_->browseMode != 1) {
    VerifyInstance(instance);
    int32_t count = 0;
    return instance->GetValueCache().GetCount(attribute, count) ? count : 0;
  }
  // Reads the whole value with getValue just to count it; a null attribute and any server failure
  // end in the swallowed path and give 0.
  try {
    if (!attribute) throw DataCache::eWrongInputDa;
    const qor::kelp::StringBase name = attribute->GetName();
    ods::InstanceElement_ptr element = ToPluginInstance(instance)->GetInstanceElement(*modelCache_);
    ods::NameValueUnit_var value = element->getValue(ToUtf8(name).c_str());
    bool valid = false;
    const int32_t count = Zelt5::CountValues(value.in(), valid, *log_);
    InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
      Traced(l << u"CountAttributes (primitive) ", *instance) << u", Attribute '" << name.CStr() << u"', Count="
                                                              << count;
    });
    return count;
  } catch (...) {
    SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
  }
  return 0;
}

// Counts by reading all references through GetReferencesChecked; a failure is swallowed and leaves
// the count at 0.
int32_t ToData::CountReferences(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute) {
  int32_t count = 0;
  if (instance->GetValueCache().GetCount(attribute, count)) return count;
  try {
    DataCache::ToValueRangeDa request(attribute, 1, kAll);
    GetReferencesChecked(instance, request);
    count = request.Values().Count();
    InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
      TraceAttributeOrNull(Traced(l << u"CountReferences (relations) Instance ", *instance) << u".", attribute)
          << u", Count=" << count;
    });
  } catch (...) {
    SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
  }
  return count;
}

// The value cache answers first; a request without an owning attribute is refused with
// eWrongInputDa.
void ToData::GetValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  if (instance->GetValueCache().GetRange(request)) return;
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (!attribute) throw DataCache::eWrongInputDa;
  if (attribute->GetValueType() == 9) {
    GetReferencesChecked(instance, request);
  } else {
    GetAttributeValues(instance, request);
  }
}

// Wraps the one request as an array of one, so single reads share the batch path of GetAttributes.
void ToData::GetAttributeValues(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request) {
  if (instance->GetValueCache().GetRange(request)) return;
  try {
    DataCache::ToValueRangeDa *one = &request;
    GetAttributes(instance, 1, &one);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// Requests the cache can serve are answered at once, with take chosen by whether the entity keeps
// no cache; value type 0 is skipped, references go one by one, and the remaining plain attributes
// go to the server in a single GetAttributes call.
void ToData::MakeIntern(DataCache::IPluginInstanceDa *host, int32_t number, DataCache::ToValueRangeDa **requests) {
  if (number <= 0) return;
  PluginInstanceImp *instance = ToPluginInstance(host);
  const bool take = instanceKeys_.IsUncachedEntity(instance->GetEntity());
  std::vector<DataCache::ToValueRangeDa *> collected;
  for (int32_t i = 0; i < number; ++i) {
    DataCache::ToValueRangeDa *request = requests[i];
    DataCache::IAttributeDa *attribute = request->GetOwner();
    if (!attribute) throw DataCache::eWrongInputDa;
    const int32_t type = attribute->GetValueType();
    if (type == 0) continue;
    if (instance->GetValueCache().TakeRange(*request, take)) continue;
    if (type == 9) {
      // Relations are read one by one, so a derived class's reading runs.
      GetValues(host, *request);
      continue;
    }
    collected.push_back(request);
  }
  if (!collected.empty()) GetAttributes(instance, int32_t(collected.size()), collected.data());
}

// Outside browse mode 1 the values come from the cache after VerifyInstance; in mode 1 one
// getValueSeq call reads all attributes.
void ToData::GetAttributes(PluginInstanceImp *instance, int32_t number, DataCache::ToValueRangeDa **requests) {
  if (number <= 0) return;
  if (parameters_->browseMode != 1) {
    VerifyInstance(instance);
    for (int32_t i = 0; i < number; ++i) instance->GetValueCache().GetRange(*requests[i]);
    return;
  }
  ods::InstanceElement_ptr element = nullptr;
  try {
    element = ToPluginInstance(instance)->GetInstanceElement(*modelCache_);
    ods::NameSequence names;
    names.length(CORBA::ULong(number));
    // The names are kept as strings so each server answer can be matched back to its request; a
    // request whose name comes back in no answer is left untouched.
    std::vector<qor::kelp::StringBase> owners;
    for (int32_t i = 0; i < number; ++i) {
      DataCache::IAttributeDa *owner = requests[i]->GetOwner();
      if (!owner) throw DataCache::eWrongInputDa;
      owners.push_back(owner->GetName());
      names[CORBA::ULong(i)] = ToUtf8(owners.back()).c_str();
    }
    ods::NameValueUnitSequence_var values = element->getValueSeq(names);
    for (CORBA::ULong v = 0; v < values->length(); ++v) {
      const qor::kelp::StringBase name = FromUtf8(values[v].valName.in());
      for (int32_t i = 0; i < number; ++i) {
        // Exact comparison: a name in another letter case is another attribute.
        if (owners[size_t(i)].Compare(name) != 0) continue;
        bool valid = false;
        NameValueUnitToContainer(values[v], requests[i]->GetStartIndex(), requests[i]->GetCount(),
                                 requests[i]->Values(), valid, *log_);
        break;
      }
    }
    InfoLine(*log_, __LINE__, 1u,
             [&](ILogLine &l) { Traced(l << u"getValueSeq for Instance ", *instance) << u" succeeded!"; });
    return;
  } catch (...) {
    // Any failure of the batch read, a missing owner included, falls back to reading each
    // attribute with its own getValue call, reusing the instance element if it was already
    // fetched.
    log_->Warning(kDataLogSource, __LINE__) << u"getValueSeq failed so we try to receive values by single access (Zelt4 "
                                        u"interface)!";
  }
  try {
    if (!element) element = instance->GetInstanceElement(*modelCache_);
    for (int32_t i = 0; i < number; ++i) {
      DataCache::IAttributeDa *owner = requests[i]->GetOwner();
      if (!owner) throw DataCache::eWrongInputDa;
      const qor::kelp::StringBase name = owner->GetName();
      ods::NameValueUnit_var value = element->getValue(ToUtf8(name).c_str());
      bool valid = false;
      NameValueUnitToContainer(value.in(), requests[i]->GetStartIndex(), requests[i]->GetCount(), requests[i]->Values(),
                               valid, *log_);
      InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
        Traced(l << u"GetAttributes ", *instance) << u"Attribute '" << name.CStr()
                                                  << u"', Count=" << requests[i]->Values().Count();
      });
    }
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// A failure while reading references is swallowed, leaving the request as it was.
void ToData::GetReferencesChecked(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request) {
  if (instance->GetValueCache().GetRange(request)) return;
  try {
    GetReferences(instance, request);
  } catch (...) {
    SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
  }
}

// Outside browse mode 1, an inverse that is missing or cannot be queried leaves only the cache,
// after VerifyInstance.
void ToData::GetReferences(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (!attribute) throw DataCache::eWrongInputDa;
  if (parameters_->browseMode != 1) {
    DataCache::IAttributeDa *inverse = attribute->GetInverse();
    if (!inverse || !IsQueryableReference(*modelCache_, inverse)) {
      VerifyInstance(instance);
      instance->GetValueCache().GetRange(request);
      return;
    }
    int32_t unused = 0;
    DataCache::IEntityDa *target = attribute->GetTargetEntity(unused);
    InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
      TraceAttributeOrNull(TraceAttributeOrNull(Traced(l << u"Create query to retrieve relations for: ", *instance)
                                                    << u".",
                                                attribute)
                               << u"->" << (target ? target->GetName() : qor::kelp::StringBase()).CStr() << u".",
                           inverse);
    });
    // Selects every instance of the target entity that refers to this one through the inverse,
    // stores the full list in the cache and then answers the requested range from it, so later
    // ranges need no new query.
    std::vector<DataCache::IPluginInstanceDa *> related =
        queries_->SelectReferencing(Scope(), target, inverse, instance);
    DataCache::ToValueContainerDa values;
    if (!related.empty()) values.Assign(int(related.size()), related.data());
    instance->GetValueCache().Store(attribute, values);
    instance->GetValueCache().GetRange(request);
    return;
  }
  // In browse mode 1 the related instances come from a server iterator, paged by the request's
  // start and count like InstancesFromIterator; an empty result leaves the request's values
  // untouched.
  ods::InstanceElementIterator_var iterator =
      GetRelatedInstancesIterator(instance->GetInstanceElement(*modelCache_), *attribute);
  if (CORBA::is_nil(iterator)) ThrowNullAnswer(__LINE__);
  struct Destroy {
    ods::InstanceElementIterator_ptr it;
    ~Destroy() {
      try {
        it->destroy();
      } catch (...) {
      }
    }
  } destroy{iterator.in()};
  std::vector<DataCache::IPluginInstanceDa *> related =
      InstancesFromIterator(iterator.in(), request.GetStartIndex(), request.GetCount());
  if (!related.empty()) request.Values().Assign(int(related.size()), related.data());
  InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) {
    TraceAttributeOrNull(Traced(l << u"GetReferences ", *instance) << u".", attribute)
        << u", Count=" << request.GetCount();
  });
}

// Nothing to write returns at once, before any offset check; a start other than 0 is refused with
// eNotImplementedDa.
void ToData::SetAttributes(PluginInstanceImp *instance, DataCache::IAttributeDa *attribute, int32_t start,
                           int32_t count, DataCache::ToValueContainerDa &values) {
  if (values.Count() == 0) return;
  if (start != 0) {
    log_->Warning(kDataLogSource, __LINE__) << u"SetAttributes: Offset != 0 is not implemented!";
    throw DataCache::eNotImplementedDa;
  }
  InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
    TraceAttributeOrNull(Traced(l << u"SetAttributes on ", *instance) << u".", attribute);
  });
  try {
    WriteValueSeq(ToPluginInstance(instance)->GetInstanceElement(*modelCache_), attribute, 0, count, values);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// The checks run in order: an empty value list returns quietly, a non-instance list fails with
// eWrongAttributeTypeDa, and a child reference is skipped unless setInverseReferences is on.
void ToData::SetReferences(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (request.Values().Count() == 0) return;
  // A reference column holds instances; nothing else is ever read as one.
  if (request.Values().Type() != DataCache::eInstanceDa) throw DataCache::eWrongAttributeTypeDa;
  if (!parameters_->setInverseReferences && IsChildReference(attribute)) return;
  PluginInstanceImp *instance = ToPluginInstance(host);
  if (request.GetStartIndex() != 0) {
    // Writing part of a relation list would lose the rest of it: refused,
    // as the attribute writers refuse offsets.
    ILogOut out = log_->Warning(kDataLogSource, __LINE__);
    if (ILogLine *l = out.Line()) {
      TraceAttributeOrNull(Traced(*l << u"SetReferences: (", *instance) << u" -> ", attribute)
          << u") Offset(" << request.GetStartIndex()
          << u") != 0 is not implemented! This could cause problems with n:m Relations!";
    }
    out = ILogOut();
    throw DataCache::eNotImplementedDa;
  }
  try {
    InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
      TraceAttributeOrNull(Traced(l << u"SetReferences ", *instance) << u" to ", attribute);
    });
    CreateRelations(instance->GetInstanceElement(*modelCache_), request);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// Opens a transaction, finds the relation whose name matches the attribute's exactly, and creates
// one relation for each non-null target before a single commit; no matching relation fails with
// eWrongInputDa and leaves the transaction uncommitted.
void ToData::CreateRelations(ods::InstanceElement_ptr element, DataCache::ToValueRangeDa &request) {
  DataCache::IAttributeDa *attribute = request.GetOwner();
  if (!attribute) throw DataCache::eWrongInputDa;
  if (!parameters_->setInverseReferences && IsChildReference(attribute)) return;
  if (request.Values().Type() != DataCache::eInstanceDa) throw DataCache::eWrongAttributeTypeDa;
  AutoTransactionObj transaction(*modelCache_);
  ods::ApplicationElement_var application = element->getApplicationElement();
  if (CORBA::is_nil(application)) ThrowNullAnswer(__LINE__);
  ods::ApplicationRelationSequence_var relations = application->getAllRelations();
  const qor::kelp::StringBase name = attribute->GetName();
  for (CORBA::ULong r = 0; r < relations->length(); ++r) {
    CORBA::String_var relationName = relations[r]->getRelationName();
    if (FromUtf8(relationName.in()).Compare(name) != 0) continue;
    const DataCache::ToValueContainerDa &values = request.Values();
    for (int i = 0; i < values.Count(); ++i) {
      DataCache::IPluginInstanceDa *entry = values.GetId(i);
      if (!entry) continue;
      ods::InstanceElement_ptr target = ToPluginInstance(entry)->GetInstanceElement(*modelCache_);
      InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
        TraceAttributeOrNull(l << u"    InstanceElement.createRelation() to ", attribute);
      });
      element->createRelation(relations[r], target);
    }
    transaction.Commit();
    return;
  }
  throw DataCache::eWrongInputDa;
}

// Builds a one-entry sequence with an empty unit; a value that cannot be converted fails with
// eInterfaceDataErrorDa before any transaction is opened, and the commit follows only a successful
// setValueSeq.
void ToData::WriteValueSeq(ods::InstanceElement_ptr element, DataCache::IAttributeDa *attribute, int32_t, int32_t,
                           const DataCache::ToValueContainerDa &values) {
  ods::NameValueUnitSequence sequence;
  sequence.length(1);
  ods::NameValueUnit &entry = sequence[0];
  entry.unit = CORBA::string_dup("");
  if (!ContainerToTsValue(values, attribute->GetEnumeration(), modelCache_->GetServerAttribute(attribute), entry.value,
                          *log_, *parameters_)) {
    log_->Error(kDataLogSource, __LINE__) << u"Unable to fill Corba Value container to write values to server!";
    throw DataCache::eInterfaceDataErrorDa;
  }
  entry.valName = CORBA::string_dup(ToUtf8(attribute->GetName()).c_str());
  AutoTransactionObj transaction(*modelCache_);
  InfoLine(*log_, __LINE__, 2u, [&](ILogLine &l) {
    TraceAttributeOrNull(l << u"    InstanceElement.setValueSeq() to ", attribute);
  });
  element->setValueSeq(sequence);
  transaction.Commit();
}

// The data object only frames the work; the query object's kind follows the browse mode.
void ToData::GetAttributesByQuery(DataCache::IEntityDa *entity, DataCache::IQueryStructureDa *structure,
                                  const uint32_t &skip, const uint32_t &count, int32_t columnCount,
                                  DataCache::ToQueryResultColumnDa **columns) {
  // A negative column count is passed on as 0.
  try {
    queries_->SelectColumns(Scope(), entity, structure, skip, count, columnCount > 0 ? uint32_t(columnCount) : 0u,
                            columns);
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// An instance not made by this plug-in is ignored; otherwise it is removed on the server inside a
// committed transaction and then dropped from the key map.
void ToData::DeleteInstance(DataCache::IPluginInstanceDa *host) {
  auto *instance = dynamic_cast<PluginInstanceImp *>(host);
  if (!instance) return;
  InfoLine(*log_, __LINE__, 1u, [&](ILogLine &l) { TraceInstance(l << u"Going to delete Instance ", *instance); });
  try {
    ods::ApplicationElement_ptr element = modelCache_->GetApplicationElement(instance->GetEntity());
    AutoTransactionObj transaction(*modelCache_);
    element->removeInstance(ods::T_LONGLONG{instance->GetIid()->high, int32_t(instance->GetIid()->low)}, true);
    transaction.Commit();
    log_->Info(kDataLogSource, __LINE__, 1u) << u"Deleted!";
  } catch (...) {
    TranslateServerFailure(*log_, kDataLogSource, __LINE__,
                           DataCache::ToIntMsgDa(DataCache::eIllegalInstanceDa,
                                                 qor::kelp::StringBase(u"Unable to delete instance on server!")));
  }
  instanceKeys_.Remove(instance);
}

// A null or foreign instance is logged and refused with eIllegalInstanceDa; otherwise the instance
// supplies its own key.
qor::kelp::StringBase ToData::GetPersistentInstanceKey(DataCache::IPluginInstanceDa *host) {
  auto *instance = dynamic_cast<PluginInstanceImp *>(host);
  if (!instance) {
    ILogOut out = log_->Error(kDataLogSource, __LINE__);
    if (ILogLine *l = out.Line()) {
      *l << u"Unable to receive key for ";
      if (host) TraceInstance(*l, *host);
      else *l << u"NULL";
    }
    throw DataCache::eIllegalInstanceDa;
  }
  return instance->GetKey();
}

// The key map answers first; only an unknown key is resolved through the server, and any failure
// there is swallowed and gives a null instance.
DataCache::IPluginInstanceDa *ToData::GetInstanceByPersistentInstanceKey(const qor::kelp::StringBase &key) {
  if (PluginInstanceImp *found = instanceKeys_.Find(key)) return found;
  log_->Info(kDataLogSource, __LINE__, 2u) << u"Key '" << key
                                    << u"' is not stored in key map, so we have to resolve it by the server!";
  try {
    const std::u16string text = ToU16(key);
    // A key longer than two characters that starts with "/[" is read as an ASAM path; its entity
    // is found by the application element's id with the high and low halves joined, so high 1 and
    // low 5 give 0x100000005.
    if (text.size() > 2 && text.compare(0, 2, u"/[") == 0) {
      ods::InstanceElement_var element =
          modelCache_->GetApplicationStructure()->getInstanceByAsamPath(ToUtf8(key).c_str());
      if (CORBA::is_nil(element)) ThrowNullAnswer(__LINE__);
      ods::ApplicationElement_var application = element->getApplicationElement();
      if (CORBA::is_nil(application)) ThrowNullAnswer(__LINE__);
      const ods::T_LONGLONG id = element->getId();
      const ods::T_LONGLONG aid = application->getId();
      DataCache::IEntityDa *entity =
          modelCache_->GetEntityForAid(uint64_t(uint32_t(aid.high)) << 32 | uint64_t(aid.low));
      return instanceKeys_.GetOrCreate(entity, InstanceId{id.high, uint32_t(id.low)});
    }
    // Otherwise the key's name part is tried as an entity name, then as a non-zero decimal
    // application id; anything else fails with eIllegalInstanceDa and names the key and entity in
    // the message.
    const KeyInfo parsed = KeyInfo::Parse(key);
    DataCache::IEntityDa *entity = modelCache_->GetHostModel()->FindEntity(parsed.Name());
    if (!entity) {
      log_->Info(kDataLogSource, __LINE__, 2u) << u"Entity in '" << parsed.Name() << u"' is not entity name! Retry as AID";
      const std::string name = ToUtf8(parsed.Name());
      long long number = 0;
      if (std::sscanf(name.c_str(), "%lld", &number) == 1 && number != 0) {
        const uint64_t aid = uint64_t(number);
        entity = modelCache_->GetEntityForAid((aid >> 32) << 32 | (aid & 0xFFFFFFFFu));
      } else {
        DataCache::ToIntMsgDa status;
        status.Set(kDataLogSource, __LINE__, DataCache::eIllegalInstanceDa)
            << u"key '" << key << u"' contains entity '" << parsed.Name() << u"' that is not known by the model";
        throw status;
      }
    }
    return instanceKeys_.GetOrCreate(entity, InstanceId{parsed.High(), parsed.Low()});
  } catch (...) {
    SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
  }
  return nullptr;
}

void ToData::Commit() {
  log_->Info(kDataLogSource, __LINE__, 2u) << u"ToData::Commit is called";
  modelCache_->CommitTransaction();
}

// Drops the values kept for entities that keep no cache; the key map's instances stay.
void ToData::Refresh() {
  log_->Info(kDataLogSource, __LINE__, 2u) << u"ToData::Refresh is called";
  instanceKeys_.DropUncachedValues();
}

void ToData::RefreshInstance(DataCache::IPluginInstanceDa *host) {
  {
    ILogOut out = log_->Info(kDataLogSource, __LINE__, 2u);
    if (ILogLine *l = out.Line()) {
      *l << u"ToData::RefreshInstance is called for ";
      if (host) TraceInstance(*l, *host);
      else *l << u"NULL";
    }
  }
  // A null or foreign host is logged first and then refused by ToPluginInstance with
  // eIllegalInstanceDa.
  ToPluginInstance(host)->GetValueCache().Clear();
}

// Splits the parameter at ";" and each item at its first "=", trims both parts and sends them to
// the session: "USER = u;PWD=p" sets USER to "u" and PWD to "p"; an item the tokenizer gives no
// name or no rest for is skipped.
void ToData::SetInitContextParameters() {
  if (parameters_->contextParameter.empty()) return;
  Tokenizer items(parameters_->contextParameter);
  while (const std::u16string *item = items.NextToken(u";", u";")) {
    Tokenizer parts(*item);
    const std::u16string *first = parts.NextToken(u"=", u"=");
    if (!first) continue;
    const std::u16string name = Trimmed(*first);
    const std::u16string *rest = parts.NextToken(u"", u"");
    if (!rest) continue;
    const std::u16string value = Trimmed(*rest);
    // Each item has its own try, so a server failure on one item is swallowed and the following
    // items are still sent.
    try {
      // Credentials reach the server unchanged but never a log in the clear.
      const bool secret = Contains(name, u"PASSWORD") || Contains(name, u"PWD") || Contains(name, u"TOKEN");
      log_->Info(kDataLogSource, __LINE__, 0u) << u"SetInitContextParameters calls AoSession.setContextString('" << name
                                        << u"','" << (secret ? MaskedSecret(value) : value) << u"'";
      modelCache_->GetSession()->setContextString(ToUtf8(qor::kelp::StringBase(name.c_str())).c_str(),
                                                  ToUtf8(qor::kelp::StringBase(value.c_str())).c_str());
    } catch (...) {
      SwallowServerFailure(*log_, kDataLogSource, __LINE__, false);
    }
  }
}

}  // namespace Zelt5
