/*
 * Copies the value matrix of one ODS instance element into a KDS store. GetElemId resolves
 * /instkey to an element id. RunValuematrix then opens the store, fetches the matrix and the
 * columns chosen by pattern, reads the chosen rows block by block into the store's channel list,
 * optionally attaches unit names and commits. Held owns what one run acquires and releases it in a
 * fixed order on every exit, so the early error returns need no cleanup of their own. A
 * kds::Exception becomes -1002, and each other checked failure has its own negative code.
 */
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/tools/InstanceKey.h"
#include "plugins/Zelt5/tools/KdsBinding.h"
#include "plugins/Zelt5/tools/KdsStore.h"
#include "plugins/Zelt5/tools/QueryFileReader.h"
#include "plugins/Zelt5/tools/internal/Modes.h"
#include "qor/args/MainArg.h"
#include "qor/kelp/NarrowString.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
namespace kds = qor::kds;
constexpr const char *kModeValuematrixSource = "mode_valuematrix";
constexpr const char *kHelper = "Zelt5utils_helper";
constexpr int32_t kDefaultRows = 0x1000000;

// Splits a 64-bit id into signed 32-bit halves through unsigned shifts: 0x100000005 gives high 1
// and low 5, while -1 gives high -1 and low -1.
ods::T_LONGLONG ModeValuematrixHalves(int64_t value) {
  ods::T_LONGLONG out;
  out.high = static_cast<CORBA::Long>(static_cast<uint64_t>(value) >> 32);
  out.low = static_cast<CORBA::Long>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
  return out;
}

// Writes the id only when the log level yields a line.
void TraceId(qor::util::file::log::ILogOut &out, const ods::ElemId &id) {
  if (out.Line()) Zelt5::TraceElemId(*out.Line(), id);
}

std::u16string Trim(const std::u16string &text) { return Zelt5::Trimmed(text, u" \n\r\t"); }

// Everything one call holds, given back in the order the design asks, on
// every way out: the value matrix destroyed on the server (its failure
// logged, never fatal), the store's objects, then the library use.
struct Held {
  ILog &log;
  bool libraryUsed = false;
  StoreTarget target;
  ods::ApplElemAccess_var access;
  ods::ValueMatrix_var matrix;
  ods::ColumnSequence_var columns;

  explicit Held(ILog &l) : log(l) {}
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  ~Held() {
    // Columns are dropped before the matrix they came from is destroyed.
    columns = nullptr;
    if (!CORBA::is_nil(matrix)) {
      try {
        matrix->destroy();
      } catch (...) {
        log.Error(kModeValuematrixSource, 370) << u"ValueMatrix::destroy failed";
      }
    }
    matrix = ods::ValueMatrix::_nil();
    access = ods::ApplElemAccess::_nil();
    target.Release();
    if (libraryUsed) kds::Shutdown();
  }
};

}  // namespace

