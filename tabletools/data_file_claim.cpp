#include "tabletools/data_file_claim.h"

#include "common/text_file.h"
#include "common/tool_runtime.h"

namespace gophertab {

// How many times Take asks for a lease that other programs keep breaking.
constexpr int kLeaseAsks = 3;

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
  // about to be removed. A program that only looked (an open refused by the
  // lease, as another Tabfill's check that the file is there) broke it as
  // well, so the lease is asked again where the file now lies: a program
  // that holds the file open then refuses it.
  for (int asked = 1; lease_ && lease_->Broken(); ++asked) {
    if (asked == kLeaseAsks) return DataFileState::kHeldOpen;
    const std::string& place = data_file_.PlaceNow();
    lease_.reset();
    lease_ =
        data_file_.Context().Files().TakeWriteLease(place, &held_open, &err);
    if (held_open) return DataFileState::kHeldOpen;
    if (!data_file_.Context().Files().StampOf(place, &stamp, &err) ||
        stamp != read_stamp_) {
      return DataFileState::kChanged;
    }
  }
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
