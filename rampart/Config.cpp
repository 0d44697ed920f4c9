// rampart/Config.cpp - section and key readers.
#include "rampart/Config.h"

#include "rampart/Properties.h"

namespace rampart {
namespace {

// Section names shared by the readers below.
constexpr char16_t kGeneral[] = u"GeneralOptions";
constexpr char16_t kLaunch[] = u"GlobalLaunchConds";

// Only a case-insensitive "true" counts; "yes" or "1" read as false.
bool boolValue(TextView v) { return equalsNoCase(v, u"true"); }

// numbered("SearchType", 3) gives u"SearchType3".
Text numbered(const char *name, int n) { return ascii(name) + fromInt(n); }

}  // namespace

// Returns false, leaving o untouched, when the section is missing; otherwise true whichever keys
// exist.
bool ReadGeneralOptions(const IniDocument &doc, GeneralOptions &o) {
  if (!doc.HasSection(kGeneral)) return false;
  auto get = [&](const char16_t *key, Text &field) { doc.GetValue(kGeneral, key, field); };
  get(u"MainAppCmdLine", o.mainAppCmdLine);
  get(u"Options", o.options);
  get(u"UpdatesUrl", o.updatesUrl);
  get(u"ProductVersion", o.productVersion);
  get(u"MinWIVer", o.minWIVer);
  get(u"DownloadFolder", o.downloadFolder);
  get(u"MainAppURL", o.mainAppURL);
  get(u"LanguageList", o.languageList);
  Text v;
  // An empty value is stored empty; any other is normalized and made to end with a backslash.
  if (doc.GetValue(kGeneral, u"ExtractionFolder", v)) {
    o.extractionFolder = v.empty() ? v : EnsureTrailingBackslash(NormalizePath(v));
  }
  if (doc.GetValue(kGeneral, u"KeepFiles", v)) {
    // An exact, case-sensitive match: any other value, "Complete" included, gives KeepFiles::None,
    // and an absent key leaves keepFiles as it was.
    o.keepFiles = v == u"complete"  ? KeepFiles::Complete
                  : v == u"minimum" ? KeepFiles::Minimum
                  : v == u"prereqs" ? KeepFiles::Prereqs
                                    : KeepFiles::None;
  }
  // These three flags are assigned only when their key is present.
  if (doc.GetValue(kGeneral, u"PackJars", v)) o.packJars = boolValue(v);
  if (doc.GetValue(kGeneral, u"AllPlatforms", v)) o.allPlatforms = boolValue(v);
  if (doc.GetValue(kGeneral, u"Is64PlatformTransf", v)) o.is64PlatformTransf = boolValue(v);
  get(u"Langs", o.langs);
  get(u"PackageCode", o.packageCode);
  get(u"DefaultProdCode", o.defaultProdCode);
  get(u"ProductCode", o.productCode);
  get(u"UpgradeCode", o.upgradeCode);
  v.clear();
  // A present key with an empty value sets extUIStub false and any text sets it true; an absent
  // key leaves it as it was.
  if (doc.GetValue(kGeneral, u"ExtUIStub", v)) o.extUIStub = !v.empty();
  get(u"SaveExtUIStub", o.saveExtUIStub);
  get(u"FileExtractFirst", o.fileExtractFirst);
  return true;
}

bool ReadGlobalLaunchConds(const IniDocument &doc, LaunchConditions &c) {
  if (!doc.HasSection(kLaunch)) return false;
  auto get = [&](const char16_t *key, Text &field) { doc.GetValue(kLaunch, key, field); };
  // The name key is read only when its value key exists, so a name without versions is ignored.
  auto named = [&](const char16_t *key, const char16_t *nameKey, LaunchConditions::Named &field) {
    if (doc.GetValue(kLaunch, key, field.value)) doc.GetValue(kLaunch, nameKey, field.name);
  };
  // Presence alone sets a flag: "NoVm=false" still gives true.
  auto flag = [&](const char16_t *key) {
    Text ignored;
    return doc.GetValue(kLaunch, key, ignored);
  };
  named(u"Win9xVersions", u"Win9xName", c.win9x);
  named(u"WinNTVersions", u"WinNTName", c.winNT);
  named(u"WinNT64Versions", u"WinNT64Name", c.winNT64);
  named(u"MinIEVer", u"MinIEVerName", c.minIE);
  get(u"MinIISVer", c.minIISVer);
  get(u"MinDotNETVer", c.minDotNETVer);
  get(u"MinScreenRes", c.minScreenRes);
  get(u"MinColorQuality", c.minColorQuality);
  get(u"MinPhisicalMem", c.minPhisicalMem);
  c.adminPrivileges = flag(u"AdminPrivileges");
  c.activeInternetConnection = flag(u"ActiveInternetConnection");
  c.noVm = flag(u"NoVm");
  get(u"MinAcrobatReaderVer", c.minAcrobatReaderVer);
  get(u"MinDirectXVer", c.minDirectXVer);
  get(u"MinJREVer", c.minJREVer);
  get(u"MinJDKVer", c.minJDKVer);
  struct OfficeKey {
    const char16_t *key;
    int32_t message;
  } offices[] = {{u"Office2003App", 227}, {u"Office2007App", 228}, {u"Office2010App", 244},
                 {u"Office2013App", 267}};
  // Each present key overwrites c.office, so the last in this order wins: with both Office2003App
  // and Office2013App set, the Office2013App entry with 267 remains.
  for (const OfficeKey &k : offices) {
    Text v;
    if (doc.GetValue(kLaunch, k.key, v)) c.office = {v, Text(k.key), k.message};
  }
  get(u"XNAFramework", c.xnaFramework);
  get(u"SQLExpress", c.sqlExpress);
  get(u"SQLCompact", c.sqlCompact);
  get(u"ActiveSync", c.activeSync);
  get(u"Office2003Pia", c.office2003Pia);
  get(u"Office2007Pia", c.office2007Pia);
  get(u"Office2010Pia", c.office2010Pia);
  get(u"OfficeSharedPia", c.officeSharedPia);
  get(u"VisualStudioToolsOffice", c.visualStudioToolsOffice);
  get(u"SharePoint", c.sharePoint);
  get(u"PowerShell", c.powerShell);
  c.sharePointPermissions = flag(u"SharePoint_Permissions");
  c.sharePointServices = flag(u"SharePoint_Services");
  get(u"SharePoint_Deployment", c.sharePointDeployment);
  return true;
}

// Searches are numbered from 1 and read until the first missing SearchTypeN, so a gap ends the
// list: with SearchType1 and SearchType3 only search 1 is read.
bool ReadPrerequisiteSearches(const IniDocument &doc, TextView section, Prerequisite &p) {
  for (int n = 1;; ++n) {
    Text type;
    if (!doc.GetValue(section, numbered("SearchType", n), type)) return true;
    PrerequisiteSearch s;
    s.type = toInt32(type);
    // A SearchType without its SearchString fails the whole section; the searches read before it
    // are already in p.searches.
    if (!doc.GetValue(section, numbered("SearchString", n), s.searchString)) return false;
    doc.GetValue(section, numbered("VerMin", n), s.verMin);
    doc.GetValue(section, numbered("VerMax", n), s.verMax);
    doc.GetValue(section, numbered("RefContent", n), s.refContent);
    doc.GetValue(section, numbered("SearchCmdLine", n), s.cmdLine);
    p.searches.push_back(std::move(s));
  }
}

// p.name is set before any check, so on false p may be left partly filled.
bool ReadPrerequisiteSection(const IniDocument &doc, TextView section, Prerequisite &p) {
  if (!doc.HasSection(section)) return false;
  p.name = Text(section);
  auto get = [&](const char16_t *key, Text &field) { doc.GetValue(section, key, field); };
  get(u"VerMin", p.verMin);
  get(u"VerMax", p.verMax);
  get(u"Win9xVersions", p.win9xVersions);
  get(u"WinNTVersions", p.winNTVersions);
  get(u"WinNT64Versions", p.winNT64Versions);
  // The order sets priority: SetupFile over OpenSite, OpenSite over Url; a section with none of
  // them is rejected.
  if (doc.GetValue(section, u"SetupFile", p.location)) {
    p.kind = PrereqKind::SetupFile;
  } else if (doc.GetValue(section, u"OpenSite", p.location)) {
    p.kind = PrereqKind::OpenSite;
  } else if (doc.GetValue(section, u"Url", p.location)) {
    p.kind = PrereqKind::Url;
  } else {
    return false;
  }
  Text v;
  // ExactSize and Operator are assigned only when present, keeping p's earlier values otherwise.
  if (doc.GetValue(section, u"ExactSize", v)) p.exactSize = toInt32(v);
  get(u"MD5", p.md5);
  if (doc.GetValue(section, u"Operator", v)) p.op = toInt32(v);
  get(u"CommandLine", p.commandLine);
  get(u"BasicUiCommandLine", p.basicUiCommandLine);
  get(u"NoUiCommandLine", p.noUiCommandLine);
  get(u"Options", p.options);
  get(u"RetValPropName", p.retValPropName);
  get(u"ParentPrereq", p.parentPrereq);
  get(u"Folder", p.folder);
  get(u"LanguageList", p.languageList);
  return ReadPrerequisiteSearches(doc, section, p);
}

// Index 2 reads key App2 of [PREREQUISITES], whose value names the prerequisite's own section.
bool ReadPrerequisiteSections(const IniDocument &doc, int index, Prerequisite &p) {
  Text section;
  if (!doc.GetValue(u"PREREQUISITES", numbered("App", index), section)) return false;
  return ReadPrerequisiteSection(doc, section, p);
}

// True whenever the section exists, even with none of the three keys.
bool ReadChainerSection(const IniDocument &doc, ChainerSection &c) {
  if (!doc.HasSection(u"PREREQ_CHAINER")) return false;
  doc.GetValue(u"PREREQ_CHAINER", u"CleanupFiles", c.cleanupFiles);
  doc.GetValue(u"PREREQ_CHAINER", u"CleanupFolders", c.cleanupFolders);
  doc.GetValue(u"PREREQ_CHAINER", u"LogFile", c.logFile);
  return true;
}

}  // namespace rampart
