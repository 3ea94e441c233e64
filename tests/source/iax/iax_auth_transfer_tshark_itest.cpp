// tshark reads the registration, authentication and transfer frames of cores talking on 127.0.0.1, results included.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "required_programs.h"
#include "source/iax/iax_openssl_oracle.h"
#include "source/iax/iax_three_cores.h"
#include "tshark_capture.h"

using namespace iaxtest;

namespace {

// Runs real IAX2 exchanges between cores in one process while tshark captures their UDP ports,
// then checks the captured bytes as a second, independent reader sees them. Each test starts the
// capture first, drives the cores by selecting one with iax_core_use and letting Pump handle what
// has arrived, stops the capture, and only then decodes the file. The selected core is shared
// state, so it must be chosen again whenever the acting side changes. MD5 answers are compared
// with results from an OpenSSL oracle, and call numbers and ports with those of the live sessions
// and cores.
const char* const kSecret = "s3cret-Word";

class IaxAuthAndTransferOnTheWire : public ThreeCores {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("tshark");
        ThreeCores::SetUp();
    }

    std::string Filter() const
    {
        // With ports 5001 and 5002 this builds "udp port 5001 or udp port 5002"; the empty test
        // keeps " or " from leading the expression.
        std::string f;
        for (int port : ports)
            f += (f.empty() ? "" : " or ") + std::string("udp port ") + std::to_string(port);
        return f;
    }

