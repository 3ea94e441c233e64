// Call signalling: the NEW and its elements, the senders' conditions and the table from received frames to events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "source/iax/iax_core_fixture.h"

using namespace iaxtest;

namespace {

using IaxSignalling = CoreFixture;

std::string DialToPeer(const UdpPeer& peer, const std::string& rest)
{
    return "127.0.0.1:" + std::to_string(peer.Port()) + rest;
}

// The data of element `number` in a list, or nothing.
std::optional<Bytes> FindElement(const Bytes& list, int number)
{
    size_t pos = 0;
    while (pos + 2 <= list.size()) {
        size_t len = list[pos + 1];
        if (list[pos] == number)
            return Bytes(list.begin() + static_cast<long>(pos) + 2, list.begin() + static_cast<long>(pos + 2 + len));
        pos += 2 + len;
    }
    return std::nullopt;
}

TEST_F(IaxSignalling, NewCarriesItsElementsInOrder)
{
    iax2_session* s = iax_session_create();
    ASSERT_GT(iax_place_call(s, nullptr, nullptr, "bob", "secret", DialToPeer(peer, "/100@home").c_str(), nullptr, 2,
                             6, 0),
              0);
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    Parsed p = Parse(*d);
    EXPECT_EQ(p.header.frame_type, IAX_FRAME_IAX);
    EXPECT_EQ(p.subclass, static_cast<uint32_t>(IAX_COMMAND_NEW));
    EXPECT_EQ(p.header.dest_callno, 0);
    EXPECT_EQ(p.header.source_callno, s->callno);
    EXPECT_EQ(ElementOrder(p.payload),
              (std::vector<int>{IAX_IE_VERSION, IAX_IE_CALLINGPRES, IAX_IE_CALLINGTON, IAX_IE_CALLINGTNS,
                                IAX_IE_FORMAT, IAX_IE_CAPABILITY, IAX_IE_USERNAME, IAX_IE_CALLED_NUMBER, IAX_IE_DNID,
                                IAX_IE_CALLED_CONTEXT, IAX_IE_ADSICPE}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_VERSION), (Bytes{0, 2}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CALLINGPRES), (Bytes{1}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CALLINGTON), (Bytes{16}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_FORMAT), (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CAPABILITY), (Bytes{0, 0, 0, 6}));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_USERNAME), TextBytes("bob"));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CALLED_NUMBER), TextBytes("100"));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_DNID), TextBytes("100"));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CALLED_CONTEXT), TextBytes("home"));
    EXPECT_FALSE(FindElement(p.payload, IAX_IE_PASSWORD)) << "the secret never travels in a NEW";
    EXPECT_STREQ(s->username, "bob");
    EXPECT_STREQ(s->secret, "secret");
    EXPECT_EQ(s->capability, 6);
}

TEST_F(IaxSignalling, NewWithCallerIdLanguageAndEncryption)
{
    iax2_session* s = iax_session_create();
    std::strcpy(s->codec_prefs, "DCB");
    s->codec_prefs_len = 3;
    ASSERT_GT(iax_place_call(s, "555", "Alice", nullptr, nullptr, DialToPeer(peer, "").c_str(), "en", 4, 4, 1), 0);
    auto d = peer.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(ElementOrder(Parse(*d).payload),
              (std::vector<int>{IAX_IE_VERSION, IAX_IE_CALLING_NUMBER, IAX_IE_CALLING_NAME, IAX_IE_CODEC_PREFS,
                                IAX_IE_CALLINGPRES, IAX_IE_CALLINGTON, IAX_IE_CALLINGTNS, IAX_IE_FORMAT,
                                IAX_IE_CAPABILITY, IAX_IE_LANGUAGE, IAX_IE_ADSICPE, IAX_IE_ENCRYPTION}));
}

