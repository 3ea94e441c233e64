// The engine table's STUN, conference, peer, presence and messaging
// entries: what each answers before the engine starts, and that once
// started each reaches its operation (an object made through the table is
// found, changed and removed through it).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine_core.h"
#include "loopback_engine_fixture.h"
#include "sip/sip_call_manager.h"

namespace {

// Checks the return codes of the table entries against a handle that names nothing, then follows
// real objects through their life. Rows() lists one call per entry with its two expected answers,
// and the first test runs that list on both sides of Start. The other tests start the engine
// first, make a server, conference, peer or contact through the table, and pass the handle they
// got to the entries that read, change and remove it. An answer that differs from the one for
// kUnknown shows that the object was found.
constexpr EngineHandle kUnknown = 0x7777000000ull;

class SubscriptionStunConferenceSlots : public LoopbackEngineFixture {
protected:
    // One entry with its expected answers. The result is widened to long so that entries with
    // different return types fit one list and one comparison.
    struct Row {
        const char* slot;
        std::function<long()> call;
        long stopped;  // before start
        long unknown;  // after start, for a handle that names nothing
    };
    // Builds the list afresh at each call. The lambdas capture this and use api, out and count of
    // the fixture, so a row must not outlive the test object. Results that are no status are
    // turned into numbers first: a host pointer becomes 1 or 0, and a conference handle becomes -1
    // for CM_NO_HANDLE and 0 otherwise. AddStunServer and CreateConference take no existing
    // handle, which is why they alone go from a refusal to success once started.
    std::vector<Row> Rows()
    {
        return {
            {"AddStunServer", [this] { return api.AddStunServer(&out); }, -2, 0},
            {"RemoveStunServer", [this] { return api.RemoveStunServer(kUnknown); }, -2, -2},
            {"SetUserStunServer", [this] { return api.SetUserStunServer(kUnknown, kUnknown); }, -2, -2},
            {"SetDefaultStunServer", [this] { return api.SetDefaultStunServer(kUnknown); }, -2, -2},
            {"SetStunServerHost", [this] { return api.SetStunServerHost(kUnknown, "127.0.0.1"); }, -2, -2},
            {"SetStunServerPort", [this] { return api.SetStunServerPort(kUnknown, 3478); }, -2, -2},
            {"SetStunRefreshInterval", [this] { return api.SetStunRefreshInterval(kUnknown, 30); }, -2, -2},
            {"ResolveStunServer", [this] { return api.ResolveStunServer(kUnknown); }, -2, -2},
            {"StopUsingStun", [this] { return api.StopUsingStun(kUnknown); }, -2, -2},
            {"GetStunServerHost", [this] { return api.GetStunServerHost(kUnknown) ? 1L : 0L; }, 0, 0},
            {"GetStunServerPort", [this] { return static_cast<long>(api.GetStunServerPort(kUnknown)); }, 0, 0},
            {"GetStunMappedAddress", [this] { return api.GetStunMappedAddress(kUnknown); }, -1, -1},
            {"GetStunMappedPort", [this] { return static_cast<long>(api.GetStunMappedPort(kUnknown)); }, 0, 0},
            {"GetStunNatType", [this] { return static_cast<long>(api.GetStunNatType(kUnknown)); }, 255, 255},
            {"IsStunActive", [this] { return static_cast<long>(api.IsStunActive(kUnknown)); }, -1, 255},
            {"GetStunMappedValid", [this] { return static_cast<long>(api.GetStunMappedValid(kUnknown)); }, -1, -1},
            {"AddStunPort", [this] { return api.AddStunPort(kUnknown, nullptr); }, -2, -2},
            {"CreateConference", [this] { return api.CreateConference(0, 0) == CM_NO_HANDLE ? -1L : 0L; }, -1, 0},
            {"DeleteConference", [this] { return api.DeleteConference(kUnknown); }, -2, -2},
            {"StartConference", [this] { return api.StartConference(kUnknown); }, -2, -2},
            {"StopConference", [this] { return api.StopConference(kUnknown); }, -2, -2},
            {"HoldConference", [this] { return api.HoldConference(kUnknown); }, -2, -2},
            {"UnholdConference", [this] { return api.UnholdConference(kUnknown); }, -2, -2},
            {"ConferenceAddCall", [this] { return api.ConferenceAddCall(kUnknown, kUnknown); }, -2, -2},
            {"ConferenceRemoveCall", [this] { return api.ConferenceRemoveCall(kUnknown, kUnknown); }, -2, -2},
            {"ConferenceMuteCall", [this] { return api.ConferenceMuteCall(kUnknown, kUnknown); }, -2, -2},
            {"ConferenceUnmuteCall", [this] { return api.ConferenceUnmuteCall(kUnknown, kUnknown); }, -2, -2},
            {"SetConferenceOutputDevice", [this] { return api.SetConferenceOutputDevice(kUnknown, 1); }, -2, -2},
            {"SetConferenceInputDevice", [this] { return api.SetConferenceInputDevice(kUnknown, 1); }, -2, -2},
            {"ConferenceHasCall", [this] { return static_cast<long>(api.ConferenceHasCall(kUnknown, kUnknown)); },
             -1, -1},
            {"GetConferenceCallCount", [this] { return api.GetConferenceCallCount(kUnknown, &count); }, -2, -2},
            {"AddPeer", [this] { return api.AddPeer(kUnknown, "Bob", "bob", &out); }, -2, -2},
            {"RemovePeer", [this] { return api.RemovePeer(kUnknown); }, -2, -2},
            {"StartMwi", [this] { return api.StartMwi(kUnknown, 60); }, -2, -2},
            {"EndServerSubscription", [this] { return api.EndServerSubscription(kUnknown, 1, nullptr); }, -2, -2},
            {"SubscriptionAccept", [this] { return api.SubscriptionAccept(kUnknown, 1, "note"); }, -2, -2},
            {"AddContact", [this] { return api.AddContact(kUnknown, "bob", &out, 60, 0); }, -2, -2},
            {"RemoveContact", [this] { return api.RemoveContact(kUnknown); }, -2, -2},
            {"RefreshContact", [this] { return api.RefreshContact(kUnknown); }, -2, -2},
            {"PublishStatus", [this] { return api.PublishStatus(kUnknown, 1, "online", 60); }, -2, -2},
            {"SendPagerMessage", [this] { return api.SendPagerMessage(kUnknown, 2, "hi", &out); }, -2, -2},
            {"SetMessageComposingState", [this] { return api.SetMessageComposingState(kUnknown, 1); }, -2, -2},
        };
    }

