// The T.30 receiver.
#include "fax/t30rx.h"

#include <cstring>

#include "fax/fax_mode.h"
#include "fax/fax_sine.h"

namespace {

// DIS information octets (line order). Octet 2 offers V.27 ter and V.29 on
// audio and adds V.17 over T.38, with fine resolution and 2D coding; octet 1
// announces T.38; octets 6 and 14 the other resolutions. No error correction.
constexpr uint8_t kDisAudio[] = {0x00, 0x73, 0x5F, 0x01, 0x01, 0xF9, 0x01, 0x01,
                                 0x01, 0x01, 0x01, 0x01, 0x01, 0xF8};
constexpr uint8_t kDisT38[] = {0x20, 0x77, 0x5F, 0x01, 0x01, 0xF9, 0x01, 0x01,
                               0x01, 0x01, 0x01, 0x01, 0x01, 0xF8};
static_assert(sizeof kDisAudio == sizeof kDisT38);

// V.21 channel 2 both ways, as T.30 runs it, for the audio modems (T.38
// ignores them): the receiving flag 1 and the transmitting flag 0 select it.
constexpr int kV21RxChannel2 = 1;
constexpr int kV21TxChannel2 = 0;
// The high-speed demodulators take no option here.
constexpr int kHighSpeedFlag = 0;

int t30rx_frame(void* user, const uint8_t* frame, int length);
void PageBit(void* user, int bit);

void InitRxPreamble(t30rx_ctx* s)
{
    t30_session_rx_start(&s->base, kV21RxChannel2, t30rx_frame, s);
}

void InitTxPreamble(t30rx_ctx* s)
{
    t30_session_tx_start(&s->base, kV21TxChannel2);
}

void BuildCsiDis(t30rx_ctx* s)
{
    t30_words_reset(&s->base.out);
    uint8_t csi[1 + T30_IDENT_LEN];
    csi[0] = T30_FCF_CSI;
    std::memcpy(csi + 1, s->base.identifier, T30_IDENT_LEN);
    t30_words_append(&s->base.out, 0, csi, static_cast<int>(sizeof csi));
    fax_log_printf(s->base.log, "CSI command constructed\n");
    uint8_t dis[1 + sizeof kDisT38];
    dis[0] = T30_FCF_DIS;
    std::memcpy(dis + 1, s->base.t38 ? kDisT38 : kDisAudio, sizeof kDisT38);
    t30_words_append(&s->base.out, 1, dis, static_cast<int>(sizeof dis));
    fax_log_printf(s->base.log, "DIS command constructed\n");
}

// A one-frame response, started at once; it goes out after the response delay.
void Respond(t30rx_ctx* s, uint8_t fcf, const char* text)
{
    t30_words_reset(&s->base.out);
    t30_words_append(&s->base.out, 1, &fcf, 1);
    fax_log_printf(s->base.log, "%s", text);
    InitTxPreamble(s);
}

void ClosePage(t30rx_ctx* s)
{
    if (!s->page_open)
        return;
    s->page_open = 0;
    if (s->close_page) {
        s->close_page(s->page_user);
    } else if (s->page_file) {
        std::fclose(s->page_file);
        s->page_file = nullptr;
    }
}

// A page is announced at its first bit, so that a reception that ends
// before any data (the sender repeating its last command) hands over no
// empty page.
void OpenPage(t30rx_ctx* s)
{
    s->page_open = 1;
    if (s->open_page) {
        s->open_page(s->page_user, s->two_dimensional > 0 ? 1 : 0, s->resolution, s->page_number);
    } else if (s->page_prefix) {
        char name[512];
        std::snprintf(name, sizeof name, "%s_%s_page_%04d.g3", s->page_prefix, s->two_dimensional > 0 ? "2D" : "1D",
                      s->page_number);
        s->page_file = std::fopen(name, "w+b");
    }
}

void WriteOctet(t30rx_ctx* s, uint8_t octet)
{
    if (s->write_octet)
        s->write_octet(s->page_user, octet);
    else if (s->page_file)
        std::fputc(octet, s->page_file);
}

// Starts the high-speed receiver in `mode` for the training check or a
// page (`what` names it in the log); a failed training restarts it until
// `restartWindow` sample periods have passed.
void StartPageModem(t30rx_ctx* s, const char* what, int mode, int restartWindow)
{
    fax_log_printf(s->base.log, "%s: modem %d - %s\n", what, s->base.mode_index, fax_mode_name(mode));
    fax_modem_rx_init(&s->base.page_modem, mode, PageBit, kHighSpeedFlag);
    fax_modem_set_sink_user(&s->base.page_modem, s);
    s->modem_failed = 0;
    s->modem_restart_deadline = s->base.time + restartWindow;
}

void StartTcf(t30rx_ctx* s)
{
    s->tcf_zeros = 0;
    s->tcf_ones = 0;
    StartPageModem(s, "tcf", s->base.modes[s->base.mode_index].tcf_mode, T30RX_TCF_RESTART_WINDOW);
    ++s->tcf_attempts;
}

void StartPage(t30rx_ctx* s)
{
    s->page_bit = 0;
    s->page_octet = 0;
    StartPageModem(s, "doc", s->base.modes[s->base.mode_index].page_mode, T30RX_PAGE_RESTART_WINDOW);
    ClosePage(s);
}

// The bit sink of the page modem; -1 ends a page.
void PageBit(void* user, int bit)
{
    auto* s = static_cast<t30rx_ctx*>(user);
    s->base.rx_timer = s->base.time + T30RX_RX_TIMEOUT;
    if (s->phase == T30RX_PHASE_TCF) {
        if (bit == 0)
            ++s->tcf_zeros;
        else if (bit > 0)
            ++s->tcf_ones;
        return;
    }
    if (s->phase != T30RX_PHASE_PAGE)
        return;
    if (bit < 0) {
        if (!s->page_open)
            return;
        if (s->page_bit > 0)
            WriteOctet(s, s->page_octet);
        s->page_bit = 0;
        s->page_octet = 0;
        ClosePage(s);
        fax_log_printf(s->base.log, "end of DOC\n");
        return;
    }
    if (!s->page_open)
        OpenPage(s);
    if (bit)
        s->page_octet = static_cast<uint8_t>(s->page_octet | (1u << s->page_bit));
    if (++s->page_bit == 8) {
        WriteOctet(s, s->page_octet);
        s->page_bit = 0;
        s->page_octet = 0;
    }
}

bool TcfGood(t30rx_ctx* s)
{
    if (s->modem_failed)
        return false;
    fax_log_printf(s->base.log, "TFC: bits: { 0, 1 } = { %d, %d }\n", s->tcf_zeros, s->tcf_ones);
    return s->tcf_zeros >= s->base.bit_rate;
}

void ReadDcs(t30rx_ctx* s, const uint8_t* info, int length)
{
    fax_log_printf(s->base.log, "got a DCS frame\n");
    s->dcs_timer = T30_TIMER_OFF;
    fax_log_bits(s->base.log, info, length);
    s->two_dimensional = t30_bit(info, length, 16);
    if (t30_bit(info, length, 15)) {
        s->resolution = t30_resolution::R15_1;
    } else {
        s->resolution = t30_resolution::R15_0;
        if (t30_bit(info, length, 41))
            s->resolution = t30_resolution::R41_1;
        else if (t30_bit(info, length, 42))
            s->resolution = t30_resolution::R42_1;
        else if (t30_bit(info, length, 43))
            s->resolution = t30_resolution::R43_1;
        if (t30_bit(info, length, 105))
            s->resolution = t30_resolution::R105_1;
        else if (t30_bit(info, length, 106))
            s->resolution = t30_resolution::R106_1;
        else if (t30_bit(info, length, 107))
            s->resolution = t30_resolution::R107_1;
        else if (t30_bit(info, length, 108) || t30_bit(info, length, 109))
            s->resolution = t30_resolution::R108_1;
    }
    // A DCS never moves back up the table: a sender that fell back stays there.
    int index = t30_modes_find_dcs(s->base.modes, s->base.mode_index, t30_rate_bits(info, length));
    if (index >= 0) {
        fax_log_printf(s->base.log, "selected mode %d - %s\n", index, fax_mode_name(s->base.modes[index].page_mode));
        s->base.mode_index = index;
        s->base.bit_rate = s->base.modes[index].bit_rate;
    }
    // Whatever an earlier repeat left behind belongs to the exchange this
    // DCS restarts; the pages that follow are numbered on.
    s->repeated = 0;
    s->base.tx_state = T30RX_TX_IDLE;
    s->base.rx_state = T30RX_RX_HIGH_SPEED;
    s->next_rx_state = T30RX_RX_TCF;
    s->phase = T30RX_PHASE_DCS;
}

// Answers MPS or EOP by the check of the page just received.
void AnswerPostPage(t30rx_ctx* s, bool lastPage)
{
    s->base.tx_state = T30RX_TX_RESPONSE;
    s->base.rx_state = T30RX_RX_NONE;
    if (s->check_result > 0) {
        Respond(s, T30_FCF_MCF, "MCF command constructed\n");
        if (lastPage) {
            ++s->result;
            s->repeated = 0;
        } else if (s->repeated) {
            // The sender missed our MCF and asked again while the next page
            // was awaited: the page it means has been counted already.
            s->repeated = 0;
        } else {
            ++s->page_number;
        }
    } else if (s->check_result == 0) {
        Respond(s, T30_FCF_RTP, "RTP command constructed\n");
    } else {
        Respond(s, T30_FCF_RTN, "RTN command constructed\n");
    }
    if (lastPage) {
        s->phase = T30RX_PHASE_EOP;
        s->next_rx_state = T30RX_RX_V21;
    } else if (s->check_result > 0) {
        s->next_rx_state = T30RX_RX_HIGH_SPEED;
        s->phase = T30RX_PHASE_MCF;
    } else {
        s->next_rx_state = T30RX_RX_V21;
        s->phase = s->check_result == 0 ? T30RX_PHASE_RTP : T30RX_PHASE_RTN;
    }
}

int t30rx_frame(void* user, const uint8_t* frame, int length)
{
    auto* s = static_cast<t30rx_ctx*>(user);
    fax_log_printf(s->base.log, "got frame:\n");
    fax_log_hex(s->base.log, frame, length);
    uint8_t msg[T30_FRAME_MAX];
    int final = 0;
    int len = hdlc_frame_decode(&final, frame, length, msg, static_cast<int>(sizeof msg));
    if (len <= 0) {
        ++s->base.bad_frames;
        fax_log_printf(s->base.log, "bad crc\n");
        if (s->phase == T30RX_PHASE_WAIT_DCS) {
            // The caller may not have heard our DIS right: offer it again soon.
            BuildCsiDis(s);
            s->base.tx_state = T30RX_TX_DIS_PAUSE;
            s->base.rx_state = T30RX_RX_NONE;
            s->pause_ms = T30RX_DIS_PAUSE_FIRST_MS;
            s->dis_pause_end = T30_TIMER_OFF;
        } else {
            InitRxPreamble(s);
        }
        return -1;
    }
    fax_log_printf(s->base.log, "good crc\n");
    s->base.good_frame = 1;
    s->base.bad_frames = 0;
    if (s->base.rx_state == T30RX_RX_TCF || s->base.rx_state == T30RX_RX_PAGE)
        s->repeated = 1;
    int ret = final;
    const uint8_t* info = msg + 1;
    int infoLength = len - 1;
    switch (msg[0]) {
    case T30_FCF_NSF:
    case T30_FCF_NSS:
    case T30_FCF_NSS | T30_FCF_X:
        fax_log_printf(s->base.log, "got a NSF/NSS frame. ignoring...\n");
        break;
    case T30_FCF_TSI | T30_FCF_X:
        fax_log_printf(s->base.log, "got a TSI frame\n");
        break;
    case T30_FCF_DCS | T30_FCF_X:
        if (infoLength > 2)
            ReadDcs(s, info, infoLength);
        else
            ret = -1;
        break;
    case T30_FCF_FNV | T30_FCF_X:
        fax_log_printf(s->base.log, "got a FNV frame\n");
        Respond(s, T30_FCF_DCN, "DCN command constructed\n");
        s->phase = T30RX_PHASE_DCN;
        s->base.tx_state = T30RX_TX_RESPONSE;
        s->base.rx_state = T30RX_RX_NONE;
        s->next_rx_state = T30RX_RX_NONE;
        break;
    case T30_FCF_CRP | T30_FCF_X:
        fax_log_printf(s->base.log, "got a CRP frame\n");
        InitTxPreamble(s);
        s->base.tx_state = T30RX_TX_RESPONSE;
        s->base.rx_state = T30RX_RX_NONE;
        break;
    case T30_FCF_DCN | T30_FCF_X:
        fax_log_printf(s->base.log, "got a DCN frame; disconnecting...\n");
        ++s->result;
        s->base.tx_state = T30RX_TX_IDLE;
        s->base.rx_state = T30RX_RX_NONE;
        break;
    case T30_FCF_MPS | T30_FCF_X:
        fax_log_printf(s->base.log, "got a MPS frame\n");
        AnswerPostPage(s, false);
        break;
    case T30_FCF_EOP | T30_FCF_X:
        fax_log_printf(s->base.log, "got an EOP frame\n");
        AnswerPostPage(s, true);
        break;
    default:
        break;
    }
    s->base.rx_timer = s->base.time + T30RX_RX_TIMEOUT;
    return ret;
}

void CommandTransmitted(t30rx_ctx* s)
{
    fax_modem_tx_silence(&s->base.v21_modem);
    if (s->base.tx_state == T30RX_TX_DIS) {
        // DIS goes out again every 6 s until a DCS comes or the DCS timer ends it.
        s->pause_ms = T30RX_DIS_REPEAT_MS;
        s->base.tx_state = T30RX_TX_DIS_PAUSE;
        s->base.rx_state = T30RX_RX_V21;
        s->phase = T30RX_PHASE_WAIT_DCS;
        InitRxPreamble(s);
        fax_log_printf(s->base.log, "DIS command transmitted\n");
        return;
    }
    s->base.rx_state = s->next_rx_state;
    if (s->base.rx_state == T30RX_RX_V21)
        InitRxPreamble(s);
    s->base.tx_state = T30RX_TX_IDLE;
    if (s->phase == T30RX_PHASE_CFR || s->phase == T30RX_PHASE_MCF)
        s->next_rx_state = T30RX_RX_PAGE;
    fax_log_printf(s->base.log, "command transmitted\n");
}

void SendFrames(t30rx_ctx* s, int16_t* samplesOut, int n)
{
    if (fax_modem_tx(&s->base.v21_modem, samplesOut, n) < n)
        CommandTransmitted(s);
}

void EndHighSpeed(t30rx_ctx* s)
{
    if (s->base.rx_state == T30RX_RX_TCF) {
        s->phase = T30RX_PHASE_TCF_ENDED;
        s->base.response_delay = s->base.time + T30_RESPONSE_DELAY;
        if (TcfGood(s)) {
            s->check_result = 1;
            s->phase = T30RX_PHASE_CFR;
            Respond(s, T30_FCF_CFR, "CFR command constructed\n");
            s->next_rx_state = T30RX_RX_HIGH_SPEED;
        } else {
            s->check_result = 0;
            ++s->ftt_count;
            s->phase = T30RX_PHASE_FTT;
            Respond(s, T30_FCF_FTT, "FTT command constructed\n");
            s->next_rx_state = T30RX_RX_V21;
        }
        s->base.rx_state = T30RX_RX_NONE;
        s->base.tx_state = T30RX_TX_RESPONSE;
        return;
    }
    PageBit(s, -1);
    s->phase = T30RX_PHASE_PAGE_ENDED;
    s->check_result = s->modem_failed ? -1 : 1;
    s->base.rx_state = T30RX_RX_V21;
    s->base.tx_state = T30RX_TX_IDLE;
    InitRxPreamble(s);
}

// Audio mode: a training that failed soon after the reception started was
// likely not the sender's; the modem starts again. Later the modem is
// parked until the carrier ends, and the check answers for the failure.
// True when the reception goes on.
bool AudioModemGoesOn(t30rx_ctx* s, int result)
{
    if (result == -2)
        s->modem_failed = 1;
    if (result >= -1)
        return false;
    fax_modem* m = &s->base.page_modem;
    if (s->base.time < s->modem_restart_deadline) {
        fax_modem_rx_restart(m, m->mode, kHighSpeedFlag);
        s->modem_failed = 0;
        fax_log_printf(s->base.log, s->base.rx_state == T30RX_RX_TCF ? "modem restarted during TCF reception\n"
                                                                     : "modem restarted during DOC reception\n");
    } else if (!fax_modem_parked(m)) {
        fax_modem_park(m);
        fax_log_printf(s->base.log, "modem parked\n");
    }
    return true;
}

// Returns false for a receive state that cannot be.
bool Receive(t30rx_ctx* s, const int16_t* in, int n)
{
    switch (s->base.rx_state) {
    case T30RX_RX_V21:
        fax_modem_rx(&s->base.v21_modem, in, n);
        if (hdlc_rx_stopped(&s->base.hdlc) && s->base.tx_state == T30RX_TX_RESPONSE) {
            fax_log_printf(s->base.log, "scheduling V.21 timer\n");
            s->base.response_delay = s->base.time + T30_RESPONSE_DELAY;
        }
        return true;
    case T30RX_RX_HIGH_SPEED:
        s->base.rx_timer = s->base.time + T30RX_RX_TIMEOUT;
        s->phase = s->next_rx_state == T30RX_RX_TCF ? T30RX_PHASE_TCF : T30RX_PHASE_PAGE;
        s->base.rx_state = s->next_rx_state;
        InitRxPreamble(s);
        if (s->base.rx_state == T30RX_RX_PAGE) {
            fax_log_printf(s->base.log, "rxdoc\n");
            StartPage(s);
        } else if (s->base.rx_state == T30RX_RX_TCF) {
            fax_log_printf(s->base.log, "rxtcf\n");
            StartTcf(s);
        } else {
            return true;
        }
        [[fallthrough]];
    case T30RX_RX_TCF:
    case T30RX_RX_PAGE: {
        s->base.rx_timer = s->base.time + T30RX_RX_TIMEOUT;
        // The sender may repeat a command it thinks we missed, even while
        // we expect high-speed data; the frame handler has acted on it.
        fax_modem_rx(&s->base.v21_modem, in, n);
        if (s->base.good_frame) {
            fax_log_printf(s->base.log, "remote end retx\n");
            PageBit(s, -1);
            return true;
        }
        int result = fax_modem_rx(&s->base.page_modem, in, n);
        if (result < 0) {
            if (!s->base.t38 && AudioModemGoesOn(s, result))
                return true;
            fax_log_printf(s->base.log, "modem returned negative\n");
            EndHighSpeed(s);
        }
        return true;
    }
    case T30RX_RX_NONE:
        return true;
    default:
        return false;
    }
}

// Returns false for a transmit state that cannot be.
bool Transmit(t30rx_ctx* s, int16_t* samplesOut, int n)
{
    switch (s->base.tx_state) {
    case T30RX_TX_CED_PAUSE:
        if (s->ced_pause_end == T30_TIMER_OFF) {
            s->ced_pause_end = s->base.time + T30RX_CED_DELAY;
            fax_modem_tx_silence(&s->base.v21_modem);
        }
        if (t30_reached(&s->base, s->ced_pause_end)) {
            fax_log_printf(s->base.log, "CED pause transmitted\n");
            s->ced_pause_end = T30_TIMER_OFF;
            s->base.tx_state = T30RX_TX_CED;
        }
        return true;
    case T30RX_TX_CED:
        // Over T.38 the far end's gateway plays the tone.
        if (s->base.t38) {
            fax_modem_tx_ced(&s->base.v21_modem);
        } else {
            if (samplesOut && fax_ced_gen_run(&s->ced, samplesOut, n) == n)
                return true;
            fax_log_printf(s->base.log, "CED transmitted\n");
        }
        BuildCsiDis(s);
        s->base.tx_state = T30RX_TX_DIS_PAUSE;
        s->pause_ms = T30RX_DIS_PAUSE_FIRST_MS;
        return true;
    case T30RX_TX_DIS_PAUSE:
        if (s->dcs_timer == T30_TIMER_OFF)
            s->dcs_timer = s->base.time + T30RX_DCS_TIMEOUT;
        if (s->dis_pause_end == T30_TIMER_OFF) {
            s->dis_pause_end = s->base.time + T30_SAMPLES_PER_MS * s->pause_ms;
            fax_modem_tx_silence(&s->base.v21_modem);
        }
        if (t30_reached(&s->base, s->dis_pause_end)) {
            s->dis_pause_end = T30_TIMER_OFF;
            InitTxPreamble(s);
            s->base.tx_state = T30RX_TX_DIS;
            s->base.rx_state = T30RX_RX_NONE;
            fax_log_printf(s->base.log, "DIS pause transmitted\n");
        }
        return true;
    case T30RX_TX_DIS:
        SendFrames(s, samplesOut, n);
        return true;
    case T30RX_TX_RESPONSE:
        s->base.rx_timer = s->base.time + T30RX_RX_TIMEOUT;
        if (s->base.response_delay != T30_TIMER_OFF) {
            if (s->base.time < s->base.response_delay)
                return true;
            fax_log_printf(s->base.log, "v21_timer expired...\n");
            s->base.response_delay = T30_TIMER_OFF;
        }
        SendFrames(s, samplesOut, n);
        return true;
    case T30RX_TX_IDLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

void t30rx_init(t30rx_ctx* s, fax_log_func log_func, const char* page_prefix, const char* identifier,
                const char* debug_path)
{
    std::memset(s, 0, sizeof *s);
    t30_session_init(&s->base, log_func, "t30rx", identifier, debug_path, "w+");
    fax_log_printf(s->base.log, "t30rx_init called...\n");
    s->page_prefix = page_prefix;
    s->base.tx_state = T30RX_TX_CED_PAUSE;
    s->base.rx_state = T30RX_RX_NONE;
    s->next_rx_state = T30RX_RX_NONE;
    s->two_dimensional = -1;
    s->resolution = t30_resolution::UNKNOWN;
    s->page_number = 1;
    s->ced_pause_end = T30_TIMER_OFF;
    s->dis_pause_end = T30_TIMER_OFF;
    s->dcs_timer = T30_TIMER_OFF;
    s->modem_restart_deadline = T30_TIMER_OFF;
    fax_ced_gen_init(&s->ced, FAX_SAMPLE_RATE);
    fax_log_printf(s->base.log, "t30rx_init done...\n");
}

void t30rx_set_page_callbacks(t30rx_ctx* s, void* user, t30rx_open_page_func open_page,
                              t30rx_write_octet_func write_octet, t30rx_close_page_func close_page)
{
    s->page_user = user;
    s->open_page = open_page;
    s->write_octet = write_octet;
    s->close_page = close_page;
}

int t30rx_process(t30rx_ctx* s, const int16_t* in, int n, int16_t* samples_out, int* out)
{
    t30_step_checks checks{};
    checks.session_timer = s->dcs_timer;
    checks.session_timer_text = "dcs_timer expired\n";
    checks.idle = s->base.tx_state == T30RX_TX_IDLE && s->base.rx_state == T30RX_RX_NONE;
    checks.end_delay = T30RX_END_DELAY;
    checks.end_text = "reception end\n";
    checks.retries_exhausted = s->tcf_attempts > T30_MAX_RETRIES || s->ftt_count > T30_MAX_RETRIES;
    t30_step_result begun = t30_session_step_begin(&s->base, checks, in, samples_out, n, out);
    if (begun != T30_STEP_RUN)
        return begun == T30_STEP_FAIL ? -1 : 0;
    if (!Receive(s, in, n) || !Transmit(s, samples_out, n))
        return -1;
    t30_session_step_end(&s->base, samples_out, n);
    return 0;
}

void t30rx_done(t30rx_ctx* s, int* result, int* page)
{
    ClosePage(s);
    if (s->page_file) {
        std::fclose(s->page_file);
        s->page_file = nullptr;
    }
    t30_session_free(&s->base);
    if (result)
        *result = s->result;
    if (page)
        *page = s->page_number;
}
