#pragma once
#include <cstdint>
#include <span>

// One entry of a built-in song script. code 0 is a rest and 1..127 a note, both with a
// note-length divisor in value (1 whole, 2 half, 4 quarter, 8 eighth); kScriptTranspose and
// kScriptVelocity set the transpose and velocity of the notes that follow; a negative code
// ends the script. Any other code is skipped. reserved is 0 in every entry.
struct SongScriptEntry
{
    int32_t code;
    int32_t value;
    int32_t reserved;
};

inline constexpr int32_t kScriptTranspose = 128;
inline constexpr int32_t kScriptVelocity = 129;
inline constexpr int32_t kScriptEnd = -1;

struct SongScript
{
    const char* name;
    std::span<const SongScriptEntry> entries;
};

// The two test songs of the song list. Both last 145 whole notes, so that played together
// they repeat together.
const SongScript& bassScript();
const SongScript& themeScript();
