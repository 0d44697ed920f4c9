// samplehub/internal/LoadErrorMessages.h - telling the user why no
// engine could be used, in the user's language.
//
// Six message tables (English, German, French, Japanese, Korean, Simplified
// Chinese) of thirteen texts each, stored in UTF-8. The table follows the
// system language; the texts go to the layer's message box. For the two
// failures a fresh engine install would cure, the user is offered the
// address of the engine download page to copy (nothing is opened).
#pragma once

#include <cstdint>
#include <string>

namespace samplehub {

enum class MessageLanguage { kEnglish, kGerman, kFrench, kJapanese, kKorean, kSimplifiedChinese };

// Message kinds that ShowEngineLoadError() shows.
constexpr int kMessageCannotLocate = 2;
constexpr int kMessageSystemError = 3;
constexpr int kMessageNotCompatible = 4;
constexpr int kMessageSystemErrorRunTimeHint = 9;

// The engine version the shell asks for and the year named in the lead text.
inline constexpr const char *kEngineVersion = "19.0";
inline constexpr const char *kEngineYear = "2019";
// The bare engine file name the searches start from.
inline constexpr const char *kEngineFileName = "vxrt.dll";

// MessageLanguageForLcid() picks the table for a locale identifier: only the
// Simplified Chinese sublanguage gets the Chinese table, unknown languages English.
MessageLanguage MessageLanguageForLcid(uint32_t lcid);
// LanguageCodeOf() is the language's code in the download address ("de", "zh-CN", ...).
const char *LanguageCodeOf(MessageLanguage language);
// GetLanguageCode() is the code of the user's table.
const char *GetLanguageCode();

// LoadEngineMessage() copies message n (1 to 13) of the language's table into
// buffer, at most bufferSize - 1 bytes and NUL-terminated, and answers its
// length; 0 for a number outside the table or a buffer without room.
int32_t LoadEngineMessage(MessageLanguage language, int n, char *buffer, int32_t bufferSize);

// What the user is told for one failure.
struct EngineLoadErrorText {
  std::string text;
  bool offerDownload = false;
};

// ComposeEngineLoadError() builds the text of message `kind`: the lead text
// (message 11 with the download question for kinds 2 and 4, else message 1)
// inserted into the kind's message with the engine's version, path and error.
EngineLoadErrorText ComposeEngineLoadError(MessageLanguage language, int kind, const std::string &libraryName,
                                           const std::string &engineVersion, const std::string &enginePath,
                                           uint32_t error);

// EngineDownloadAddress() is the download page's address for the engine of
// kEngineVersion in the language, bounded to 2047 bytes.
std::string EngineDownloadAddress(MessageLanguage language);
// CopyAddressText() is message 13 holding the address.
std::string CopyAddressText(MessageLanguage language, const std::string &address);

// ShowEngineLoadError() tells the user why the engine could not be used
// (kind 2, 3, 4 or 9) and, after a Yes to the download question, shows the
// address to copy. libraryModule is the shell's own module; engineModule the
// engine when one was loaded (else null, and path is where the search ended).
// Always answers 0.
int ShowEngineLoadError(int kind, void *libraryModule, void *engineModule, const std::string &path,
                        uint32_t error);

}  // namespace samplehub
