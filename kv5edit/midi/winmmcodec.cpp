/*
 * Turns what winmm gives into what the lane and the editor use, with no state kept between calls.
 * Device names go from UTF-16 to UTF-8 and are numbered where they repeat; identities build on
 * that list and fall back to it for a device without an interface. Both lists hold one entry per
 * name given, in the same order, so an index stays the device's number. The rest unpacks short
 * messages, frames a lane pass and picks out the results that mean a lost device.
 */
#include "midi/winmmcodec.h"

#include "midi/midimessage.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace {

// One code point becomes one to four bytes: U+00E9 gives C3 (0xC0 | 3) and A9 (0x80 | 0x29). The
// caller joins or replaces surrogates first, so none arrives here and the largest code is
// 0x10FFFF.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string winMmUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits above the first 0x10000 codes: D83C DFB5 gives 0x10000 +
            // 0xF000 + 0x3B5 = U+1F3B5. The second half is used up here, hence the extra step of
            // i.
            appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) +
                                (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::vector<std::string> winMmListedNames(const std::vector<std::u16string>& names)
{
    std::vector<std::string> plain;
    plain.reserve(names.size());
    for (const std::u16string& name : names) {
        plain.push_back(winMmUtf8(name));
    }
    // A number that another device's own name carries already is passed over.
    std::set<std::string> taken(plain.begin(), plain.end());
    std::map<std::string, int> last;
    std::vector<std::string> listed;
    listed.reserve(names.size());
    for (const std::string& name : plain) {
        // A reference into the map, so a number skipped below stays skipped for the next twin.
        // With "A", "A #2", "A", the third entry tries "A #2", finds it taken and becomes "A #3".
        int& number = last[name];
        if (number++ == 0) {
            listed.push_back(name);
            continue;
        }
        std::string numbered = name + " #" + std::to_string(number);
        while (taken.count(numbered) != 0) {
            numbered = name + " #" + std::to_string(++number);
        }
        taken.insert(numbered);
        listed.push_back(std::move(numbered));
    }
    return listed;
}

std::vector<std::string> winMmIdentities(const std::vector<std::u16string>& names,
                                         const std::vector<std::u16string>& interfaces)
{
    const std::vector<std::string> listed = winMmListedNames(names);
    std::vector<std::string> identities;
    identities.reserve(names.size());
    std::map<std::pair<std::u16string, std::u16string>, int> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string interface = i < interfaces.size() ? interfaces[i] : std::u16string();
        if (interface.empty()) {
            identities.push_back(listed[i]);
            continue;
        }
        // Counted from 0 per interface and name: two ports "A" on interface X become "X|A|0" and
        // "X|A|1".
        const int place = seen[{interface, names[i]}]++;
        identities.push_back(winMmUtf8(interface) + '|' + winMmUtf8(names[i]) + '|' +
                             std::to_string(place));
    }
    return identities;
}

WinMmShortMessage winMmUnpack(uint32_t packed)
{
    WinMmShortMessage message;
    const uint8_t status = static_cast<uint8_t>(packed & 0xFF);
    message.bytes = {status, static_cast<uint8_t>((packed >> 8) & 0x7F),
                     static_cast<uint8_t>((packed >> 16) & 0x7F)};
    // Without a status byte the length stays 0, which tells the caller to drop the word; the bytes
    // are filled in all the same.
    if (status < 0x80) {
        return message;
    }
    switch (status) {
    case 0xF0: // system exclusive comes as long data
    case 0xF4:
    case 0xF5:
    case 0xF7:
    case 0xF9:
    case 0xFD:
        return message;
    default:
        break;
    }
    message.length = static_cast<uint8_t>(1 + dataBytesOfStatus(status));
    return message;
}

LaneCycle winMmLaneCycle(uint64_t steadyMicroseconds)
{
    LaneCycle cycle;
    cycle.start = steadyMicroseconds;
    cycle.length = 1;
    cycle.unitsPerSecond = 1'000'000;
    cycle.startMicroseconds = steadyMicroseconds;
    cycle.period = kWinMmPassMicroseconds;
    return cycle;
}

bool winMmDeviceWent(WinMmResult result)
{
    return result == kWinMmNoDriver || result == kWinMmInvalidHandle || result == kWinMmBadDeviceId;
}
