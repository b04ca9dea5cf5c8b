#include "tests/tmux_session.h"

#include <unistd.h>

namespace gophertab::testing {

namespace {
constexpr const char* kTmux = "/usr/bin/tmux";
}  // namespace

TmuxSession::TmuxSession(const std::string& name, const TempDir& dir)
    : socket_(name + "-" + std::to_string(::getpid())), dir_(dir) {}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

ProcessResult TmuxSession::Tmux(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
  ProcessOptions options;
  options.working_directory = dir_.Path();
  return RunProcess(kTmux, args, options);
}

bool TmuxSession::Installed() { return ::access(kTmux, X_OK) == 0; }

}  // namespace gophertab::testing
