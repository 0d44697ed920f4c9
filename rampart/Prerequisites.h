// rampart/Prerequisites.h - the prerequisite list: evaluation and selection.
#pragma once

#include <cstdint>
#include <vector>

#include "rampart/Config.h"
#include "rampart/Ini.h"

namespace rampart {

// "An acceptable version was found." and the other state texts.
Text StateText(PrereqState state);

class PrerequisiteList {
 public:
  virtual ~PrerequisiteList() = default;
  // The path of a search's program inside the package; no package here.
  virtual Text ResolveSearchFile(const PrerequisiteSearch &search);

  int Load(const IniDocument &doc);
  bool Evaluate(size_t index, bool reevaluate);
  void EvaluateAll();
  void SetSelected(size_t index, bool selected);
  bool AnyToInstall() const;
  bool IsSilent() const { return contains(general.options, u"q"); }
  bool IsBasicUi() const { return contains(general.options, u"b"); }
  Text DownloadFolder();
  Text ExtractionFolder();
  void ApplyReturnValue(TextView name, int32_t value);

  std::vector<Prerequisite> items;
  GeneralOptions general;
  LaunchConditions launchConditions;

 private:
  Text downloadFolder_, extractionFolder_;
  bool downloadFolderDone_ = false, extractionFolderDone_ = false;
};

}  // namespace rampart
