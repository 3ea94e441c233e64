// STUN against real peers on 127.0.0.1 (and 127.0.0.2, the "public" side):
// coturn answering the tests of the SIP socket, kamailio and sipp seeing the
// public address in our messages, calls carrying mapped RTP ports in their
// SDP. tshark reads our bytes where the wire matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "callback_recorder.h"
#include "codecs/audio_codecs.h"
#include "coturn_peer.h"
#include "kamailio_peer.h"
#include "peer_process.h"
#include "required_programs.h"
#include "scripted_stun_server.h"
#include "rtp/rtp_port_manager.h"
#include "sip/sip_call.h"
#include "sip/stun_server.h"
#include "sip_call_fixture.h"
#include "sipp_peer.h"
#include "stun_test_support.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace std::chrono_literals;
using Nat = ScriptedStunServer::Nat;

namespace {

// Drives the manager's SIP socket against live STUN and SIP peers on loopback and judges the
// outcome from three sides: the recorded callbacks, the manager's own state, and the messages the
// peer or a capture saw. In the tests with a scripted server, discovery finishes first, then the
// account is bound to that server, and only then is it registered or used for a call, because a
// mapping has to exist before a message can carry it. The call tests compare the port in the SDP
// with the public port the scripted server derives from the local one. Time is real here, so each
// step waits for an event or a condition with a deadline before the next one starts.
const std::string kScenarios = std::string(KQ_TEST_DATA_DIR) + "/stun/";

// The manager on 127.0.0.1 with the audio driver on its virtual clock.
class StunPeers : public SipCallFixture {
protected:
    // A scripted server of that kind and a server of the manager in front
    // of it, discovery finished.
    uint64_t Discover(ScriptedStunServer& peer)
    {
        // EXPECT is used throughout this helper because the fatal ASSERT macros need a function
        // that returns void. A failed step therefore does not end the calling test; the later
        // checks still run and fail on their own.
        EXPECT_TRUE(peer.Start());
        const uint64_t id = AddLoopbackStunServer(*manager, peer.Port());
        EXPECT_NE(id, 0u);
        EXPECT_EQ(manager->ResolveStunServer(id), 0);
        // A symmetric NAT needs test II to time out first (about 10 s).
        EXPECT_TRUE(WaitFor([&] { return manager->GetStunMappedValid(id) == 1; }, 40000ms));
        // A valid mark says that discovery has ended, not which NAT it found: a blocked server
        // ends with 1 as well. A test that depends on the kind of NAT must get it from the
        // scripted server's options.
        return id;
    }
    // Options for a scripted server that plays the given NAT for this fixture's SIP port. They are
    // returned by value so that a test can still change them, such as the port answers and their
    // delay, before it constructs the server.
    ScriptedStunServer::Options Behind(Nat nat)
    {
        ScriptedStunServer::Options options;
        options.nat = nat;
        options.sipPort = static_cast<uint16_t>(sipPort);
        options.publicSipPort = kPublicSipPort;
        return options;
    }
    // Adds a user whose password is the name with "pw" appended, so alice gets "alicepw". A failed
    // add returns -1, which the cast turns into the largest 64-bit id; the expectation reports
    // this, but the test goes on with that id.
    uint64_t Account(const std::string& user, const std::string& domain)
    {
        long id = manager->AddUser(user.c_str(), (user + "pw").c_str(), "", domain.c_str(), user.c_str());
        EXPECT_NE(id, -1);
        return static_cast<uint64_t>(id);
    }

    // Shared by the scripted server's options and by the Via and Contact expected at kamailio, so
    // the two cannot drift apart.
    static constexpr uint16_t kPublicSipPort = 41000;
};

}  // namespace

