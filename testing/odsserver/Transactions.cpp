/*
 * Holds the committed instance data and, for each session inside a transaction, a copy made at its
 * first write plus the accepted changes, all guarded by one mutex. Commit replays those changes
 * onto the committed data in order and ignores their answers.
 */
#include "testing/odsserver/Transactions.h"

#include <algorithm>

namespace odsserver {

void Transactions::Load(InstanceData data) {
  std::lock_guard<std::mutex> lock(mutex_);
  committed_ = std::move(data);
}

void Transactions::Read(int session, const std::function<void(const InstanceData &)> &look) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto open = open_.find(session);
  look(open != open_.end() && open->second.copy ? *open->second.copy : committed_);
}

bool Transactions::Write(int session, const Change &change) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto open = open_.find(session);
  if (open == open_.end()) return change(committed_);
  Open &t = open->second;
  if (!t.copy) t.copy = std::make_unique<InstanceData>(committed_);
  if (!change(*t.copy)) return false;
  // Only accepted changes are kept, so a refused one is not replayed at Commit.
  t.changes.push_back(change);
  return true;
}

void Transactions::Start(int session) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.try_emplace(session);
}

void Transactions::Commit(int session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto open = open_.find(session);
  if (open == open_.end()) return;
  // A change another session's commit made impossible meanwhile (its
  // instance removed) is left out, as it would have been refused.
  for (const Change &change : open->second.changes) change(committed_);
  open_.erase(open);
}

void Transactions::Abort(int session) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(session);
}

int64_t Transactions::NextId(const std::string &element) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t &highest = highestIds_[element];
  auto found = committed_.members.find(element);
  // highestIds_ also remembers ids handed out for uncommitted instances; for example, stored 7
  // with committed last id 5 gives 8, and stored 0 with last id 12 gives 13.
  if (found != committed_.members.end() && !found->second.empty())
    highest = std::max(highest, found->second.rbegin()->first);
  return ++highest;
}

bool Transactions::Active(int session) {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.count(session) != 0;
}

}  // namespace odsserver
