// testing/odsserver/TestKit.h - running the test ODS server and omniNames
// from a test. Both listen on 127.0.0.1 only and are stopped by the
// destructor at the latest.
//
//   suite_testing::TempDir dir;
//   odsserver::NamingService names(dir.file("names"));
//   odsserver::ServerProcess server(dir.path(), {"--naming", names.Url(), "--bind", "ods/factory"});
//   ... server.RecordLines() ...
#pragma once

#include <string>
#include <vector>

namespace odsserver {

// A free TCP port on 127.0.0.1 at the time of asking.
int FreePort();

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, int timeoutMs);

// A child process whose output goes to a file; SIGTERM and wait on Stop.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  ~ChildProcess() { Stop(); }
  bool Start(const std::string &program, const std::vector<std::string> &args, const std::string &outputFile);
  bool Running();
  // Exit code, 128+signal when killed by one, -1 when never started.
  int Stop();
  int Pid() const { return pid_; }

 private:
  int pid_ = -1;
  int status_ = -1;
};

// omniNames on a free port with its own log folder.
class NamingService {
 public:
  explicit NamingService(const std::string &folder);
  bool Ok() const { return ok_; }
  int Port() const { return port_; }
  // corbaloc::127.0.0.1:<port>/NameService
  std::string Url() const;
  int Stop() { return child_.Stop(); }

 private:
  ChildProcess child_;
  int port_ = 0;
  bool ok_ = false;
};

// The test server, started with --model (fixtures/basic.model unless args
// name one), --record and --ior in `folder`, plus args.
class ServerProcess {
 public:
  ServerProcess(const std::string &folder, std::vector<std::string> args);
  bool Ok() const { return ok_; }
  const std::string &Ior() const { return ior_; }
  std::string IorFile() const { return folder_ + "/factory.ior"; }
  std::string RecordFile() const { return folder_ + "/calls.txt"; }
  std::vector<std::string> RecordLines() const;
  std::string Output() const;
  int Stop() { return child_.Stop(); }

 private:
  std::string folder_;
  ChildProcess child_;
  std::string ior_;
  bool ok_ = false;
};

// The fixture folder of the test server.
std::string FixtureDir();

}  // namespace odsserver
