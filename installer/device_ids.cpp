#include "installer/device_ids.h"

namespace installer {

const DeviceIdEntry DeviceIdTable[] = {
    {ZELVO_USB_VID, ZELVO_USB_PID1, 1},
    {ZELVO_USB_VID, ZELVO_USB_PID2, 1},
    {0, 0, 0},
};

}  // namespace installer
