// typeroundtrip - a host of the type library in a few lines: it builds a
// cluster descriptor, fills its data, flattens both into one stream (the
// descriptor's records, then the data), prints the bytes in hex, reads them
// back into a fresh descriptor and data block and tells whether both came
// back the same. Exit code 0 when they did.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/services/PlainAppInterface.h"
#include "fundo/startup/ServiceRegistry.h"
#include "fundo/streams/BinDataStream.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// The stream form this host reads and writes.
constexpr uint32_t kVersion = 0x19008000u;


// A data block of td's layout with its default data, released with it.
class DataBlock {
 public:
  explicit DataBlock(TDR const &td) : td_(td), bytes_(static_cast<size_t>(td.DataSizeCore(nullptr))) {
    ok_ = td_.InflateDefData(bytes_.data(), 0, 1, 0) == mgNoErr;
  }
  ~DataBlock() {
    // Plain numbers own nothing: a failed release leaves nothing behind.
    if (ok_) (void)td_.DeflateData(bytes_.data(), 1);
  }
  DataBlock(DataBlock const &) = delete;
  DataBlock &operator=(DataBlock const &) = delete;
  bool Ok() const { return ok_; }
  void *Data() { return bytes_.data(); }
  template <typename T>
  T Get(uint32_t index) {
    T value{};
    std::memcpy(&value, TDRCluster(td_.GetImp(), 1).GetEltPtr(index, bytes_.data()), sizeof value);
    return value;
  }
  template <typename T>
  void Set(uint32_t index, T value) {
    std::memcpy(TDRCluster(td_.GetImp(), 1).GetEltPtr(index, bytes_.data()), &value, sizeof value);
  }

 private:
  TDR td_;
  std::vector<uint8_t> bytes_;
  bool ok_ = false;
};

TDW Named(TDR const &kind, char const *name) {
  TDW element = kind.CheckOut();
  // A name that does not stick shows in the printed round trip.
  if (element.SetName(name) != mgNoErr) std::fprintf(stderr, "typeroundtrip: could not name %s\n", name);
  return element;
}

void PrintHex(std::vector<uint8_t> const &bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) std::printf("%02X%s", bytes[i], (i - from) % 16 == 15 || i + 1 == to ? "\n" : " ");
}

void Print(char const *what, DataBlock &data) {
  std::printf("%s: count=%d level=%.3f valid=%s\n", what, data.Get<int32_t>(0), data.Get<double>(1),
              data.Get<uint8_t>(2) != 0 ? "true" : "false");
}

// The round trip itself, inside the started services.
int RoundTrip() {
  TDWCluster cluster(nullptr);
  cluster << Named(GetiL(), "count") << Named(GetfD(), "level") << Named(GetBoolTD(), "valid");
  TDR td = cluster.CheckIn();
  DataBlock data(td);
  if (td.IsNull() || !data.Ok()) {
    std::fprintf(stderr, "typeroundtrip: the cluster could not be made\n");
    return 1;
  }
  data.Set<int32_t>(0, 42);
  data.Set<double>(1, 3.25);
  data.Set<uint8_t>(2, 1);
  Print("cluster {Int32 count, Float64 level, Boolean valid}", data);

  std::vector<uint8_t> stream;
  size_t recordBytes = 0;
  {
    HandleOutputBuf buffer;
    {
      TDDataWriter writer(&buffer, kVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      uint32_t index = 0;
      int32_t err = FlattenTDForSaving(td, &writer, &index);
      recordBytes = writer.BytesWritten();
      if (err == mgNoErr) td.WriteData(&writer, data.Data(), 1, &err);
      if (err != mgNoErr) {
        std::fprintf(stderr, "typeroundtrip: flattening failed (error %d)\n", err);
        return 1;
      }
    }
    UHandle handle = buffer.GetHandle(1);
    stream.assign(*handle, *handle + DSGetHandleSize(handle));
    // The bytes are copied; a handle that does not go back is only memory.
    (void)DSDisposeHandle(handle);
  }
  std::printf("flattened: %zu bytes (descriptor %zu, data %zu)\n", stream.size(), recordBytes,
              stream.size() - recordBytes);
  std::printf("descriptor records:\n");
  PrintHex(stream, 0, recordBytes);
  std::printf("data:\n");
  PrintHex(stream, recordBytes, stream.size());

  MemInputBuf input(stream.data(), static_cast<uint32_t>(stream.size()));
  TDDataReader reader(&input, kVersion, BigEndianizer(), kReaderOptionsNone);
  // Each distinct element has its record before the cluster's, which comes
  // last and refers to them.
  TDR back;
  int records = 0;
  while (input.GetOffset() < recordBytes) {
    back = reader.ConstructEltTD();
    if (back.IsNull()) {
      std::fprintf(stderr, "typeroundtrip: a descriptor record did not read back (error %d)\n", reader.GetError());
      return 1;
    }
    ++records;
  }
  std::printf("read back %d descriptor records, the last one the cluster's\n", records);
  if (TDRCluster(back.GetImp(), 1).IsNull()) {
    std::fprintf(stderr, "typeroundtrip: the last record read back is no cluster\n");
    return 1;
  }
  DataBlock readData(back);
  int32_t err = mgNoErr;
  if (readData.Ok()) back.ReadData(&reader, readData.Data(), 1, &err);
  if (!readData.Ok() || err != mgNoErr) {
    std::fprintf(stderr, "typeroundtrip: the data did not read back (error %d)\n", err);
    return 1;
  }
  Print("read back", readData);
  const bool sameType = back == td;  // descriptors are shared: equal ones are one object
  const bool sameData = readData.Get<int32_t>(0) == 42 && readData.Get<double>(1) == 3.25 && readData.Get<uint8_t>(2) != 0;
  std::printf("round trip: descriptor %s, data %s\n", sameType ? "same" : "DIFFERENT", sameData ? "same" : "DIFFERENT");
  return sameType && sameData ? 0 : 1;
}

}  // namespace

int main() {
  // Every host registers an application object; a name and a version word
  // are all this one has to say.
  static PlainAppInterface app("typeroundtrip", kVersion);
  MGSetApp(&app);
  if (FundoStartServices() != mgNoErr) {
    std::fprintf(stderr, "typeroundtrip: the core services did not start\n");
    return 1;
  }
  IServiceObject *table[] = {TypeManagerService(), nullptr};
  IServiceRegistry *registry = ServiceRegistryCreate(table);
  int result = 1;
  if (registry == nullptr || registry->StartAll() != mgNoErr) {
    std::fprintf(stderr, "typeroundtrip: the type manager did not start\n");
  } else {
    result = RoundTrip();
  }
  if (registry != nullptr) {
    // Stopping at exit: a failure here changes nothing the run printed.
    (void)registry->StopAll();
    registry->Release();
  }
  (void)FundoStopServices();  // always 0
  MGSetApp(nullptr);
  return result;
}