    // Receives the handles of the rows that create something. No test reads it, so rows may
    // overwrite each other's value.
    EngineHandle out = 0;
    uint8_t count = 0;
};

TEST_F(SubscriptionStunConferenceSlots, BeforeStartAndForHandlesThatNameNothing)
{
    // This pass has to come before Start, since the stopped answers cannot be seen afterwards.
    // IsStunActive is the row where the two refusals differ: -1 while stopped, 255 for an unknown
    // server once started.
    for (const Row& row : Rows())
        EXPECT_EQ(row.call(), row.stopped) << row.slot << " before start";
    ASSERT_EQ(Start(), 0);
    // The second pass really creates a STUN server and a conference along the way. The other rows
    // still pass kUnknown, so they do not depend on those objects.
    for (const Row& row : Rows())
        EXPECT_EQ(row.call(), row.unknown) << row.slot << " started";
}

TEST_F(SubscriptionStunConferenceSlots, AStunServerMadeThroughTheTableIsFoundChangedAndRemoved)
{
    ASSERT_EQ(Start(), 0);
    EngineHandle server = CM_NO_HANDLE;
    ASSERT_EQ(api.AddStunServer(&server), 0);
    ASSERT_NE(server, CM_NO_HANDLE);
    EXPECT_EQ(api.SetStunServerHost(server, "127.0.0.1"), 0);
    EXPECT_EQ(api.SetStunServerPort(server, 3479), 0);
    EXPECT_EQ(api.SetStunRefreshInterval(server, 30), 0);
    // Zero is refused as an interval even for a server that exists, while 30 was accepted just
    // before.
    EXPECT_EQ(api.SetStunRefreshInterval(server, 0), -2);
    ASSERT_NE(api.GetStunServerHost(server), nullptr);
    EXPECT_STREQ(api.GetStunServerHost(server), "127.0.0.1");
    EXPECT_EQ(api.GetStunServerPort(server), 3479);
    // 0 means a known server that is idle; an unknown one would give 255, as the check after the
    // removal shows.
    EXPECT_EQ(api.IsStunActive(server), 0) << "no discovery started";
    // Likewise 0 here says the server is known but has no valid mapping, where an unknown handle
    // gives -1.
    EXPECT_EQ(api.GetStunMappedValid(server), 0);
    EXPECT_EQ(api.SetDefaultStunServer(server), 0);
    EXPECT_EQ(api.SetDefaultStunServer(CM_NO_HANDLE), 0) << "-1 clears the default";
    const EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, "alice", "", "", "example.com", "Alice", nullptr);
    ASSERT_NE(account, CM_NO_HANDLE);
    // The server comes first and the account second. Both must exist here, because the row with
    // two unknown handles expects -2.
    EXPECT_EQ(api.SetUserStunServer(server, account), 0);
    EXPECT_EQ(api.SetUserStunServer(CM_NO_HANDLE, account), 0) << "-1 unbinds";
    EXPECT_EQ(api.StopUsingStun(server), -2) << "an idle server has nothing to stop";
    // -2 also when it removed the server.
    EXPECT_EQ(api.RemoveStunServer(server), -2);
    // The return code of the removal proves nothing, so the removal is shown by these lookups: the
    // host is null again, the activity is 255 and setting the port is refused, the same answers an
    // unknown handle gets.
    EXPECT_EQ(api.GetStunServerHost(server), nullptr);
    EXPECT_EQ(api.IsStunActive(server), 255);
    EXPECT_EQ(api.SetStunServerPort(server, 3478), -2);
}

