#include "testing/odsserver/TestKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/support/TestSupport.h"

namespace odsserver {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

}  // namespace

// Binds to port 0 so the kernel picks a port, reads it back with getsockname, then closes the
// socket, so the port is only known free at that moment; answers 0 when any step fails.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

bool WaitForPort(int port, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    // Each round uses a new socket, as POSIX leaves a socket's state unspecified after a failed
    // connect; rounds are 50 ms apart, and a timeoutMs of 0 or less answers false without trying.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool ChildProcess::Start(const std::string &program, const std::vector<std::string> &args,
                         const std::string &outputFile) {
  pid_ = suite_testing::startProgram(program, args, outputFile);
  return pid_ > 0;
}

bool ChildProcess::Running() {
  if (pid_ < 0) return false;
  // Once programRunning answers no, pid_ becomes -1, so a later Stop only returns status_, which
  // is passed to programRunning to fill.
  if (suite_testing::programRunning(pid_, &status_)) return true;
  pid_ = -1;
  return false;
}

int ChildProcess::Stop() {
  if (pid_ >= 0) status_ = suite_testing::stopProgram(pid_);
  pid_ = -1;
  return status_;
}

NamingService::NamingService(const std::string &folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (int attempt = 0; attempt < 3 && !ok_; ++attempt) {
    port_ = FreePort();
    std::string p = std::to_string(port_);
    if (!child_.Start("/usr/bin/omniNames",
                      {"omniNames", "-start", p, "-logdir", folder, "-ORBendPoint", "giop:tcp:127.0.0.1:" + p},
                      folder + "/omniNames.out"))
      return;
    // A connect alone could reach another program that took the port meanwhile, so omniNames must
    // also still run; a failed attempt is stopped and retried on a new port, but a failed Start
    // ends the loop at once.
    ok_ = WaitForPort(port_, 10000) && child_.Running();
    if (!ok_) child_.Stop();
  }
}

std::string NamingService::Url() const { return "corbaloc::127.0.0.1:" + std::to_string(port_) + "/NameService"; }

std::string FixtureDir() {
#ifdef ODSSERVER_FIXTURE_DIR
  return ODSSERVER_FIXTURE_DIR;
#else
  return "testing/odsserver/fixtures";
#endif
}

ServerProcess::ServerProcess(const std::string &folder, std::vector<std::string> args) : folder_(folder) {
  std::vector<std::string> all = {"odsserver", "--record", RecordFile(), "--ior", IorFile()};
  bool hasModel = false;
  for (const auto &a : args) hasModel = hasModel || a == "--model";
  // The default model is added only when no argument is exactly "--model"; the caller's arguments
  // follow the --record, --ior and default model ones.
  if (!hasModel) all.insert(all.end(), {"--model", FixtureDir() + "/basic.model"});
  all.insert(all.end(), args.begin(), args.end());
  if (!child_.Start(suite_testing::builtProgram("odsserver"), all, folder_ + "/server.out")) return;
  // Generous: a loaded machine running the sanitizer build in parallel has
  // been seen to need more than 20 s; a healthy start takes well under one.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < end) {
    ior_ = suite_testing::readFile(IorFile());
    if (!ior_.empty()) {
      ok_ = true;
      return;
    }
    if (!child_.Running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> ServerProcess::RecordLines() const {
  std::vector<std::string> lines;
  std::istringstream in(suite_testing::readFile(RecordFile()));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string ServerProcess::Output() const { return suite_testing::readFile(folder_ + "/server.out"); }

}  // namespace odsserver
