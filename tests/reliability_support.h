// Support for the reliability tests, beside tests/process_harness.h and
// common/testing/test_tables.h: whether fiu-run and root are at hand, the
// long variants asked for, and paths deeper than the system allows.

#ifndef TESTS_RELIABILITY_SUPPORT_H_
#define TESTS_RELIABILITY_SUPPORT_H_

#include <string>
#include <vector>

#include "tests/process_harness.h"

// Defined in sanitizer builds, whose read interceptor and fiu-run's
// preloaded one crash each other.
#if defined(__SANITIZE_ADDRESS__)
#define RELIABILITY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELIABILITY_SANITIZED 1
#endif
#endif

namespace gophertab::testing {

// Whether fiu-run and its POSIX preload library are installed.
bool HaveFiuRun();
bool RunningAsRoot();

// Whether GOPHERTAB_RELIABILITY_LONG=1 asks for the long variants.
bool LongVariant();

// Makes chosen-name directories of any depth and removes them again, where
// a path would be longer than the system allows.
void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth);
void RemoveTree(const std::string& path);

// Runs a program as RunProcess does, but kills it when it is still running
// after a generous safety timeout (30 s), which fails the test: a hang
// becomes a failure instead of blocking the suite. Not a speed limit.
ProcessResult RunBounded(const std::string& program,
                         const std::vector<std::string>& args,
                         const ProcessOptions& options);

// Whether a file exists (any kind, a dangling link included).
bool PathExists(const std::string& path);

}  // namespace gophertab::testing

#endif  // TESTS_RELIABILITY_SUPPORT_H_
