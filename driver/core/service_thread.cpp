// The service thread.
#include "driver/core/service_thread.h"

#include "driver/core/asio_sample.h"

void serviceThreadMain(CAsioSample& driver) {
  constexpr DWORD eventCount = sizeof(driver.serviceEvents) / sizeof(driver.serviceEvents[0]);
  for (;;) {
    const DWORD result = WaitForMultipleObjects(eventCount, driver.serviceEvents, FALSE, INFINITE);
    if (result == WAIT_OBJECT_0 || result == WAIT_FAILED) return;
  }
}

DWORD WINAPI serviceThreadEntry(LPVOID driver) {
  if (driver != nullptr) serviceThreadMain(*static_cast<CAsioSample*>(driver));
  return 0;
}
