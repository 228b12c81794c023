#pragma once
// Unicode character information generated at build time from the Unicode Character Database.
#include <cstdint>

namespace Core {
namespace UniCharInfo {

// General categories, numbered in the order of the Unicode Standard's list; 0 for code points
// the database does not list.
enum Category : uint32_t {
    kNone = 0,
    kLu, kLl, kLt, kLm, kLo, kMn, kMc, kMe, kNd, kNl, kNo, kPc, kPd, kPs, kPe, kPi, kPf, kPo,
    kSm, kSc, kSk, kSo, kZs, kZl, kZp, kCc, kCf, kCs, kCo,
};

struct Record
{
    uint32_t codePoint;
    uint32_t lower; // simple lower-case mapping (the code point itself when there is none)
    uint32_t upper; // simple upper-case mapping (the code point itself when there is none)
    uint32_t category;
};

// Determines the linear count and writes it as a trace line; run once by OvCore::init.
void init();

// Number of leading records whose code point equals their index: those are looked up directly.
[[nodiscard]] int linearCount();
// Number of records: one per line of the database, so a range of code points that the database
// gives as a First/Last pair counts as two records.
[[nodiscard]] int recordCount();

// The record of a code point. A code point inside a First/Last range gets the range's category
// and maps to itself; one the database does not list gives (code point, code point, code
// point, 0).
[[nodiscard]] Record lookup(uint32_t codePoint);

[[nodiscard]] bool isCased(uint32_t codePoint);        // Lu, Ll or Lt
[[nodiscard]] bool isLower(uint32_t codePoint);        // Ll
[[nodiscard]] bool isUpperOrTitle(uint32_t codePoint); // Lu or Lt
[[nodiscard]] uint32_t toUpper(uint32_t codePoint);
[[nodiscard]] uint32_t toLower(uint32_t codePoint);

} // namespace UniCharInfo
} // namespace Core
