// A module with attach and detach entries. Each entry appends its name to the
// file OSLAYER_TEST_ATTACH_JOURNAL names; attach fails while
// OSLAYER_TEST_ATTACH_FAIL is set.
#include <cstdio>
#include <cstdlib>

namespace {

void note(const char *what) {
  const char *journal = std::getenv("OSLAYER_TEST_ATTACH_JOURNAL");
  if (!journal) return;
  if (FILE *f = std::fopen(journal, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int oslayer_module_attach(void *) {
  note("attach");
  return std::getenv("OSLAYER_TEST_ATTACH_FAIL") ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) void oslayer_module_detach(void *) { note("detach"); }

extern "C" __attribute__((visibility("default"))) int oslayer_test_attach_plugin_answer() { return 7; }
