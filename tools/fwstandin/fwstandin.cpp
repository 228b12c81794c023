// Writes the stand-in firmware images that the editor carries in place of the instrument's
// own firmware, which is not ours to ship. Each image has the size, the device-settings bytes
// and (where the firmware has one) the controller map of the real thing, so that every page
// of the editor works on it; the rest is erased-flash filler and a marker saying what it is.
//
//   kv5_fwstandin OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/<resource name>.bin for each catalogue row and
// OUTPUT_FOLDER/standinimages.cpp with the same bytes as C++ arrays.
#include "firmware/firmwarelayout.h"
#include "mapping/functiontables.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Image = std::array<uint8_t, kFirmwareImageSize>;

// The sound program's controllers, with the function each drives: the numbers the sound page
// sends and the further numbers it takes from a keyboard. Every other controller is
// unassigned, so the map shows nothing the sound program does not use. A name that a family's
// table lacks leaves the controller unassigned there.
struct DefaultAssignment
{
    int controller;
    const char* function;
};

constexpr DefaultAssignment kDefaultAssignments[] = {
    {3, "Waveform/Submode Select"},
    {5, "Portamento Time"},
    {7, "Out Volume"},
    {10, "PWM 1 & 2"},
    {14, "Filter Cutoff - Analog"},
    {15, "Filter Resonance - Digital"},
    {16, "ADSR Release"},
    {17, "ADSR Attack"},
    {18, "Digital Filter Cutoff"},
    {19, "ADSR Decay"},
    {20, "OSC Volume (Pre Filter)"},
    {21, "ADSR Sustain"},
    {22, "DC Offset Filter"},
    {23, "PWM 2"},
    {24, "Waveform/Submode (1-4)"},
    {25, "PWM 1"},
    {26, "Dual/Detune (on/off)"},
    {27, "Dual/Octave (on/off)"},
    {28, "Filter Type - Digital"},
    {29, "Filter Link ADSR (on/off)"},
    {30, "Key Off Attack (on/off)"},
    {31, "Modulation Wheel Mode"},
    {65, "Portamento (on/off)"},
    {70, "Filter Cutoff - Analog"},
    {71, "Filter Resonance - Digital"},
    {72, "ADSR Release"},
    {73, "ADSR Attack"},
    {74, "Digital Filter Cutoff"},
    {75, "Waveform/Submode (1-4)"},
    {76, "PWM 1"},
    {77, "Dual/Detune (on/off)"},
    {78, "Dual/Octave (on/off)"},
    {79, "Filter Type - Digital"},
    {80, "Filter Link ADSR (on/off)"},
    {81, "Key Off Attack (on/off)"},
    {82, "Modulation Wheel Mode"},
    {83, "DC Offset Wave (on/off)"},
    {85, "LFO PWM Mod. (on/off)"},
    {86, "LFO Pitch Mod. (on/off)"},
    {87, "LFO Filter Mod. (on/off)"},
    {88, "LFO Amp Mod. (on/off)"},
    {89, "Note Priority / Aftertouch"},
    {91, "ADSR Decay"},
    {92, "OSC Volume (Pre Filter)"},
    {93, "ADSR Sustain"},
    {94, "DC Offset Filter"},
    {95, "PWM 2"},
    {126, "Monophonic On"},
    {127, "Polyphonic On"},
};

int codeOf(const ControllerFunction* table, const char* name)
{
    for (int n = 0; table[n].name != nullptr; ++n)
        if (std::strcmp(table[n].name, name) == 0)
            return table[n].code;
    return -1;
}

Image makeImage(int type)
{
    Image image;
    image.fill(0xFF);
    const FirmwareCatalogueRow& row = kFirmwareCatalogue[type];

    std::string marker = std::string(kStandInMarker) + " - " + row.resourceName + " - "
                         + row.displayName;
    std::memcpy(image.data() + kStandInMarkerOffset, marker.c_str(), marker.size() + 1);

    if (row.hasDeviceSettings) {
        image[kOffsetStartupProgram] = 0;
        image[kOffsetMidiChannel] = 0;
        image[kOffsetNoteLimitHigh] = 127;
        image[kOffsetNoteLimitLow] = 0;
    }
    if (row.hasModulationStart)
        image[kOffsetModulationStart] = 46;
    if (row.polyphonyOffset >= 0)
        image[static_cast<size_t>(row.polyphonyOffset)] = 0x00; // polyphony off
    if (row.tempoOffset >= 0)
        image[static_cast<size_t>(row.tempoOffset)] = 64; // 152.6 bpm

    const ControllerFunction* table = functionTableForType(type);
    if (table != nullptr) {
        int offset = mapOffsetForType(type);
        int unassigned = codeOf(table, "-");
        for (int n = 0; n < kControllerCount; ++n)
            image[static_cast<size_t>(offset + n)] = static_cast<uint8_t>(unassigned);
        for (const DefaultAssignment& assignment : kDefaultAssignments) {
            int code = codeOf(table, assignment.function);
            if (code >= 0)
                image[static_cast<size_t>(offset + assignment.controller)] =
                    static_cast<uint8_t>(code);
        }
    }
    return image;
}

bool writeBinary(const std::string& path, const Image& image)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && ok;
}

bool writeSource(const std::string& path, const std::array<Image, kFirmwareTypeCount>& images)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "// Generated by kv5_fwstandin; do not edit.\n"
                       "#include \"resources/standinimages.h\"\n\nnamespace {\n");
    for (int type = 0; type < kFirmwareTypeCount; ++type) {
        std::fprintf(file, "\nconst uint8_t kImage%d[%d] = {", type, kFirmwareImageSize);
        for (int n = 0; n < kFirmwareImageSize; ++n)
            std::fprintf(file, "%s0x%02X,", n % 16 == 0 ? "\n    " : " ", images[type][n]);
        std::fprintf(file, "\n};\n");
    }
    std::fprintf(file, "\nconst StandInImage kImages[] = {\n");
    for (int type = 0; type < kFirmwareTypeCount; ++type)
        std::fprintf(file, "    {\"%s\", std::span<const uint8_t>(kImage%d)},\n",
                     kFirmwareCatalogue[type].resourceName, type);
    std::fprintf(file, "};\n\n} // namespace\n\n"
                       "std::span<const StandInImage> standInImages()\n{\n"
                       "    return kImages;\n}\n");
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    std::array<Image, kFirmwareTypeCount> images;
    for (int type = 0; type < kFirmwareTypeCount; ++type) {
        images[type] = makeImage(type);
        std::string path = folder + "/" + kFirmwareCatalogue[type].resourceName + ".bin";
        if (!writeBinary(path, images[type])) {
            std::fprintf(stderr, "kv5_fwstandin: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::string source = folder + "/standinimages.cpp";
    if (!writeSource(source, images)) {
        std::fprintf(stderr, "kv5_fwstandin: cannot write %s\n", source.c_str());
        return 1;
    }
    return 0;
}
