// A second client process on the same machine: opens an exclusive event-driven stream on the
// package device's render endpoint and reports the answer in its exit code.
//   endpoint_exclusive_peer try          exit 0: Initialize succeeded (the stream is released)
//                                        exit 1: AUDCLNT_E_DEVICE_IN_USE
//   endpoint_exclusive_peer die-holding  on success ends the process at once, still holding the
//                                        stream, with exit code 0; exit 1 as above
// Any other failure gives exit codes from 2.
#include <cstring>

#include "tests/endpoint/endpoint_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool dieHolding = std::strcmp(argv[1], "die-holding") == 0;
  if (!dieHolding && std::strcmp(argv[1], "try") != 0) return 2;
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return 3;
  zelvo::host::ComPtr<IAudioClient> client;
  const HRESULT result = endpointtest::openExclusiveStream(client);
  if (result == AUDCLNT_E_DEVICE_IN_USE) return 1;
  if (FAILED(result)) return 4;
  if (dieHolding) (void)TerminateProcess(GetCurrentProcess(), 0);  // nothing is released
  return dieHolding ? 5 : 0;
}
