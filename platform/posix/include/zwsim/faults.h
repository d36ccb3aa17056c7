// Fault switches of the layer: a Windows function made to fail as Windows fails it when the system
// runs out of memory, after a given number of further calls have succeeded. Tests use them to show
// that a program gives back everything when an allocation or a thread creation fails. One switch per
// function for the whole process, as the resources it stands for are the process's. Used by tests,
// never by product code.
#pragma once

#include <cstddef>

#include "zwsim/machine.h"

namespace zw::faults {

enum class Call {
  heapAlloc,     // HeapAlloc (and LocalAlloc, which allocates through it) gives null
  createThread,  // CreateThread gives null with ERROR_NOT_ENOUGH_MEMORY
};

// From now on the next `succeeding` calls of the function succeed and every later one fails, until
// the switch is cleared. Setting a switch starts its count of refusals anew.
ZW_EXPORT void failAfter(Call call, std::size_t succeeding);
// The function succeeds again.
ZW_EXPORT void clear(Call call);
// The calls the switch has refused since it was last set.
ZW_EXPORT std::size_t refusals(Call call);

// Clears the switch when it goes out of scope, so a failing test leaves the process working.
class ScopedFault {
 public:
  ScopedFault(Call call, std::size_t succeeding) : call_(call) { failAfter(call, succeeding); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
  ~ScopedFault() { clear(call_); }
  std::size_t refusals() const { return faults::refusals(call_); }

 private:
  Call call_;
};

}  // namespace zw::faults
