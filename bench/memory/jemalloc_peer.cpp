// jemalloc's allocation functions under names of their own. jemalloc is
// linked into this small library with its symbols hidden, so it cannot stand
// in for the process's malloc; loading Debian's shared jemalloc later with
// dlopen fails, as it keeps its thread state in static TLS.
#include "bench/memory/jemalloc_peer.h"

#include <jemalloc/jemalloc.h>

extern "C" {
void *bench_peer_je_malloc(size_t n) { return mallocx(n == 0 ? 1 : n, 0); }
void bench_peer_je_free(void *p) {
  if (p) dallocx(p, 0);
}
void *bench_peer_je_realloc(void *p, size_t n) { return p ? rallocx(p, n == 0 ? 1 : n, 0) : mallocx(n == 0 ? 1 : n, 0); }
}
