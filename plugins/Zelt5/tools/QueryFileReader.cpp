/*
 * Reads an extended ODS query structure from an XML document, loaded from a file or from text,
 * into the five sequences of a QueryStructureExt. It also supplies the lenient number parsers used
 * for its values and for command options. Elements are found by name anywhere below a node, in
 * document order, through an iterative walk; their text is gathered and trimmed before conversion,
 * and enumerations are read by position in fixed name tables. A missing element throws ComError,
 * an unknown name or value type logs and throws std::exception, and a document that fails to load
 * or has the wrong root gives kResultFail.
 */
#include "plugins/Zelt5/tools/QueryFileReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/tools/ComError.h"
#include "qor/kelp/NarrowString.h"
#include "qor/log/Log.h"

namespace Zelt5utils {
namespace {

namespace ods = org::asam::ods;
using Node = pugi::xml_node;
using qor::util::file::log::ILog;

constexpr const char *kSource = "mode_getinstancesex";

// The next node after `n` in document order without leaving `top`'s
// subtree; null at its end. Iterative, so no file nests deep enough to
// exhaust the stack.
Node nextInside(Node n, Node top) {
  // Descends first; otherwise climbs until an ancestor below top has a next sibling. Within
  // <a><b><c/></b><d/></a> with top a, the node after c is d and the node after d is null.
  if (Node child = n.first_child()) return child;
  while (n && n != top) {
    if (Node sibling = n.next_sibling()) return sibling;
    n = n.parent();
  }
  return Node();
}

// The first element named `name` below `e`, in document order.
Node FindChildElement(Node e, const char *name) {
  // Searches all descendants, not just direct children, so the first match may sit inside an
  // earlier sibling's subtree.
  for (Node n = e.first_child(); n; n = nextInside(n, e)) {
    if (n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0) return n;
  }
  return Node();
}

// The text of `e` and all its descendants, without the XML white space
// around it (indented files would otherwise not compare).
std::u16string TextOf(Node e) {
  std::string text;
  for (Node n = e.first_child(); n; n = nextInside(n, e)) {
    // Only text and CDATA contribute; comments and processing instructions add nothing.
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
  }
  const char *ws = " \t\r\n";
  const size_t first = text.find_first_not_of(ws);
  if (first == std::string::npos) return std::u16string();
  // Trimmed in UTF-8 before conversion; text made only of white space gives an empty string.
  text = text.substr(first, text.find_last_not_of(ws) - first + 1);
  const qor::kelp::StringBase wide = Zelt5::FromUtf8(text.c_str());
  return std::u16string(wide.CStr(), wide.Length());
}

Node RequireChild(Node e, const char *name) {
  Node child = FindChildElement(e, name);
  // A missing element raises ComError with kResultPointer and writes no log line.
  if (!child) throw ComError(kResultPointer);
  return child;
}

std::u16string ReadChildText(Node e, const char *name) { return TextOf(RequireChild(e, name)); }

char *Utf8Copy(const std::u16string &text) {
  std::string out;
  Zelt5::MakeUtf8(out, text);
  // string_dup allocates with the CORBA allocator, so the string member each result is assigned to
  // can take it over.
  return CORBA::string_dup(out.c_str());
}

[[noreturn]] void Fail(ILog &log, unsigned line, const std::u16string &text) {
  log.Error(kSource, line) << text.c_str();
  throw std::exception();
}

template <size_t N>
int LookUp(const std::array<const char16_t *, N> &names, const std::u16string &text) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<int>(i);
  }
  return -1;
}

// Position i in each table is cast to the enumerator with value i, so each table's order must
// match its enumeration.
constexpr std::array<const char16_t *, 10> kAggrFunc = {u"NONE", u"COUNT", u"DCOUNT", u"MIN",      u"MAX",
                                                        u"AVG",  u"STDDEV", u"SUM",   u"DISTINCT", u"POINT"};
constexpr std::array<const char16_t *, 23> kSelOpcode = {
    u"EQ",     u"NEQ",    u"LT",          u"GT",       u"LTE",         u"GTE",         u"INSET",   u"NOTINSET",
    u"LIKE",   u"CI_EQ",  u"CI_NEQ",      u"CI_LT",    u"CI_GT",       u"CI_LTE",      u"CI_GTE",  u"CI_INSET",
    u"CI_NOTINSET", u"CI_LIKE", u"IS_NULL", u"IS_NOT_NULL", u"NOTLIKE", u"CI_NOTLIKE", u"BETWEEN"};
