// plugins/Zelt5/plugin/Zelt5Trace.cpp - trace forms and the status-code names.
#include "plugins/Zelt5/plugin/Zelt5Trace.h"

#include "qor/kelp/StringBase.h"

namespace Zelt5 {

// Each listed enumerator becomes one case. A value cast from an int that matches none of them
// drops out of the switch to the fallback name.
const char16_t *ErrCodeDaName(DataCache::cErrCodeDa code) {
  using namespace DataCache;
  switch (code) {
// The empty u"" prefix joins with the stringized name to form one UTF-16 literal. For example,
// ZELT5_NAME(eOkDa) expands to case eOkDa: return u"eOkDa";
#define ZELT5_NAME(c) \
  case c:             \
    return u"" #c;
    ZELT5_NAME(eOkDa) ZELT5_NAME(eNotImplementedDa) ZELT5_NAME(eIllegalMatrixDa) ZELT5_NAME(eIllegalChannelDa)
    ZELT5_NAME(eIllegalScalarDa) ZELT5_NAME(eIllegalFlagDa) ZELT5_NAME(eIllegalPositionDa)
    ZELT5_NAME(eIllegalExternSwitchDa) ZELT5_NAME(eIllegalInstanceDa) ZELT5_NAME(eIllegalNamespaceDa)
    ZELT5_NAME(eWrongValueTypeDa) ZELT5_NAME(eWrongInputDa) ZELT5_NAME(eWrongEntityTypeDa)
    ZELT5_NAME(eWrongAttributeTypeDa) ZELT5_NAME(eWrongAggregateTypeDa) ZELT5_NAME(eWrongInterfaceDa)
    ZELT5_NAME(eNoValueSetDa) ZELT5_NAME(eNoEnumerationDa) ZELT5_NAME(eNoInstIdentifierDa) ZELT5_NAME(eNoDatabaseDa)
    ZELT5_NAME(eNoHeaderVariableDa) ZELT5_NAME(eNoEntityDa) ZELT5_NAME(eNoSupertypeDa) ZELT5_NAME(eNoSubtypeDa)
    ZELT5_NAME(eNoInstanceDa) ZELT5_NAME(eNoAttributeDa) ZELT5_NAME(eNoScalarDa) ZELT5_NAME(eNoChannelDa)
    ZELT5_NAME(eNoMatrixDa) ZELT5_NAME(eNoInterfaceDa) ZELT5_NAME(eEntityNotEmptyDa)
    ZELT5_NAME(eFlagPreventsOperationDa) ZELT5_NAME(eModelContradictionDa) ZELT5_NAME(eVirtualFunctionDa)
    ZELT5_NAME(eNoDefinedValueDa) ZELT5_NAME(eEntityExistsAlreadyDa) ZELT5_NAME(eAttributeExistsAlreadyDa)
    ZELT5_NAME(eInstanceExistsAlreadyDa) ZELT5_NAME(eInterfaceExistsAlreadyDa) ZELT5_NAME(eInterfaceNoConnectionDa)
    ZELT5_NAME(eInterfaceNotImplementedDa) ZELT5_NAME(eInterfaceOpenEnvErrorDa) ZELT5_NAME(eInterfaceCloseEnvErrorDa)
    ZELT5_NAME(eInterfaceMetaDataErrorDa) ZELT5_NAME(eInterfaceDataErrorDa) ZELT5_NAME(eInterfaceGetModelErrorDa)
    ZELT5_NAME(eInterfacePutModelErrorDa) ZELT5_NAME(eInterfaceGetDataErrorDa) ZELT5_NAME(eInterfacePutDataErrorDa)
    ZELT5_NAME(eInterfacePutDataAsErrorDa) ZELT5_NAME(eInterfaceGetValueErrorDa)
    ZELT5_NAME(eInterfacePutValueErrorDa) ZELT5_NAME(eInterfaceListDataErrorDa)
    ZELT5_NAME(eInterfaceCountDataErrorDa) ZELT5_NAME(eFileNotOpen) ZELT5_NAME(eMemoryAllocError)
    ZELT5_NAME(eNotInitializedDa) ZELT5_NAME(eReadOnlyDa) ZELT5_NAME(eNotEnoughDiskSpace)
    ZELT5_NAME(eWarningNotAllAvailableDa) ZELT5_NAME(eWarningMaxNumberReachedDa) ZELT5_NAME(eNoValueDa)
    ZELT5_NAME(eNoSelectCriterionDa) ZELT5_NAME(eFilterNotDefinedDa) ZELT5_NAME(eFilterAlreadyDefinedDa)
    ZELT5_NAME(eMissingBracketOnDa) ZELT5_NAME(eMissingBracketOffDa) ZELT5_NAME(eFilterSyntaxErrorDa)
    ZELT5_NAME(eOperatorNotSupportedDa) ZELT5_NAME(eNoFilterOperandValueDa) ZELT5_NAME(eNoNamespaceDa)
#undef ZELT5_NAME
  }
  // Reached by any code not named above, so every value still yields printable text.
  return u"eUnknownDa";
}

ILogLine &TraceEntity(ILogLine &line, DataCache::IEntityDa &entity) {
  // An entity without a supertype leaves the part after B: empty, giving for example Ent('Test',B:
  // '').
  line << u"Ent('" << entity.Name().CStr() << u"',B: '";
  if (DataCache::IEntityDa *super = entity.GetSupertype()) line << super->Name().CStr();
  return line << u"')";
}

ILogLine &TraceAttribute(ILogLine &line, DataCache::IAttributeDa &attribute) {
  line << u"Attr(";
  // An attribute without an owner entity still gets the dot, as in Attr(.name[B:'name']).
  if (DataCache::IEntityDa *owner = attribute.GetOwnerEntity()) line << owner->Name().CStr();
  return line << u"." << attribute.Name().CStr() << u"[B:'" << attribute.GetBaseName().CStr() << u"'])";
}

ILogLine &TraceAttributeOrNull(ILogLine &line, DataCache::IAttributeDa *attribute) {
  // Both branches yield an ILogLine reference, so the result chains the same way whether or not
  // the attribute is null.
  return attribute ? TraceAttribute(line, *attribute) : line << u"NULL";
}

// This overload on the pointer type lets callers write TraceOrNull for an attribute and for an
// entity alike.
ILogLine &TraceOrNull(ILogLine &line, DataCache::IAttributeDa *attribute) {
  return TraceAttributeOrNull(line, attribute);
}

ILogLine &TraceOrNull(ILogLine &line, DataCache::IEntityDa *entity) {
  return entity ? TraceEntity(line, *entity) : line << u"NULL";
}

ILogLine &TraceEnumeration(ILogLine &line, DataCache::IEnumerationDa &enumeration) {
  return line << u"Enum(" << enumeration.GetName().CStr() << u")";
}

ILogLine &TraceInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance) {
  line << u"I:";
  // The entity goes through the null-tolerant form, so an instance without an entity prints as
  // I:NULL(<id>).
  TraceOrNull(line, instance.GetEntity());
  unsigned long long id = instance.GetId();
  return line << u"(" << id << u")";
}

