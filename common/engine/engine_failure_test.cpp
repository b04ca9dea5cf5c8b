// Disk errors under a gathered import, made by a SQLite VFS that passes
// every call to the default one but fails writes while told to; and the
// operations that make a table whole under a name of its own.

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/engine/engine.h"
#include "common/engine/engine_test_util.h"
#include "gtest/gtest.h"

namespace gophertab::engine_test {
namespace {

// ShimWrite reads this on each call, so a test can break the disk in the middle of a transaction
// and mend it again. TearDown clears it, since a fatal assertion may leave a test while it is
// still set.
bool fail_writes = false;
sqlite3_vfs* base_vfs = nullptr;

// SQLite allocates the bytes and hands them around as a sqlite3_file pointer, so base must stay
// the first member for the casts in Real and ShimOpen to hold.
struct ShimFile {
  sqlite3_file base;
  sqlite3_file* real;  // Allocated right after this struct.
};

sqlite3_file* Real(sqlite3_file* file) {
  return reinterpret_cast<ShimFile*>(file)->real;
}

// Fails before the real file is touched, so a refused write leaves no partial data behind. Reads,
// locks and syncs go on working, as on a disk that is merely full.
int ShimWrite(sqlite3_file* file, const void* data, int amount,
              sqlite3_int64 offset) {
  if (fail_writes) return SQLITE_IOERR_WRITE;
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}

// Every method but xWrite passes the call on.
sqlite3_io_methods MakeMethods() {
  sqlite3_io_methods m{};
  // Version 3 tells SQLite that the shared-memory methods, which WAL mode uses, and xFetch and
  // xUnfetch may be called, so each of them has to be set below.
  m.iVersion = 3;
  m.xClose = [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); };
  m.xRead = [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), d, n, o);
  };
  m.xWrite = ShimWrite;
  m.xTruncate = [](sqlite3_file* f, sqlite3_int64 s) {
    return Real(f)->pMethods->xTruncate(Real(f), s);
  };
  m.xSync = [](sqlite3_file* f, int flags) {
    return Real(f)->pMethods->xSync(Real(f), flags);
  };
  m.xFileSize = [](sqlite3_file* f, sqlite3_int64* s) {
    return Real(f)->pMethods->xFileSize(Real(f), s);
  };
  m.xLock = [](sqlite3_file* f, int l) {
    return Real(f)->pMethods->xLock(Real(f), l);
  };
  m.xUnlock = [](sqlite3_file* f, int l) {
    return Real(f)->pMethods->xUnlock(Real(f), l);
  };
  m.xCheckReservedLock = [](sqlite3_file* f, int* r) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
  };
  m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
  };
  m.xSectorSize = [](sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
  };
  m.xDeviceCharacteristics = [](sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
  };
  m.xShmMap = [](sqlite3_file* f, int region, int size, int extend,
                 void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, p);
  };
  m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
  };
  m.xShmBarrier = [](sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
  };
  m.xShmUnmap = [](sqlite3_file* f, int delete_flag) {
    return Real(f)->pMethods->xShmUnmap(Real(f), delete_flag);
  };
  m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, p);
  };
  m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
  };
  return m;
}

// Open files keep a pointer to this table, so it must outlive every connection.
const sqlite3_io_methods kShimMethods = MakeMethods();

int ShimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags,
             int* out_flags) {
  ShimFile* shim = reinterpret_cast<ShimFile*>(file);
  // The real file's bytes start right behind the shim's; InstallShim makes room for them by adding
  // both sizes in szOsFile.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  // Zeroed so that pMethods reads as null below if the real open fails before setting it.
  std::memset(shim->real, 0, static_cast<size_t>(base_vfs->szOsFile));
  // The default VFS gets its own structure, not the shim's copy, because its methods may rely on
  // their own object.
  int rc = base_vfs->xOpen(base_vfs, name, shim->real, flags, out_flags);
  // SQLite calls xClose whenever pMethods is set, even after a failed open. The shim therefore
  // offers its methods exactly when the real file has some to pass the call to.
  file->pMethods = shim->real->pMethods ? &kShimMethods : nullptr;
  return rc;
}