// Discovery is run twice on one server id, then checked in two ways: the results and events the
// manager reports, and the flags of the requests that left the SIP port.
TEST_F(StunPeers, CoturnAnswersTheTestsOfTheSipSocket)
{
    REQUIRE_PROGRAMS("turnserver", "tshark");
    CoturnPeer coturn;
    ASSERT_TRUE(coturn.Start()) << coturn.Log();
    TsharkCapture capture(dir.File("stun.pcap"));
    // The capture starts before discovery so that it can see the first request. Both ports are in
    // the filter because the reply to test II comes from coturn's other address and port.
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(coturn.Port()) + " or udp port " +
                              std::to_string(coturn.AlternatePort())));
    const uint64_t id = AddLoopbackStunServer(*manager, coturn.Port());
    ASSERT_NE(id, 0u);
    ASSERT_EQ(manager->ResolveStunServer(id), 0);
    // The recorder is not cleared between the two discoveries, so the count waited for is a
    // running total: 1 here and 2 after the second run.
    ASSERT_TRUE(WaitEntry(CM_EV_STUN_DISCOVERY_FINISHED, 1)) << coturn.Log();
    // coturn sees the SIP socket's own address (no NAT) and reaches it from
    // its other address and port: open internet.
    EXPECT_EQ(manager->GetStunNatType(id), StunServer::kOpenInternet);
    EXPECT_EQ(manager->GetStunMappedPort(id), sipPort);
    EXPECT_EQ(manager->GetStunMappedAddress(id), 0x7f000001);
    // A second discovery, so that the capture holds a whole one even when
    // tshark was slow to start on a loaded machine.
    ASSERT_EQ(manager->StopUsingStun(id), 0);
    // Resolving a finished server starts nothing, so without the stop just before, this call would
    // return 0 and the second event would never come.
    ASSERT_EQ(manager->ResolveStunServer(id), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_STUN_DISCOVERY_FINISHED, 2)) << coturn.Log();
    // Leaves time for a surplus event to show up, since the count below must be exactly two, and
    // for the last packets to reach the capture.
    std::this_thread::sleep_for(300ms);
    std::vector<RecordedEvent> finished = Events(CM_EV_STUN_DISCOVERY_FINISHED);
    ASSERT_EQ(finished.size(), 2u) << "one event per discovery";
    for (const RecordedEvent& e : finished)
        EXPECT_EQ(e.args, (std::vector<std::string>{std::to_string(id), "2"}));
    capture.Stop();

    const std::string port = std::to_string(coturn.Port());
    const std::string alternate = std::to_string(coturn.AlternatePort());
    // The ports are picked at run time, so tshark has to be told to decode them as STUN. The
    // filter keeps binding requests sent from the SIP port and drops the replies.
    std::vector<std::string> lines = capture.Decode(
        {"-d", "udp.port==" + port + ",stun", "-d", "udp.port==" + alternate + ",stun", "-Y",
         "classicstun.type == 0x0001 && udp.srcport == " + std::to_string(sipPort), "-T", "fields", "-e",
         "udp.srcport", "-e", "classicstun.id", "-e", "classicstun.att.change.ip", "-e",
         "classicstun.att.change.port"});
    // Each discovery: test I (no change flags), then test II (change IP and port).
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    // Two discoveries of two tests give at most 4 requests; the lower bound of 2 is the second
    // discovery alone. A complete capture that also holds a resend has 5 lines and fails, so
    // coturn must answer each test before its first resend is due.
    ASSERT_GE(lines.size(), 2u) << all;
    ASSERT_LE(lines.size(), 4u) << all;
    // tshark may print a boolean field as a digit or as a word, so both spellings count as set.
    auto flag = [](const std::string& value) { return value == "1" || value == "True" || value == "true"; };
    const size_t first = lines.size() % 2;  // a test II whose test I was not captured
    for (size_t i = first; i < lines.size(); ++i) {
        std::vector<std::string> fields = TsharkCapture::Fields(lines[i]);
        ASSERT_EQ(fields.size(), 4u) << lines[i];
        EXPECT_EQ(fields[1].rfind("01", 0), 0u) << "transaction ids start with 0x01: " << all;
        const bool testTwo = (i - first) % 2 == 1;
        // Both flags must agree with the test's place in its pair: neither is set in test I, both
        // are set in test II.
        EXPECT_EQ(flag(fields[2]), testTwo) << all;
        EXPECT_EQ(flag(fields[3]), testTwo) << all;
    }
}

