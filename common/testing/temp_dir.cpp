/*
 * Makes a uniquely named directory, reads and writes whole files in it, and deletes the tree when
 * the object goes. PathOf joins each given name to path_, and file contents pass through
 * ReadFileBytes and WriteFileBytes, which also work without a TempDir. Failed set-up and writes
 * throw, while the destructor drops the error code of its removal.
 */
#include "common/testing/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace gophertab::testing {

namespace fs = std::filesystem;

namespace {

// Gives the owner full access to every directory below path, so that
// remove_all can empty directories a test made read-only.
void MakeRemovable(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a directory elsewhere is neither changed
  // nor entered.
  if (!fs::is_directory(fs::symlink_status(path, ec))) return;
  // Access has to be added before the listing below, which could not read the directory otherwise.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    MakeRemovable(entry.path());
  }
}

}  // namespace

// umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
// whole process, so other threads' new files are affected too.
ServedModes::ServedModes() : saved_umask_(::umask(022)) {}
ServedModes::~ServedModes() { ::umask(static_cast<mode_t>(saved_umask_)); }

std::optional<std::string> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that shows up only then is still seen by the test
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                        "/gophertab-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory " + pattern);
  }
  // Resolves symbolic links in the base, so that path_ matches resolved paths such as getcwd
  // gives.
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  MakeRemovable(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string TempDir::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(PathOf(name), std::string(bytes));
}

void TempDir::MakeDirectory(std::string_view name) const {
  std::error_code ec;
  // Also false, with no error code, when the directory already exists, so making the same name
  // twice throws.
  if (!fs::create_directory(PathOf(name), ec)) {
    throw std::runtime_error("cannot make directory " + PathOf(name));
  }
}

std::optional<std::string> TempDir::ReadFile(std::string_view name) const {
  return ReadFileBytes(PathOf(name));
}

std::vector<std::string> TempDir::List(std::string_view name) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(name.empty() ? path_ : PathOf(name), ec)) {
    names.push_back(entry.path().filename().string());
  }
  // After an error the iterator equals the end and the loop stops, so the failure shows only here.
  if (ec) throw std::runtime_error("cannot list " + PathOf(name));
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace gophertab::testing
