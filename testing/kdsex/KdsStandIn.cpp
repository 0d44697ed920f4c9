// A stand-in for the storage-interface library "kdsex": the six entry points
// and the objects the function runner uses, with a store that is written as
// readable text on Commit only.
//
// Store file (UTF-8, one record per line, written in the order things were made):
//   store type=<store type> options=<option text as given>
//   instance <path> relation=<relation>           path: "root", "root/channelgroups[0]", ...
//   declare <path> <property> type=<type code>
//   property <path> <property> string=<text>     or double=<number>
//   channel <path>/<name> type=<type code>
//   values <path>/<name> at=<position> type=<type code> count=<n> [flags=<f,...>] data=<v,...>
// Strings in data are separated by "|"; time values are 32 hex digits (the
// 16 bytes as held in memory).
//
// Environment:
//   KDSEX_COUNTER  a file to which "load", "unload", "Init" and "Cleanup" are appended
//   KDSEX_FAIL     "<operation>=<code>": that entry point answers the code through its
//                  error argument (kdsGetEnvironment, kdsCreateContainer), or that
//                  object operation (OpenStore, Root, CreateChild, Children,
//                  ProvideChannel, Insert, Commit) throws qor::kds::Exception(code)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/Zelt5Timestamp.h"
#include "plugins/Zelt5/tools/KdsInterfaces.h"
#include "qor/kelp/NarrowString.h"

namespace kds = qor::kds;
using qor::kelp::StringBase;

namespace {

// Converts the interface's string type to UTF-8 through the library's narrow-string wrapper; every
// name, relation and string value that reaches the store file passes through here.
std::string utf8(const StringBase &s) { return qor::kelp::Utf8String(s).CStr(); }

// Appends one word per call to the file named by KDSEX_COUNTER, opening and closing it each time
// so that load, Init, Cleanup and unload land in call order; an unset or empty variable turns
// counting off.
void count(const char *what) {
  const char *file = std::getenv("KDSEX_COUNTER");
  if (file == nullptr || *file == '\0') return;
  std::ofstream(file, std::ios::app) << what << "\n";
}

// The code an operation is told to fail with, 0 for none.
int32_t failureFor(const char *operation) {
  // Several specs can share KDSEX_FAIL separated by ";", e.g. "Insert=5;Commit=7": for "Commit"
  // the key is found right after a ";" and 7 is read. Only the first occurrence of "<operation>="
  // is looked at, and it counts only at the start or after ";", so "XInsert=3" does not fail
  // Insert. A missing or unparsable number reads as 0, which means no failure.
  const char *spec = std::getenv("KDSEX_FAIL");
  if (spec == nullptr) return 0;
  const std::string text(spec);
  const std::string key = std::string(operation) + "=";
  const size_t at = text.find(key);
  if (at == std::string::npos || (at != 0 && text[at - 1] != ';')) return 0;
  return static_cast<int32_t>(std::strtol(text.c_str() + at + key.size(), nullptr, 10));
}

// Throws before the operation has changed anything, so a failed call leaves no store line, no
// counter step and no new object behind.
void maybeThrow(const char *operation) {
  if (const int32_t code = failureFor(operation)) throw kds::Exception(code, StringBase(operation));
}

// Reference counting every object shares; the runner releases each object once.
template <typename Interface>
class Counted : public Interface {
 public:
  // The default answers no interface for every id and clears the out pointer; Channel and Instance
  // override it to hand out property sets.
  int32_t QueryInterface(const kds::InterfaceId &, void **out) override {
    *out = nullptr;
    return -1;
  }
  // A new object starts at one reference, which belongs to whoever made it; the count is atomic,
  // and the Release that brings it to zero deletes the object.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    const uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected, so outside code cannot delete these objects directly and has to go through Release.
  virtual ~Counted() = default;

