// The Seekwell program file that the search glue runs is a copy of its own
// (Seekwell writes its result files beside its program file). The glue
// keeps that copy the same as the installed program, so that an upgrade
// needs no step by hand.

#ifndef SEARCH_SEEKWELL_COPY_H_
#define SEARCH_SEEKWELL_COPY_H_

#include <optional>
#include <string>
#include <string_view>

namespace gophertab {

class FileSystem;
struct FileError;

// Where the installed Seekwell lies seen from the glue's own program file,
// glue_program (its resolved path): beside it (as in the build tree), else
// at installed_relative from its directory (as "../../bin/Seekwell" from
// libexec/gophertab). nullopt when neither is a readable file.
std::optional<std::string> InstalledSeekwell(
    FileSystem& files, std::string_view glue_program,
    std::string_view installed_relative);

// Where copy is missing, is not a regular file, or holds other bytes than
// installed, copies installed to a new file beside copy (mode 0755) and
// renames it into place: a search still running the old copy is not
// disturbed, and a failure leaves copy as it was. Answers true when copy
// is the same as installed now, setting *replaced when it was made anew;
// false with *err naming what failed.
//
// The copy is given installed's modification time, so that a later check
// reads neither file: a copy of installed's size and modification time,
// stamped no earlier than installed last changed in any way, is taken to
// be the same. Any other copy is compared byte for byte, and one found the
// same is stamped for the next check.
bool KeepSeekwellCopyCurrent(FileSystem& files, const std::string& installed,
                             const std::string& copy, bool* replaced,
                             FileError* err);

}  // namespace gophertab

#endif  // SEARCH_SEEKWELL_COPY_H_
