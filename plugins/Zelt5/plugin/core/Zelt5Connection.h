// plugins/Zelt5/plugin/core/Zelt5Connection.h - the texts and files the server
// connection is made from: name-service URLs, session parameter texts, IOR
// files, paths. No ORB in here, so all of it is tested without a server.
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5 {

struct PluginParameters;

// Method 1: "corbaname::" + server [+ ":" + port]; method 3: "corbaloc::" +
// server [+ ":" + port + "/NameService"]; any other method: empty.
std::u16string BuildNameServiceUrl(int32_t method, const std::u16string &server, const std::u16string &port);

// additionalauth, then "OPENMODE=" + openmode, joined by a comma.
std::u16string BuildSessionOptions(const PluginParameters &parameters);

// The text handed to AoFactory::newSession and, beside it, the same text as
// the log shows it (the password masked).
struct SessionText {
  std::u16string text;
  std::u16string logText;
};
// password: the stored password or the token of the token tool;
// clientInfoToken: empty unless addclientinfotoken asks for one.
SessionText BuildSessionText(const std::u16string &user, const std::u16string &password,
                             const std::u16string &options, const std::u16string &clientInfoToken);

// Reads a whole text file: UTF-16LE after FF FE, UTF-8 after EF BB BF, else
// the ANSI code page; each up to its first NUL. False when the file cannot
// be read.
bool ReadTextFile(const std::string &path, std::u16string &text);

// A stringified reference or URL as the ORB is to see it: trailing blanks,
// tabs, CR and LF removed (they are never part of one, and the ORB refuses
// a reference followed by a line end).
std::u16string TrimReferenceText(std::u16string text);

// Splits at the first colon, the last '\' or '/', and the last '.' after
// both; absent parts are empty.
void SplitPath(const std::u16string &path, std::u16string &drive, std::u16string &directory, std::u16string &name,
               std::u16string &extension);

}  // namespace Zelt5