// The same registration is made behind two NATs. A full cone's mapping holds for any destination,
// so the registrar is given the public address. A symmetric NAT would map the registrar's traffic
// to some other port, so the mapping learnt from the STUN server is of no use there and the local
// address has to stay.
TEST_F(StunPeers, TheMappingGoesIntoViaAndContactAtKamailioUnlessTheNatIsSymmetric)
{
    REQUIRE_PROGRAMS("kamailio", "tshark");
    struct Case {
        const char* name;
        Nat nat;
        std::string sentBy;  // of the topmost Via and the Contact
    } cases[] = {
        {"full cone", Nat::FullCone, "127.0.0.2:" + std::to_string(kPublicSipPort)},
        {"symmetric", Nat::Symmetric, "127.0.0.1:" + std::to_string(sipPort)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KamailioPeer kamailio;
        ASSERT_TRUE(kamailio.Start()) << kamailio.Log();
        // The file name differs by case so that the second capture does not replace the first.
        TsharkCapture capture(dir.File(std::string("register-") + (c.nat == Nat::FullCone ? "cone" : "sym") +
                                       ".pcap"));
        ASSERT_TRUE(capture.Start("udp port " + std::to_string(kamailio.Port())));
        ScriptedStunServer stun(Behind(c.nat));
        uint64_t server = Discover(stun);
        const uint64_t account = Account("alice", "127.0.0.1:" + std::to_string(kamailio.Port()));
        // Before discovery has a usable result the Via keeps the local address.
        ASSERT_EQ(manager->SetUserStunServer(server, account), 0);
        // Without this the second case would find the first case's registration events and stop
        // waiting at once.
        CallbackRecorder::Instance().Clear();
        ASSERT_EQ(manager->RegisterUser(account, true), 0);
        ASSERT_TRUE(WaitEntry(CM_EV_USER_REGISTERED, 1)) << kamailio.Log();
        // A refresh too, so that the capture holds REGISTERs even when tshark
        // was slow to start on a loaded machine.
        ASSERT_EQ(manager->RegisterUser(account, true), 0);
        ASSERT_TRUE(WaitEntry(CM_EV_USER_REGISTERED, 2)) << kamailio.Log();
        // Stopped before the account unregisters, so the lines decoded below come from the two
        // registrations and their retransmissions.
        capture.Stop();
        std::vector<std::string> lines = capture.Decode(
            {"-Y", "sip.Method == \"REGISTER\"", "-T", "fields", "-e", "sip.Via", "-e", "sip.Contact"});
        ASSERT_FALSE(lines.empty()) << "captured: "
                                    << capture.Decode({"-T", "fields", "-e", "frame.number", "-e", "udp.srcport",
                                                       "-e", "udp.dstport", "-e", "_ws.col.Protocol"}).size()
                                    << " frames";
        for (const std::string& line : lines) {
            std::vector<std::string> fields = TsharkCapture::Fields(line);
            ASSERT_EQ(fields.size(), 2u) << line;
            EXPECT_EQ(fields[0].rfind("SIP/2.0/UDP " + c.sentBy + ";", 0), 0u) << fields[0];
            EXPECT_NE(fields[0].find("branch=z9hG4bK"), std::string::npos) << "branch kept: " << fields[0];
            EXPECT_NE(fields[0].find("rport"), std::string::npos) << "rport kept: " << fields[0];
            EXPECT_NE(fields[1].find("@" + c.sentBy), std::string::npos) << fields[1];
        }
        EXPECT_EQ(manager->UnregisterUser(account), 0);
        ASSERT_TRUE(WaitEntry(CM_EV_USER_UNREGISTERED, 1));
        EXPECT_EQ(manager->RemoveUser(account), 0);
        // The result is not checked, because a successful removal also returns -2.
        manager->RemoveStunServer(server);
    }
}

// No STUN server takes part here. The public address comes from the registrar's answer to the
// first REGISTER, and the test looks for the point in the capture where the Via changes from the
// local address to the learnt one.
TEST_F(StunPeers, ARegistrarsReceivedAndRportGoIntoTheViaOfLaterRequests)
{
    REQUIRE_PROGRAMS("sipp", "tshark");
    SippPeer sipp;
    const int port = FreeUdpPort();
    TsharkCapture capture(dir.File("received.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(port)));
    ASSERT_TRUE(sipp.Start(kScenarios + "register_received.xml", port, "", 2));
    const uint64_t account = Account("alice", "127.0.0.1:" + std::to_string(port));
    // Set before the first REGISTER, so that this request already asks the registrar for the
    // address and port it sees.
    ASSERT_EQ(manager->SetUserRport(account, true), 0);
    ASSERT_EQ(manager->RegisterUser(account, true), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_USER_REGISTERED, 1)) << sipp.Messages();
    EXPECT_EQ(manager->UnregisterUser(account), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_USER_UNREGISTERED, 1)) << sipp.Messages();
    EXPECT_EQ(sipp.Wait(15000ms), 0) << sipp.Errors() << sipp.Messages();
    capture.Stop();
    std::vector<std::string> vias =
        capture.Decode({"-Y", "sip.Method == \"REGISTER\"", "-T", "fields", "-e", "sip.Via"});
    // The first REGISTER (and its retransmissions) carries the local address;
    // from the removal of its binding on, every REGISTER carries the
    // registrar's view, with its own branch and rport.
    std::string all;
    for (const std::string& via : vias)
        all += via + "\n";
    ASSERT_GE(vias.size(), 3u) << all;
    const std::string local = "SIP/2.0/UDP 127.0.0.1:" + std::to_string(sipPort) + ";";
    // The address and port must match what the sipp scenario answers with. Since the branch
    // follows the port directly here, a Via with anything between the two would not match.
    const std::string learnt = "SIP/2.0/UDP 127.0.0.2:5062;branch=z9hG4bK";
    EXPECT_EQ(vias[0].rfind(local, 0), 0u) << all;
    // The vector's size stands for "not found". The second condition in the loop freezes the index
    // at the first match, because after it the value no longer equals the size.
    size_t firstLearnt = vias.size();
    for (size_t i = 0; i < vias.size(); ++i)
        if (vias[i].rfind(learnt, 0) == 0 && firstLearnt == vias.size())
            firstLearnt = i;
    ASSERT_LT(firstLearnt, vias.size()) << all;
    // Counting from the first learnt Via leaves out retransmissions of the first REGISTER. With
    // one of those, 5 lines are captured, the first learnt one is at index 2, and 5 - 2 = 3. A
    // retransmission of a later REGISTER would raise the count and fail the test.
    EXPECT_EQ(vias.size() - firstLearnt, 3u) << "the removal, the new registration and its removal: " << all;
    for (size_t i = firstLearnt; i < vias.size(); ++i) {
        EXPECT_EQ(vias[i].rfind(learnt, 0), 0u) << all;
        EXPECT_NE(vias[i].find("rport"), std::string::npos) << all;
    }
}

// Follows one RTP port from the pool through its mapping into a call: the port is mapped for the
// account while no call exists, then the call created next takes it over and offers its public
// side.
TEST_F(StunPeers, APreMappedPortCarriesAnOutgoingCallsSdp)
{
    REQUIRE_PROGRAMS("sipp");
    ScriptedStunServer stun(Behind(Nat::FullCone));
    const uint64_t server = Discover(stun);
    SippPeer sipp;
    const int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_ring_answer.xml", port, "", 1, {"-set", "rtp", "30000"}));
    const uint64_t account = Account("alice", "127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(manager->SetUserStunServer(server, account), 0);
    int handler = 0;
    ASSERT_EQ(manager->AddStunPort(account, &handler), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_STUN_PORT_READY, 1));
    // Gives a second report the time to arrive, as the check below wants exactly one.
    std::this_thread::sleep_for(300ms);
    std::vector<RecordedEvent> ready = Events(CM_EV_STUN_PORT_READY);
    ASSERT_EQ(ready.size(), 1u) << "reported once";
    const std::string handlerText = ready[0].args.at(2);
    EXPECT_EQ(ready[0].args.at(0), std::to_string(account));
    // No call owns the port yet, so the call id is -1 as an unsigned 64-bit number,
    // 18446744073709551615 in the event's text.
    EXPECT_EQ(ready[0].args.at(1), std::to_string(static_cast<uint64_t>(-1)));
    EXPECT_EQ(ready[0].args.at(3), "0");

    // Read before the call is created, while the port of the STUN entry is the one taken from the
    // pool. Later the call could hold ports of its own and the first taken one would prove
    // nothing. A result of 0 means that no port is taken.
    const uint16_t local = FirstTakenRtpPort(*manager);
    ASSERT_NE(local, 0);
    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(account, "bob", &call), 0);
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("INVITE sip:") >= 1; }, 10000ms)) << sipp.Messages();
    const std::string trace = sipp.Messages();
    EXPECT_NE(trace.find("c=IN IP4 127.0.0.2"), std::string::npos) << trace;
    // The space after the number ends the match, so that a longer port with the same leading
    // digits does not pass.
    EXPECT_NE(trace.find("m=audio " + std::to_string(ScriptedStunServer::PublicPortOf(local)) + " "),
              std::string::npos)
        << trace;
    {
        // The lock is held for as long as the call pointer is used, since the manager's own
        // threads may change or drop the call.
        std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
        SipCall* made = manager->FindSipCall(call);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetAudioPort(), local) << "the call took the mapped port over";
        // The port passes from the entry to the call without going back to the pool; if it were
        // freed in between, another call could be handed the same port.
        EXPECT_TRUE(manager->RtpPorts().IsTaken(local));
    }
    EXPECT_EQ(manager->CallHangup(call), 0);
}

