// oslayer/specialfolder.cpp - special folders from the environment and XDG.
#include "oslayer/specialfolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace oslayer::specialfolder {
namespace {

// Treats an empty variable as unset, so HOME= or TMPDIR= fall through to the next source.
const char *env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

bool home(std::string &out) {
  if (const char *h = env("HOME")) {
    out = h;
    return true;
  }
  // Falls back to the password entry of the real user ID when HOME is missing or empty.
  if (const struct passwd *pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    out = pw->pw_dir;
    return true;
  }
  return false;
}

// underHome is appended to the home folder only when the variable is unset or empty; with no
// XDG_CONFIG_HOME and HOME=/home/u the result is /home/u/.config.
bool xdg(const char *variable, const char *underHome, std::string &out) {
  if (const char *v = env(variable)) {
    out = v;
    return true;
  }
  std::string h;
  if (!home(h)) return false;
  out = h + underHome;
  return true;
}

std::string withoutSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

bool path(int csidl, std::string &native) {
  struct Entry {
    int csidl;
    const char *variable;
  };
  static const Entry kNames[] = {
      {kPrograms, "CSIDL_PROGRAMS"}, {kFavorites, "CSIDL_FAVORITES"}, {kStartup, "CSIDL_STARTUP"},
      {kStartMenu, "CSIDL_STARTMENU"}, {kDesktopDirectory, "CSIDL_DESKTOPDIRECTORY"},
      {kFonts, "CSIDL_FONTS"}, {kCommonDesktopDirectory, "CSIDL_COMMON_DESKTOPDIRECTORY"},
      {kAppData, "CSIDL_APPDATA"}, {kLocalAppData, "CSIDL_LOCAL_APPDATA"},
      {kCommonAppData, "CSIDL_COMMON_APPDATA"}, {kWindows, "CSIDL_WINDOWS"}, {kSystem, "CSIDL_SYSTEM"},
      {kProgramFiles, "CSIDL_PROGRAM_FILES"}, {kProgramFilesCommon, "CSIDL_PROGRAM_FILES_COMMON"},
  };
  const Entry *entry = nullptr;
  // A linear scan of the table. An unknown csidl stops here, before any environment lookup.
  for (const Entry &e : kNames) {
    if (e.csidl == csidl) entry = &e;
  }
  if (entry == nullptr) return false;
  // An override variable such as CSIDL_FONTS wins over every rule below, and only its trailing
  // slashes are trimmed.
  if (const char *v = env(entry->variable)) {
    native = withoutSlash(v);
    return true;
  }
  std::string out, h;
  bool ok = true;
  switch (csidl) {
    case kPrograms:
    // If xdg fails, out may be partly built, but the ok check below discards it before native is
    // touched.
    case kStartMenu: ok = xdg("XDG_DATA_HOME", "/.local/share", out); out += "/applications"; break;
    // When home fails, h stays empty, and the partial result is dropped by the ok check.
    case kFavorites: ok = home(h); out = h + "/Favorites"; break;
    case kStartup: ok = xdg("XDG_CONFIG_HOME", "/.config", out); out += "/autostart"; break;
    case kDesktopDirectory:
    case kCommonDesktopDirectory: ok = xdg("XDG_DESKTOP_DIR", "/Desktop", out); break;
    case kFonts: ok = xdg("XDG_DATA_HOME", "/.local/share", out); out += "/fonts"; break;
    case kAppData: ok = xdg("XDG_CONFIG_HOME", "/.config", out); break;
    case kLocalAppData: ok = xdg("XDG_DATA_HOME", "/.local/share", out); break;
    case kCommonAppData: {
      // Only the first colon-separated entry is used: "/a:/b" gives "/a". An unset or empty list,
      // or a leading colon, falls back to /usr/local/share.
      std::string dirs = env("XDG_DATA_DIRS") ? env("XDG_DATA_DIRS") : "";
      out = dirs.substr(0, dirs.find(':'));
      if (out.empty()) out = "/usr/local/share";
      break;
    }
    case kWindows: out = "/usr"; break;
    case kSystem: out = "/usr/lib"; break;
    case kProgramFiles: out = "/opt"; break;
    case kProgramFilesCommon: out = "/opt/common"; break;
    default: return false;
  }
  if (!ok) return false;
  native = withoutSlash(out);
  return true;
}

std::string tempFolder() {
  std::string t = env("TMPDIR") ? env("TMPDIR") : "/tmp";
  t = withoutSlash(t);
  // The root stays "/" rather than becoming "//"; TMPDIR=/var/tmp/ gives "/var/tmp/".
  if (t != "/") t += '/';
  return t;
}

}  // namespace oslayer::specialfolder
