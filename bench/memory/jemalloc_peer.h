// bench/memory/jemalloc_peer.h - jemalloc as a measuring peer, beside (not
// instead of) the process's malloc.
#pragma once

#include <cstddef>

extern "C" {
__attribute__((visibility("default"))) void *bench_peer_je_malloc(size_t n);
__attribute__((visibility("default"))) void bench_peer_je_free(void *p);
__attribute__((visibility("default"))) void *bench_peer_je_realloc(void *p, size_t n);
}
