// A new file under a name of its own, for writing a file whole before it is
// renamed into place (the platform's file system), and the shape of its
// name, by which a later run finds it when a killed run left it behind
// (common/leftovers.h).

#ifndef COMMON_PLATFORM_UNIQUE_FILE_H_
#define COMMON_PLATFORM_UNIQUE_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "common/platform/file_system.h"

namespace gophertab {

// The random part of the names CreateUniqueFile makes: this many
// characters, each one of kUniqueNameLetters.
inline constexpr size_t kUniqueNameRandomLength = 10;
inline constexpr std::string_view kUniqueNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Creates a new, empty file in the directory of beside, named "." + the
// name of beside + "." + random letters (see above) + ".tmp" (hidden, so
// that the menu builder passes over it), open for reading and writing, with
// mode (before the umask). The file is created exclusively and without
// following a link: whatever is found under a name (a file, a link, a FIFO,
// a directory) is left alone and another name is tried. Answers the open
// descriptor (close-on-exec) and sets *created_path; -1 with *err set when
// no file can be made there.
int CreateUniqueFile(const std::string& beside, mode_t mode,
                     std::string* created_path, FileError* err);

}  // namespace gophertab

#endif  // COMMON_PLATFORM_UNIQUE_FILE_H_