    std::vector<std::string> Decode(const TsharkCapture& capture, const std::vector<std::string>& extra) const
    {
        // Each port gets a "-d udp.port==N,iax2" pair, because tshark picks a dissector by port
        // number and would not read IAX2 on arbitrary ports.
        std::vector<std::string> args;
        for (int port : ports) {
            args.push_back("-d");
            args.push_back("udp.port==" + std::to_string(port) + ",iax2");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return capture.Decode(args);
    }

    // No frame is malformed, carries an expert error, or has a bad length.
    void ExpectEveryFrameReadCleanly(const TsharkCapture& capture, size_t atLeast) const
    {
        std::vector<std::string> lines =
            Decode(capture, {"-T", "fields", "-E", "separator=|", "-e", "iax2.packet_type", "-e", "_ws.malformed",
                             "-e", "_ws.expert.severity", "-e", "iax2.invalid_len"});
        // Without a lower bound an empty capture would pass, since the loop below would have
        // nothing to check.
        EXPECT_GE(lines.size(), atLeast);
        // Severities rise in steps, a warning being 0x00600000, so comparing with "less than" lets
        // notes and warnings through and stops errors.
        constexpr long kExpertError = 0x00800000;
        for (const std::string& line : lines) {
            std::vector<std::string> f = TsharkCapture::Fields(line, '|');
            // Makes f[0] to f[3] valid even if the split yields fewer columns; the added ones are
            // empty and count as absent.
            f.resize(4);
            EXPECT_FALSE(f[0].empty()) << "not read as IAX2: " << line;
            EXPECT_TRUE(f[1].empty()) << "malformed: " << line;
            // One frame can carry several expert items, which tshark joins with commas inside the
            // column; that is why the columns themselves are separated by '|'.
            if (!f[2].empty())
                for (const std::string& severity : TsharkCapture::Fields(f[2], ','))
                    EXPECT_LT(std::stol(severity), kExpertError) << line;
            EXPECT_TRUE(f[3].empty()) << "bad length: " << line;
        }
    }

    // Takes the next datagram off `core`'s socket before the core sees it.
    static std::pair<Bytes, sockaddr_in> Take(iax2_core* core)
    {
        // The socket call below takes no core argument, so the core must be selected first. It
        // stays selected on return, and RegistrarSession relies on that when it creates its
        // session.
        iax_core_use(core);
        Bytes d(IAX_MAX_DATAGRAM);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        EXPECT_TRUE(WaitReadable(iax_core_socket(), kDeliveryBoundMs));
        ssize_t n = ::recvfrom(iax_core_socket(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed read gives -1 and leaves an empty datagram instead of a full-size buffer of
        // zeros.
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return {d, from};
    }

    // The registrar's session for the registration whose first frame comes
    // next to `server`: cores make no session for a REGREQ or REGREL, so the
    // test makes it, then lets the core take (and acknowledge) the frame.
    static iax2_session* RegistrarSession(iax2_core* server, sockaddr_in* client)
    {
        auto [first, from] = Take(server);
        iax2_session* s = iax_session_create();
        s->peer_addr = from;
        // The sender's source call number becomes our peer call number; together with the address
        // it must be set before the frame is handed in, so that the core can find this session for
        // it.
        s->peer_callno = Parse(first).header.source_callno;
        // Take removed the frame from the socket, so this call is the only way the core gets it. A
        // null result means that it raised no event.
        EXPECT_EQ(iax_receive_datagram(first.data(), first.size(), &from), nullptr);
        if (client)
            *client = from;
        return s;
    }

    // Holds the capture files; as a fixture member it outlives the capture object local to each
    // test.
    TempDir dir;
};

TEST_F(IaxAuthAndTransferOnTheWire, RegistrationAndAuthenticationFramesWithTheirResults)
{
    OpensslOracle openssl;
    TsharkCapture capture(dir.File("auth.pcap"));
    ASSERT_TRUE(capture.Start(Filter()));
    iax2_core* client = a.get();
    iax2_core* server = bridge.get();
    const std::string serverText = "127.0.0.1:" + std::to_string(PortOf(server));

    // A registration answered by MD5 and accepted.
    iax_core_use(client);
    iax2_session* reg = iax_session_create();
    ASSERT_GT(iax_registration_request(reg, serverText.c_str(), "alice", kSecret, 0), 0);
    sockaddr_in from{};
    iax2_session* atServer = RegistrarSession(server, &from);
    ASSERT_GT(iax_tx_regauth(atServer, "alice", IAX_AUTH_MD5), 0);
    // Kept as a copy because it is needed again after the capture, to check the digest tshark
    // reads.
    const std::string challenge = atServer->challenge_text;
    EXPECT_FALSE(challenge.empty());
    // The client answers the challenge by itself from the secret given with the request, so no
    // event appears here and the answer is already on its way to the server.
    EXPECT_TRUE(Pump(client).empty());
    auto [answer, from2] = Take(server);
    {
        Parsed p = Parse(answer);
        EXPECT_EQ(p.subclass, static_cast<uint32_t>(IAX_COMMAND_REGREQ));
        ParsedElements ies(p.payload);
        // The digest covers the challenge followed directly by the secret, in that order and with
        // no separator.
        EXPECT_EQ(Text(ies->md5_result), openssl.Md5Hex(challenge + kSecret));
    }
    iax_core_use(server);
    EXPECT_EQ(iax_receive_datagram(answer.data(), answer.size(), &from2), nullptr);
    ASSERT_GT(iax_tx_regack(atServer, "alice", 1234, -2, &from, 3, "100", "Alice", 5, 0), 0);
    auto events = Pump(client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, IAX_EV_REGACK);
    // The test passes no refresh time to the REGACK, so 60 comes from the library.
    EXPECT_EQ(events[0]->ies.refresh, 60);
    EXPECT_EQ(events[0]->ies.msgcount, 3);
    // The low part is signed and borrows from the high one: 1234 * 65536 - 2 = 80871422, which is
    // 1233 in the upper 16 bits and 65534 in the lower.
    EXPECT_EQ(events[0]->ies.datetime, 1234u * 65536u - 2u);
    Release(events);
    // Empties the server's socket; otherwise the Take inside the next RegistrarSession could pick
    // up a leftover frame instead of the release.
    Pump(server);

    // A release answered by MD5, refused; then a release the server sends itself.
    iax_core_use(client);
    iax2_session* rel = iax_session_create();
    ASSERT_GT(iax_registration_release(rel, serverText.c_str(), "alice", kSecret, 0), 0);
    iax2_session* relAtServer = RegistrarSession(server, nullptr);
    ASSERT_GT(iax_tx_regauth(relAtServer, "alice", IAX_AUTH_MD5 | IAX_AUTH_RSA), 0);
    EXPECT_TRUE(Pump(client).empty());
    // The server has to take in the client's answer before the refusal is sent on the same
    // session.
    Pump(server);
    ASSERT_GT(iax_tx_regrej(relAtServer, "Registration Refused", 29), 0);
    events = Pump(client);

    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, IAX_EV_REGREJ);
    EXPECT_EQ(events[0]->ies.causecode, 29);
    Release(events);
    iax_core_use(server);
    // Uses the session of the accepted registration, not the one just refused.
    ASSERT_GT(iax_tx_regrel_auth(atServer, "alice", kSecret, "42", IAX_AUTH_MD5, "Going away", 16), 0);
    EXPECT_TRUE(Pump(client).empty());

    // A call challenged by AUTHREQ, answered by AUTHREP.
    iax_core_use(client);
    iax2_session* call = iax_session_create();
    ASSERT_GT(iax_place_call(call, nullptr, nullptr, "alice", kSecret, (serverText + "/100").c_str(), nullptr, 2, 6),
              0);
    events = Pump(server);
    ASSERT_EQ(events.size(), 1u);
    // The session pointer is taken out before Release gives up the event that carries it.
    iax2_session* leg = events[0]->session;
    Release(events);
    iax_core_use(server);
    ASSERT_GT(iax_tx_authreq(leg, "alice", IAX_AUTH_MD5 | IAX_AUTH_PLAINTEXT, 0), 0);
    const std::string callChallenge = leg->challenge_text;
    EXPECT_TRUE(Pump(client).empty());
    events = Pump(server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->type, IAX_EV_AUTHREP);
    // Here the core hands the digest up in an event, so the datagram need not be intercepted as it
    // was for the registration.
    EXPECT_EQ(Text(events[0]->ies.md5_result), openssl.Md5Hex(callChallenge + kSecret));
    Release(events);
    Pump(client);
    capture.Stop();

    ExpectEveryFrameReadCleanly(capture, 12);
    // tshark reads the MD5 results where they are: 32 lower-case hex digits each.
    std::vector<std::string> results = Decode(
        capture, {"-Y", "iax2.iax.auth.md5", "-T", "fields", "-E", "separator=|", "-e", "iax2.iax.subclass", "-e",
                  "iax2.iax.auth.md5", "-e", "iax2.iax.refresh"});
    // Keyed by subclass, plus the refresh time where there is one: the registration's answer
    // becomes "13/refresh 60", the call's "9". A later frame with the same key replaces the
    // earlier one.
    std::map<std::string, std::string> bySubclass;
    for (const std::string& line : results) {
        std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        f.resize(3);
        bySubclass[f[0] + (f[2].empty() ? "" : "/refresh " + f[2])] = f[1];
    }
    // A missing key yields an empty string here, so an absent frame shows up as a mismatch.
    EXPECT_EQ(bySubclass["13/refresh 60"], openssl.Md5Hex(challenge + kSecret));
    EXPECT_EQ(bySubclass["9"], openssl.Md5Hex(callChallenge + kSecret));
    EXPECT_EQ(bySubclass.count("17"), 1u) << "the release's answer and the server's release carry MD5 results";
    // Every REGREQ, REGAUTH, REGACK, REGREJ, REGREL, AUTHREQ and AUTHREP was read as such.
    std::set<int> seen;
    // Type 6 is the IAX control frame. Subclass numbers have meaning only within a type, and the
    // filter also keeps lines without a subclass away from std::stoi.
    for (const std::string& line : Decode(capture, {"-Y", "iax2.type == 6", "-T", "fields", "-e", "iax2.iax.subclass"}))
        seen.insert(std::stoi(line));
    for (int command : {IAX_COMMAND_REGREQ, IAX_COMMAND_REGAUTH, IAX_COMMAND_REGACK, IAX_COMMAND_REGREJ,
                        IAX_COMMAND_REGREL, IAX_COMMAND_AUTHREQ, IAX_COMMAND_AUTHREP})
        EXPECT_TRUE(seen.count(command)) << "no IAX command " << command;
}

TEST_F(IaxAuthAndTransferOnTheWire, TransferFramesOfABridgeAndABlindTransfer)
{
    TsharkCapture capture(dir.File("transfer.pcap"));
    ASSERT_TRUE(capture.Start(Filter()));
    auto [atA, atC, legA, legC] = CallBothAndBridge();
    ASSERT_NE(legC, nullptr);
    std::vector<int> types;
    // One Pump handles only what has reached that core, while the transfer handshake goes back and
    // forth between the callers and the bridge, so each core needs several turns.
    for (int round = 0; round < 4; ++round)
        for (iax2_core* core : {a.get(), c.get(), bridge.get()}) {
            auto events = Pump(core);
            for (iax2_event* e : events)
                types.push_back(e->type);
            Release(events);
        }
    // The events of all three cores are counted together, so a duplicate on any of them fails as
    // surely as a missing one.
    EXPECT_EQ(std::count(types.begin(), types.end(), IAX_EV_TXREADY), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), IAX_EV_TRANSFERRED), 2);
    // The owner's own TXREL, and a blind transfer of the joined call.
    iax_core_use(bridge.get());
    ASSERT_GT(iax_tx_txrel(legC, legC->transfer_callno), 0);
    iax_core_use(a.get());
    ASSERT_GT(iax_tx_transfer(atA, "200@default"), 0);
    // The callers come round again after the bridge, to take whatever it sent in reply to their
    // first turn.
    for (iax2_core* core : {a.get(), c.get(), bridge.get(), a.get(), c.get()}) {
        auto events = Pump(core);
        Release(events);
    }
    capture.Stop();

