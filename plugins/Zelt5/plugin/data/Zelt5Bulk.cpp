// plugins/Zelt5/plugin/data/Zelt5Bulk.cpp - whole local columns cached per instance.
#include "plugins/Zelt5/plugin/data/Zelt5Bulk.h"

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5BenchTimer.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

constexpr const char *kSource = "Zelt5Bulk";
constexpr const char *kDashes = "---------------------------------------------------------";

using qor::kelp::StringBase;
using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// Appends the instance's trace text, with the server id of its instance, to a log line.
ILogLine &Traced(ILogLine &line, PluginInstanceImp &instance) {
  return TracePluginInstance(line, instance, static_cast<int64_t>(instance.GetServerId()));
}

// Which of the column's attributes a server answer fills.
struct BulkTargets {
  // Slot compares against values without a null check, so values must be set before any answer is
  // filled.
  DataCache::IAttributeDa *values = nullptr;
  DataCache::IAttributeDa *flags = nullptr;           // null: not asked for
  DataCache::IAttributeDa *generation = nullptr;      // null: not asked for
  DataCache::IAttributeDa *representation = nullptr;  // null: not asked for
  // The containers that collect the answers for values, flags, generation and representation, in
  // that order.
  DataCache::ToValueContainerDa v, f, g, r;

  // An answer whose name matches no requested attribute gives null and is dropped.
  DataCache::ToValueContainerDa *Slot(const StringBase &name) {
    // The server may answer in another letter case.
    if (name.CompareNoCase(values->Name()) == 0) return &v;
    if (flags && name.CompareNoCase(flags->Name()) == 0) return &f;
    if (generation && name.CompareNoCase(generation->Name()) == 0) return &g;
    if (representation && name.CompareNoCase(representation->Name()) == 0) return &r;
    return nullptr;
  }
  // Routes one server answer to its container by name; the validity flag from the conversion is
  // not used.
  void Fill(const ods::NameValueUnit &unit, qor::util::file::log::ILog &log) {
    DataCache::ToValueContainerDa *slot = Slot(FromUtf8(unit.valName.in()));
    if (!slot) return;
    bool valid = false;
    NameValueUnitToContainer(unit, 0, kAllValues, *slot, valid, log);
  }
};

}  // namespace

// Representation codes 10 and 11 count as calibrated; every other code, and -1 for unknown, does
// not.
bool IsCalibratedRepresentation(int32_t representation) { return representation == 10 || representation == 11; }

// Only exactly three doubles are changed. For example, (2, 3, 0.5) becomes (1, 1.5), and the third
// value is cut off by Truncate(2).
void RecalculateGenerationParameters(DataCache::ToValueContainerDa &g, int32_t representation,
                                     qor::util::file::log::ILog &log, const char *source, unsigned line) {
  if (!IsCalibratedRepresentation(representation)) return;
  if (g.Count() != 3 || g.Type() != DataCache::eF64Da) return;
  auto *p = static_cast<double *>(g.Data());
  const double a = p[0] * p[2];
  const double b = p[1] * p[2];
  log.Warning(source, line) << u"GetValues: Recalculate generation parameters " << p[0] << u", " << p[1] << u", "
                            << p[2] << u" -> " << a << u", " << b;
  p[0] = a;
  p[1] = b;
  g.Truncate(2);
}

ToBulk::ToBulk(ModelCache *modelCache, PluginParameters *parameters, qor::util::file::log::ILog *log,
               const InstanceQueries &queries)
    : ToData(modelCache, parameters, log, queries), bulkLog_(log), bulkParameters_(parameters), bulkModelCache_(modelCache) {}

// The summary of bulk reads is written only when call benchmarking is on.
ToBulk::~ToBulk() {
  if (!bulkParameters_->benchmarkCalls) return;
  bulkLog_->Warning(kSource, __LINE__) << kDashes;
  bulkLog_->Warning(kSource, __LINE__) << u"AccessServerBulk  : " << bulkSeconds_ << u" s (count: " << bulkCalls_
                                       << u")";
  bulkLog_->Warning(kSource, __LINE__) << kDashes;
}

