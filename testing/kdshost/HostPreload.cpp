// testing/kdshost/HostPreload.cpp - the test host's bulk pre-load event.
#include "testing/kdshost/HostPreload.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "testing/kdshost/HostText.h"

namespace suite_testing::kdshost {

namespace {

// The interface id that "query other" passes; it is neither of the two named ids the query command
// can pick.
const DataCache::InterfaceIdDa kOther = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Formats a caught throw the way the header documents it: code in decimal, then the message. A
// bare error code gets an empty message.
std::string Thrown(unsigned code, const std::string &message) {
  return "thrown=" + std::to_string(code) + " message=" + message;
}

}  // namespace

// An instance object of the host's own: the plug-in must refuse it.
class FakeInstance final : public DataCache::IPluginInstanceDa {
 public:
  // A null entity comes from "fake:!"; GetEntity then throws instead of answering, so a script can
  // show how the plug-in handles an instance whose entity cannot be read.
  explicit FakeInstance(DataCache::IEntityDa *entity) : entity_(entity) {}
  virtual ~FakeInstance() = default;
  int32_t QueryInterface(const DataCache::InterfaceIdDa &, void **out) override {
    if (out) *out = nullptr;
    // Always refuses and clears the out pointer, so the plug-in can never reach any interface
    // through this object.
    return int32_t(0x80004002u);
  }
  // The counts only report numbers and never delete: the object is owned by PreloadHost::fakes_
  // and lives as long as the host does.
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override { return --count_; }
  qor::kelp::StringBase GetKey() override { return qor::kelp::StringBase(u"fake"); }
  // The id is the object's address, so two fakes alive at the same time never share an id.
  uint64_t GetId() override { return uint64_t(reinterpret_cast<uintptr_t>(this)); }
  qor::kelp::StringBase ForwardToEntity() override { return {}; }
  DataCache::IEntityDa *GetEntity() override {
    if (!entity_) throw std::runtime_error("no entity");
    return entity_;
  }
  int32_t IsExternal() override { return 0; }
  uint64_t GetUserData() override { return 0; }
  void SetUserData(uint64_t) override {}
  bool IsEqual(DataCache::IPluginInstanceDa *other) override { return other == this; }

