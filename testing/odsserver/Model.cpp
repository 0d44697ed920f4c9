#include "testing/odsserver/Model.h"

#include <charconv>
#include <sstream>

namespace odsserver {
namespace {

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
      bool ok = type == "string" || ((type == "long" || type == "short") && Number(f[3], n)) ||
                (type == "double" && Number(f[3], d)) || (type == "boolean" && Flag(f[3], b));
      if (!ok) return fail("bad context type or value");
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
      for (auto &e : model.elements)
        if (e.aid == aid) owner = &e;
      if (!owner) return fail("attribute of an unknown element");
      owner->attributes.push_back(a);
    } else if (kind == "relation") {
      Relation r;
      if (f.size() != 12 || !Number(f[1], r.elem1) || !Number(f[2], r.elem2) || !Number(f[7], r.type) ||
          !Number(f[8], r.min) || !Number(f[9], r.max) || !Number(f[10], r.inverseMin) ||
          !Number(f[11], r.inverseMax) || r.type < 0 || r.type > 2)
        return fail("bad relation");
      r.name = f[3];
      r.inverseName = f[4];
      r.baseName = f[5];
      r.inverseBaseName = f[6];
      model.relations.push_back(r);
    } else {
      return fail("unknown record '" + kind + "'");
    }
  }
  return true;
}

}  // namespace odsserver
