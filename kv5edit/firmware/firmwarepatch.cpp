/*
 * Moves the device settings between a firmware image and DeviceSettings by fixed byte offsets.
 * readDeviceSettings takes them from the entry's image; buildStream writes them into a fresh
 * working copy, adds the controller map and encodes the result. Since the image itself is not
 * changed, repeated builds do not pile up patches.
 */
#include "firmware/firmwarepatch.h"

#include "firmware/firmwarestream.h"
#include "mapping/controllermap.h"
#include "ovcore/debug.h"

namespace {

uint8_t low8(int value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

} // namespace

// Reads the common offsets for every type, so a setting that the type lacks receives whatever byte
// lies there. Only the polyphony depends on the type, as its offset does, and is 0 for the others.
void readDeviceSettings(const FirmwareEntry& entry, DeviceSettings& settings, ControllerMap& map)
{
    const auto& image = entry.image;
    settings.midiChannel = image[kOffsetMidiChannel];
    settings.noteLimitLow = image[kOffsetNoteLimitLow];
    settings.noteLimitHigh = image[kOffsetNoteLimitHigh];
    settings.startupProgram = image[kOffsetStartupProgram];
    settings.modulationStart = image[kOffsetModulationStart];
    settings.defaultTempo = tempoIndex(image[kOffsetDefaultTempo]);
    if (entry.type == 4 || entry.type == 5)
        settings.polyphony = image[kOffsetPolyphony256];
    else if (entry.type == 3)
        settings.polyphony = image[kOffsetPolyphony];
    else
        settings.polyphony = 0;

    if (entry.hasImage())
        map.loadFromImage(entry.type, entry.image);
    else
        map.loadFromImage(entry.type, {});
}

bool buildStream(FirmwareEntry* entry, int speedMode, const DeviceSettings& settings,
                 const ControllerMap& map)
{
    // Returns before anything is touched, so an existing stream stays usable.
    if (entry == nullptr || !entry->hasImage())
        return false;
    auto& copy = entry->workingCopy;
    copy = entry->image;
    entry->workingCopySize = entry->imageSize;
    const int type = entry->type;

    // Type 0 stores no device settings; its bytes at these offsets stay as in the image.
    if (type != 0) {
        copy[kOffsetMidiChannel] = low8(settings.midiChannel);
        copy[kOffsetNoteLimitLow] = low8(settings.noteLimitLow);
        copy[kOffsetNoteLimitHigh] = low8(settings.noteLimitHigh);
        copy[kOffsetStartupProgram] = low8(settings.startupProgram);
    }
    if (type == 4 || type == 5) {
        copy[kOffsetModulationStart] = low8(settings.modulationStart);
        Debug::print("MIDI_FIRMWARE_OFFSET_POLYMODE_256:%d from %02X to %02X\n",
                     kOffsetPolyphony256, copy[kOffsetPolyphony256], low8(settings.polyphony));
        copy[kOffsetPolyphony256] = low8(settings.polyphony);
    }
    if (type == 2 || type == 3 || type == 6)
        copy[kOffsetDefaultTempo] = tempoCode(settings.defaultTempo);
    if (type == 3) {
        Debug::print("MIDI_FIRMWARE_OFFSET_POLYMODE:%d from %02X to %02X\n", kOffsetPolyphony,
                     copy[kOffsetPolyphony], low8(settings.polyphony));
        copy[kOffsetPolyphony] = low8(settings.polyphony);
    }
    // Types without a map, and a map loaded for the other family, leave the copy as it is.
    (void)map.writeToImage(type, copy);

    // Encoding comes last, as it must see the settings and the map in the copy.
    entry->streamLength = encodeFirmwareStream(copy, speedMode, entry->stream);
    return true;
}
