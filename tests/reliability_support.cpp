#include "tests/reliability_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/engine.h"
#include "tests/process_harness.h"

extern char** environ;

namespace gophertab::testing {

namespace {

[[noreturn]] void ChildFailure(const char* what) {
  const char* reason = std::strerror(errno);
  (void)!::write(STDERR_FILENO, what, std::strlen(what));
  (void)!::write(STDERR_FILENO, ": ", 2);
  (void)!::write(STDERR_FILENO, reason, std::strlen(reason));
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(127);
}

// Puts the stream on descriptor fd as asked, in the child.
void SetStream(int fd, Stream stream, const std::string& capture_path) {
  if (stream == Stream::kClosed) {
    ::close(fd);
    return;
  }
  const int opened =
      stream == Stream::kDevFull
          ? ::open("/dev/full", O_WRONLY)
          : ::open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
  ::close(opened);
}

std::string CaptureName(const char* kind) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") +
                        "/reliability_" + kind + ".XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return pattern;
}

std::vector<char*> PointerList(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void CheckEngine(EngineResult result, const char* what) {
  if (result != kSuccess) {
    throw std::runtime_error(std::string(what) + ": " + ErrorText(result));
  }
}

}  // namespace

Child::Child(const Launch& launch)
    : out_path_(CaptureName("out")), err_path_(CaptureName("err")) {
  std::vector<std::string> argv_texts = launch.wrapper;
  argv_texts.push_back(launch.program);
  argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [set_name, value] : launch.set_variables) {
      replaced = replaced || name == set_name;
    }
    if (!replaced) env_texts.emplace_back(text);
  }
  for (const auto& [name, value] : launch.set_variables) {
    env_texts.push_back(name + "=" + value);
  }
  std::vector<char*> argv = PointerList(argv_texts);
  std::vector<char*> envp = PointerList(env_texts);
  const uid_t nobody = launch.as_nobody ? NobodyUid() : 0;

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ != 0) return;

  if (::setsid() < 0) ChildFailure("setsid");
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) ::_exit(127);
  // Standard error last: a failure before it still reaches the test's.
  SetStream(STDOUT_FILENO, launch.out, out_path_);
  SetStream(STDERR_FILENO, launch.err, err_path_);
  for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
    ::signal(signal_number, SIG_DFL);
  }
  sigset_t no_signals;
  sigemptyset(&no_signals);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  if (!launch.working_directory.empty() &&
      ::chdir(launch.working_directory.c_str()) != 0) {
    ChildFailure("chdir");
  }
  if (launch.as_nobody) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 ||
        ::setuid(nobody) != 0) {
      ChildFailure("setuid");
    }
  }
  if (launch.wrapper.empty()) {
    ::execve(argv[0], argv.data(), envp.data());
  } else {
    ::execvpe(argv[0], argv.data(), envp.data());
  }
  ChildFailure(argv[0]);
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

void Child::Signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

namespace {

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

int Child::Wait() {
  if (pid_ < 0) return exit_code_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  pid_ = -1;
  exit_code_ = ExitCodeOf(status);
  return exit_code_;
}

bool Child::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
  pid_ = -1;
  exit_code_ = ExitCodeOf(status);
  return false;
}

std::string Child::Out() const {
  return ReadFileBytes(out_path_).value_or("");
}
std::string Child::Err() const {
  return ReadFileBytes(err_path_).value_or("");
}

int RunToEnd(const Launch& launch, std::string* err, std::string* out) {
  Child child(launch);
  const int exit_code = child.Wait();
  if (err != nullptr) *err = child.Err();
  if (out != nullptr) *out = child.Out();
  return exit_code;
}

bool HaveFiuRun() {
  return ::access("/usr/bin/fiu-run", X_OK) == 0 &&
         (PathExists("/usr/lib/fiu/fiu_posix_preload.so") ||
          PathExists("/usr/lib/x86_64-linux-gnu/fiu/fiu_posix_preload.so"));
}

bool RunningAsRoot() { return ::geteuid() == 0; }

