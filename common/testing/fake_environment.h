// An environment for tests: variables, the program path, the clock and the
// pending stop signal are whatever the test sets.

#ifndef COMMON_TESTING_FAKE_ENVIRONMENT_H_
#define COMMON_TESTING_FAKE_ENVIRONMENT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/platform/environment.h"

namespace gophertab::testing {

class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Variable(const std::string& name) override;
  // Fails with "program file not found" until SetProgramPath is called.
  bool ProgramPath(std::string* path, std::string* err) override;
  // The set time; then advances it by the clock step.
  int64_t NowMicros() override;
  // Moves the clock on.
  void Sleep(int64_t micros) override { now_micros_ += micros; }
  int PendingStopSignal() override;
  int64_t WallClockMicros() override { return wall_clock_micros_; }
  int64_t ProcessId() override { return 4242; }
  int64_t EffectiveUserId() override { return effective_user_id_; }
  void SetEffectiveUserId(int64_t id) { effective_user_id_ = id; }
  void SetWallClockMicros(int64_t micros) { wall_clock_micros_ = micros; }

  void SetVariable(const std::string& name, std::string value) {
    variables_[name] = std::move(value);
  }
  void UnsetVariable(const std::string& name) { variables_.erase(name); }
  void SetProgramPath(std::string path) { program_path_ = std::move(path); }
  // Every NowMicros call moves the clock on by step_micros after answering.
  void SetClockStep(int64_t step_micros) { clock_step_micros_ = step_micros; }
  // PendingStopSignal answers 0 for the next after_calls calls, then
  // signal_number (0 clears it).
  void SetPendingStopSignal(int signal_number, int after_calls = 0) {
    pending_signal_ = signal_number;
    calls_before_signal_ = after_calls;
  }

 private:
  std::map<std::string, std::string> variables_;
  std::optional<std::string> program_path_;
  int64_t now_micros_ = 0;
  int64_t wall_clock_micros_ = 0;
  int64_t effective_user_id_ = 1000;
  int64_t clock_step_micros_ = 0;
  int pending_signal_ = 0;
  int calls_before_signal_ = 0;
};

}  // namespace gophertab::testing

#endif  // COMMON_TESTING_FAKE_ENVIRONMENT_H_
