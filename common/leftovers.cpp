/*
 * Matches file names against a prefix, a random part and a suffix, and removes the old files that
 * match. The overload taking only a directory lists it and passes the entries to the other, which
 * filters them, tests their names and asks the file system to remove them. Nothing is remembered
 * between calls.
 */
#include "common/leftovers.h"

#include "common/platform/paths.h"
#include "common/platform/unique_file.h"

namespace gophertab {

LeftoverShape UniqueFileShape(const std::string& path) {
  return {"." + std::string(NamePart(path)) + ".", kUniqueNameRandomLength,
          kUniqueNameLetters, ".tmp"};
}

bool IsLeftoverName(std::string_view name, const LeftoverShape& shape) {
  if (name.size() !=
      shape.prefix.size() + shape.random_length + shape.suffix.size()) {
    return false;
  }
  // The exact length keeps prefix and suffix from overlapping and the substr below in range: for
  // "dir/T.QED" a name has 7 + 10 + 4 = 21 characters.
  if (!name.starts_with(shape.prefix) || !name.ends_with(shape.suffix)) {
    return false;
  }
  const std::string_view random =
      name.substr(shape.prefix.size(), shape.random_length);
  return random.find_first_not_of(shape.random_chars) == std::string_view::npos;
}

void RemoveOldLeftovers(FileSystem& files, Environment& env,
                        const std::string& directory,
                        const std::vector<LeftoverShape>& shapes) {
  std::vector<DirectoryEntry> entries;
  FileError err;
  if (!files.ListDirectory(directory.empty() ? "." : directory, &entries,
                           &err)) {
    return;
  }
  RemoveOldLeftovers(files, env, directory, entries, shapes);
}

void RemoveOldLeftovers(FileSystem& files, Environment& env,
                        const std::string& directory,
                        const std::vector<DirectoryEntry>& entries,
                        const std::vector<LeftoverShape>& shapes) {
  // The factor 1000 turns microseconds into nanoseconds.
  const int64_t unchanged_since =
      (env.WallClockMicros() - kLeftoverAgeMicros) * 1000;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.hidden || !entry.is_regular || entry.is_link) continue;
    for (const LeftoverShape& shape : shapes) {
      if (!IsLeftoverName(entry.name, shape)) continue;
      bool removed = false;
      FileError err;
      // Best effort: a leftover that stays is tried again next time.
      static_cast<void>(files.RemoveOwnFileUnchangedSince(
          directory + entry.name, unchanged_since, &removed, &err));
      // A matching entry gets one attempt, failed or not, even when a later shape fits too.
      break;
    }
  }
}

}  // namespace gophertab
