// The engine's external sort, through its private class: a small memory
// bound puts most records into sorted runs in the temporary file.
#define GOPHERTAB_ENGINE_PRIVATE
#include "common/engine/held_records.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "common/testing/temp_dir.h"
#include "gtest/gtest.h"

namespace gophertab {
namespace {

// The files this process holds open below directory, by what their
// descriptors' links read; with their descriptors in *fds.
std::vector<std::string> OpenFilesBelow(const std::string& directory,
                                        std::vector<int>* fds = nullptr) {
  std::vector<std::string> found;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    char target[4096];
    const ssize_t size = readlink(link.c_str(), target, sizeof target);
    if (size <= 0) continue;
    const std::string path(target, static_cast<size_t>(size));
    if (path.rfind(directory + "/", 0) != 0) continue;
    found.push_back(path);
    if (fds != nullptr) fds->push_back(std::atoi(entry->d_name));
  }
  closedir(listing);
  return found;
}

class HeldRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr) saved_tmpdir_ = tmpdir;
    had_tmpdir_ = tmpdir != nullptr;
    setenv("TMPDIR", runs_dir_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  testing::TempDir runs_dir_;
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

struct Held {
  std::string key;
  double number;
  int32_t line;
  std::string note;
  bool operator==(const Held&) const = default;
};

// Holds records as text key, number key, then a text of line % 40 x's.
void HoldAll(HeldRecords& held, const std::vector<Held>& records) {
  std::vector<FieldValue> values(3);
  for (const Held& record : records) {
    values[0].text = record.key;
    values[1].number = record.number;
    values[2].text = std::string(record.line % 40, 'x');
    held.Add(values, record.line, record.note);
  }
}

// Reads back what HoldAll held; *whole: what ReadInOrder answered.
std::vector<Held> ReadAll(HeldRecords& held, bool* whole) {
  std::vector<Held> read;
  *whole = held.ReadInOrder([&](const HeldRecord& record) {
    EXPECT_EQ(std::string(record.number % 40, 'x'), record.values[2].text);
    read.push_back({record.values[0].text, record.values[1].number,
                    record.number, std::string(record.note)});
  });
  EXPECT_TRUE(held.Empty());
  return read;
}

// Holds records with memory for a few, and reads them back.
std::vector<Held> HoldAndRead(const TableLayout& layout,
                              const std::vector<Held>& records,
                              std::vector<std::string>* open_while_held) {
  HeldRecords held(layout, 600);
  HoldAll(held, records);
  if (open_while_held != nullptr) {
    *open_while_held = OpenFilesBelow(std::getenv("TMPDIR"));
  }
  bool whole = false;
  std::vector<Held> read = ReadAll(held, &whole);
  EXPECT_TRUE(whole);
  return read;
}

std::vector<Held> Shuffled() {
  const double blank = -std::numeric_limits<double>::infinity();
  const std::vector<std::string> keys = {"b",        "",          "ab",
                                         "abcdefgh", "abcdefghi", "abcdefgg",
                                         "\xc3\xa9", "B",         "a b"};
  const std::vector<double> numbers = {3, -2.5, blank, 0, -7, 1e9, 2.25};
  std::vector<Held> records;
  for (int32_t line = 1; line <= 400; ++line) {
    const size_t pick = static_cast<size_t>(line) * 7919;
    records.push_back({keys[pick % keys.size()],
                       numbers[(pick / 11) % numbers.size()], line,
                       "line " + std::to_string(line)});
  }
  return records;
}

TableLayout Layout(int key_count, FieldKind first) {
  TableLayout layout;
  layout.fields = {{"K", {first, first == FieldKind::kAlpha ? 20 : 0}},
                   {"N", {FieldKind::kNumber, 0}},
                   {"T", {FieldKind::kAlpha, 40}}};
  layout.key_count = key_count;
  return layout;
}

TEST_F(HeldRecordsTest, RecordsComeBackInKeyOrderThenLineThroughRuns) {
  const std::vector<Held> records = Shuffled();
  struct Case {
    const char* what;
    int key_count;
  } cases[] = {{"text key", 1}, {"text and number key", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Held> expected = records;
    std::stable_sort(
        expected.begin(), expected.end(), [&](const Held& a, const Held& b) {
          if (c.key_count == 1) return a.key < b.key;
          return std::tie(a.key, a.number) < std::tie(b.key, b.number);
        });
    std::vector<std::string> open_while_held;
    EXPECT_EQ(expected, HoldAndRead(Layout(c.key_count, FieldKind::kAlpha),
                                    records, &open_while_held));
    // The runs went into one file, unlinked at once.
    ASSERT_EQ(1u, open_while_held.size());
    EXPECT_NE(std::string::npos, open_while_held[0].find(" (deleted)"));
    EXPECT_TRUE(runs_dir_.List().empty());
  }
}

TEST_F(HeldRecordsTest, NumberKeysInValueOrderBlankFirst) {
  std::vector<Held> records = Shuffled();
  for (Held& record : records) std::swap(record.key, record.note);
  TableLayout layout = Layout(1, FieldKind::kNumber);
  // The number is the first key field here: hold it there.
  std::vector<Held> expected = records;
  std::stable_sort(
      expected.begin(), expected.end(),
      [](const Held& a, const Held& b) { return a.number < b.number; });
  layout.fields[1].type = {FieldKind::kAlpha, 20};
  HeldRecords held(layout, 600);
  std::vector<FieldValue> values(3);
  for (const Held& record : records) {
    values[0].number = record.number;
    values[1].text = record.key;
    held.Add(values, record.line, record.note);
  }
  std::vector<Held> read;
  EXPECT_TRUE(held.ReadInOrder([&](const HeldRecord& record) {
    read.push_back({record.values[1].text, record.values[0].number,
                    record.number, std::string(record.note)});
  }));
  EXPECT_EQ(expected, read);
  EXPECT_TRUE(std::isinf(read.front().number));
}

// Runs are read back a chunk at a time: records across a chunk's end, and
// records longer than a chunk, come back whole.
TEST_F(HeldRecordsTest, LongRecordsComeBackWhole) {
  const TableLayout layout = Layout(1, FieldKind::kAlpha);
  HeldRecords held(layout, 64 * 1024);
  std::vector<FieldValue> values(3);
  std::vector<std::pair<std::string, std::string>> expected;
  for (int32_t line = 1; line <= 40; ++line) {
    values[0].text = "k" + std::to_string((line * 17) % 41);
    const std::string note(static_cast<size_t>(line) * 9973 % 400'000,
                           static_cast<char>('a' + line % 26));
    held.Add(values, line, note);
    expected.emplace_back(values[0].text, note);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::pair<std::string, std::string>> read;
  EXPECT_TRUE(held.ReadInOrder([&](const HeldRecord& record) {
    read.emplace_back(record.values[0].text, std::string(record.note));
  }));
  EXPECT_EQ(expected, read);
}

// The runs file cut short (a disk that loses what was written): the records
// read back are handed out in order, and the rest are known not to be.
TEST_F(HeldRecordsTest, ARunThatCannotBeReadBackIsReported) {
  const std::vector<Held> records = Shuffled();
  const TableLayout layout = Layout(1, FieldKind::kAlpha);
  HeldRecords held(layout, 600);
  HoldAll(held, records);
  std::vector<int> fds;
  ASSERT_EQ(1u, OpenFilesBelow(runs_dir_.Path(), &fds).size());
  ASSERT_EQ(0, ftruncate(fds[0], 1000));
  bool whole = true;
  const std::vector<Held> read = ReadAll(held, &whole);
  EXPECT_FALSE(whole);
  EXPECT_LT(read.size(), records.size());
  EXPECT_FALSE(read.empty());
  EXPECT_TRUE(std::is_sorted(
      read.begin(), read.end(), [](const Held& a, const Held& b) {
        return std::tie(a.key, a.line) < std::tie(b.key, b.line);
      }));
}

TEST_F(HeldRecordsTest, WithoutKeyInTheOrderHeld) {
  const std::vector<Held> records = Shuffled();
  EXPECT_EQ(records,
            HoldAndRead(Layout(0, FieldKind::kAlpha), records, nullptr));
}

// Without a temporary file the records stay in memory, and once they
// reach the bound Full() asks for them to be read out.
TEST_F(HeldRecordsTest, WithoutATemporaryFileTheyAreFullAtTheBound) {
  setenv("TMPDIR", runs_dir_.PathOf("missing").c_str(), 1);
  const TableLayout layout = Layout(1, FieldKind::kAlpha);
  HeldRecords held(layout, 600);
  std::vector<Held> expected;
  for (const Held& record : Shuffled()) {
    HoldAll(held, {record});
    expected.push_back(record);
    if (held.Full()) break;
  }
  ASSERT_TRUE(held.Full());
  EXPECT_LT(expected.size(), 40u);
  EXPECT_TRUE(OpenFilesBelow(runs_dir_.Path()).empty());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const Held& a, const Held& b) { return a.key < b.key; });
  bool whole = false;
  EXPECT_EQ(expected, ReadAll(held, &whole));
  EXPECT_TRUE(whole);
  EXPECT_FALSE(held.Full());
}

}  // namespace
}  // namespace gophertab
