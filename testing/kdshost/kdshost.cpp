// kdshost - the storage-interface host as tests need it.
//
//   kdshost <plug-in file> <script file>
//
// Loads the plug-in by full path, resolves every KDS_102_ entry point and
// INameServiceTreeFactory by name (a missing one ends the run with exit
// code 3), exports DaNew and DaDelete itself and passes its own module to
// KDS_102_DriverInit. Then it runs the script, one call per line, and
// prints for every call the status code, the message and the out values:
//
//   init 0                    KDS_102_DriverInit with phase 0
//   create | delete           KDS_102_CreateDriverObject / KDS_102_DeleteDriverObject
//   setparam <text>           KDS_102_SetParameter with the rest of the line
//   getparam <text>           KDS_102_GetParameter; prints the answer
//   initialize | refresh      KDS_102_Initialize / KDS_102_Refresh
//   loadmodel <mode> | savemodel <mode>
//   filterop <n> | function <n> | isvalid <id>
//   query unknown|contextfactory|getattributesbyquery|bulkpreload|other
//   countinstances | countvalues | channellength <n> | channelinsert | channeldelete
//   description | fullpath | status <code>   (the status object the next call gets)
//   context <kind> list                      the names, joined by ","
//   context <kind> get [<name>...]           each "name=value" (long or string)
//   context <kind> getkeep [<name>...]       the same, and after a failure its text, " |" and the entries
//   context <kind> set <name>=<value>        a string; "#<n>" a long, "%<x>" a double;
//                                            ":<type>:<v>;<v>..." values of a host type (byte,
//                                            short, long, longlong, float, double, time as ODS
//                                            text, string, id), ":<type>:" none
//   context <kind> setmany <name>=<value> ...  several entries in one Set
//   context <kind> setget <name>=<value>     set, then get <name> on the same context
//   copyfile <from> <to>                     copies a file (to change the plug-in's folder mid-run)
//   wait <file>                              prints "wait: <file>" and waits until the file exists
//                                            (at most 60 s), so a test can look at the server meanwhile
//   context <kind> remove <name>
//   dump-model                               the test host's model (loadmodel builds into it)
//   count <entity>                           KDS_102_CountInstances of a model entity
//   list <entity> <start> <count>            KDS_102_GetInstance; prints the keys and holds the
//                                            instances (numbered from 0 in the order received)
//   key <n> | bykey <text>                   persistent key of held instance n / the instance
//                                            of a key, held; "same=<m>" when already held as m
//   values <n> <attribute> [<start> <count>] KDS_102_GetValues (start 1-based, default all)
//   valuescount <n> <attribute>              KDS_102_CountValues
//   intern <n> <attribute>...                KDS_102_MakeIntern, one request per attribute
//   refreshinstance <n>                      KDS_102_RefreshInstances of one instance
//   deleteinstance <n>                       KDS_102_DeleteInstance
//   preload <operation> ...                  the driver's bulk pre-load event (HostPreload.h)
//   related <n> <attribute> | checksum <n> <attribute> [<window>]   (HostRead.h)
//   set <n> <attribute> [<start>] :<type>:<v>;...   KDS_102_SetValues (values as for context set;
//                                            ":ref:<m>;~;..." held instances, "~" a null entry)
//   valseq <n>                               the "values" identifier of local column n, held:
//                                            "<entity> held=<k>", and " same=<m>" when already held as m
//   read-column <n> <window>                 the values of held local column n through its value
//                                            sequence in windows: "values=<count> type=<type>
//                                            windows=<calls> fnv=<hex>" (FNV-1a over the values as
//                                            "values" prints them, joined by ',')
//   newinstance | makeextern ...             creating and writing back instances (HostValues.h)
//   attrquery <entity> <skip> <count> <kind>:<text>... [where <path> <op> <value>]
//                                            the driver's attribute query (HostAttributeQuery.h); the
//                                            interface is asked for once and kept until "delete"
// The host owns one reference of every instance it is handed and gives all
// back before the driver goes ("delete" or the end of the script); "still referenced: <n>" reports plug-in objects whose
// count stays above 1 after that.
//
// A context call prints "thrown=<code> message=<text>" for what it throws.
//
// Lines starting with '#' and empty lines are skipped. The status object is
// kept from call to call, as a host does, until "status" resets it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/ContextDa.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/PluginInterfaceDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"
#include "testing/kdshost/HostAttributeQuery.h"
#include "testing/kdshost/HostModel.h"
#include "testing/kdshost/HostPreload.h"
#include "testing/kdshost/HostRead.h"
#include "testing/kdshost/HostText.h"
#include "testing/kdshost/HostValues.h"

