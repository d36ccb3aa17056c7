// A second client process on the same machine: opens an exclusive event-driven stream on the
// package device's render endpoint and reports the answer in its exit code.
//   endpoint_exclusive_peer try          exit 0: Initialize succeeded (the stream is released)
//                                        exit 1: AUDCLNT_E_DEVICE_IN_USE
//   endpoint_exclusive_peer die-holding  on success ends the process at once, still holding the
//                                        stream, with exit code 0; exit 1 as above
// Any other failure gives exit codes from 2.
#include <cstring>

#include "tests/endpoint/endpoint_fixture.h"

namespace {

HRESULT openExclusive(zelvo::host::ComPtr<IAudioClient>& client) {
  zelvo::host::ComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT result = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IMMDeviceEnumerator, enumerator.put());
  if (FAILED(result)) return result;
  zelvo::host::ComPtr<IMMDevice> device;
  result =
      enumerator->GetDefaultAudioEndpoint(eRender, eConsole, reinterpret_cast<IMMDevice**>(device.put()));
  if (FAILED(result)) return result;
  result = device->Activate(IID_IAudioClient, CLSCTX_INPROC_SERVER, nullptr, client.put());
  if (FAILED(result)) return result;
  const WAVEFORMATEXTENSIBLE format = endpointtest::pcmFormat(48000, 32, 32, 2);
  const REFERENCE_TIME duration = endpointtest::durationOf(480, 48000);
  return client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, duration,
                            duration, &format.Format, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const bool dieHolding = std::strcmp(argv[1], "die-holding") == 0;
  if (!dieHolding && std::strcmp(argv[1], "try") != 0) return 2;
  zelvo::host::ComApartment apartment;
  if (FAILED(apartment.status())) return 3;
  zelvo::host::ComPtr<IAudioClient> client;
  const HRESULT result = openExclusive(client);
  if (result == AUDCLNT_E_DEVICE_IN_USE) return 1;
  if (FAILED(result)) return 4;
  if (dieHolding) (void)TerminateProcess(GetCurrentProcess(), 0);  // nothing is released
  return dieHolding ? 5 : 0;
}
