// Path syntax, as pure functions. Paths use '/'; letters are kept as they
// are; nothing is ever cut.

#ifndef COMMON_PLATFORM_PATHS_H_
#define COMMON_PLATFORM_PATHS_H_

#include <string>
#include <string_view>

namespace gophertab {

// The name joined to the directory (unless it is absolute already), with
// "." steps, ".." steps (with the step before them) and repeated '/'
// removed. The root's ".." is the root. "/a/b" + "../c" -> "/a/c". The
// result ends in '/' only when it is the root itself.
// REQUIRES: directory is absolute.
std::string FullPath(std::string_view directory, std::string_view name);

// Everything up to and including the last '/'; "" when there is none.
// "/usr/bin/Seekwell" -> "/usr/bin/".
std::string DirectoryPart(std::string_view path);

// Everything after the last '/'.
std::string NamePart(std::string_view path);

// A directory search pattern: '*' any run of characters, '?' one
// character, ASCII letter case ignored; "*.*" matches every name, with or
// without a dot.
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_PATHS_H_
