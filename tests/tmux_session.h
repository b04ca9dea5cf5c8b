// A detached tmux session on a server of its own, for the tests that read
// what a tool leaves on a real terminal's screen.

#ifndef TESTS_TMUX_SESSION_H_
#define TESTS_TMUX_SESSION_H_

#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "tests/process_harness.h"

namespace gophertab::testing {

// What a command run on the terminal left.
struct TerminalRun {
  std::optional<std::string> rc;   // "$?\n"; nullopt when it did not end.
  std::optional<std::string> err;  // Its standard error.
  std::string screen;              // The pane, trailing newlines removed.
};

class TmuxSession {
 public:
  // name makes the server's socket name unique beside the process id.
  // Commands run in dir, which must outlive the session.
  TmuxSession(const std::string& name, const TempDir& dir);
  // Kills the server and with it every session on it.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Runs tmux with args against this session's server.
  ProcessResult Tmux(std::vector<std::string> args) const;

  // Runs the shell command line, its standard error to stderr.txt, in a new
  // session of width columns and 30 rows, and waits up to two minutes for
  // its end (a guard against a hang) before reading the screen. Writes
  // run.sh, rc and stderr.txt in dir. Throws std::runtime_error when tmux
  // fails.
  TerminalRun RunOnTerminal(const std::string& command, int width) const;

  static bool Installed();

 private:
  std::string socket_;
  const TempDir& dir_;
};

}  // namespace gophertab::testing

#endif  // TESTS_TMUX_SESSION_H_
