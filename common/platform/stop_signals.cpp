#include "common/platform/stop_signals.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace gophertab {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// How often, once a stop signal has arrived, a call that still blocks is
// cut short.
constexpr long kInterruptIntervalNanos = 100'000'000;

// An atomic, not only a volatile sig_atomic_t: other threads (menumill's
// directory workers) read it while a handler writes it. Lock-free, so the
// handler may use it.
std::atomic<int> pending_stop_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
// Written before the handlers are installed, read only by them.
timer_t interrupt_timer;
bool have_interrupt_timer = false;

extern "C" void RecordStopSignal(int signal_number) {
  int none = 0;
  if (!pending_stop_signal.compare_exchange_strong(none, signal_number)) {
    return;
  }
  if (!have_interrupt_timer) return;
  const int saved_errno = errno;
  const struct itimerspec every = {{0, kInterruptIntervalNanos},
                                   {0, kInterruptIntervalNanos}};
  ::timer_settime(interrupt_timer, 0, &every, nullptr);
  errno = saved_errno;
}

extern "C" void InterruptBlockedCall(int) {}

void Install() {
  struct sigevent event;
  std::memset(&event, 0, sizeof(event));
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  have_interrupt_timer =
      ::timer_create(CLOCK_MONOTONIC, &event, &interrupt_timer) == 0;

  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  sigaddset(&action.sa_mask, SIGALRM);
  action.sa_flags = 0;
  action.sa_handler = RecordStopSignal;
  for (int signal_number : kStopSignals) {
    ::sigaction(signal_number, &action, nullptr);
  }
  action.sa_handler = InterruptBlockedCall;
  ::sigaction(SIGALRM, &action, nullptr);

  action.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &action, nullptr);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace

void InstallStopSignalHandling() {
  static const bool installed = (Install(), true);
  (void)installed;
}

int PendingStopSignalOfProcess() { return pending_stop_signal.load(); }

}  // namespace gophertab
