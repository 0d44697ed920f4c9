/*
 * Implements the fixture's helpers, all of which work from the temporary folder `dir`. SetUp makes
 * the per-test folders and fills the `env` map. `installProgram` copies the built program into a
 * chosen subfolder and records it as `programFolder`, so it must be called before `writeIni`,
 * `run`, `start` or `log`. `run` hands `env` to the child as its list of variables, while `start`
 * first exports `env` into this process. `regSet` and `log` reach the same `registry.db` and log
 * files the child uses.
 */
#include "rampart/tests/RampartRun.h"

#include <sys/stat.h>

#include <cstdlib>

#include "rampart/Text.h"

namespace rampart::testing {

using suite_testing::builtProgram;
using suite_testing::readFile;
using suite_testing::runProgram;
using suite_testing::writeFile;

// Each code unit becomes two bytes, low byte first: u'A' (0x0041) gives 41 00, and u'é' (0x00E9)
// gives E9 00.
std::string utf16le(const std::string &utf8) {
  const Text wide = widen(utf8);
  std::string out;
  for (char16_t c : wide) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

void RampartRun::SetUp() {
  ::mkdir(dir.file("tmp").c_str(), 0755);
  ::mkdir(dir.file("run").c_str(), 0755);
  ::mkdir(dir.file("home").c_str(), 0755);
  // These entries are the only variables `run` passes to the child, apart from the sanitizer
  // options below. The child therefore uses the test's registry, journal, OS record and folders.
  env = {
      {"OSLAYER_REGISTRY", dir.file("registry.db")},
      {"OSLAYER_UI_JOURNAL", dir.file("journal.txt")},
      {"OSLAYER_OSINFO", "major=6;minor=1;build=7601;spmajor=1;sptext=Service Pack 1"},
      {"OSLAYER_BATCH_INTERPRETER", builtProgram("batchrun")},
      {"OSLAYER_BATCH_RETRY", "200,20"},
      {"LANG", "en_US.UTF-8"},
      {"TMPDIR", dir.file("tmp")},
      {"XDG_RUNTIME_DIR", dir.file("run")},
      {"HOME", dir.file("home")},
      {"PATH", "/usr/bin:/bin"},
  };
  // Sanitizer settings from the test runner are carried into the child; a variable that is not set
  // is simply not added.
  for (const char *pass : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char *v = std::getenv(pass)) env[pass] = v;
  }
}

std::string RampartRun::installProgram(const std::string &folder) {
  std::string path = dir.path();
  size_t pos = 0;
  // Splits `folder` at each '/' and creates every level in turn. The bound `pos <= size` makes
  // sure the last component is appended too. For "a/b" the loop appends "a" and then "b", giving
  // <temp>/a/b.
  while (pos <= folder.size()) {
    size_t slash = folder.find('/', pos);
    if (slash == std::string::npos) slash = folder.size();
    path += "/" + folder.substr(pos, slash - pos);
    ::mkdir(path.c_str(), 0755);
    pos = slash + 1;
  }
  // Later helpers build their paths from `programFolder`, so a second call points them at the new
  // copy.
  programFolder = path;
  writeFile(path + "/rampart", readFile(builtProgram("rampart")));
  ::chmod((path + "/rampart").c_str(), 0755);
  return path;
}

void RampartRun::writeIni(const std::vector<std::string> &lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + "\r\n";
  // The FF FE byte-order mark comes first, then the UTF-16LE text, in which every line, the last
  // included, ends in CR LF.
  writeFile(programFolder + "/rampart.ini", "\xFF\xFE" + utf16le(text));
}

void RampartRun::regSet(const std::string &key, const std::string &name, const std::string &type,
                        const std::string &data) {
  std::vector<std::string> e = {"OSLAYER_REGISTRY=" + dir.file("registry.db")};
  auto r = runProgram(builtProgram("regtool"), {"regtool", "set", key, name, type, data}, &e);
  ASSERT_EQ(0, r.exitCode) << r.err;
}

suite_testing::ChildResult RampartRun::run() {
  std::vector<std::string> e;
  for (const auto &[k, v] : env) e.push_back(k + "=" + v);
  return runProgram(programFolder + "/rampart", {"rampart"}, &e);
}

int RampartRun::start() {
  for (const auto &[k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
  return suite_testing::startProgram(programFolder + "/rampart", {"rampart"});
}

std::string RampartRun::log(const std::string &name) const {
  const std::string bytes = readFile(programFolder + "/" + name);
  // An empty read cannot tell a missing file from an empty one, so a check for the file's
  // existence decides between "<no log>" and the byte-order-mark check.
  if (bytes.empty() && !exists(programFolder + "/" + name)) return "<no log>";
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return "<bad bom>";
  Text wide;
  // Each byte pair after the mark forms one little-endian unit; an odd trailing byte is dropped by
  // the `i + 1 < size` bound.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  // "yyyy-mm-dd @hh:mm:ss-" -> "T-"
  const std::string text = narrow(wide);
  const std::string shape = "dddd-dd-dd @dd:dd:dd-";
  std::string out;
  // Where the next 21 characters fit `shape`, with 'd' meaning any digit, they become "T-";
  // otherwise a single character is copied. For example, "1234-56-78 @12:34:56-Start" becomes
  // "T-Start".
  for (size_t i = 0; i < text.size();) {
    bool stamp = i + shape.size() <= text.size();
    for (size_t k = 0; stamp && k < shape.size(); ++k) {
      const char c = text[i + k];
      stamp = shape[k] == 'd' ? (c >= '0' && c <= '9') : c == shape[k];
    }
    if (stamp) {
      out += "T-";
      i += shape.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string RampartRun::design(const std::string &native) {
  std::string out = native;
  for (char &c : out) c = c == '/' ? '\\' : c;
  return out;
}

bool RampartRun::exists(const std::string &native) const {
  struct stat st {};
  return ::stat(native.c_str(), &st) == 0;
}

}  // namespace rampart::testing
