// fundo/memory/TrackedMalloc.h - the core runtime's own malloc and free.
//
// The runtime library's functions, wrapped so that under
// "VXGuardBytes_NewDelete=check" (or "VXGuardBytes=check") every block carries
// the guard header and trailer and is checked when freed. The global new and
// delete of programs that link the core statically go through them, and so
// does code that must free what the core allocated. They have names of their
// own: a shared library exporting malloc and free would replace them for the
// whole process.
#pragma once

#include <cstddef>

#include "fundo/Export.h"

FUNDO_API_BEGIN

// NULL when memory runs out.
void *TrackedMalloc(size_t size);
// NULL does nothing. A block whose guards fail is reported and still freed.
void TrackedFree(void *pointer);

#ifdef SUITE_TEST_SEAMS
// Makes the n-th TrackedMalloc from now (1: the next one, in any thread)
// answer NULL, so tests reach the paths of an allocation that fails; 0 turns
// the switch off. Only one failure is pending at a time.
void TrackedMallocFailNth(unsigned n);
#endif

FUNDO_API_END