 private:
  std::atomic<uint32_t> refs_{1};
};

// One store's state, shared by the store and by every instance, property set, channel, list and
// value wrapper made from it; they all append to lines in creation order, and only Store::Commit
// writes them out.
struct StoreData {
  std::string type;
  std::string options;
  std::string path;  // the file named by the option text
  std::vector<std::string> lines;
};
using StorePtr = std::shared_ptr<StoreData>;

// Decodes only "&amp;", "&lt;" and "&gt;", left to right in one pass; any other text passes
// unchanged. For "a&amp;lt;b" the "&amp;" is decoded and scanning goes on after it, giving
// "a&lt;b", not "a<b".
std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 5;
    } else if (s.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 4;
    } else if (s.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 4;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Answers the text between the first open marker and the next close marker after it, or empty when
// either is missing; for options "<filename>out.kds</filename>" with the filename markers it
// answers "out.kds".
std::string between(const std::string &text, const char *open, const char *close) {
  const size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const size_t from = a + std::strlen(open);
  const size_t b = text.find(close, from);
  return b == std::string::npos ? std::string() : text.substr(from, b - from);
}

// Appends one "property" line per call under the path of the instance or channel it was asked
// from; it holds the shared store itself, so it stays usable after that object is released.
class PropertySet final : public Counted<kds::IPropertySet> {
 public:
  PropertySet(StorePtr store, std::string path) : store_(std::move(store)), path_(std::move(path)) {}
  void SetDoubleProperty(const StringBase &name, double value) override {
    std::ostringstream line;
    // Seventeen significant digits let every double read back from the file as the same value.
    line.precision(17);
    line << "property " << path_ << " " << utf8(name) << " double=" << value;
    store_->lines.push_back(line.str());
  }
  void SetStringProperty(const StringBase &name, const StringBase &value) override {
    store_->lines.push_back("property " + path_ + " " + utf8(name) + " string=" + utf8(value));
  }

 private:
  StorePtr store_;
  std::string path_;
};

class ValueContainer final : public Counted<kds::IValueContainer> {
 public:
  // One vector per value type, but only the vector of the current type is kept at the current
  // count; Count and ValueType report what the last assignment or setter left.
  int32_t Count() override { return count_; }
  int32_t ValueType() override { return type_; }
  // Resizes the new type's vector to the current count, so values written through its data pointer
  // afterwards fit; the other vectors keep what they held.
  void SetValueType(int32_t type) override {
    type_ = type;
    resize();
  }
  void AssignBytes(const uint8_t *v, int32_t n) override { assign(kds::ValueType::kByte, v, n, bytes_); }
  void AssignShorts(const int16_t *v, int32_t n) override { assign(kds::ValueType::kShort, v, n, shorts_); }
  void AssignLongs(const int32_t *v, int32_t n) override { assign(kds::ValueType::kLong, v, n, longs_); }
  void AssignFloats(const float *v, int32_t n) override { assign(kds::ValueType::kFloat, v, n, floats_); }
  void AssignDoubles(const double *v, int32_t n) override { assign(kds::ValueType::kDouble, v, n, doubles_); }
  // Flags are copied as given and change neither type nor count; describe prints them only when
  // there are some.
  void AssignFlags(const int16_t *f, int32_t n) override { flags_.assign(f, f + n); }
  // Resizing can move the vector, so data pointers taken before a SetCount or SetValueType are not
  // to be used after it.
  void SetCount(int32_t n) override {
    count_ = n;
    resize();
  }
  // Each pointer is into that type's own vector, which has the current count only while the
  // container's type is that type.
  uint8_t *ByteData() override { return bytes_.data(); }
  float *FloatData() override { return floats_.data(); }
  double *DoubleData() override { return doubles_.data(); }
  StringBase *StringData() override { return strings_.data(); }
  Zelt5::Timestamp *TimeData() override { return times_.data(); }

  // The values as the store file shows them.
  std::string describe() const {
    std::ostringstream out;
    out.precision(17);
    // Builds the part of a "values" line after the position, e.g. two doubles 1.5 and 2 give
    // "type=<code> count=2 data=1.5,2"; strings are joined by "|" instead of ",".
    out << "type=" << type_ << " count=" << count_;
    if (!flags_.empty()) {
      out << " flags=";
      for (size_t i = 0; i < flags_.size(); ++i) out << (i ? "," : "") << flags_[i];
    }
    out << " data=";
    // Exactly count values are written; for a type outside the switch only the separators appear,
    // so three such values give "data=,,".
    for (int32_t i = 0; i < count_; ++i) {
      const char *sep = i == 0 ? "" : (type_ == kds::ValueType::kString ? "|" : ",");
      out << sep;
      switch (type_) {
        case kds::ValueType::kByte: out << static_cast<int>(bytes_[i]); break;
        case kds::ValueType::kShort: out << shorts_[i]; break;
        case kds::ValueType::kLong: out << longs_[i]; break;
        case kds::ValueType::kFloat: out << floats_[i]; break;
        case kds::ValueType::kDouble: out << doubles_[i]; break;
        case kds::ValueType::kString: out << utf8(strings_[i]); break;
        case kds::ValueType::kTime: {
          // A time value is written as its raw in-memory bytes, two lowercase hex digits each, in
          // memory order.
          unsigned char raw[sizeof(Zelt5::Timestamp)];
          std::memcpy(raw, &times_[i], sizeof raw);
          char hex[3];
          for (unsigned char b : raw) {
            std::snprintf(hex, sizeof hex, "%02x", b);
            out << hex;
          }
          break;
        }
        default: break;
      }
    }
    return out.str();
  }

 private:
  // Sets type and count first so resize sizes the right vector, then replaces its contents; for n
  // of zero or less the vector is left empty and v is not read.
  template <typename T>
  void assign(int32_t type, const T *v, int32_t n, std::vector<T> &into) {
    type_ = type;
    count_ = n;
    resize();
    if (n > 0) into.assign(v, v + n);
  }
  // A count below zero is treated as zero; a type outside the known ones resizes nothing.
  void resize() {
    const size_t n = count_ > 0 ? static_cast<size_t>(count_) : 0;
    switch (type_) {
      case kds::ValueType::kByte: bytes_.resize(n); break;
      case kds::ValueType::kShort: shorts_.resize(n); break;
      case kds::ValueType::kLong: longs_.resize(n); break;
      case kds::ValueType::kFloat: floats_.resize(n); break;
      case kds::ValueType::kDouble: doubles_.resize(n); break;
      case kds::ValueType::kString: strings_.resize(n); break;
      case kds::ValueType::kTime: times_.resize(n); break;
      default: break;
    }
  }

  int32_t type_ = 0;
  int32_t count_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<int16_t> shorts_;
  std::vector<int32_t> longs_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
  std::vector<StringBase> strings_;
  std::vector<Zelt5::Timestamp> times_;
  std::vector<int16_t> flags_;
};

class Channel final : public Counted<kds::IChannel> {
 public:
  // A channel's path is its list's path plus "/<name>"; property sets asked from it write under
  // that path.
  Channel(StorePtr store, std::string path) : store_(std::move(store)), path_(std::move(path)) {}
  int32_t QueryInterface(const kds::InterfaceId &id, void **out) override {
    *out = id == kds::kPropertySetId ? static_cast<kds::IPropertySet *>(new PropertySet(store_, path_)) : nullptr;
    return *out ? 0 : -1;
  }
  const std::string &path() const { return path_; }
  // Running total of the values inserted through any value wrapper of this channel; ValueCount
  // answers it.
  int32_t held = 0;

 private:
  StorePtr store_;
  std::string path_;
};

class ChannelValues final : public Counted<kds::IChannelValues> {
 public:
  // The wrapper keeps its own reference on the channel, so the channel outlives it even when the
  // list and the caller have let go.
  ChannelValues(StorePtr store, Channel *channel) : store_(std::move(store)), channel_(channel) {
    channel_->AddRef();
  }
  ~ChannelValues() override { channel_->Release(); }
  int32_t ValueCount() override { return channel_->held; }
  // The position is only written into the line; the total grows by the container's count whatever
  // the position, e.g. 4 values at 0 and then 3 at 4 leave 7.
  void Insert(int32_t position, kds::IValueContainer *values) override {
    maybeThrow("Insert");
    // The cast takes the container as one made by kdsCreateContainer.
    auto *container = static_cast<ValueContainer *>(values);
    store_->lines.push_back("values " + channel_->path() + " at=" + std::to_string(position) + " " +
                           container->describe());
    channel_->held += container->Count();
  }

 private:
  StorePtr store_;
  Channel *channel_;
};

class ChannelList final : public Counted<kds::IChannelList> {
 public:
  ChannelList(StorePtr store, std::string path) : store_(std::move(store)), path_(std::move(path)) {}
  // The list owns the creation reference of every channel it made and drops it here; channels
  // still referenced elsewhere live on.
  ~ChannelList() override {
    for (Channel *c : channels_) c->Release();
  }
  // Each call makes a new wrapper with one reference for the caller; the channel is taken as one
  // made here.
  kds::IChannelValues *ChannelValues(kds::IChannel *channel) override {
    return new ::ChannelValues(store_, static_cast<Channel *>(channel));
  }
  // Gives the caller an extra reference to release, or null when no channel of that name was
  // provided on this list.
  kds::IChannel *FindChannel(const StringBase &name) override {
    Channel *c = find(utf8(name));
    if (c != nullptr) c->AddRef();
    return c;
  }
  // A name already provided returns the same channel with no new line, and the value type of the
  // repeated call is ignored; a new name writes one line such as "channel
  // root/channelgroups[0]#3/speed type=<code>". Either way the caller gets its own reference.
  kds::IChannel *ProvideChannel(const StringBase &name, int32_t valueType) override {
    maybeThrow("ProvideChannel");
    const std::string n = utf8(name);
    Channel *c = find(n);
    if (c == nullptr) {
      c = new Channel(store_, path_ + "/" + n);
      channels_.push_back(c);
      store_->lines.push_back("channel " + c->path() + " type=" + std::to_string(valueType));
    }
    c->AddRef();
    return c;
  }

 private:
  // Compares whole paths, so names match exactly, case included.
  Channel *find(const std::string &name) {
    for (Channel *c : channels_) {
      if (c->path() == path_ + "/" + name) return c;
    }
    return nullptr;
  }
  StorePtr store_;
  std::string path_;
  std::vector<Channel *> channels_;
};

class Instance final : public Counted<kds::IInstance> {
 public:
  Instance(StorePtr store, std::string path) : store_(std::move(store)), path_(std::move(path)) {}
  // Hands out a new property set that writes under this instance's path.
  int32_t QueryInterface(const kds::InterfaceId &id, void **out) override {
    *out = id == kds::kPropertySetId ? static_cast<kds::IPropertySet *>(new PropertySet(store_, path_)) : nullptr;
    return *out ? 0 : -1;
  }
  kds::IInstance *CreateChild(const StringBase &relation) override {
    maybeThrow("CreateChild");
    const std::string rel = utf8(relation);
    // The index counts every child of this instance across all relations: a first child "a" of
    // root becomes "root/a[0]" and a following child "b" becomes "root/b[1]".
    const std::string path = path_ + "/" + rel + "[" + std::to_string(children_++) + "]";
    store_->lines.push_back("instance " + path + " relation=" + rel);
    return new Instance(store_, path);
  }
  void DeclareProperty(const StringBase &name, int32_t type) override {
    store_->lines.push_back("declare " + path_ + " " + utf8(name) + " type=" + std::to_string(type));
  }
  // Each call makes a separate list under "<path>#<relation>"; lists share no channels, so one
  // name provided on two lists of the same relation writes two channel lines.
  kds::IChannelList *Children(int32_t relation) override {
    maybeThrow("Children");
    return new ChannelList(store_, path_ + "#" + std::to_string(relation));
  }

 private:
  StorePtr store_;
  std::string path_;
  int children_ = 0;
};

class Store final : public Counted<kds::IStore> {
 public:
  explicit Store(StorePtr data) : data_(std::move(data)) {}
  // Each Commit truncates the file and writes the header and every line so far, so committing
  // twice leaves the latest full state once.
  void Commit() override {
    maybeThrow("Commit");
    std::ofstream out(data_->path, std::ios::trunc);
    out << "store type=" << data_->type << " options=" << data_->options << "\n";
    for (const std::string &line : data_->lines) out << line << "\n";
  }
  // Each call writes an instance line and answers a new root instance whose child numbering starts
  // at zero.
  kds::IInstance *Root(const StringBase &name) override {
    maybeThrow("Root");
    data_->lines.push_back("instance root relation=" + utf8(name));
    return new Instance(data_, "root");
  }

 private:
  StorePtr data_;
};

class Environment final : public Counted<kds::IEnvironment> {
 public:
  // Every open makes a fresh store with its own lines; its file path is the unescaped text inside
  // the filename markers of the options.
  kds::IStore *OpenStore(const StringBase &name, const StringBase &type, const StringBase &options,
                         int64_t) override {
    maybeThrow("OpenStore");
    auto data = std::make_shared<StoreData>();
    data->type = utf8(type);
    data->options = utf8(options);
    data->path = unescape(between(data->options, "<filename>", "</filename>"));
    (void)name;
    return new Store(std::move(data));
  }
};

// A global object: its constructor runs when the library is loaded and its destructor when it is
// unloaded, so "load" and "unload" bracket the Init and Cleanup words.
struct LoadCounter {
  LoadCounter() { count("load"); }
  ~LoadCounter() { count("unload"); }
} loadCounter;

}  // namespace

