// tshark's IAX2 dissector reads every frame the core sends, and finds the NEW's elements in their order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "required_programs.h"
#include "source/iax/iax_test_support.h"
#include "test_ports.h"
#include "tshark_capture.h"

using namespace iaxtest;

namespace {

// A trailing empty part is lost, because getline ends with the text: "7|||" gives "7", "" and "",
// three parts rather than four, and an empty text gives none. Callers check the size or resize
// before they index.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

class IaxOnTheWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_PROGRAMS("tshark");
        g_now = timeval{3000000, 0};
        for (iax2_core* c : {a.get(), b.get()}) {
            iax_core_use(c);
            iax_core_set_clock(VirtualClock);
        }
        iax_core_use(a.get());
        portA = iax_core_open(FreeUdpPort());
        iax_core_use(b.get());
        portB = iax_core_open(FreeUdpPort());
        // A fatal failure in SetUp keeps the test body from running, but TearDown still runs and
        // closes both cores.
        ASSERT_GT(portA, 0);
        ASSERT_GT(portB, 0);
    }

    void TearDown() override
    {
        for (iax2_core* c : {a.get(), b.get()}) {
            iax_core_use(c);
            iax_core_clear();
            iax_core_close();
        }
        // The loop leaves b selected, and the fixture frees both cores after TearDown, so the
        // selection must not go on pointing at b.
        iax_core_use(nullptr);
    }

    // Lets core `c` take and answer whatever reached it.
    static void Serve(iax2_core* c)
    {
        // Leaves `c` selected when it returns, so a caller that goes on sending from the other
        // core has to select that one again.
        iax_core_use(c);
        while (iax2_event* e = PollEvent(100))
            iax_release_event(e);
    }

    std::vector<std::string> Decode(const TsharkCapture& capture, const std::vector<std::string>& extra) const
    {
        // The ports are whatever was free, not the registered IAX2 port, so tshark needs a
        // decode-as rule for both of them. Without these it would not know that the payload is
        // IAX2.
        std::vector<std::string> args = {"-d", "udp.port==" + std::to_string(portA) + ",iax2", "-d",
                                         "udp.port==" + std::to_string(portB) + ",iax2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return capture.Decode(args);
    }

    std::unique_ptr<iax2_core> a = std::make_unique<iax2_core>();
    std::unique_ptr<iax2_core> b = std::make_unique<iax2_core>();
    int portA = 0;
    int portB = 0;
    TempDir dir;
};

