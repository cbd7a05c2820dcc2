// The plug-in's one export: the host's handshake and the start of registration.
#pragma once

#include <cstdint>

#ifdef _WIN32
#define CORVANE_EXPORT __declspec(dllexport)
#define CORVANE_CDECL __cdecl
#else
#define CORVANE_EXPORT __attribute__((visibility("default")))
#define CORVANE_CDECL
#endif

namespace boot_code {
constexpr uint32_t kHostApi = 1;
constexpr uint32_t kQuery = 2;
constexpr uint32_t kHostContext = 3;
constexpr uint32_t kNotice = 4;
} // namespace boot_code

constexpr int32_t kBootOk = 1;
constexpr int32_t kBootRefused = -2;
constexpr int32_t kBootUnknown = 0;

// The records the host handed over (null until then).
extern const void* hostApi;
extern const void* hostContext;

extern "C" CORVANE_EXPORT int32_t CORVANE_CDECL BootDll(uint32_t code, void* pointer);
