#pragma once
// The editor's copy of the firmware's controller table: byte n of the table holds the code of
// the instrument function that MIDI controller n drives.
#include "mapping/functiontables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

class ControllerMap
{
public:
    static constexpr int kEntryCount = kControllerCount;
    static constexpr int kNoCode = -1;
    static constexpr size_t kEntryTextSize = 32;

    ControllerMap();

    // Selects the table and offset of the firmware type and empties the map; then takes the
    // 128 map bytes from the image as they are, when an image is given and the type has a
    // map. An image too short to hold the map counts as no image.
    void loadFromImage(int firmwareType, std::span<const uint8_t> image);
    // The low 8 bits of every entry (no code gives 0xFF); nothing when the destination is
    // shorter than 128 bytes.
    void copyToBytes(std::span<uint8_t> destination) const;
    [[nodiscard]] std::array<uint8_t, kEntryCount> bytes() const;
    // Writes only into an image of the family the map was loaded for, and only when the
    // image holds the map's place.
    [[nodiscard]] bool writeToImage(int firmwareType, std::span<uint8_t> image) const;
    // All 128 bytes as codes, or all of them plus one, or nothing at all.
    [[nodiscard]] bool loadFromBytes(std::span<const uint8_t> bytes);

    [[nodiscard]] bool setEntryCode(int controller, int code);
    [[nodiscard]] bool setEntryFromRow(int controller, int position);

    const ControllerFunction* rowAt(int position) const;
    int rowCount() const { return mRowCount; }
    const ControllerFunction* entryRow(int controller) const;
    const char* functionName(int code) const;
    // "%3d %s" of the controller number and its function name, cut to the buffer.
    bool entryText(int controller, std::span<char, kEntryTextSize> buffer) const;

    const ControllerFunction* table() const { return mTable; }
    // All 128 entries (kNoCode where a controller has none), to keep and give back: the undo
    // history of the mapping page.
    const std::array<int32_t, kEntryCount>& entries() const { return mEntries; }
    void restoreEntries(const std::array<int32_t, kEntryCount>& entries) { mEntries = entries; }
    int32_t imageOffset() const { return mImageOffset; }
    int32_t entry(int controller) const;

private:
    const ControllerFunction* findCode(int code) const;

    const ControllerFunction* mTable = nullptr;
    int mRowCount = 0;
    int32_t mImageOffset = 0;
    std::array<int32_t, kEntryCount> mEntries{};
};
