#pragma once
#include <cstdint>

class KV5Data;

// One parameter of a sound program: an 8-bit controller value and whether the editor
// knows it. The instrument cannot be asked, so a parameter is unknown until the editor
// sets, sends, loads or receives it. No range is enforced: a value above 127 is kept as
// it is (the output port drops such a data byte).
class ParamValue
{
public:
    ParamValue() = default;
    ParamValue(const ParamValue&) = delete;
    // Copies the known flag and the value; the owner stays.
    ParamValue& operator=(const ParamValue& other);

    [[nodiscard]] bool isKnown() const { return mKnown; }
    [[nodiscard]] uint8_t value() const { return mValue; }

    // Stores v and returns whether it differs from the previous value. An unknown
    // parameter becomes known and notifies its program even when v equals what it held.
    bool set(uint8_t v);
    // Makes a known parameter unknown with the value 0; an unknown one stays as it is.
    void clear();

private:
    friend class KV5Data;
    void reset(KV5Data* owner);

    KV5Data* mOwner = nullptr;
    bool mKnown = false;
    uint8_t mValue = 255;
};
