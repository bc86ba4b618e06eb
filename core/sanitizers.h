// Whether this build runs under a sanitizer, for the few places that must allow for one: the
// address sanitizer keeps freed memory and reports faults itself, and both it and the thread
// sanitizer need larger stack frames. GCC defines a macro for each; Clang answers
// __has_feature.
#pragma once

namespace veltra {

#if defined(__SANITIZE_ADDRESS__)
#define VELTRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRA_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VELTRA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTRA_THREAD_SANITIZER 1
#endif
#endif

#if defined(VELTRA_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(VELTRA_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

}  // namespace veltra
