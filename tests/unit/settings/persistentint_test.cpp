/*
 * Checks that PersistentInt takes its value from a settings store or a default, and writes it back
 * on destruction if it was changed. Inner scopes set the moment of destruction, so the store can
 * be examined afterwards. The last test covers the in-memory store itself.
 */
#include "settings/memorysettingsstore.h"
#include "settings/persistentint.h"
#include "settings/settingskeys.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
const char* kSection = SettingsKeys::kFirmware;
const char* kKey = SettingsKeys::kSpeedMode;
} // namespace

TEST(PersistentIntTest, ReadsTheStoredValueOrTheDefault)
{
    MemorySettingsStore store;
    {
        PersistentInt fresh(store, kSection, kKey, 1);
        EXPECT_EQ(fresh.get(), 1);
    }
    store.putInt(kSection, kKey, -1);
    PersistentInt stored(store, kSection, kKey, 1);
    EXPECT_EQ(stored.get(), -1);
}

// What is written at destruction after a sequence of sets, starting from a stored 5.
struct WriteCase
{
    const char* name;
    std::vector<int32_t> sets;
    // Empty when no write may happen at all.
    std::optional<int32_t> written;
};

TEST(PersistentIntTest, WritesAtDestructionOnlyWhenChanged)
{
    // A change counts even when undone: from 5, setting 7 and then 5 still writes 5. Two changes
    // end in one write of the last value.
    const WriteCase cases[] = {
        {"never set", {}, std::nullopt},
        {"set to the value read", {5, 5}, std::nullopt},
        {"changed", {7}, 7},
        {"changed and set back", {7, 5}, 5},
        {"changed twice", {7, 9}, 9},
    };
    for (const WriteCase& c : cases) {
        MemorySettingsStore store;
        store.putInt(kSection, kKey, 5);
        // Taken after the setup's own put, so that one is left out of the comparison.
        int before = store.writeCount();
        {
            PersistentInt setting(store, kSection, kKey, 1);
            for (int32_t v : c.sets)
                setting.set(v);
        }
        if (c.written) {
            EXPECT_EQ(store.writeCount(), before + 1) << c.name;
            EXPECT_EQ(store.getInt(kSection, kKey, 0), *c.written) << c.name;
        } else {
            EXPECT_EQ(store.writeCount(), before) << c.name;
        }
    }
}

TEST(PersistentIntTest, SetOfTheHeldValueReturnsFalseAndDoesNotMarkAChange)
{
    MemorySettingsStore store;
    PersistentInt setting(store, kSection, kKey, 3);
    EXPECT_FALSE(setting.set(3));
    EXPECT_FALSE(setting.isChanged());
    EXPECT_TRUE(setting.set(4));
    EXPECT_TRUE(setting.isChanged());
    // Compared with the held 4, not with the 3 it began with.
    EXPECT_FALSE(setting.set(4));
    EXPECT_EQ(setting.get(), 4);
}

TEST(MemorySettingsStoreTest, KeepsIntegersAndTextsApartAndDefaultsTheRest)
{
    MemorySettingsStore store;
    store.putInt(SettingsKeys::kLastSettings, SettingsKeys::kProgram, 12);
    store.putString(SettingsKeys::kLastOutDevice, SettingsKeys::kName, "KV5:KV5 MIDI 1");
    EXPECT_EQ(store.getInt(SettingsKeys::kLastSettings, "PROGAM", 1), 12);
    EXPECT_EQ(store.getString("LAST_OUT_DEVICE", "NAME", ""), "KV5:KV5 MIDI 1");
    // A text under the key does not answer an integer read; the default comes back.
    EXPECT_EQ(store.getInt("LAST_OUT_DEVICE", "NAME", 42), 42);
    EXPECT_EQ(store.getString("LAST_OUT_DEVICE2", "NAME", ""), "");
}
