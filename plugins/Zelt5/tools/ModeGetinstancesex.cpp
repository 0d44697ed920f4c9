/*
 * Runs an extended instance query read from an XML query file against the ODS server and writes
 * each result element as a channel group into a KDS store. mode_getinstancesex brackets the work
 * with oslayer::com initialize and uninitialize, reads the query with ReadQueryStructureExt, calls
 * getInstancesExt and hands the result to WriteResultSetToKdsStore. The writer reports each
 * failure by logging and throwing std::exception, which the caller's catch-all turns into
 * kResultFail. LibraryUse and GroupObjects tie the library shutdown and the release of each
 * group's interfaces to scope exit.
 */
#include <exception>
#include <string>

#include "oslayer/com.h"
#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/tools/ComError.h"
#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/KdsStore.h"
#include "plugins/Zelt5/tools/QueryFileReader.h"
#include "plugins/Zelt5/tools/internal/Modes.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
namespace kds = qor::kds;
constexpr const char *kModeGetinstancesexSource = "mode_getinstancesex";

// The objects of one channel group, the latest obtained released first.
struct GroupObjects {
  kds::IInstance *group = nullptr;
  kds::IPropertySet *properties = nullptr;
  kds::IChannelList *channels = nullptr;
  // Runs both when a loop pass ends normally and when any step in it throws, releasing in the
  // reverse order of acquisition.
  ~GroupObjects() {
    kds::ReleaseOnce(channels);
    kds::ReleaseOnce(properties);
    kds::ReleaseOnce(group);
  }
};

// Gives the library use back exactly once, however the writer ends.
struct LibraryUse {
  ~LibraryUse() { kds::Shutdown(); }
};

}  // namespace

void WriteResultSetToKdsStore(ILog &log, const MainArg &args, ods::ResultSetExtSequence *&result) {
  const char16_t *target = args.GetValue(u"/targetpath");
  if (target == nullptr) {
    log.Error(kModeGetinstancesexSource, 413) << u"no targetpath given";
    throw std::exception();
  }
  // Constructed before Startup, so Shutdown runs on every exit from here on, including a failed
  // Startup and any throw.
  LibraryUse use;
  if (!kds::Startup()) {
    log.Error(kModeGetinstancesexSource, 419) << u"Init KDS failed. KDS is not installed or to old";
    throw std::exception();
  }
  try {
    // Declared inside the try, after use, so the store is destroyed before LibraryUse shuts the
    // library down.
    StoreTarget store;
    const qor::kelp::StringBase targetPath(target);
    qor::kelp::StringBase additional, storeTypeOption;
    const char16_t *additionalText = args.GetValue(u"/targetadditionaloptions");
    if (additionalText) additional = additionalText;
    const char16_t *storeTypeText = args.GetValue(u"/targetstoretype");
    if (storeTypeText) storeTypeOption = storeTypeText;
    // StoreTypeFor and StoreOptionText get null for each option that was not given.
    store.Open(StoreTypeFor(targetPath, storeTypeText ? &storeTypeOption : nullptr),
               StoreOptionText(targetPath, additionalText ? &additional : nullptr));
    // A null result counts as zero sets, so an empty store is still committed.
    const CORBA::ULong sets = result ? result->length() : 0;
    log.Info(kModeGetinstancesexSource, 448, 1u) << u" Retrieved " << static_cast<unsigned>(sets) << u" ResultSetExt";
    for (CORBA::ULong i = 0; i < sets; ++i) {
      const ods::ElemResultSetExtSequence &elements = (*result)[i].firstElems;
      log.Info(kModeGetinstancesexSource, 453, 1u) << u"  Retrieved " << static_cast<unsigned>(elements.length())
                                 << u" ElemResultSetExt";
      for (CORBA::ULong j = 0; j < elements.length(); ++j) {
        const ods::ElemResultSetExt &element = elements[j];
        // The name encodes the set index, the element index and both aid halves; set 0, element 1,
        // aid high 0 and low 42 give RS_0_ER_1_0_42.
        const std::string name = "RS_" + std::to_string(i) + "_ER_" + std::to_string(j) + "_" +
                                 std::to_string(element.aid.high) + "_" + std::to_string(element.aid.low);
        log.Info(kModeGetinstancesexSource, 463, 1u) << u"  Create target group for '" << name.c_str() << u"'";
        GroupObjects group;
        group.group = store.Root()->CreateChild(u"channelgroups");
        group.properties = QueryKdsObjectInterface(group.group);
        // Throwing a kds::Exception sends this case to the logging handler below.
        if (group.properties == nullptr) throw kds::Exception(-1, u"channel group without properties");
        group.properties->SetStringProperty(u"name", qor::kelp::StringBase(name.c_str()));
        group.group->DeclareProperty(u"aid", 10);
        // Both halves are widened as unsigned 32-bit values before joining, so a negative low
        // cannot spill into the high word: high 1 and low -1 give 8589934591. The double holds
        // such values exactly up to 2^53.
        const int64_t aid = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(element.aid.high)) << 32) |
                                                 static_cast<uint32_t>(element.aid.low));
        group.properties->SetDoubleProperty(u"aid", static_cast<double>(aid));
        group.channels = group.group->Children(2);
        log.Info(kModeGetinstancesexSource, 472, 1u) << u"   Append columns";
        AppendColumnValues(log, element.values, group.channels);
      }
    }
    log.Info(kModeGetinstancesexSource, 477, 1u) << u"  Commit KDS Store";
    store.Store()->Commit();
  } catch (const kds::Exception &e) {
    log.Error(kModeGetinstancesexSource, 482) << u"kds exception(" << e.code << u"): " << e.message.CStr();
    throw std::exception();
  }
}

