// Stand-ins for what the data object gives a query.
#include "plugins/Zelt5/plugin/query/tests/query_support.h"

#include <set>

#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace zelt5_test {

namespace ods = org::asam::ods;
using qor::kelp::StringBase;

namespace {
// Builds the UTF-16 copy from the host string's pointer and length, and returns an empty string
// when that pointer is null instead of reading through it.
std::u16string U(const StringBase &s) { return s.CStr() ? std::u16string(s.CStr(), s.Length()) : std::u16string(); }
// Splits a 64-bit value into the high and low 32-bit halves of the ODS long-long pair. For
// example, 0x100000002 gives high 1 and low 2, and -1 gives -1 in both halves. The shift is done
// on the unsigned form so the sign bit is not smeared into the high half.
ods::T_LONGLONG L(int64_t v) {
  ods::T_LONGLONG out;
  out.high = int32_t(uint64_t(v) >> 32);
  out.low = int32_t(uint32_t(v));
  return out;
}
}  // namespace

const DataCache::ToValueContainerDa *TestInstance::Cached(const std::u16string &attribute) const {
  auto it = cache.find(attribute);
  return it == cache.end() ? nullptr : &it->second;
}

// Keyed on the entity pointer and id, so repeated calls with the same pair return the same object.
// operator[] first inserts an empty slot, and that slot is filled only once.
DataCache::IPluginInstanceDa *TestInstances::GetOrCreate(DataCache::IEntityDa *entity, int64_t id) {
  auto &slot = instances_[{entity, id}];
  if (!slot) slot = std::make_unique<TestInstance>(entity, id);
  return slot.get();
}

void TestInstances::Store(DataCache::IPluginInstanceDa *instance, DataCache::IAttributeDa *attribute,
                          DataCache::ToValueContainerDa &value) {
  // Swap moves the value into the cache under the attribute's name and hands the previously cached
  // value, or an empty container, back in the caller's argument. A later Store for the same name
  // replaces the earlier one. The cast relies on the instance having come from GetOrCreate.
  static_cast<TestInstance *>(instance)->cache[U(attribute->GetName())].Swap(value);
}

bool TestConvert(const DataCache::ToValueContainerDa &in, DataCache::IEnumerationDa *enumeration, const ods::ApplAttr *,
                 ods::TS_Value &out, qor::util::file::log::ILog &, const Zelt5::PluginParameters &) {
  // Every converted value gets flag 15, the same value TestReadRows accepts as a valid row.
  out.flag = 15;
  const int n = in.Count();
  switch (in.Type()) {
    case DataCache::eStringDa:
      // With an enumeration, only element 0 is looked up, and it becomes an enum value through
      // GetItemValue.
      if (enumeration) {
        out.u.enumVal(enumeration->GetItemValue(in.GetString(0)));
      } else if (n == 1) {
        out.u.stringVal(Zelt5::ToUtf8(in.GetString(0)).c_str());
      } else {
        // Zero strings, or two or more, become a string sequence. For n of 0 that sequence is
        // empty.
        ods::S_STRING values;
        values.length(CORBA::ULong(n));
        for (int i = 0; i < n; ++i) values[CORBA::ULong(i)] = Zelt5::ToUtf8(in.GetString(i)).c_str();
        out.u.stringSeq(values);
      }
      return true;
    // Only strings and 64-bit integers turn several values into a sequence; 32-bit integers and
    // doubles take element 0 alone.
    case DataCache::eI32Da:
      out.u.longVal(in.GetLong(0));
      return true;
    case DataCache::eI64Da:
      if (n == 1) {
        out.u.longlongVal(L(in.GetLongLong(0)));
      } else {
        ods::S_LONGLONG values;
        values.length(CORBA::ULong(n));
        for (int i = 0; i < n; ++i) values[CORBA::ULong(i)] = L(in.GetLongLong(i));
        out.u.longlongSeq(values);
      }
      return true;
    case DataCache::eF64Da:
      out.u.doubleVal(in.GetDouble(0));
      return true;
    default:
      // Other types return false, with out.flag already set to 15.
      return false;
  }
}

// Fills one container per element of the column's union, chosen by its discriminator. Enum values
// are stored as 32-bit integers, and dates are stored as text.
bool TestReadRows(const ods::TS_ValueSeq &column, std::vector<DataCache::ToValueContainerDa> &rows,
                  std::vector<bool> &valid, qor::util::file::log::ILog &) {
  const ods::TS_UnionSeq &u = column.u;
  auto each = [&](CORBA::ULong n, auto put) {
    // rows is resized to the element count before it is filled, so it ends with exactly n entries.
    rows.resize(n);
    for (CORBA::ULong i = 0; i < n; ++i) put(rows[i], i);
  };
  switch (u._d()) {
    case ods::DT_LONGLONG:
      each(u.longlongVal().length(), [&](auto &row, CORBA::ULong i) {
        row = static_cast<long long>(Zelt5::LongLongValue(u.longlongVal()[i]));
      });
      break;
    case ods::DT_LONG:
      each(u.longVal().length(), [&](auto &row, CORBA::ULong i) { row = int32_t(u.longVal()[i]); });
      break;
    case ods::DT_ENUM:
      each(u.enumVal().length(), [&](auto &row, CORBA::ULong i) { row = int32_t(u.enumVal()[i]); });
      break;
    case ods::DT_DOUBLE:
      each(u.doubleVal().length(), [&](auto &row, CORBA::ULong i) { row = double(u.doubleVal()[i]); });
      break;
    case ods::DT_STRING:
      each(u.stringVal().length(), [&](auto &row, CORBA::ULong i) { row = Zelt5::FromUtf8(u.stringVal()[i]); });
      break;
    case ods::DT_DATE:
      each(u.dateVal().length(), [&](auto &row, CORBA::ULong i) { row = Zelt5::FromUtf8(u.dateVal()[i]); });
      break;
    default:
      // An unknown discriminator returns before valid is cleared.
      return false;
  }
  valid.clear();
  // valid follows the flag sequence, not the value count, so its length can differ from
  // rows.size().
  for (CORBA::ULong i = 0; i < column.flag.length(); ++i) valid.push_back(column.flag[i] == 15);
  return true;
}

int32_t TestCountIds(const ods::TS_ValueSeq &column, bool distinct, qor::util::file::log::ILog &log) {
  std::vector<DataCache::ToValueContainerDa> rows;
  std::vector<bool> valid;
  if (!TestReadRows(column, rows, valid, log)) return 0;
  std::set<int64_t> seen;
  int32_t count = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows past the end of valid are counted as valid.
    if (i < valid.size() && !valid[i]) continue;
    // In distinct mode, a row counts only the first time its value is inserted. For ids 5, 5, 7
    // with all flags 15, the result is 3, or 2 when distinct.
    if (!distinct || seen.insert(rows[i].GetLongLong(0)).second) ++count;
  }
  return count;
}

int64_t TestServerId(const DataCache::IPluginInstanceDa *instance) {
  // Returns the id that was given to GetOrCreate.
  return static_cast<const TestInstance *>(instance)->ServerId();
}

}  // namespace zelt5_test
