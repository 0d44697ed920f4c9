// Values come from the server: any marshalled TS_Value (the wire form the
// ORB decodes) must count and convert without reading past its data.
#include <cstddef>
#include <cstdint>

#include <omniORB4/CORBA.h>

#include "log/LogImp.h"
#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/Zelt5Values.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static unsigned mask = 0;
  static qor::util::file::log::ILogImp *log = new qor::util::file::log::ILogImp(nullptr, u"", mask, nullptr);
  // The program is the host: its DaNew and DaDelete back the buffers.
  static const int bound = DcPluginLib::BindHostAllocator(oslayer::module::programModule());
  (void)bound;
  // Text members decode through the ORB's code sets.
  static CORBA::ORB_ptr orb = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  (void)orb;
  cdrMemoryStream stream;
  stream.put_octet_array(data, CORBA::ULong(size));
  stream.rewindInputPtr();
  org::asam::ods::TS_Value value;
  try {
    value <<= stream;
  } catch (const CORBA::SystemException &) {
    return 0;
  }
  // Blob references cannot come from bytes alone; leave them to the server tests.
  if (value.u._d() == org::asam::ods::DT_BLOB) return 0;
  const int32_t total = Zelt5::CountValues(value.u, *log);
  DataCache::ToValueContainerDa out;
  bool valid = false;
  try {
    Zelt5::FillContainer(value, 0, Zelt5::kAllValues, out, valid, *log);
    Zelt5::FillContainer(value, total / 2, 3, out, valid, *log);
  } catch (const DataCache::cErrCodeDa &) {
  }
  return 0;
}