int mode_getinstancesex(ILog &log, const MainArg &args, Session *session) {
  const char16_t *queryFile = args.GetValue(u"/queryfile");
  if (queryFile == nullptr) {
    log.Error(kModeGetinstancesexSource, 495) << u"no queryfile given";
    return -6666;
  }
  // A negative status from initialize is returned as is, without calling uninitialize.
  const int32_t entered = oslayer::com::initialize();
  if (entered < 0) return entered;
  int32_t status = 0;
  {
    // The block bounds query, access and result, so they are released before uninitialize runs.
    ods::QueryStructureExt query;
    // The default is the largest CORBA::Long; a given /howmany replaces it through ParseLong,
    // which saturates out-of-range numbers.
    CORBA::Long howMany = 0x7fffffff;
    if (const char16_t *text = args.GetValue(u"/howmany")) howMany = ParseLong(text);
    try {
      log.Info(kModeGetinstancesexSource, 510, 1u) << u" Read query file '" << queryFile << u"'";
      status = ReadQueryStructureExt(log, queryFile, query);
      log.Info(kModeGetinstancesexSource, 512, 1u) << u" getApplElemAccess";
      ods::ApplElemAccess_var access = session->getApplElemAccess();
      {
        qor::util::file::log::ILogOut out = log.Info(kModeGetinstancesexSource, 514, 1u);
        // The trace text is built only when the log level yields a line.
        if (out.Line()) {
          *out.Line() << u"     {\"getInstancesExt\":{\"aoq\":";
          Zelt5::TraceQueryStructureExt(*out.Line(), query);
          *out.Line() << u",\"how_many\":" << static_cast<int>(howMany) << u"}}";
        }
      }
      ods::ResultSetExtSequence *result = access->getInstancesExt(query, howMany);
      // owner takes over the sequence so it is freed on every exit, while the raw pointer still
      // goes to the writer.
      ods::ResultSetExtSequence_var owner = result;
      log.Info(kModeGetinstancesexSource, 516, 1u) << u" Append result to KDS file";
      WriteResultSetToKdsStore(log, args, result);
    } catch (...) {
      // Every failure, including the std::exception the writer throws after its own log line, ends
      // as kResultFail.
      log.Error(kModeGetinstancesexSource, 520) << u"Unhandled exeption occured";
      status = kResultFail;
    }
  }
  oslayer::com::uninitialize();
  return status;
}

}  // namespace Zelt5utils
