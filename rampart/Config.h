// rampart/Config.h - the records the INI document is read into.
#pragma once

#include <cstdint>
#include <vector>

#include "rampart/Ini.h"
#include "rampart/Text.h"

namespace rampart {

// The numbers of these enumerations are the ones the log and the stored
// files have always carried: never renumber them.

// Which files of the download folder stay after the run (KeepFiles=).
enum class KeepFiles : int32_t {
  None = 0,      // any other text: every downloaded file goes
  Minimum = 1,   // "minimum"
  Complete = 2,  // "complete"
  Prereqs = 5,   // "prereqs"
};

// Where a prerequisite's setup comes from: the key its location was read from.
enum class PrereqKind : int32_t {
  SetupFile = 0,  // inside the package
  Url = 1,        // downloaded
  OpenSite = 2,   // a web site the user fetches it from
};

// What the evaluation (and later the download) found for a prerequisite.
enum class PrereqState : int32_t {
  Found = 0,            // an acceptable version is installed
  Missing = 1,          // to be installed from the package
  MissingDownload = 2,  // to be downloaded
  MissingOpenSite = 3,  // to be fetched by hand from a site
  Excluded = 4,         // wrong system or system language: left alone
  Downloaded = 5,       // downloaded already, to be installed
  NotAcceptable = 6,
  NotSelected = 7,
  Undefined = 8,        // not evaluated yet
};

// Not found: to be installed from the package, downloaded or fetched from a site.
constexpr bool IsMissingState(PrereqState state) {
  return state == PrereqState::Missing || state == PrereqState::MissingDownload ||
         state == PrereqState::MissingOpenSite;
}

struct GeneralOptions {
  Text mainAppCmdLine;
  Text options;  // "q" silent, "b" basic UI
  Text updatesUrl;
  Text productVersion;
  Text minWIVer;
  Text downloadFolder;
  Text mainAppURL;
  Text languageList;
  Text extractionFolder;  // normalized, with a trailing backslash when read
  KeepFiles keepFiles = KeepFiles::None;
  bool packJars = false;
  bool allPlatforms = false;
  bool is64PlatformTransf = false;
  Text langs;
  Text packageCode;
  Text defaultProdCode;
  Text productCode;
  Text upgradeCode;
  bool extUIStub = false;
  Text saveExtUIStub;
  Text fileExtractFirst;
};

// Read and kept; this program never evaluates them.
struct LaunchConditions {
  struct Named {
    Text value;
    Text name;
  };
  Named win9x, winNT, winNT64, minIE;
  Text minIISVer, minDotNETVer, minScreenRes, minColorQuality, minPhisicalMem;
  bool adminPrivileges = false, activeInternetConnection = false, noVm = false;
  Text minAcrobatReaderVer, minDirectXVer, minJREVer, minJDKVer;
  struct Office {
    Text value;
    Text key;
    int32_t message = 0;
  } office;
  Text xnaFramework, sqlExpress, sqlCompact, activeSync, office2003Pia, office2007Pia,
      office2010Pia, officeSharedPia, visualStudioToolsOffice, sharePoint, powerShell;
  bool sharePointPermissions = false, sharePointServices = false;
  Text sharePointDeployment;
};

struct PrerequisiteSearch {
  int32_t type = 0;
  Text searchString;
  Text verMin;
  Text verMax;
  Text refContent;
  Text cmdLine;
};

struct SearchResult {
  std::vector<Text> found;
  Text textValue;
  bool matched = false;
};

struct Prerequisite {
  Text name;
  Text verMin, verMax;
  Text location;
  PrereqKind kind = PrereqKind::SetupFile;
  Text commandLine, basicUiCommandLine, noUiCommandLine;
  Text options;  // m x i r R
  Text md5;
  int32_t exactSize = 0;
  Text folder;
  Text retValPropName;
  Text parentPrereq;
  int32_t op = 0;  // 0 all searches, 1 any
  std::vector<PrerequisiteSearch> searches;
  Text win9xVersions, winNTVersions, winNT64Versions, languageList;
  std::vector<SearchResult> results;
  PrereqState state = PrereqState::Undefined;
  bool downloadedOk = false;
  bool selected = false;
  int32_t restoredReturnValue = 0;
  bool restored = false;
  bool installWithoutSearching = false;
};

struct ChainerSection {
  Text cleanupFiles;
  Text cleanupFolders;
  Text logFile;
};

bool ReadGeneralOptions(const IniDocument &doc, GeneralOptions &out);
bool ReadGlobalLaunchConds(const IniDocument &doc, LaunchConditions &out);
// The N-th entry of [PREREQUISITES] (App1, App2, ...) and its section.
bool ReadPrerequisiteSections(const IniDocument &doc, int index, Prerequisite &out);
// False when the section is missing or rejected (no location; a SearchTypeN
// without its SearchStringN).
bool ReadPrerequisiteSection(const IniDocument &doc, TextView section, Prerequisite &out);
bool ReadPrerequisiteSearches(const IniDocument &doc, TextView section, Prerequisite &out);
bool ReadChainerSection(const IniDocument &doc, ChainerSection &out);

}  // namespace rampart