using DataCache::ToIntMsgDa;

using suite_testing::kdshost::TypeName;
using suite_testing::kdshost::Utf8;

namespace {

const char *const kEntryPoints[] = {
    "KDS_102_DriverInit", "KDS_102_CreateDriverObject", "KDS_102_DeleteDriverObject", "KDS_102_Initialize",
    "KDS_102_SetParameter", "KDS_102_GetParameter", "KDS_102_LoadModel", "KDS_102_SaveModel", "KDS_102_SetDefaults",
    "KDS_102_CountInstances", "KDS_102_GetInstance", "KDS_102_CreateInstance", "KDS_102_MakeExtern",
    "KDS_102_MakeIntern", "KDS_102_DeleteInstance", "KDS_102_GetValues", "KDS_102_SetValues", "KDS_102_CountValues",
    "KDS_102_SetChannelLength", "KDS_102_InsertInChannel", "KDS_102_DeleteInChannel", "KDS_102_Refresh",
    "KDS_102_GetPersistentInstanceKey", "KDS_102_GetInstanceByPersistentInstanceKey", "KDS_102_SwitchLoggingOff",
    "KDS_102_SetLoggingParameters", "KDS_102_GetPluginDescription", "KDS_102_GetPluginFullFilePath",
    "KDS_102_DetermineSupportedFilterOp", "KDS_102_DetermineSupportedFunctions", "KDS_102_IsInstanceIdValid",
    "KDS_102_QueryInterface", "KDS_102_RefreshInstances", "INameServiceTreeFactory"};

const DataCache::InterfaceIdDa kInterfaces[] = {
    {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}},
    {0x86E1EEAB, 0x4FBE, 0x457C, {0xAB, 0xBD, 0x91, 0x4C, 0x10, 0x67, 0x00, 0xA1}},
    {0x0BA99C82, 0xBA37, 0x4F31, {0xBC, 0xC1, 0xEF, 0xB9, 0x64, 0x5B, 0xBB, 0x70}},
    {0xB2890276, 0xF9F4, 0x41B7, {0x87, 0xBA, 0x90, 0x34, 0x11, 0xB3, 0x96, 0x09}},
    {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}},
};
const std::map<std::string, int> kInterfaceNames = {
    {"unknown", 0}, {"contextfactory", 1}, {"getattributesbyquery", 2}, {"bulkpreload", 3}, {"other", 4}};

// The values of a context entry as text: one long as its number, one
// string as it is, anything else as "<type>[v,v,...]".
std::string OneValue(const DataCache::ToValueContainerDa &values, int i) {
  switch (values.Type()) {
    case DataCache::eU8Da: return std::to_string(unsigned(values.GetByte(i)));
    case DataCache::eI16Da: return std::to_string(values.GetShort(i));
    case DataCache::eI32Da: return std::to_string(values.GetLong(i));
    case DataCache::eI64Da: return std::to_string(values.GetLongLong(i));
    case DataCache::eF32Da:
    case DataCache::eF64Da: {
      std::ostringstream out;
      out.precision(17);
      out << values.GetDouble(i);
      return out.str();
    }
    case DataCache::eTimeDa: {
      char text[24];
      values.GetTime(i).ToOdsString(23, text);
      return text;
    }
    case DataCache::eStringDa: return "'" + Utf8(values.GetString(i)) + "'";
    case DataCache::eInstanceDa: return values.GetId(i) ? Utf8(values.GetId(i)->GetKey()) : "null";
    default: return "?";
  }
}

std::string ValueText(const DataCache::ToValueContainerDa &values) {
  if (values.Count() < 1) return "<none>";
  if (values.Count() == 1 && values.Type() == DataCache::eI32Da) return std::to_string(values.GetLong());
  if (values.Count() == 1 && values.Type() == DataCache::eStringDa) return Utf8(values.GetString());
  std::string out = std::string(TypeName(values.Type())) + "[";
  for (int i = 0; i < values.Count(); ++i) out += (i ? "," : "") + OneValue(values, i);
  return out + "]";
}