// Installs the shim as the default VFS, once.
void InstallShim() {
  // Static because SQLite links the registered structure into its list and keeps using it. The
  // default VFS is looked up before the shim is registered; afterwards the lookup would find the
  // shim, and ShimOpen would call itself. The copy keeps the default's other methods, such as
  // delete and access.
  static sqlite3_vfs shim = [] {
    base_vfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs vfs = *base_vfs;
    vfs.zName = "write-failing";
    vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + base_vfs->szOsFile;
    vfs.xOpen = ShimOpen;
    return vfs;
  }();
  static const int registered = sqlite3_vfs_register(&shim, 1);
  ASSERT_EQ(SQLITE_OK, registered);
}

// The connection SQLite opened last in this process, so that a test can
// size the page cache of the table it just opened.
sqlite3* last_opened = nullptr;

// SQLite runs this as an automatic extension for each connection it opens; any result but
// SQLITE_OK would make that open fail.
int NoteConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
  last_opened = db;
  return SQLITE_OK;
}

class FailingDiskTest : public EngineTest {
 protected:
  // The shim and the hook come before the base class's SetUp, so that a connection opened there
  // already passes through both.
  void SetUp() override {
    InstallShim();
    last_opened = nullptr;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(NoteConnection));
    EngineTest::SetUp();
  }
  void TearDown() override {
    fail_writes = false;
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(NoteConnection));
    last_opened = nullptr;
    EngineTest::TearDown();
  }

  // Reopened: every record, rendered.
  std::string Stored(const std::string& name) {
    TableHandle table = Open(name);
    std::string listing = Listing(table);
    EXPECT_EQ(kSuccess, CloseTable(table));
    return listing;
  }
};

// The failed save rolls back "b". If the table then took "c" in a new transaction, the caller
// would end up with "c" stored and "b" silently missing. So the loss sticks to the handle: append,
// save and close each answer kChangesLost, and only opening the table again clears it.
TEST_F(FailingDiskTest, ChangesRolledBackByAFailedSaveAreNotGatheredAnew) {
  MakeTable("t", {{"Key", "A5"}}, 1);
  TableHandle table = Open("t", false);
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  ASSERT_EQ(kSuccess, SaveTable(table));
  ASSERT_EQ(kSuccess, Append(table, {"b"}));
  fail_writes = true;
  EXPECT_EQ(kDiskError, SaveTable(table));
  fail_writes = false;
  EXPECT_EQ(kChangesLost, Append(table, {"c"}));
  EXPECT_EQ(kChangesLost, SaveTable(table));
  EXPECT_EQ(kChangesLost, CloseTable(table));
  EXPECT_EQ("a;", Stored("t"));

  table = Open("t", false);  // Opened again, the table takes changes.
  EXPECT_EQ(kSuccess, Append(table, {"d"}));
  EXPECT_EQ(kSuccess, CloseTable(table));
  EXPECT_EQ("a;d;", Stored("t"));
}

// Here the disk error strikes inside Append instead of SaveTable, and the transaction is lost with
// it.
TEST_F(FailingDiskTest, AnAppendThatLosesTheTransactionFailsTheRestToo) {
  MakeTable("t", {{"Text", "A250"}}, 0);
  TableHandle table = Open("t", false);
  ASSERT_NE(nullptr, last_opened) << "the table opened no connection";
  ASSERT_EQ(kSuccess, Append(table, {"saved"}));
  ASSERT_EQ(kSuccess, SaveTable(table));
  // A page cache of a few pages spills to the log during the transaction,
  // where the writes fail.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(last_opened, "PRAGMA cache_size=8", nullptr,
                                    nullptr, nullptr));
  fail_writes = true;
  const std::string text(250, 'x');
  EngineResult result = kSuccess;
  int appended = 0;
  // The cap ends the loop if no write ever reaches the disk; the assertion after it then reports
  // how many appends went through.
  while (result == kSuccess && appended < 200000) {
    result = Append(table, {text});
    ++appended;
  }
  ASSERT_EQ(kDiskError, result) << "no append failed in " << appended;
  fail_writes = false;
  EXPECT_EQ(kChangesLost, Append(table, {"after"}));
  EXPECT_EQ(kChangesLost, SaveTable(table));
  // The table is still open, so leaving the engine is what reports its loss. The engine must be
  // started again before Stored can open the table.
  EXPECT_EQ(kChangesLost, ExitEngine());
  ASSERT_EQ(kSuccess, InitEngine());
  EXPECT_EQ("saved;", Stored("t"));
}

