// samplehub/internal/LoadErrorMessages.cpp - the message tables and
// what is composed from them.
#include "samplehub/internal/LoadErrorMessages.h"

#include <array>
#include <cstring>
#include <vector>

#include "oslayer/file.h"
#include "oslayer/language.h"
#include "oslayer/module.h"
#include "oslayer/ui.h"
#include "oslayer/version.h"
#include "samplehub/internal/MessageFormat.h"

// The maker's web site as message 11 names it, and its engine download page.
// Both are placeholders under a reserved domain: no real site is named.
#define MAKER_WEB_SITE "tarnwell.example"
// EngineDownloadAddress appends its parameters with "&", because this address already carries a
// query after "?".
#define MAKER_DOWNLOAD_PAGE "https://download.tarnwell.example/runtime/?dest=vxrte"

namespace samplehub {
namespace {

// Messages 1 to 13; 5 to 8, 10 and 12 are never shown and stay empty.
using MessageTable = std::array<const char *, 13>;

// English.
constexpr MessageTable kEnglish = {{
    /* 1 */ "%1 requires a version %2 (or compatible) Vexlor Run-Time Engine.  Please contact the vendor of %3 to correct this problem.",
    /* 2 */ "Unable to locate the Vexlor Run-Time Engine.\n\n%1",
    /* 3 */ "System error %1!d! while loading the Vexlor Run-Time Engine (%2).\n\n%3",
    /* 4 */ "The version %1 Vexlor Run-Time Engine (%2) is not compatible with %3.\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "System error %1!d! while loading the Vexlor Run-Time Engine (%2).\n\n%3\n\nThis error might be caused by missing Visual C++ 2008 run-time components.",
    /* 10 */ "",
    /* 11 */ "%1 requires a version %2 (or compatible) Vexlor Run-Time Engine.  To correct this problem, please contact the vendor of %3 or download the Vexlor Run-Time Engine from the Tarnwell Web site.\n\nDo you want to visit " MAKER_WEB_SITE " to download the Vexlor Run-Time Engine?",
    /* 12 */ "",
    /* 13 */ "Copy the following URL into a web browser:\n\n%1",
}};

// German.
constexpr MessageTable kGerman = {{
    /* 1 */ "%1 erfordert eine Vexlor Runtime-Engine der Version %2 (oder damit kompatibel).  Wenden Sie sich an den Hersteller von %3, um dieses Problem zu beheben.",
    /* 2 */ "Vexlor Runtime-Engine konnte nicht gefunden werden.\n\n%1",
    /* 3 */ "Systemfehler %1!d! beim Laden der Vexlor Runtime-Engine (%2).\n\n%3",
    /* 4 */ "Die Version %1 der Vexlor Runtime-Engine (%2) ist mit %3 nicht kompatibel.\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "Systemfehler %1!d! beim Laden der Vexlor Runtime-Engine (%2).\n\n%3\n\nGgf. fehlen Laufzeitkomponenten von Visual C++ 2008.",
    /* 10 */ "",
    /* 11 */ "%1 erfordert eine Vexlor Runtime-Engine der Version %2 (oder damit kompatibel).  Wenden Sie sich an den Hersteller von %3, um dieses Problem zu beheben, oder laden Sie die Vexlor Run-Time Engine von der Website von Tarnwell herunter.\n\nMöchten Sie " MAKER_WEB_SITE " zum Herunterladen der Vexlor Run-Time Engine besuchen?",
    /* 12 */ "",
    /* 13 */ "Kopieren Sie die folgende URL in einen Webbrowser.\n\n%1",
}};

// French.
constexpr MessageTable kFrench = {{
    /* 1 */ "%1 requiert une version %2 (ou compatible) du moteur d'exécution de Vexlor. Veuillez contacter le vendeur de %3 pour résoudre ce problème.",
    /* 2 */ "Impossible de trouver le moteur d'exécution de Vexlor.\n\n%1",
    /* 3 */ "Une erreur système %1!d! s'est produite lors du chargement du moteur d'exécution de Vexlor (%2).\n\n%3",
    /* 4 */ "La version %1 du moteur d'exécution de Vexlor (%2) n'est pas compatible avec %3.\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "Une erreur système %1!d! s'est produite lors du chargement du moteur d'exécution de Vexlor (%2).\n\n%3\n\nCette erreur peut provenir de l'absence du run-time de Visual C++ 2008.",
    /* 10 */ "",
    /* 11 */ "%1 requiert une version %2 (ou compatible) du moteur d'exécution de Vexlor. Pour corriger ce problème, contactez le vendeur de %3 ou téléchargez le moteur d'exécution de Vexlor à partir du site Web de Tarnwell.\n\nVoulez-vous visiter " MAKER_WEB_SITE " pour le télécharger ?",
    /* 12 */ "",
    /* 13 */ "Veuillez copier l'URL suivante dans un navigateur web :\n\n%1",
}};

// Japanese.
constexpr MessageTable kJapanese = {{
    /* 1 */ "%1 はﾊﾞｰｼﾞｮﾝ %2 (または互換のﾊﾞｰｼﾞｮﾝの) Vexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝが必要です。この問題を解決するには%3 の製造元へご連絡下さい。",
    /* 2 */ "Vexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝが見つかりませんでした。\n\n%1",
    /* 3 */ "ｼｽﾃﾑｴﾗｰ： %1!d! がVexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝのﾛｰﾄﾞ中に発生しました (%2)。\n\n%3",
    /* 4 */ "ﾊﾞｰｼﾞｮﾝ %1 Vexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝ (%2)は%3と互換性がありません。\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "ｼｽﾃﾑｴﾗｰ： %1!d! がVexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝのﾛｰﾄﾞ中に発生しました (%2)。\n\n%3\n\nこのエラーはVisual C++ 2008ランタイムコンポーネントが見つからないことが原因である可能性があります。",
    /* 10 */ "",
    /* 11 */ "%1 はﾊﾞｰｼﾞｮﾝ %2 (または互換のﾊﾞｰｼﾞｮﾝの) Vexlor ﾗﾝﾀｲﾑ ｴﾝｼﾞﾝが必要です。この問題を解決するには%3 の製造元へご連絡いただくか、またはTarnwellのｳｪﾌﾞｻｲﾄからVexlorﾗﾝﾀｲﾑｴﾝｼﾞﾝをﾀﾞｳﾝﾛｰﾄﾞする必要があります。\n\n" MAKER_WEB_SITE "にｱｸｾｽしてVexlorﾗﾝﾀｲﾑｴﾝｼﾞﾝをﾀﾞｳﾝﾛｰﾄﾞしますか?",
    /* 12 */ "",
    /* 13 */ "以下のURLをウェブブラウザにコピーしてください。\n\n%1",
}};

// Korean.
constexpr MessageTable kKorean = {{
    /* 1 */ "%1은(는) Vexlor 런타임 엔진 버전 %2(또는 이와 호환되는)이(가) 필요합니다. 이 문제를 해결하려면 %3 제조업체에 문의하십시오.",
    /* 2 */ "Vexlor 런타임 엔진을 찾을 수 없습니다.\n\n%1",
    /* 3 */ "시스템 에러 %1!d!이(가) Vexlor 런타임 엔진 (%2)을 로드할 때 발생하였습니다.\n\n%3",
    /* 4 */ "Vexlor 런타임 엔진 (%2) 버전 %1이(가) %3와(과) 호환되지 않습니다.\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "시스템 에러 %1!d!이(가) Vexlor 런타임 엔진 (%2)을(를) 로드하는 중에 발생했습니다.\n\n%3\n\nVisual C++ 2008 런타임 구성요소를 찾을 수 없어서 이 에러가 발생할 수 있습니다.",
    /* 10 */ "",
    /* 11 */ "%1은  Vexlor 런타임 엔진 버전 %2(또는 이와 호환되는)이(가) 필요합니다.  이 문제를 해결하려면 %3 제조업체에 문의하거나 Tarnwell 웹 사이트에서 Vexlor 런타임 엔진을 다운로드 받으십시오.\n\nVexlor 런타임 엔진을 다운로드받기 위해 " MAKER_WEB_SITE "을 방문하겠습니까?",
    /* 12 */ "",
    /* 13 */ "다음 URL을 웹 브라우저에 복사하십시오.\n\n%1",
}};

// Simplified Chinese.
constexpr MessageTable kSimplifiedChinese = {{
    /* 1 */ "%1依赖于Vexlor运行引擎%2版（或兼容版本）。请联系%3的供应商以解决该问题。",
    /* 2 */ "无法定位Vexlor运行引擎。\n\n%1",
    /* 3 */ "加载Vexlor运行引擎(%2)时出现系统错误%1!d!。\n\n%3",
    /* 4 */ "Vexlor运行引擎(%2) %1版无法兼容%3。\n\n%4",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "加载Vexlor运行时引擎(%2)时出现系统错误%1!d!。\n\n%3\n\n引起该错误的可能原因是：Visual C++ 2008运行时组件丢失。",
    /* 10 */ "",
    /* 11 */ "%1依赖于Vexlor运行引擎%2版（或兼容版本）。请联系%3的供应商，或者从Tarnwell的Web站点下载Vexlor运行引擎以解决该问题。\n\n是否访问" MAKER_WEB_SITE "下载Vexlor运行引擎？",
    /* 12 */ "",
    /* 13 */ "复制下列URL至Web浏览器。\n\n%1",
}};
// Maps a language to its table. kEnglish, and any value outside the enum, falls through to the
// English table, so every caller gets a table.
const MessageTable &tableOf(MessageLanguage language) {
  switch (language) {
    case MessageLanguage::kGerman: return kGerman;
    case MessageLanguage::kFrench: return kFrench;
    case MessageLanguage::kJapanese: return kJapanese;
    case MessageLanguage::kKorean: return kKorean;
    case MessageLanguage::kSimplifiedChinese: return kSimplifiedChinese;
    case MessageLanguage::kEnglish: break;
  }
  return kEnglish;
}

// The longest text a formatted message may have, as the system formatter bounds it.
constexpr size_t kFormattedMax = 2047;
// The download address is built in a 2048-byte buffer.
constexpr size_t kAddressMax = 2047;

// Numbers 1 to 13 map to indexes 0 to 12. Any other number yields an empty string, so an unknown
// kind formats to empty text and LoadEngineMessage copies nothing. Messages 5 to 8, 10 and 12 also
// come back empty.
std::string message(MessageLanguage language, int n) {
  if (n < 1 || n > 13) return std::string();
  return tableOf(language)[static_cast<size_t>(n - 1)];
}

// Appends the whole piece first and then cuts the whole string back to maxBytes. Once the limit is
// reached, later pieces are cut off again, and the result never ends inside a UTF-8 character.
void appendBounded(std::string &text, const char *more, size_t maxBytes) {
  text += more;
  text = cutUtf8(std::move(text), maxBytes);
}

}  // namespace

// The low 10 bits of a locale identifier are its primary language and the upper bits of the low
// word are its sublanguage. Only the primary language picks the table, so 0x0407 and 0x0C07 both
// give German.
MessageLanguage MessageLanguageForLcid(uint32_t lcid) {
  switch (lcid & 0x3FF) {
    // Chinese needs the sublanguage as well. 0x0804 masks to 0x0800 and gets Simplified Chinese.
    // 0x0404 (0x0400), 0x0C04 (0x0C00) and 0x1004 (0x1000) all get English.
    case 0x04: return (lcid & 0xFC00) == 0x0800 ? MessageLanguage::kSimplifiedChinese : MessageLanguage::kEnglish;
    case 0x07: return MessageLanguage::kGerman;
    case 0x0C: return MessageLanguage::kFrench;
    case 0x11: return MessageLanguage::kJapanese;
    case 0x12: return MessageLanguage::kKorean;
    default: return MessageLanguage::kEnglish;
  }
}

// These codes become the value of the "&lang=" parameter in EngineDownloadAddress. An English or
// unlisted value gives "en".
const char *LanguageCodeOf(MessageLanguage language) {
  switch (language) {
    case MessageLanguage::kGerman: return "de";
    case MessageLanguage::kFrench: return "fr";
    case MessageLanguage::kJapanese: return "ja";
    case MessageLanguage::kKorean: return "ko";
    case MessageLanguage::kSimplifiedChinese: return "zh-CN";
    case MessageLanguage::kEnglish: break;
  }
  return "en";
}

// A null buffer or a size of zero or less returns 0 and writes nothing. Otherwise the buffer
// always receives a terminated string, which is empty when n is outside 1 to 13.
int32_t LoadEngineMessage(MessageLanguage language, int n, char *buffer, int32_t bufferSize) {
  if (!buffer || bufferSize <= 0) return 0;
  // The text is cut to bufferSize - 1 bytes so the terminator still fits. With bufferSize 8 and
  // English message 2, "Unable " (7 bytes) is copied and 7 is returned. The cast is safe from
  // wrapping because bufferSize was checked to be positive.
  const std::string text = cutUtf8(message(language, n), static_cast<size_t>(bufferSize) - 1);
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return static_cast<int32_t>(text.size());
}

// Builds the text in two passes. First the lead (message 11 or 1) is formatted with the library
// name as %1 and %3 and kEngineYear as %2. That finished lead is then passed as the last argument
// of the kind's own message. Because formatMessage does not rescan inserted text, a "%" in the
// library name or path is shown as written.
EngineLoadErrorText ComposeEngineLoadError(MessageLanguage language, int kind, const std::string &libraryName,
                                           const std::string &engineVersion, const std::string &enginePath,
                                           uint32_t error) {
  EngineLoadErrorText out;
  // Only kinds 2 and 4 offer the download. Every other kind uses message 1 as the lead and shows
  // no question.
  out.offerDownload = kind == kMessageCannotLocate || kind == kMessageNotCompatible;
  const std::string lead = formatMessage(message(language, out.offerDownload ? 11 : 1),
                                         {libraryName, std::string(kEngineYear), libraryName}, kFormattedMax);
  std::vector<MessageArgument> arguments;
  switch (kind) {
    case kMessageCannotLocate:
      // Message 2 has the single insert %1, which is the lead.
      arguments = {lead};
      break;
    case kMessageNotCompatible:
      // Message 4 takes the version as %1, the path as %2, the library as %3 and the lead as %4.
      // Translations may reorder these, as the Korean text puts %2 before %1.
      arguments = {engineVersion, enginePath, libraryName, lead};
      break;
    default:
      // Kinds 3, 9 and any other kind take the error as %1!d!, the path as %2 and the lead as %3.
      // Widening uint32_t to int64_t keeps large codes unsigned, so 14001 prints as "14001".
      arguments = {static_cast<int64_t>(error), enginePath, lead};
      break;
  }
  // Both formatting passes are bounded to kFormattedMax. A long lead is cut once, and the combined
  // text is cut again.
  out.text = formatMessage(message(language, kind), arguments, kFormattedMax);
  return out;
}

// For German this yields the page address followed by "&version=19.0&platform=Win7_32&lang=de".
// Each piece goes through appendBounded, so the result stays within 2047 bytes.
std::string EngineDownloadAddress(MessageLanguage language) {
  std::string address;
  appendBounded(address, MAKER_DOWNLOAD_PAGE, kAddressMax);
  appendBounded(address, "&version=", kAddressMax);
  appendBounded(address, kEngineVersion, kAddressMax);
  // Keys and values are the ones the download page expects, 32 included.
  appendBounded(address, "&platform=Win7_", kAddressMax);
  appendBounded(address, "32", kAddressMax);
  appendBounded(address, "&lang=", kAddressMax);
  appendBounded(address, LanguageCodeOf(language), kAddressMax);
  return address;
}

// The address becomes %1 of message 13. The whole text is bounded to 2047 bytes, so a very long
// address is cut at its end.
std::string CopyAddressText(MessageLanguage language, const std::string &address) {
  return formatMessage(message(language, 13), {address}, kFormattedMax);
}

namespace {

// Reads the user's default language on every call instead of caching it, so each message follows
// the current setting.
MessageLanguage userLanguage() { return MessageLanguageForLcid(oslayer::language::userDefaultLangId()); }

// "samplehub" for ".../libsamplehub.so": the design's file name without folder and extension.
std::string libraryNameOf(void *libraryModule) {
  std::string name = oslayer::module::designFileName(oslayer::module::fileName(libraryModule));
  // Both separator kinds are looked for, so "\\" and "/" folders are both stripped.
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The dot is searched for only after the folder is removed, so a dot in a folder name cannot cut
  // the name. Only the last extension goes, so "a.b.so" becomes "a.b", and a name without a dot
  // stays whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The product version of a file's version resource, at most 19 bytes; false without one.
bool productVersionOf(const std::string &file, std::string &version) {
  oslayer::version::Resource resource;
  // When no version resource can be read, false is returned and version is left unchanged, so the
  // caller's default stays.
  if (!oslayer::version::read(file, resource)) return false;
  std::string value;
  // Two string-table blocks are tried in order, and the first that has a ProductVersion wins.
  if (!oslayer::version::queryString(resource, "\\StringFileInfo\\040904e4\\ProductVersion", value) &&
      !oslayer::version::queryString(resource, "\\StringFileInfo\\040904b0\\ProductVersion", value)) {
    return false;
  }
  // The value is cut to 19 bytes without splitting a UTF-8 character.
  version = cutUtf8(value, 19);
  return true;
}

// Where the bare engine name would be found: the program's folder only, as
// modules are never looked up through a search path here.
std::string searchedEnginePath(const std::string &bareName) {
  // The folder and the bare name are joined with "/", using the name in its platform file form.
  const std::string candidate = oslayer::module::programFolder() + "/" + oslayer::module::nativeFileName(bareName);
  const uint32_t attributes = oslayer::file::attributes(candidate);
  // When no such file exists, or when the candidate is a folder, the bare name is returned so the
  // message still shows what was searched for.
  if (attributes == oslayer::file::Attr::kInvalid || (attributes & oslayer::file::Attr::kDirectory)) return bareName;
  return candidate;
}

}  // namespace

// Follows the same user language as ShowEngineLoadError, so the download address and the messages
// agree.
const char *GetLanguageCode() { return LanguageCodeOf(userLanguage()); }

int ShowEngineLoadError(int kind, void *libraryModule, void *engineModule, const std::string &path,
                        uint32_t error) {
  const MessageLanguage language = userLanguage();
  // The quoted default stays when no engine module is given or when its version resource has no
  // product version.
  std::string engineVersion = "\"unknown\"";
  std::string enginePath;
  if (engineModule) {
    enginePath = oslayer::module::fileName(engineModule);
    // The result is ignored on purpose here: on failure engineVersion keeps "\"unknown\"".
    productVersionOf(enginePath, engineVersion);
  } else {
    // Only the bare default engine name is resolved against the program folder. Any other path is
    // shown as the caller gave it.
    enginePath = path == kEngineFileName ? searchedEnginePath(path) : path;
  }
  const EngineLoadErrorText shown =
      ComposeEngineLoadError(language, kind, libraryNameOf(libraryModule), engineVersion, enginePath, error);
  // Common controls need no initialising here: there is no window system.
  if (!shown.offerDownload) {
    // Kinds without the offer get a single error box with no choice.
    oslayer::ui::messageBox(shown.text, "Vexlor", oslayer::ui::kIconError);
    return 0;
  }
  const int answer =
      oslayer::ui::messageBox(shown.text, "Vexlor", oslayer::ui::kIconError | oslayer::ui::kYesNoCancel);
  // No and Cancel both end here. Only Yes goes on to show the address.
  if (answer != oslayer::ui::kIdYes) return 0;
  // The address is only shown for copying, in a box with an empty title and an OK button. Nothing
  // is opened, and the function returns 0 on every path.
  oslayer::ui::messageBox(CopyAddressText(language, EngineDownloadAddress(language)), "", oslayer::ui::kOk);
  return 0;
}

}  // namespace samplehub