// A host value buffer from the script's ":<type>:<v>;<v>..." form.
void TypedValues(const std::string &text, DataCache::ToValueContainerDa &out) {
  const size_t colon = text.find(':', 1);
  const std::string type = text.substr(1, colon - 1);
  const std::string list = colon == std::string::npos ? "" : text.substr(colon + 1);
  std::vector<std::string> items;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ';');) items.push_back(item);
  const int n = int(items.size());
  auto numbers = [&](auto sample) {
    std::vector<decltype(sample)> v;
    for (const auto &item : items) v.push_back(decltype(sample)(std::strtod(item.c_str(), nullptr)));
    out.Assign(n, v.data());
  };
  if (type == "byte") numbers(uint8_t());
  else if (type == "short") numbers(int16_t());
  else if (type == "long") numbers(int32_t());
  else if (type == "float") numbers(float());
  else if (type == "double") numbers(double());
  else if (type == "longlong") {
    std::vector<int64_t> v;
    for (const auto &item : items) v.push_back(std::strtoll(item.c_str(), nullptr, 10));
    out.Assign(n, v.data());
  } else if (type == "time") {
    std::vector<Zelt5::Timestamp> v;
    for (const auto &item : items) v.emplace_back(item.c_str());
    out.Assign(n, v.data());
  } else if (type == "string") {
    std::vector<qor::kelp::StringBase> v;
    for (const auto &item : items) v.emplace_back(item.c_str());
    out.Assign(n, v.data());
  } else if (type == "id") {
    std::vector<DataCache::IPluginInstanceDa *> v(items.size(), nullptr);
    out.Assign(n, v.data());
  }
}

void EntryValue(const std::string &value, DataCache::ToValueContainerDa &out) {
  if (!value.empty() && value[0] == '#') {
    out = int32_t(std::strtol(value.c_str() + 1, nullptr, 10));
  } else if (!value.empty() && value[0] == '%') {
    out = std::strtod(value.c_str() + 1, nullptr);
  } else if (!value.empty() && value[0] == ':') {
    TypedValues(value, out);
  } else {
    out = qor::kelp::StringBase(value.c_str());
  }
}