// Held records whose statements meet a failing disk: each gets one answer,
// at least one a failure, and the table then holds exactly what was saved
// before and, if the save succeeds, the records answered as stored.
TEST_F(FailingDiskTest, HeldRecordsMetByAFailingDiskAreEachAnsweredOnce) {
  // Runs once for a table with a key and once for one without.
  for (int key_count : {1, 0}) {
    SCOPED_TRACE(Numbered("key fields ", key_count));
    const std::string name = Numbered("t", key_count);
    MakeTable(name, {{"Key", "A10"}, {"Text", "A250"}}, key_count);
    TableHandle table = Open(name, false);
    ASSERT_NE(nullptr, last_opened) << "the table opened no connection";
    ASSERT_EQ(kSuccess, Append(table, {"saved", ""}));
    ASSERT_EQ(kSuccess, SaveTable(table));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(last_opened, "PRAGMA cache_size=8",
                                      nullptr, nullptr, nullptr));
    RecordHandle record = 0;
    ASSERT_EQ(kSuccess, OpenRecordBuffer(table, &record));
    constexpr int kHeld = 3000;
    // Records are numbered from 1, so slot 0 stays unused and the check of times starts at begin()
    // + 1.
    std::vector<EngineResult> answers(kHeld + 1, kInternalError);
    std::vector<int> times(kHeld + 1, 0);
    const HeldRecordStored stored = [&](int32_t number, std::string_view,
                                        EngineResult result) {
      answers[static_cast<size_t>(number)] = result;
      ++times[static_cast<size_t>(number)];
    };
    // 10007 is prime and larger than kHeld, so the 3000 keys are all different, yet scattered: 1,
    // 2 and 3 give 7919, 5831 and 3743.
    const auto key = [](int i) { return Numbered("k", (i * 7919) % 10007); };
    for (int i = 1; i <= kHeld; ++i) {
      // In no order, so that they wait to be appended together.
      ASSERT_EQ(kSuccess,
                PutValues(table, record, {key(i), std::string(250, 'x')}));
      ASSERT_EQ(kSuccess, HoldRecord(table, record, i, "", stored));
    }
    fail_writes = true;
    // The call itself succeeds although the disk fails; what became of each record is told through
    // the callback alone.
    EXPECT_EQ(kSuccess, AppendHeldRecords(table, stored));
    fail_writes = false;
    EXPECT_EQ(std::vector<int>(kHeld, 1),
              std::vector<int>(times.begin() + 1, times.end()));
    std::set<std::string> expected = {"saved"};
    bool failed = false;
    for (int i = 1; i <= kHeld; ++i) {
      if (answers[static_cast<size_t>(i)] == kSuccess) {
        expected.insert(key(i));
      } else {
        failed = true;
        // The keys are distinct, so kKeyExists would mean that a disk error was mistaken for a
        // duplicate.
        EXPECT_NE(kKeyExists, answers[static_cast<size_t>(i)]);
      }
    }
    EXPECT_TRUE(failed) << "no append met the failing disk";
    // A failed save takes back the whole transaction, including records already answered as
    // stored, which leaves just the one saved earlier.
    if (SaveTable(table) != kSuccess) expected = {"saved"};
    // The result depends on whether the save went through, so it is not checked.
    static_cast<void>(CloseTable(table));
    table = Open(name);
    std::set<std::string> keys;
    EXPECT_EQ(kSuccess,
              VisitRecords(table, [&keys](std::span<const FieldView> values) {
                keys.emplace(values[0].text);
                return true;
              }));
    EXPECT_EQ(kSuccess, CloseTable(table));
    EXPECT_EQ(expected, keys);
  }
}

