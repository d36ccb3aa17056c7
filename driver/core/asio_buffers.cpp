#include "driver/core/asio_sample.h"
