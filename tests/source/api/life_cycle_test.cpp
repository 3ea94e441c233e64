// Starting and stopping the engine through its table, and the settings kept between.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/engine_core.h"
#include "engine_fixture.h"
#include "iax/iax_call_manager.h"
#include "peer_process.h"
#include "sip/sip_call_manager.h"
#include "test_ports.h"

namespace {

// Adds nothing to the fixture but a suite name. Tests call the engine through `api` and, while it
// is started, look behind the table with Engine() to see what really reached the objects inside.
class LifeCycle : public EngineFixture {};

TEST_F(LifeCycle, StartTwiceThenStopTwice)
{
    EXPECT_EQ(Start(), 0) << "no sound card is never a start failure";
    // The second start is refused with -2 and leaves the running engine in place: the stop that
    // follows still returns 0. A second stop finds nothing to stop and gets the same -2.
    EXPECT_EQ(Start(), -2);
    EXPECT_EQ(api.ShutdownLibrary(), 0);
    EXPECT_EQ(api.ShutdownLibrary(), -2);
}

TEST_F(LifeCycle, StartsAgainAfterStop)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(Start(), 0) << round;
        ASSERT_EQ(api.ShutdownLibrary(), 0) << round;
    }
}

TEST_F(LifeCycle, StoppedEngineAnswersWithNeutralValues)
{
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(api.ShutdownLibrary(), 0);
    // A stopped engine answers -1 here, whereas a started one without a sound card answers 255, so
    // a caller can tell the two states apart.
    EXPECT_EQ(api.GetSelectedInputDevice(), -1);
    EXPECT_EQ(api.GetSelectedOutputDevice(), -1);
    EXPECT_EQ(api.GetSelectedRingingDevice(), -1);
    EXPECT_EQ(api.GetAudioDeviceCount(), -1);
    EXPECT_EQ(api.GetAudioDeviceInfo(0), nullptr);
    EXPECT_EQ(api.GetInputVolume(), -1.0);
    EXPECT_EQ(api.GetSipPort(), 0);
    EXPECT_EQ(api.GetStunNatType(1), 255);
    EXPECT_EQ(api.AddUser(0, "u", "p", "h", "d", "n", ""), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateConference(0, 0), CM_NO_HANDLE);
    EXPECT_EQ(api.CreateSound(nullptr, 0, 1, 8000, 0, 0), CM_NO_HANDLE);
    // Handle entries.
    EXPECT_EQ(api.RemoveUser(1), -2);
    EXPECT_EQ(api.RegisterUser(1), -2);
    EXPECT_EQ(api.CallHangup(1), -2);
    EXPECT_EQ(api.CallAccept(1), -2);
    EXPECT_EQ(api.DeleteConference(1), -2);
    EXPECT_EQ(api.DeleteSound(1), -2);
    EXPECT_EQ(api.RemoveStunServer(1), -2);
    EXPECT_EQ(api.RemovePeer(1), -2);
    EXPECT_EQ(api.DeleteRegex(1), -2);
    EXPECT_EQ(api.CancelFaxConversion(1), -2);
}

TEST_F(LifeCycle, DeviceSelectionsStartAtTheDefaultsLow8Bits)
{
    ASSERT_EQ(Start(), 0);
    // Without a sound card the defaults are -1, stored as their low 8 bits.
    EXPECT_EQ(api.GetSelectedInputDevice(), 255);
    // -1 has all bits set, so keeping the low 8 bits gives 0xFF, which reads back as 255.
    EXPECT_EQ(api.GetSelectedOutputDevice(), 255);
    EXPECT_EQ(api.GetSelectedRingingDevice(), 255);
}

TEST_F(LifeCycle, UserAgentTextFromTheApplicationName)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Engine().sip->GetUserAgent(), "Kavrin rev.6357");
    ASSERT_EQ(api.ShutdownLibrary(), 0);

    EXPECT_EQ(api.SetApplicationName(nullptr), -2);
    ASSERT_EQ(api.SetApplicationName("Phone"), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Engine().sip->GetUserAgent(), "Phone rev.6357");
    // The name given after start changes nothing already built.
    ASSERT_EQ(api.SetApplicationName("Other"), 0);
    // The text was put together at start from the name stored then, so "Other" is only stored, and
    // the stop below drops it before any start can use it.
    EXPECT_EQ(Engine().sip->GetUserAgent(), "Phone rev.6357");
    ASSERT_EQ(api.ShutdownLibrary(), 0);

    // Stop forgets the name: the next start uses the default again.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Engine().sip->GetUserAgent(), "Kavrin rev.6357");
}

TEST_F(LifeCycle, StopWhileStoppedStillForgetsTheName)
{
    ASSERT_EQ(api.SetApplicationName("Phone"), 0);
    // The return value alone misleads: the call reports -2 as nothing was running, yet it still
    // clears the stored name. A name must therefore be set after the last stop, not before it.
    EXPECT_EQ(api.ShutdownLibrary(), -2);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(Engine().sip->GetUserAgent(), "Kavrin rev.6357");
}

