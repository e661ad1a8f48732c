// A watchdog for tests whose failure is a hang (a read an abort should end, say): when the
// test is still running after the given seconds, the test program ends with a message and
// exit status 3, so the failure shows at once and the suite goes on. The watchdog's thread
// touches nothing of the world.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace unittest {

class Watchdog {
 public:
  Watchdog(int seconds, std::string what)
      : what_(std::move(what)), thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) {
            std::fprintf(stderr, "watchdog: %s did not end within %d seconds\n", what_.c_str(),
                         seconds);
            std::fflush(stderr);
            _exit(3);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace unittest
