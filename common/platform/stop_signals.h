// The stop signals SIGINT, SIGTERM and SIGHUP: the one place that installs
// their handling and records the first to arrive. The handler does nothing
// else that matters; the tools look at the record at their safe points
// (StopIfSignalled in common/tool_runtime.h), and the platform's waiting
// calls give up once it is set.

#ifndef COMMON_PLATFORM_STOP_SIGNALS_H_
#define COMMON_PLATFORM_STOP_SIGNALS_H_

namespace gophertab {

// Installs the handling of the process's signals; calls after the first do
// nothing. A tool's main makes this call before anything else, so that a
// stop at any moment ends the tool with 128 plus the signal number.
//   - One handler for the three stop signals, run with all three and
//     SIGALRM blocked (handlers never nest) and without SA_RESTART (a call
//     it interrupts fails with EINTR). It records the first stop signal
//     and arms a POSIX timer (timer_settime, which is async-signal-safe)
//     that sends SIGALRM every 100 ms from then on: a call that blocks
//     after the stop (one begun just before it, a console write to a
//     stalled pipe in the exit handling) is cut short too.
//   - SIGALRM does nothing but interrupt the call it arrives in.
//   - SIGPIPE and SIGXFSZ are ignored: a closed pipe and a file past the
//     size limit are failed writes, reported like any other.
// Where no timer can be made, a stop still ends every wait that it
// interrupts and is seen at the next safe point.
void InstallStopSignalHandling();

// The number of the first stop signal received since the handling was
// installed, else 0. Async-signal-safe.
int PendingStopSignalOfProcess();

}  // namespace gophertab

#endif  // COMMON_PLATFORM_STOP_SIGNALS_H_
