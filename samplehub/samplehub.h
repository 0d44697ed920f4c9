// samplehub/samplehub.h - the exports of the engine shell.
//
// Seven example-browser calls, each running one compiled program through the
// run-time engine, plus the engine status and the private-execution switch.
// Every integer argument is 32 bits wide. Programs report nothing: when the
// engine cannot run one, buffer and *result stay untouched.
//
//   char name[64];
//   int32_t result = 0;
//   SoftwareName(name, sizeof name, &result);
#pragma once

#include <cstdint>

#include "samplehub/Export.h"

extern "C" {

// The engine's readiness status; *engineModule receives the engine's module when not null.
SAMPLEHUB_API int32_t VXDLLStatus(char *errorText, int32_t errorTextLength, void **engineModule);
// Nonzero: every later call runs in an execution context of its own.
SAMPLEHUB_API void SetExecuteVIsInPrivateExecutionSystem(int32_t flag);

SAMPLEHUB_API void SoftwareName(char *buffer, int32_t bufferLength, int32_t *result);
SAMPLEHUB_API void LaunchExample(const char *first, const char *second, int32_t *result);
SAMPLEHUB_API void ExamplesPath(char *buffer, int32_t bufferLength, int32_t *result);
SAMPLEHUB_API void ExampleDescription(const char *input, char *buffer, int32_t bufferLength, int32_t *result);
SAMPLEHUB_API void ExamplesPathsMultiple(char *buffer, int32_t bufferLength, int32_t *result);
SAMPLEHUB_API void WebExamplesPath(char *buffer, int32_t bufferLength, int32_t *result);
SAMPLEHUB_API void LaunchExampleWithBasePaths(const char *first, const char *second, const char *third,
                                              int32_t *result);

// The same calls as types, for callers that bind them at run time.
using VXDLLStatusFn = int32_t (*)(char *, int32_t, void **);
using SetExecuteVIsInPrivateExecutionSystemFn = void (*)(int32_t);
using BufferProgramFn = void (*)(char *, int32_t, int32_t *);
using LaunchExampleFn = void (*)(const char *, const char *, int32_t *);
using ExampleDescriptionFn = void (*)(const char *, char *, int32_t, int32_t *);
using LaunchExampleWithBasePathsFn = void (*)(const char *, const char *, const char *, int32_t *);
}
