/*
 * Writes ODS value-matrix columns into a store of the storage-interface library. StoreTypeFor,
 * StoreOptionText and StoreOpenText build the type and option text that StoreTarget::Open hands to
 * OpenStore, and Open then takes the environment, the store and its root in that order.
 * AddChannelGroup creates a group under that root, and AppendColumnValues fills the group's
 * channel list. Each column goes through fillContainer into a fresh value container, which is then
 * appended to the channel of the column's name. Every object taken from the library is released
 * once through ReleaseOnce, in the reverse order of acquisition.
 */
#include "plugins/Zelt5/tools/KdsStore.h"

#include <string>
#include <utility>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Connection.h"
#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/KdsBinding.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
namespace kds = qor::kds;

// The data model every store of the runner is written in.
constexpr const char16_t *kDataModel = u"http://www.tarnwell.com/DataModels/KDS/Kelm/1_0";

// The objects one column holds while it is written, released on every way out.
struct ColumnObjects {
  kds::IValueContainer *container = nullptr;
  kds::IChannel *channel = nullptr;
  kds::IChannelValues *values = nullptr;
  // Released in reverse order of acquisition; members never set stay null and are skipped, so a
  // column abandoned by `continue` or by an exception releases only what it obtained.
  ~ColumnObjects() {
    kds::ReleaseOnce(values);
    kds::ReleaseOnce(channel);
    kds::ReleaseOnce(container);
  }
};

// Fills the container from the column's value union; leaves its type 0 for
// the types that are not written.
void fillContainer(kds::IValueContainer &c, const ods::TS_UnionSeq &u) {
  // The discriminator picks the union member; any type without a case here falls to default and
  // leaves the container untouched.
  switch (u._d()) {
    case ods::DT_STRING: {
      const ods::S_STRING &v = u.stringVal();
      c.SetValueType(kds::ValueType::kString);
      // The type is set before this early exit so an empty sequence is not skipped as untyped;
      // SetCount and the data pointer are then not touched.
      if (v.length() == 0) break;
      c.SetCount(static_cast<int32_t>(v.length()));
      qor::kelp::StringBase *out = c.StringData();
      for (CORBA::ULong i = 0; i < v.length(); ++i) out[i] = Zelt5::FromUtf8(v[i]);
      break;
    }
    case ods::DT_SHORT:
      // The sequence's buffer and length go straight to the library, with no conversion per
      // element.
      c.AssignShorts(u.shortVal().get_buffer(), static_cast<int32_t>(u.shortVal().length()));
      break;
    case ods::DT_FLOAT:
      c.AssignFloats(u.floatVal().get_buffer(), static_cast<int32_t>(u.floatVal().length()));
      break;
    case ods::DT_BOOLEAN: {
      const ods::S_BOOLEAN &v = u.booleanVal();
      c.SetValueType(kds::ValueType::kByte);
      if (v.length() == 0) break;
      c.SetCount(static_cast<int32_t>(v.length()));
      uint8_t *out = c.ByteData();
      // Each boolean becomes one byte holding its integer value.
      for (CORBA::ULong i = 0; i < v.length(); ++i) out[i] = static_cast<uint8_t>(v[i]);
      break;
    }
    case ods::DT_BYTE:
      c.AssignBytes(u.byteVal().get_buffer(), static_cast<int32_t>(u.byteVal().length()));
      break;
    case ods::DT_LONG:
      c.AssignLongs(u.longVal().get_buffer(), static_cast<int32_t>(u.longVal().length()));
      break;
    case ods::DT_DOUBLE:
      c.AssignDoubles(u.doubleVal().get_buffer(), static_cast<int32_t>(u.doubleVal().length()));
      break;
    case ods::DT_LONGLONG: {
      const ods::S_LONGLONG &v = u.longlongVal();
      c.SetValueType(kds::ValueType::kDouble);
      if (v.length() == 0) break;
      c.SetCount(static_cast<int32_t>(v.length()));
      double *out = c.DoubleData();
      for (CORBA::ULong i = 0; i < v.length(); ++i) {
        // The value is rebuilt from its two 32-bit halves and read as signed before becoming a
        // double, e.g. high 0xFFFFFFFF, low 0xFFFFFFFE gives -2.0; magnitudes beyond 2^53 lose
        // precision.
        const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(v[i].high)) << 32) | static_cast<uint32_t>(v[i].low);
        out[i] = static_cast<double>(static_cast<int64_t>(bits));
      }
      break;
    }
    case ods::DT_DATE: {
      const ods::S_DATE &v = u.dateVal();
      c.SetValueType(kds::ValueType::kTime);
      if (v.length() == 0) break;
      c.SetCount(static_cast<int32_t>(v.length()));
      Zelt5::Timestamp *out = c.TimeData();
      for (CORBA::ULong i = 0; i < v.length(); ++i) out[i].SetOdsString(v[i]);
      break;
    }
    case ods::DT_COMPLEX: {
      const ods::S_COMPLEX &v = u.complexVal();
      c.SetValueType(kds::ValueType::kFloat);
      if (v.length() == 0) break;
      // Complex values are stored interleaved as real then imaginary, so 3 values give a count of
      // 6, with v[2] in out[4] and out[5].
      c.SetCount(static_cast<int32_t>(2 * v.length()));
      float *out = c.FloatData();
      for (CORBA::ULong i = 0; i < v.length(); ++i) {
        out[2 * i] = v[i].r;
        out[2 * i + 1] = v[i].i;
      }
      break;
    }
    case ods::DT_DCOMPLEX: {
      const ods::S_DCOMPLEX &v = u.dcomplexVal();
      c.SetValueType(kds::ValueType::kDouble);
      if (v.length() == 0) break;
      c.SetCount(static_cast<int32_t>(2 * v.length()));
      double *out = c.DoubleData();
      for (CORBA::ULong i = 0; i < v.length(); ++i) {
        out[2 * i] = v[i].r;
        out[2 * i + 1] = v[i].i;
      }
      break;
    }
    default:
      break;
  }
}

