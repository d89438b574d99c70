// SPDX-License-Identifier: MIT
/* Shared by the Tolvane Morse headers: the export macro and the C/C++
 * spelling of "this function never throws". Hosts do not include it
 * themselves. */
#ifndef TOLVANE_MORSE_EXPORT_H
#define TOLVANE_MORSE_EXPORT_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h> /* char16_t is a keyword in C++ only */
#endif

/* The libraries are built with -fvisibility=hidden; this marks the exports. */
#define TOLVANE_MORSE_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define TOLVANE_MORSE_NOEXCEPT noexcept
#else
#define TOLVANE_MORSE_NOEXCEPT
#endif

/* On a call whose result must not be ignored (text or input would be lost
 * unseen): the compiler warns when a caller drops it. Empty where the
 * compiler has no such attribute. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define TOLVANE_MORSE_CHECK_RESULT [[nodiscard]]
#elif defined(__GNUC__) || defined(__clang__)
#define TOLVANE_MORSE_CHECK_RESULT __attribute__((warn_unused_result))
#else
#define TOLVANE_MORSE_CHECK_RESULT
#endif

#endif /* TOLVANE_MORSE_EXPORT_H */
