// Reading a requesting process's memory, for the pointers inside METHOD_NEITHER buffers (wine copies
// the buffers into the driver's process; what they point to stays in the caller's).
#pragma once

#include "sim/kernel/kernel.h"

namespace zw::sim::kernel {

// A handle to the calling process for reading; opened during a request's dispatch, where the
// current process is the caller's.
class CallerProcess {
 public:
  // Opens the current process (the requester); false when it cannot be opened for reading.
  bool open();
  void close();
  // Copies bytes from address in the caller's process; false unless all of them were read.
  bool read(uint64_t address, void* to, SIZE_T bytes) const;
  HANDLE processId() const { return id; }

 private:
  HANDLE process = nullptr;
  HANDLE id = nullptr;
};

}  // namespace zw::sim::kernel
