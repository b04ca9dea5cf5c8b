// The hidden files that a killed run leaves behind (a new file never put
// into place, a data file moved aside), and their removal by a later run.
// A tool names the shapes of the names it makes; a file of such a name is
// removed only when it is a regular file of the running user that has not
// changed for kLeftoverAgeMicros, so that a file another run is writing now
// is never touched.

#ifndef COMMON_LEFTOVERS_H_
#define COMMON_LEFTOVERS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/environment.h"
#include "common/platform/file_system.h"

namespace gophertab {

// How long a leftover stays untouched: one day.
inline constexpr int64_t kLeftoverAgeMicros = 24LL * 60 * 60 * 1'000'000;

// The characters of a random part in lower-case hexadecimal.
inline constexpr std::string_view kHexDigitChars = "0123456789abcdef";

// One shape of name: prefix, then exactly random_length characters of
// random_chars, then suffix. Names only, never a directory part.
struct LeftoverShape {
  std::string prefix;
  size_t random_length = 0;
  std::string_view random_chars;
  std::string suffix;
};

// The shape of the names FileSystem::CreateUnique gives a new file beside
// path (".NAME." + 10 random letters + ".tmp" for "dir/NAME"): a file being
// written to replace path, or a file moved aside by TextFile::MoveAside.
LeftoverShape UniqueFileShape(const std::string& path);

// Whether name has that shape.
bool IsLeftoverName(std::string_view name, const LeftoverShape& shape);

// Removes from directory (a DirectoryPart: "" for the current directory,
// else ending in '/') every file whose name has one of the shapes and that
// FileSystem::RemoveOwnFileUnchangedSince finds unchanged for
// kLeftoverAgeMicros of env's wall clock. Best effort and silent: a
// directory that cannot be listed, or a file that cannot be looked up or
// removed, is passed over. Call it while holding whatever turn keeps
// other runs of the same tool from making such files there.
void RemoveOldLeftovers(FileSystem& files, Environment& env,
                        const std::string& directory,
                        const std::vector<LeftoverShape>& shapes);

// As above, over the entries of directory already listed (by
// FileSystem::ListDirectory, or a walk's own listing): no second listing.
void RemoveOldLeftovers(FileSystem& files, Environment& env,
                        const std::string& directory,
                        const std::vector<DirectoryEntry>& entries,
                        const std::vector<LeftoverShape>& shapes);

}  // namespace gophertab

#endif  // COMMON_LEFTOVERS_H_