// Default visibility keeps these entry points findable by name even when the library is built with
// hidden symbols.
#define KDSEX_EXPORT extern "C" __attribute__((visibility("default")))

KDSEX_EXPORT void Init() { count("Init"); }
KDSEX_EXPORT void Cleanup() { count("Cleanup"); }

// The error argument is written on every call, 0 on success; the environment starts with one
// reference for the caller.
KDSEX_EXPORT kds::IEnvironment *kdsGetEnvironment(int32_t, const StringBase &, int32_t, int32_t *error) {
  if ((*error = failureFor("kdsGetEnvironment")) != 0) return nullptr;
  return new Environment;
}

// The container answered is the concrete type that ChannelValues::Insert casts back to.
KDSEX_EXPORT kds::IValueContainer *kdsCreateContainer(int32_t *error) {
  if ((*error = failureFor("kdsCreateContainer")) != 0) return nullptr;
  return new ValueContainer;
}

// Never called by the runner; they only have to be there.
KDSEX_EXPORT kds::IObject *kdsCreateInstList(int32_t *error, void *, void *, void *) {
  *error = 1;
  return nullptr;
}

#ifndef KDSEX_WITHOUT_CONTAINER_LIST
// Compiled out when KDSEX_WITHOUT_CONTAINER_LIST is defined, giving a library without this entry
// point; otherwise it answers error 1 and null.
KDSEX_EXPORT kds::IObject *kdsCreateContainerList(int32_t *error, void *, void *, void *) {
  *error = 1;
  return nullptr;
}
#endif
