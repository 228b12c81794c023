#pragma once
// The contents of the instrument's 32 factory programs, as packed in its firmware. Three
// banks exist; the firmware type of the selected image chooses one.
#include <array>
#include <cstdint>
#include <string_view>

class KV5Data;

inline constexpr int kFactoryPresetCount = 32;

struct FactoryPreset
{
    std::array<uint8_t, 10> head{}; // bytes B0 to B9
    std::string_view name;          // ours; the instrument knows no names
    std::array<uint8_t, 6> tail{};  // bytes B10 to B15

    [[nodiscard]] uint8_t byte(int i) const
    {
        return i < 10 ? head.at(static_cast<size_t>(i)) : tail.at(static_cast<size_t>(i - 10));
    }
};

// The preset of the bank for firmware type 0..6 at index 0..31. Anything else gives an
// all-zero preset and false.
[[nodiscard]] bool getFactoryPreset(int firmwareType, int index, FactoryPreset& out);

// Sets all 27 parameters of program from the preset's bytes; all become known.
void decodeFactoryPreset(const FactoryPreset& preset, KV5Data& program);
