// Releasing the endpoint references a list owns.
#pragma once

#include "backend_records.h"

inline void releaseEndpointList(EndpointList& list) {
  for (IMMDevice*& endpoint : list.endpoints) {
    if (endpoint != nullptr) (void)endpoint->Release();  // the count left is of no interest
    endpoint = nullptr;
  }
  list.count = 0;
}
