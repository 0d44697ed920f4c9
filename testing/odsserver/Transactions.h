// testing/odsserver/Transactions.h - the instance data sessions change, with
// one transaction per session.
//
// Outside a transaction a change lands in the committed data at once.
// After startTransaction a session works on a copy of the committed data
// taken at its first change: its own reads see its changes, every other
// session still sees the committed data. commitTransaction replays the
// session's changes, in the order made, onto the committed data (so
// commits of other sessions made meanwhile stay); abortTransaction and the
// session's end drop them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "testing/odsserver/Members.h"

namespace odsserver {

struct InstanceData {
  Members members;
  // Values written by setValueSeq: element -> id -> name as written -> value.
  std::map<std::string, std::map<int64_t, std::map<std::string, org::asam::ods::TS_Value>>> written;
  // Relations made by createRelation: (relation index, instance id) -> the
  // related ids in the order made.
  std::map<std::pair<size_t, int64_t>, std::vector<int64_t>> related;
};

class Transactions {
 public:
  // A change answers false when it refuses (nothing changed).
  using Change = std::function<bool(InstanceData &)>;

  void Load(InstanceData data);
  // What the session sees now.
  void Read(int session, const std::function<void(const InstanceData &)> &look);
  // Applies the change to what the session sees; inside the session's
  // transaction it is kept for the commit. Answers the change's answer.
  bool Write(int session, const Change &change);

  // Starting twice, or ending without a transaction, changes nothing.
  void Start(int session);
  void Commit(int session);
  void Abort(int session);
  void End(int session) { Abort(session); }
  bool Active(int session);
  // The id of a new instance of the element: above every id it ever had,
  // committed or in a transaction, and never given twice.
  int64_t NextId(const std::string &element);

 private:
  struct Open {
    std::unique_ptr<InstanceData> copy;  // made at the first change
    std::vector<Change> changes;
  };
  std::mutex mutex_;
  InstanceData committed_;
  std::map<int, Open> open_;
  std::map<std::string, int64_t> highestIds_;
};

}  // namespace odsserver
