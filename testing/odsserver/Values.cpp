// testing/odsserver/Values.cpp - fixture text into ODS values and values into record text.
#include "testing/odsserver/Values.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace odsserver {
namespace {

namespace ods = org::asam::ods;

std::vector<std::string> Split(const std::string &text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  // getline yields no field after a final separator, so one is added: "1;2;" gives 1, 2 and an
  // empty item, while empty text gives no parts at all.
  if (!text.empty() && text.back() == at) parts.emplace_back();
  return parts;
}

ods::T_LONGLONG LongLong(const std::string &text) {
  // strtoll reads decimal text, giving 0 for none and clamping at the 64-bit range; the bits are
  // then split into two 32-bit halves, so "-1" gives high -1 and low -1, and "4294967296" gives
  // high 1 and low 0.
  const uint64_t v = static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
  ods::T_LONGLONG ll;
  ll.high = static_cast<CORBA::Long>(static_cast<uint32_t>(v >> 32));
  ll.low = static_cast<CORBA::Long>(static_cast<uint32_t>(v));
  return ll;
}

template <class Pair, class T>
Pair Complex(const std::string &text) {
  // "1.5,-2" gives r 1.5 and i -2; a missing part is 0, and parts past the second are ignored.
  const auto parts = Split(text, ',');
  Pair p;
  p.r = static_cast<T>(parts.size() > 0 ? std::strtod(parts[0].c_str(), nullptr) : 0);
  p.i = static_cast<T>(parts.size() > 1 ? std::strtod(parts[1].c_str(), nullptr) : 0);
  return p;
}

ods::T_ExternalReference Reference(const std::string &text) {
  // Missing fields become empty strings; each string_dup copy is owned by the structure's string
  // member it is assigned to.
  const auto parts = Split(text, '|');
  ods::T_ExternalReference r;
  r.description = CORBA::string_dup(parts.size() > 0 ? parts[0].c_str() : "");
  r.mimeType = CORBA::string_dup(parts.size() > 1 ? parts[1].c_str() : "");
  r.location = CORBA::string_dup(parts.size() > 2 ? parts[2].c_str() : "");
  return r;
}

template <class Seq, class Make>
Seq Sequence(const std::vector<std::string> &items, Make make) {
  // The constructor only reserves room for the items; length sets how many there are, so both are
  // needed before indexing.
  Seq seq(static_cast<CORBA::ULong>(items.size()));
  seq.length(static_cast<CORBA::ULong>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) seq[static_cast<CORBA::ULong>(i)] = make(items[i]);
  return seq;
}

// Text that is not a number reads as 0, and characters after the digits are ignored.
long Int(const std::string &t) { return std::strtol(t.c_str(), nullptr, 10); }
double Real(const std::string &t) { return std::strtod(t.c_str(), nullptr); }

std::string Quote(const char *s) { return std::string("'") + (s ? s : "") + "'"; }
std::string LongLongText(const ods::T_LONGLONG &v) {
  // Both halves go through uint32_t so the low half is not sign-extended: high 0 with low -1 gives
  // 4294967295, and high -1 with low -1 gives -1.
  return std::to_string(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.high)) << 32) |
                                             static_cast<uint32_t>(v.low)));
}
std::string Real(double d) {
  std::ostringstream out;
  // 17 significant digits let every double be read back exactly, so 0.1 shows as
  // 0.10000000000000001 and a float 0.1 widened to double shows as 0.10000000149011612.
  out.precision(17);
  out << d;
  return out.str();
}
std::string ReferenceText(const ods::T_ExternalReference &r) {
  return "(" + Quote(r.description) + "," + Quote(r.mimeType) + "," + Quote(r.location) + ")";
}

// ShowValue sets the limit before printing and List reads it; being thread_local, concurrent
// ShowValue calls on other threads keep their own limits.
thread_local unsigned g_maxItems = 0xFFFFFFFFu;  // of the ShowValue call on this thread

template <class Seq, class Show>
std::string List(const Seq &seq, Show show) {
  std::string out = "[";
  for (CORBA::ULong i = 0; i < seq.length() && i < g_maxItems; ++i) out += (i ? "," : "") + show(seq[i]);
  // With 25 items and a limit of 20, the first 20 are printed, followed by ",...(25 items)".
  if (seq.length() > g_maxItems) out += ",...(" + std::to_string(seq.length()) + " items)";
  return out + "]";
}

}  // namespace

