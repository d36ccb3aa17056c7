// A bound on every call of a sequence: a watcher thread that, when one call has not returned within
// the limit, prints what the sequence did so far and ends the process. A driver call that hangs can
// be neither unblocked nor abandoned, so the report is the useful end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zelvo::fuzz {

inline constexpr auto callLimit = std::chrono::seconds(20);

class HangGuard {
 public:
  HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
  ~HangGuard();

  // The call `what` begins; `context` is what to print should it hang.
  void arm(std::string what, std::string context);
  // The call returned.
  void disarm();

 private:
  void watch();

  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool ending = false;
  std::chrono::steady_clock::time_point deadline;
  std::string call;
  std::string context;
  std::thread watcher;
};

}  // namespace zelvo::fuzz
