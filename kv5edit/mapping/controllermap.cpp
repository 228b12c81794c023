/*
 * Keeps one function code per MIDI controller, together with the function table and image offset
 * of the firmware type last given to loadFromImage. That call comes first: until it has selected a
 * table, edits, byte loads and image writes are refused. Codes from outside are checked against
 * the table by findCode, except those read from an image or put back by restoreEntries, which are
 * taken as they are.
 */
#include "mapping/controllermap.h"

#include "ovcore/corestring.h"

namespace {

int countRows(const ControllerFunction* table)
{
    // The end is known by the null name and not by the code; a null table counts as empty.
    int n = 0;
    if (table != nullptr)
        while (table[n].name != nullptr)
            ++n;
    return n;
}

bool isController(int controller)
{
    return controller >= 0 && controller < ControllerMap::kEntryCount;
}

} // namespace

ControllerMap::ControllerMap()
{
    // Zero would be a possible byte, so an empty entry is -1, which no byte equals.
    mEntries.fill(kNoCode);
}

void ControllerMap::loadFromImage(int firmwareType, std::span<const uint8_t> image)
{
    mTable = functionTableForType(firmwareType);
    mRowCount = countRows(mTable);
    mImageOffset = mapOffsetForType(firmwareType);
    // Emptied before the size check, so that a short image leaves no codes of the previous
    // firmware behind. The table stays selected and the empty map can still be edited.
    mEntries.fill(kNoCode);
    // For the general family the image must reach 5504 + 128 = 5632 bytes.
    if (mTable == nullptr || image.size() < static_cast<size_t>(mImageOffset) + kEntryCount)
        return;
    for (int n = 0; n < kEntryCount; ++n)
        mEntries[n] = image[static_cast<size_t>(mImageOffset + n)];
}

void ControllerMap::copyToBytes(std::span<uint8_t> destination) const
{
    if (destination.size() < static_cast<size_t>(kEntryCount))
        return;
    for (int n = 0; n < kEntryCount; ++n)
        destination[static_cast<size_t>(n)] = static_cast<uint8_t>(mEntries[n] & 0xFF);
}

std::array<uint8_t, ControllerMap::kEntryCount> ControllerMap::bytes() const
{
    std::array<uint8_t, kEntryCount> result{};
    copyToBytes(result);
    return result;
}

bool ControllerMap::writeToImage(int firmwareType, std::span<uint8_t> image) const
{
    // Both the type and the map's own table must agree, so that a map read from one family
    // never lands in an image of the other.
    bool general = (firmwareType == 2 || firmwareType == 3 || firmwareType == 6)
                   && mTable == kGeneralFunctionTable && mImageOffset == kGeneralMapOffset;
    // Types of one family share table and offset, so a map loaded for type 4 may be written to
    // type 5.
    bool speech = (firmwareType == 4 || firmwareType == 5) && mTable == kSpeechFunctionTable
                  && mImageOffset == kSpeechMapOffset;
    if (!general && !speech)
        return false;
    if (image.size() < static_cast<size_t>(mImageOffset) + kEntryCount)
        return false;
    copyToBytes(image.subspan(static_cast<size_t>(mImageOffset), kEntryCount));
    return true;
}

bool ControllerMap::loadFromBytes(std::span<const uint8_t> bytes)
{
    if (mTable == nullptr || bytes.size() != static_cast<size_t>(kEntryCount))
        return false;
    // Unshifted codes are tried first, and this order decides when both fit: in the general table
    // 0x23 stays "Out Volume" although 0x24 is a code too. A byte 0x3B fits only with shift 1, as
    // 0x3C.
    for (int shift : {0, 1}) {
        bool allCodes = true;
        for (uint8_t byte : bytes)
            if (findCode(byte + shift) == nullptr) {
                allCodes = false;
                break;
            }
        // Entries change only after all bytes have passed, so a refused load leaves the map as it
        // was.
        if (allCodes) {
            for (int n = 0; n < kEntryCount; ++n)
                mEntries[n] = bytes[static_cast<size_t>(n)] + shift;
            return true;
        }
    }
    return false;
}

bool ControllerMap::setEntryCode(int controller, int code)
{
    if (mTable == nullptr || !isController(controller) || findCode(code) == nullptr)
        return false;
    mEntries[controller] = code;
    return true;
}

bool ControllerMap::setEntryFromRow(int controller, int position)
{
    const ControllerFunction* row = rowAt(position);
    if (row == nullptr || !isController(controller))
        return false;
    mEntries[controller] = row->code;
    return true;
}

const ControllerFunction* ControllerMap::rowAt(int position) const
{
    // mRowCount leaves out the closing row, so its null name is never handed out.
    if (mTable == nullptr || position < 0 || position >= mRowCount)
        return nullptr;
    return &mTable[position];
}

const ControllerFunction* ControllerMap::entryRow(int controller) const
{
    if (!isController(controller))
        return nullptr;
    return findCode(mEntries[controller]);
}

const char* ControllerMap::functionName(int code) const
{
    const ControllerFunction* row = findCode(code);
    return row != nullptr ? row->name : "N/A";
}

bool ControllerMap::entryText(int controller, std::span<char, kEntryTextSize> buffer) const
{
    // A bad controller number leaves the buffer untouched, while a missing table below writes "-";
    // both return false.
    if (!isController(controller))
        return false;
    if (mTable == nullptr) {
        Core::copyText(buffer.data(), "-", static_cast<int>(buffer.size()));
        return false;
    }
    // Controller 7 with code 0x23 in the general table gives "  7 Out Volume"; a code without a
    // row shows as "N/A".
    Core::formatToBuffer(buffer.data(), buffer.size(), "%3d %s", controller,
                         functionName(mEntries[controller]));
    return true;
}

int32_t ControllerMap::entry(int controller) const
{
    return isController(controller) ? mEntries[controller] : kNoCode;
}

const ControllerFunction* ControllerMap::findCode(int code) const
{
    // Without a table mRowCount is 0, so the null pointer is never read.
    for (int n = 0; n < mRowCount; ++n)
        if (mTable[n].code == code)
            return &mTable[n];
    return nullptr;
}
