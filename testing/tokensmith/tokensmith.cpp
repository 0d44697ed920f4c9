// tokensmith - stand-in for the authentication-token tool in tests.
//
//   tokensmith -out <file> [options] [anything else, ignored]
//
// Writes a token as the whole content of <file> and exits. Each setting is
// taken from its option, else from the environment, else the default:
//   --token TEXT      TOKENSMITH_TOKEN     the token (UTF-8)        "token"
//   --encoding E      TOKENSMITH_ENCODING  utf8, utf8bom, utf16le (with byte-order
//                                          mark), ansi (= the bytes as given)  utf8
//   --newline N       TOKENSMITH_NEWLINE   none, lf, crlf           none
//   --exit N          TOKENSMITH_EXIT      exit code                0
//   --no-write        TOKENSMITH_NOWRITE   leave the file as found
//   --record FILE     TOKENSMITH_RECORD    append "argv[i]=<arg>" lines and "end"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string FromEnv(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v ? v : fallback;
}

// UTF-8 to UTF-16LE bytes; the token texts of tests are valid UTF-8.
std::string Utf16le(const std::string &utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + static_cast<size_t>(k) < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(extra) + 1;
    auto unit = [&](uint32_t u) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    };
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string out, token = FromEnv("TOKENSMITH_TOKEN", "token"), encoding = FromEnv("TOKENSMITH_ENCODING", "utf8"),
                   newline = FromEnv("TOKENSMITH_NEWLINE", "none"), record = FromEnv("TOKENSMITH_RECORD", "");
  int exitCode = std::atoi(FromEnv("TOKENSMITH_EXIT", "0").c_str());
  bool write = FromEnv("TOKENSMITH_NOWRITE", "").empty();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "-out" && hasValue) out = argv[++i];
    else if (a == "--token" && hasValue) token = argv[++i];
    else if (a == "--encoding" && hasValue) encoding = argv[++i];
    else if (a == "--newline" && hasValue) newline = argv[++i];
    else if (a == "--exit" && hasValue) exitCode = std::atoi(argv[++i]);
    else if (a == "--record" && hasValue) record = argv[++i];
    else if (a == "--no-write") write = false;
  }
  if (!record.empty()) {
    std::ofstream r(record, std::ios::app | std::ios::binary);
    for (int i = 0; i < argc; ++i) r << "argv[" << i << "]=" << argv[i] << "\n";
    r << "end\n";
  }
  if (write && !out.empty()) {
    std::string text = token + (newline == "lf" ? "\n" : newline == "crlf" ? "\r\n" : "");
    std::string bytes;
    if (encoding == "utf16le") bytes = "\xFF\xFE" + Utf16le(text);
    else if (encoding == "utf8bom") bytes = "\xEF\xBB\xBF" + text;
    else bytes = text;
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f << bytes;
    if (!f) {
      std::fprintf(stderr, "tokensmith: cannot write %s\n", out.c_str());
      return 9;
    }
  }
  return exitCode;
}
