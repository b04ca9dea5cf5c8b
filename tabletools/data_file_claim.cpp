#include "tabletools/data_file_claim.h"

#include "common/text_file.h"
#include "common/tool_runtime.h"

namespace gophertab {

DataFileClaim::DataFileClaim(TextFile& data_file)
    : data_file_(data_file), read_stamp_(data_file.Stamp()) {}

const std::string& DataFileClaim::Name() const { return data_file_.Name(); }

DataFileState DataFileClaim::Look() {
  return data_file_.StillMatches(read_stamp_) ? DataFileState::kAsRead
                                              : DataFileState::kChanged;
}

DataFileState DataFileClaim::Take(const std::string& aside_name) {
  bool held_open = false;
  FileError err;
  // No lease where none is granted: the stamp check then stands alone.
  lease_ = data_file_.Context().Files().TakeWriteLease(data_file_.Name(),
                                                       &held_open, &err);
  if (held_open) return DataFileState::kHeldOpen;
  FileStamp stamp;
  const bool moved = aside_name.empty()
                         ? data_file_.MoveAside(&stamp)
                         : data_file_.MoveAsideAs(aside_name, &stamp);
  const bool as_read =
      moved ? stamp == read_stamp_ : data_file_.StillMatches(read_stamp_);
  if (!as_read) return DataFileState::kChanged;
  // Another program's open waits on the lease: it would write into a file
  // about to be removed.
  if (lease_ && lease_->Broken()) return DataFileState::kHeldOpen;
  return DataFileState::kAsRead;
}

void DataFileClaim::Settle() {
  data_file_.Remove();
  lease_.reset();
}

bool DataFileClaim::PutBack(std::string* kept_as) {
  const bool put_back = data_file_.PutBack(kept_as);
  lease_.reset();
  return put_back;
}

}  // namespace gophertab
