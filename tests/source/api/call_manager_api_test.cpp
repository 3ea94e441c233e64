// The engine table: layout, filling, and the revision entries.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "api/call_manager_api.h"

namespace {

// Slot k lives at byte 8k; a few fixed points of the layout, checked by name.
static_assert(offsetof(CallManagerApi, version) == 0);
static_assert(offsetof(CallManagerApi, GetLibraryRevision) == 8 * 1);
static_assert(offsetof(CallManagerApi, InitializeLibrary) == 8 * 5);
static_assert(offsetof(CallManagerApi, ProcessEvents) == 8 * 56);
static_assert(offsetof(CallManagerApi, GetSipPort) == 8 * 101);
static_assert(offsetof(CallManagerApi, SetApplicationName) == 8 * 133);
static_assert(offsetof(CallManagerApi, PostCustomEvent) == 8 * 167);
static_assert(offsetof(CallManagerApi, OpenEnvelope) == 8 * 171);
static_assert(offsetof(CallManagerApi, ParseSipUri) == 8 * 183);
// The version takes the first 8 bytes and the 183 entries follow, which makes 184 units. An entry
// added or dropped anywhere breaks this even when the offsets above still hold.
static_assert(sizeof(CallManagerApi) == 8 * 184);
static_assert(offsetof(CallManagerCallbacks, OnUserRegistered) == 8 * 1);
static_assert(offsetof(CallManagerCallbacks, OnError) == 8 * 62);
static_assert(offsetof(CallManagerCallbacks, OnMicBoostChanged) == 8 * 66);
// Likewise the version and 66 callbacks.
static_assert(sizeof(CallManagerCallbacks) == 8 * 67);

// Views everything after the version as an array of pointers, so slot k is at index k - 1. This
// relies on the layout asserted above: 8 bytes per entry and no gaps.
void* const* Slots(const CallManagerApi& api)
{
    return reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&api) + 8);
}

TEST(FillCallManagerApi, NullRecordIsABadArgument)
{
    EXPECT_EQ(FillCallManagerApi(nullptr), -1);
    EXPECT_EQ(FillSecurityApi(nullptr), -1);
}

TEST(FillCallManagerApi, VersionZeroOrLessLeavesEverySlotUntouched)
{
    for (int version : {0, -1}) {
        CallManagerApi api;
        // A non-zero pattern makes a cleared slot as visible as a filled one. The version is set
        // after it, since the pattern covers that field too, and the copy is taken last so that it
        // includes both.
        std::memset(&api, 0xab, sizeof api);
        api.version = version;
        CallManagerApi before = api;
        EXPECT_EQ(FillCallManagerApi(&api), 0);
        EXPECT_EQ(std::memcmp(&api, &before, sizeof api), 0) << "version " << version;
    }
}

TEST(FillCallManagerApi, VersionTwoFillsAll183Slots)
{
    // Starting from zeros, a slot that is not null must have been filled.
    CallManagerApi api{};
    api.version = 2;
    EXPECT_EQ(FillCallManagerApi(&api), 0);
    for (int k = 1; k <= CM_API_SLOT_COUNT; ++k)
        EXPECT_NE(Slots(api)[k - 1], nullptr) << "slot " << k;
    EXPECT_EQ(api.version, 2);
}

TEST(FillCallManagerApi, SecurityEntriesAreTheirOwnFill)
{
    CallManagerApi api{};
    api.version = 1;
    EXPECT_EQ(FillSecurityApi(&api), 0);
    for (int k = 1; k <= CM_API_SLOT_COUNT; ++k) {
        // Slots 171 to 178 are eight entries, beginning with OpenEnvelope. The comparison works
        // both ways: a security slot left null fails, and so does any other slot that was filled.
        bool security = k >= 171 && k <= 178;
        EXPECT_EQ(Slots(api)[k - 1] != nullptr, security) << "slot " << k;
    }
}

TEST(FillCallManagerApi, RevisionTextsWorkBeforeStart)
{
    CallManagerApi api{};
    api.version = 2;
    FillCallManagerApi(&api);
    EXPECT_STREQ(api.GetLibraryRevision(), "6357");
    EXPECT_STREQ(api.GetLibraryCommitDate(),
                 "Library last commit date : 2010-02-05 11:40:53 +0000 (Fri, 05 Feb 2010)");
}

TEST(CreateCallbacks, FillsEveryEntryAndChecksItsArguments)
{
    CallManagerApi api{};
    api.version = 2;
    FillCallManagerApi(&api);
    // Both entries answer -1 for a null pointer.
    EXPECT_EQ(api.CreateCallbacks(2, nullptr), -1);
    EXPECT_EQ(api.FreeCallbacks(nullptr), -1);

    CallManagerCallbacks* table = nullptr;
    ASSERT_EQ(api.CreateCallbacks(2, &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->version, 2);
    // The callback table has the same shape as the engine table, so entry k is again at index k -
    // 1 after the version.
    auto entries = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(table) + 8);
    for (int k = 1; k <= CM_CALLBACK_COUNT; ++k)
        EXPECT_NE(entries[k - 1], nullptr) << "entry " << k;
    // The two volume entries share one default.
    EXPECT_EQ(reinterpret_cast<void*>(table->OnInputVolumeChanged), reinterpret_cast<void*>(table->OnOutputVolumeChanged));
    EXPECT_EQ(api.FreeCallbacks(table), 0);

    // Version 0 still succeeds and yields a table, which must be freed like the other. The pointer
    // is reused only after the first table was released.
    ASSERT_EQ(api.CreateCallbacks(0, &table), 0);
    EXPECT_EQ(table->OnError, nullptr) << "defaults only for a positive version";
    api.FreeCallbacks(table);
}

}  // namespace
