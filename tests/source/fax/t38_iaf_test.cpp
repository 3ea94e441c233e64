// The gateway on its own: what each received indicator and data field does
// to the emulation's frame words, flags and image queue, and the start and
// end of a transfer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fax/fax_chunk.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t38_iaf.h"
#include "fax/t38_ifp.h"

#include "fax_test_log.h"

namespace {

using fax_test::Collect;
using fax_test::LoggedText;

using Bytes = std::vector<uint8_t>;

// A gateway in either mode, not started on any link: packets it sends are dropped.
struct Gateway {
    t38_ifp_state ifp{};
    std::unique_ptr<t38_iaf_state> state = std::make_unique<t38_iaf_state>();
    int init = -1;

    explicit Gateway(int mode)
    {
        t38_ifp_init(&ifp, fax_test::Quiet, 1);
        t38_ifp_set_tx(&ifp, [](void*, const uint8_t*, int) { return 0; });
        lnode* pages = nullptr;
        if (mode == T38_IAF_TRANSMIT)
            lputend(&pages, fax_chunk_new(FAX_PAGE_ROW_OCTETS, 1));
        init = t38_iaf_init(state.get(), mode, &ifp, Collect, pages, "test");
    }
    ~Gateway()
    {
        t38_iaf_done(state.get(), nullptr, nullptr);
        t38_ifp_free(&ifp);
    }
    int Ind(int indicator) { return t38_iaf_ind_process(state.get(), 0, indicator); }
    int Data(int dataType, int fieldType, const Bytes& octets = {})
    {
        return t38_iaf_data_process(state.get(), 0, dataType, fieldType, octets.empty() ? nullptr : octets.data(),
                                    static_cast<int>(octets.size()));
    }
    int Hdlc(const Bytes& octets) { return Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_DATA, octets); }
    t38_modem_state& Modem() { return state->modem; }
    std::vector<uint16_t> Words() const
    {
        return {state->modem.frame_words, state->modem.frame_words + state->modem.frame_count};
    }
};

// A frame as the far end sends it: address, control, FCF and information.
Bytes Frame(uint8_t control, int infoOctets)
{
    Bytes f = {0xFF, control};
    for (int i = 0; i < infoOctets; ++i)
        f.push_back(static_cast<uint8_t>(0x40 + i));
    return f;
}

std::vector<uint16_t> Built(int final, const Bytes& frame)
{
    std::vector<uint16_t> words(frame.size() + 2);
    int n = hdlc_frame_build(final, frame.data() + 2, static_cast<int>(frame.size()) - 2, words.data(),
                             static_cast<int>(words.size()));
    words.resize(static_cast<size_t>(n));
    return words;
}

std::vector<uint16_t> Flags(int n)
{
    return std::vector<uint16_t>(static_cast<size_t>(n), HDLC_FLAG_WORD);
}

