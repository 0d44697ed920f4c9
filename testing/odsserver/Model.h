// testing/odsserver/Model.h - the test server's in-memory model and its
// fixture file.
//
// The fixture is UTF-8 text, one record per line, fields separated by tabs
// (so values may hold blanks); '#' starts a comment line:
//
//   user	<name>	<password>
//   context	<name>	<type>	<value>        type: a value type of ValueTypes.h (string, long, ds_double...)
//   element	<aid>	<base name>	<name>
//   attribute	<aid>	<name>	<base name>	<data type ordinal>	<length>	<obligatory 0/1>	<unique 0/1>	<unit id>
//   relation	<aid1>	<aid2>	<name>	<inverse>	<base>	<inverse base>	<type>	<min>	<max>	<inv min>	<inv max>	[<relationship>]
//
// A relation's relationship (FATHER 0 ... ALL_REL 7, seen from aid1) is
// derived from its type and ranges unless the optional last field gives it.
// An element with an empty base name has no base element in the object view.
//
// Later records grow the model (instances, values); an unknown record kind
// is an error, so a fixture never silently means less than it says.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace odsserver {

struct ContextValue {
  std::string type;  // a value type of ValueTypes.h
  std::string text;  // the value as written in the fixture
};

struct Attribute {
  std::string name, baseName;
  int32_t dataType = 0, length = 0;
  bool obligatory = false, unique = false;
  int64_t unitId = 0;
};

struct Element {
  int64_t aid = 0;
  std::string baseName, name;
  std::vector<Attribute> attributes;
};

struct Relation {
  int64_t elem1 = 0, elem2 = 0;
  std::string name, inverseName, baseName, inverseBaseName;
  int32_t type = 0;
  int16_t min = 0, max = 0, inverseMin = 0, inverseMax = 0;
  int32_t relationship = -1;  // -1: derived from type and ranges
};

struct Enumeration {
  std::string name;
  std::vector<std::string> items;  // item i has the index i
};

struct EnumAttribute {
  int64_t aid = 0;
  std::string attribute, enumeration;
};

struct Model {
  std::map<std::string, std::string> users;  // name -> password
  std::map<std::string, ContextValue> context;
  std::vector<std::string> contextOrder;  // context names in fixture order
  std::vector<Element> elements;
  std::vector<Relation> relations;
  std::vector<Enumeration> enumerations;
  std::vector<EnumAttribute> enumAttributes;
};

// Parses fixture text; false with `error` ("line N: ...") on the first bad line.
bool ParseModel(const std::string &text, Model &model, std::string &error);

// Adds a generated model by a fixed rule, so no large fixture is kept:
// `elements` elements "E<i>" (aids from 1000, the first derived from
// AoTest, the others from AoAny), each with `attributes` attributes "a<j>"
// (the first derived from "name", the others DT_STRING, DT_LONG and
// DT_DOUBLE in turn), and `relations` INFO relations "r<k>" from element
// k % n to element (k + 1) % n, listed in both directions with their
// inverse names "inv<k>". With `enumerations`, enumerations "g<k>" of four
// items "v0" to "v3" are added, and the last attribute of every element
// with two or more becomes a DT_ENUM attribute of enumeration g<i % n>.
void GenerateModel(Model &model, int elements, int attributes, int relations, int enumerations = 0);

}  // namespace odsserver
