// rampart/Config.h - the records the INI document is read into.
#pragma once

#include <cstdint>
#include <vector>

#include "rampart/Ini.h"
#include "rampart/Text.h"

namespace rampart {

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
  int32_t keepFiles = 0;  // "complete" 2, "minimum" 1, "prereqs" 5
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
  int32_t kind = 0;  // 0 SetupFile, 1 Url, 2 OpenSite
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
  int32_t state = 8;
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
