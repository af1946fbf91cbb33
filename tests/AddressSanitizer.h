#pragma once
// AddressSanitizer brings its own allocator: a test that replaces the C allocation functions or reads the C
// library's heap statistics sees nothing true under it, so such a test skips itself there.

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TARVEX_ADDRESS_SANITIZER
#define TARVEX_ADDRESS_SANITIZER 0
#endif
