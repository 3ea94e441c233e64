// A filled engine table and a recording callback table, for tests that start the engine.
#include "engine_fixture.h"

#include "test_ports.h"

void EngineFixture::SetUp()
{
    api.version = CM_API_VERSION;
    ASSERT_EQ(FillCallManagerApi(&api), 0);
    ASSERT_EQ(api.CreateCallbacks(CM_API_VERSION, &callbacks), 0);
    CallbackRecorder::Install(callbacks);
    CallbackRecorder::Instance().Clear();
}

void EngineFixture::TearDown()
{
    api.ShutdownLibrary();
    api.FreeCallbacks(callbacks);
    callbacks = nullptr;
    CallbackRecorder::Instance().Clear();
}

long EngineFixture::Start(int sipPort, int iaxPort)
{
    if (sipPort == 0)
        sipPort = FreeUdpPort();
    if (iaxPort == 0)
        iaxPort = FreeUdpPort();
    const long result = api.InitializeLibrary(callbacks, sipPort, iaxPort);
    // Calls take their RTP ports from a block reserved for this process: the
    // engine's own pool lies where tests beside it bind ports too.
    api.SetRtpBasePort(static_cast<uint16_t>(FreeUdpPortBlock(32)));
    return result;
}