// A mapping can change while a call is on hold. The test moves the scripted NAT's ports by 7
// before the hold and follows the new number from the re-test, through the STUN entry and the
// call, into the SDP of the resume.
TEST_F(StunPeers, HoldingACallReTestsItsPortAndTheResumeOfferCarriesTheRefreshedMapping)
{
    REQUIRE_PROGRAMS("sipp");
    ScriptedStunServer stun(Behind(Nat::FullCone));
    const uint64_t server = Discover(stun);
    SippPeer sipp;
    const int port = FreeUdpPort();
    ASSERT_TRUE(sipp.Start("uas_held_by_caller.xml", port, "", 1,
                           {"-set", "rtp", std::to_string(FreeUdpPortBlock(2)), "-set", "rtpv",
                            std::to_string(FreeUdpPortBlock(2))}));
    const uint64_t account = Account("alice", "127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(manager->SetUserStunServer(server, account), 0);
    int handler = 0;
    ASSERT_EQ(manager->AddStunPort(account, &handler), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_STUN_PORT_READY, 1));
    const uint16_t local = FirstTakenRtpPort(*manager);
    ASSERT_NE(local, 0);
    const uint16_t firstPublic = ScriptedStunServer::PublicPortOf(local);
    // Counts the STUN requests sent from the call's local RTP port. The scripted server's list is
    // copied on each call, so the count is current each time the lambda runs.
    auto requestsFromCallPort = [&] {
        const std::vector<ScriptedStunServer::Request> requests = stun.Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const ScriptedStunServer::Request& r) { return r.sourcePort == local; });
    };
    // The baseline for the wait below: one request made the mapping, so the re-test has to be the
    // second.
    ASSERT_EQ(requestsFromCallPort(), 1) << "the mapping the call takes over";

    uint64_t call = 0;
    ASSERT_EQ(manager->CallCreate(account, "bob", &call), 0);
    ASSERT_TRUE(WaitEntry(CM_EV_CALL_CONNECTED, 1)) << sipp.Errors();
    // The NAT dropped the binding meanwhile and gives the port another one.
    stun.ShiftPublicPorts(7);
    // The shift has to come before the hold, because the hold sends the re-test. In the other
    // order the answer could still carry the old port, and the wait for the number plus 7 would
    // run out.
    ASSERT_EQ(manager->CallHold(call), 0);
    ASSERT_TRUE(WaitFor([&] { return requestsFromCallPort() == 2; }, 10000ms)) << "the held call's port is re-tested";
    // The answer is taken on the SIP thread's next pass.
    StunServer* stunServer = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The locks are taken in the order calls, users, STUN, and the later block keeps users
            // before STUN. Taking them in another order could deadlock with a thread that holds
            // one and waits for the next.
            std::lock_guard<std::recursive_mutex> calls(manager->CallsMutex());
            std::lock_guard<std::recursive_mutex> users(manager->UsersMutex());
            std::lock_guard<std::recursive_mutex> lock(manager->StunMutex());
            stunServer = manager->FindStunServer(server);
            StunPortEntry* entry = stunServer ? stunServer->FindPort(local, true) : nullptr;
            return entry && entry->mappedPort == firstPublic + 7;
        },
        10000ms));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(Events(CM_EV_STUN_PORT_READY).size() == 1) << "a re-test is never reported";

    // Called after the entry is seen to hold the new port, since the resume offer is built from
    // what the entry knows at that moment.
    ASSERT_EQ(manager->CallUnhold(call), 0);
    ASSERT_TRUE(WaitFor([&] { return sipp.CountMessages("INVITE sip:") >= 3; }, 10000ms)) << sipp.Messages();
    WithCall(call, [&](SipCall* made) {
        // The public port has moved by 7 while the local port is unchanged: the same socket is
        // behind a new mapping.
        EXPECT_EQ(made->GetMappedAudioPort(), firstPublic + 7);
        EXPECT_EQ(made->GetAudioPort(), local);
        return 0;
    });
    {
        std::lock_guard<std::recursive_mutex> users(manager->UsersMutex());
        std::lock_guard<std::recursive_mutex> lock(manager->StunMutex());
        // The entry is gone once the call has taken its mapping over, yet the port stays with the
        // call, as the check of its audio port above shows.
        EXPECT_EQ(manager->FindStunServer(server)->FindPort(local, false), nullptr) << "the resume drops the entry";
    }
    EXPECT_EQ(manager->CallHangup(call), 0);
    EXPECT_EQ(sipp.Wait(20s), 0) << sipp.Errors() << sipp.Messages();

    // The three offers: mapped port, the hold (still the old mapping), the refreshed one.
    const std::string trace = sipp.Messages();
    std::vector<std::string> audioLines;
    const std::string mLine = "m=audio ";
    // Takes the first audio line after each INVITE and cuts it behind the port. The search for the
    // closing space starts past the 8 characters of the prefix, which itself ends in a space:
    // "m=audio 40010 RTP/AVP 0" becomes "m=audio 40010".
    for (size_t at = trace.find("INVITE sip:"); at != std::string::npos; at = trace.find("INVITE sip:", at + 1)) {
        const size_t m = trace.find(mLine, at);
        if (m != std::string::npos)
            audioLines.push_back(trace.substr(m, trace.find(' ', m + mLine.size()) - m));
    }
    // Removes neighbouring repeats, which covers the hold offer and retransmissions: P, P, P+7
    // becomes P, P+7. A return to the old port after the new one would survive as a third entry
    // and fail the comparison.
    audioLines.erase(std::unique(audioLines.begin(), audioLines.end()), audioLines.end());
    EXPECT_EQ(audioLines, (std::vector<std::string>{mLine + std::to_string(firstPublic),
                                                    mLine + std::to_string(firstPublic + 7)}))
        << trace;
    // The last INVITE is the resume. Searching from there keeps the earlier offers, which carry
    // the same public address, from satisfying the check.
    const size_t resume = trace.rfind("INVITE sip:");
    EXPECT_NE(trace.find("c=IN IP4 127.0.0.2", resume), std::string::npos) << trace.substr(resume);
}

