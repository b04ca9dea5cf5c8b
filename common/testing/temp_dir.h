// A temporary directory for tests, made at construction and removed with
// everything in it at destruction, and whole files read and written.

#ifndef COMMON_TESTING_TEMP_DIR_H_
#define COMMON_TESTING_TEMP_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gophertab::testing {

// Whole files as bytes. ReadFileBytes gives nullopt when the file cannot be
// opened; WriteFileBytes creates or replaces the file with exactly bytes and
// throws std::runtime_error on failure.
std::optional<std::string> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Sets the umask to 022 while it lives, so that files and directories made
// meanwhile have the modes of a served tree (everyone may read the files
// and enter the directories) whatever umask the tests run under: menumill
// passes over anything else.
class ServedModes {
 public:
  ServedModes();
  ~ServedModes();
  ServedModes(const ServedModes&) = delete;
  ServedModes& operator=(const ServedModes&) = delete;

 private:
  unsigned saved_umask_;
};

class TempDir {
 public:
  // A new directory below $TMPDIR (else /tmp). Throws std::runtime_error
  // when it cannot be made.
  TempDir();
  // Removes the directory and all below it, read-only directories included.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's full path, without a trailing '/'.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string PathOf(std::string_view name) const;

  // These take names relative to the directory and throw std::runtime_error
  // on failure. WriteFile is WriteFileBytes on PathOf(name).
  void WriteFile(std::string_view name, std::string_view bytes) const;
  void MakeDirectory(std::string_view name) const;
  // ReadFileBytes on PathOf(name): nullopt when the file does not exist.
  std::optional<std::string> ReadFile(std::string_view name) const;
  // The names in the directory name ("" for the directory itself), sorted.
  std::vector<std::string> List(std::string_view name = "") const;

 private:
  std::string path_;
};

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_TEMP_DIR_H_
