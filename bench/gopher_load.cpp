// A Gopher load client for bench/gopher_search_bench.sh: CLIENTS threads
// send the selectors of a file (one per line, a TAB before a search's
// words), each selector once, the next free one to the next idle client,
// and time each request from connect to the server's close. Prints the
// requests per second and the 50th and 99th percentile times, and fails
// when an answer is not a menu ending in "." (or a refusal, type "3").
//
// Usage: gopher_load HOST PORT CLIENTS SELECTOR_FILE

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The whole answer to one selector, or "" when the connection failed.
std::string Fetch(const sockaddr_in& address, const std::string& selector) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 0) {
    const std::string request = selector + "\r\n";
    if (::send(fd, request.data(), request.size(), 0) ==
        static_cast<ssize_t>(request.size())) {
      // The request is whole: gophernicus otherwise waits for more input.
      ::shutdown(fd, SHUT_WR);
      char buffer[16384];
      ssize_t got;
      while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  ::close(fd);
  return answer;
}

bool IsGoodAnswer(const std::string& answer) {
  return answer.size() >= 3 && answer.ends_with(".\r\n") && answer[0] != '3';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: gopher_load HOST PORT CLIENTS SELECTOR_FILE\n");
    return 2;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
    std::fprintf(stderr, "bad host %s\n", argv[1]);
    return 2;
  }
  const int clients = std::atoi(argv[3]);
  std::vector<std::string> selectors;
  std::ifstream file(argv[4]);
  for (std::string line; std::getline(file, line);) selectors.push_back(line);
  if (clients < 1 || selectors.empty()) {
    std::fprintf(stderr, "no clients or no selectors\n");
    return 2;
  }

  std::vector<double> millis(selectors.size());
  std::atomic<size_t> next{0};
  std::atomic<int> bad{0};
  std::mutex report;
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (size_t i; (i = next++) < selectors.size();) {
        const Clock::time_point begin = Clock::now();
        const std::string answer = Fetch(address, selectors[i]);
        millis[i] =
            std::chrono::duration<double, std::milli>(Clock::now() - begin)
                .count();
        if (!IsGoodAnswer(answer)) {
          std::lock_guard<std::mutex> lock(report);
          if (bad++ < 3) {
            std::fprintf(stderr, "bad answer to '%s': %.200s\n",
                         selectors[i].c_str(), answer.c_str());
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds =
      std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(millis.begin(), millis.end());
  auto percentile = [&](double p) {
    return millis[std::min(millis.size() - 1,
                           static_cast<size_t>(p * millis.size()))];
  };
  std::printf(
      "%zu requests, %d clients: %.1f per second, p50 %.2f ms, p99 %.2f ms\n",
      selectors.size(), clients, selectors.size() / seconds, percentile(0.50),
      percentile(0.99));
  if (bad > 0) {
    std::fprintf(stderr, "%d bad answers\n", bad.load());
    return 1;
  }
  return 0;
}
