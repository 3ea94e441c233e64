// Accounts and the calls that use them: removal waits for the calls, and the
// temporary account of a caller that matched none goes with its last call.
#include <gtest/gtest.h>

#include <memory>

#include "call/call.h"
#include "callback_recorder.h"
#include "log_capture.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "test_ports.h"

namespace {

// Adds nothing to Call beyond the inherited constructors. The test builds these objects itself and
// puts them into the manager's call table.
class AccountCall : public Call {
public:
    using Call::Call;
};

class SipAccountCallsTest : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        MakeManager(FreeUdpPort(), true);
    }
    // AddUser reports failure as -1, which the cast would turn into the largest uint64_t, so the
    // result is checked before it is converted.
    uint64_t Add(const std::string& domain)
    {
        long id = manager->AddUser("alice", "secret", "", domain.c_str(), "Alice");
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }

};

TEST_F(SipAccountCallsTest, RemovalWaitsForCallsAndATemporaryAccountGoesWithItsLastCall)
{
    uint64_t kept = Add("example.com");
    long temporary = manager->InternalAddUser("caller", "", "", "192.0.2.9", "UNREAL", false);
    ASSERT_NE(temporary, -1);
    uint64_t callHandles[] = {9001, 9002, 9003};
    {
        // The tables are touched directly here, so both locks are held, calls first and then
        // users. They are released at the closing brace, before the RemoveUser and RemoveCall
        // steps.
        std::lock_guard<std::recursive_mutex> calls(manager->CallsMutex());
        std::lock_guard<std::recursive_mutex> users(manager->UsersMutex());
        manager->Calls()[callHandles[0]] =
            std::make_unique<AccountCall>(manager->FindUser(kept), callHandles[0], &manager->GetEventQueue());
        // 9002 and 9003 share the temporary account, while 9001 alone belongs to the kept one.
        // Ending the first of the pair therefore leaves the temporary account with a call, and
        // ending the second leaves it with none.
        for (int i = 1; i < 3; ++i)
            manager->Calls()[callHandles[i]] = std::make_unique<AccountCall>(
                manager->FindUser(static_cast<uint64_t>(temporary)), callHandles[i], &manager->GetEventQueue());
        EXPECT_FALSE(manager->UserHasAtMostOneCall(static_cast<uint64_t>(temporary)));
        EXPECT_TRUE(manager->UserHasAtMostOneCall(kept));
    }
    LogCapture log;
    // -2 is a refusal: call 9001 still refers to the account, so both must stay in their tables.
    EXPECT_EQ(manager->RemoveUser(kept), -2);
    EXPECT_EQ(log.Count("RemoveUser: user " + std::to_string(kept) + " (alice) has active calls"), 1) << log.Text();
    EXPECT_EQ(manager->GetCall(callHandles[0])->GetHandle(), callHandles[0]);

    EXPECT_EQ(manager->RemoveCall(callHandles[1]), 0);
    EXPECT_NE(manager->FindUser(static_cast<uint64_t>(temporary)), nullptr);
    EXPECT_EQ(manager->RemoveCall(callHandles[2]), 0);
    EXPECT_EQ(manager->FindUser(static_cast<uint64_t>(temporary)), nullptr);
    // The handle left the table two steps earlier, so removing it again gives -2 and not 0.
    EXPECT_EQ(manager->RemoveCall(callHandles[2]), -2);
    // An account added through the table stays when its last call ends.
    EXPECT_EQ(manager->RemoveCall(callHandles[0]), 0);
    EXPECT_NE(manager->FindUser(kept), nullptr);
    // The same request that was refused above now succeeds, because 9001 has ended.
    EXPECT_EQ(manager->RemoveUser(kept), 0);
    EXPECT_EQ(log.Count("RemoveUser: removing " + std::to_string(kept) + " (alice)"), 1);
    EXPECT_TRUE(manager->Users().empty());
}

}  // namespace
