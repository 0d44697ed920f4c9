// Real network peers for download tests, each on 127.0.0.1 and a port of its
// own, started by the test and stopped when the object goes: nginx under a
// configuration written here, an FTP server over pyftpdlib, and small
// Python HTTP and CORBA servers for answers a regular server does not give.
#pragma once

#include <string>
#include <vector>

namespace suite_testing {

// A started server process; stopped (SIGTERM, then SIGKILL) on destruction.
class Peer {
 public:
  Peer() = default;
  ~Peer();
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  void stop();

 protected:
  // Spawns argv[0] (absolute) with stdout and stderr into outputFile.
  bool spawn(const std::vector<std::string> &argv, const std::string &outputFile);
  // Waits up to 10 s until a file holding the port appears.
  bool waitPortFile(const std::string &path);
  // Waits up to 10 s until the port accepts connections.
  bool waitListening(int port);

  int pid_ = -1;
  int port_ = 0;
};

// nginx serving `root` on HTTP (port()) and, with tls, HTTPS (tlsPort()) with
// a certificate for 127.0.0.1 and localhost from a CA made here (caFile()).
// Locations: files of root with Range support; /slow/ the same files at
// 64 KiB/s; /status/403, /status/404, /status/410, /status/500, /status/304.
// Every request is logged to accessLog() as "uri|range|user-agent|status".
class NginxPeer : public Peer {
 public:
  NginxPeer(const std::string &workDir, const std::string &root, bool tls = false);
  int tlsPort() const { return tlsPort_; }
  const std::string &caFile() const { return caFile_; }
  std::string accessLog() const;

 private:
  std::string dir_;
  int tlsPort_ = 0;
  std::string caFile_;
};

// The FTP server (see ftpserver.py for the options).
class FtpPeer : public Peer {
 public:
  FtpPeer(const std::string &workDir, const std::string &root,
          const std::vector<std::string> &options = {});
};

// The odd HTTP server (see oddhttp.py for its paths); requestLog() holds one
// line per request: path, User-Agent, Range and protocol, tab-separated.
class OddHttpPeer : public Peer {
 public:
  OddHttpPeer(const std::string &workDir, const std::string &root);
  std::string requestLog() const;

 private:
  std::string log_;
};

// The odd CORBA peer (see oddgiop.py): answers every request with `body` as
// the reply's body, as it is. requestLog() holds one operation name a line.
class OddGiopPeer : public Peer {
 public:
  OddGiopPeer(const std::string &workDir, const std::string &body);
  std::string requestLog() const;

 private:
  std::string log_;
};

// A port on 127.0.0.1 that nothing listens on right now.
int freePort();
// n deterministic bytes that differ per seed.
std::string patternBytes(size_t n, unsigned seed);
// The lower-case MD5 of a file, as md5sum prints it.
std::string md5sumOf(const std::string &path);

}  // namespace suite_testing
