// A SIP manager with calls placed in its table by the test and client
// INVITE sessions of its stack that are never sent, for tests of what the
// manager does when a session reports on a call.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip/sip_call.h"
#include "sip/sip_call_manager.h"
#include "sip_manager_fixture.h"
#include "sip_usage/app_dialog_set.h"
#include "sip_usage/client_invite_session.h"
#include "sip_usage/master_profile.h"
#include "test_ports.h"

// The sessions live until TearDown, which drops them before the manager goes.
class SipCallSessionFixture : public SipManagerFixture {
protected:
    void SetUp() override
    {
        SipManagerFixture::SetUp();
        MakeManager(FreeUdpPort(), false);
        ASSERT_TRUE(manager->IsSetUp());
    }
    void TearDown() override
    {
        sessions.clear();
        SipManagerFixture::TearDown();
    }

    // A call of `handle` with `callId` in `state`, put straight into the manager's table.
    SipCall* PlaceCall(uint64_t handle, const std::string& callId, int state)
    {
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        auto call = std::make_unique<SipCall>(nullptr, handle, &manager->GetEventQueue());
        call->SetCallId(callId);
        call->SetState(state);
        SipCall* placed = call.get();
        manager->Calls()[handle] = std::move(call);
        return placed;
    }
    sipusage::ClientInviteSessionHandle NewSession()
    {
        sessions.push_back(sipusage::ClientInviteSession::Create(
            *manager->GetUsageManager(), manager->GetMasterProfile(), std::make_shared<sipusage::AppDialogSet>()));
        return sipusage::ClientInviteSessionHandle(sessions.back());
    }

    std::vector<std::shared_ptr<sipusage::ClientInviteSession>> sessions;
};