constexpr std::array<const char16_t *, 5> kSelOperator = {u"AND", u"OR", u"NOT", u"OPEN", u"CLOSE"};
constexpr std::array<const char16_t *, 2> kJoiningType = {u"JTDEFAULT", u"JTOUTER"};
constexpr std::array<const char16_t *, 32> kDataType = {
    u"DT_UNKNOWN", u"DT_STRING",   u"DT_SHORT",    u"DT_FLOAT",    u"DT_BOOLEAN",           u"DT_BYTE",
    u"DT_LONG",    u"DT_DOUBLE",   u"DT_LONGLONG", u"DT_ID",       u"DT_DATE",              u"DT_BYTESTR",
    u"DT_BLOB",    u"DT_COMPLEX",  u"DT_DCOMPLEX", u"DS_STRING",   u"DS_SHORT",             u"DS_FLOAT",
    u"DS_BOOLEAN", u"DS_BYTE",     u"DS_LONG",     u"DS_DOUBLE",   u"DS_LONGLONG",          u"DS_COMPLEX",
    u"DS_DCOMPLEX", u"DS_ID",      u"DS_DATE",     u"DS_BYTESTR",  u"DT_EXTERNALREFERENCE", u"DS_EXTERNALREFERENCE",
    u"DT_ENUM",    u"DS_ENUM"};

// The enumerator whose name is the element's whole text; an unknown name
// writes "Unknown <what> '<text>' given" at `line` and throws.
template <typename Enum, size_t N>
Enum ParseName(ILog &log, Node e, const std::array<const char16_t *, N> &names, unsigned line, const char16_t *what) {
  const std::u16string text = TextOf(e);
  const int i = LookUp(names, text);
  // The comparison is exact and case-sensitive against the trimmed text.
  if (i < 0) Fail(log, line, u"Unknown " + std::u16string(what) + u" '" + text + u"' given");
  return static_cast<Enum>(i);
}

ods::AggrFunc ParseAggrFunc(ILog &log, Node e) { return ParseName<ods::AggrFunc>(log, e, kAggrFunc, 97, u"aggregate"); }
ods::SelOpcode ParseSelOpcode(ILog &log, Node e) { return ParseName<ods::SelOpcode>(log, e, kSelOpcode, 129, u"oper"); }
ods::SelOperator ParseSelOperator(ILog &log, Node e) {
  return ParseName<ods::SelOperator>(log, e, kSelOperator, 143, u"SelOper");
}
ods::JoinType ParseJoiningType(ILog &log, Node e) {
  return ParseName<ods::JoinType>(log, e, kJoiningType, 154, u"JoiningType");
}
ods::DataType ParseDataType(ILog &log, Node e) { return ParseName<ods::DataType>(log, e, kDataType, 195, u"DataType"); }

int32_t LongOf(Node e, const char *name) { return ParseLong(ReadChildText(e, name).c_str()); }

ods::T_LONGLONG ReadLongLong(Node e) {
  ods::T_LONGLONG value;
  value.high = LongOf(e, "high");
  value.low = LongOf(e, "low");
  return value;
}

ods::T_LONGLONG ReadAid(Node e) { return ReadLongLong(RequireChild(e, "aid")); }

void ReadAidName(Node e, ods::AIDName &name) {
  name.aid = ReadAid(e);
  name.aaName = Utf8Copy(ReadChildText(e, "aaName"));
}

void ReadTsValue(ILog &log, Node e, ods::TS_Value &value) {
  // The flag keeps only its low 16 bits: 65537 becomes 1.
  value.flag = static_cast<CORBA::Short>(static_cast<uint16_t>(LongOf(e, "flag")));
  const Node u = RequireChild(e, "u");
  const ods::DataType type = ParseDataType(log, RequireChild(u, "discriminator"));
  switch (type) {
    case ods::DT_STRING:
      value.u.stringVal(Utf8Copy(ReadChildText(u, "stringVal")));
      break;
    case ods::DT_SHORT:
      value.u.shortVal(static_cast<CORBA::Short>(static_cast<uint16_t>(LongOf(u, "shortVal"))));
      break;
    case ods::DT_FLOAT:
      value.u.floatVal(static_cast<float>(ParseDecimalDouble(ReadChildText(u, "floatVal").c_str())));
      break;
    case ods::DT_BYTE:
      // Only the low 8 bits are kept: 257 becomes 1.
      value.u.byteVal(static_cast<CORBA::Octet>(static_cast<uint32_t>(LongOf(u, "byteVal")) & 0xFFu));
      break;
    case ods::DT_LONG:
      value.u.longVal(LongOf(u, "longVal"));
      break;
    case ods::DT_DOUBLE:
      value.u.doubleVal(ParseDecimalDouble(ReadChildText(u, "doubleVal").c_str()));
      break;
    case ods::DT_LONGLONG:
      value.u.longlongVal(ReadLongLong(RequireChild(u, "longlongVal")));
      break;
    case ods::DT_DATE:
      value.u.dateVal(Utf8Copy(ReadChildText(u, "dateVal")));
      break;
    case ods::DT_ENUM:
      value.u.enumVal(LongOf(u, "enumVal"));
      break;
    // Table names with no case here, such as DT_BOOLEAN or any DS_ type, fail with their numeric
    // value.
    default:
    {
      const std::string number = std::to_string(static_cast<int>(type));
      Fail(log, 279, u"Unknown to read " + std::u16string(number.begin(), number.end()));
    }
  }
}

