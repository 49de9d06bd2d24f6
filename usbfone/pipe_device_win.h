// The virtual handset's access: the same table of operations as the HID
// device's, over the named pipe a virtual handset serves. Opening connects
// to the pipe and takes the handset's report lengths from its hello; reads
// take its input reports, feature reports are written to it. The ids the
// worker asks for do not matter: whatever handset serves the pipe is taken.
#pragma once

#include <string>

#include "usbfone/hid_device_win.h"

namespace usbfone {

// A new interface over the pipe of that name, or null when memory ran out.
HidDeviceInterface* CreatePipeDeviceInterface(const std::string& pipeName);

// The pipe the environment asks for (USBFONE_HANDSET=virtual, the name in
// USBFONE_HANDSET_PIPE or the default), or empty: the HID handset.
std::string VirtualHandsetPipe();

}  // namespace usbfone
