/*
 * Runs a shell command in a detached tmux pane and collects its exit status, standard error and
 * screen text. The script and the poll loop meet through files in the shared directory, while the
 * pane is read through the tmux server named by the socket.
 */
#include "tests/tmux_session.h"

#include <unistd.h>

#include <stdexcept>

namespace gophertab::testing {

namespace {
constexpr const char* kTmux = "/usr/bin/tmux";
}  // namespace

TmuxSession::TmuxSession(const std::string& name, const TempDir& dir)
    : socket_(name + "-" + std::to_string(::getpid())), dir_(dir) {}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

ProcessResult TmuxSession::Tmux(std::vector<std::string> args) const {
  // Server options must precede the tmux subcommand; /dev/null keeps the user's own configuration
  // out.
  args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
  ProcessOptions options;
  options.working_directory = dir_.Path();
  return RunProcess(kTmux, args, options);
}

TerminalRun TmuxSession::RunOnTerminal(const std::string& command,
                                       int width) const {
  // rc appears whole, by a rename, once the command has ended; the shell
  // then stays, so that the screen outlives the command.
  dir_.WriteFile("run.sh", command +
                               " 2>stderr.txt\n"
                               "echo $? >rc.tmp && mv rc.tmp rc\n"
                               "exec sleep 600\n");
  const ProcessResult started =
      Tmux({"new-session", "-d", "-x", std::to_string(width), "-y", "30",
            "sh run.sh"});
  if (started.exit_code != 0) {
    throw std::runtime_error("tmux new-session failed: " + started.err);
  }
  TerminalRun run;
  // 6000 polls of 20 ms give 120 s; on timeout rc stays nullopt and the screen is still captured,
  // without a throw.
  for (int i = 0; i < 6000 && !(run.rc = dir_.ReadFile("rc")); ++i) {
    ::usleep(20'000);
  }
  run.err = dir_.ReadFile("stderr.txt");
  const ProcessResult screen = Tmux({"capture-pane", "-p"});
  if (screen.exit_code != 0) {
    throw std::runtime_error("tmux capture-pane failed: " + screen.err);
  }
  run.screen = screen.out;
  // Unused rows below the output come back as empty lines; a blank pane ends as an empty string.
  while (!run.screen.empty() && run.screen.back() == '\n') {
    run.screen.pop_back();
  }
  return run;
}

bool TmuxSession::Installed() { return ::access(kTmux, X_OK) == 0; }

}  // namespace gophertab::testing
