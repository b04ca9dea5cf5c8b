/*
 * Checks the stop signal handling in forked children, because signal dispositions and the recorded
 * signal belong to a whole process and the record is never reset. Each test hands InChild a body
 * that returns a short text; the child sends it through a pipe and the parent compares it with the
 * expected one. A body reports by its text alone, since a gtest failure inside the child would not
 * reach the parent.
 */
#include "common/platform/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace gophertab {
namespace {

// Runs body in a child process with the handling installed; answers what
// body returned, or "killed by N" when a signal ended the child.
std::string InChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  // The child leaves by _exit, so it neither returns into gtest nor runs the exit handlers copied
  // from the parent.
  if (pid == 0) {
    ::close(pipe_fds[0]);
    InstallStopSignalHandling();
    InstallStopSignalHandling();  // A second call changes nothing.
    const std::string answer = body();
    (void)!::write(pipe_fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buffer[256];
  ssize_t got;
  // Ends when the child's exit closes the last write end; had the parent kept its own copy open,
  // this loop would never see end of file.
  while ((got = ::read(pipe_fds[0], buffer, sizeof(buffer))) > 0) {
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status))
    return "killed by " + std::to_string(WTERMSIG(status));
  return answer;
}

TEST(StopSignalsTest, TheFirstStopSignalIsRecorded) {
  for (int first : {SIGINT, SIGTERM, SIGHUP}) {
    // raise returns only after the handler has run, so no wait is needed. With SIGTERM first,
    // SIGINT follows and the answer must still be 15.
    EXPECT_EQ(std::to_string(first), InChild([first] {
                if (PendingStopSignalOfProcess() != 0)
                  return std::string("early");
                ::raise(first);
                ::raise(first == SIGINT ? SIGTERM : SIGINT);
                return std::to_string(PendingStopSignalOfProcess());
              }));
  }
}

TEST(StopSignalsTest, OneHandlerRunsWithEveryOtherStopSignalBlocked) {
  // Each digit tells whether SIGINT, SIGTERM, SIGHUP or SIGALRM, in that order, is in the
  // handler's mask; an R after them would show SA_RESTART.
  EXPECT_EQ("SIGINT: 1111 SIGTERM: 1111 SIGHUP: 1111 SIGALRM: 1111 ",
            InChild([] {
              std::string masks;
              for (auto [name, number] : {std::pair{"SIGINT", SIGINT},
                                          {"SIGTERM", SIGTERM},
                                          {"SIGHUP", SIGHUP},
                                          {"SIGALRM", SIGALRM}}) {
                struct sigaction action;
                ::sigaction(number, nullptr, &action);
                masks += std::string(name) + ": ";
                for (int blocked : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) {
                  masks += sigismember(&action.sa_mask, blocked) ? '1' : '0';
                }
                masks += (action.sa_flags & SA_RESTART) ? "R " : " ";
              }
              return masks;
            }));
}

// A read that begins after the stop (as one in the exit handling may) is
// cut short, and the process's own interval timer is left alone.
TEST(StopSignalsTest, CallsThatBlockAfterAStopAreCutShort) {
  EXPECT_EQ("EINTR EINTR itimer 0", InChild([] {
              int fds[2];
              if (::pipe(fds) != 0) return std::string("pipe failed");
              ::raise(SIGHUP);
              std::string seen;
              // Two reads, because a timer that fired once would free only the first. The write
              // end stays open and nothing is written, so only a signal can end them.
              for (int i = 0; i < 2; ++i) {
                char c;
                const ssize_t got = ::read(fds[0], &c, 1);
                seen += got < 0 && errno == EINTR ? "EINTR " : "no EINTR ";
              }
              struct itimerval timer;
              ::getitimer(ITIMER_REAL, &timer);
              return seen + "itimer " +
                     std::to_string(timer.it_interval.tv_usec +
                                    timer.it_value.tv_usec);
            }));
}

TEST(StopSignalsTest, ClosedPipeAndSizeLimitAreFailedWrites) {
  EXPECT_EQ("EPIPE 0", InChild([] {
              int fds[2];
              if (::pipe(fds) != 0) return std::string("pipe failed");
              ::close(fds[0]);
              // With SIGPIPE at its default action the child would die here and InChild would
              // answer "killed by 13".
              const bool epipe = ::write(fds[1], "x", 1) < 0 && errno == EPIPE;
              ::raise(SIGXFSZ);
              return std::string(epipe ? "EPIPE " : "no EPIPE ") +
                     std::to_string(PendingStopSignalOfProcess());
            }));
}

}  // namespace
}  // namespace gophertab
