/*
 * Checks the ODS name and type helpers: status and error code names, data type names with their
 * host value types and sequence flags, and the two-word long long helpers. Results that come back
 * as StringBase are converted to std::u16string by UtilText, so a null result compares as an empty
 * string.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace {

// CStr may be null; that case becomes an empty string rather than a construction from a null
// pointer.
std::u16string UtilText(const qor::kelp::StringBase &s) { return s.CStr() ? std::u16string(s.CStr()) : std::u16string(); }

TEST(OdsNames, StatusCodeNames) {
  struct Case {
    uint32_t code;
    const char16_t *name;
  };
  // Named codes are spread with gaps: 2, 45, 100, 103, 149, 160, 180 and 181 all fall back to
  // eUnknownDa.
  const Case cases[] = {
      {0, u"eOkDa"},          {2, u"eUnknownDa"},         {45, u"eUnknownDa"},  {81, u"eMemoryAllocError"},
      {100, u"eUnknownDa"},   {101, u"eWarningNotAllAvailableDa"},              {103, u"eUnknownDa"},
      {149, u"eUnknownDa"},   {157, u"eOperatorNotSupportedDa"},                {159, u"eNoNamespaceDa"},
      {160, u"eUnknownDa"},   {180, u"eUnknownDa"},       {181, u"eUnknownDa"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(std::u16string(c.name), UtilText(Zelt5::StatusCodeName(DataCache::cErrCodeDa(c.code)))) << c.code;
  }
}

TEST(OdsNames, ErrorCodeNamesFollowTheStandardOrder) {
  struct Case {
    int32_t code;
    const char16_t *name;
  };
  const Case cases[] = {
      {0, u"AO_UNKNOWN_ERROR"},          {1, u"AO_ACCESS_DENIED"},       {42, u"AO_NOT_FOUND"},
      {43, u"AO_NOT_IMPLEMENTED"},       {54, u"AO_QUERY_TYPE_INVALID"}, {57, u"AO_QUERY_TIMEOUT_EXCEEDED"},
      {60, u"AO_INVALID_VALUEMATRIX_STRUCTURE"},
      // The IDL declares 61 and 62, but their names stay "UNKNOWN".
      {61, u"UNKNOWN"},                  {62, u"UNKNOWN"},               {-1, u"UNKNOWN"},
  };
  for (const Case &c : cases) EXPECT_EQ(std::u16string(c.name), UtilText(Zelt5::ErrorCodeName(c.code))) << c.code;
}

TEST(OdsNames, DataTypeNamesHostTypesAndSequences) {
  struct Case {
    const char16_t *name;
    int32_t code;
    int32_t hostType;
    bool sequence;
  };
  const Case cases[] = {
      {u"DT_UNKNOWN", 0, 0, false},   {u"DT_STRING", 1, 8, false},  {u"DT_BOOLEAN", 4, 2, false},
      {u"DT_ID", 9, 0, false},        {u"DT_DATE", 10, 7, false},   {u"DT_BLOB", 12, 8, false},
      {u"DT_COMPLEX", 13, 5, false},  {u"DS_STRING", 15, 8, true},  {u"DS_LONGLONG", 22, 4, true},
      {u"DS_DCOMPLEX", 24, 6, true},  {u"DS_ID", 25, 0, true},      {u"DS_BYTESTR", 27, 8, true},
      {u"DT_EXTERNALREFERENCE", 28, 8, false},                      {u"DS_EXTERNALREFERENCE", 29, 8, true},
      {u"DT_ENUM", 30, 3, false},     {u"DS_ENUM", 31, 3, true},
  };
  for (const Case &c : cases) {
    // The failure message prints the first five code units of the name, each narrowed to char.
    // Every name here is ASCII and at least five units long (DT_ID is exactly five).
    EXPECT_EQ(c.code, Zelt5::DataTypeFromName(qor::kelp::StringBase(c.name))) << std::string(c.name, c.name + 5);
    EXPECT_EQ(std::u16string(c.name), std::u16string(Zelt5::DataTypeText(c.code)));
    // The host type does not follow the code's order: DT_ID and DS_ID give 0, like DT_UNKNOWN,
    // while string, blob and external-reference types all give 8.
    EXPECT_EQ(c.hostType, Zelt5::HostValueType(c.code)) << c.code;
    EXPECT_EQ(c.sequence, Zelt5::IsSequenceDataType(c.code)) << c.code;
  }
  // Case matters, and unknown names and codes give nothing.
  EXPECT_EQ(0, Zelt5::DataTypeFromName(qor::kelp::StringBase(u"dt_long")));
  EXPECT_EQ(0, Zelt5::DataTypeFromName(qor::kelp::StringBase()));
  // 32 is one above the highest code tested (DS_ENUM, 31). It gives no text, host type 0 and no
  // sequence flag.
  EXPECT_EQ(nullptr, Zelt5::DataTypeText(32));
  EXPECT_EQ(0, Zelt5::HostValueType(32));
  EXPECT_FALSE(Zelt5::IsSequenceDataType(32));
  EXPECT_EQ(0, Zelt5::HostValueType(-1));
}

TEST(OdsNames, LongLongsCompareAndCombineBothWords) {
  struct LongLong {
    int32_t high;
    int32_t low;
  };
  // Equality needs both words equal; a difference in either word alone makes the values unequal.
  EXPECT_TRUE(Zelt5::LongLongEqual(LongLong{1, 2}, LongLong{1, 2}));
  EXPECT_FALSE(Zelt5::LongLongEqual(LongLong{1, 2}, LongLong{0, 2}));
  EXPECT_FALSE(Zelt5::LongLongEqual(LongLong{1, 2}, LongLong{1, 3}));
  // The low word is unsigned: -1 is 0xFFFFFFFF, never a sign extension.
  EXPECT_EQ(0xFFFFFFFFull, Zelt5::LongLongValue(LongLong{0, -1}));
  // High word 1 gives 0x100000000, and the low word INT32_MIN read unsigned is 0x80000000;
  // together they make 0x180000000.
  EXPECT_EQ(0x0000000180000000ull, Zelt5::LongLongValue(LongLong{1, INT32_MIN}));
  // A negative high word fills the upper 32 bits with ones, while low word 5 stays 5.
  EXPECT_EQ(0xFFFFFFFF00000005ull, Zelt5::LongLongValue(LongLong{-1, 5}));
}

}  // namespace
