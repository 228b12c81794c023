#pragma once
// Reading the device settings out of a firmware image, and patching them and the controller
// map into the working copy that is packed into the stream.
#include "firmware/devicesettings.h"
#include "firmware/firmwareentry.h"

class ControllerMap;

// Takes the settings from the image as shipped (not from the working copy), whatever the
// type's flags say, then loads the controller map from the same image.
void readDeviceSettings(const FirmwareEntry& entry, DeviceSettings& settings, ControllerMap& map);

// Rebuilds the working copy from the image with the settings and the map patched in, and the
// stream from the working copy. Nothing happens without an entry or for an entry without an
// image (a dropped stream keeps the stream it was read with).
bool buildStream(FirmwareEntry* entry, int speedMode, const DeviceSettings& settings,
                 const ControllerMap& map);
