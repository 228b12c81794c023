#pragma once
// What the real-kernel rig hands back: the wire as the capture helper read it, the logs of
// the soft synths and the scenario's notes, and the functions that turn them into messages.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rig {

// One read() of the raw device: when it returned (CLOCK_MONOTONIC) and what it got.
struct Read
{
    uint64_t ns = 0;
    std::vector<uint8_t> bytes;
};

// One MIDI message at the wire, with the stamps of the reads its first and last byte came in.
struct Message
{
    uint64_t first = 0;
    uint64_t last = 0;
    std::vector<uint8_t> bytes;
};

inline std::vector<Read> readCapture(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Read> reads;
    for (;;) {
        uint64_t ns = 0;
        uint32_t length = 0;
        if (!in.read(reinterpret_cast<char*>(&ns), 8) || !in.read(reinterpret_cast<char*>(&length), 4))
            break;
        Read read;
        read.ns = ns;
        read.bytes.resize(length);
        if (!in.read(reinterpret_cast<char*>(read.bytes.data()), length))
            break;
        reads.push_back(std::move(read));
    }
    return reads;
}

// Bytes a channel message of this status carries after it.
inline int dataLength(uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        return status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3) ? 1 : 0;
    default:
        return 2;
    }
}

// The messages of a byte stream as a receiver parses them: running status is followed,
// real-time bytes stand alone wherever they come (inside a system-exclusive message too),
// and a system-exclusive message runs from 0xF0 to 0xF7.
inline std::vector<Message> parse(const std::vector<Read>& reads)
{
    std::vector<Message> out;
    Message current;
    bool inSysEx = false;
    uint8_t running = 0;
    int missing = 0;
    for (const Read& read : reads) {
        for (const uint8_t byte : read.bytes) {
            if (byte >= 0xF8) {
                out.push_back({read.ns, read.ns, {byte}});
                continue;
            }
            if (inSysEx) {
                if (byte < 0x80 || byte == 0xF7) {
                    current.bytes.push_back(byte);
                    current.last = read.ns;
                    if (byte == 0xF7) {
                        out.push_back(current);
                        inSysEx = false;
                    }
                    continue;
                }
                out.push_back(current); // cut short by a status byte
                inSysEx = false;
            }
            if (byte == 0xF0) {
                current = {read.ns, read.ns, {byte}};
                inSysEx = true;
                running = 0;
                continue;
            }
            if (byte >= 0x80) {
                running = byte < 0xF0 ? byte : 0;
                current = {read.ns, read.ns, {byte}};
                missing = dataLength(byte);
                if (missing == 0)
                    out.push_back(current);
                continue;
            }
            if (missing == 0) {
                if (running == 0)
                    continue; // a stray data byte
                current = {read.ns, read.ns, {running}};
                missing = dataLength(running);
            }
            current.bytes.push_back(byte);
            current.last = read.ns;
            if (--missing == 0)
                out.push_back(current);
        }
    }
    return out;
}

inline std::vector<Message> messagesOf(const std::filesystem::path& capture)
{
    return parse(readCapture(capture));
}

inline std::string hex(const std::vector<uint8_t>& bytes, size_t limit = 16)
{
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        static const char* digits = "0123456789abcdef";
        if (i > 0)
            out << ' ';
        out << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
    }
    if (bytes.size() > limit)
        out << " ... (" << bytes.size() << " bytes)";
    return out.str();
}

// The first message equal to bytes, or nullptr.
inline const Message* find(const std::vector<Message>& messages, const std::vector<uint8_t>& bytes,
                           uint64_t after = 0)
{
    for (const Message& m : messages)
        if (m.first >= after && m.bytes == bytes)
            return &m;
    return nullptr;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The scenario's notes ("KEY VALUE" lines), the last value of each key.
inline std::map<std::string, std::string> notes(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> out;
    for (const std::string& line : lines(readText(dir / "notes"))) {
        const auto space = line.find(' ');
        if (space != std::string::npos)
            out[line.substr(0, space)] = line.substr(space + 1);
    }
    return out;
}

// The keyboard's sends: label -> the stamp before its write().
inline std::map<std::string, uint64_t> sends(const std::filesystem::path& dir)
{
    std::map<std::string, uint64_t> out;
    for (const std::string& line : lines(readText(dir / "sends"))) {
        std::istringstream in(line);
        std::string label;
        std::string word;
        uint64_t first = 0;
        if (in >> label >> word >> first && word == "SENT")
            out[label] = first;
    }
    return out;
}

} // namespace rig