TEST_F(IaxOnTheWire, EveryFrameTheCoreSendsDecodesCleanlyAndNewKeepsItsOrder)
{
    // The capture starts before the first NEW leaves, and its filter keeps out other traffic,
    // since the checks below hold for each captured frame.
    TsharkCapture capture(dir.File("iax.pcap"));
    ASSERT_TRUE(capture.Start("udp port " + std::to_string(portA) + " or udp port " + std::to_string(portB)));

    iax_core_use(a.get());
    iax2_session* s = iax_session_create();
    ASSERT_GT(iax_place_call(s, "100", "Alice", "alice", "secret",
                             ("127.0.0.1:" + std::to_string(portB) + "/200@default").c_str(), "en", 2, 6, 1),
              0);
    iax_core_use(b.get());
    iax2_event* e = PollEvent();
    ASSERT_NE(e, nullptr);
    // The session pointer is read before the event is released; the session itself outlives the
    // event and is used for the rest of the test.
    iax2_session* callee = e->session;
    iax_release_event(e);
    // Core b is still selected here, so these three answers go out from the callee; Serve then
    // lets the caller take them in before it sends anything more.
    iax_tx_accept(callee, 2);
    iax_tx_ringing(callee);
    iax_tx_answer(callee);
    Serve(a.get());

    // Every sender of the caller's side, one after the other.
    iax_core_use(a.get());
    const Bytes audio(33, 0x11);
    const Bytes blob(40, 0x22);
    AdvanceMs(20);
    int sent = 0;
    // Counts a sender as successful when its result is positive. A failing one does not stop the
    // test but shows up in the totals below.
    auto count = [&](int result) { sent += result > 0 ? 1 : 0; };
    // The first voice frame of a direction goes out as a full frame, and the next one, 20 ms later
    // in the same format, as a mini frame. The two calls together supply the "1/2" and "0/" kinds
    // looked for below.
    count(iax_tx_voice(s, 2, audio.data(), 33, 160));
    AdvanceMs(20);
    count(iax_tx_voice(s, 2, audio.data(), 33, 160));
    count(iax_tx_dtmf(s, '7'));
    count(iax_tx_quelch(s, 1));
    count(iax_tx_unquelch(s));
    count(iax_tx_busy(s));
    count(iax_tx_control_hangup(s));
    count(iax_tx_proceeding(s));
    count(iax_tx_congestion(s));
    count(iax_tx_flash(s));
    count(iax_tx_hold(s));
    count(iax_tx_unhold(s));
    count(iax_tx_ping(s));
    count(iax_tx_pong(s, 1234));
    count(iax_tx_lagrq(s));
    count(iax_tx_lagrp(s, 1234));
    count(iax_tx_inval(s));
    count(iax_tx_page(s));
    count(iax_tx_dial(s, "300", "default"));
    count(iax_tx_dpreq(s, "300"));
    count(iax_tx_dprep(s, "300", 1, 0));
    count(iax_tx_mwi(s, 3));
    count(iax_tx_unsupport(s, 99));
    count(iax_tx_provision(s, 0, blob.data(), 40));
    count(iax_tx_provision(s, 1, blob.data(), 40));
    count(iax_tx_fwdownl(s, "phone", blob.data(), 40));
    count(iax_tx_fwdata(s, 5, blob.data(), 40));
    count(iax_tx_text(s, "hello"));
    count(iax_tx_url(s, "http://example.invalid/a", 0));
    count(iax_tx_url(s, "http://example.invalid/b", 1));
    count(iax_tx_url_terminated(s, "http://example.invalid/c"));
    count(iax_tx_load_complete(s));
    count(iax_tx_unlink(s));
    count(iax_tx_link_reject(s));
    count(iax_tx_cng(s, 40));
    count(iax_tx_image(s, 1, blob.data(), 40));

    // The transport's own frames: a VNAK for a frame ahead of sequence, and a
    // reliable frame sent again with the retransmission bit.
    Serve(b.get());
    Serve(a.get());
    iax_core_use(b.get());
    // Sequence numbers are one byte and wrap, hence the cast: with oseqno at 254 the frame carries
    // 1. The gap of three is what makes the caller answer with a VNAK. This frame is not part of
    // `sent`.
    ASSERT_GT(iax_send_immediate(callee, IAX_FRAME_CONTROL, IAX_CONTROL_PROGRESS, 0, nullptr, 0,
                                 static_cast<uint8_t>(callee->oseqno + 3)),
              0);
    Serve(a.get());
    iax_core_use(a.get());
    // b is deliberately not served between this LAGRQ and the clock's jump, so no acknowledgement
    // can arrive and the next Serve of a sends it again. Then b reads both copies and a reads the
    // answers.
    ASSERT_GT(iax_tx_lagrq(s), 0);
    AdvanceMs(4000);  // longer than any first retry delay
    Serve(a.get());
    Serve(b.get());
    Serve(a.get());
    iax_core_use(a.get());

    count(iax_tx_reject(s, "Rejected", 21));
    count(iax_tx_hangup(s, "Normal Clearing", 16));
    // Two voice frames, the 34 senders after them, and the REJECT and HANGUP make 38. The first
    // NEW, the out-of-sequence frame and the later LAGRQ were checked by their own assertions and
    // are not counted.
    EXPECT_EQ(sent, 38);
    Serve(b.get());
    Serve(a.get());
    iax_core_use(a.get());
    iax2_session* poke = iax_session_create();
    // A POKE belongs to no call, so no iax_place_call has filled in the destination; the address
    // is set by hand.
    poke->peer_addr = Loopback(portB);
    count(iax_tx_poke(poke));
    iax2_session* plain = iax_session_create();
    // With no calling number, name or language the NEW leaves those elements out. The user name
    // "bob" tells it apart from the first NEW, which carries "alice".
    count(iax_place_call(plain, nullptr, nullptr, "bob", "secret",
                         ("127.0.0.1:" + std::to_string(portB) + "/100@home").c_str(), nullptr, 2, 6, 0));
    EXPECT_EQ(sent, 40);
    Serve(b.get());
    // Stopped before the first Decode, so the queries below all read the same set of frames and
    // their line counts can be compared.
    capture.Stop();

    std::vector<std::string> lines = Decode(capture, {"-T", "fields", "-E", "separator=|", "-e", "iax2.packet_type",
                                                      "-e", "iax2.type", "-e", "iax2.subclass"});
    // More than the 40 counted frames, because the capture also holds the first NEW and what b
    // sent back.
    ASSERT_GT(lines.size(), 40u);
    std::map<std::string, int> kinds;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Split(line, '|');
        ASSERT_GE(f.size(), 1u) << line;
        // tshark prints a line for any captured packet and leaves the field empty where the
        // dissector did not apply, so an empty packet type means the frame was not taken for IAX2.
        EXPECT_FALSE(f[0].empty()) << "not read as IAX2: " << line;
        kinds[line]++;
    }
    // Frame types 1, 2, 4, 6, 7, 8, 9, 10 and mini voice frames all went out.
    std::set<std::string> types;
    for (const std::string& line : lines) {
        std::vector<std::string> f = Split(line, '|');
        // The key is packet type and frame type: "1|6|11" becomes "1/6". A mini frame has no frame
        // type, so its line "0||" becomes "0/".
        types.insert(f[0] + "/" + (f.size() > 1 ? f[1] : ""));
    }
    for (const char* t : {"1/1", "1/2", "1/4", "1/6", "1/7", "1/8", "1/9", "1/10", "0/"})
        EXPECT_TRUE(types.count(t)) << "no frame of packet type/frame type " << t;
    // Every IAX command the core sent is read as that command.
    std::vector<std::string> commands =
        Decode(capture, {"-Y", "iax2.type == 6", "-T", "fields", "-e", "iax2.iax.subclass"});
    std::set<int> seen;
    for (const std::string& c : commands)
        seen.insert(std::stoi(c));
    // The capture holds both directions, so commands from the callee's side count as well: ACCEPT,
    // for one, is sent by b alone.
    for (int command : {IAX_COMMAND_NEW, IAX_COMMAND_PING, IAX_COMMAND_PONG, IAX_COMMAND_ACK, IAX_COMMAND_HANGUP,
                        IAX_COMMAND_REJECT, IAX_COMMAND_ACCEPT, IAX_COMMAND_INVAL, IAX_COMMAND_LAGRQ,
                        IAX_COMMAND_LAGRP, IAX_COMMAND_VNAK, IAX_COMMAND_DPREQ, IAX_COMMAND_DPREP, IAX_COMMAND_DIAL,
                        IAX_COMMAND_QUELCH, IAX_COMMAND_UNQUELCH, IAX_COMMAND_POKE, IAX_COMMAND_PAGE,
                        IAX_COMMAND_MWI, IAX_COMMAND_UNSUPPORT, IAX_COMMAND_PROVISION, IAX_COMMAND_FWDOWNL,
                        IAX_COMMAND_FWDATA})
        EXPECT_TRUE(seen.count(command)) << "no IAX command " << command;
    // The one frame sent again carries the retransmission bit, and otherwise
    // the sequence number and timestamp of its first sending.
    std::vector<std::string> lagrq =
        Decode(capture, {"-Y", "iax2.type == 6 && iax2.iax.subclass == 11", "-T", "fields", "-E", "separator=|", "-e",
                         "iax2.retransmission", "-e", "iax2.oseqno", "-e", "iax2.timestamp"});
    // Takes both spellings of a set boolean field, "1" and "True".
    auto isSet = [](const std::string& flag) { return flag == "1" || flag == "True"; };
    std::vector<std::string> again;
    for (const std::string& line : lagrq)
        if (isSet(Split(line, '|').at(0)))
            again.push_back(line);
    ASSERT_EQ(again.size(), 1u);
    std::vector<std::string> copy = Split(again[0], '|');
    ASSERT_EQ(copy.size(), 3u) << again[0];
    int originals = 0;
    for (const std::string& line : lagrq) {
        std::vector<std::string> f = Split(line, '|');
        // Adds one for an unflagged LAGRQ with the sequence number and timestamp of the copy. The
        // LAGRQ of the burst has a different sequence number and does not match.
        originals += f.size() == 3 && !isSet(f[0]) && f[1] == copy[1] && f[2] == copy[2];
    }
    EXPECT_EQ(originals, 1) << again[0];

    // Nothing the dissector calls malformed, an error, or of a bad length.
    std::vector<std::string> checks =
        Decode(capture, {"-T", "fields", "-E", "separator=|", "-e", "frame.number", "-e", "_ws.malformed", "-e",
                         "_ws.expert.severity", "-e", "iax2.invalid_len"});
    // This query has no display filter, just like the first one, so it must print as many lines as
    // that did.
    EXPECT_EQ(checks.size(), lines.size());
    constexpr long kExpertError = 0x00800000;
    for (const std::string& line : checks) {
        std::vector<std::string> f = Split(line, '|');
        // Split drops a trailing empty field, so a frame with nothing to report yields fewer than
        // four parts. The resize fills them up with empty strings and keeps f[3] within range.
        f.resize(4);
        EXPECT_TRUE(f[1].empty()) << "malformed: " << line;
        // A frame can carry several expert notes, whose severities tshark joins with commas. An
        // empty field gives no parts, so stol never sees an empty string.
        for (const std::string& severity : Split(f[2], ','))
            EXPECT_LT(std::stol(severity), kExpertError) << line;
        EXPECT_TRUE(f[3].empty()) << "bad length: " << line;
    }

    // The NEW of a plain call carries its elements in their order: VERSION,
    // CALLINGPRES, CALLINGTON, CALLINGTNS, FORMAT, CAPABILITY, USERNAME,
    // CALLED NUMBER, DNID, CALLED CONTEXT, ADSICPE.
    std::vector<std::string> news = Decode(capture, {"-Y", "iax2.iax.subclass == 1 && iax2.iax.username == \"bob\"",
                                                     "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,",
                                                     "-e", "iax2.ie_id", "-e", "iax2.iax.called_number", "-e",
                                                     "iax2.iax.called_context"});
    // The clock is not advanced after this NEW goes out, so no retransmission adds a second line.
    ASSERT_EQ(news.size(), 1u);
    std::vector<std::string> f = Split(news[0], '\t');
    ASSERT_EQ(f.size(), 3u) << news[0];
    // The ids of the elements listed above. Calling number (2), calling name (4) and language (10)
    // are missing because the call was placed with null for them.
    EXPECT_EQ(f[0], "11,38,39,40,9,8,6,1,13,5,12");
    EXPECT_EQ(f[1], "100");
    EXPECT_EQ(f[2], "home");
}

}  // namespace
