// The modem dispatcher: the T.38 conversions of the modes, every operation
// routed to the emulation in T.38 mode and to the audio modems otherwise.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "fax/fax_mode.h"
#include "fax/fax_modem.h"
#include "fax/hdlc.h"
#include "fax/t38_ifp.h"
#include "fax/t38_modem.h"

#include "fax_test_log.h"

namespace {

using fax_test::Quiet;

TEST(FaxModem, T38ConversionsOfTheModes)
{
    struct Case {
        int mode;
        int dataType;
        int indicator;
    };
    const std::vector<Case> cases = {
        {FAX_MODE_V21, 0, 3},
        {FAX_MODE_V27TER_2400, 1, 4},
        {FAX_MODE_V27TER_4800, 2, 5},
        {FAX_MODE_V29_4800, 0, 0},
        {FAX_MODE_V29_7200, 3, 6},
        {FAX_MODE_V29_9600, 4, 7},
        {FAX_MODE_V17_7200_LONG, 5, 9},
        {FAX_MODE_V17_7200_SHORT, 5, 8},
        {FAX_MODE_V17_9600_LONG, 6, 11},
        {FAX_MODE_V17_9600_SHORT, 6, 10},
        {FAX_MODE_V17_12000_LONG, 7, 13},
        {FAX_MODE_V17_12000_SHORT, 7, 12},
        {FAX_MODE_V17_14400_LONG, 8, 15},
        {FAX_MODE_V17_14400_SHORT, 8, 14},
        {FAX_MODE_NIL, 0, 0},
        {-1, 0, 0},
        {20, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fax_modem_t38_data_type(c.mode), c.dataType) << c.mode;
        EXPECT_EQ(fax_modem_t38_indicator(c.mode), c.indicator) << c.mode;
        if (c.indicator >= 3)
            EXPECT_EQ(fax_modem_mode_of_indicator(c.indicator), c.mode) << c.mode;
    }
    for (int indicator : {-1, 0, 1, 2, 16, 22, 255})
        EXPECT_EQ(fax_modem_mode_of_indicator(indicator), FAX_MODE_NIL) << indicator;
}

// Audio modems that record what reached them.
struct AudioRecord {
    std::vector<std::string> calls;
};

AudioRecord* Record(const fax_modem* m)
{
    return static_cast<AudioRecord*>(m->audio_state);
}

const fax_audio_modems kRecordingModems = {
    [](fax_modem* m, int mode, int flag) {
        Record(m)->calls.push_back("rx_init " + std::to_string(mode) + " " + std::to_string(flag));
    },
    [](fax_modem* m, int mode, int flag) {
        Record(m)->calls.push_back("tx_init " + std::to_string(mode) + " " + std::to_string(flag));
    },
    [](fax_modem* m, const int16_t*, int n) {
        Record(m)->calls.push_back("rx " + std::to_string(n));
        return n;
    },
    [](fax_modem* m, int16_t*, int n) {
        Record(m)->calls.push_back("tx " + std::to_string(n));
        return n / 2;
    },
    [](const fax_modem* m) {
        Record(m)->calls.push_back("parked");
        return 1;
    },
    [](fax_modem* m) { Record(m)->calls.push_back("park"); },
};

// Audio modems that must never be reached.
const fax_audio_modems kForbiddenModems = {
    [](fax_modem*, int, int) { ADD_FAILURE() << "audio rx_init"; },
    [](fax_modem*, int, int) { ADD_FAILURE() << "audio tx_init"; },
    [](fax_modem*, const int16_t*, int) {
        ADD_FAILURE() << "audio rx";
        return 0;
    },
    [](fax_modem*, int16_t*, int) {
        ADD_FAILURE() << "audio tx";
        return 0;
    },
    [](const fax_modem*) {
        ADD_FAILURE() << "audio parked";
        return 0;
    },
    [](fax_modem*) { ADD_FAILURE() << "audio park"; },
};

int ZeroBits(void*)
{
    return 0;
}

void DropBit(void*, int) {}

struct Sent {
    int packets = 0;
    static int Count(void* user, const uint8_t*, int)
    {
        ++static_cast<Sent*>(user)->packets;
        return 0;
    }
};

TEST(FaxModem, T38ModeNeverTouchesTheAudioModems)
{
    t38_ifp_state ifp{};
    t38_ifp_init(&ifp, Quiet, 1);
    Sent sent;
    t38_ifp_set_tx_user(&ifp, &sent);
    t38_ifp_set_tx(&ifp, Sent::Count);
    fax_log* log = fax_log_new(Quiet);
    t38_modem_state state{};
    t38_modem_init(&state, &ifp, log);

    fax_modem modem{};
    fax_modem_set_audio(&modem, &kForbiddenModems, nullptr);
    fax_modem_set_t38(&modem, 1);
    fax_modem_bind_t38(&modem, &state);

    state.serializer_ready = 1;
    fax_modem_rx_init(&modem, FAX_MODE_V21, DropBit, 1);
    EXPECT_EQ(state.serializer_ready, 0);
    state.serializer_ready = 1;
    fax_modem_rx_restart(&modem, FAX_MODE_V17_14400_SHORT, 0);
    EXPECT_EQ(state.serializer_ready, 0);
    EXPECT_EQ(modem.mode, FAX_MODE_V17_14400_SHORT);
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 160);

