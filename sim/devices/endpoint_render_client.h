// The simulated endpoint's IAudioRenderClient: the client's side of the endpoint buffer. It holds a
// reference to its audio client, whose stream it serves, as the system's render clients do.
#pragma once

#include "sim/devices/endpoint_com.h"
#include "sim/devices/endpoint_stream.h"

namespace zw::sim::endpoint {

class RenderClient : public ComObject<IAudioRenderClient> {
 public:
  RenderClient(IAudioClient* owner, Stream& stream) : owner(owner), stream(stream) { owner->AddRef(); }
  ~RenderClient() override { owner->Release(); }

  HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 framesRequested, BYTE** data) override {
    return stream.getBuffer(framesRequested, data);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 framesWritten, DWORD flags) override {
    return stream.releaseBuffer(framesWritten, flags);
  }

 private:
  IAudioClient* const owner;
  Stream& stream;
};

}  // namespace zw::sim::endpoint