// Runs one context command on a context of the kind; answers the out text
// or the "thrown=..." text.
std::string ContextCall(DataCache::plugin::IContext *context, const std::string &operation, const std::string &rest) {
  std::string out;
  try {
    if (operation == "list") {
      DataCache::ToValueContainerDa names;
      context->List(names);
      for (int i = 0; i < names.Count(); ++i) out += (i ? "," : "") + Utf8(names.GetString(i));
    } else if (operation == "get" || operation == "getkeep") {
      std::istringstream words(rest);
      std::vector<DataCache::ToNamedValueDa> entries;
      for (std::string name; words >> name;) entries.emplace_back(qor::kelp::StringBase(name.c_str()), 0, 0);
      std::vector<DataCache::ToNamedValueDa *> pointers;
      for (auto &e : entries) pointers.push_back(&e);
      std::string thrown;
      if (operation == "get") {
        context->Get(int32_t(pointers.size()), pointers.data());
      } else {
        // getkeep: the entries as the call left them, also after a failure.
        try {
          context->Get(int32_t(pointers.size()), pointers.data());
        } catch (const DataCache::cErrCodeDa code) {
          thrown = "thrown=" + std::to_string(unsigned(code)) + " message= |";
        } catch (const DataCache::ToIntMsgDa &status) {
          thrown = "thrown=" + std::to_string(unsigned(status.GetCode())) + " message=" + Utf8(status.GetMessage()) + " |";
        }
      }
      out = thrown;
      for (auto &e : entries) out += (out.empty() ? "" : " ") + Utf8(e.GetName()) + "=" + ValueText(e.Values());
    } else if (operation == "set" || operation == "setget") {
      const size_t eq = rest.find('=');
      const std::string name = rest.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : rest.substr(eq + 1);
      DataCache::ToNamedValueDa entry(qor::kelp::StringBase(name.c_str()), 0, 0);
      EntryValue(value, entry.Values());
      DataCache::ToNamedValueDa *pointer = &entry;
      context->Set(1, &pointer);
      if (operation == "setget") {
        DataCache::ToNamedValueDa got(qor::kelp::StringBase(name.c_str()), 0, 0);
        DataCache::ToNamedValueDa *gotPointer = &got;
        context->Get(1, &gotPointer);
        out = name + "=" + ValueText(got.Values());
      }
    } else if (operation == "setmany") {
      std::istringstream words(rest);
      std::vector<DataCache::ToNamedValueDa> entries;
      for (std::string word; words >> word;) {
        const size_t eq = word.find('=');
        entries.emplace_back(qor::kelp::StringBase(word.substr(0, eq).c_str()), 0, 0);
        EntryValue(eq == std::string::npos ? "" : word.substr(eq + 1), entries.back().Values());
      }
      std::vector<DataCache::ToNamedValueDa *> pointers;
      for (auto &e : entries) pointers.push_back(&e);
      context->Set(int32_t(pointers.size()), pointers.data());
    } else if (operation == "remove") {
      context->Remove(qor::kelp::StringBase(rest.c_str()));
    } else {
      return "unknown context operation";
    }
  } catch (const DataCache::cErrCodeDa code) {
    return "thrown=" + std::to_string(unsigned(code)) + " message=";
  } catch (const DataCache::ToIntMsgDa &status) {
    return "thrown=" + std::to_string(unsigned(status.GetCode())) + " message=" + Utf8(status.GetMessage());
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kdshost <plug-in file> <script file>\n");
    return 2;
  }
  std::string error;
  void *plugin = oslayer::module::load(argv[1], &error);
  if (!plugin) {
    std::printf("load failed: %s\n", error.c_str());
    return 3;
  }
  std::map<std::string, void *> entry;
  for (const char *name : kEntryPoints) {
    entry[name] = oslayer::module::symbol(plugin, name);
    if (!entry[name]) {
      std::printf("missing export %s\n", name);
      return 3;
    }
  }
  std::ifstream script(argv[2]);
  if (!script) {
    std::printf("no script %s\n", argv[2]);
    return 2;
  }
  using Driver = void *;
  Driver driver = nullptr;
  suite_testing::kdshost::HostModel model;
  ToIntMsgDa status;
  // Instances the host was handed, with one reference each.
  std::vector<DataCache::IPluginInstanceDa *> held;
  auto Held = [&](int index) -> DataCache::IPluginInstanceDa * {
    return index >= 0 && size_t(index) < held.size() ? held[size_t(index)] : nullptr;
  };
  // The host gives back every reference it was handed before the driver
  // goes; a count still above the plug-in's own one means someone kept one.
  auto releaseHeld = [&] {
    for (DataCache::IPluginInstanceDa *instance : held) {
      if (instance) instance->Release();
    }
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    size_t stillReferenced = 0;
    for (DataCache::IPluginInstanceDa *instance : held) {
      if (!instance) continue;
      instance->AddRef();
      if (instance->Release() > 1) ++stillReferenced;
    }
    if (stillReferenced) std::printf("still referenced: %zu\n", stillReferenced);
    held.clear();
  };
  // The attribute query interface, asked for on first use.
  DataCache::plugin::IGetAttributesByQuery *attributeQuery = nullptr;
  auto releaseAttributeQuery = [&] {
    if (attributeQuery) attributeQuery->Release();
    attributeQuery = nullptr;
  };
  using QueryFn = void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *);
  suite_testing::kdshost::PreloadHost preload(
      reinterpret_cast<QueryFn>(entry["KDS_102_QueryInterface"]), Held,
      [&model](const std::string &name) { return model.FindEntity(qor::kelp::StringBase(name.c_str())); });
  void *self = oslayer::module::programModule();
  // The host's own value buffers (context entries) come from its own allocator.
  DcPluginLib::BindHostAllocator(self);
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string command, rest;
    words >> command;
    std::getline(words >> std::ws, rest);
    std::string out;
    auto fn = [&](const char *name) { return entry[name]; };
    auto number = [&] { return static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 0)); };
    if (command == "status") {
      status = ToIntMsgDa(static_cast<DataCache::cErrCodeDa>(number()));
      continue;
    } else if (command == "init") {
      reinterpret_cast<void (*)(void **, int16_t, ToIntMsgDa *)>(fn("KDS_102_DriverInit"))(
          &self, static_cast<int16_t>(number()), &status);
    } else if (command == "create") {
      reinterpret_cast<void (*)(Driver *, ToIntMsgDa *)>(fn("KDS_102_CreateDriverObject"))(&driver, &status);
      out = driver ? "driver" : "null";
    } else if (command == "delete") {
      releaseHeld();
      releaseAttributeQuery();
      reinterpret_cast<void (*)(Driver)>(fn("KDS_102_DeleteDriverObject"))(driver);
      driver = nullptr;
    } else if (command == "setparam") {
      qor::kelp::StringBase text(rest.c_str());
      reinterpret_cast<void (*)(Driver, const qor::kelp::StringBase *, ToIntMsgDa *)>(fn("KDS_102_SetParameter"))(
          driver, &text, &status);
    } else if (command == "getparam") {
      qor::kelp::StringBase text(rest.c_str());
      reinterpret_cast<void (*)(Driver, qor::kelp::StringBase *, ToIntMsgDa *)>(fn("KDS_102_GetParameter"))(
          driver, &text, &status);
      out = Utf8(text);
    } else if (command == "initialize") {
      reinterpret_cast<void (*)(Driver, ToIntMsgDa *)>(fn("KDS_102_Initialize"))(driver, &status);
    } else if (command == "refresh") {
      reinterpret_cast<void (*)(Driver, ToIntMsgDa *)>(fn("KDS_102_Refresh"))(driver, &status);
    } else if (command == "loadmodel") {
      reinterpret_cast<void (*)(Driver, DataCache::IModelDa *, void *, int32_t, ToIntMsgDa *)>(fn("KDS_102_LoadModel"))(
          driver, &model, nullptr, number(), &status);
    } else if (command == "savemodel") {
      reinterpret_cast<void (*)(Driver, void *, void *, int32_t, ToIntMsgDa *)>(fn("KDS_102_SaveModel"))(
          driver, nullptr, nullptr, number(), &status);
    } else if (command == "filterop" || command == "function") {
      int32_t value = number(), result = -1;
      reinterpret_cast<void (*)(Driver, const int32_t *, int32_t *, ToIntMsgDa *)>(
          fn(command == "filterop" ? "KDS_102_DetermineSupportedFilterOp" : "KDS_102_DetermineSupportedFunctions"))(
          driver, &value, &result, &status);
      out = std::to_string(result);
    } else if (command == "isvalid") {
      reinterpret_cast<void (*)(Driver, uint64_t, ToIntMsgDa *)>(fn("KDS_102_IsInstanceIdValid"))(
          driver, std::strtoull(rest.c_str(), nullptr, 0), &status);
    } else if (command == "query") {
      auto it = kInterfaceNames.find(rest);
      if (it == kInterfaceNames.end()) {
        std::printf("%s: unknown interface\n", line.c_str());
        continue;
      }
      void *pointer = nullptr;
      reinterpret_cast<void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *)>(
          fn("KDS_102_QueryInterface"))(driver, &kInterfaces[it->second], &pointer, &status);
      out = pointer ? "interface" : "null";
      // The host gives back what it was handed.
      if (pointer) static_cast<DataCache::plugin::IUnknown *>(pointer)->Release();
    } else if (command == "countinstances") {
      uint32_t count = 99;
      reinterpret_cast<void (*)(Driver, void *, void *, uint32_t *, ToIntMsgDa *)>(fn("KDS_102_CountInstances"))(
          driver, nullptr, nullptr, &count, &status);
      out = std::to_string(count);
    } else if (command == "countvalues") {
      int32_t count = 99;
      reinterpret_cast<void (*)(Driver, void *, void *, int32_t *, ToIntMsgDa *)>(fn("KDS_102_CountValues"))(
          driver, nullptr, nullptr, &count, &status);
      out = std::to_string(count);
    } else if (command == "channellength") {
      reinterpret_cast<void (*)(Driver, void *, void *, uint32_t, ToIntMsgDa *)>(fn("KDS_102_SetChannelLength"))(
          driver, nullptr, nullptr, static_cast<uint32_t>(number()), &status);
    } else if (command == "channelinsert" || command == "channeldelete") {
      reinterpret_cast<void (*)(Driver, void *, void *, int32_t, int32_t, ToIntMsgDa *)>(
          fn(command == "channelinsert" ? "KDS_102_InsertInChannel" : "KDS_102_DeleteInChannel"))(
          driver, nullptr, nullptr, 1, 2, &status);
    } else if (command == "description") {
      reinterpret_cast<void (*)(Driver, void *, void *, ToIntMsgDa *)>(fn("KDS_102_GetPluginDescription"))(
          driver, nullptr, nullptr, &status);
    } else if (command == "fullpath") {
      reinterpret_cast<void (*)(Driver, void *, ToIntMsgDa *)>(fn("KDS_102_GetPluginFullFilePath"))(driver, nullptr,
                                                                                                    &status);
    } else if (command == "count" || command == "list") {
      std::istringstream args(rest);
      std::string name;
      int32_t start = 0, count = 0x7FFFFFFF;
      args >> name >> start >> count;
      DataCache::IEntityDa *entity = model.FindEntity(qor::kelp::StringBase(name.c_str()));
      if (command == "count") {
        uint32_t n = 99;
        reinterpret_cast<void (*)(Driver, void *, void *, uint32_t *, ToIntMsgDa *)>(fn("KDS_102_CountInstances"))(
            driver, entity, nullptr, &n, &status);
        out = std::to_string(n);
      } else {
        int32_t position = -1;
        DataCache::ToValueContainerDa result;
        reinterpret_cast<void (*)(Driver, void *, void *, int32_t, int32_t, int32_t *, DataCache::ToValueContainerDa *,
                                  ToIntMsgDa *)>(fn("KDS_102_GetInstance"))(driver, entity, nullptr, start, count,
                                                                            &position, &result, &status);
        out = std::to_string(position) + " " + ValueText(result);
        if (result.Type() == DataCache::eInstanceDa) {
          for (int i = 0; i < result.Count(); ++i) held.push_back(result.GetId(i));
        }
      }
    } else if (command == "key") {
      qor::kelp::StringBase key;
      reinterpret_cast<void (*)(Driver, void *, qor::kelp::StringBase *, ToIntMsgDa *)>(
          fn("KDS_102_GetPersistentInstanceKey"))(driver, Held(number()), &key, &status);
      out = Utf8(key);
    } else if (command == "bykey") {
      qor::kelp::StringBase key(rest.c_str());
      DataCache::IPluginInstanceDa *found = nullptr;
      reinterpret_cast<void (*)(Driver, const qor::kelp::StringBase *, DataCache::IPluginInstanceDa **, ToIntMsgDa *)>(
          fn("KDS_102_GetInstanceByPersistentInstanceKey"))(driver, &key, &found, &status);
      if (found) {
        out = Utf8(found->GetKey());
        for (size_t i = 0; i < held.size(); ++i) {
          if (held[i] == found) {
            out += " same=" + std::to_string(i);
            break;
          }
        }
        held.push_back(found);
      } else {
        out = "null";
      }
    } else if (command == "values" || command == "valuescount") {
      std::istringstream args(rest);
      int index = 0;
      std::string name;
      int32_t start = 1, count = 0x7FFFFFFF;
      args >> index >> name >> start >> count;
      DataCache::IPluginInstanceDa *instance = Held(index);
      DataCache::IAttributeDa *attribute =
          instance ? instance->GetEntity()->FindAttribute(qor::kelp::StringBase(name.c_str())) : nullptr;
      if (command == "values") {
        DataCache::ToValueRangeDa request(attribute, start, count);
        reinterpret_cast<void (*)(Driver, void *, DataCache::ToValueRangeDa *, ToIntMsgDa *)>(fn("KDS_102_GetValues"))(
            driver, instance, &request, &status);
        out = ValueText(request.Values());
        request.Values().ReleaseInstances();
      } else {
        int32_t n = 99;
        reinterpret_cast<void (*)(Driver, void *, void *, int32_t *, ToIntMsgDa *)>(fn("KDS_102_CountValues"))(
            driver, instance, attribute, &n, &status);
        out = std::to_string(n);
      }
    } else if (command == "intern") {
      std::istringstream args(rest);
      int index = 0;
      args >> index;
      DataCache::IPluginInstanceDa *instance = Held(index);
      std::vector<DataCache::ToValueRangeDa> requests;
      for (std::string name; args >> name;) {
        requests.emplace_back(instance->GetEntity()->FindAttribute(qor::kelp::StringBase(name.c_str())), 1,
                              0x7FFFFFFF);
      }
      std::vector<DataCache::ToValueRangeDa *> pointers;
      for (auto &r : requests) pointers.push_back(&r);
      reinterpret_cast<void (*)(Driver, void *, int32_t, DataCache::ToValueRangeDa **, ToIntMsgDa *)>(
          fn("KDS_102_MakeIntern"))(driver, instance, int32_t(pointers.size()), pointers.data(), &status);
      for (auto &r : requests) {
        out += (out.empty() ? "" : " ") + ValueText(r.Values());
        r.Values().ReleaseInstances();
      }
    } else if (command == "set") {
      std::istringstream args(rest);
      int index = 0;
      std::string name, third, typed;
      args >> index >> name >> third;
      int32_t start = 1;
      if (!third.empty() && third[0] != ':') {
        start = static_cast<int32_t>(std::strtol(third.c_str(), nullptr, 10));
        args >> typed;
      } else {
        typed = third;
      }
      std::string more;
      std::getline(args, more);
      typed += more;
      DataCache::IPluginInstanceDa *instance = Held(index);
      DataCache::IAttributeDa *attribute =
          instance ? instance->GetEntity()->FindAttribute(qor::kelp::StringBase(name.c_str())) : nullptr;
      DataCache::ToValueContainerDa values;
      if (typed.rfind(":ref:", 0) == 0) {
        std::vector<DataCache::IPluginInstanceDa *> targets;
        std::istringstream list(typed.substr(5));
        for (std::string item; std::getline(list, item, ';');) {
          targets.push_back(item == "~" ? nullptr : Held(std::atoi(item.c_str())));
        }
        values.Assign(int(targets.size()), targets.data());
      } else {
        TypedValues(typed, values);
      }
      DataCache::ToValueRangeDa request(attribute, start, values);
      reinterpret_cast<void (*)(Driver, void *, DataCache::ToValueRangeDa *, ToIntMsgDa *)>(fn("KDS_102_SetValues"))(
          driver, instance, &request, &status);
    } else if (command == "valseq" || command == "read-column") {
      std::istringstream args(rest);
      int index = 0;
      int32_t window = 0x7FFFFFFF;
      args >> index >> window;
      auto getValues = reinterpret_cast<void (*)(Driver, void *, DataCache::ToValueRangeDa *, ToIntMsgDa *)>(
          fn("KDS_102_GetValues"));
      DataCache::IPluginInstanceDa *column = Held(index);
      DataCache::IAttributeDa *attribute =
          column ? column->GetEntity()->FindAttribute(qor::kelp::StringBase(u"values")) : nullptr;
      DataCache::ToValueRangeDa request(attribute, 1, 0x7FFFFFFF);
      getValues(driver, column, &request, &status);
      DataCache::IPluginInstanceDa *sequence =
          request.Values().Type() == DataCache::eInstanceDa && request.Values().Count() == 1 ? request.Values().GetId(0)
                                                                                              : nullptr;
      if (command == "valseq") {
        if (sequence) {
          out = Utf8(sequence->GetEntity()->GetName()) + " held=" + std::to_string(held.size());
          for (size_t i = 0; i < held.size(); ++i) {
            if (held[i] == sequence) {
              out += " same=" + std::to_string(i);
              break;
            }
          }
          held.push_back(sequence);
        } else {
          out = ValueText(request.Values());
        }
      } else if (sequence) {
        DataCache::IAttributeDa *values = sequence->GetEntity()->FindAttribute(qor::kelp::StringBase(u"values"));
        int32_t count = 0;
        reinterpret_cast<void (*)(Driver, void *, void *, int32_t *, ToIntMsgDa *)>(fn("KDS_102_CountValues"))(
            driver, sequence, values, &count, &status);
        uint64_t fnv = 14695981039346656037ull;
        int32_t read = 0, windows = 0;
        DataCache::cValTypDa type = DataCache::eNoTypDa;
        while (status.GetCode() == 0 && read < count && window > 0) {
          DataCache::ToValueRangeDa part(values, read + 1, window);
          getValues(driver, sequence, &part, &status);
          ++windows;
          if (part.Values().Count() == 0) break;
          type = part.Values().Type();
          for (int i = 0; i < part.Values().Count(); ++i) {
            const std::string text = (read + i ? "," : "") + OneValue(part.Values(), i);
            for (unsigned char c : text) fnv = (fnv ^ c) * 1099511628211ull;
          }
          read += part.Values().Count();
        }
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv));
        out = "values=" + std::to_string(read) + " type=" + TypeName(type) + " windows=" + std::to_string(windows) +
              " fnv=" + hex;
        sequence->Release();
      }
    } else if (command == "deleteinstance") {
      reinterpret_cast<void (*)(Driver, DataCache::IPluginInstanceDa *, ToIntMsgDa *)>(fn("KDS_102_DeleteInstance"))(
          driver, Held(number()), &status);
    } else if (command == "refreshinstance") {
      DataCache::IPluginInstanceDa *one = Held(number());
      DataCache::ToValueContainerDa container;
      container.Assign(1, &one);
      reinterpret_cast<void (*)(Driver, DataCache::ToValueContainerDa *, ToIntMsgDa *)>(fn("KDS_102_RefreshInstances"))(
          driver, &container, &status);
    } else if (suite_testing::kdshost::IsValuesCommand(command)) {
      suite_testing::kdshost::ValuesCommandHost host;
      host.driver = driver;
      host.status = &status;
      host.entryPoint = fn;
      host.entity = [&](const std::string &name) { return model.FindEntity(qor::kelp::StringBase(name.c_str())); };
      host.held = Held;
      host.hold = [&](DataCache::IPluginInstanceDa *instance) { held.push_back(instance); };
      host.typed = TypedValues;
      out = suite_testing::kdshost::RunValuesCommand(command, rest, host);
    } else if (command == "attrquery") {
      if (!attributeQuery) {
        void *pointer = nullptr;
        ToIntMsgDa queried;
        reinterpret_cast<void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *)>(
            fn("KDS_102_QueryInterface"))(driver, &kInterfaces[2], &pointer, &queried);
        attributeQuery = static_cast<DataCache::plugin::IGetAttributesByQuery *>(pointer);
      }
      if (!attributeQuery) {
        std::printf("attrquery: no interface\n");
        continue;
      }
      out = suite_testing::kdshost::RunAttributeQuery(*attributeQuery, model, rest, status, held);
    } else if (command == "preload") {
      out = preload.Run(rest, driver, status);
    } else if (command == "checksum" || command == "related") {
      std::istringstream args(rest);
      int index = 0, window = 0;
      std::string name;
      args >> index >> name >> window;
      auto getValues = reinterpret_cast<suite_testing::kdshost::GetValuesFn>(fn("KDS_102_GetValues"));
      DataCache::IPluginInstanceDa *instance = Held(index);
      if (command == "checksum") {
        out = suite_testing::kdshost::ChecksumValues(driver, getValues, instance, name, window, status);
      } else {
        DataCache::IAttributeDa *attribute =
            instance ? instance->GetEntity()->FindAttribute(qor::kelp::StringBase(name.c_str())) : nullptr;
        DataCache::ToValueRangeDa request(attribute, 1, 0x7FFFFFFF);
        getValues(driver, instance, &request, &status);
        out = "first=" + std::to_string(held.size()) + " " + ValueText(request.Values());
        // The host keeps the references it was handed.
        if (request.Values().Type() == DataCache::eInstanceDa) {
          for (int i = 0; i < request.Values().Count(); ++i) held.push_back(request.Values().GetId(i));
        }
      }
    } else if (command == "dump-model") {
      std::fputs(model.Dump().c_str(), stdout);
      continue;
    } else if (command == "copyfile") {
      std::istringstream args(rest);
      std::string from, to;
      args >> from >> to;
      std::error_code copyError;
      std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, copyError);
      std::printf("copyfile: %s\n", copyError ? "failed" : "done");
      continue;
    } else if (command == "wait") {
      std::printf("wait: %s\n", rest.c_str());
      std::fflush(stdout);
      for (int i = 0; i < 6000 && !std::filesystem::exists(rest); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    } else if (command == "context") {
      std::istringstream args(rest);
      int32_t kind = 0;
      std::string operation, tail;
      args >> kind >> operation;
      std::getline(args >> std::ws, tail);
      void *pointer = nullptr;
      ToIntMsgDa queried;
      reinterpret_cast<void (*)(Driver, const DataCache::InterfaceIdDa *, void **, ToIntMsgDa *)>(
          fn("KDS_102_QueryInterface"))(driver, &kInterfaces[1], &pointer, &queried);
      auto *factory = static_cast<DataCache::plugin::IContextFactory *>(pointer);
      auto *context = factory ? static_cast<DataCache::plugin::IContext *>(factory->Create(kind)) : nullptr;
      std::printf("context: %s\n", context ? ContextCall(context, operation, tail).c_str() : "null");
      std::fflush(stdout);
      if (context) context->Release();
      if (factory) factory->Release();
      continue;
    } else {
      std::printf("%s: unknown command\n", line.c_str());
      continue;
    }
    std::printf("%s: status=%u message=%s", command.c_str(), static_cast<unsigned>(status.GetCode()),
                Utf8(status.GetMessage()).c_str());
    if (!out.empty()) std::printf(" out=%s", out.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  releaseHeld();
  releaseAttributeQuery();
  if (driver) reinterpret_cast<void (*)(Driver)>(entry["KDS_102_DeleteDriverObject"])(driver);
  preload.ReleaseEvent();
  oslayer::module::unload(plugin);
  return 0;
}
