// plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.cpp - the plug-in information context.
#include "plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h"

#include <cwctype>
#include <limits>
#include <string>
#include <utility>

#include "plugins/Zelt5/plugin/connect/Zelt5AuthToken.h"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5ClientInfo.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace Zelt5 {

// The checks run from the highest bit down, so the highest level wins: a mask of 5 has bit 2 set
// and gives 3, a mask of 3 gives 2, and a mask of 8 gives 0 because only bits 0 to 2 are read.
int32_t InfoMaskToDebugLevel(unsigned mask) {
  if (mask & 4u) return 3;
  if (mask & 2u) return 2;
  return int32_t(mask & 1u);
}

int32_t InfoMaskToDebugLevel(qor::util::file::log::ILogAdmin &log) { return InfoMaskToDebugLevel(log.GetInfoMask()); }

// Parses the digits by hand, so text such as "12abc" gives 12 and "  -2" gives 2 negated in
// unsigned arithmetic, 4294967294; a null text pointer gives 0.
uint32_t DebugLevelFromText(const qor::kelp::StringBase &text) {
  const char16_t *p = text.CStr();
  if (!p) return 0;
  while (*p && std::iswspace(wint_t(*p))) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  uint64_t value = 0;
  bool overflow = false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + uint64_t(*p - u'0');
    // Once the value passes the 32-bit limit it is held at that limit, so each later digit
    // computes at most limit*10+9, which still fits in 64 bits; "5000000000" therefore ends as the
    // largest value.
    if (value > std::numeric_limits<uint32_t>::max()) {
      overflow = true;
      value = std::numeric_limits<uint32_t>::max();
    }
  }
  if (overflow) return std::numeric_limits<uint32_t>::max();
  return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

const char16_t *CacheMeasurementModeText(int32_t mode) {
  static const char16_t *const names[] = {u"no", u"metaonly", u"byquery", u"byvaluematrix", u"bydatatypequery"};
  // Any mode outside 0 to 4, negative ones included, gives the empty text and never indexes the
  // table.
  return mode >= 0 && mode < 5 ? names[mode] : u"";
}

qor::kelp::StringBase CacheMeasurementModeName(const PluginParameters &parameters) {
  return qor::kelp::StringBase(CacheMeasurementModeText(parameters.cacheMeasurement));
}

namespace {

constexpr const char *kContextInfoImpSource = "Zelt5ContextInfoImp";

// The order of List.
const char16_t *const kListOrder[] = {u"DEBUGLEVEL",       u"ERRORCOUNT",  u"WARNINGCOUNT", u"SESSIONIOR",
                                      u"TOOLFOLDER",       u"CACHEMEASUREMENT", u"ODS_LOGFILE", u"AID",
                                      u"SERVERVERSION",    u"ATTRUNITIDS"};
// The order Get compares the names in.
enum Variable {
  // Each enumerator is the index of the same name in kGetOrder, and kVarUnknown is also the
  // table's length, so the enum and the table must change together.
  kVarErrorCount,
  kVarWarningCount,
  kVarDebugLevel,
  kVarSessionIor,
  kVarToolFolder,
  kVarCacheMeasurement,
  kVarOdsLogFile,
  kVarAid,
  kVarServerVersion,
  kVarAttrUnitIds,
  kVarUnknown
};
const char16_t *const kGetOrder[] = {u"ERRORCOUNT", u"WARNINGCOUNT",     u"DEBUGLEVEL",  u"SESSIONIOR",
                                     u"TOOLFOLDER", u"CACHEMEASUREMENT", u"ODS_LOGFILE", u"AID",
                                     u"SERVERVERSION", u"ATTRUNITIDS"};

// Compares the name against the table in order, ignoring letter case, so "debuglevel" and
// "DEBUGLEVEL" both map to kVarDebugLevel; a name matching nothing gives kVarUnknown.
Variable VariableOf(const qor::kelp::StringBase &name) {
  for (int i = 0; i < kVarUnknown; ++i) {
    if (name.CompareNoCase(kGetOrder[i]) == 0) return Variable(i);
  }
  return kVarUnknown;
}

// Copies by the stored length, so a string without a buffer becomes the empty string rather than a
// null pointer.
std::u16string Text(const qor::kelp::StringBase &s) {
  return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string();
}

}  // namespace

