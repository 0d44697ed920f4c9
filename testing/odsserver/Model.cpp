/*
 * Turns the fixture text into a Model, one tab-separated record per line, and can also add a model
 * built by a counting rule. ParseModel splits each line with Fields, checks numbers with Number
 * and 0/1 flags with Flag, and stops at the first bad line with its number. An attribute record
 * attaches to an element parsed on an earlier line, so element records must come before their
 * attributes. GenerateModel appends to whatever the model already holds.
 */
#include "testing/odsserver/Model.h"

#include <charconv>
#include <sstream>
#include <utility>

#include "testing/odsserver/ValueTypes.h"

namespace odsserver {
namespace {

// Empty fields are kept: "a\t\tb" gives "a", "", "b", and a line without a tab gives one field, so
// f[0] always exists.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

template <class T>
bool Number(const std::string &text, T &out) {
  const char *end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && !text.empty();
}

// Only "0" and "1" count; "true" or "01" fail.
bool Flag(const std::string &text, bool &out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

}  // namespace

bool ParseModel(const std::string &text, Model &model, std::string &error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Returns false so each check can end with return fail(...). number counts every physical line,
  // comments and blank lines included.
  auto fail = [&](const std::string &why) {
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto f = Fields(line);
    const std::string &kind = f[0];
    if (kind == "user") {
      if (f.size() != 3) return fail("user needs a name and a password");
      model.users[f[1]] = f[2];
    } else if (kind == "context") {
      if (f.size() != 4) return fail("context needs a name, a type and a value");
      const std::string &type = f[2];
      int64_t n = 0;
      double d = 0;
      bool b = false;
      // A string takes any text, long and short need an integer, double a number, boolean 0 or 1.
      // Any other type passes when IsValueType knows it, and its text is not checked here.
      bool ok = type == "string" || ((type == "long" || type == "short") && Number(f[3], n)) ||
                (type == "double" && Number(f[3], d)) || (type == "boolean" && Flag(f[3], b)) ||
                (type != "long" && type != "short" && type != "double" && type != "boolean" && IsValueType(type));
      if (!ok) return fail("bad context type or value");
      // A repeated context name keeps its first place in contextOrder but takes the last value.
      if (!model.context.count(f[1])) model.contextOrder.push_back(f[1]);
      model.context[f[1]] = {type, f[3]};
    } else if (kind == "element") {
      Element e;
      if (f.size() != 4 || !Number(f[1], e.aid)) return fail("element needs an id, a base name and a name");
      e.baseName = f[2];
      e.name = f[3];
      model.elements.push_back(e);
    } else if (kind == "attribute") {
      int64_t aid = 0;
      Attribute a;
      if (f.size() != 9 || !Number(f[1], aid) || !Number(f[4], a.dataType) || !Number(f[5], a.length) ||
          !Flag(f[6], a.obligatory) || !Flag(f[7], a.unique) || !Number(f[8], a.unitId) || a.dataType < 0 ||
          a.dataType > 31)
        return fail("bad attribute");
      a.name = f[2];
      a.baseName = f[3];
      Element *owner = nullptr;
      // With two elements of the same aid, the last one in the list gets the attribute.
      for (auto &e : model.elements)
        if (e.aid == aid) owner = &e;
      if (!owner) return fail("attribute of an unknown element");
      owner->attributes.push_back(a);
    } else if (kind == "relation") {
      Relation r;
      // Twelve or thirteen fields; the type must lie in 0..2, and the four range fields must fit
      // int16_t, so -1 is accepted.
      if ((f.size() != 12 && f.size() != 13) || !Number(f[1], r.elem1) || !Number(f[2], r.elem2) ||
          !Number(f[7], r.type) || !Number(f[8], r.min) || !Number(f[9], r.max) || !Number(f[10], r.inverseMin) ||
          !Number(f[11], r.inverseMax) || r.type < 0 || r.type > 2)
        return fail("bad relation");
      // Without the thirteenth field relationship stays -1.
      if (f.size() == 13 && (!Number(f[12], r.relationship) || r.relationship < 0 || r.relationship > 7))
        return fail("bad relationship");
      r.name = f[3];
      r.inverseName = f[4];
      r.baseName = f[5];
      r.inverseBaseName = f[6];
      model.relations.push_back(r);
    } else if (kind == "enum") {
      // enum NAME ITEM0 ITEM1 ...: item i has the index i.
      if (f.size() < 2 || f[1].empty()) return fail("enum needs a name");
      // "enum\tc\tred\tblue" gives red index 0 and blue index 1; "enum\tc" gives an enumeration
      // without items.
      model.enumerations.push_back({f[1], std::vector<std::string>(f.begin() + 2, f.end())});
    } else if (kind == "enumattr") {
      EnumAttribute a;
      // Neither the aid nor the enumeration name is looked up in the model here.
      if (f.size() != 4 || !Number(f[1], a.aid)) return fail("enumattr needs an id, an attribute and an enum");
      a.attribute = f[2];
      a.enumeration = f[3];
      model.enumAttributes.push_back(a);
    } else {
      return fail("unknown record '" + kind + "'");
    }
  }
  return true;
}

void GenerateModel(Model &model, int elements, int attributes, int relations, int enumerations) {
  // With no elements nothing is added, not even the enumerations.
  if (elements <= 0) return;
  for (int k = 0; k < enumerations; ++k) {
    model.enumerations.push_back({"g" + std::to_string(k), {"v0", "v1", "v2", "v3"}});
  }
  for (int i = 0; i < elements; ++i) {
    Element e;
    e.aid = 1000 + i;
    e.baseName = i == 0 ? "AoTest" : "AoAny";
    e.name = "E" + std::to_string(i);
    for (int j = 0; j < attributes; ++j) {
      Attribute a;
      a.name = "a" + std::to_string(j);
      a.baseName = j == 0 ? "name" : "";
      static const int32_t types[] = {1, 6, 7};
      // a0 gets ordinal 1; after that types[j % 3] gives a1 6, a2 7, a3 1, and so on in turn.
      a.dataType = j == 0 ? 1 : types[j % 3];
      e.attributes.push_back(a);
    }
    // With 3 attributes and 2 enumerations, element E3's a2 becomes ordinal 30 and is linked to g1
    // (3 % 2).
    if (enumerations > 0 && attributes >= 2) {
      e.attributes.back().dataType = 30;  // DT_ENUM
      model.enumAttributes.push_back({e.aid, e.attributes.back().name, "g" + std::to_string(i % enumerations)});
    }
    model.elements.push_back(e);
  }
  for (int k = 0; k < relations; ++k) {
    Relation r;
    // Ends wrap around: with 3 elements, r2 goes from 1002 to 1000.
    r.elem1 = 1000 + k % elements;
    r.elem2 = 1000 + (k + 1) % elements;
    r.name = "r" + std::to_string(k);
    r.inverseName = "inv" + std::to_string(k);
    r.type = 1;
    r.min = 0;
    r.max = 1;
    r.inverseMin = 0;
    r.inverseMax = -1;
    // The reverse is a separate record with ends, names and ranges swapped, so r0 reads 1000 to
    // 1001 with max 1, and inv0 reads 1001 to 1000 with max -1.
    Relation back = r;
    std::swap(back.elem1, back.elem2);
    std::swap(back.name, back.inverseName);
    std::swap(back.min, back.inverseMin);
    std::swap(back.max, back.inverseMax);
    model.relations.push_back(r);
    model.relations.push_back(back);
  }
}

}  // namespace odsserver
