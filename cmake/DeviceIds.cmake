# The device's USB identity: build settings shared by the drivers, the installer and the simulated
# device. The defaults are placeholders that belong to no real product.
set(ZELVO_USB_VID "0xFFF7" CACHE STRING "USB vendor ID of the device")
set(ZELVO_USB_PID1 "0x0A01" CACHE STRING "First USB product ID of the device")
set(ZELVO_USB_PID2 "0x0A02" CACHE STRING "Second USB product ID of the device")

function(zelvo_device_ids target)
  target_compile_definitions(${target} PRIVATE ZELVO_USB_VID=${ZELVO_USB_VID}
                             ZELVO_USB_PID1=${ZELVO_USB_PID1} ZELVO_USB_PID2=${ZELVO_USB_PID2})
endfunction()