    // A transmit set-up leaves the emulation's transmit flags alone.
    fax_modem_tx_init(&modem, FAX_MODE_V29_9600, ZeroBits, 0);
    EXPECT_EQ(fax_modem_tx(&modem, nullptr, 160), 160);
    state.hdlc_active = 1;
    state.serializer_ready = 1;
    fax_modem_tx_restart(&modem, FAX_MODE_V29_9600, 1);
    fax_modem_tx_init(&modem, FAX_MODE_V29_9600, ZeroBits, 0);
    EXPECT_EQ(state.image_active, 1);
    EXPECT_EQ(state.hdlc_active, 1);
    EXPECT_EQ(state.serializer_ready, 0);
    EXPECT_EQ(state.image_steps, 0);

    EXPECT_EQ(fax_modem_parked(&modem), 0);
    fax_modem_park(&modem);
    int before = sent.packets;
    fax_modem_tx_cng(&modem);
    fax_modem_tx_ced(&modem);
    fax_modem_tx_silence(&modem);
    fax_modem_tx_v21_flags(&modem);
    fax_modem_tx_training(&modem);
    EXPECT_EQ(sent.packets - before, 5);

    t38_modem_release(&state);
    fax_log_free(log);
    t38_ifp_free(&ifp);
}

TEST(FaxModem, AudioModeReachesTheAudioModemsAndSendsNoIndicators)
{
    AudioRecord record;
    t38_modem_state state{};
    fax_modem modem{};
    fax_modem_bind_t38(&modem, &state);
    state.serializer_ready = 1;

    // Without audio modems nothing is produced or consumed.
    fax_modem_tx_init(&modem, FAX_MODE_V21, ZeroBits, 0);
    EXPECT_EQ(fax_modem_tx(&modem, nullptr, 160), 0);
    EXPECT_EQ(fax_modem_rx(&modem, nullptr, 160), 0);
    EXPECT_EQ(fax_modem_parked(&modem), 0);

    fax_modem_set_audio(&modem, &kRecordingModems, &record);
    fax_modem_rx_init(&modem, FAX_MODE_V21, DropBit, 1);
    fax_modem_tx_init(&modem, FAX_MODE_V17_9600_LONG, ZeroBits, 0);
    fax_modem_rx_restart(&modem, FAX_MODE_V29_7200, 0);
    fax_modem_tx_restart(&modem, FAX_MODE_V27TER_4800, 1);
    int16_t samples[160] = {};
    EXPECT_EQ(fax_modem_rx(&modem, samples, 160), 160);
    EXPECT_EQ(fax_modem_tx(&modem, samples, 160), 80);
    EXPECT_EQ(fax_modem_parked(&modem), 1);
    fax_modem_park(&modem);
    fax_modem_tx_cng(&modem);
    fax_modem_tx_ced(&modem);
    fax_modem_tx_silence(&modem);
    fax_modem_tx_v21_flags(&modem);
    fax_modem_tx_training(&modem);
    // An invalid mode reaches nothing.
    fax_modem_tx_restart(&modem, FAX_MODE_NIL, 0);
    EXPECT_EQ(fax_modem_tx(&modem, samples, 160), 0);
    EXPECT_EQ(fax_modem_rx(&modem, samples, 160), 0);

    EXPECT_EQ(record.calls, (std::vector<std::string>{"rx_init 0 1", "tx_init 8 0", "rx_init 4 0", "tx_init 2 1",
                                                      "rx 160", "tx 160", "parked", "park"}));
    EXPECT_EQ(state.serializer_ready, 1);
    EXPECT_EQ(modem.sink, DropBit);
    EXPECT_EQ(modem.source, ZeroBits);
}

}  // namespace
