#pragma once
// Unicode character information generated from the Unicode Character Database.
namespace Core {
namespace UniCharInfo {
// Prepares the table and writes its trace line; run once by OvCore::init.
void init();
} // namespace UniCharInfo
} // namespace Core
