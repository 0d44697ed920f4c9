/*
 * Starts real server processes on the loopback interface for download tests and stops them again.
 * Peer holds the child's pid and port; each subclass writes config or input files into its work
 * directory, spawns the server with its output sent to a log, then waits for the port to accept
 * connections, and throws with that log if it never does. nginx gets a configuration generated
 * here and, with TLS, a CA and server certificate made with openssl. The FTP, HTTP and CORBA peers
 * are Python scripts that report the port they chose through a file. Helpers at the end pick free
 * ports, make deterministic test bytes and checksum files.
 */
#include "testing/netpeers/NetPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "testing/support/TestSupport.h"

// Passed to posix_spawn so that each server inherits the test's environment.
extern char **environ;

namespace suite_testing {
namespace {

constexpr const char *kPython = "/usr/bin/python3";
constexpr const char *kNginx = "/usr/sbin/nginx";
constexpr const char *kOpenssl = "/usr/bin/openssl";

// The directory holding the Python peer scripts comes from a build-time macro.
std::string scriptDir() { return SUITE_NETPEERS_DIR; }

void mustRun(const std::vector<std::string> &argv) {
  ChildResult r = runProgram(argv[0], argv);
  // The message names the program and its first argument, so argv must hold at least two entries.
  if (r.exitCode != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1] + ": " + r.err);
}

// A CA and a server certificate for 127.0.0.1 and localhost, signed by it.
void makeCertificates(const std::string &dir) {
  std::string ext = dir + "/san.ext";
  writeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  mustRun({kOpenssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj",
           "/CN=Suite Test CA"});
  mustRun({kOpenssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=127.0.0.1"});
  mustRun({kOpenssl, "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey",
           dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile",
           ext});
}

}  // namespace

Peer::~Peer() { stop(); }

// pid_ <= 0 means nothing is running, so calling stop twice, or from the destructor after an
// explicit stop, does nothing.
void Peer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Waits up to 200 × 10 ms = 2 s for a graceful exit before forcing a kill. The blocking waitpid
  // then reaps the child.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool Peer::spawn(const std::vector<std::string> &argv, const std::string &outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is opened on the log in append mode, and stderr is made a copy of it, so
  // both streams land in one file. Stdin comes from /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, which is why argv[0] has to be an absolute path. On failure
  // pid_ keeps its old value.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

bool Peer::waitPortFile(const std::string &path) {
  // Polls every 10 ms, at most 1000 times (about 10 s). If the child exits meanwhile, the wait
  // ends early and pid_ is cleared.
  for (int i = 0; i < 1000; ++i) {
    std::string text = readFile(path);
    if (!text.empty()) {
      // The first non-empty read is taken as the port. Text that atoi reads as 0 or less counts as
      // a failure.
      port_ = std::atoi(text.c_str());
      return port_ > 0;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Peer::waitListening(int port) {
  for (int i = 0; i < 1000; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    if (ok) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

NginxPeer::NginxPeer(const std::string &workDir, const std::string &root, bool tls) : dir_(workDir) {
  // The result is not checked, so an existing work directory is reused.
  mkdir(dir_.c_str(), 0755);
  if (tls) {
    makeCertificates(dir_);
    caFile_ = dir_ + "/ca.pem";
  }
  // Up to five attempts, each with freshly chosen ports. A port is only free when freePort looks
  // at it and may be taken before nginx binds it. A failed attempt calls stop(), which resets pid_
  // and lets the loop go round again.
  for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
    port_ = freePort();
    tlsPort_ = tls ? freePort() : 0;
    // daemon off and master_process off keep nginx as the very process spawned here, so pid_, kill
    // and waitpid reach the server itself. The pid file, logs and all temp paths live in the work
    // directory. The access log format is uri|range|user-agent|status.
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + dir_ + "/nginx.pid;\n"
        "error_log " + dir_ + "/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format peer '$uri|$http_range|$http_user_agent|$status';\n"
        "  access_log " + dir_ + "/access.log peer;\n"
        "  client_body_temp_path " + dir_ + "/tmp_body;\n  proxy_temp_path " + dir_ + "/tmp_proxy;\n"
        "  fastcgi_temp_path " + dir_ + "/tmp_fcgi;\n  uwsgi_temp_path " + dir_ + "/tmp_uwsgi;\n"
        "  scgi_temp_path " + dir_ + "/tmp_scgi;\n"
        "  default_type application/octet-stream;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(port_) + ";\n" +
        (tls ? "    listen 127.0.0.1:" + std::to_string(tlsPort_) + " ssl;\n"
               "    ssl_certificate " + dir_ + "/server.pem;\n"
               "    ssl_certificate_key " + dir_ + "/server.key;\n"
             : std::string()) +
        "    root " + root + ";\n"
        "    location /slow/ { alias " + root + "/; limit_rate 64k; }\n"
        "    location = /status/403 { return 403; }\n"
        "    location = /status/404 { return 404; }\n"
        "    location = /status/410 { return 410; }\n"
        "    location = /status/500 { return 500; }\n"
        "    location = /status/304 { return 304; }\n"
        "  }\n"
        "}\n";
    writeFile(dir_ + "/nginx.conf", conf);
    if (!spawn({kNginx, "-p", dir_, "-e", dir_ + "/error.log", "-c", dir_ + "/nginx.conf"},
               dir_ + "/output.log")) {
      // If the binary cannot even be spawned, new ports will not help, so no retry is made.
      break;
    }
    if (!waitListening(port_) || (tls && !waitListening(tlsPort_))) stop();
  }
  // The error is raised with nginx's own error log text.
  if (pid_ <= 0) throw std::runtime_error("nginx did not start: " + readFile(dir_ + "/error.log"));
}

std::string NginxPeer::accessLog() const { return readFile(dir_ + "/access.log"); }

FtpPeer::FtpPeer(const std::string &workDir, const std::string &root,
                 const std::vector<std::string> &options) {
  mkdir(workDir.c_str(), 0755);
  std::string portFile = workDir + "/ftp.port";
  // The script gets the served root and the port file, followed by any extra options.
  std::vector<std::string> argv = {kPython, scriptDir() + "/ftpserver.py", root, portFile};
  argv.insert(argv.end(), options.begin(), options.end());
  // The order matters: the port is only known once waitPortFile has read it, and waitListening
  // then needs it.
  if (!spawn(argv, workDir + "/ftp.log") || !waitPortFile(portFile) || !waitListening(port_)) {
    stop();
    throw std::runtime_error("FTP server did not start: " + readFile(workDir + "/ftp.log"));
  }
}

OddHttpPeer::OddHttpPeer(const std::string &workDir, const std::string &root)
    : log_(workDir + "/odd.requests") {
  // The request log path is fixed in the initializer, so requestLog() works as soon as the peer
  // exists.
  mkdir(workDir.c_str(), 0755);
  std::string portFile = workDir + "/odd.port";
  if (!spawn({kPython, scriptDir() + "/oddhttp.py", root, portFile, log_}, workDir + "/odd.log") ||
      !waitPortFile(portFile) || !waitListening(port_)) {
    stop();
    throw std::runtime_error("odd HTTP server did not start: " + readFile(workDir + "/odd.log"));
  }
}

std::string OddHttpPeer::requestLog() const { return readFile(log_); }

OddGiopPeer::OddGiopPeer(const std::string &workDir, const std::string &body) : log_(workDir + "/giop.requests") {
  mkdir(workDir.c_str(), 0755);
  const std::string bodyFile = workDir + "/giop.body";
  const std::string portFile = workDir + "/giop.port";
  // The script reads the reply body from this file, not from its arguments.
  writeFile(bodyFile, body);
  if (!spawn({kPython, scriptDir() + "/oddgiop.py", bodyFile, portFile, log_}, workDir + "/giop.log") ||
      !waitPortFile(portFile) || !waitListening(port_)) {
    stop();
    throw std::runtime_error("odd CORBA peer did not start: " + readFile(workDir + "/giop.log"));
  }
}

std::string OddGiopPeer::requestLog() const { return readFile(log_); }

// Binding port 0 makes the kernel choose a loopback port, and getsockname reads which one. The
// socket is closed at once, so the port is only known to be free at that moment.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Each seed starts a different linear congruential sequence. Every output byte is the top 8 bits
// of the 32-bit state after one step, so the same n and seed always give the same bytes.
std::string patternBytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

std::string md5sumOf(const std::string &path) {
  ChildResult r = runProgram("/usr/bin/md5sum", {"md5sum", path});
  // md5sum prints 32 hex digits before the file name. If it fails, an empty string is returned.
  return r.exitCode == 0 ? r.out.substr(0, 32) : std::string();
}

}  // namespace suite_testing
