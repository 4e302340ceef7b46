// affirmation_service [--port N] [--api-key KEY]: the development affirmation service on
// 127.0.0.1. Prints "listening on http://127.0.0.1:PORT" once bound; ends on SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "affirmation_service.h"

int main(int argc, char** argv) {
  CLI::App app{"The development affirmation service, on 127.0.0.1 only."};
  int port = 8787;
  std::string apiKey;
  app.add_option("--port", port, "port to listen on; 0 picks a free one")
      ->check(CLI::Range(0, 65535));
  auto* keyOption = app.add_option(
      "--api-key", apiKey,
      "the X-API-KEY to expect (default: $AFFIRMATION_SERVICE_API_KEY, else the extension's "
      "development key)");
  CLI11_PARSE(app, argc, argv);
  if (keyOption->count() == 0) {
    const char* fromEnvironment = std::getenv("AFFIRMATION_SERVICE_API_KEY");
    apiKey = fromEnvironment ? fromEnvironment : DEFAULT_API_KEY;
  }

  // The server's threads inherit the blocked signals; one thread waits for them and stops it.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  affirmation_service::Service service(apiKey);
  auto bound = service.bind(port);
  if (!bound) {
    std::fprintf(stderr, "affirmation_service: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::atomic<bool> listening{true};
  std::thread waiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    // A signal may come before the server runs, when stopping does nothing yet: repeat.
    while (listening) {
      service.stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::printf("listening on http://127.0.0.1:%d\n", *bound);
  std::fflush(stdout);

  bool served = service.listen();
  listening = false;
  // listen() returns by itself only on failure; wake the waiter so that it can be joined.
  if (!served) pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return served ? 0 : 1;
}