TEST_F(IaxSignalling, DialTextWithoutPortGoesToTheDefaultPort)
{
    iax2_session* s = iax_session_create();
    EXPECT_NE(iax_place_call(s, nullptr, nullptr, nullptr, nullptr, "127.0.0.1", nullptr, 2, 6), -1);
    EXPECT_EQ(ntohs(s->peer_addr.sin_port), IAX_DEFAULT_PORT);
    EXPECT_EQ(s->peer_addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST_F(IaxSignalling, UnusableDialTextsSendNothingTable)
{
    const std::vector<const char*> dials = {nullptr, "", "/100", ":4570/100", "127.0.0.1:/100", "127.0.0.1:abc",
                                            "127.0.0.1:70000"};
    for (const char* dial : dials) {
        iax2_session* s = iax_session_create();
        EXPECT_EQ(iax_place_call(s, nullptr, nullptr, "bob", nullptr, dial, nullptr, 2, 6), -1)
            << (dial ? dial : "(none)");
    }
    EXPECT_TRUE(peer.Drain().empty());
}

TEST_F(IaxSignalling, AcceptOutsideOurCapabilityIsRejected)
{
    iax2_session* s = iax_session_create();
    ASSERT_GT(iax_place_call(s, nullptr, nullptr, nullptr, nullptr, DialToPeer(peer, "/100").c_str(), nullptr, 2, 6),
              0);
    ASSERT_TRUE(peer.Receive());
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_FORMAT, 8);
    EXPECT_EQ(Inject(FullFrame(9, s->callno, 20, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_ACCEPT, Elements(ies)),
                     peer.Address()),
              nullptr);
    auto reject = peer.Receive();
    ASSERT_TRUE(reject);
    Parsed p = Parse(*reject);
    EXPECT_EQ(p.subclass, static_cast<uint32_t>(IAX_COMMAND_REJECT));
    EXPECT_EQ(*FindElement(p.payload, IAX_IE_CAUSE), TextBytes("Codec negotiation failed"));
    EXPECT_FALSE(FindElement(p.payload, IAX_IE_CAUSECODE));
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_REJECT);
    iax_release_event(e);
    EXPECT_FALSE(iax_session_listed(s));
}

TEST_F(IaxSignalling, AcceptWithinOurCapabilityIsHandedOut)
{
    iax2_session* s = iax_session_create();
    ASSERT_GT(iax_place_call(s, nullptr, nullptr, nullptr, nullptr, DialToPeer(peer, "/100").c_str(), nullptr, 2, 6),
              0);
    peer.Drain();
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_FORMAT, 4);
    Inject(FullFrame(9, s->callno, 20, 0, 1, IAX_FRAME_IAX, IAX_COMMAND_ACCEPT, Elements(ies)), peer.Address());
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_ACCEPT);
    EXPECT_EQ(e->ies.format, 4u);
    iax_release_event(e);
}

TEST_F(IaxSignalling, VoiceIsQueuedForTheNextPollAndDtmfComesAtOnce)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    peer.Send(FullFrame(7, s->callno, 100, 1, 0, IAX_FRAME_VOICE, 4, Bytes(33, 0x55)), core);
    ASSERT_TRUE(WaitReadable(iax_core_socket(), kDeliveryBoundMs));
    EXPECT_EQ(iax_poll(0), nullptr);
    iax2_event* voice = iax_poll(0);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->type, IAX_EV_VOICE);
    EXPECT_EQ(voice->subclass, 4u);
    EXPECT_EQ(voice->datalen, 33);
    iax_release_event(voice);

    peer.Send(FullFrame(7, s->callno, 120, 2, 0, IAX_FRAME_DTMF, '5'), core);
    ASSERT_TRUE(WaitReadable(iax_core_socket(), kDeliveryBoundMs));
    iax2_event* dtmf = iax_poll(0);
    ASSERT_NE(dtmf, nullptr);
    EXPECT_EQ(dtmf->type, IAX_EV_DTMF);
    EXPECT_EQ(dtmf->subclass, static_cast<uint32_t>('5'));
    iax_release_event(dtmf);
}

TEST_F(IaxSignalling, MiniFramesTakeFormatAndUpperTimestampFromTheLastFullFrame)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    Inject(FullFrame(7, s->callno, 0x00030010, 1, 0, IAX_FRAME_VOICE, 0x400, Bytes(20, 1)), peer.Address());
    iax_release_event(iax_poll(0));
    Inject(MiniFrame(7, 0x0024, Bytes(20, 2)), peer.Address());
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, IAX_EV_VOICE);
    EXPECT_EQ(e->frame_type, 0);
    EXPECT_EQ(e->subclass, 0x400u);
    EXPECT_EQ(e->ts, 0x00030024u);
    EXPECT_EQ(e->datalen, 20);
    EXPECT_EQ(e->data[0], 2);
    iax_release_event(e);
}

