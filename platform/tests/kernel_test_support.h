// Helpers of the kernel-object conformance tests: events, a stopwatch on the performance counter
// and a thread that runs a lambda.
#pragma once

#include <functional>

#include "conformance.h"
#include "platform/win32.h"

namespace kerneltest {

using UniqueHandle = conformance::Handle;

inline UniqueHandle makeEvent(bool manualReset, bool initialState) {
  return UniqueHandle(
      CreateEventA(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr));
}

// Milliseconds since construction, from the performance counter.
class Stopwatch {
 public:
  Stopwatch() { QueryPerformanceCounter(&start_); }
  double elapsedMs() const {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
  }

 private:
  LARGE_INTEGER start_;
};

// Starts a thread (CreateThread) that runs body and returns its result as the exit code.
// The holder of the result owns the body, which must outlive the thread: join before it goes.
class LambdaThread {
 public:
  explicit LambdaThread(std::function<DWORD()> body, DWORD creationFlags = 0) : body_(std::move(body)) {
    handle_ = UniqueHandle(CreateThread(nullptr, 0, &LambdaThread::run, &body_, creationFlags, &id_));
  }
  LambdaThread(const LambdaThread&) = delete;
  LambdaThread& operator=(const LambdaThread&) = delete;
  // Lets a suspended thread run and waits for it before the body it runs goes away.
  ~LambdaThread() {
    if (!handle_) return;
    for (DWORD previous = ResumeThread(handle_.get()); previous != static_cast<DWORD>(-1) && previous > 1;) {
      previous = ResumeThread(handle_.get());
    }
    WaitForSingleObject(handle_.get(), INFINITE);
  }
  HANDLE handle() const { return handle_.get(); }
  DWORD id() const { return id_; }

 private:
  static DWORD WINAPI run(LPVOID body) { return (*static_cast<std::function<DWORD()>*>(body))(); }
  std::function<DWORD()> body_;
  UniqueHandle handle_;
  DWORD id_ = 0;
};

}  // namespace kerneltest