// On a miss, values, flags, generation parameters and representation are read in one pass. They
// are stored in the instance's value cache, and later calls are served from there.
DataCache::ToValueContainerDa &ToBulk::FillBulkDataCache_(PluginInstanceImp *instance) {
  DataCache::IEntityDa *entity = instance->GetEntity();
  DataCache::IAttributeDa *valuesAttr = entity->LookupBaseAttribute(StringBase(u"values"));
  ValueCache &cache = instance->GetValueCache();
  // A cached "values" means the whole set was read before, so no server call is made.
  if (cache.Contains(valuesAttr)) return cache.Get(valuesAttr);

  BulkTargets t;
  t.values = valuesAttr;
  DataCache::IAttributeDa *flagsAttr = entity->FindAttributeByBaseName(StringBase(u"flags"));
  DataCache::IAttributeDa *genAttr = entity->FindAttributeByBaseName(StringBase(u"generation_parameters"));
  // With ignoreValueFlags the flags are not requested, yet an empty flags container is still
  // stored below.
  if (flagsAttr && !bulkParameters_->ignoreValueFlags) t.flags = flagsAttr;
  t.generation = genAttr;
  // The parameters mean what the representation says: read it along unless cached.
  DataCache::IAttributeDa *reprAttr =
      genAttr ? entity->FindAttributeByBaseName(StringBase(u"sequence_representation")) : nullptr;
  // The representation is read only alongside generation parameters, and only if it is not already
  // cached.
  if (reprAttr && !cache.Contains(reprAttr)) t.representation = reprAttr;

  {
    ILogOut out = bulkLog_->Info(kSource, __LINE__, 1u);
    if (ILogLine *l = out.Line()) Traced(*l << u"ToBulk::FillBulkDataCache_: Get bulk of ", *instance);
  }
  // Times everything up to the return, including the server calls; the call is counted even when
  // it fails.
  BenchTimer timer(bulkParameters_->benchmarkCalls ? &bulkSeconds_ : nullptr);
  ++bulkCalls_;

  ods::InstanceElement_ptr element = nullptr;
  try {
    element = instance->GetInstanceElement(*bulkModelCache_);
  } catch (...) {
    // A failure to get the server element goes to TranslateServerFailure with
    // eInterfaceDataErrorDa.
    TranslateServerFailure(*bulkLog_, kSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }

  // Fixes the request order; null entries (not asked for) are skipped in both read paths.
  DataCache::IAttributeDa *const order[] = {t.values, t.flags, t.generation, t.representation};
  // The batched getValueSeq path is used only when useGetValueSeqForLc is set.
  bool single = !bulkParameters_->useGetValueSeqForLc;
  if (!single) {
    // Stays true until every answer is unpacked, so a failure anywhere in the batched read
    // switches to one getValue per attribute.
    bool pending = true;
    try {
      {
        ILogOut out = bulkLog_->Info(kSource, __LINE__, 2u);
        if (ILogLine *l = out.Line()) {
          Traced(*l << u"ToBulk::FillBulkDataCache_: Get attributes of ", *instance) << u" by getValueSeq call";
        }
      }
      ods::NameSequence names;
      for (DataCache::IAttributeDa *a : order) {
        if (!a) continue;
        const CORBA::ULong n = names.length();
        names.length(n + 1);
        names[n] = ToUtf8(a->GetName()).c_str();
      }
      // One server call for every requested name; each answer is routed by its name, whatever its
      // position.
      ods::NameValueUnitSequence_var result = element->getValueSeq(names);
      for (CORBA::ULong i = 0; i < result->length(); ++i) t.Fill(result[i], *bulkLog_);
      pending = false;
    } catch (...) {
      SwallowServerFailure(*bulkLog_, kSource, __LINE__, false);
      if (pending) {
        ILogOut out = bulkLog_->Warning(kSource, __LINE__);
        if (ILogLine *l = out.Line()) {
          Traced(*l << u"ToBulk::FillBulkDataCache_: Retrieving values/flags/generattion_parameters of ", *instance)
              << u" failed with getValueSeq so we retry with getValue";
        }
        single = true;
      }
    }
  }
  // A server that refused the values has answered: the column is read, and
  // empty. One that could not be reached has not: nothing is kept, so the
  // next request reads the column once the server is back.
  bool unreachable = false;
  // Each attribute is read on its own, so a refused flags or representation read does not lose the
  // values.
  if (single) {
    for (DataCache::IAttributeDa *a : order) {
      if (!a) continue;
      try {
        ods::NameValueUnit_var unit =
            element->getValue(ToUtf8(a->GetName()).c_str());
        t.Fill(unit.in(), *bulkLog_);
      } catch (...) {
        try {
          // Rethrown only to classify the failure. A CORBA::SystemException on the values read
          // marks the server as unreachable, while any other failure counts as a refusal and
          // leaves that container empty.
          throw;
        } catch (const CORBA::SystemException &) {
          if (a == t.values) unreachable = true;
        } catch (...) {
        }
        SwallowServerFailure(*bulkLog_, kSource, __LINE__, false);
      }
    }
  }
  // Thrown before anything is stored, so the cache keeps no empty column for an unreachable
  // server.
  if (unreachable) throw DataCache::eInterfaceDataErrorDa;

  // Values and flags are stored even when empty, which marks them as read; the representation is
  // stored only when the server gave one.
  cache.Store(valuesAttr, t.v);
  if (flagsAttr) cache.Store(flagsAttr, t.f);
  if (t.representation && t.r.Count() > 0) cache.Store(t.representation, t.r);
  if (genAttr) {
    int32_t representation = -1;
    if (reprAttr) {
      DataCache::ToValueContainerDa known;
      // The representation comes from the cache: either the one just stored or one cached earlier.
      // It stays -1 when it is missing or not an integer, and then the parameters are stored as
      // read.
      if (cache.GetAll(reprAttr, known) && known.Count() > 0 &&
          (known.Type() == DataCache::eI32Da || known.Type() == DataCache::eI16Da)) {
        representation = known.GetLong(0);
      }
    }
    RecalculateGenerationParameters(t.g, representation, *bulkLog_, kSource, __LINE__);
    cache.Store(genAttr, t.g);
  }
  // The reference points into the instance's value cache.
  return cache.Get(valuesAttr);
}

void ToBulk::GetBulkValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  const DataCache::ToValueContainerDa &values = FillBulkDataCache_(instance);
  const int start = request.GetStartIndex();
  // A start equal to the count is allowed and gives an empty window. For 100 values, start 100
  // passes and 101 throws eIllegalPositionDa.
  if (start > values.Count()) throw DataCache::eIllegalPositionDa;
  values.GetRange(start, request.GetCount(), request.Values());
}

