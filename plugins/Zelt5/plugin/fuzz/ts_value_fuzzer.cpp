// Values come from the server: any marshalled TS_Value (first byte 0) or
// TS_ValueSeq (first byte 1), the wire form the ORB decodes, must count and
// convert without reading past its data. (A body that ends inside a union
// member makes the generated decoder leak that member before it throws; the
// seeds are whole values.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <omniORB4/CORBA.h>

#include "oslayer/module.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "plugins/Zelt5/plugin/values/Zelt5ValueColumns.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/LogImp.h"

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
  if (size < 1) return 0;
  const bool column = data[0] != 0;
  // Counts the bytes cannot hold end in MARSHAL, sequences of fixed-size
  // elements through the shared bounds (plugins/Zelt5/idl/SequenceBounds.h).
  cdrMemoryStream stream;
  stream.put_octet_array(data + 1, CORBA::ULong(size - 1));
  stream.rewindInputPtr();
  if (!column) {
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
      Zelt5::TsValueToContainer(value, 0, Zelt5::kAllValues, out, valid, *log);
      Zelt5::TsValueToContainer(value, total / 2, 3, out, valid, *log);
    } catch (const DataCache::cErrCodeDa &) {
    }
    return 0;
  }
  org::asam::ods::TS_ValueSeq values;
  try {
    values <<= stream;
  } catch (const CORBA::SystemException &) {
    return 0;
  }
  if (values.u._d() == org::asam::ods::DT_BLOB) return 0;
  try {
    std::vector<DataCache::ToValueContainerDa> rows;
    std::vector<bool> valid;
    if (Zelt5::TsValueSeqToRowContainers(values, rows, valid, *log) && Zelt5::ValueColumn::Keeps(values.u)) {
      // A listing keeps such a column whole and fills a row only when read:
      // that must give exactly what the row-by-row reading gave.
      Zelt5::ValueColumn kept;
      kept.Read(values, *log);
      if (kept.Rows() != rows.size()) std::abort();
      for (size_t r = 0; r < rows.size(); ++r) {
        DataCache::ToValueContainerDa filled;
        if (kept.Valid(r) != valid[r] || !kept.Fill(r, filled) || filled.Type() != rows[r].Type() ||
            filled.Count() != rows[r].Count())
          std::abort();
        if (filled.Count() == 0) continue;
        bool same;
        if (filled.Type() == DataCache::eStringDa)
          same = rows[r].GetString().Compare(filled.GetString()) == 0;
        else if (filled.Type() == DataCache::eTimeDa)
          same = rows[r].GetTime() == filled.GetTime();
        else
          same = std::memcmp(rows[r].Data(), filled.Data(), size_t(DataCache::ValueSize(filled.Type()))) == 0;
        if (!same) std::abort();
      }
    }
    DataCache::ToValueContainerDa whole, flags;
    Zelt5::TsValueSeqToContainer(values, whole, flags, *log);
    Zelt5::TsUnionSeqToContainer(values.u, whole, *log);
    Zelt5::CountInstanceIds(values, true, *log);
    Zelt5::CountInstanceIds(values, false, *log);
  } catch (const DataCache::cErrCodeDa &) {
  }
  return 0;
}
