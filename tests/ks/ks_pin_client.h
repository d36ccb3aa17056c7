// A client of the simulated KS pin that talks to it with raw requests, so that tests can make the
// mistakes a driver might make: the package device's filter opened by its path, one render pin
// created on it, its states set and its packets queued by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace zelvo::test {

// An event or file handle, closed with the holder.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset(HANDLE next = nullptr);
  HANDLE get() const { return handle; }
  bool valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle;
};

// The connection request of a stereo 16-bit pin at rate through the standard interface and medium.
struct PinConnection {
  KSPIN_CONNECT connect;
  KSDATAFORMAT dataFormat;
  WAVEFORMATEXTENSIBLE wave;
};
PinConnection standardConnection(DWORD rate);

// One write-stream request and its block.
struct ClientPacket {
  std::vector<BYTE> block;
  KSSTREAM_HEADER header{};
  OVERLAPPED overlapped{};
  OwnedHandle event{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
};

class KsPinClient {
 public:
  // Opens the package device's filter; the test fails when it cannot.
  KsPinClient();
  // A get request of property id in set on the filter itself, waited for, into value (its size is
  // the room given); the Win32 error it ends with.
  DWORD filterProperty(const GUID& set, ULONG id, std::vector<BYTE>& value);
  // KsCreatePin's result for the request; on success the pin is held.
  DWORD createPin(PinConnection request);
  // A KSPROPERTY_CONNECTION_STATE set request, waited for; the Win32 error it ends with.
  DWORD setState(KSSTATE state);
  KSSTATE state();
  // Walks the pin up from STOP to RUN or down from RUN to STOP, one step at a time.
  void run();
  void stop();
  // Queues packet (its header set up for the whole block); ERROR_IO_PENDING when it was taken.
  DWORD queue(ClientPacket& packet);
  void closePin() { pin.reset(); }
  HANDLE pinHandle() const { return pin.get(); }

 private:
  OwnedHandle filter;
  OwnedHandle pin;
};

// Packets of frames stereo 16-bit frames, every byte of packet k equal to the fill k + 1.
std::vector<ClientPacket> numberedPackets(std::size_t count, std::size_t frames);

}  // namespace zelvo::test
