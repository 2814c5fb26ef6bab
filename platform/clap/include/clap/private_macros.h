/* Common macros of the CLAP binary interface declarations. */
#pragma once

#if defined(_WIN32) && !defined(__GNUC__)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#if defined(_WIN32)
#define CLAP_EXPORT __declspec(dllexport)
#else
/* Keeps the marked symbol in the library's dynamic symbol table even when the build hides symbols
   by default with -fvisibility=hidden. */
#define CLAP_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define CLAP_CONSTEXPR constexpr
#define CLAP_NODISCARD [[nodiscard]]
#else
#define CLAP_CONSTEXPR
#define CLAP_NODISCARD
#endif
