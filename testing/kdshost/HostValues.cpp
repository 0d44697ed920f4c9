// testing/kdshost/HostValues.cpp - pending values of the test host.
#include "testing/kdshost/HostValues.h"

#include <cstdlib>
#include <sstream>

namespace suite_testing::kdshost {
namespace {

// Answered by Find when no name matches; GetRequest and GetAttributeAt treat it as out of range.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Folds ASCII letters only, which is enough for attribute names compared with script words.
std::u16string Folded(std::u16string text) {
  for (char16_t &c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

// Widens byte by byte, so only ASCII script words come through unchanged.
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const std::u16string &text) {
  std::string out;
  // Anything outside ASCII prints as '?'.
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

// A null CStr becomes an empty text.
std::u16string Text(const qor::kelp::StringBase &text) { return text.CStr() ? std::u16string(text.CStr()) : u""; }

}  // namespace

// One entry per attribute, in the entity's order, so an entry index equals the attribute index. A
// null entity gives no entries. Each request starts as an empty range from position 1.
HostValues::HostValues(DataCache::IEntityDa *entity) {
  const int32_t n = entity ? entity->GetAttributeCount() : 0;
  entries_.resize(size_t(n > 0 ? n : 0));
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry &e = entries_[i];
    e.attribute = entity->GetAttribute(int32_t(i));
    e.name = Text(e.attribute->GetName());
    e.request = DataCache::ToValueRangeDa(e.attribute, 1, 0);
  }
}

// Reference entries point at instances the script holds: nothing to give back.
HostValues::~HostValues() = default;

// Matches ignore ASCII case and the first match wins, so "Name" finds "name".
uint32_t HostValues::Find(const std::u16string &name) const {
  const std::u16string folded = Folded(name);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Folded(entries_[i].name) == folded) return uint32_t(i);
  }
  return kNone;
}

bool HostValues::Set(const std::u16string &name, const DataCache::ToValueContainerDa &values) {
  const uint32_t i = Find(name);
  if (i == kNone) return false;
  Entry &e = entries_[i];
  // Replaces the pending values and clears withheld, so a later "name=..." overrides an earlier
  // "!name".
  e.request = DataCache::ToValueRangeDa(e.attribute, 1, values);
  e.modified = true;
  e.withheld = false;
  return true;
}

// Marks the attribute as modified but offers no values: GetRequest and NextModified skip it.
bool HostValues::Withhold(const std::u16string &name) {
  const uint32_t i = Find(name);
  if (i == kNone) return false;
  entries_[i].modified = true;
  entries_[i].withheld = true;
  return true;
}

std::vector<std::u16string> HostValues::Modified() const {
  std::vector<std::u16string> names;
  for (const Entry &e : entries_) {
    if (e.modified) names.push_back(e.name);
  }
  return names;
}

// Returns modified entries that are not withheld, one per call. After null, the cursor goes back
// to 0. Example: with a modified, b withheld and c modified, the calls answer a, c, null, then a
// again.
DataCache::ToValueRangeDa *HostValues::NextModified() {
  while (cursor_ < entries_.size()) {
    Entry &e = entries_[cursor_++];
    if (e.modified && !e.withheld) return &e.request;
  }
  cursor_ = 0;
  return nullptr;
}

DataCache::ToValueRangeDa *HostValues::FindRequest(const qor::kelp::StringBase &name) {
  return GetRequest(Find(Text(name)));
}

uint32_t HostValues::IndexOf(const qor::kelp::StringBase &name) { return Find(Text(name)); }

uint32_t HostValues::GetAttributeCount() { return uint32_t(entries_.size()); }

// Withheld entries answer null here even though IsModified reports them.
DataCache::ToValueRangeDa *HostValues::GetRequest(uint32_t index) {
  if (index >= entries_.size() || entries_[index].withheld) return nullptr;
  return &entries_[index].request;
}

DataCache::IAttributeDa *HostValues::GetAttributeAt(uint32_t index) {
  return index < entries_.size() ? entries_[index].attribute : nullptr;
}

