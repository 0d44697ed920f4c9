// oslayer/specialfolder.h - the system's special folders.
//
// Each folder comes from the environment variable of its name below when it
// is set and not empty, otherwise from the XDG folders and the home folder:
//   CSIDL_PROGRAMS            $XDG_DATA_HOME/applications
//   CSIDL_FAVORITES           $HOME/Favorites
//   CSIDL_STARTUP             $XDG_CONFIG_HOME/autostart
//   CSIDL_STARTMENU           $XDG_DATA_HOME/applications
//   CSIDL_DESKTOPDIRECTORY    $XDG_DESKTOP_DIR, else $HOME/Desktop
//   CSIDL_FONTS               $XDG_DATA_HOME/fonts
//   CSIDL_COMMON_DESKTOPDIRECTORY  as CSIDL_DESKTOPDIRECTORY
//   CSIDL_APPDATA             $XDG_CONFIG_HOME (default $HOME/.config)
//   CSIDL_LOCAL_APPDATA       $XDG_DATA_HOME (default $HOME/.local/share)
//   CSIDL_COMMON_APPDATA      the first of $XDG_DATA_DIRS, else /usr/local/share
//   CSIDL_WINDOWS             /usr
//   CSIDL_SYSTEM              /usr/lib
//   CSIDL_PROGRAM_FILES       /opt
//   CSIDL_PROGRAM_FILES_COMMON /opt/common
// Answers are native paths without a trailing '/'. The folder need not exist.
#pragma once

#include <string>

#include "oslayer/Export.h"

namespace oslayer::specialfolder {

constexpr int kPrograms = 2;
constexpr int kFavorites = 6;
constexpr int kStartup = 7;
constexpr int kStartMenu = 11;
constexpr int kDesktopDirectory = 16;
constexpr int kFonts = 20;
constexpr int kCommonDesktopDirectory = 25;
constexpr int kAppData = 26;
constexpr int kLocalAppData = 28;
constexpr int kCommonAppData = 35;
constexpr int kWindows = 36;
constexpr int kSystem = 37;
constexpr int kProgramFiles = 38;
constexpr int kProgramFilesCommon = 43;

// False for a number outside the table, or when the home folder is needed
// and unknown.
OSLAYER_API bool path(int csidl, std::string &native);
// The temporary folder: $TMPDIR, else /tmp; with a trailing '/'.
OSLAYER_API std::string tempFolder();

}  // namespace oslayer::specialfolder
