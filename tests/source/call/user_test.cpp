// The account base: its defaults, the codec list and copying.
#include <gtest/gtest.h>

#include <list>
#include <thread>
#include <vector>

#include "call/user.h"

namespace {

// Builds the account the tests start from. Server and domain are different texts, so a constructor
// that swapped them would fail the Defaults test. Only the matching flag can vary, since it is the
// one constructor argument that is tested in both states.
User MakeUser(bool matching = true)
{
    return User(7, "alice", "secret", "proxy.example.org", "example.org", "Alice", matching);
}

TEST(UserTest, Defaults)
{
    User user = MakeUser();
    EXPECT_EQ(user.GetId(), 7u);
    EXPECT_EQ(user.GetUserName(), "alice");
    EXPECT_EQ(user.GetPassword(), "secret");
    EXPECT_EQ(user.GetServer(), "proxy.example.org");
    EXPECT_EQ(user.GetDomain(), "example.org");
    EXPECT_EQ(user.GetDisplayName(), "Alice");
    EXPECT_TRUE(user.GetMatchingFlag());
    EXPECT_FALSE(MakeUser(false).GetMatchingFlag());
    // From here on the values are not constructor arguments but what a new account starts with.
    // Code that relies on an unset field, such as an expiry of 70 or a retry delay of 2, depends
    // on these numbers.
    EXPECT_EQ(user.GetRegistrationState(), 0);
    EXPECT_EQ(user.GetAccountSetting(), 255);
    EXPECT_FALSE(user.GetSpareFlag());
    EXPECT_EQ(user.GetFirstSubclassPointer(), nullptr);
    EXPECT_EQ(user.GetSecondSubclassPointer(), nullptr);
    EXPECT_EQ(user.GetDtmfMode(), 1);
    EXPECT_EQ(user.GetRegisterExpiry(), 70);
    EXPECT_EQ(user.GetRetryDelay(), 2);
    EXPECT_EQ(user.GetLastError(), 0);
    EXPECT_FALSE(user.HasCodecs());
}

// The base class reports success with 0 and changes the state within the call itself, so the test
// can read the new state straight after each call without waiting.
TEST(UserTest, BaseRegistrationOnlyMovesTheState)
{
    User user = MakeUser();
    EXPECT_EQ(user.Register(), 0);
    EXPECT_EQ(user.GetRegistrationState(), User::kRegistered);
    EXPECT_EQ(user.Unregister(), 0);
    EXPECT_EQ(user.GetRegistrationState(), User::kUnregistered);
}

TEST(UserTest, CodecListCases)
{
    struct Case {
        const char* name;
        std::vector<int> added;
        bool clearAfter;
        std::list<int> expected;
    };
    const Case cases[] = {
        {"empty", {}, false, {}},
        {"kept in order", {24, 0, 1}, false, {24, 0, 1}},
        {"a repeated id stays twice", {0, 8, 0}, false, {0, 8, 0}},
        {"cleared", {0, 1}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        User user = MakeUser();
        for (int id : c.added)
            user.AddCodec(id);
        if (c.clearAfter)
            user.ClearCodecs();
        // HasCodecs must agree with the list after adding and after clearing, so the "cleared"
        // case expects false although two ids were added.
        EXPECT_EQ(user.HasCodecs(), !c.expected.empty());
        // Copying appends to what the list already holds.
        std::list<int> copied = {99};
        user.CopyCodecs(copied);
        // The 99 is put in first to show that CopyCodecs neither clears nor reorders its target:
        // adding 24, 0, 1 must give 99, 24, 0, 1, and an empty account must leave 99 alone.
        std::list<int> expected = {99};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(copied, expected);
    }
}

TEST(UserTest, ACopyHasEveryFieldAndTheCodecsInOrder)
{
    // The fields are moved off their defaults before the copy, for example 255 to 0, 70 to 3600
    // and 2 to 8. A field the copy constructor forgot would then show its default instead of
    // passing by chance.
    User user = MakeUser(false);
    int marker = 0;
    user.SetRegistrationState(5);
    user.SetAccountSetting(0);
    user.SetSpareFlag(true);
    // Only the address matters here. The copy must hold the same pointer, so both accounts refer
    // to one object and neither gets its own.
    user.SetFirstSubclassPointer(&marker);
    user.SetDtmfMode(User::kDtmfSipInfo);
    user.SetRegisterExpiry(3600);
    user.SetRetryDelay(8);
    user.SetLastError(CErrorDescription::kRegistrationFailed);
    user.AddCodec(28);
    user.AddCodec(0);
    user.AddCodec(28);

    User copy(user);
    // Clearing the source after the copy shows that the copy has a codec list of its own. A shared
    // list would be empty at the last check.
    user.ClearCodecs();
    EXPECT_EQ(copy.GetUserName(), "alice");
    EXPECT_EQ(copy.GetDomain(), "example.org");
    EXPECT_EQ(copy.GetRegistrationState(), 5);
    EXPECT_EQ(copy.GetAccountSetting(), 0);
    EXPECT_TRUE(copy.GetSpareFlag());
    EXPECT_FALSE(copy.GetMatchingFlag());
    EXPECT_EQ(copy.GetFirstSubclassPointer(), &marker);
    EXPECT_EQ(copy.GetDtmfMode(), User::kDtmfSipInfo);
    EXPECT_EQ(copy.GetRegisterExpiry(), 3600);
    EXPECT_EQ(copy.GetRetryDelay(), 8);
    EXPECT_EQ(copy.GetLastError(), CErrorDescription::kRegistrationFailed);
    std::list<int> codecs;
    copy.CopyCodecs(codecs);
    EXPECT_EQ(codecs, (std::list<int>{28, 0, 28}));
}

TEST(UserTest, SettersReplaceTexts)
{
    User user = MakeUser();
    user.SetUserName("bob");
    user.SetPassword("other");
    user.SetServer("iax.example.net");
    user.SetDisplayName("Bob");
    // The cast gives the null the type of a C string. SetDomain must accept it and store an empty
    // text, and the next call shows that a domain can still be set afterwards.
    user.SetDomain(static_cast<const char*>(nullptr));
    EXPECT_EQ(user.GetDomain(), "");
    user.SetDomain("example.net");
    EXPECT_EQ(user.GetUserName(), "bob");
    EXPECT_EQ(user.GetPassword(), "other");
    EXPECT_EQ(user.GetServer(), "iax.example.net");
    EXPECT_EQ(user.GetDisplayName(), "Bob");
    EXPECT_EQ(user.GetDomain(), "example.net");
}

TEST(UserTest, TheCodecListTakesConcurrentUse)
{
    User user = MakeUser();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The account is captured by reference because all threads must work on the same list,
        // while t is captured by value because the loop goes on changing it.
        threads.emplace_back([&user, t] {
            for (int i = 0; i < 250; ++i) {
                user.AddCodec(t);
                std::list<int> copy;
                // Copying while other threads append makes readers walk the list during writes,
                // which needs the account's own locking. The target list is local to the thread
                // and needs none.
                user.CopyCodecs(copy);
            }
        });
    }
    // All threads must be joined before the final count, and also before the vector goes away, as
    // destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads)
        thread.join();
    std::list<int> all;
    user.CopyCodecs(all);
    // Four threads add 250 ids each, so a single lost append gives less than 1000.
    EXPECT_EQ(all.size(), 1000u);
}

}  // namespace