// Picks the bench entry of this operation by its numeric value and passes its seconds only when
// the bench is enabled, so timing is collected only while measuring is switched on; the call count
// is passed either way.
template <class Body>
void ContextInfoImp::Frame(ContextOperation op, const char16_t *text, Body &&body) {
  PluginBench &bench = device_->GetBench();
  PluginBench::Pair &entry = bench.context[int(op)];
  RunContextCall(*log_, entry.count, bench.enabled ? &entry.seconds : nullptr, op, text, std::forward<Body>(body));
}

void ContextInfoImp::List(DataCache::ToValueContainerDa &names) {
  Frame(ContextOperation::kList, u"ContextInfoImp::List", [&] {
    // The 10 must match the entries of kListOrder: the array is filled from it index by index.
    qor::kelp::StringBase list[10];
    for (int i = 0; i < 10; ++i) list[i] = qor::kelp::StringBase(kListOrder[i]);
    names.Assign(10, list);
  });
}

// Every value is read from the live log, connection, parameters or model cache at the time of the
// call, so two Gets can return different numbers.
void ContextInfoImp::Get(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kGet, u"ContextInfoImp::Get", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      const qor::kelp::StringBase name = entry.GetName();
      log_->Info(kContextInfoImpSource, __LINE__, 2u) << u"  Get('" << name << u"')";
      DataCache::ToValueContainerDa &value = entry.Values();
      switch (VariableOf(name)) {
        case kVarErrorCount:
          value = int32_t(uint32_t(log_->GetErrorCount()));
          break;
        case kVarWarningCount:
          value = int32_t(uint32_t(log_->GetWarningCount()));
          break;
        case kVarDebugLevel:
          value = InfoMaskToDebugLevel(*log_);
          break;
        case kVarSessionIor:
          value = device_->GetConnection().GetSessionIOR();
          break;
        case kVarToolFolder:
          value = FromUtf8(GetPluginDirectory(*log_).c_str());
          break;
        case kVarCacheMeasurement:
          value = CacheMeasurementModeName(device_->GetParameters());
          break;
        case kVarOdsLogFile: {
          // A name of 260 characters or more does not fit: the empty text.
          char16_t buffer[260] = {};
          log_->GetFileName(buffer, 260);
          value = qor::kelp::StringBase(buffer);
          break;
        }
        case kVarAid:
          value = device_->GetModelCache().FormatEntityIds();
          break;
        case kVarServerVersion:
          value = qor::kelp::StringBase(GetModuleProductVersion("odsplug.dll").c_str());
          break;
        case kVarAttrUnitIds:
          value = device_->GetModelCache().FormatAttributeUnitIds();
          break;
        // An unknown name is not an error: the entry keeps the value it came with and the loop
        // moves on.
        case kVarUnknown:
          break;  // not one of ours: left as it was
      }
    }
  });
}

// Only the three names below have an effect; any other name, including read-only ones such as
// "ERRORCOUNT", is logged and otherwise ignored.
void ContextInfoImp::Set(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kSet, u"ContextInfoImp::Set", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      const qor::kelp::StringBase name = entry.GetName();
      log_->Info(kContextInfoImpSource, __LINE__, 2u) << u"  Set('" << name << u"')";
      const DataCache::ToValueContainerDa &value = entry.Values();
      if (name.CompareNoCase(u"DEBUGLEVEL") == 0) {
        // A string value is parsed as text and any other type is read as a long, so both "3" and 3
        // set the same level.
        const uint32_t level =
            value.Type() == DataCache::eStringDa ? DebugLevelFromText(value.GetString()) : uint32_t(value.GetLong());
        const unsigned mask = DebugLevelToInfoMask(int32_t(level));
        log_->SetInfoMask(mask);
      } else if (name.CompareNoCase(u"CACHEMEASUREMENT") == 0) {
        SetCacheMeasurementMode(device_->GetParameters(), Text(value.GetString()));
      } else if (name.CompareNoCase(u"ODS_LOGFILE") == 0) {
        // The copy keeps the text alive for the SetFileName call, and a value without a buffer
        // passes the empty string instead of a null pointer.
        const std::u16string file = Text(value.GetString());
        log_->SetFileName(file.c_str());
      }
    }
  });
}

// The throw runs inside Frame, so a refused Remove is still counted and framed like any other
// context call.
void ContextInfoImp::Remove(const qor::kelp::StringBase &) {
  Frame(ContextOperation::kRemove, u"ContextInfoImp::Remove", [] { throw DataCache::eInterfaceListDataErrorDa; });
}

}  // namespace Zelt5
