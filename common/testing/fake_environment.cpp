/*
 * Answers environment queries from values a test sets; reading the clock and polling for a stop
 * signal also change state, so how often they are called matters.
 */
#include "common/testing/fake_environment.h"

namespace gophertab::testing {

std::optional<std::string> FakeEnvironment::Variable(const std::string& name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

bool FakeEnvironment::ProgramPath(std::string* path, std::string* err) {
  if (!program_path_) {
    *err = "program file not found";
    return false;
  }
  *path = *program_path_;
  return true;
}

int64_t FakeEnvironment::NowMicros() {
  int64_t now = now_micros_;
  now_micros_ += clock_step_micros_;
  return now;
}

int FakeEnvironment::PendingStopSignal() {
  // With after_calls at 2, two polls answer 0 and the third gives the signal, which then stays
  // pending.
  if (calls_before_signal_ > 0) {
    --calls_before_signal_;
    return 0;
  }
  return pending_signal_;
}

}  // namespace gophertab::testing