DataCache::cValTypDa ToBulk::GetBulkValueType(DataCache::IPluginInstanceDa *host) {
  return FillBulkDataCache_(ToPluginInstance(host)).Type();
}

int32_t ToBulk::GetBulkValueCount(DataCache::IPluginInstanceDa *host) {
  return FillBulkDataCache_(ToPluginInstance(host)).Count();
}

uint32_t ToBulk::GetBulkAttributeCount(DataCache::IPluginInstanceDa *host, DataCache::IAttributeDa *attribute) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  // Fills first, so flags and generation parameters are cached before the count is asked for; an
  // attribute that is not cached counts 0.
  FillBulkDataCache_(instance);
  int32_t count = 0;
  return instance->GetValueCache().GetCount(attribute, count) ? uint32_t(count) : 0u;
}

bool ToBulk::GetBulkAttributeValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  PluginInstanceImp *instance = ToPluginInstance(host);
  FillBulkDataCache_(instance);
  ValueCache &cache = instance->GetValueCache();
  int32_t count = 0;
  if (!cache.GetCount(request.GetOwner(), count)) return false;
  // Same rule as for values: start equal to the cached count passes, and anything beyond it
  // throws.
  if (request.GetStartIndex() > count) throw DataCache::eIllegalPositionDa;
  return cache.GetRange(request);
}

