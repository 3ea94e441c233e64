// The engine table's account entries: what they answer before start, and
// that after start they reach the SIP side's accounts.
#include <gtest/gtest.h>

#include "api/engine_core.h"
#include "loopback_engine_fixture.h"
#include "sip/sip_call_manager.h"

namespace {

// The tests call the account entries of the engine table and then look at the SIP account itself,
// so a setter that returns 0 without storing its value is caught. With is the bridge: it takes the
// handle that AddUser returned, finds the account under the users' lock and hands it to a
// function. Start separates the two states, since before it no entry may accept an account.
class ApiAccountSlotsTest : public LoopbackEngineFixture {
protected:
    template <class Look>
    auto With(EngineHandle id, Look&& look)
    {
        SipCallManager& sip = *Engine().sip;
        // The lock is held until the passed function returns, so the account cannot be taken away
        // under that lock while it is read. References to the account must not be kept beyond the
        // call.
        std::lock_guard<std::recursive_mutex> lock(sip.UsersMutex());
        SipUser* user = sip.FindUser(id);
        EXPECT_NE(user, nullptr);
        return look(*user);
    }
};

TEST_F(ApiAccountSlotsTest, EveryAccountSlotRefusesBeforeStart)
{
    // AddUser answers with a handle, so its refusal is CM_NO_HANDLE, while the entries below
    // return -2.
    EXPECT_EQ(api.AddUser(CM_PROTOCOL_SIP, "a", "pw", "", "example.com", "A", nullptr), CM_NO_HANDLE);
    // All the calls are made while the list is built, before the first result is compared.
    for (long result : {api.RemoveUser(1), api.RegisterUser(1), api.UnregisterUser(1), api.ReservedUserEntry(nullptr, 0),
                        api.SetUserFlag(1, 1), api.SetUserTransport(1, 0), api.SetUserAuthName(1, "x"),
                        api.AddUserCodec(1, 0), api.ClearUserCodecs(1), api.SetUserDtmfMode(1, 1),
                        api.SetUserSrtpMode(1, 1), api.SetUserRegisterExpiry(1, 60), api.SetUserRport(1, 1),
                        api.SetUserRportForMedia(1, 1), api.SetUserKeepAlive(1, 30), api.SetUserPresenceWatcher(1, 1),
                        api.SetUserKpml(1, 1), api.SetUserForceRfc3264(1, 1)})
        EXPECT_EQ(result, -2);
}

TEST_F(ApiAccountSlotsTest, StartedSlotsConfigureTheAccount)
{
    ASSERT_EQ(Start(), 0);
    // Protocol 2 is refused although the other arguments are the same as in a usual call.
    EXPECT_EQ(api.AddUser(2, "a", "pw", "", "example.com", "A", nullptr), CM_NO_HANDLE);
    EXPECT_EQ(api.AddUser(CM_PROTOCOL_SIP, "a", "pw", "", "example.com", nullptr, nullptr), CM_NO_HANDLE);
    EngineHandle id = api.AddUser(CM_PROTOCOL_SIP, "bob", "pw", "", "example.com", "Bob", "unused");
    ASSERT_NE(id, CM_NO_HANDLE);
    // A handle far from the one just given out stands for an account that does not exist.
    EngineHandle unknown = id + 500;

    EXPECT_EQ(api.SetUserTransport(id, CM_TRANSPORT_TCP), 0);
    // Refused values must leave the earlier ones alone: the account is still on TCP, and still has
    // the name "bob-auth", when it is read below.
    EXPECT_EQ(api.SetUserTransport(id, 3), -2);
    EXPECT_EQ(api.SetUserAuthName(id, "bob-auth"), 0);
    EXPECT_EQ(api.SetUserAuthName(id, nullptr), -2);
    // 0x100 has a low byte of zero, so the flag reads as false below even though the argument is
    // not zero.
    EXPECT_EQ(api.SetUserFlag(id, 0x100), 0);  // only the low byte counts
    // Codec 0 is accepted and the next two are refused, so the account's list must hold exactly
    // {0}.
    EXPECT_EQ(api.AddUserCodec(id, 0), 0);
    EXPECT_EQ(api.AddUserCodec(id, 2), -2);  // IAX2 only
    EXPECT_EQ(api.AddUserCodec(id, -1), -2);
    EXPECT_EQ(api.SetUserDtmfMode(id, 2), 0);
    EXPECT_EQ(api.SetUserSrtpMode(id, 1), 0);
    EXPECT_EQ(api.SetUserRegisterExpiry(id, 120), 0);
    EXPECT_EQ(api.SetUserRport(id, 1), 0);
    EXPECT_EQ(api.SetUserRportForMedia(id, 1), 0);
    EXPECT_EQ(api.SetUserKeepAlive(id, 15), 0);
    EXPECT_EQ(api.SetUserPresenceWatcher(id, 0), 0);
    EXPECT_EQ(api.SetUserKpml(id, 1), 0);
    EXPECT_EQ(api.SetUserForceRfc3264(id, 1), 0);
    // The values are read from the account and not through the table, which ties each setter to
    // the field it changes.
    With(id, [](SipUser& user) {
        EXPECT_EQ(user.GetTransport(), SipUser::kTransportTcp);
        EXPECT_EQ(user.GetAuthUserName(), "bob-auth");
        EXPECT_FALSE(user.GetSpareFlag());
        std::list<int> codecs;
        user.CopyCodecs(codecs);
        EXPECT_EQ(codecs, std::list<int>{0});
        EXPECT_EQ(user.GetDtmfMode(), 2);
        EXPECT_EQ(user.GetSrtpMode(), 1);
        EXPECT_EQ(user.GetRegisterExpiry(), 120);
        EXPECT_TRUE(user.GetRportEnabled());
        EXPECT_TRUE(user.GetUseRportAddress());
        EXPECT_EQ(user.GetKeepAlive(), 15);
        // The watcher was set to 0, so false is the stored value here.
        EXPECT_FALSE(user.GetPresenceWatcher());
        EXPECT_TRUE(user.IsKpmlEnabled());
        EXPECT_TRUE(user.GetForceRfc3264());
        return 0;
    });
    EXPECT_EQ(api.ClearUserCodecs(id), 0);
    EXPECT_EQ(api.ReservedUserEntry(nullptr, 1), -2);

    for (long result : {api.RemoveUser(unknown), api.RegisterUser(unknown), api.UnregisterUser(unknown),
                        api.SetUserTransport(unknown, 0), api.SetUserDtmfMode(unknown, 1),
                        api.SetUserKpml(unknown, 1), api.AddUserCodec(unknown, 0)})
        EXPECT_EQ(result, -2);
    // An unregistered account unregisters at once and is removed.
    EXPECT_EQ(api.UnregisterUser(id), 0);
    EXPECT_EQ(api.RemoveUser(id), 0);
    // The second removal finds no account under the handle and is refused like an unknown one.
    EXPECT_EQ(api.RemoveUser(id), -2);
}

}  // namespace