std::vector<uint16_t> Join(std::initializer_list<std::vector<uint16_t>> parts)
{
    std::vector<uint16_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class T38Iaf : public ::testing::Test {
protected:
    void SetUp() override { fax_test::Lines().clear(); }
};

TEST_F(T38Iaf, ReceivedFieldsAndIndicators)
{
    struct Case {
        const char* name;
        int mode;
        std::function<void(Gateway&)> run;
        std::function<void(Gateway&)> check;
    };
    const Bytes a = Frame(0xC0, 8);
    const Bytes b = Frame(0xC0, 8);
    const Case cases[] = {
        {"HDLC data before any V.21 preamble is ignored", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             EXPECT_EQ(g.Hdlc(a), 0);
             EXPECT_EQ(g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END), 0);
         },
         [](Gateway& g) {
             EXPECT_EQ(g.Modem().frame_count, 2);
             EXPECT_EQ(g.state->frame_length, 0);
             EXPECT_EQ(g.Modem().frames_ready, 0);
         }},
        {"two frames: the second ended with signal end is built final", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Hdlc(a);
             EXPECT_EQ(g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK), 0);
             EXPECT_EQ(g.Modem().frames_ready, 0);
             g.Hdlc(Bytes(b.begin(), b.begin() + 4));
             g.Hdlc(Bytes(b.begin() + 4, b.end()));
             EXPECT_EQ(g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END), 0);
         },
         [&](Gateway& g) {
             EXPECT_EQ(g.Modem().frame_count, 30);
             EXPECT_EQ(g.Words(), Join({Flags(2), Built(0, a), Flags(2), Built(1, b), Flags(2)}));
             EXPECT_EQ(g.Modem().frame_words[17], HDLC_CONTROL_FINAL);
             EXPECT_EQ(g.Modem().final_frame, 1);
             EXPECT_EQ(g.Modem().frames_ready, 1);
         }},
        {"a control octet 0xC8 makes a frame final", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Hdlc(Frame(0xC8, 1));
             g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK);
         },
         [](Gateway& g) {
             EXPECT_EQ(g.Modem().final_frame, 1);
             EXPECT_EQ(g.Modem().frames_ready, 1);
         }},
        // The two flags after a bad frame carry 0x7F 0x7E; flags enough for
        // T.30's receiver to catch the next frame follow.
        {"FCS bad: 0x7F 0x7E after the frame, then flags", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Hdlc(a);
             g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_BAD);
             g.Hdlc(b);
             g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END);
         },
         [&](Gateway& g) {
             EXPECT_EQ(g.Words(), Join({Flags(2), Built(0, a), {0x7F, 0x7E}, Flags(T38_IAF_RESYNC_FLAGS),
                                        Built(1, b), Flags(2)}));
             EXPECT_TRUE(LoggedText("frame len = 10, final = 0, bad = 1\n"));
         }},
        {"600 octets in one frame: the field past 512 fails and ends the frames", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             EXPECT_EQ(g.Hdlc(Bytes(300, 0x55)), 0);
             EXPECT_EQ(g.Hdlc(Bytes(300, 0x55)), -1);
         },
         [](Gateway& g) {
             EXPECT_EQ(g.state->frame_length, 300);
             EXPECT_EQ(g.Modem().frames_ready, 1);
             EXPECT_EQ(g.Modem().final_frame, 0);
         }},
        {"a frame of 2 octets is refused", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Hdlc({0xFF, 0xC8});
             EXPECT_EQ(g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK_SIG_END), -1);
         },
         [](Gateway& g) {
             EXPECT_TRUE(LoggedText("invalid frame len - 2!\n"));
             EXPECT_EQ(g.Modem().frame_count, 2);
         }},
        {"training during an unfinished V.21 reception ends it without a final frame", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Hdlc(a);
             g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_FCS_OK);
             g.Ind(T38_IFP_IND_V17_9600_LONG_TRAINING);
         },
         [](Gateway& g) {
             EXPECT_EQ(g.Modem().frames_ready, 1);
             EXPECT_EQ(g.Modem().final_frame, 0);
             EXPECT_EQ(g.Modem().training_seen, 1);
             // The emulation then ends the V.21 reception and delivers nothing.
             int bits = 0;
             fax_modem m{};
             fax_modem_set_t38(&m, 1);
             fax_modem_bind_t38(&m, &g.Modem());
             fax_modem_rx_init(&m, 0, [](void* user, int) { ++*static_cast<int*>(user); }, 0);
             fax_modem_set_sink_user(&m, &bits);
             EXPECT_EQ(fax_modem_rx(&m, nullptr, 160), -1);
             EXPECT_EQ(bits, 0);
         }},
        {"image data after training is queued; signal end ends it", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V29_9600_TRAINING);
             g.Data(T38_IFP_DATA_V29_9600, T38_IFP_FIELD_T4_NON_ECM_DATA, {1, 2, 3});
             g.Data(T38_IFP_DATA_V29_9600, T38_IFP_FIELD_T4_NON_ECM_SIG_END, {4});
         },
         [](Gateway& g) {
             std::vector<Bytes> chunks;
             for (lnode* n = g.Modem().chunks; n; n = n->next) {
                 auto* c = static_cast<fax_chunk*>(n->item);
                 chunks.emplace_back(c->data, c->data + c->length);
             }
             EXPECT_EQ(chunks, (std::vector<Bytes>{{1, 2, 3}, {4}}));
             EXPECT_EQ(g.Modem().data_end, 1);
             EXPECT_EQ(g.state->image_data_seen, 1);
         }},
        {"image data without training is ignored", T38_IAF_RECEIVE,
         [&](Gateway& g) { g.Data(T38_IFP_DATA_V17_14400, T38_IFP_FIELD_T4_NON_ECM_DATA, {1, 2, 3}); },
         [](Gateway& g) { EXPECT_EQ(g.Modem().chunks, nullptr); }},
        {"a transmitter takes no image data", T38_IAF_TRANSMIT,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V17_14400_SHORT_TRAINING);
             g.Data(T38_IFP_DATA_V17_14400, T38_IFP_FIELD_T4_NON_ECM_DATA, {1, 2, 3});
         },
         [](Gateway& g) { EXPECT_EQ(g.Modem().chunks, nullptr); }},
        {"HDLC at a high-speed rate is ECM and refused", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V17_14400_SHORT_TRAINING);
             EXPECT_EQ(g.Data(T38_IFP_DATA_V17_14400, T38_IFP_FIELD_HDLC_DATA, {1, 2, 3}), 0);
         },
         [](Gateway& g) {
             EXPECT_TRUE(LoggedText("ECM mode not active\n"));
             EXPECT_EQ(g.Modem().chunks, nullptr);
         }},
        {"no signal lets a transmitter send", T38_IAF_TRANSMIT,
         [&](Gateway& g) { EXPECT_EQ(g.Ind(T38_IFP_IND_NO_SIGNAL), 0); },
         [](Gateway& g) {
             EXPECT_EQ(g.state->t30.tx.clear_to_send, 1);
             EXPECT_TRUE(LoggedText("indicator=0 - no_signal\n"));
         }},
        {"no signal to a receiver is only logged", T38_IAF_RECEIVE,
         [&](Gateway& g) { EXPECT_EQ(g.Ind(T38_IFP_IND_NO_SIGNAL), 0); },
         [](Gateway& g) {
             EXPECT_EQ(g.state->t30.rx.base.t38, 1);
             EXPECT_TRUE(LoggedText("indicator=0 - no_signal\n"));
         }},
        {"an HDLC signal end lets a transmitter send", T38_IAF_TRANSMIT,
         [&](Gateway& g) {
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_HDLC_SIG_END);
         },
         [](Gateway& g) {
             EXPECT_EQ(g.state->t30.tx.clear_to_send, 1);
             EXPECT_EQ(g.Modem().frames_ready, 1);
             EXPECT_TRUE(LoggedText("HDLC sig_end\n"));
         }},
        {"V.21 flags stop the transmitter's response timer", T38_IAF_TRANSMIT,
         [&](Gateway& g) {
             g.state->t30.tx.response_timer = 5000;
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
         },
         [](Gateway& g) { EXPECT_EQ(g.state->t30.tx.response_timer, -1); }},
        {"other values are logged", T38_IAF_RECEIVE,
         [&](Gateway& g) {
             EXPECT_EQ(g.Ind(T38_IFP_IND_V8_ANSAM), 0);
             EXPECT_EQ(g.Data(T38_IFP_DATA_V8, T38_IFP_FIELD_T4_NON_ECM_DATA, {1}), 0);
             g.Ind(T38_IFP_IND_V21_PREAMBLE);
             EXPECT_EQ(g.Data(T38_IFP_DATA_V21, T38_IFP_FIELD_T4_NON_ECM_DATA, {1}), 0);
             EXPECT_EQ(t38_iaf_missing_process(g.state.get(), 7), 0);
         },
         [](Gateway& g) {
             EXPECT_TRUE(LoggedText("indicator=16 - unknown indicator\n"));
             EXPECT_EQ(fax_test::CountText("got unexpected frame\n"), 2);
             EXPECT_TRUE(LoggedText("missing sequence number 7\n"));
             EXPECT_EQ(g.Modem().chunks, nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fax_test::Lines().clear();
        Gateway g(c.mode);
        ASSERT_EQ(g.init, 0);
        c.run(g);
        c.check(g);
    }
}

// The octets 0x7F 0x7E after an intact FCS always leave the check wrong,
// whatever the frame: the register after an intact frame is one constant.
TEST_F(T38Iaf, TheBadFrameMarkAlwaysFailsTheFcsCheck)
{
    for (int length : {1, 2, 3, 21, 200}) {
        Bytes frame = {0xFF, 0xC8};
        for (int i = 0; i < length; ++i)
            frame.push_back(static_cast<uint8_t>(i * 37 + length));
        std::vector<uint16_t> words(frame.size() + 2);
        hdlc_frame_build(1, frame.data() + 2, length, words.data(), static_cast<int>(words.size()));
        Bytes octets(words.begin(), words.end());
        ASSERT_EQ(hdlc_fcs(octets.data(), static_cast<int>(octets.size())), HDLC_FCS_GOOD);
        octets.push_back(0x7F);
        octets.push_back(0x7E);
        EXPECT_NE(hdlc_fcs(octets.data(), static_cast<int>(octets.size())), HDLC_FCS_GOOD) << length;
    }
}

TEST_F(T38Iaf, StartAndEnd)
{
    struct Case {
        const char* name;
        int mode;
        bool pages;
        int init;
    };
    const Case cases[] = {
        {"transmit with pages", T38_IAF_TRANSMIT, true, 0},
        {"receive", T38_IAF_RECEIVE, false, 0},
        {"transmit without pages", T38_IAF_TRANSMIT, false, -1},
        {"another mode (its pages freed)", 2, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fax_test::Lines().clear();
        t38_ifp_state ifp{};
        t38_ifp_init(&ifp, fax_test::Quiet, 1);
        t38_ifp_set_tx(&ifp, [](void*, const uint8_t*, int) { return 0; });
        lnode* pages = nullptr;
        if (c.pages)
            lputend(&pages, fax_chunk_new(FAX_PAGE_ROW_OCTETS, 3));
        auto state = std::make_unique<t38_iaf_state>();
        EXPECT_EQ(t38_iaf_init(state.get(), c.mode, &ifp, Collect, pages, "id"), c.init);
        int out = -1;
        if (c.init == 0) {
            EXPECT_EQ(state->modem.frame_count, 2);
            EXPECT_EQ(state->new_frame, 1);
            // Every line of the transfer counts engine time.
            int r = c.mode == T38_IAF_TRANSMIT ? t38_iaf_tx(state.get(), 160, &out) : t38_iaf_rx(state.get(), 160, &out);
            EXPECT_EQ(r, 0);
            EXPECT_EQ(out, 160);
            t38_iaf_ind_process(state.get(), 0, T38_IFP_IND_CED);
            EXPECT_TRUE(fax_test::Logged("t38_iaf/160:\tindicator=2 - ced\n"));
            // The step of the other engine is refused.
            r = c.mode == T38_IAF_TRANSMIT ? t38_iaf_rx(state.get(), 160, &out) : t38_iaf_tx(state.get(), 160, &out);
            EXPECT_EQ(r, -1);
            EXPECT_EQ(out, 0);
        } else {
            EXPECT_EQ(t38_iaf_tx(state.get(), 160, &out), -1);
            EXPECT_EQ(t38_iaf_rx(state.get(), 160, &out), -1);
        }
        // Chunks still queued are freed at the end (ASan reports a leak otherwise).
        state->modem.training_seen = 1;
        t38_iaf_data_process(state.get(), 0, T38_IFP_DATA_V17_9600, T38_IFP_FIELD_T4_NON_ECM_DATA, Bytes{1, 2}.data(),
                             2);
        int result = -5;
        int page = -5;
        t38_iaf_done(state.get(), &result, &page);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(page, c.init == 0 && c.mode == T38_IAF_RECEIVE ? 1 : 0);
        t38_ifp_free(&ifp);
    }
}

}  // namespace