// An incoming call has no port mapped in advance, so the ringing event has to wait for the
// mapping. One case delays the answer and must end with the public address and port, the other
// never answers and must still ring, with the local ones.
TEST_F(StunPeers, AnIncomingCallRingsOnceItsPortIsMappedOrTheMappingGivesUp)
{
    REQUIRE_PROGRAMS("sipp");
    struct Case {
        const char* name;
        bool answerPorts;
        std::string connection;  // of our answer
        bool mappedPort;
    } cases[] = {
        {"answered after a second", true, "c=IN IP4 127.0.0.2", true},
        {"never answered", false, "c=IN IP4 127.0.0.1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStunServer::Options options = Behind(Nat::FullCone);
        options.answerPorts = c.answerPorts;
        // The delay makes the wait visible: a call that rang without waiting would be seen before
        // the request has its answer.
        options.portDelay = 1000ms;
        ScriptedStunServer stun(options);
        const uint64_t server = Discover(stun);
        const uint64_t account = Account("alice", "127.0.0.1");
        ASSERT_EQ(manager->SetUserStunServer(server, account), 0);
        // Drops the events of the case before, which would otherwise end the wait for the incoming
        // call at once.
        CallbackRecorder::Instance().Clear();
        SippPeer sipp;
        ASSERT_TRUE(sipp.Start("uac_call_bye.xml", FreeUdpPort(),
                               "127.0.0.1:" + std::to_string(sipPort), 1, {"-s", "alice"}));
        // The call rings only after the port's request has been answered (or given up on).
        ASSERT_TRUE(WaitFor([&] { return !Events(CM_EV_INCOMING_CALL).empty(); }, 40000ms)) << sipp.Messages();
        // Read after the event was seen, so it is a latest possible time for the ringing. The
        // answer's time must not lie behind it.
        const auto rang = std::chrono::steady_clock::now();
        std::vector<ScriptedStunServer::Request> requests = stun.Requests();
        // Discovery runs from the SIP port, so a request from another source port belongs to the
        // port of the call.
        auto portRequest = std::find_if(requests.begin(), requests.end(),
                                        [&](const auto& r) { return r.sourcePort != sipPort; });
        ASSERT_NE(portRequest, requests.end()) << "the call's port was mapped first";
        if (c.answerPorts)
            EXPECT_LE(portRequest->answeredAt, rang) << "the event waited for the answer";
        else
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                    [&](const auto& r) { return r.sourcePort != sipPort; }),
                      9)
                << "the request and eight resends: the ninth deadline gives up";
        std::vector<RecordedEvent> incoming = Events(CM_EV_INCOMING_CALL);
        ASSERT_EQ(incoming.size(), 1u);
        const uint64_t call = std::stoull(incoming[0].args.at(1));
        ASSERT_TRUE(WaitFor([&] { return !Events(CM_EV_CALL_CODEC_CHANGED).empty(); }, 5000ms));
        // The port is copied out under the lock before the call is accepted. The SDP is checked
        // after sipp has run its scenario to the end, when the call may no longer exist.
        uint16_t audioPort = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(manager->CallsMutex());
            SipCall* ringing = manager->FindSipCall(call);
            ASSERT_NE(ringing, nullptr);
            audioPort = ringing->GetAudioPort();
        }
        ASSERT_EQ(manager->CallAccept(call), 0);
        EXPECT_EQ(sipp.Wait(20000ms), 0) << sipp.Errors() << sipp.Messages();
        const std::string trace = sipp.Messages();
        EXPECT_NE(trace.find(c.connection), std::string::npos) << trace;
        // With a mapping the answer announces the public counterpart of the local port; without
        // one it announces the local port itself, to go with the local address in the connection
        // line.
        const uint16_t announced = c.mappedPort ? ScriptedStunServer::PublicPortOf(audioPort) : audioPort;
        EXPECT_NE(trace.find("m=audio " + std::to_string(announced) + " "), std::string::npos) << trace;
        manager->RemoveStunServer(server);
        // Repeated until it returns 0, because the account may not be removable at once while the
        // call that just ended is still being cleared up.
        EXPECT_TRUE(WaitFor([&] { return manager->RemoveUser(account) == 0; }, 10000ms));
    }
}