// Takes one of two key forms. A value longer than two characters that starts with "/[" is an ASAM
// path resolved on the server. Any other value is split by ParseInstanceKey into an instance id
// and an entity, given either as a name or as a number.
int GetElemId(ILog &log, const MainArg &args, Session *session, ods::ElemId &id) {
  const char16_t *key = args.GetValue(u"/instkey");
  if (key == nullptr) {
    log.Error(kHelper, 110) << u"no instkey given";
    return -20;
  }
  const std::u16string value(key);
  log.Info(kHelper, 113, 1u) << u"  Convert '" << key << u"' to InstanceElement";
  if (value.empty()) {
    log.Error(kHelper, 117) << u"inst key empty";
    return -382;
  }
  if (value.size() > 2 && value[0] == u'/' && value[1] == u'[') {
    ods::ApplicationStructure_var structure = session->getApplicationStructure();
    log.Info(kHelper, 124, 2u) << u"    Call getInstanceByAsamPath('" << key << u"')";
    std::string path;
    Zelt5::MakeUtf8(path, value);
    ods::InstanceElement_var instance = structure->getInstanceByAsamPath(path.c_str());
    // Both ids come from the resolved instance, so the path form needs no entity name.
    id.iid = instance->getId();
    ods::ApplicationElement_var element = instance->getApplicationElement();
    id.aid = element->getId();
  } else {
    InstanceKeyParts parts;
    const int status = ParseInstanceKey(value, parts);
    // Each of these two ParseInstanceKey statuses is logged and returned as the error code.
    if (status == -21) {
      log.Error(kHelper, 135) << u"instkey contains no entity name";
      return -21;
    }
    if (status == -22) {
      log.Error(kHelper, 142) << u"instkey contains no id";
      return -22;
    }
    id.iid.high = parts.instanceHigh;
    id.iid.low = parts.instanceLow;
    if (parts.entityIsId) {
      log.Info(kHelper, 160, 2u) << u"     AID given:" << static_cast<long long>(parts.entityId);
      // A numeric entity is the aid itself and is split without a server call.
      id.aid = ModeValuematrixHalves(parts.entityId);
    } else {
      ods::ApplicationStructure_var structure = session->getApplicationStructure();
      log.Info(kHelper, 165, 2u) << u"     ApplicationStructure::getElementByName('" << parts.entity.c_str() << u"')";
      ods::ApplicationElement_var element = structure->getElementByName(parts.entity.c_str());
      id.aid = element->getId();
    }
  }
  {
    qor::util::file::log::ILogOut out = log.Info(kHelper, 171, 1u);
    out << u"   extracted '";
    TraceId(out, id);
    out << u"' from args";
  }
  return 0;
}