TEST_F(SubscriptionStunConferenceSlots, AConferenceMadeThroughTheTableIsFoundAndDeleted)
{
    ASSERT_EQ(Start(), 0);
    const EngineHandle conference = api.CreateConference(0, 0);
    ASSERT_NE(conference, CM_NO_HANDLE);
    // Starts at 99 so that the 0 expected below can only come from the entry writing it.
    uint8_t members = 99;
    EXPECT_EQ(api.GetConferenceCallCount(conference, &members), 0);
    EXPECT_EQ(members, 0);
    EXPECT_EQ(api.GetConferenceCallCount(conference, nullptr), -2);
    // The call comes first and the conference second, the reverse of ConferenceAddCall below. 0
    // means the conference exists without that call; once it is deleted the same question gives
    // -1.
    EXPECT_EQ(api.ConferenceHasCall(kUnknown, conference), 0);
    EXPECT_EQ(api.SetConferenceInputDevice(conference, 0), 0);
    EXPECT_EQ(api.SetConferenceOutputDevice(conference, 0), 0);
    EXPECT_EQ(api.ConferenceAddCall(conference, kUnknown), -2) << "no such call";
    EXPECT_EQ(api.DeleteConference(conference), 0);
    // The second deletion is refused, which shows that the first one took the conference away.
    EXPECT_EQ(api.DeleteConference(conference), -2);
    EXPECT_EQ(api.ConferenceHasCall(kUnknown, conference), -1);
}

TEST_F(SubscriptionStunConferenceSlots, PeersAndContactsMadeThroughTheTableAreFoundAndRemoved)
{
    ASSERT_EQ(Start(), 0);
    const EngineHandle account = api.AddUser(CM_PROTOCOL_SIP, "alice", "", "", "example.com", "Alice", nullptr);
    ASSERT_NE(account, CM_NO_HANDLE);
    EngineHandle peer = CM_NO_HANDLE;
    ASSERT_EQ(api.AddPeer(account, "Bob", "bob", &peer), 0);
    {
        SipCallManager& sip = *Engine().sip;
        // FindPeer hands out a pointer into the manager's peers, so the lock is held for as long
        // as the pointer is used. The enclosing block ends both before the table is called again
        // to remove the peer.
        std::lock_guard<std::recursive_mutex> lock(sip.PeersMutex());
        SipPeer* watched = sip.FindPeer(peer);
        ASSERT_NE(watched, nullptr);
        EXPECT_EQ(watched->GetTarget().DisplayName(), "Bob");
        EXPECT_EQ(watched->GetTarget().Uri().Aor(), "bob@example.com");
        EXPECT_EQ(watched->GetUserId(), account);
    }
    EXPECT_EQ(api.RemovePeer(peer), 0);
    EXPECT_EQ(api.RemovePeer(peer), -2);

    EngineHandle contact = CM_NO_HANDLE;
    ASSERT_EQ(api.AddContact(account, "carol", &contact, 60, 0), 0);
    EXPECT_NE(contact, CM_NO_HANDLE);
    // A refresh is accepted straight after the contact was added, without waiting here for an
    // answer to the subscription.
    EXPECT_EQ(api.RefreshContact(contact), 0);
    // The record stays until its un-SUBSCRIBE is answered.
    EXPECT_EQ(api.RemoveContact(contact), 0);
    EXPECT_EQ(api.StartMwi(account, 60), 0);
    EXPECT_EQ(api.PublishStatus(account, 1, "online", 60), 0);
    EXPECT_EQ(api.PublishStatus(account, 0, "away", 60), 0) << "an update of the publication";
}

}  // namespace