// Every element named "item" below the section, in document order.
std::vector<Node> ItemsOf(Node section) {
  std::vector<Node> items;
  // Nested item elements are collected too, all in document order.
  for (Node n = section.first_child(); n; n = nextInside(n, section)) {
    if (n.type() == pugi::node_element && std::strcmp(n.name(), "item") == 0) items.push_back(n);
  }
  return items;
}

// Each sequence grows before its entry is read, so a failing entry stays
// half filled; the caller drops the whole structure then.
template <typename Seq>
auto &Grow(Seq &seq) {
  const CORBA::ULong i = seq.length();
  seq.length(i + 1);
  return seq[i];
}

void ReadSections(ILog &log, Node root, ods::QueryStructureExt &query) {
  // All five sections must exist, even when empty, and they are read in this order.
  for (Node item : ItemsOf(RequireChild(root, "anuSeq"))) {
    ods::SelAIDNameUnitId &entry = Grow(query.anuSeq);
    const Node attr = RequireChild(item, "attr");
    entry.attr.aid = ReadAid(attr);
    // aaName is looked up anywhere below item, so one inside attr is found as well.
    entry.attr.aaName = Utf8Copy(ReadChildText(item, "aaName"));
    entry.unitId = ReadLongLong(RequireChild(item, "unitId"));
    entry.aggregate = ParseAggrFunc(log, RequireChild(item, "aggregate"));
  }
  for (Node item : ItemsOf(RequireChild(root, "condSeq"))) {
    ods::SelItem &entry = Grow(query.condSeq);
    const std::u16string kind = ReadChildText(item, "discriminator");
    if (kind == u"SEL_VALUE_TYPE") {
      ods::SelValueExt value;
      const Node outerValue = RequireChild(item, "value");
      const Node outerAttr = RequireChild(item, "attr");
      // The attribute sits in attr/attr and its unit in attr/unitId, while the opcode and the
      // value sit in value/oper and value/value.
      ReadAidName(RequireChild(outerAttr, "attr"), value.attr.attr);
      value.attr.unitId = ReadLongLong(RequireChild(outerAttr, "unitId"));
      value.oper = ParseSelOpcode(log, RequireChild(outerValue, "oper"));
      ReadTsValue(log, RequireChild(outerValue, "value"), value.value);
      entry.value(value);
    } else if (kind == u"SEL_OPERATOR_TYPE") {
      entry._cxx_operator(ParseSelOperator(log, RequireChild(item, "operator")));
    } else {
      Fail(log, 352, u"Unknown discriminator '" + kind + u"' given");
    }
  }
  for (Node item : ItemsOf(RequireChild(root, "joinSeq"))) {
    ods::JoinDef &entry = Grow(query.joinSeq);
    entry.fromAID = ReadLongLong(RequireChild(item, "fromAID"));
    entry.toAID = ReadLongLong(RequireChild(item, "toAID"));
    entry.refName = Utf8Copy(ReadChildText(item, "refName"));
    entry.joiningType = ParseJoiningType(log, RequireChild(item, "joiningType"));
  }
  for (Node item : ItemsOf(RequireChild(root, "orderBy"))) {
    ods::SelOrder &entry = Grow(query.orderBy);
    ReadAidName(RequireChild(item, "attr"), entry.attr);
    // Only the exact text true sets ascending; any other text means descending.
    entry.ascending = ReadChildText(item, "ascending") == u"true";
  }
  for (Node item : ItemsOf(RequireChild(root, "groupBy"))) {
    ReadAidName(item, Grow(query.groupBy));
  }
}

