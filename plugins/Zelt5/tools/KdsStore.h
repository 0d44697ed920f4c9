// plugins/Zelt5/tools/KdsStore.h - what the value-matrix and query modes
// share when they write into a store of the storage-interface library: the
// store type, the option text, the opened store with its objects, and the
// column writer.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/tools/KdsInterfaces.h"
#include "qor/kelp/StringBase.h"

namespace org::asam::ods {
class NameValueSeqUnitSequence;
class NameValueSeqUnitIdSequence;
}  // namespace org::asam::ods

namespace qor::util::file::log {
class ILog;
}

namespace Zelt5utils {

// "/targetstoretype" unchanged when given (non-null); else "ATFX" for a
// target whose extension is ".atfx" in any case; else "Kelm".
qor::kelp::StringBase StoreTypeFor(const qor::kelp::StringBase &targetPath, const qor::kelp::StringBase *storeType);

// The option text announced in the log: the file-name option, then the
// additional options (non-null) unchanged.
qor::kelp::StringBase StoreOptionText(const qor::kelp::StringBase &targetPath,
                                      const qor::kelp::StringBase *additionalOptions);

// The option text OpenStore receives: the announced text and the store's
// data-model identifier.
qor::kelp::StringBase StoreOpenText(const qor::kelp::StringBase &optionText);

// The objects of one opened store; each is released exactly once, the
// channel list first and the environment last. Commit() is the caller's.
class StoreTarget {
 public:
  StoreTarget() = default;
  StoreTarget(const StoreTarget &) = delete;
  StoreTarget &operator=(const StoreTarget &) = delete;
  ~StoreTarget() { Release(); }

  // Environment, store ("test", type, option text with the model) and root
  // "kelm_root". Throws qor::kds::Exception as the library reports.
  void Open(const qor::kelp::StringBase &storeType, const qor::kelp::StringBase &optionText);
  // A channel group under the root with its "name" property; its channel
  // list becomes ChannelList(). A second group releases the first's objects.
  void AddChannelGroup(const qor::kelp::StringBase &name);
  void Release() noexcept;

  qor::kds::IEnvironment *Environment() const { return environment_; }
  qor::kds::IStore *Store() const { return store_; }
  qor::kds::IInstance *Root() const { return root_; }
  qor::kds::IInstance *Group() const { return group_; }
  qor::kds::IPropertySet *GroupProperties() const { return groupProperties_; }
  qor::kds::IChannelList *ChannelList() const { return channels_; }

 private:
  void ReleaseGroup() noexcept;

  qor::kds::IEnvironment *environment_ = nullptr;
  qor::kds::IStore *store_ = nullptr;
  qor::kds::IInstance *root_ = nullptr;
  qor::kds::IInstance *group_ = nullptr;
  qor::kds::IPropertySet *groupProperties_ = nullptr;
  qor::kds::IChannelList *channels_ = nullptr;
};

// Appends the values of each column to the channel of its name in
// `channels` (after what the channel already holds). Only the name, the
// value union and the flags are read.
void AppendColumnValues(qor::util::file::log::ILog &log, const org::asam::ods::NameValueSeqUnitSequence &columns,
                        qor::kds::IChannelList *channels);
void AppendColumnValues(qor::util::file::log::ILog &log, const org::asam::ods::NameValueSeqUnitIdSequence &columns,
                        qor::kds::IChannelList *channels);

}  // namespace Zelt5utils