TEST_F(LifeCycle, TcpAndTlsPortsOnlyBeforeStart)
{
    ASSERT_EQ(api.SetTcpPort(5070), 0);
    ASSERT_EQ(api.SetTlsPort(5071), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(api.SetTcpPort(6000), -2);
    EXPECT_EQ(api.SetTlsPort(6001), -2);
    // The refused calls left the stored ports alone: 5070 and 5071 are still there, not 6000 and
    // 6001.
    EXPECT_EQ(Engine().tcpPort, 5070);
    EXPECT_EQ(Engine().tlsPort, 5071);
    ASSERT_EQ(api.ShutdownLibrary(), 0);
    // Once stopped, the setters are accepted again. Zero replaces the test's own ports.
    EXPECT_EQ(api.SetTcpPort(0), 0);
    EXPECT_EQ(api.SetTlsPort(0), 0);
}

TEST_F(LifeCycle, StoredVideoAndFaxSettingsReachTheSipSide)
{
    // Emptying the list first makes the count of two below depend only on the sizes added here.
    ASSERT_EQ(api.ClearCifResolutions(), 0);
    ASSERT_EQ(api.AddCifResolution(352, 288, 15.0f), 0);
    ASSERT_EQ(api.AddCifResolution(320, 240, 5.0f), 0);
    ASSERT_EQ(api.SetVideoBitRate(128000), 0);
    ASSERT_EQ(api.SetFaxEnabled(0), 0);
    ASSERT_EQ(Start(), 0);
    const auto& sizes = Engine().sip->GetCifResolutions();
    ASSERT_EQ(sizes.size(), 2u);
    // Sizes keep the order they were added in. 352x288 is named CIF from its dimensions, while
    // 320x240 matches no CIF size and becomes CUSTOM.
    EXPECT_EQ(sizes[0].Name(), "CIF");
    EXPECT_EQ(sizes[0].Mpi(), 1);
    EXPECT_EQ(sizes[1].Name(), "CUSTOM");
    EXPECT_EQ(sizes[1].Mpi(), 5);
    EXPECT_EQ(Engine().sip->GetVideoBitRate(), 128000);
    EXPECT_FALSE(Engine().sip->GetFaxEnabled());

    // While started, a change is stored and applied at once.
    EXPECT_EQ(api.SetFaxEnabled(1), 0);
    EXPECT_TRUE(Engine().sip->GetFaxEnabled());
    EXPECT_EQ(api.ClearCifResolutions(), 0);
    EXPECT_TRUE(Engine().sip->GetCifResolutions().empty());
    ASSERT_EQ(api.ShutdownLibrary(), 0);

    // Unlike the application name, these settings outlive a stop: the new SIP side gets the
    // emptied list and the fax switch as last changed while running.
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(Engine().sip->GetCifResolutions().empty());
    EXPECT_TRUE(Engine().sip->GetFaxEnabled());
    api.SetVideoBitRate(256000);
}

TEST_F(LifeCycle, SignalDscpIsKeptForTheNextStart)
{
    EXPECT_EQ(api.SetSignalDscp(46), 0);
    // The value is a static of the class, so it can be read with no engine built, and it is
    // written at once whether or not one is running.
    EXPECT_EQ(SipCallManager::g_SignalDSCP, 46);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(api.SetSignalDscp(26), 0);
    EXPECT_EQ(SipCallManager::g_SignalDSCP, 26);
    api.ShutdownLibrary();
    // The static outlives the engine, so without this 26 would stay in force for later code in the
    // same process.
    api.SetSignalDscp(-1);
}

TEST_F(LifeCycle, IaxSocketThatCannotBindIsReportedAsAnErrorEvent)
{
    // Hold the last port: binding goes upwards from there and finds none.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(65535);
    // Another test's socket may sit there for a moment; a port that stays
    // taken leaves nothing to test and is a failure, not a pass.
    ASSERT_TRUE(WaitFor([&] { return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; },
                        std::chrono::seconds(30)))
        << "port 65535 stays in use by another program";
    // Start still returns 0 although the IAX socket got no port; the failure shows only as an
    // event, which waits in a queue until ProcessEvents runs.
    EXPECT_EQ(Start(FreeUdpPort(), 65535), 0);
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(CM_EV_ERROR).empty()) << "delivered only by the pump";
    api.ProcessEvents();
    auto errors = CallbackRecorder::Instance().EventsOf(CM_EV_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The recorder keeps arguments as text, hence "0" and not the number.
    EXPECT_EQ(errors[0].args[0], "0");
    EXPECT_EQ(errors[0].args[1], "Cannot create socket or cannot bind it to port");
    ::close(fd);
}

TEST_F(LifeCycle, IaxSocketMovesUpWhenItsPortIsTaken)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    int port = FreeUdpPort();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // The socket stays bound until the end of the test, so the engine finds the port taken and has
    // to look higher.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(Start(FreeUdpPort(), port), 0);
    api.ProcessEvents();
    // Checked after pumping, since an error still waiting in the queue would leave this list empty
    // too.
    EXPECT_TRUE(CallbackRecorder::Instance().EventsOf(CM_EV_ERROR).empty());
    // Only "greater" is certain: the next port up may be in use as well, and the search then goes
    // further.
    EXPECT_GT(Engine().iax->GetPort(), port);
    ::close(fd);
}

}  // namespace