TEST_F(IaxSignalling, QuelchStopsVoiceUntilUnquelch)
{
    iax2_session* s = OutgoingSession();
    const Bytes voice(33, 0);
    iax_session_timestamp(s, IAX_FRAME_IAX, 0, 0);  // starts the session's clock
    AdvanceMs(100);
    EXPECT_GT(iax_tx_voice(s, 2, voice.data(), 33, 160), 0);
    EXPECT_GT(iax_tx_quelch(s, 1), 0);
    EXPECT_EQ(iax_tx_quelch(s, 0), -1);
    EXPECT_EQ(iax_tx_voice(s, 2, voice.data(), 33, 160), -1);
    EXPECT_GT(iax_tx_unquelch(s), 0);
    EXPECT_EQ(iax_tx_unquelch(s), -1);
    AdvanceMs(20);
    EXPECT_GT(iax_tx_voice(s, 2, voice.data(), 33, 160), 0);
    std::vector<Bytes> sent = peer.Drain();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(*FindElement(Parse(sent[1]).payload, IAX_IE_MUSICONHOLD), Bytes{});
    EXPECT_EQ(iax_tx_voice(s, 2, voice.data(), 33, 4), -1) << "less than a millisecond of audio";
}

TEST_F(IaxSignalling, TwoVoiceFramesTwentyMillisecondsApartGoFullThenMini)
{
    iax2_session* s = OutgoingSession();
    const Bytes voice(33, 0);
    AdvanceMs(1);
    iax_tx_ping(s);  // starts the session's clock
    AdvanceMs(99);
    ASSERT_GT(iax_tx_voice(s, 2, voice.data(), 33, 160), 0);
    AdvanceMs(20);
    ASSERT_GT(iax_tx_voice(s, 2, voice.data(), 33, 160), 0);
    std::vector<Bytes> sent = peer.Drain();
    ASSERT_EQ(sent.size(), 3u);
    Parsed full = Parse(sent[1]);
    Parsed mini = Parse(sent[2]);
    ASSERT_TRUE(full.full);
    EXPECT_EQ(full.header.frame_type, IAX_FRAME_VOICE);
    ASSERT_FALSE(mini.full);
    EXPECT_EQ(sent[2].size(), 4u + 33u);
    EXPECT_EQ(mini.mini.source_callno, s->callno);
    EXPECT_EQ(mini.mini.ts, static_cast<uint16_t>(full.header.ts + 20));
}

TEST_F(IaxSignalling, HangupAndRejectCarryTheirCauses)
{
    iax2_session* s = OutgoingSession();
    ASSERT_GT(iax_tx_hangup(s, "Normal Clearing", 16), 0);
    ASSERT_GT(iax_tx_reject(s, nullptr, 0), 0);
    ASSERT_GT(iax_tx_hangup(s, "Bye"), 0);
    std::vector<Bytes> sent = peer.Drain();
    ASSERT_EQ(sent.size(), 3u);
    Parsed hangup = Parse(sent[0]);
    EXPECT_EQ(hangup.subclass, static_cast<uint32_t>(IAX_COMMAND_HANGUP));
    EXPECT_EQ(*FindElement(hangup.payload, IAX_IE_CAUSE), TextBytes("Normal Clearing"));
    EXPECT_EQ(*FindElement(hangup.payload, IAX_IE_CAUSECODE), (Bytes{16}));
    EXPECT_TRUE(Parse(sent[1]).payload.empty());
    EXPECT_FALSE(FindElement(Parse(sent[2]).payload, IAX_IE_CAUSECODE));
}

TEST_F(IaxSignalling, SendersRefuseMissingTextsAndWrongStates)
{
    iax2_session* s = OutgoingSession();
    EXPECT_EQ(iax_tx_text(s, nullptr), -1);
    EXPECT_EQ(iax_tx_url(s, nullptr, 0), -1);
    EXPECT_EQ(iax_tx_dial(s, nullptr, nullptr), -1);
    EXPECT_EQ(iax_tx_dpreq(s, nullptr), -1);
    EXPECT_EQ(iax_tx_dprep(s, nullptr, 0, 0), -1);
    EXPECT_EQ(iax_tx_fwdownl(s, nullptr, nullptr, 0), -1);
    EXPECT_EQ(iax_tx_unhold(s), -1);
    EXPECT_GT(iax_tx_hold(s), 0);
    EXPECT_EQ(iax_tx_hold(s), -1);
    EXPECT_EQ(iax_tx_provision(s, 0, nullptr, 1025), -1);
    EXPECT_EQ(iax_tx_answer(nullptr), -1);
    EXPECT_EQ(peer.Drain().size(), 1u);
}

struct EventCase {
    const char* name;
    int type;
    uint32_t subclass;
    Bytes payload;
    int event;  // expected event type, or kNoEvent
    bool atOnce;
    int datalen;
};

constexpr int kNoEvent = -100;