    ExpectEveryFrameReadCleanly(capture, 20);
    std::set<int> seen;
    for (const std::string& line : Decode(capture, {"-Y", "iax2.type == 6", "-T", "fields", "-e", "iax2.iax.subclass"}))
        seen.insert(std::stoi(line));
    for (int command : {IAX_COMMAND_TXREQ, IAX_COMMAND_TXCNT, IAX_COMMAND_TXACC, IAX_COMMAND_TXREADY,
                        IAX_COMMAND_TXREL, IAX_COMMAND_TRANSFER})
        EXPECT_TRUE(seen.count(command)) << "no IAX command " << command;
    // Each TXREQ of the bridge names the other caller's port and call number.
    std::vector<std::string> txreqs =
        Decode(capture, {"-Y", "iax2.iax.subclass == 22 && iax2.retransmission == 0 && udp.srcport == " + std::to_string(PortOf(bridge.get())), "-T", "fields", "-E", "separator=|",
                         "-e", "udp.dstport", "-e", "iax2.iax.app_addr.sinport", "-e", "iax2.iax.call_no", "-e",
                         "iax2.iax.transferid"});
    // The filter keeps first transmissions from the bridge's port only; the destination port then
    // tells which caller a TXREQ was meant for.
    std::map<int, std::vector<std::string>> byDestination;
    for (const std::string& line : txreqs) {
        std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(f.size(), 4u) << line;
        byDestination[std::stoi(f[0])] = f;
    }
    ASSERT_EQ(byDestination.count(PortOf(a.get())), 1u);
    ASSERT_EQ(byDestination.count(PortOf(c.get())), 1u);
    // The match is crosswise: the row sent to a's port must hold c's port and the call number of
    // c's session, and the other way round below.
    EXPECT_EQ(byDestination[PortOf(a.get())][1], std::to_string(PortOf(c.get())));
    EXPECT_EQ(byDestination[PortOf(a.get())][2], std::to_string(atC->callno));
    // Base 0 accepts both "1" and "0x00000001", whichever way tshark prints the id.
    EXPECT_EQ(std::stoul(byDestination[PortOf(a.get())][3], nullptr, 0), 1u);
    EXPECT_EQ(byDestination[PortOf(c.get())][1], std::to_string(PortOf(a.get())));
    EXPECT_EQ(byDestination[PortOf(c.get())][2], std::to_string(atA->callno));
    // TXCNT and TXACC go from caller to caller with sequence numbers 0.
    std::vector<std::string> direct =
        Decode(capture, {"-Y", "iax2.iax.subclass == 23 || iax2.iax.subclass == 24", "-T", "fields", "-E",
                         "separator=|", "-e", "udp.srcport", "-e", "udp.dstport", "-e", "iax2.oseqno", "-e",
                         "iax2.iseqno", "-e", "iax2.iax.transferid"});
    // Two callers each send a TXCNT and a TXACC, which makes four; repeats are not filtered out
    // here, so more are allowed.
    EXPECT_GE(direct.size(), 4u);
    for (const std::string& line : direct) {
        std::vector<std::string> f = TsharkCapture::Fields(line, '|');
        ASSERT_EQ(f.size(), 5u) << line;
        // Neither end may be the bridge: these frames test the direct path between the callers.
        // They carry the same transfer id, 1, as the TXREQ that started it.
        EXPECT_NE(f[0], std::to_string(PortOf(bridge.get()))) << line;
        EXPECT_NE(f[1], std::to_string(PortOf(bridge.get()))) << line;
        EXPECT_EQ(f[2], "0") << line;
        EXPECT_EQ(f[3], "0") << line;
        EXPECT_EQ(std::stoul(f[4], nullptr, 0), 1u) << line;
    }
}

}  // namespace
