// samplehub/Export.h - marks what libsamplehub.so exports.
#pragma once

#define SAMPLEHUB_API __attribute__((visibility("default")))