// One template serves both column sequence types, since it reads only valName, value.u and
// value.flag.
template <typename Columns>
void appendColumns(qor::util::file::log::ILog &log, const Columns &columns, kds::IChannelList *channels) {
  log.Info("mode_valuematrix", 50, 0u) << u"    Retrieved " << static_cast<unsigned>(columns.length())
                                      << u" columns";
  for (CORBA::ULong i = 0; i < columns.length(); ++i) {
    const auto &column = columns[i];
    const qor::kelp::StringBase name = Zelt5::FromUtf8(column.valName);
    ColumnObjects objects;
    // CreateContainer throws when the entry point is missing or the library reports an error; the
    // objects taken so far are released by ColumnObjects as the exception leaves.
    objects.container = qor::kds::CreateContainer();
    fillContainer(*objects.container, column.value.u);
    // A column of an unhandled type is skipped before any channel is provided for it.
    if (objects.container->ValueType() == kds::ValueType::kNone) continue;
    const ods::S_SHORT &flags = column.value.flag;
    if (flags.length() != 0) {
      objects.container->AssignFlags(flags.get_buffer(), static_cast<int32_t>(flags.length()));
    }
    // The channel's type comes from the filled container; since one name always gives the same
    // channel, columns sharing a name accumulate in it.
    objects.channel = channels->ProvideChannel(name, objects.container->ValueType());
    objects.values = channels->ChannelValues(objects.channel);
    // Inserting at the current value count appends after what the channel already holds.
    const int32_t position = objects.values->ValueCount();
    // An empty column still provides its channel, but nothing is inserted.
    if (objects.container->Count() != 0) objects.values->Insert(position, objects.container);
  }
}

}  // namespace

qor::kelp::StringBase StoreTypeFor(const qor::kelp::StringBase &targetPath, const qor::kelp::StringBase *storeType) {
  if (storeType != nullptr) return *storeType;
  std::u16string drive, directory, name, extension;
  Zelt5::SplitPath(std::u16string(targetPath.CStr(), targetPath.Length()), drive, directory, name, extension);
  // The extension carries its dot and is compared without case, e.g. "run.ATFX" gives "ATFX",
  // while "run.atf" gives "Kelm".
  if (qor::kelp::StringBase(extension.c_str()).CompareNoCase(u".atfx") == 0) return qor::kelp::StringBase(u"ATFX");
  return qor::kelp::StringBase(u"Kelm");
}

qor::kelp::StringBase StoreOptionText(const qor::kelp::StringBase &targetPath,
                                      const qor::kelp::StringBase *additionalOptions) {
  qor::kelp::StringBase text = MakeFileNameOption(targetPath);
  // The additional options are appended unescaped, unlike the path inside MakeFileNameOption.
  if (additionalOptions != nullptr) text += *additionalOptions;
  return text;
}

qor::kelp::StringBase StoreOpenText(const qor::kelp::StringBase &optionText) {
  qor::kelp::StringBase text(optionText);
  text += u"<model>";
  // E.g. "<filename>a.atfx</filename>" becomes that text followed by "<model>", the model
  // identifier and "</model>".
  text += kDataModel;
  text += u"</model>";
  return text;
}

void StoreTarget::Open(const qor::kelp::StringBase &storeType, const qor::kelp::StringBase &optionText) {
  // Objects from an earlier Open are released first. If a later step throws, the objects already
  // obtained stay held until Release or the destructor.
  Release();
  environment_ = qor::kds::GetEnvironment(108, qor::kelp::StringBase(), 0x3800000);
  store_ = environment_->OpenStore(u"test", storeType, StoreOpenText(optionText), 0);
  root_ = store_->Root(u"kelm_root");
}

void StoreTarget::AddChannelGroup(const qor::kelp::StringBase &name) {
  ReleaseGroup();
  group_ = root_->CreateChild(u"channelgroups");
  // The property set may be null, and then the group gets no "name".
  groupProperties_ = QueryKdsObjectInterface(group_);
  if (groupProperties_ != nullptr) groupProperties_->SetStringProperty(u"name", name);
  channels_ = group_->Children(2);
}

void StoreTarget::ReleaseGroup() noexcept {
  kds::ReleaseOnce(channels_);
  kds::ReleaseOnce(groupProperties_);
  kds::ReleaseOnce(group_);
}

// The group objects go before the root, the store and the environment; a second call does nothing,
// since ReleaseOnce nulls each pointer.
void StoreTarget::Release() noexcept {
  ReleaseGroup();
  kds::ReleaseOnce(root_);
  kds::ReleaseOnce(store_);
  kds::ReleaseOnce(environment_);
}

void AppendColumnValues(qor::util::file::log::ILog &log, const org::asam::ods::NameValueSeqUnitSequence &columns,
                        qor::kds::IChannelList *channels) {
  appendColumns(log, columns, channels);
}

void AppendColumnValues(qor::util::file::log::ILog &log, const org::asam::ods::NameValueSeqUnitIdSequence &columns,
                        qor::kds::IChannelList *channels) {
  appendColumns(log, columns, channels);
}

}  // namespace Zelt5utils