TEST_F(IaxSignalling, ReceivedFrameToEventTable)
{
    iax2_ie_buffer cause{};
    iax_ie_put_text(&cause, IAX_IE_CAUSE, "Busy");
    const Bytes causeList = Elements(cause);
    const int causeLen = static_cast<int>(causeList.size());
    const std::vector<EventCase> cases = {
        {"dtmf", IAX_FRAME_DTMF, '#', {}, IAX_EV_DTMF, true, 0},
        {"voice", IAX_FRAME_VOICE, 2, Bytes(33, 1), IAX_EV_VOICE, false, 33},
        {"video", IAX_FRAME_VIDEO, 1, Bytes(5, 1), IAX_EV_OTHER, true, 0},
        {"null", IAX_FRAME_NULL, 0, {}, IAX_EV_OTHER, true, 0},
        {"unknown type", 42, 0, {}, IAX_EV_OTHER, true, 0},
        {"control hangup", IAX_FRAME_CONTROL, IAX_CONTROL_HANGUP, {}, IAX_EV_CTRL_HANGUP, false, 0},
        {"ringing", IAX_FRAME_CONTROL, IAX_CONTROL_RINGING, {}, IAX_EV_RINGING, false, 0},
        {"answer", IAX_FRAME_CONTROL, IAX_CONTROL_ANSWER, {}, IAX_EV_ANSWER, false, 0},
        {"busy", IAX_FRAME_CONTROL, IAX_CONTROL_BUSY, {}, IAX_EV_BUSY, false, 0},
        {"congestion", IAX_FRAME_CONTROL, IAX_CONTROL_CONGESTION, {}, IAX_EV_BUSY, false, 0},
        {"flash", IAX_FRAME_CONTROL, IAX_CONTROL_FLASH, {}, IAX_EV_FLASH, false, 0},
        {"progress", IAX_FRAME_CONTROL, IAX_CONTROL_PROGRESS, {}, IAX_EV_PROGRESS, false, 0},
        {"proceeding", IAX_FRAME_CONTROL, IAX_CONTROL_PROCEEDING, {}, IAX_EV_PROCEEDING, false, 0},
        {"hold", IAX_FRAME_CONTROL, IAX_CONTROL_HOLD, {}, kNoEvent, false, 0},
        {"unhold", IAX_FRAME_CONTROL, IAX_CONTROL_UNHOLD, {}, kNoEvent, false, 0},
        {"control 2", IAX_FRAME_CONTROL, 2, {}, kNoEvent, false, 0},
        {"hangup", IAX_FRAME_IAX, IAX_COMMAND_HANGUP, causeList, IAX_EV_HANGUP, false, causeLen},
        {"reject", IAX_FRAME_IAX, IAX_COMMAND_REJECT, causeList, IAX_EV_REJECT, false, causeLen},
        {"authrep", IAX_FRAME_IAX, IAX_COMMAND_AUTHREP, {}, IAX_EV_AUTHREP, false, 0},
        {"inval", IAX_FRAME_IAX, IAX_COMMAND_INVAL, {}, IAX_EV_INVAL, false, 0},
        {"regack", IAX_FRAME_IAX, IAX_COMMAND_REGACK, {}, IAX_EV_REGACK, false, 0},
        {"regrej", IAX_FRAME_IAX, IAX_COMMAND_REGREJ, causeList, IAX_EV_REGREJ, false, causeLen},
        {"authreq", IAX_FRAME_IAX, IAX_COMMAND_AUTHREQ, {}, IAX_EV_AUTHREQ, false, 0},
        {"pong", IAX_FRAME_IAX, IAX_COMMAND_PONG, {}, IAX_EV_PONG, true, 0},
        {"lagrp", IAX_FRAME_IAX, IAX_COMMAND_LAGRP, {}, IAX_EV_LAGRP, true, 0},
        {"dprep", IAX_FRAME_IAX, IAX_COMMAND_DPREP, {}, IAX_EV_DPREP, true, 0},
        {"quelch", IAX_FRAME_IAX, IAX_COMMAND_QUELCH, {}, IAX_EV_QUELCH, true, 0},
        {"unquelch", IAX_FRAME_IAX, IAX_COMMAND_UNQUELCH, {}, IAX_EV_UNQUELCH, true, 0},
        {"ping", IAX_FRAME_IAX, IAX_COMMAND_PING, {}, kNoEvent, true, 0},
        {"lagrq", IAX_FRAME_IAX, IAX_COMMAND_LAGRQ, {}, kNoEvent, false, 0},
        {"regreq", IAX_FRAME_IAX, IAX_COMMAND_REGREQ, {}, kNoEvent, false, 0},
        {"dial", IAX_FRAME_IAX, IAX_COMMAND_DIAL, {}, kNoEvent, false, 0},
        {"page above the table", IAX_FRAME_IAX, IAX_COMMAND_PAGE, {}, kNoEvent, false, 0},
        {"command with a bad list", IAX_FRAME_IAX, IAX_COMMAND_HANGUP, Bytes{IAX_IE_CAUSE, 9}, kNoEvent, false, 0},
        {"text", IAX_FRAME_TEXT, 0, Bytes{'h', 'i', 0}, IAX_EV_TEXT, false, 0},
        {"image", IAX_FRAME_IMAGE, 1, Bytes(7, 3), IAX_EV_IMAGE, false, 7},
        {"url", IAX_FRAME_HTML, IAX_HTML_URL, TextBytes("http://x"), IAX_EV_URL, false, 8},
        {"link url", IAX_FRAME_HTML, IAX_HTML_LINKURL, TextBytes("http://y"), IAX_EV_LINKURL, false, 8},
        {"load complete", IAX_FRAME_HTML, IAX_HTML_LDCOMPLETE, {}, IAX_EV_LDCOMPLETE, false, 0},
        {"unlink", IAX_FRAME_HTML, IAX_HTML_UNLINK, {}, IAX_EV_UNLINK, false, 0},
        {"link reject", IAX_FRAME_HTML, IAX_HTML_LINKREJECT, {}, IAX_EV_LINKREJECT, false, 0},
        {"html 2", IAX_FRAME_HTML, 2, {}, kNoEvent, false, 0},
        {"cng", IAX_FRAME_CNG, 30, Bytes(2, 0), IAX_EV_CNG, false, 2},
    };
    for (const EventCase& c : cases) {
        iax_core_clear();
        iax2_session* s = IncomingSession();
        ASSERT_NE(s, nullptr) << c.name;
        iax2_event* direct =
            Inject(FullFrame(7, s->callno, 500, 1, 0, c.type, c.subclass, c.payload), peer.Address());
        iax2_event* later = iax_poll(0);
        iax2_event* e = direct ? direct : later;
        if (c.event == kNoEvent) {
            EXPECT_EQ(e, nullptr) << c.name;
        } else {
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->type, c.event) << c.name;
            EXPECT_EQ(direct != nullptr, c.atOnce) << c.name;
            EXPECT_EQ(e->datalen, c.datalen) << c.name;
            EXPECT_EQ(e->session, s) << c.name;
        }
        if (e && e->type == IAX_EV_TEXT) {
            EXPECT_STREQ(reinterpret_cast<const char*>(e->data), "hi");
        }
        if (e && e->type == IAX_EV_HANGUP) {
            EXPECT_STREQ(e->ies.cause, "Busy");
        }
        iax_release_event(direct);
        iax_release_event(later);
        // Every frame that passed the sequence check and took a sequence
        // number was acknowledged; INVAL takes none.
        bool acked = false;
        for (const Bytes& r : peer.Drain())
            acked |= Parse(r).subclass == static_cast<uint32_t>(IAX_COMMAND_ACK);
        bool takesNumber = !(c.type == IAX_FRAME_IAX && c.subclass == IAX_COMMAND_INVAL);
        EXPECT_EQ(acked, takesNumber) << c.name;
    }
}