// The value-matrix path.

namespace {

constexpr const char *kVmSource = "Zelt5Bulk_ValueMatrix";

// Splits the 64-bit entity id into two 32-bit halves. For example, 0x100000002 gives high 1 and
// low 2.
ods::ElemId ElemIdOf(uint64_t aid, int32_t high, uint32_t low) {
  ods::ElemId id;
  id.aid.high = ods::T_LONG(uint32_t(aid >> 32));
  id.aid.low = ods::T_LONG(uint32_t(aid));
  id.iid.high = high;
  id.iid.low = ods::T_LONG(low);
  return id;
}

// Every matrix a window opened is given back to the server; a server that
// cannot destroy it costs a line, never the window.
struct OpenedMatrix {
  // The destructor body runs before this member is destroyed, so destroy() reaches the server
  // before the reference is released.
  ods::ValueMatrix_var matrix;  // released after the destroy below
  qor::util::file::log::ILog &log;
  // A nil matrix has nothing to destroy. Failures of destroy or of its logging are swallowed, so
  // unwinding through this object never throws again.
  ~OpenedMatrix() {
    if (CORBA::is_nil(matrix)) return;
    try {
      matrix->destroy();
    } catch (...) {
      try {
        SwallowServerFailure(log, kVmSource, __LINE__, true);
      } catch (...) {
      }
    }
  }
};

}  // namespace

ToBulk_ValueMatrx::ToBulk_ValueMatrx(ModelCache *modelCache, PluginParameters *parameters,
                                     qor::util::file::log::ILog *log, const InstanceQueries &queries)
    : ToBulk(modelCache, parameters, log, queries), vmLog_(log), vmParameters_(parameters), vmModelCache_(modelCache) {}

ToBulk_ValueMatrx::~ToBulk_ValueMatrx() {
  if (!vmParameters_->benchmarkCalls) return;
  vmLog_->Warning(kVmSource, __LINE__) << kDashes;
  vmLog_->Warning(kVmSource, __LINE__) << u"AccessServerBulk(VM): " << vmSeconds_ << u" s (count: " << vmCalls_
                                       << u")";
  vmLog_->Warning(kVmSource, __LINE__) << kDashes;
}

// Zero or a negative setting gives 0, meaning off; a positive one is the block size.
int32_t ToBulk_ValueMatrx::ValueMatrixMode() const {
  return vmParameters_->valueMatrixMode > 0 ? vmParameters_->valueMatrixMode : 0;
}

// A non-string attribute, or no maxstringsize, gets the mode itself, which is 0 when off;
// ReadWindow raises that to 1.
uint32_t ToBulk_ValueMatrx::BlockSize(DataCache::IAttributeDa *attribute) const {
  const uint32_t mode = uint32_t(ValueMatrixMode());
  const uint32_t maxString = vmParameters_->maxStringSize > 0 ? uint32_t(vmParameters_->maxStringSize) : 0u;
  if (!attribute || attribute->GetValueType() != DataCache::eStringDa || maxString == 0) return mode;
  // 64 bits: a large block size times 8 must not wrap to a small block.
  uint64_t t = uint64_t(mode) * 8u / maxString;
  // For example, mode 1000 and maxstringsize 200 give 1000 * 8 / 200 = 40 strings per block,
  // clamped between 1 and the mode.
  if (t < 1) t = 1;
  return uint32_t(std::min<uint64_t>(t, mode));
}

