// A detached tmux session on a server of its own, for the tests that read
// what a tool leaves on a real terminal's screen.

#ifndef TESTS_TMUX_SESSION_H_
#define TESTS_TMUX_SESSION_H_

#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "tests/process_harness.h"

namespace gophertab::testing {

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

  static bool Installed();

 private:
  std::string socket_;
  const TempDir& dir_;
};

}  // namespace gophertab::testing

#endif  // TESTS_TMUX_SESSION_H_