 private:
  DataCache::IEntityDa *entity_;
  uint32_t count_ = 1;
};

PreloadHost::PreloadHost(QueryInterface query, Held held, FindEntity entity)
    : query_(query), held_(std::move(held)), entity_(std::move(entity)) {}

PreloadHost::~PreloadHost() = default;

// Turns one list word into an instance. "~" gives null. A word without the "fake:" prefix is a
// held number read by atoi, so "3" gives held instance 3. "fake:test" builds a fake of the entity
// the host finds for "test". "fake:!" builds a fake with no entity.
DataCache::IPluginInstanceDa *PreloadHost::Instance(const std::string &item) {
  if (item == "~") return nullptr;
  // rfind with position 0 only matches at the start, so this is a prefix test.
  if (item.rfind("fake:", 0) != 0) return held_(std::atoi(item.c_str()));
  const std::string name = item.substr(5);
  // Fakes sit behind unique_ptr, so a pointer already handed to the plug-in stays valid when the
  // vector grows; all of them stay alive until the host is destroyed.
  fakes_.push_back(std::make_unique<FakeInstance>(name == "!" ? nullptr : entity_(name)));
  return fakes_.back().get();
}

std::string PreloadHost::Run(const std::string &command, void *driver, DataCache::ToIntMsgDa &status) {
  std::istringstream words(command);
  std::string operation;
  words >> operation;
  if (operation == "create") {
    void *pointer = nullptr;
    // The driver writes its status into the caller's status; a null pointer from the driver is
    // printed as "null".
    query_(driver, &DataCache::plugin::kIBulkPreLoadEventFactoryId, &pointer, &status);
    auto *factory = static_cast<DataCache::plugin::IBulkPreLoadEventFactory *>(pointer);
    if (!factory) return "null";
    // Only one event is held: the earlier one is given back before it is replaced.
    if (event_) event_->Release();
    event_ = factory->CreateBulkPreLoadEvent();
    // The factory is given back as soon as the event exists; the event must outlive it.
    factory->Release();
    return event_ ? "event" : "null";
  }
  // Every operation except "create" works on the held event.
  if (!event_) return "no event";
  // A container of held instances, or of texts.
  auto container = [&](std::istream &in, DataCache::ToValueContainerDa &out) {
    std::vector<std::string> items;
    for (std::string item; in >> item && item != "|";) items.push_back(item);
    if (!items.empty() && items[0] == "strings") {
      std::vector<qor::kelp::StringBase> texts;
      for (size_t i = 1; i < items.size(); ++i) texts.emplace_back(items[i].c_str());
      out.Assign(int(texts.size()), texts.data());
      return;
    }
    std::vector<DataCache::IPluginInstanceDa *> instances;
    for (const std::string &item : items) instances.push_back(Instance(item));
    out.Assign(int(instances.size()), instances.data());
  };
  try {
    if (operation == "query") {
      std::string which;
      words >> which;
      const DataCache::InterfaceIdDa *id = which == "unknown" ? &DataCache::plugin::kIUnknownId
                                           : which == "event" ? &DataCache::plugin::kIBulkPreLoadEventId
                                                              : &kOther;
      // Preset to a non-null value, so "null" is printed only when the event itself writes a null
      // pointer.
      void *pointer = reinterpret_cast<void *>(1);
      const int32_t result = event_->QueryInterface(*id, &pointer);
      char text[16];
      std::snprintf(text, sizeof text, "0x%x", unsigned(result));
      std::string out = std::string(text) + (pointer ? " interface" : " null");
      // The query added a reference; giving it back here prints the count that is left.
      if (pointer) out += " count=" + std::to_string(static_cast<DataCache::plugin::IUnknown *>(pointer)->Release());
      return out;
    }
    if (operation == "addref") return std::to_string(event_->AddRef());
    if (operation == "release") {
      const uint32_t left = event_->Release();
      // A count of zero means the event is gone, so the pointer is dropped and later commands
      // answer "no event" instead of touching it.
      if (left == 0) event_ = nullptr;
      return std::to_string(left);
    }
    if (operation == "load") {
      DataCache::ToValueContainerDa measurements;
      container(words, measurements);
      return std::to_string(event_->LoadMeasurements(measurements));
    }
    if (operation == "names") return std::to_string(event_->NamesForLoadMeasurementPartsNeeded());
    if (operation == "parts" || operation == "partsnames") {
      DataCache::ToValueContainerDa measurements, parts;
      // Both lists are read from the same stream in order: measurements up to the "|", then parts
      // up to the end.
      container(words, measurements);
      container(words, parts);
      return std::to_string(operation == "parts" ? event_->LoadMeasurementParts(measurements, parts)
                                                 : event_->LoadMeasurementPartsWithNames(measurements, parts));
    }
    if (operation == "next") {
      std::string which;
      words >> which;
      // Next gets one instance, chosen by the same rules as a list word.
      event_->Next(Instance(which));
      return "done";
    }
  } catch (const DataCache::cErrCodeDa code) {
    return Thrown(unsigned(code), "");
  } catch (const DataCache::ToIntMsgDa &thrown) {
    return Thrown(unsigned(thrown.GetCode()), Utf8(thrown.GetMessage()));
  }
  // Reached only by an operation word that matched none of the branches above.
  return "unknown preload operation";
}

// Can be called more than once: the pointer is cleared, so a second call does nothing.
void PreloadHost::ReleaseEvent() {
  if (event_) event_->Release();
  event_ = nullptr;
}

}  // namespace suite_testing::kdshost
