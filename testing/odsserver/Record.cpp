/*
 * Writes the call record and decides the programmed failures that calls answer instead of doing
 * their work. CallRecord appends one line per call and flushes each line under its mutex.
 * Failures::Add parses "Interface::operation=<failure>" specs into rules keyed by the part before
 * '=', and Failures::Take is asked on every call, object rule first, counting down the skip and
 * first-N limits under its own mutex. ErrorCodeFromName and ErrorCodeName map ErrorCode names to
 * their ordinals through kErrorNames, whose order is taken as the ordinal.
 */
#include "testing/odsserver/Record.h"

#include <charconv>
#include <set>

namespace odsserver {

bool CallRecord::Open(const std::string &path) {
  // Append mode keeps lines of earlier runs that wrote to the same path.
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

CallRecord::~CallRecord() {
  if (file_) std::fclose(file_);
}

void CallRecord::Line(const std::string &text) {
  // The lock keeps lines of concurrent calls whole. Without an opened file, lines are dropped
  // without error.
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_) return;
  std::fputs(text.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

std::string Quote(const char *text) {
  std::string out = "\"";
  // A null text is shown as an empty quoted string, "".
  for (const char *p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out + "\"";
}

namespace {
const char *const kErrorNames[] = {
    "AO_UNKNOWN_ERROR",
    "AO_ACCESS_DENIED",
    "AO_BAD_OPERATION",
    "AO_BAD_PARAMETER",
    "AO_CONNECT_FAILED",
    "AO_CONNECT_REFUSED",
    "AO_CONNECTION_LOST",
    "AO_DUPLICATE_BASE_ATTRIBUTE",
    "AO_DUPLICATE_NAME",
    "AO_DUPLICATE_VALUE",
    "AO_HAS_INSTANCES",
    "AO_HAS_REFERENCES",
    "AO_IMPLEMENTATION_PROBLEM",
    "AO_INCOMPATIBLE_UNITS",
    "AO_INVALID_ASAM_PATH",
    "AO_INVALID_ATTRIBUTE_TYPE",
    "AO_INVALID_BASE_ELEMENT",
    "AO_INVALID_BASETYPE",
    "AO_INVALID_BUILDUP_FUNCTION",
    "AO_INVALID_COLUMN",
    "AO_INVALID_COUNT",
    "AO_INVALID_DATATYPE",
    "AO_INVALID_ELEMENT",
    "AO_INVALID_LENGTH",
    "AO_INVALID_ORDINALNUMBER",
    "AO_INVALID_RELATION",
    "AO_INVALID_RELATION_RANGE",
    "AO_INVALID_RELATION_TYPE",
    "AO_INVALID_RELATIONSHIP",
    "AO_INVALID_SET_TYPE",
    "AO_INVALID_SMATLINK",
    "AO_INVALID_SUBMATRIX",
    "AO_IS_BASE_ATTRIBUTE",
    "AO_IS_BASE_RELATION",
    "AO_IS_MEASUREMENT_MATRIX",
    "AO_MATH_ERROR",
    "AO_MISSING_APPLICATION_ELEMENT",
    "AO_MISSING_ATTRIBUTE",
    "AO_MISSING_RELATION",
    "AO_MISSING_VALUE",
    "AO_NO_MEMORY",
    "AO_NO_PATH_TO_ELEMENT",
    "AO_NOT_FOUND",
    "AO_NOT_IMPLEMENTED",
    "AO_NOT_UNIQUE",
    "AO_OPEN_MODE_NOT_SUPPORTED",
    "AO_SESSION_LIMIT_REACHED",
    "AO_SESSION_NOT_ACTIVE",
    "AO_TRANSACTION_ALREADY_ACTIVE",
    "AO_TRANSACTION_NOT_ACTIVE",
    "AO_HAS_BASE_RELATION",
    "AO_HAS_BASE_ATTRIBUTE",
    "AO_UNKNOWN_UNIT",
    "AO_NO_SCALING_COLUMN",
    "AO_QUERY_TYPE_INVALID",
    "AO_QUERY_INVALID",
    "AO_QUERY_PROCESSING_ERROR",
    "AO_QUERY_TIMEOUT_EXCEEDED",
    "AO_QUERY_INCOMPLETE",
    "AO_QUERY_INVALID_RESULTTYPE",
    "AO_INVALID_VALUEMATRIX_STRUCTURE",
    "AO_FILE_LOCKED",
    "AO_SYSTEM_PROBLEM"
};
// The number of names, which is the bound for both lookups below.
constexpr int kErrorCount = static_cast<int>(sizeof kErrorNames / sizeof kErrorNames[0]);

const std::set<std::string> kSystemNames = {"BAD_OPERATION", "BAD_PARAM",   "COMM_FAILURE", "INTERNAL",
                                            "MARSHAL",       "NO_MEMORY",   "NO_PERMISSION", "NO_RESOURCES",
                                            "OBJECT_NOT_EXIST", "TIMEOUT",  "TRANSIENT",    "UNKNOWN"};
}  // namespace

int ErrorCodeFromName(const std::string &name) {
  // A name is looked up first; failing that, a plain decimal ordinal below kErrorCount is taken,
  // so "ao:42" works like its name. Text such as "42x" or "-1" gives -1.
  for (int i = 0; i < kErrorCount; ++i)
    if (name == kErrorNames[i]) return i;
  int n = -1;
  auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
  if (ec == std::errc() && p == name.data() + name.size() && n >= 0 && n < kErrorCount) return n;
  return -1;
}

const char *ErrorCodeName(int code) { return code >= 0 && code < kErrorCount ? kErrorNames[code] : "?"; }

bool Failures::Add(const std::string &spec, std::string &error) {
  size_t eq = spec.find('=');
  // The "::" must come before '=', so "Test=nil" or "a=b::c" is refused.
  if (eq == std::string::npos || spec.find("::") > eq) {
    error = "failure '" + spec + "' needs Interface::operation=...";
    return false;
  }
  std::string what = spec.substr(eq + 1);
  Failure f;
  size_t plus = what.find('+');
  // A '+' counts as a skip only when it stands before any ':', so a '+' inside an ao: reason is
  // kept as text. "3+exit" lets three calls through.
  if (plus != std::string::npos && plus > 0 && what.find(':') > plus) {
    auto [p, ec] = std::from_chars(what.data(), what.data() + plus, f.skip);
    if (ec != std::errc() || p != what.data() + plus || f.skip < 1) {
      error = "bad count of calls to let through in '" + spec + "'";
      return false;
    }
    what = what.substr(plus + 1);
  }
  size_t star = what.find('*');
  // "2*ao:AO_NOT_FOUND:gone" sets remaining to 2 and leaves "ao:AO_NOT_FOUND:gone". A star after a
  // ':' belongs to the reason.
  if (star != std::string::npos && star > 0 && what.find(':') > star) {
    int n = -1;
    auto [p, ec] = std::from_chars(what.data(), what.data() + star, n);
    if (ec != std::errc() || p != what.data() + star || n < 1) {
      error = "bad call count in '" + spec + "'";
      return false;
    }
    f.remaining = n;
    what = what.substr(star + 1);
  }
  if (what == "exit") {
    f.kind = Failure::kExit;
  } else if (what.rfind("stall:", 0) == 0) {
    f.kind = Failure::kStall;
    // The text after "stall:" must be all digits. "stall:" alone or "stall:5s" is refused.
    const std::string ms = what.substr(6);
    auto [p, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), f.milliseconds);
    if (ec != std::errc() || p != ms.data() + ms.size() || ms.empty() || f.milliseconds < 0) {
      error = "bad stall time in '" + spec + "'";
      return false;
    }
  } else if (what == "nil") {
    f.kind = Failure::kNil;
  } else if (what.rfind("sys:", 0) == 0) {
    f.kind = Failure::kSystem;
    f.name = what.substr(4);
    if (!kSystemNames.count(f.name)) {
      error = "unknown system exception '" + f.name + "'";
      return false;
    }
  } else if (what.rfind("ao:", 0) == 0) {
    std::string rest = what.substr(3);
    size_t colon = rest.find(':');
    f.code = ErrorCodeFromName(rest.substr(0, colon));
    if (f.code < 0) {
      error = "unknown error code in '" + spec + "'";
      return false;
    }
    // Without a second ':' the reason stays empty.
    if (colon != std::string::npos) f.reason = rest.substr(colon + 1);
  } else {
    error = "failure '" + what + "' is none of ao:, sys:, nil, stall:, exit";
    return false;
  }
  // A later spec for the same operation replaces the earlier rule, along with its counters.
  rules_[spec.substr(0, eq)] = f;
  return true;
}

const Failure *Failures::Find(const std::string &operation) const {
  auto it = rules_.find(operation);
  return it == rules_.end() ? nullptr : &it->second;
}

bool Failures::Take(const std::string &objectOperation, const std::string &operation, Failure &out) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = rules_.find(objectOperation);
  // An object rule such as "ApplicationElement[Odd]::getName" wins; the interface rule is used
  // only when no object rule exists. An exhausted object rule does not fall back to the interface
  // rule.
  if (it == rules_.end()) it = rules_.find(operation);
  // Only remaining 0 means exhausted; -1 never counts down, so it fails every call after the
  // skips.
  if (it == rules_.end() || it->second.remaining == 0) return false;
  // Skipped calls do not count against remaining. With "2+1*nil", calls three and only three
  // answer nil.
  if (it->second.skip > 0) {
    --it->second.skip;
    return false;
  }
  if (it->second.remaining > 0) --it->second.remaining;
  out = it->second;
  return true;
}

}  // namespace odsserver
