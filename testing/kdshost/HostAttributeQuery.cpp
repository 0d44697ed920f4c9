// testing/kdshost/HostAttributeQuery.cpp - the test host's attribute query command.
#include "testing/kdshost/HostAttributeQuery.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "testing/kdshost/HostQuery.h"
#include "testing/kdshost/HostText.h"

namespace suite_testing::kdshost {

namespace {

// Both float types print through GetDouble with 17 digits; times as 23-character ODS text;
// instance values as their key, or "null" for a missing id; unsigned 64-bit values on their own;
// every other type through GetLongLong.
std::string OneValue(const DataCache::ToValueContainerDa &values, int i) {
  switch (values.Type()) {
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
    case DataCache::eStringDa: return Utf8(values.GetString(i));
    case DataCache::eInstanceDa: return values.GetId(i) ? Utf8(values.GetId(i)->GetKey()) : "null";
    case DataCache::eU64Da: return std::to_string(values.GetULongLong(i));
    default: return std::to_string(values.GetLongLong(i));
  }
}

std::string ColumnText(const DataCache::ToQueryResultColumnDa &column) {
  const DataCache::ToValueContainerDa &values = column.Values();
  if (values.Count() < 1) return "<none>";
  std::string out = std::string(TypeName(values.Type())) + "[";
  for (int i = 0; i < values.Count(); ++i) {
    // A row beyond the flags counts as valid, so with flags [1,0] and three values the column
    // reads "<type>[a,~,c]".
    const bool valid = uint32_t(i) >= column.Flags().Size() || column.Flags()[uint32_t(i)] != 0;
    out += (i ? "," : "") + (valid ? OneValue(values, i) : std::string("~"));
  }
  return out + "]";
}

const std::map<std::string, int32_t> kOperators = {
    {"=", DataCache::eQueryEqualDa},       {"!=", DataCache::eQueryNotEqualDa}, {"<", DataCache::eQueryLessDa},
    {"<=", DataCache::eQueryLessEqualDa},  {">", DataCache::eQueryGreaterDa},   {">=", DataCache::eQueryGreaterEqualDa},
    {"like", DataCache::eQueryLikeDa}};

}  // namespace

std::string RunAttributeQuery(DataCache::plugin::IGetAttributesByQuery &query, HostModel &model,
                              const std::string &arguments, DataCache::ToIntMsgDa &status,
                              std::vector<DataCache::IPluginInstanceDa *> &held) {
  std::istringstream words(arguments);
  std::string entityName;
  uint32_t skip = 0, count = 0;
  std::string skipText, countText;
  words >> entityName >> skipText >> countText;
  // A missing or non-numeric skip or count reads as 0.
  skip = uint32_t(std::strtoull(skipText.c_str(), nullptr, 10));
  count = uint32_t(std::strtoull(countText.c_str(), nullptr, 10));
  std::vector<std::unique_ptr<DataCache::ToQueryResultColumnDa>> columns;
  std::unique_ptr<HostQueryStructure> filter;
  for (std::string word; words >> word;) {
    if (word == "where") {
      std::string path, op, value;
      words >> path >> op >> value;
      filter = std::make_unique<HostQueryStructure>();
      const auto it = kOperators.find(op);
      // An unknown operator is passed on as -1; a path containing "." makes the condition
      // extended.
      HostCondition &condition =
          filter->Add(Utf16(path), it == kOperators.end() ? -1 : it->second, path.find('.') != std::string::npos);
      if (!value.empty() && value[0] == '#') condition.Value() = int64_t(std::strtoll(value.c_str() + 1, nullptr, 10));
      else if (!value.empty() && value[0] == '%') condition.Value() = std::strtod(value.c_str() + 1, nullptr);
      else condition.Value() = qor::kelp::StringBase(Utf16(value).c_str());
      // Only one condition is read; any words after it are ignored.
      break;
    }
    // A word without ":" gives an empty column text, with the kind parsed from the whole word; a
    // kind that is not a number reads as 0.
    const size_t colon = word.find(':');
    const uint32_t kind = uint32_t(std::strtoul(word.substr(0, colon).c_str(), nullptr, 10));
    const std::string text = colon == std::string::npos ? "" : word.substr(colon + 1);
    columns.push_back(
        std::make_unique<DataCache::ToQueryResultColumnDa>(qor::kelp::StringBase(Utf16(text).c_str()), kind));
  }
  std::vector<DataCache::ToQueryResultColumnDa *> pointers;
  for (auto &c : columns) pointers.push_back(c.get());
  // An unknown entity name is passed on as null for the driver to answer.
  DataCache::IEntityDa *entity = model.FindEntity(qor::kelp::StringBase(Utf16(entityName).c_str()));
  // Only error codes and status messages are caught into status; the columns are printed
  // afterwards either way, with whatever the driver filled in before it threw.
  try {
    query.GetAttributesByQuery(entity, filter.get(), skip, count, int32_t(pointers.size()), pointers.data());
  } catch (const DataCache::cErrCodeDa code) {
    status.SetCode(code);
  } catch (const DataCache::ToIntMsgDa &thrown) {
    status = thrown;
  }
  std::string out;
  for (auto &c : columns) {
    out += (out.empty() ? "" : " | ") + Utf8(c->AttributePath()) + "=" + ColumnText(*c);
    if (c->Values().Type() == DataCache::eInstanceDa) {
      // Every value of an instance column goes into held, null ids included.
      for (int i = 0; i < c->Values().Count(); ++i) held.push_back(c->Values().GetId(i));
    }
  }
  return out;
}

}  // namespace suite_testing::kdshost
