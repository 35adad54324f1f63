/*
 * Turns SIGTERM and SIGINT into a readable descriptor: the handler writes one byte into a shared
 * socket pair and the event loop drains the other end. WatchStopSignals must run before
 * ConsumeStopSignal, which reads that pair.
 */
#include "exchange/stop_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace exchange {
namespace {

int signal_pair[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signal_pair[1], &byte, 1);
}

}  // namespace

int WatchStopSignals() {
  if (signal_pair[0] >= 0) return signal_pair[0];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pair) != 0)
    return -1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return signal_pair[0];
}

void ConsumeStopSignal() {
  char bytes[16];
  // Both ends are non-blocking, so the loop ends once the pair is empty instead of waiting.
  while (::read(signal_pair[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace exchange
