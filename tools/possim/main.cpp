// possim: the POS server substitute for tests and the demo.
#include <signal.h>

#include <iostream>
#include <thread>

#include "options.h"
#include "server.h"

int main(int argc, char** argv) {
  possim::ServerOptions options;
  bool help = false;
  std::string error;
  if (!possim::ParseOptions(argc, argv, options, help, error)) {
    std::cerr << "possim: " << error << "\n\n" << possim::HelpText();
    return 2;
  }
  if (help) {
    std::cout << possim::HelpText();
    return 0;
  }
  // A client that gives up (the gateway after 5 s) must not kill the server on write.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    possim::PosServer server(options);
    if (!server.Bind()) {
      std::cerr << "possim: cannot listen on " << options.bind << ":" << options.port << "\n";
      return 1;
    }
    std::thread watcher([&server, stop_signals] {
      int signal_number = 0;
      sigwait(&stop_signals, &signal_number);
      server.Stop();
    });
    server.Serve();
    // The watcher ends before the server goes away; a watcher still waiting takes this.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();
  } catch (const std::exception& failure) {
    std::cerr << "possim: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
