// oslayer/net.h - HTTP, HTTPS and FTP transfers with asynchronous completion.
//
// Handles form a tree: a session (agent name, proxy, status callback), its
// connections (a host and port; an FTP connection is logged in), and under a
// connection the HTTP requests or the one open FTP file. Transfers run through
// libcurl on worker threads of the layer.
//
// Calls that wait for the network answer false with lastError() kIoPending
// and finish later: the session's status callback receives kRequestComplete
// on a worker thread of the layer with the context given when the handle was
// made, a result (the new handle for a connect or FTP open, else 1 for
// success and 0 for failure) and an error (for a failure the error number;
// for a completed query or read the number of bytes, 0 at the end of data).
// A read that pends fills the caller's buffer before it completes, so the
// buffer must live until then. Closing a handle ends its transfer, completes
// a call in progress with kOperationCancelled and reports kHandleClosing.
//
// Every failure leaves a Win32 or WinINet-style error number in
// oslayer::lasterror::get(). The response text of the last FTP command
// of a thread (the completing callback's thread, for asynchronous calls) is
// lastResponseInfo().
//
// For tests: a host-override table maps names to addresses, or to nothing
// (the name then fails at once with kNameNotResolved, as real DNS may hang);
// a certificate authority file can be trusted besides the system's. With
// SUITE_TEST_SEAMS both are also read from OSLAYER_NET_HOSTS
// ("name=address;name=;...") and OSLAYER_NET_CA_FILE.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::net {

namespace Error {
constexpr uint32_t kIoPending = 997;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kTimeout = 12002;
constexpr uint32_t kExtendedError = 12003;  // the server's answer is in lastResponseInfo()
constexpr uint32_t kInternalError = 12004;
constexpr uint32_t kInvalidUrl = 12005;
constexpr uint32_t kUnrecognizedScheme = 12006;
constexpr uint32_t kNameNotResolved = 12007;
constexpr uint32_t kBadOption = 12009;
constexpr uint32_t kIncorrectUserName = 12013;
constexpr uint32_t kIncorrectPassword = 12014;
constexpr uint32_t kLoginFailure = 12015;
constexpr uint32_t kOperationCancelled = 12017;
constexpr uint32_t kIncorrectHandleType = 12018;
constexpr uint32_t kIncorrectHandleState = 12019;
constexpr uint32_t kCannotConnect = 12029;
constexpr uint32_t kConnectionAborted = 12030;
constexpr uint32_t kConnectionReset = 12031;
constexpr uint32_t kCertDateInvalid = 12037;
constexpr uint32_t kCertCnInvalid = 12038;
constexpr uint32_t kClientAuthCertNeeded = 12044;
constexpr uint32_t kInvalidCa = 12045;
constexpr uint32_t kFtpTransferInProgress = 12110;
constexpr uint32_t kHeaderNotFound = 12150;
constexpr uint32_t kSecurityChannelError = 12157;
constexpr uint32_t kDisconnected = 12163;
constexpr uint32_t kSecureFailure = 12175;
}  // namespace Error

// Address schemes, numbered as the design numbers them.
enum Scheme : int32_t {
  kSchemeUnknown = -1,
  kSchemeFtp = 1,
  kSchemeGopher = 2,
  kSchemeHttp = 3,
  kSchemeHttps = 4,
  kSchemeFile = 5,
  kSchemeNews = 6,
  kSchemeMailto = 7,
  kSchemeSocks = 8,
  kSchemeJavascript = 9,
  kSchemeVbscript = 10,
  kSchemeRes = 11,
};

struct UrlParts {
  Scheme scheme = kSchemeUnknown;
  std::string host;
  uint16_t port = 0;  // the scheme's default when the address names none
  std::string user, password;
  std::string path;   // from the first '/' after the host, without the query
  std::string extra;  // the query and fragment, with their '?' or '#'
};

// Splits an address. False (kUnrecognizedScheme) without a "name:" prefix or
// for a scheme name outside the table; kInvalidUrl for a bad port.
bool crackUrl(std::string_view url, UrlParts &parts);

// Status callback notifications.
constexpr uint32_t kHandleClosing = 70;
constexpr uint32_t kRequestComplete = 100;

struct Handle;
using StatusCallback =
    std::function<void(void *context, uint32_t status, uintptr_t result, uint32_t error)>;

enum class Access { kPreconfig, kDirect, kProxy };
enum class Service { kFtp = 1, kHttp = 3 };