int32_t ReadDocument(ILog &log, const pugi::xml_document &document, bool loaded, ods::QueryStructureExt &query) {
  // A load failure returns without a log line of its own.
  if (!loaded) return kResultFail;
  const Node root = document.document_element();
  if (!root || std::strcmp(root.name(), "QueryStructureExt") != 0) {
    log.Error(kSource, 299) << u"document node must be 'QueryStructureExt'";
    return kResultFail;
  }
  ReadSections(log, root, query);
  return 0;
}

// Space, or the control characters from tab through carriage return (9 to 13).
bool IsSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

int32_t ReadQueryStructureExt(ILog &log, const char16_t *path, ods::QueryStructureExt &query) {
  std::string nativePath;
  Zelt5::MakeUtf8(nativePath, path ? std::u16string(path) : std::u16string());
  pugi::xml_document document;
  const pugi::xml_parse_result loaded = document.load_file(nativePath.c_str());
  return ReadDocument(log, document, static_cast<bool>(loaded), query);
}

int32_t ReadQueryStructureExtFromText(ILog &log, std::string_view xml, ods::QueryStructureExt &query) {
  pugi::xml_document document;
  const pugi::xml_parse_result loaded = document.load_buffer(xml.data(), xml.size());
  return ReadDocument(log, document, static_cast<bool>(loaded), query);
}

// Skips leading white space, reads an optional sign and decimal digits, and stops at the first
// other character; no digits give 0. Results saturate at the int32 bounds because accumulation
// stops once the value passes 2^32: "99999999999" stops at 9999999999 and returns 2147483647, and
// "-99999999999" returns the minimum.
int32_t ParseLong(const char16_t *text) {
  if (text == nullptr) return 0;
  const char16_t *p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    if (value <= int64_t{1} << 32) value = value * 10 + (*p - u'0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Reads digits with an optional point and an exponent led by e, E, d or D, keeps at most 17
// significant digits plus a decimal exponent, and rounds once through from_chars. For "0.0125",
// the leading 0 is skipped, the zero after the point sets exponent -1, and 1, 2, 5 give digits 125
// with exponent -4, that is 125e-4.
double ParseDecimalDouble(const char16_t *text) {
  if (text == nullptr) return 0.0;
  const char16_t *p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';

  std::string digits;  // significant digits, at most 17
  int exponent = 0;    // decimal exponent of the last kept digit
  bool sawZero = false, sawPoint = false;
  for (;; ++p) {
    if (*p == u'.' && !sawPoint) {
      sawPoint = true;
      continue;
    }
    if (!IsDigit(*p)) break;
    const char d = static_cast<char>(*p);
    // Leading zeros are not kept as digits; after the point each one still lowers the exponent.
    if (digits.empty() && d == '0') {
      sawZero = true;
      if (sawPoint) --exponent;
      continue;
    }
    if (digits.size() < 17) {
      digits += d;
      if (sawPoint) --exponent;
    } else if (!sawPoint) {
      ++exponent;
    }
  }
  // Without a nonzero digit the result is zero, negative only when a minus and a zero were both
  // seen: "-0" gives -0.0, "-" gives 0.0.
  if (digits.empty()) return negative && sawZero ? -0.0 : 0.0;

  if (*p == u'e' || *p == u'E' || *p == u'd' || *p == u'D') {
    const char16_t *q = p + 1;
    bool expNegative = false;
    // A space after the exponent letter is accepted in place of a plus sign.
    if (*q == u'+' || *q == u'-' || *q == u' ') expNegative = *q++ == u'-';
    int explicitExp = 0;
    for (; IsDigit(*q); ++q) {
      // Accumulation stops past 340, so a very long exponent cannot overflow int.
      if (explicitExp <= 340) explicitExp = explicitExp * 10 + (*q - u'0');
    }
    if (expNegative) explicitExp = -explicitExp;
    // Beyond the range any double can show the stated exponent alone decides.
    exponent = (explicitExp > 340 || explicitExp < -340) ? explicitExp : exponent + explicitExp;
  }
  double value;
  // Exponents outside the double range go straight to zero or infinity without calling from_chars.
  if (exponent < -340) {
    value = 0.0;
  } else if (exponent >= 309) {
    value = std::numeric_limits<double>::infinity();
  } else {
    // The exact product rounded once to the nearest double, ties to even.
    const std::string exact = digits + "e" + std::to_string(exponent);
    const auto [end, error] = std::from_chars(exact.data(), exact.data() + exact.size(), value);
    (void)end;
    // An exponent still out of range near the limits gives infinity or zero, and the sign is
    // applied below.
    if (error == std::errc::result_out_of_range) {
      value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -value : value;
}

}  // namespace Zelt5utils