ods::TS_Value MakeValue(const std::string &type, const std::string &text) {
  ods::TS_Value v;
  // Every value made here carries flag 15.
  v.flag = 15;
  if (type.rfind("ds_", 0) == 0) {
    const std::string item = type.substr(3);
    // Besides "~", empty text also gives an empty sequence, since Split returns no parts for it.
    const std::vector<std::string> items = text == "~" ? std::vector<std::string>() : Split(text, ';');
    // Items parse as their single types do: a boolean is true only for "1", a byte wraps ("256"
    // gives 0, "-1" gives 255), and an unlisted item type leaves the union default-constructed.
    if (item == "string") v.u.stringSeq(Sequence<ods::S_STRING>(items, [](const std::string &t) { return CORBA::string_dup(t.c_str()); }));
    else if (item == "short") v.u.shortSeq(Sequence<ods::S_SHORT>(items, [](const std::string &t) { return static_cast<CORBA::Short>(Int(t)); }));
    else if (item == "long") v.u.longSeq(Sequence<ods::S_LONG>(items, [](const std::string &t) { return static_cast<CORBA::Long>(Int(t)); }));
    else if (item == "enum") v.u.enumSeq(Sequence<ods::S_LONG>(items, [](const std::string &t) { return static_cast<CORBA::Long>(Int(t)); }));
    else if (item == "byte") v.u.byteSeq(Sequence<ods::S_BYTE>(items, [](const std::string &t) { return static_cast<CORBA::Octet>(Int(t)); }));
    else if (item == "boolean") v.u.booleanSeq(Sequence<ods::S_BOOLEAN>(items, [](const std::string &t) { return static_cast<CORBA::Boolean>(t == "1"); }));
    else if (item == "float") v.u.floatSeq(Sequence<ods::S_FLOAT>(items, [](const std::string &t) { return static_cast<CORBA::Float>(Real(t)); }));
    else if (item == "double") v.u.doubleSeq(Sequence<ods::S_DOUBLE>(items, [](const std::string &t) { return Real(t); }));
    else if (item == "longlong") v.u.longlongSeq(Sequence<ods::S_LONGLONG>(items, LongLong));
    else if (item == "date") v.u.dateSeq(Sequence<ods::S_DATE>(items, [](const std::string &t) { return CORBA::string_dup(t.c_str()); }));
    else if (item == "complex") v.u.complexSeq(Sequence<ods::S_COMPLEX>(items, Complex<ods::T_COMPLEX, CORBA::Float>));
    else if (item == "dcomplex") v.u.dcomplexSeq(Sequence<ods::S_DCOMPLEX>(items, Complex<ods::T_DCOMPLEX, CORBA::Double>));
    else if (item == "extref") v.u.extRefSeq(Sequence<ods::S_ExternalReference>(items, Reference));
    return v;
  }
  // stringVal and dateVal are given a const char*, so they copy the text.
  if (type == "string") v.u.stringVal(text.c_str());
  else if (type == "short") v.u.shortVal(static_cast<CORBA::Short>(Int(text)));
  else if (type == "long") v.u.longVal(static_cast<CORBA::Long>(Int(text)));
  else if (type == "enum") v.u.enumVal(static_cast<CORBA::Long>(Int(text)));
  else if (type == "byte") v.u.byteVal(static_cast<CORBA::Octet>(Int(text)));
  else if (type == "boolean") v.u.booleanVal(text == "1");
  else if (type == "float") v.u.floatVal(static_cast<CORBA::Float>(Real(text)));
  else if (type == "double") v.u.doubleVal(Real(text));
  else if (type == "longlong") v.u.longlongVal(LongLong(text));
  else if (type == "date") v.u.dateVal(text.c_str());
  else if (type == "complex") v.u.complexVal(Complex<ods::T_COMPLEX, CORBA::Float>(text));
  else if (type == "dcomplex") v.u.dcomplexVal(Complex<ods::T_DCOMPLEX, CORBA::Double>(text));
  else if (type == "extref") v.u.extRefVal(Reference(text));
  else if (type == "id") v.u._d(ods::DT_ID);
  return v;
}

