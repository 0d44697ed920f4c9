// plugins/Zelt5/plugin/data/Zelt5ModelFast.cpp - base-name lowering, multi-use base relations, inverse SQL.
#include "plugins/Zelt5/plugin/data/internal/Zelt5ModelFast.h"

#include <cstdio>

#include "oslayer/file.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace Zelt5 {

// Only ASCII A to Z change, and every other UTF-16 unit passes through: u"AoMeasurement" becomes
// u"aomeasurement".
std::u16string LowerAscii(std::u16string text) {
  for (char16_t &c : text) {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  }
  return text;
}

// Both names are compared without case, so base relation "Sequences" on an entity named
// "aomeasurement" is accepted; a null entity is never accepted.
bool IsMultiUseBaseRelation(const qor::kelp::StringBase &baseRelation, DataCache::IEntityDa *entity) {
  if (!entity) return false;
  const qor::kelp::StringBase name = entity->GetName();
  // "children" depends only on the entity's name being in the parent list; every other base
  // relation needs an exact (entity, relation) pair from the table below.
  if (baseRelation.CompareNoCase(u"children") == 0) {
    static const char16_t *const parents[] = {u"AoUnitUnderTest", u"AoUnitUnderTestPart", u"AoTestEquipment",
                                              u"AoTestEquipmentPart", u"AoTestDevice", u"AoTestSequence",
                                              u"AoTestSequencePart", u"AoAny"};
    for (const char16_t *parent : parents) {
      if (name.CompareNoCase(parent) == 0) return true;
    }
    return false;
  }
  struct Allowed {
    const char16_t *entity;
    const char16_t *relation;
  };
  static const Allowed allowed[] = {
      {u"AoEnvironment", u"uuts"},           {u"AoEnvironment", u"sequences"},
      {u"AoEnvironment", u"equipments"},     {u"AoMeasurement", u"units_under_test"},
      {u"AoMeasurement", u"sequences"},      {u"AoMeasurement", u"equipments"},
      {u"AoMeasurementQuantity", u"channel"}, {u"AoUnit", u"parameters"},
  };
  for (const Allowed &a : allowed) {
    if (name.CompareNoCase(a.entity) == 0 && baseRelation.CompareNoCase(a.relation) == 0) return true;
  }
  return false;
}

namespace {

std::string Utf8(const std::u16string &text) {
  std::string out;
  MakeUtf8(out, text);
  return out;
}

// A name between single quotes: its own single quotes doubled.
std::string Quoted(const std::u16string &name) {
  std::string out = "'";
  for (char c : Utf8(name)) {
    out += c;
    // O'Brien becomes 'O''Brien', so the quote inside the name cannot end the SQL string.
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A name inside the /* */ comment: "*/" would end the comment early and let
// the rest of a server's name become a statement.
std::string InComment(const std::u16string &name) {
  std::string text = Utf8(name);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/') out += ' ';
  }
  return out;
}

}  // namespace

// Writes three parts: a comment line "target.inverse -> source.relation", an insert of the inverse
// row for the target aid (base name NULL when empty), and an update that sets INVNAME on the
// source row pointing at the target. For targetAid 7 and sourceAid 3 the update ends "where aid =
// 3 and faid = 7;".
std::string InverseSqlText(const InverseSql &inverse) {
  const std::string targetAid = std::to_string(inverse.targetAid);
  const std::string sourceAid = std::to_string(inverse.sourceAid);
  const std::string inverseName = Quoted(inverse.inverseName);
  std::string out;
  out += "/* Generate \"" + InComment(inverse.targetName) + "." + InComment(inverse.inverseName) + "\" -> \"" +
         InComment(inverse.sourceName) + "." + InComment(inverse.relationName) + "\" */\n";
  out += "insert into svcattr (AID,  ATTRNR, AANAME, BANAME, FAID,  ADTYPE, DBCNAME, INVNAME)\n";
  out += "             values (" + targetAid + ", ??,     ";
  out += inverseName + " , " + (inverse.inverseBaseName.empty() ? "NULL" : Quoted(inverse.inverseBaseName)) + ",   ";
  out += sourceAid + ",  20,     'NULL',  ";
  out += Quoted(inverse.relationName) + ");\n";
  out += "update svcattr set INVNAME=" + inverseName + " where aid = " + sourceAid + " and faid = " + targetAid + ";\n";
  return out;
}

// Each call opens the file for appending, adds one block and closes it. When the path cannot be
// converted or the file cannot be opened, it returns without any notice.
void AppendInverseSql(const std::u16string &path, const InverseSql &inverse) {
  std::string native;
  if (!oslayer::file::nativePath(Utf8(path), native)) return;
  std::FILE *file = std::fopen(native.c_str(), "a");
  if (!file) return;
  const std::string text = InverseSqlText(inverse);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

}  // namespace Zelt5