ILogLine &TracePluginInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance, int64_t serverId) {
  // The id is converted to long long so the same inserter is chosen whatever type int64_t is on
  // the platform.
  long long id = serverId;
  return line << u"I(" << instance.ForwardToEntity().CStr() << u":" << id << u")";
}

ILogLine &TraceStatus(ILogLine &line, DataCache::cErrCodeDa code) {
  int value = int(code);
  // The number and the name come from the same code. For example, eOkDa prints as Status(<its
  // value>=eOkDa).
  return line << u"Status(" << value << u"=" << ErrCodeDaName(code) << u")";
}

ILogLine &TraceStatus(ILogLine &line, const DataCache::ToIntMsgDa &status) {
  int value = int(status.GetCode());
  // The message is appended between single quotes as it stands. A quote inside the message is not
  // escaped.
  return line << u"Status(" << value << u"=" << ErrCodeDaName(status.GetCode()) << u", '"
              << status.GetMessage().CStr() << u"')";
}

ILogOut &TraceAttributeOrNull(ILogOut &out, DataCache::IAttributeDa *attribute) {
  // When the holder has no line, nothing is written, and out is still returned so the chain goes
  // on.
  if (ILogLine *line = out.Line()) TraceAttributeOrNull(*line, attribute);
  return out;
}

// This overload takes a temporary holder, such as the direct result of log.Info(...) << ....
// Inside it, out has a name and is an lvalue, so the call forwards to the lvalue overload.
ILogOut &TraceAttributeOrNull(ILogOut &&out, DataCache::IAttributeDa *attribute) {
  return TraceAttributeOrNull(out, attribute);
}

ILogOut &TraceOrNull(ILogOut &out, DataCache::IEntityDa *entity) {
  if (ILogLine *line = out.Line()) TraceOrNull(*line, entity);
  return out;
}

ILogOut &TraceStatus(ILogOut &out, DataCache::cErrCodeDa code) {
  if (ILogLine *line = out.Line()) TraceStatus(*line, code);
  return out;
}

ILogOut &TraceStatus(ILogOut &out, const DataCache::ToIntMsgDa &status) {
  if (ILogLine *line = out.Line()) TraceStatus(*line, status);
  return out;
}

}  // namespace Zelt5
