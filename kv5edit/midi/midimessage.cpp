/*
 * Classifies status bytes and converts short messages between separate integers, wire bytes and
 * one packed integer. Both conversions rely on dataBytesOfStatus, so a status it rejects with -1
 * gives length 0 when encoding and 0 when packing.
 */
#include "midi/midimessage.h"

int dataBytesOfStatus(int status)
{
    if (status < 0x80 || status > 0xFF) {
        return -1;
    }
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 1;
    case 0xF0:
        break;
    default:
        return 2;
    }
    switch (status) {
    case 0xF0:
    case 0xF7:
        return -1;
    case 0xF1:
    case 0xF3:
        return 1;
    case 0xF2:
        return 2;
    default:
        return 0;
    }
}

ShortMessageBytes encodeShortMessage(int status, int data1, int data2, int channel)
{
    ShortMessageBytes out;
    const int needed = dataBytesOfStatus(status);
    if (needed < 0) {
        return out;
    }
    int first = status;
    if (status < 0xF0) {
        // The low four bits of the status are replaced, not merged: 0x95 for channel 3 becomes
        // 0x93.
        first = (status & 0xF0) | (channel & 0x0F);
    }
    const int data[2] = {data1, data2};
    for (int i = 0; i < needed; ++i) {
        if (data[i] < 0 || data[i] >= 0x80) {
            return out;
        }
    }
    out.bytes[0] = static_cast<uint8_t>(first);
    for (int i = 0; i < needed; ++i) {
        out.bytes[static_cast<size_t>(i) + 1] = static_cast<uint8_t>(data[i]);
    }
    out.length = static_cast<size_t>(needed) + 1;
    return out;
}

uint32_t packShortMessage(const uint8_t* bytes, size_t length)
{
    if (length == 0 || dataBytesOfStatus(bytes[0]) < 0) {
        return 0;
    }
    uint32_t message = bytes[0];
    if (length > 1 && bytes[1] < 0x80) {
        message |= static_cast<uint32_t>(bytes[1]) << 8;
        // The second data byte counts only after a valid first one; 0x93, 0x3C, 0xFD packs to
        // 0x3C93.
        if (length > 2 && bytes[2] < 0x80) {
            message |= static_cast<uint32_t>(bytes[2]) << 16;
        }
    }
    return message;
}