namespace {

int RunValuematrix(ILog &log, const MainArg &args, Session *session) {
  ods::ElemId id;
  const int resolved = GetElemId(log, args, session, id);
  if (resolved != 0) return resolved;
  {
    qor::util::file::log::ILogOut out = log.Info(kModeValuematrixSource, 176, 1u);
    out << u"    Work with ";
    TraceId(out, id);
  }
  int32_t blockRows = kDefaultRows;
  if (const char16_t *text = args.GetValue(u"/blocksize")) {
    // Only the low 32 bits of the parsed number are kept, read as signed: 4294967297 becomes 1,
    // and 4294967295 becomes -1 and then the default of 16777216 rows.
    blockRows = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ParseInt64(text))));
    // A block of no rows would never end the read loop.
    if (blockRows <= 0) blockRows = kDefaultRows;
  }
  const char16_t *target = args.GetValue(u"/targetpath");
  if (target == nullptr) {
    log.Error(kModeValuematrixSource, 186) << u"no targetpath given";
    return -23;
  }
  Held held(log);
  // Set before Startup, so Held shuts the library down on every exit, including a failed Startup.
  held.libraryUsed = true;
  if (!kds::Startup()) {
    log.Error(kModeValuematrixSource, 192) << u"Init KDS failed. KDS is not installed or to old";
    return -1001;
  }
  try {
    log.Info(kModeValuematrixSource, 197, 1u) << u"    Connect KDS environment";
    const qor::kelp::StringBase targetPath(target);
    qor::kelp::StringBase additional, storeTypeOption;
    const char16_t *additionalText = args.GetValue(u"/targetadditionaloptions");
    if (additionalText) additional = additionalText;
    const char16_t *storeTypeText = args.GetValue(u"/targetstoretype");
    if (storeTypeText) storeTypeOption = storeTypeText;
    const qor::kelp::StringBase options = StoreOptionText(targetPath, additionalText ? &additional : nullptr);
    const qor::kelp::StringBase storeType = StoreTypeFor(targetPath, storeTypeText ? &storeTypeOption : nullptr);
    log.Info(kModeValuematrixSource, 219, 1u) << u"    Connect target store '" << storeType.CStr() << u"' with param '"
                               << options.CStr() << u"'";
    held.target.Open(storeType, options);
    held.target.AddChannelGroup(u"group");

    log.Info(kModeValuematrixSource, 227, 2u) << u"     AoSession::getApplElemAccess";
    held.access = session->getApplElemAccess();
    // Mode names compare case-insensitively; any name other than CALCULATED or STORAGE leaves the
    // matrix nil and ends with -1071.
    if (const char16_t *mode = args.GetValue(u"/valuematrixmode")) {
      const qor::kelp::StringBase name(mode);
      if (name.CompareNoCase(u"CALCULATED") == 0) {
        log.Info(kModeValuematrixSource, 237, 2u) << u"     ApplElemAccess::getValueMatrixInMode(CALCULATED)";
        held.matrix = held.access->getValueMatrixInMode(id, ods::CALCULATED);
      } else if (name.CompareNoCase(u"STORAGE") == 0) {
        log.Info(kModeValuematrixSource, 241, 2u) << u"     ApplElemAccess::getValueMatrixInMode(STORAGE)";
        held.matrix = held.access->getValueMatrixInMode(id, ods::STORAGE);
      }
    } else {
      log.Info(kModeValuematrixSource, 233, 2u) << u"     ApplElemAccess::getValueMatrix";
      held.matrix = held.access->getValueMatrix(id);
    }
    if (CORBA::is_nil(held.matrix)) {
      log.Error(kModeValuematrixSource, 245) << u"No valuematrix retrieved";
      return -1071;
    }
    if (const char16_t *vector = args.GetValue(u"/valuematrixcolumnpatternvector")) {
      std::vector<std::string> patterns;
      const std::u16string text(vector);
      size_t pos = 0;
      // Splits on ';', and <= lets the piece after the last separator be read too. Pieces that
      // trim to nothing are dropped, so " a ; ;b" gives a and b, and an empty value gives no
      // pattern.
      while (pos <= text.size()) {
        const size_t stop = std::min(text.find(u';', pos), text.size());
        const std::u16string piece = Trim(text.substr(pos, stop - pos));
        if (!piece.empty()) {
          std::string utf8;
          Zelt5::MakeUtf8(utf8, piece);
          patterns.push_back(utf8);
        }
        pos = stop + 1;
      }
      if (patterns.empty()) {
        log.Error(kModeValuematrixSource, 261) << u"Vector of column patterns is empty.";
        return -1370;
      }
      log.Info(kModeValuematrixSource, 266, 2u) << u"     ValueMatrix::getColumns('" << patterns[0].c_str() << u"')";
      // Matches of later patterns are appended after those of the first, so a column matched by
      // two patterns appears twice.
      held.columns = held.matrix->getColumns(patterns[0].c_str());
      for (size_t i = 1; i < patterns.size(); ++i) {
        log.Info(kModeValuematrixSource, 270, 2u) << u"     ValueMatrix::getColumns('" << patterns[i].c_str() << u"')";
        ods::ColumnSequence_var more = held.matrix->getColumns(patterns[i].c_str());
        log.Info(kModeValuematrixSource, 272, 2u) << u"       Append " << static_cast<unsigned>(more->length()) << u" columns";
        const CORBA::ULong base = held.columns->length();
        held.columns->length(base + more->length());
        for (CORBA::ULong c = 0; c < more->length(); ++c) held.columns[base + c] = more[c];
      }
    } else {
      // Without either pattern option, "*" selects the columns.
      std::string pattern = "*";
      if (const char16_t *one = args.GetValue(u"/valuematrixcolumnpattern")) Zelt5::MakeUtf8(pattern, one);
      log.Info(kModeValuematrixSource, 289, 2u) << u"     ValueMatrix::getColumns('" << pattern.c_str() << u"')";
      held.columns = held.matrix->getColumns(pattern.c_str());
    }
    if (held.columns->length() == 0) {
      log.Error(kModeValuematrixSource, 293) << u"No columns match your pattern. Do not know what to do.";
      return -1371;
    }
    log.Info(kModeValuematrixSource, 297, 2u) << u"      Retrieved " << static_cast<unsigned>(held.columns->length()) << u" columns";
    const int32_t rows = held.matrix->getRowCount();
    log.Info(kModeValuematrixSource, 299, 2u) << u"       Value Matrix has " << rows << u" rows";
    int32_t first = 0;
    if (const char16_t *start = args.GetValue(u"/valuematrixstartindex")) first = ParseLong(start);
    // first may equal rows; then no row is left and the loop below does not run.
    if (first > rows || first < 0) {
      log.Error(kModeValuematrixSource, 306) << u"Should skip " << first << u" values but only " << rows << u" available";
      return -1056;
    }
    int32_t remaining = rows - first;
    // The count can only shorten the range; a zero or negative count skips the loop.
    if (const char16_t *count = args.GetValue(u"/valuematrixcount")) remaining = std::min(remaining, ParseLong(count));
    int32_t block = std::min(remaining, blockRows);
    // With 100 rows, start 10 and block size 40, the loop reads rows 10-49, 50-89 and 90-99 as
    // blocks of 40, 40 and 10.
    while (remaining >= 1) {
      log.Info(kModeValuematrixSource, 320, 2u) << u"     ValueMatrix::getValue(cSeq," << first << u"," << block << u")";
      ods::NameValueSeqUnitSequence_var values = held.matrix->getValue(held.columns.in(), first, block);
      log.Info(kModeValuematrixSource, 323, 2u) << u"       append values to KDS target";
      AppendColumnValues(log, values.in(), held.target.ChannelList());
      first += block;
      remaining -= block;
      block = std::min(remaining, blockRows);
    }
    const char16_t *attach = args.GetValue(u"/valuematrixattachunits");
    // Units are attached unless the option is exactly "no".
    if (attach == nullptr || std::u16string(attach) != u"no") {
      log.Info(kModeValuematrixSource, 339, 1u) << u"     unit names will be attached";
      for (CORBA::ULong c = 0; c < held.columns->length(); ++c) {
        ods::Column_ptr column = held.columns[c];
        CORBA::String_var columnName = column->getName();
        const qor::kelp::StringBase name = Zelt5::FromUtf8(columnName.in());
        try {
          kds::IChannel *channel = held.target.ChannelList()->FindChannel(name);
          // A column without a channel of the same name is skipped.
          if (channel == nullptr) continue;
          kds::IPropertySet *properties = QueryKdsObjectInterface(channel);
          if (properties != nullptr) {
            log.Info(kModeValuematrixSource, 348, 2u) << u"       Column('" << name.CStr() << u"')::getUnit()";
            // The inner catch releases both interfaces before rethrowing, so the outer catch can
            // skip the column without holding them.
            try {
              CORBA::String_var unit = column->getUnit();
              properties->SetStringProperty(u"unit_string", Zelt5::FromUtf8(unit.in()));
            } catch (...) {
              properties->Release();
              channel->Release();
              throw;
            }
            properties->Release();
          }
          channel->Release();
        } catch (...) {
          // One column's unit is not worth the export.
        }
      }
    }
    log.Info(kModeValuematrixSource, 357, 0u) << u"    Commit KDS target";
    // Commit runs only after all blocks and units; an early return skips it, and Held then
    // releases the store uncommitted.
    held.target.Store()->Commit();
  } catch (const kds::Exception &e) {
    log.Error(kModeValuematrixSource, 361) << u"kds exception(" << e.code << u"): " << e.message.CStr();
    return -1002;
  }
  return 0;
}

}  // namespace

int mode_valuematrix(ILog &log, const MainArg &args, Session *session) {
  log.Info(kModeValuematrixSource, 169, 0u) << u"  Entered mode_valuematrix";
  const int status = RunValuematrix(log, args, session);
  // The leave line is written only on success; each failure path has already logged its own error.
  if (status == 0) log.Info(kModeValuematrixSource, 365, 0u) << u"  Leave mode_valuematrix";
  return status;
}

}  // namespace Zelt5utils
