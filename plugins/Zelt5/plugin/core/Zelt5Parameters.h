// plugins/Zelt5/plugin/core/Zelt5Parameters.h - the plug-in parameter record and
// the reading of the parameter string into it.
//
// Keys are top-level elements of the parameter string, names compared
// exactly; keys the string does not hold leave their fields unchanged, so a
// second string only changes what it names.
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5 {

enum ConnectionMethod : int32_t {
  kNoConnection = 0,
  kNameServer = 1,
  kNameServerUrl = 2,
  kLocator = 3,
  kIorFile = 4,
  kSessionIor = 5,
};

// How the pre-load caches the local columns of a measurement in bulk.
enum CacheMeasurementMode : int32_t {
  kCacheMeasurementNo = 0,
  kCacheMeasurementMetaOnly = 1,
  kCacheMeasurementByQuery = 2,
  kCacheMeasurementByValueMatrix = 3,
  kCacheMeasurementByDataTypeQuery = 4,
};

struct PluginParameters {
  std::u16string logFile;
  int32_t logLevel = 0;
  int32_t outBitMask = 0;
  std::u16string genInvSql;
  bool genInvSqlAll = false;
  bool benchmarkCalls = false;
  bool globalCommit = true;
  bool querySubMatrixAndLocalColumn = true;
  std::u16string cacheEntitiesForSession;
  int32_t modelAccess = 1;
  int32_t corbaMethod = kNoConnection;
  std::u16string corbaText;
  std::u16string connectTarget;
  std::u16string user;
  std::u16string password;
  bool setInverseReferences = false;
  bool enumOnNonEnumAttribute = false;
  bool ignoreValueFlags = false;
  int32_t valueMatrixMode = 0;
  int32_t maxStringSize = 0;
  std::u16string contextParameter;
  std::u16string orderByAttributes;
  int32_t browseMode = 3;
  bool asterix = false;
  CacheMeasurementMode cacheMeasurement = kCacheMeasurementMetaOnly;
  bool attributesByQueryInterface = true;
  int32_t serverApiVersion = 50200;
  bool serverSupportsUnicode = false;
  bool serverSupportsUnicodeGiven = false;
  bool blobAndByteStreamAttributes = false;
  bool useGetValueSeqForLc = true;
  bool useAttributeInvalidFlag = false;
  std::u16string authToken;
  std::u16string baseModelVersion = u"29";
  std::u16string additionalAuth;
  std::u16string openMode;
  bool createCoSession = false;
  bool supplementEnumsByOoCalls = true;
  int64_t maxTransportBytes = 251658240;
  bool writeMetaUsingApplElemAccess = false;
  bool bulk = false;
  bool ignoreSequenceAttributes = false;
  bool classicModeJoins = false;
  bool closeSessionOnClose = true;
  bool addClientInfoToken = false;
  bool autoGroupByForSpecialAttributes = true;
  int32_t appliedInfoMask = 0;
  bool supressUnitAndQuantityMqnRelation = false;
};

void ParseParameters(PluginParameters &record, const std::u16string &text);

// "nameserver" 1, "nameserverurl" 2, "locator" 3, "file" 4, "sessionior" 5
// (exact), anything else 0.
int32_t CorbaMethodFromName(const std::u16string &name);
// The content of the first "pwd" element, descrambled when its attribute
// "c" reads 1; empty without one.
std::u16string ReadPassword(const std::u16string &text);
// Level 1 gives 0x1, 2 gives 0x3, 3 gives 0x7, anything else 0.
uint32_t DebugLevelToInfoMask(int32_t level);
// The mode named exactly "no", "metaonly", "byquery", "byvaluematrix" or
// "bydatatypequery"; any other text (other letter case too) leaves the
// mode unchanged.
void SetCacheMeasurementMode(PluginParameters &record, const std::u16string &name);

// A secret as logs show it: one '*' per character, at most 30.
std::u16string MaskedSecret(const std::u16string &secret);
// The parameter string as logs may show it: the contents of every "pwd"
// and "authtoken" element (names without regard to case, at any depth) and
// every PASSWORD= item masked; an element without its end tag is masked to
// the end of the text.
std::u16string MaskParameterSecrets(const std::u16string &text);
// A tool command line as logs may show it: the token after a "/auth" token
// and, in every token, each PASSWORD= item (up to the next ',' or the token's
// end) masked; quotes and separators stay where they were.
std::u16string MaskCommandLineSecrets(const std::u16string &text);

}  // namespace Zelt5
