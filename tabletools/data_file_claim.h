// The data file an import takes once it has read every line: no other
// program may hold it open (a write lease, FileSystem::TakeWriteLease), it
// is moved from its name, so that whatever is written under the name from
// then on goes into a new file, and it must be the file read, unchanged.
// Then it is settled (removed, once its lines are stored) or put back.

#ifndef TABLETOOLS_DATA_FILE_CLAIM_H_
#define TABLETOOLS_DATA_FILE_CLAIM_H_

#include <memory>
#include <string>

#include "common/platform/file_system.h"

namespace gophertab {

class TextFile;

// How the file under the data file's name stands to the one read.
enum class DataFileState {
  kAsRead,    // The file read, unchanged (or not looked at).
  kChanged,   // Another file, or lines added meanwhile.
  kHeldOpen,  // Another program holds it open.
};

class DataFileClaim {
 public:
  // data_file: bound to the data file and open for reading; the claim
  // notes the stamp of the file opened. A failure is a runtime failure.
  explicit DataFileClaim(TextFile& data_file);
  // A file still moved aside gets its name back (TextFile's destructor),
  // and the lease ends.
  ~DataFileClaim() = default;
  DataFileClaim(const DataFileClaim&) = delete;
  DataFileClaim& operator=(const DataFileClaim&) = delete;

  // The data file's name.
  const std::string& Name() const;

  // Whether the file under the name is still the one read; nothing moved.
  DataFileState Look();

  // Takes the file: leases it (where leases are granted; the lease is held
  // until the claim goes), moves it to aside_name (the rename on disk when
  // this returns) or, when that is empty, to a hidden name of its own
  // (TextFile::MoveAside), and checks that the file moved is the one read
  // and that no other program has opened it meanwhile. A file that cannot
  // be moved stays under its name, and is checked there. Anything but
  // kAsRead: the caller must not remove it (PutBack).
  // REQUIRES: the data file is closed.
  DataFileState Take(const std::string& aside_name = "");

  // Removes the file taken (or, where none could be moved, the file under
  // the name). A failure is a runtime failure.
  void Settle();

  // Gives a file moved aside its name back. False, with *kept_as set to
  // where it stays, when a new file has taken the name meanwhile.
  bool PutBack(std::string* kept_as);

 private:
  TextFile& data_file_;
  FileStamp read_stamp_;
  std::unique_ptr<FileLease> lease_;
};

}  // namespace gophertab

#endif  // TABLETOOLS_DATA_FILE_CLAIM_H_