// Option numbers.
constexpr uint32_t kOptionConnectTimeout = 2;     // milliseconds
constexpr uint32_t kOptionSecurityFlags = 31;
constexpr uint32_t kOptionUserName = 28;
constexpr uint32_t kOptionPassword = 29;
constexpr uint32_t kOptionProxyUserName = 43;
constexpr uint32_t kOptionProxyPassword = 44;

// Security flags of a request: the checks a secure request leaves out.
constexpr uint32_t kSecurityFlagSecure = 0x1;
constexpr uint32_t kSecurityIgnoreUnknownCa = 0x100;
constexpr uint32_t kSecurityIgnoreCertCnInvalid = 0x1000;
constexpr uint32_t kSecurityIgnoreCertDateInvalid = 0x2000;

// Request flags.
constexpr uint32_t kFlagSecure = 0x00800000;
constexpr uint32_t kFlagPassive = 0x08000000;

// A session; agent is sent as the User-Agent. kPreconfig takes the proxy the
// environment names (http_proxy, ...), kProxy the one given, kDirect none.
Handle *open(const std::string &agent, Access access, const std::string &proxy);
void setStatusCallback(Handle *session, StatusCallback callback);

// An HTTP connection is made when its first request is sent and completes at
// once; an FTP connection logs in and may pend (the handle then comes as the
// completion's result). Empty user name: anonymous.
Handle *connect(Handle *session, const std::string &host, uint16_t port, const std::string &user,
                const std::string &password, Service service, uint32_t flags, void *context);

// An HTTP request of `verb` for `object` (path and query) with the protocol
// version "HTTP/1.0" or "HTTP/1.1". Redirects are followed.
Handle *openRequest(Handle *connection, const std::string &verb, const std::string &object,
                    const std::string &version, uint32_t flags, void *context);
// Sends the request with extra header lines ("Name: value\r\n" ...); a request
// may be sent again (after new credentials, for example). Completes when the
// final answer's headers have arrived.
bool sendRequest(Handle *request, const std::string &headers);

// Queries of the answer's headers.
constexpr uint32_t kQueryStatusCode = 19;
constexpr uint32_t kQueryContentLength = 5;
// A numeric header; kHeaderNotFound when the answer has none, kInvalidParameter when it is
// not a number.
bool queryNumber(Handle *request, uint32_t query, uint32_t *value);
// A header's value by name (case-insensitive); kHeaderNotFound when absent.
bool queryHeader(Handle *request, std::string_view name, std::string &value);

// Bytes that can be read without waiting; 0 at the end of the data.
bool queryDataAvailable(Handle *transfer, uint32_t *available);
// Reads up to size bytes; *read 0 at the end of the data.
bool readFile(Handle *transfer, void *buffer, uint32_t size, uint32_t *read);

// Sends an FTP command on a logged-in connection; its answer becomes the
// completing thread's last response text.
bool ftpCommand(Handle *connection, const std::string &command, void *context);
// Opens a file of the FTP connection for reading. A "REST n" that the server
// accepted with 350 just before makes the transfer start at n.
Handle *ftpOpenFile(Handle *connection, const std::string &path, void *context);
// The size the server reported for an open FTP file (low 32 bits; the high
// ones in *high when given); 0xFFFFFFFF with kHeaderNotFound when unknown.
uint32_t ftpGetFileSize(Handle *file, uint32_t *high);

bool setOption(Handle *handle, uint32_t option, uint32_t value);
bool setOption(Handle *handle, uint32_t option, const std::string &value);
bool queryOption(Handle *handle, uint32_t option, uint32_t *value);

bool closeHandle(Handle *handle);

// The calling thread's last FTP response: its code (the number it starts
// with, 0 when none) and its text, every line ending in CR LF.
void lastResponseInfo(uint32_t *code, std::string &text);

// Test settings: address empty means the name is not resolvable.
void setHostOverride(const std::string &name, const std::string &address);
void clearHostOverrides();
void setExtraCaFile(const std::string &path);

// Parsers of server answers (also fuzzed).
// "HTTP/1.1 206 Partial Content" -> 206; false for anything else.
bool parseStatusLine(std::string_view line, uint32_t *status);
// A non-negative decimal number of at most 32 bits, blanks around allowed.
bool parseNumber32(std::string_view text, uint32_t *value);
// One line of an FTP answer: its code and whether more lines follow
// ("123-..."); false when the line does not start with three digits.
bool parseFtpReplyLine(std::string_view line, uint32_t *code, bool *continued);
// The number of a "213 <size>" answer to SIZE (64 bits).
bool parseFtpSize(std::string_view reply, uint64_t *size);

}  // namespace oslayer::net

OSLAYER_API_END
