// testing/fakeengine/HubLoader.cpp - a program that loads the engine shell
// the way a host does and calls its exports from the command line.
//
//   hubloader [--preload PATH]... [--no-attach] SHELL [COMMAND ARG...]...
//
// PATH and SHELL are native full paths, loaded through the layer's module
// loader (so a refused attach is a failed load); with --no-attach the shell
// is opened by the system loader alone, as by a host that bypasses the
// layer, so its attach entry never runs. Each command prints one line:
//   status LEN module|nomodule             VXDLLStatus
//   private FLAG                           SetExecuteVIsInPrivateExecutionSystem
//   SoftwareName|ExamplesPath|ExamplesPathsMultiple|WebExamplesPath LEN [BUF] [RES]
//   ExampleDescription INPUT LEN [BUF] [RES]
//   LaunchExample FIRST SECOND [RES]
//   LaunchExampleWithBasePaths FIRST SECOND THIRD [RES]
// A text argument "@null" passes a null pointer; BUF and RES are "buf"/"res"
// (the default) or "null". A buffer is filled with '#' before the call and
// printed whole afterwards, NUL as "\0"; *result starts at -7. The shell is
// unloaded at the end. Exit codes: 0 done, 2 bad command line, 3 load failed.
// Built with the stand-in engine inside (hubloader_engine), the program
// itself exports the engine's entries and "gVXRTVersion".
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oslayer/lasterror.h"
#include "oslayer/module.h"
#include "samplehub/samplehub.h"

namespace {

void *shell = nullptr;

template <class Fn>
Fn entry(const char *name) {
  return reinterpret_cast<Fn>(oslayer::module::symbol(shell, name));
}

const char *textArgument(const std::string &text) { return text == "@null" ? nullptr : text.c_str(); }

std::string shown(const std::vector<char> &bytes) {
  std::string out;
  for (char c : bytes) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

struct Output {
  std::vector<char> buffer;
  bool nullBuffer = false;
  bool nullResult = false;
  int32_t result = -7;
  char *bufferPointer() { return nullBuffer ? nullptr : buffer.data(); }
  int32_t *resultPointer() { return nullResult ? nullptr : &result; }
  std::string line() const {
    return " buffer=" + (nullBuffer ? std::string("null") : shown(buffer)) +
           " result=" + (nullResult ? std::string("null") : std::to_string(result));
  }
};

// LEN [BUF] [RES] starting at args[i].
Output outputFrom(const std::vector<std::string> &args, size_t &i, int32_t *length) {
  Output out;
  *length = static_cast<int32_t>(std::stol(args.at(i++)));
  out.buffer.assign(static_cast<size_t>(*length > 0 ? *length : 0) + 4, '#');
  if (i < args.size() && (args[i] == "buf" || args[i] == "null")) out.nullBuffer = args[i++] == "null";
  if (i < args.size() && (args[i] == "res" || args[i] == "null")) out.nullResult = args[i++] == "null";
  return out;
}

bool optionalNullResult(const std::vector<std::string> &args, size_t &i) {
  if (i < args.size() && (args[i] == "res" || args[i] == "null")) return args[i++] == "null";
  return false;
}

bool run(const std::vector<std::string> &args, size_t &i) {
  const std::string command = args[i++];
  if (command == "status") {
    const int32_t length = static_cast<int32_t>(std::stol(args.at(i++)));
    const bool withModule = args.at(i++) == "module";
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    void *module = reinterpret_cast<void *>(0x1);
    const int32_t status = entry<VXDLLStatusFn>("VXDLLStatus")(text.data(), length, withModule ? &module : nullptr);
    std::printf("status=%d text=\"%s\" module=%s\n", status, text.data(),
                withModule ? (module ? oslayer::module::fileName(module).c_str() : "null") : "unasked");
  } else if (command == "private") {
    entry<SetExecuteVIsInPrivateExecutionSystemFn>("SetExecuteVIsInPrivateExecutionSystem")(
        static_cast<int32_t>(std::stol(args.at(i++))));
    std::printf("private\n");
  } else if (command == "SoftwareName" || command == "ExamplesPath" || command == "ExamplesPathsMultiple" ||
             command == "WebExamplesPath") {
    int32_t length = 0;
    Output out = outputFrom(args, i, &length);
    entry<BufferProgramFn>(command.c_str())(out.bufferPointer(), length, out.resultPointer());
    std::printf("%s%s\n", command.c_str(), out.line().c_str());
  } else if (command == "ExampleDescription") {
    const std::string input = args.at(i++);
    int32_t length = 0;
    Output out = outputFrom(args, i, &length);
    entry<ExampleDescriptionFn>("ExampleDescription")(textArgument(input), out.bufferPointer(), length,
                                                      out.resultPointer());
    std::printf("%s%s\n", command.c_str(), out.line().c_str());
  } else if (command == "LaunchExample") {
    const std::string first = args.at(i++), second = args.at(i++);
    Output out;
    out.nullBuffer = true;
    out.nullResult = optionalNullResult(args, i);
    entry<LaunchExampleFn>("LaunchExample")(textArgument(first), textArgument(second), out.resultPointer());
    std::printf("%s result=%s\n", command.c_str(), out.nullResult ? "null" : std::to_string(out.result).c_str());
  } else if (command == "LaunchExampleWithBasePaths") {
    const std::string first = args.at(i++), second = args.at(i++), third = args.at(i++);
    Output out;
    out.nullResult = optionalNullResult(args, i);
    entry<LaunchExampleWithBasePathsFn>("LaunchExampleWithBasePaths")(textArgument(first), textArgument(second),
                                                                      textArgument(third), out.resultPointer());
    std::printf("%s result=%s\n", command.c_str(), out.nullResult ? "null" : std::to_string(out.result).c_str());
  } else {
    std::fprintf(stderr, "unknown command \"%s\"\n", command.c_str());
    return false;
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  std::vector<void *> preloaded;
  while (i + 1 < args.size() && args[i] == "--preload") {
    std::string error;
    void *module = oslayer::module::load(args[i + 1], &error);
    if (!module) {
      std::fprintf(stderr, "preload failed: %s\n", error.c_str());
      return 2;
    }
    preloaded.push_back(module);
    i += 2;
  }
  const bool attach = !(i < args.size() && args[i] == "--no-attach");
  if (!attach) ++i;
  if (i >= args.size()) {
    std::fprintf(stderr, "usage: hubloader [--preload PATH]... [--no-attach] SHELL [COMMAND ARG...]...\n");
    return 2;
  }
  std::string error;
  const std::string shellPath = args[i++];
  shell = attach ? oslayer::module::load(shellPath, &error) : ::dlopen(shellPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!shell) {
    std::printf("load failed error=%u\n", oslayer::lasterror::get());
    std::fflush(stdout);
    return 3;
  }
  std::printf("load ok\n");
  std::fflush(stdout);
  int code = 0;
  try {
    while (i < args.size()) {
      if (!run(args, i)) {
        code = 2;
        break;
      }
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bad command line: %s\n", e.what());
    code = 2;
  }
  if (attach) {
    oslayer::module::unload(shell);
  } else {
    ::dlclose(shell);
  }
  for (void *module : preloaded) oslayer::module::unload(module);
  return code;
}