TEST_F(IaxSignalling, QuelchFromThePeerStopsOurVoice)
{
    iax2_session* s = IncomingSession();
    ASSERT_NE(s, nullptr);
    iax_release_event(Inject(FullFrame(7, s->callno, 500, 1, 0, IAX_FRAME_IAX, IAX_COMMAND_QUELCH), peer.Address()));
    const Bytes voice(33, 0);
    EXPECT_EQ(iax_tx_voice(s, 2, voice.data(), 33, 160), -1);
    iax_release_event(
        Inject(FullFrame(7, s->callno, 520, 2, 0, IAX_FRAME_IAX, IAX_COMMAND_UNQUELCH), peer.Address()));
    AdvanceMs(50);
    EXPECT_GT(iax_tx_voice(s, 2, voice.data(), 33, 160), 0);
}

TEST_F(IaxSignalling, NewKeepsTheCallersCodecPreferences)
{
    iax2_ie_buffer ies{};
    iax_ie_put_u32(&ies, IAX_IE_CAPABILITY, 0x0e);
    iax_ie_put_text(&ies, IAX_IE_CODEC_PREFS, std::string(40, 'D').c_str());
    Inject(FullFrame(11, 0, 10, 0, 0, IAX_FRAME_IAX, IAX_COMMAND_NEW, Elements(ies)), peer.Address());
    iax2_event* e = iax_poll(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->session->codec_prefs_len, 31);
    EXPECT_EQ(std::string(e->session->codec_prefs), std::string(31, 'D'));
    EXPECT_EQ(e->session->capability, 0x0e);
    iax_release_event(e);
}

}  // namespace