// Abandoning also ends the handle, so the close after it is refused. "a" was saved and stays; "b"
// was not and goes, though the disk works.
TEST_F(FailingDiskTest, AbandonedChangesAreDropped) {
  MakeTable("t", {{"Key", "A5"}}, 0);
  TableHandle table = Open("t", false);
  ASSERT_EQ(kSuccess, Append(table, {"a"}));
  ASSERT_EQ(kSuccess, SaveTable(table));
  ASSERT_EQ(kSuccess, Append(table, {"b"}));
  EXPECT_EQ(kSuccess, AbandonTable(table));
  EXPECT_EQ(kInvalidTableHandle, CloseTable(table));
  EXPECT_EQ("a;", Stored("t"));
}

TEST_F(EngineTest, KeyFieldsAreCounted) {
  MakeTable("keyed", {{"A", "A5"}, {"B", "N"}, {"C", "N"}}, 2);
  MakeTable("plain", {{"A", "A5"}}, 0);
  for (auto [name, keys] : {std::pair{"keyed", 2}, std::pair{"plain", 0}}) {
    TableHandle table = Open(name);
    // Starts at -1 so that a call that leaves it alone cannot pass for a count of 0.
    int16_t count = -1;
    EXPECT_EQ(kSuccess, CountKeyFields(table, &count));
    EXPECT_EQ(keys, count) << name;
  }
  int16_t count = -1;
  EXPECT_EQ(kInvalidTableHandle, CountKeyFields(0, &count));
}

TEST_F(EngineTest, RenameTableMovesTheWholeTableUnlessTheNameIsTaken) {
  MakeTable(".new", {{"Key", "A5"}, {"N", "N"}}, 1);
  {
    TableHandle table = Open(".new");
    ASSERT_EQ(kSuccess, Append(table, {"k", "1"}));
    EXPECT_EQ(kTableIsOpen, RenameTable(Path(".new"), Path("t")));
    ASSERT_EQ(kSuccess, CloseTable(table));
  }
  // A log left by an earlier table of the name never meets the new one.
  dir_.WriteFile("t.DB-wal", std::string(4096, 'x'));
  // The target name has a stale log of 4096 bytes at this point; the checks below expect an empty
  // log and a table that still reads "k,1".
  ASSERT_EQ(kSuccess, RenameTable(Path(".new"), Path("t")));
  for (const char* file : {".new.DB", ".new.DB-wal", ".new.DB-shm"}) {
    EXPECT_FALSE(std::filesystem::exists(Path(file))) << file;
  }
  EXPECT_TRUE(std::filesystem::exists(Path("t.DB-shm")));
  EXPECT_EQ(0u, std::filesystem::file_size(Path("t.DB-wal")));
  // Exactly one view is left and it bears the new name, so the one made for ".new" was replaced.
  EXPECT_EQ("t;", RawSql(Path("t.DB"),
                         "SELECT name FROM sqlite_schema WHERE type = 'view'"));
  TableHandle table = Open("t");
  EXPECT_EQ("k,1;", Listing(table));
  // The key moved with the table: a second "k" is still refused.
  EXPECT_EQ(kKeyExists, Append(table, {"k", "2"}));
  ASSERT_EQ(kSuccess, CloseTable(table));

  MakeTable("u", {{"Other", "A5"}}, 0);
  // A taken name is refused without harm to either side: the source file stays, and the target
  // still lists its own record.
  EXPECT_EQ(kTableExists, RenameTable(Path("u"), Path("t")));
  EXPECT_TRUE(std::filesystem::exists(Path("u.DB")));
  EXPECT_EQ(kTableNotFound, RenameTable(Path("missing"), Path("v")));
  table = Open("t");
  EXPECT_EQ("k,1;", Listing(table));
}

}  // namespace
}  // namespace gophertab::engine_test
