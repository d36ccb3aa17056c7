// A driver call that must answer: made on a thread of its own and waited for under a time limit far
// beyond any answer, so that only a hang reaches it. A call that has not answered by then never will
// and nothing can unblock it: the test fails and the process ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace zelvo::test {

inline constexpr auto callLimit = std::chrono::seconds(10);

template <typename Call>
std::invoke_result_t<Call> answerWithinLimit(const char* what, Call call) {
  using Result = std::invoke_result_t<Call>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
  std::future<Result> answer = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (answer.wait_for(callLimit) != std::future_status::ready) {
    ADD_FAILURE() << what << " waits forever";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
  return answer.get();
}

}  // namespace zelvo::test