std::string ShowValue(const ods::TS_Value &v, unsigned maxItems) {
  g_maxItems = maxItems;
  std::string out;
  const auto shortText = [](CORBA::Short s) { return std::to_string(s); };
  const auto longText = [](CORBA::Long s) { return std::to_string(s); };
  const auto byteText = [](CORBA::Octet s) { return std::to_string(unsigned(s)); };
  const auto boolText = [](CORBA::Boolean b) { return std::string(b ? "1" : "0"); };
  const auto floatText = [](CORBA::Float f) { return Real(double(f)); };
  const auto doubleText = [](CORBA::Double d) { return Real(d); };
  const auto stringText = [](const char *s) { return Quote(s); };
  // Each member is printed under its discriminator name; strings and dates are quoted, booleans
  // print as 0 or 1, and bytes print as unsigned numbers.
  switch (v.u._d()) {
    case ods::DT_STRING: out = "DT_STRING " + Quote(v.u.stringVal()); break;
    case ods::DT_SHORT: out = "DT_SHORT " + shortText(v.u.shortVal()); break;
    case ods::DT_FLOAT: out = "DT_FLOAT " + floatText(v.u.floatVal()); break;
    case ods::DT_BOOLEAN: out = "DT_BOOLEAN " + boolText(v.u.booleanVal()); break;
    case ods::DT_BYTE: out = "DT_BYTE " + byteText(v.u.byteVal()); break;
    case ods::DT_LONG: out = "DT_LONG " + longText(v.u.longVal()); break;
    case ods::DT_DOUBLE: out = "DT_DOUBLE " + doubleText(v.u.doubleVal()); break;
    case ods::DT_LONGLONG: out = "DT_LONGLONG " + LongLongText(v.u.longlongVal()); break;
    case ods::DT_COMPLEX: out = "DT_COMPLEX (" + floatText(v.u.complexVal().r) + "," + floatText(v.u.complexVal().i) + ")"; break;
    case ods::DT_DCOMPLEX: out = "DT_DCOMPLEX (" + doubleText(v.u.dcomplexVal().r) + "," + doubleText(v.u.dcomplexVal().i) + ")"; break;
    case ods::DT_DATE: out = "DT_DATE " + Quote(v.u.dateVal()); break;
    case ods::DT_EXTERNALREFERENCE: out = "DT_EXTERNALREFERENCE " + ReferenceText(v.u.extRefVal()); break;
    case ods::DT_ENUM: out = "DT_ENUM " + longText(v.u.enumVal()); break;
    case ods::DS_STRING: out = "DS_STRING " + List(v.u.stringSeq(), [&](const auto &s) { return stringText(s); }); break;
    case ods::DS_SHORT: out = "DS_SHORT " + List(v.u.shortSeq(), shortText); break;
    case ods::DS_FLOAT: out = "DS_FLOAT " + List(v.u.floatSeq(), floatText); break;
    case ods::DS_BOOLEAN: out = "DS_BOOLEAN " + List(v.u.booleanSeq(), boolText); break;
    case ods::DS_BYTE: out = "DS_BYTE " + List(v.u.byteSeq(), byteText); break;
    case ods::DS_LONG: out = "DS_LONG " + List(v.u.longSeq(), longText); break;
    case ods::DS_DOUBLE: out = "DS_DOUBLE " + List(v.u.doubleSeq(), doubleText); break;
    case ods::DS_LONGLONG: out = "DS_LONGLONG " + List(v.u.longlongSeq(), LongLongText); break;
    case ods::DS_DATE: out = "DS_DATE " + List(v.u.dateSeq(), [&](const auto &s) { return stringText(s); }); break;
    case ods::DS_EXTERNALREFERENCE: out = "DS_EXTERNALREFERENCE " + List(v.u.extRefSeq(), ReferenceText); break;
    case ods::DS_ENUM: out = "DS_ENUM " + List(v.u.enumSeq(), longText); break;
    // Discriminators not listed, DT_ID among them, print only their number.
    default: out = "type " + std::to_string(static_cast<int>(v.u._d())); break;
  }
  // The flag always ends the text, as in "DT_LONG 5 flag 15".
  return out + " flag " + std::to_string(v.flag);
}

}  // namespace odsserver