// Reports modified, withheld or not, until the plug-in calls ClearModified.
int32_t HostValues::IsModified(uint32_t index) { return index < entries_.size() && entries_[index].modified ? 1 : 0; }

void HostValues::ClearModified(uint32_t index) {
  if (index < entries_.size()) entries_[index].modified = false;
}

bool IsValuesCommand(const std::string &command) { return command == "newinstance" || command == "makeextern"; }

// The first word is the target: an entity name for newinstance, a held instance number for
// makeextern. Then come "!name" to withhold an attribute, or "name=:<type>:..." or
// "name=:ref:m;..." to set one.
std::string RunValuesCommand(const std::string &command, const std::string &rest, ValuesCommandHost &host) {
  std::istringstream words(rest);
  std::string target;
  words >> target;
  DataCache::IPluginInstanceDa *instance = nullptr;
  DataCache::IEntityDa *entity = nullptr;
  if (command == "newinstance") {
    entity = host.entity(target);
  } else {
    instance = host.held(std::atoi(target.c_str()));
    entity = instance ? instance->GetEntity() : nullptr;
  }
  HostValues values(entity);
  std::string unknown;
  for (std::string item; words >> item;) {
    // istream words are never empty, so item[0] exists.
    if (item[0] == '!') {
      if (!values.Withhold(Wide(item.substr(1)))) unknown += " " + item;
      continue;
    }
    const size_t eq = item.find('=');
    const std::string name = item.substr(0, eq);
    // A word without '=' gets empty values and falls into the "bad values" answer below.
    const std::string typed = eq == std::string::npos ? "" : item.substr(eq + 1);
    DataCache::ToValueContainerDa container;
    if (typed.rfind(":ref:", 0) == 0) {
      std::vector<DataCache::IPluginInstanceDa *> targets;
      std::istringstream list(typed.substr(5));
      // References are separated by ';', with "~" for a null entry; for example ":ref:1;~" gives
      // held 1 and a null.
      for (std::string one; std::getline(list, one, ';');) targets.push_back(one == "~" ? nullptr : host.held(std::atoi(one.c_str())));
      container.Assign(int(targets.size()), targets.data());
    } else if (typed.size() > 1 && typed[0] == ':') {
      host.typed(typed, container);
    } else {
      // A malformed word stops the command before the plug-in is called.
      return "bad values for " + name + " (\":<type>:<v>;...\" or \":ref:<m>;...\")";
    }
    if (!values.Set(Wide(name), container)) unknown += " " + name;
  }
  // Unknown names are collected over all words and reported together; the plug-in is not called.
  if (!unknown.empty()) return "unknown attribute" + unknown;
  std::string out;
  if (command == "newinstance") {
    DataCache::IPluginInstanceDa *made = nullptr;
    // The entry point is cast to the signature this call assumes; values is passed as the
    // pending-values object.
    reinterpret_cast<void (*)(void *, DataCache::IPluginInstanceDa **, void *, DataCache::IEntityDa *, void *,
                              DataCache::ToIntMsgDa *)>(host.entryPoint("KDS_102_CreateInstance"))(
        host.driver, &made, nullptr, entity, &values, host.status);
    if (made) {
      // The plug-in keeps its object; the host takes a reference of its own.
      made->AddRef();
      host.hold(made);
      out = Narrow(Text(made->GetKey()));
    } else {
      out = "null";
    }
  } else {
    reinterpret_cast<void (*)(void *, DataCache::IPluginInstanceDa *, void *, DataCache::ToIntMsgDa *)>(
        host.entryPoint("KDS_102_MakeExtern"))(host.driver, instance, &values, host.status);
  }
  std::string marks;
  // Read after the plug-in call, so attributes it cleared with ClearModified drop out;
  // "modified=-" means none are left.
  for (const std::u16string &name : values.Modified()) marks += (marks.empty() ? "" : ",") + Narrow(name);
  return out + (out.empty() ? "" : " ") + "modified=" + (marks.empty() ? "-" : marks);
}

}  // namespace suite_testing::kdshost