// Follows the column's submatrix relation with getRelInst and takes the first related submatrix.
// It builds that submatrix's id from its target entity's aid, and asks the server for its value
// matrix.
ods::ValueMatrix_ptr ToBulk_ValueMatrx::OpenValueMatrix(PluginInstanceImp *instance) {
  try {
    DataCache::IEntityDa *entity = instance->GetEntity();
    const ods::ElemId column = ElemIdOf(vmModelCache_->GetAid(entity), instance->GetIid()->high,
                                        instance->GetIid()->low);
    DataCache::IAttributeDa *submatrix = entity->FindAttributeByBaseName(StringBase(u"submatrix"));
    if (!submatrix) {
      vmLog_->Error(kVmSource, __LINE__) << u"Unable to retriev submatrix related to localcolumn!";
      throw DataCache::eInterfaceDataErrorDa;
    }
    ods::S_LONGLONG_var ids =
        vmModelCache_->GetApplElemAccess()->getRelInst(column, ToUtf8(submatrix->GetName()).c_str());
    if (ids->length() == 0) {
      vmLog_->Error(kVmSource, __LINE__) << u"local column has no related !";
      throw DataCache::eInterfaceDataErrorDa;
    }
    int32_t unused = 0;
    // GetTargetEntity's out value is not used.
    ods::ElemId matrix =
        ElemIdOf(vmModelCache_->GetAid(submatrix->GetTargetEntity(unused)), ids[0].high, uint32_t(ids[0].low));
    return vmModelCache_->GetApplElemAccess()->getValueMatrix(matrix);
  } catch (...) {
    TranslateServerFailure(*vmLog_, kVmSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// Each call is counted and timed, and it reads the parameters from the server again rather than
// reusing the cache.
void ToBulk_ValueMatrx::FillGenerationParameters(PluginInstanceImp *instance) {
  BenchTimer timer(vmParameters_->benchmarkCalls ? &vmSeconds_ : nullptr);
  ++vmCalls_;
  DataCache::IEntityDa *entity = instance->GetEntity();
  DataCache::IAttributeDa *genAttr = entity->FindAttributeByBaseName(StringBase(u"generation_parameters"));
  if (!genAttr) return;
  DataCache::IAttributeDa *reprAttr = entity->FindAttributeByBaseName(StringBase(u"sequence_representation"));
  DataCache::ToValueContainerDa g;
  int32_t representation = -1;
  try {
    ods::InstanceElement_ptr element = instance->GetInstanceElement(*vmModelCache_);
    ods::NameValueUnit_var unit = element->getValue(ToUtf8(genAttr->GetName()).c_str());
    bool valid = false;
    NameValueUnitToContainer(unit.in(), 0, kAllValues, g, valid, *vmLog_);
    if (g.Count() == 3 && reprAttr) {
      // Only three numbers can be calibrated ones; the representation tells.
      DataCache::ToValueContainerDa r;
      // A cached representation is used first; the server is asked only on a cache miss.
      if (!instance->GetValueCache().GetAll(reprAttr, r)) {
        ods::NameValueUnit_var read = element->getValue(ToUtf8(reprAttr->GetName()).c_str());
        NameValueUnitToContainer(read.in(), 0, kAllValues, r, valid, *vmLog_);
      }
      if (r.Count() > 0 && (r.Type() == DataCache::eI32Da || r.Type() == DataCache::eI16Da)) {
        representation = r.GetLong(0);
      }
    }
  } catch (...) {
    // A failed read is logged, and whatever was read so far, possibly nothing, is still stored
    // below.
    SwallowServerFailure(*vmLog_, kVmSource, __LINE__, false);
  }
  // The representation stays -1 unless exactly three parameters were read, so other counts are
  // stored unchanged.
  RecalculateGenerationParameters(g, representation, *vmLog_, kVmSource, __LINE__);
  instance->GetValueCache().Store(genAttr, g);
}

// Looks up the column's name, finds the value-matrix column of that name, and reads the requested
// window in blocks of BlockSize values.
void ToBulk_ValueMatrx::ReadWindow(PluginInstanceImp *instance, DataCache::ToValueRangeDa &request) {
  DataCache::IEntityDa *entity = instance->GetEntity();
  DataCache::ToValueRangeDa nameRequest(entity->LookupBaseAttribute(StringBase(u"name")), 1, kAllValues);
  GetValues(instance, nameRequest);
  const StringBase name = nameRequest.Values().GetString(0);

  // The matrix is destroyed on every exit from here, including the throws below.
  OpenedMatrix opened{OpenValueMatrix(instance), *vmLog_};
  ods::ValueMatrix_ptr matrix = opened.matrix.in();
  ods::ColumnSequence_var columns = matrix->getColumns(ToUtf8(name).c_str());
  if (columns->length() == 0) {
    vmLog_->Error(kVmSource, __LINE__)
        << u"Unable to retrieve column from valuematrix that relates to given localcolumn!";
    throw DataCache::eInterfaceDataErrorDa;
  }
  ods::Column_ptr column = columns[0];
  // A negative row count is treated as zero rows.
  const int64_t rows = std::max<int64_t>(0, matrix->getRowCount());
  const int64_t start = request.GetStartIndex();
  if (start > rows) {
    vmLog_->Error(kVmSource, __LINE__) << u"Should skip more than available!";
    throw DataCache::eIllegalPositionDa;
  }
  // For example, count 1000, 2500 rows and start 2000 give n = 500; start equal to rows gives 0,
  // and the request is left as it was.
  const int64_t n = std::min<int64_t>(request.GetCount(), rows - start);
  if (n <= 0) return;
  const int64_t block = std::max<int64_t>(1, BlockSize(request.GetOwner()));
  // The first block goes straight into the request's container; when it covers the whole window,
  // no copy is made.
  const int64_t first = std::min(n, block);
  ods::TS_ValueSeq_var seq = matrix->getValueVector(column, ods::T_LONG(start), ods::T_LONG(first));
  if (!TsUnionSeqToContainer(seq->u, request.Values(), *vmLog_)) {
    vmLog_->Error(kVmSource, __LINE__) << u"Unable to fill getValueVector to container!";
    throw DataCache::eInterfaceDataErrorDa;
  }
  if (n == first) return;
  // The window's container is sized n, and each block is written at its offset. With n = 500 and
  // block 200, the reads start at 0, 200 and 400, and the last one reads 100 values.
  DataCache::ToValueContainerDa all;
  all.BeginFill(request.Values().Type(), int(n));
  all.EndFill(int(n));
  all.WriteAt(0, request.Values());
  for (int64_t offset = first; offset < n;) {
    const int64_t c = std::min(n - offset, block);
    seq = matrix->getValueVector(column, ods::T_LONG(start + offset), ods::T_LONG(c));
    // A block of another shape than the first is the server's fault, not a short window.
    if (!TsUnionSeqToContainer(seq->u, request.Values(), *vmLog_) || request.Values().Count() != int(c)) {
      vmLog_->Error(kVmSource, __LINE__) << u"Unable to fill getValueVector to container!";
      throw DataCache::eInterfaceDataErrorDa;
    }
    all.WriteAt(int(offset), request.Values());
    offset += c;
  }
  // The request ends up holding the whole window.
  request.Values().Swap(all);
}

void ToBulk_ValueMatrx::GetBulkValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  // Mode 0 uses the whole-column cache of ToBulk.
  if (ValueMatrixMode() == 0) return ToBulk::GetBulkValues(host, request);
  PluginInstanceImp *instance = ToPluginInstance(host);
  try {
    ReadWindow(instance, request);
  } catch (...) {
    TranslateServerFailure(*vmLog_, kVmSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

// The type comes from the measurement quantity's datatype, not from reading values. If either is
// missing, an Error line is written and eF64Da is returned.
DataCache::cValTypDa ToBulk_ValueMatrx::GetBulkValueType(DataCache::IPluginInstanceDa *host) {
  if (ValueMatrixMode() == 0) return ToBulk::GetBulkValueType(host);
  PluginInstanceImp *instance = ToPluginInstance(host);
  DataCache::ToValueRangeDa quantity(
      instance->GetEntity()->LookupBaseAttribute(StringBase(u"measurement_quantity")), 1, kAllValues);
  GetValues(instance, quantity);
  DataCache::IPluginInstanceDa *mq = quantity.Values().Count() > 0 ? quantity.Values().GetId(0) : nullptr;
  if (!mq) {
    vmLog_->Error(kVmSource, __LINE__) << u"Unable to retriev measurementquantity that relates to this localcolumn!";
    return DataCache::eF64Da;
  }
  DataCache::IAttributeDa *dtAttr = mq->GetEntity()->LookupBaseAttribute(StringBase(u"datatype"));
  DataCache::ToValueRangeDa datatype(dtAttr, 1, kAllValues);
  GetValues(mq, datatype);
  if (datatype.Values().Count() == 0) {
    vmLog_->Error(kVmSource, __LINE__) << u"Unable to retrieve datatype that relates to this localcolumn!";
    return DataCache::eF64Da;
  }
  StringBase text;
  if (datatype.Values().Type() == DataCache::eStringDa) {
    text = datatype.Values().GetString(0);
  } else if (DataCache::IEnumerationDa *enumeration = dtAttr->GetEnumeration()) {
    text = enumeration->GetItemName(datatype.Values().GetLong(0));
  }
  DataCache::cValTypDa type;
  // Boolean and the two complex types are mapped here; every other name goes through
  // ValTypFromOdsTypeName before being turned into its sequence type.
  if (text.CompareNoCase(u"DT_BOOLEAN") == 0) type = DataCache::eI16Da;
  else if (text.CompareNoCase(u"DT_COMPLEX") == 0) type = DataCache::eF32Da;
  else if (text.CompareNoCase(u"DT_DCOMPLEX") == 0) type = DataCache::eF64Da;
  else type = DataCache::ValTypFromOdsTypeName(text);
  return DataCache::SequenceValTyp(type);
}

int32_t ToBulk_ValueMatrx::GetBulkValueCount(DataCache::IPluginInstanceDa *host) {
  if (ValueMatrixMode() == 0) return ToBulk::GetBulkValueCount(host);
  PluginInstanceImp *instance = ToPluginInstance(host);
  try {
    // Opens and destroys a matrix on every call just to read its row count.
    OpenedMatrix opened{OpenValueMatrix(instance), *vmLog_};
    return opened.matrix->getRowCount();
  } catch (...) {
    TranslateServerFailure(*vmLog_, kVmSource, __LINE__, DataCache::eInterfaceDataErrorDa);
  }
}

uint32_t ToBulk_ValueMatrx::GetBulkAttributeCount(DataCache::IPluginInstanceDa *host,
                                                  DataCache::IAttributeDa *attribute) {
  if (ValueMatrixMode() == 0) return ToBulk::GetBulkAttributeCount(host, attribute);
  PluginInstanceImp *instance = ToPluginInstance(host);
  // In matrix mode only the generation parameters are read and cached, so other attributes count 0
  // unless something else cached them.
  FillGenerationParameters(instance);
  int32_t count = 0;
  return instance->GetValueCache().GetCount(attribute, count) ? uint32_t(count) : 0u;
}

bool ToBulk_ValueMatrx::GetBulkAttributeValues(DataCache::IPluginInstanceDa *host, DataCache::ToValueRangeDa &request) {
  if (ValueMatrixMode() == 0) return ToBulk::GetBulkAttributeValues(host, request);
  PluginInstanceImp *instance = ToPluginInstance(host);
  FillGenerationParameters(instance);
  return instance->GetValueCache().GetRange(request);
}

}  // namespace Zelt5
