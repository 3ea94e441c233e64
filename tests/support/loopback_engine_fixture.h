// The engine fixture with the SIP stack bound to 127.0.0.1, for tests that
// start the whole engine and reach it through the table.
#pragma once

#include "engine_fixture.h"
#include "sip/sip_call_manager.h"

// The stack options are read when the engine starts, so they are set before
// the table is filled and put back only after the engine has stopped.
class LoopbackEngineFixture : public EngineFixture {
protected:
    void SetUp() override
    {
        SipCallManager::SetStackOptions({"127.0.0.1", {}});
        EngineFixture::SetUp();
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        SipCallManager::SetStackOptions({});
    }
};
