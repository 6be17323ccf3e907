// SPDX-License-Identifier: GPL-3.0-or-later
// Clang's thread-safety annotations: which mutex guards a field, which functions take or need
// one. The clang build (`bash tools/build.sh thread-safety`) checks them with -Wthread-safety;
// other compilers ignore them.
#pragma once

#if defined(__clang__)
#define VL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VL_THREAD_ANNOTATION(x)
#endif

#define VL_CAPABILITY(name) VL_THREAD_ANNOTATION(capability(name))
#define VL_SCOPED_CAPABILITY VL_THREAD_ANNOTATION(scoped_lockable)
#define VL_GUARDED_BY(m) VL_THREAD_ANNOTATION(guarded_by(m))
#define VL_REQUIRES(...) VL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VL_ACQUIRE(...) VL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VL_RELEASE(...) VL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VL_EXCLUDES(...) VL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
