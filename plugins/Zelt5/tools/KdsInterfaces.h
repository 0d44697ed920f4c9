// plugins/Zelt5/tools/KdsInterfaces.h - what the function runner expects of
// the storage-interface library "kdsex.dll" (libkdsex.so here).
//
// The library belongs to the storage-interface host installation. The runner
// loads it at run time and reaches it through six plain exported functions
// and the objects they return. Every object has the same first three slots
// (ask for another interface, add a reference, release); the runner never
// adds references and releases each object it obtained exactly once.
//
// Strings cross as const references to qor::kelp::StringBase, so both sides
// are built from this one header with the same compiler flags. Failures of
// object operations come back as qor::kds::Exception.
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"

namespace Zelt5 {
class Timestamp;
}

namespace qor::kds {

// The runner's exception for a failure the library reports: the library's
// error number (or -1006 for an entry point that is missing) and a message,
// empty for library errors. Thrown by value, also from inside the library,
// so its type must be one type across modules.
class __attribute__((visibility("default"))) Exception {
 public:
  Exception(int32_t errorCode, const qor::kelp::StringBase &text) : code(errorCode), message(text) {}
  Exception(const Exception &) = default;
  Exception &operator=(const Exception &) = default;
  virtual ~Exception() = default;

  int32_t code;
  qor::kelp::StringBase message;
};

// A 16-byte interface identifier.
struct InterfaceId {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

inline bool operator==(const InterfaceId &a, const InterfaceId &b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return false;
  }
  return true;
}

// {9B03E039-20FD-4B12-AB62-23B367C5CF7E}: the property set of an instance or a channel.
inline constexpr InterfaceId kPropertySetId = {0x9B03E039, 0x20FD, 0x4B12,
                                               {0xAB, 0x62, 0x23, 0xB3, 0x67, 0xC5, 0xCF, 0x7E}};

// Value type codes the runner uses.
namespace ValueType {
constexpr int32_t kNone = 0;
constexpr int32_t kByte = 5;
constexpr int32_t kShort = 6;
constexpr int32_t kLong = 7;
constexpr int32_t kFloat = 9;
constexpr int32_t kDouble = 10;
constexpr int32_t kString = 23;
constexpr int32_t kTime = 30;
}  // namespace ValueType

class IObject {
 public:
  // Fills *out with the object's interface `id`, or null when it has none.
  virtual int32_t QueryInterface(const InterfaceId &id, void **out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IObject() = default;
};

class IPropertySet : public IObject {
 public:
  virtual void SetDoubleProperty(const qor::kelp::StringBase &name, double value) = 0;
  virtual void SetStringProperty(const qor::kelp::StringBase &name, const qor::kelp::StringBase &value) = 0;

 protected:
  ~IPropertySet() = default;
};

class IValueContainer : public IObject {
 public:
  virtual int32_t Count() = 0;
  virtual int32_t ValueType() = 0;
  virtual void SetValueType(int32_t type) = 0;
  virtual void AssignBytes(const uint8_t *values, int32_t n) = 0;
  virtual void AssignShorts(const int16_t *values, int32_t n) = 0;
  virtual void AssignLongs(const int32_t *values, int32_t n) = 0;
  virtual void AssignFloats(const float *values, int32_t n) = 0;
  virtual void AssignDoubles(const double *values, int32_t n) = 0;
  virtual void AssignFlags(const int16_t *flags, int32_t n) = 0;
  virtual void SetCount(int32_t n) = 0;
  virtual uint8_t *ByteData() = 0;
  virtual float *FloatData() = 0;
  virtual double *DoubleData() = 0;
  virtual qor::kelp::StringBase *StringData() = 0;
  virtual Zelt5::Timestamp *TimeData() = 0;

 protected:
  ~IValueContainer() = default;
};

class IChannel : public IObject {
 protected:
  ~IChannel() = default;
};

class IChannelValues : public IObject {
 public:
  virtual int32_t ValueCount() = 0;
  virtual void Insert(int32_t position, IValueContainer *values) = 0;

 protected:
  ~IChannelValues() = default;
};

class IChannelList : public IObject {
 public:
  virtual IChannelValues *ChannelValues(IChannel *channel) = 0;
  virtual IChannel *FindChannel(const qor::kelp::StringBase &name) = 0;
  // Repeated calls with one name give the same channel.
  virtual IChannel *ProvideChannel(const qor::kelp::StringBase &name, int32_t valueType) = 0;

 protected:
  ~IChannelList() = default;
};

class IInstance : public IObject {
 public:
  virtual IInstance *CreateChild(const qor::kelp::StringBase &relation) = 0;
  virtual void DeclareProperty(const qor::kelp::StringBase &name, int32_t type) = 0;
  virtual IChannelList *Children(int32_t relation) = 0;

 protected:
  ~IInstance() = default;
};

class IStore : public IObject {
 public:
  virtual void Commit() = 0;
  virtual IInstance *Root(const qor::kelp::StringBase &name) = 0;

 protected:
  ~IStore() = default;
};

class IEnvironment : public IObject {
 public:
  virtual IStore *OpenStore(const qor::kelp::StringBase &name, const qor::kelp::StringBase &type,
                            const qor::kelp::StringBase &options, int64_t reserved) = 0;

 protected:
  ~IEnvironment() = default;
};

// Releases a library object once and forgets it; null is left alone.
template <typename T>
void ReleaseOnce(T *&object) noexcept {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

// The six exported entry points, by the names the library exports.
using InitFn = void (*)();
using CleanupFn = void (*)();
using GetEnvironmentFn = IEnvironment *(*)(int32_t, const qor::kelp::StringBase &, int32_t, int32_t *error);
using CreateContainerFn = IValueContainer *(*)(int32_t *error);
using CreateListFn = IObject *(*)(int32_t *error, void *, void *, void *);

inline constexpr const char *kInitName = "Init";
inline constexpr const char *kCleanupName = "Cleanup";
inline constexpr const char *kGetEnvironmentName = "kdsGetEnvironment";
inline constexpr const char *kCreateContainerName = "kdsCreateContainer";
inline constexpr const char *kCreateInstListName = "kdsCreateInstList";
inline constexpr const char *kCreateContainerListName = "kdsCreateContainerList";

}  // namespace qor::kds