uid_t NobodyUid() {
  const struct passwd* entry = ::getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

void MakeTable(const std::string& table, const std::vector<std::string>& names,
               const std::vector<std::string>& types, int key_count) {
  CheckEngine(InitEngine(), "InitEngine");
  std::vector<FieldHandle> key;
  for (int i = 1; i <= key_count; ++i) key.push_back(static_cast<FieldHandle>(i));
  CheckEngine(CreateTable(table, static_cast<int>(names.size()), names, types),
              "CreateTable");
  CheckEngine(AddPrimaryKey(table, key_count, key, 0), "AddPrimaryKey");
  CheckEngine(ExitEngine(), "ExitEngine");
}

void StoreRecords(const std::string& table,
                  const std::vector<std::vector<std::string>>& records) {
  CheckEngine(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  RecordHandle record = 0;
  CheckEngine(OpenTable(table, &handle, 0, false), "OpenTable");
  CheckEngine(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  for (const std::vector<std::string>& values : records) {
    CheckEngine(EmptyRecordBuffer(record), "EmptyRecordBuffer");
    for (size_t i = 0; i < values.size(); ++i) {
      const FieldHandle field = static_cast<FieldHandle>(i + 1);
      std::string type;
      CheckEngine(GetFieldType(handle, field, 26, &type), "GetFieldType");
      CheckEngine(type.starts_with('A')
                      ? PutAlpha(record, field, values[i])
                      : PutLong(record, field, std::stoi(values[i])),
                  "Put");
    }
    CheckEngine(AppendRecord(handle, record), "AppendRecord");
  }
  CheckEngine(ExitEngine(), "ExitEngine");
}

std::vector<std::string> StoredRecords(const std::string& table) {
  CheckEngine(InitEngine(), "InitEngine");
  TableHandle handle = 0;
  RecordHandle record = 0;
  int16_t field_count = 0;
  CheckEngine(OpenTable(table, &handle, 0, true), "OpenTable");
  CheckEngine(OpenRecordBuffer(handle, &record), "OpenRecordBuffer");
  CheckEngine(CountFields(handle, &field_count), "CountFields");
  std::vector<std::string> records;
  for (EngineResult r = GotoFirstRecord(handle); r == kSuccess;
       r = GotoNextRecord(handle)) {
    CheckEngine(GetRecord(handle, record), "GetRecord");
    std::string line;
    for (FieldHandle i = 1; i <= field_count; ++i) {
      std::string type;
      CheckEngine(GetFieldType(handle, i, 26, &type), "GetFieldType");
      if (i > 1) line += '|';
      if (type.starts_with('A')) {
        std::string text;
        CheckEngine(GetAlpha(record, i, 256, &text), "GetAlpha");
        line += text;
      } else {
        int32_t value = 0;
        CheckEngine(GetLong(record, i, &value), "GetLong");
        line += std::to_string(value);
      }
    }
    records.push_back(line);
  }
  CheckEngine(ExitEngine(), "ExitEngine");
  return records;
}

std::string IntegrityCheck(const std::string& table_file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(table_file.c_str(), &db, SQLITE_OPEN_READWRITE,
                      nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open " + table_file;
  }
  std::string verdict;
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        std::string* text = static_cast<std::string*>(out);
        if (!text->empty()) *text += '\n';
        *text += values[0] != nullptr ? values[0] : "NULL";
        return 0;
      },
      &verdict, nullptr);
  sqlite3_close(db);
  return verdict;
}

void MakeDeepDirectories(const std::string& top, const std::string& name,
                         int depth) {
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  if (top_fd < 0) throw std::runtime_error("cannot open " + top);
  int fd = top_fd;
  for (int i = 0; i < depth; ++i) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0) {
      throw std::runtime_error("mkdirat failed");
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat failed");
    fd = next;
  }
  ::close(fd);
}

void RemoveTree(const std::string& path) {
  // GNU rm walks by descriptors: no depth or path length stops it.
  const int exit_code =
      RunToEnd({.program = "/bin/rm", .args = {"-rf", "--", path}});
  if (exit_code != 0) throw std::runtime_error("cannot remove " + path);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace gophertab::testing
