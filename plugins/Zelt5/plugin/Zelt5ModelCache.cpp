// plugins/Zelt5/plugin/Zelt5ModelCache.cpp - the model cache.
#include "plugins/Zelt5/plugin/Zelt5ModelCache.h"

#include "plugins/Zelt5/plugin/Zelt5Text.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {

OrderByTable BuildOrderByTable(DataCache::IModelDa *model, qor::util::file::log::ILog &log,
                               const std::u16string &text) {
  OrderByTable table;
  // Blank, line feed, carriage return and tab are trimmed from both names of each item.
  const char16_t *blanks = u" \n\r\t";
  Tokenizer items(text);
  while (const std::u16string *item = items.NextToken(u";", u";")) {
    Tokenizer parts(*item);
    const std::u16string *first = parts.NextToken(u"=", u"=");
    if (!first) continue;
    const std::u16string entityName = Trimmed(*first, blanks);
    const std::u16string *second = parts.NextToken(u"=", u"=");
    if (!second) continue;
    const std::u16string attributeName = Trimmed(*second, blanks);
    // The null check comes only after both names have parsed, so a text with no complete item
    // returns an empty table even when there is no model.
    if (!model) throw DataCache::eModelContradictionDa;
    DataCache::IEntityDa *entity = model->FindEntity(qor::kelp::StringBase(entityName.c_str()));
    if (!entity) {
      log.Error(__FILE__, __LINE__) << u"Model does not contain entity '" << entityName << u"' to be used for orderby!";
      continue;
    }
    const qor::kelp::StringBase attributeText(attributeName.c_str());
    DataCache::IAttributeDa *attribute = entity->FindAttribute(attributeText);
    // If no attribute has the exact name, the lookup falls back to the attribute's base name.
    if (!attribute) attribute = entity->FindAttributeByBaseName(attributeText);
    if (!attribute) {
      log.Error(__FILE__, __LINE__) << u"Model does not contain attribute '" << entityName << u"." << attributeName
                                    << u"' to be used for orderby!";
      continue;
    }
    log.Info(__FILE__, __LINE__, 1u) << u"Added attribute '" << entityName << u"." << attributeName
                                     << u"' to be used for orderby in every query for entity '" << entityName << u"'";
    // The key is the entity pointer, so a later item for the same entity replaces the earlier one.
    // The value is the found attribute's own name, not the text as typed, so a base-name match
    // stores the full name.
    table[entity] = attribute->GetName();
  }
  return table;
}

}  // namespace Zelt5
