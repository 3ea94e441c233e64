// A SIP manager driven directly by a test, its stack on 127.0.0.1 and every
// event it posts recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/call_manager_api.h"
#include "callback_recorder.h"
#include "sip/sip_call_manager.h"

// SetUp records the events and binds the stack to the loopback interface;
// the test (or a derived SetUp) makes the manager it needs. TearDown stops
// the manager before the stack options go back to the defaults.
class SipManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<CallManagerCallbacks>();
        table->version = CM_API_VERSION;
        CallbackRecorder::Install(table.get());
        CallbackRecorder::Instance().Clear();
        SipCallManager::SetStackOptions({"127.0.0.1", {}});
    }
    void TearDown() override
    {
        manager.reset();
        SipCallManager::SetStackOptions({});
    }

    // Makes `manager` with UDP on `sipPort` (0: no transport) and TCP and
    // TLS as given (-1: none, 0: a port the system picks), its SIP thread running.
    void MakeManager(int sipPort, bool faxEnabled, int tcpPort = -1, int tlsPort = -1)
    {
        manager = std::make_unique<SipCallManager>(table.get(), "KQ test", static_cast<uint16_t>(sipPort), tcpPort,
                                                   tlsPort, faxEnabled, true);
    }

    // What the manager has delivered so far (of one entry, or all); delivers what is queued first.
    std::vector<RecordedEvent> Events(int entry = -1)
    {
        manager->GetEventQueue().DispatchEvents();
        return entry < 0 ? CallbackRecorder::Instance().Events() : CallbackRecorder::Instance().EventsOf(entry);
    }

    std::unique_ptr<CallManagerCallbacks> table;
    std::unique_ptr<SipCallManager> manager;
};
