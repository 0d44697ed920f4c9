// oslayer/lasterror.cpp - a thread-local error number and a fixed table of texts.
#include "oslayer/lasterror.h"

namespace oslayer::lasterror {
namespace {

// Each thread starts at 0 and sees only what it set itself, so no lock is needed.
thread_local uint32_t tLastError = 0;

}  // namespace

uint32_t get() { return tLastError; }
void set(uint32_t error) { tLastError = error; }

// A linear search of a fixed table; a number missing from it, such as 1, answers false.
bool text(uint32_t error, std::string &text) {
  static const struct {
    uint32_t error;
    const char *text;
  } kTexts[] = {
      {0, "The operation completed successfully.\r\n"},
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {4, "The system cannot open the file.\r\n"},
      {5, "Access is denied.\r\n"},
      {6, "The handle is invalid.\r\n"},
      {8, "Not enough memory resources are available to process this command.\r\n"},
      {14, "Not enough memory resources are available to complete this operation.\r\n"},
      {32, "The process cannot access the file because it is being used by another process.\r\n"},
      {38, "Reached the end of the file.\r\n"},
      {39, "The disk is full.\r\n"},
      {80, "The file exists.\r\n"},
      {87, "The parameter is incorrect.\r\n"},
      {122, "The data area passed to a system call is too small.\r\n"},
      {1113, "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
  };
  for (const auto &t : kTexts) {
    if (t.error == error) {
      // Assigned only on a match, so a failed lookup leaves the caller's text as it was.
      text = t.text;
      return true;
    }
  }
  return false;
}

}  // namespace oslayer::lasterror
