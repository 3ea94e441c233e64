// The T.30 transmitter.
#include "fax/t30tx.h"

#include <cstring>

#include "fax/fax_audio_modem.h"
#include "fax/fax_mode.h"
#include "fax/fax_sine.h"
#include "fax/t4_tiff_pages.h"

namespace {

// V.21 channel 2 both ways, as T.30 runs it, for the audio modems (T.38
// ignores them): the receiving flag 1 and the transmitting flag 0 select it.
constexpr int kV21RxChannel2 = 1;
constexpr int kV21TxChannel2 = 0;
// The high-speed modulators take no option here.
constexpr int kHighSpeedFlag = 0;

// Minimum scan-line time: DIS bits 21-23 (plus 8 at fine resolution) give the
// DCS code, and the code the time in ms.
constexpr int kScanCode[16] = {0, 1, 2, 2, 4, 1, 0, 7, 0, 1, 2, 4, 4, 0, 2, 7};
// The codes kScanCode yields are 0, 1, 2, 4 and 7, so the -1 entries here are not reached. A
// change to either table has to keep that true, because the value is multiplied by the bit rate
// when CFR arrives.
constexpr int kScanMs[8] = {20, 40, 10, -1, 5, -1, -1, 0};

// DIS and DCS lengths (FCF and information octets) the transmitter answers.
constexpr int kDisMin = 4;
// The upper limit is also the size of the DCS buffer in BuildTsiDcs; the lower one guarantees the
// three information octets that hold bits 10 to 23.
constexpr int kDisMax = 16;

// Callers treat the two failures differently: AnswerDis and Retrain turn kNoModem into an orderly
// DCN but report kBadDis as -1, while ResponseTimedOut sends DCN for both.
enum BuildResult { kBuilt = 1, kBadDis = 0, kNoModem = -1 };

int t30tx_frame(void* user, const uint8_t* frame, int length);
int Dispatch(t30tx_ctx* s, const uint8_t* msg, int len, int final);
int PageSource(void* user);

// Listens for V.21 frames, with t30tx_frame called back for them and the context as its user
// pointer. Setting rx_state is left to the caller.
void InitRxPreamble(t30tx_ctx* s)
{
    t30_session_rx_start(&s->base, kV21RxChannel2, t30tx_frame, s);
}

// Starts sending the command in the transmit words.
void InitTxPreamble(t30tx_ctx* s)
{
    t30_session_tx_start(&s->base, kV21TxChannel2);
    // Over T.38 this makes a later page wait for t30tx_clear_to_send; StartTcf grants the training
    // check its own permission.
    s->clear_to_send = 0;
}

// Sends what the transmit words already hold, so the caller either fills them first or leaves the
// last command there to repeat it. The phase decides what CommandTransmitted does at the end: DCS
// leads to the training check, DCN to idle, anything else to waiting for an answer.
void SendCommand(t30tx_ctx* s, int phase)
{
    InitTxPreamble(s);
    s->phase = phase;
    s->base.tx_state = T30TX_TX_FRAMES;
    s->base.rx_state = T30TX_RX_NONE;
}

// Replaces the pending command, so nothing sent earlier can be repeated after this. Once the frame
// is out, CommandTransmitted sets both states to idle and t30tx_process lets the session end.
void SendDcn(t30tx_ctx* s)
{
    t30_words_reset(&s->base.out);
    uint8_t dcn = T30_FCF_DCN | T30_FCF_X;
    t30_words_append(&s->base.out, 1, &dcn, 1);
    fax_log_printf(s->base.log, "DCN command constructed\n");
    SendCommand(s, T30TX_PHASE_DCN);
}

// The entry the DCS announces when no slower one is offered: the one in use
// if the DIS offers it, else the slowest the DIS offers; -1 when it offers
// none of ours.
int FallbackEntry(const t30tx_ctx* s, int rates)
{
    if (s->base.modes[s->base.mode_index].enabled && (s->base.modes[s->base.mode_index].dis_mask & rates) != 0)
        return s->base.mode_index;
    int found = -1;
    // Entries run from fast to slow, so the last match is the slowest. Each search starts one past
    // the previous hit, which ends the loop.
    for (int i = t30_modes_find_dis(s->base.modes, 0, rates); i >= 0; i = t30_modes_find_dis(s->base.modes, i + 1, rates))
        found = i;
    return found;
}

// TSI (when asked) and DCS from the stored DIS, moving to the next modem down.
BuildResult BuildTsiDcs(t30tx_ctx* s, bool withTsi)
{
    int length = s->dis_length;
    if (length < kDisMin || length > kDisMax)
        return kBadDis;
    // TSI and DCS share one transmission: TSI is appended with 0 because another frame follows,
    // DCS with 1 as the last.
    t30_words_reset(&s->base.out);
    if (withTsi) {
        uint8_t tsi[1 + T30_IDENT_LEN];
        tsi[0] = T30_FCF_TSI | T30_FCF_X;
        std::memcpy(tsi + 1, s->base.identifier, T30_IDENT_LEN);
        t30_words_append(&s->base.out, 0, tsi, static_cast<int>(sizeof tsi));
        fax_log_printf(s->base.log, "TSI command constructed\n");
    }
    const uint8_t* info = s->dis + 1;
    int n = length - 1;
    // DIS bit 10 says that the far end can receive a fax. Without it there is nobody to send pages
    // to, so the DIS counts as bad.
    if (!t30_bit(info, n, 10))
        return kBadDis;

    // dcs[k] is information octet k; dcs[0] the FCF.
    uint8_t dcs[kDisMax] = {};
    dcs[0] = T30_FCF_DCS | T30_FCF_X;
    dcs[1] = s->base.t38 ? 0x20 : 0x00;  // T.38 operation
    dcs[2] = 0x40;                  // receive
    // From octet 3 on, the lowest bit says that another octet follows. A 4-octet DIS gives 0x10
    // and ends here; with 6 octets this is 0x11, dcs[4] is 0x01 and dcs[5] is 0x00. The DCS is
    // thus as long as the DIS it answers.
    dcs[3] = length > kDisMin ? 0x11 : 0x10;
    for (int k = 4; k <= n; ++k)
        dcs[k] = k == n ? 0x00 : 0x01;

    bool fine = t30_bit(info, n, 15) != 0;
    if (fine) {
        dcs[2] |= 0x02;
        t4_pages_set_page_size(&s->pages, T4_ROWS_FINE, T4_WIDTH_A4);
        fax_log_printf(s->base.log, "sizes: Width R8 Height 297mm * 7.7l/mm\n");
    } else {
        t4_pages_set_page_size(&s->pages, T4_ROWS_STANDARD, T4_WIDTH_A4);
        fax_log_printf(s->base.log, "sizes: Width R8 Height 297mm * 3.85l/mm\n");
    }
    // Bits 21, 22 and 23 form a number with bit 21 highest. For 0, 1, 1 at standard resolution k
    // is 3, the code 2 and the time 10 ms; at fine resolution k is 11, the code 4 and the time 5
    // ms.
    int k = (t30_bit(info, n, 21) << 2 | t30_bit(info, n, 22) << 1 | t30_bit(info, n, 23)) + (fine ? 8 : 0);
    int code = kScanCode[k];
    dcs[3] = static_cast<uint8_t>(dcs[3] | code << 1);
    s->min_scan_ms = kScanMs[code];
    s->two_dimensional = t30_bit(info, n, 16);
    // Pages always go one-dimensionally and without error correction, so
    // DCS bits 16 and 27 stay clear.

    // In audio mode only the modems we have can be chosen, whatever the DIS offers.
    if (!s->base.t38)
        for (int i = 0; i < T30_MODE_ENTRIES; ++i)
            if (!fax_audio_modem_exists(s->base.modes[i].page_mode))
                s->base.modes[i].enabled = 0;
    int rates = t30_rate_bits(info, n);
    // Starting one past the entry in use makes each DCS built step down when the DIS offers
    // something slower, including one built for a repeated DIS. At the slowest offered entry the
    // search fails and FallbackEntry keeps the current one.
    int index = t30_modes_find_dis(s->base.modes, s->base.mode_index + 1, rates);
    if (index < 0)
        index = FallbackEntry(s, rates);
    // Leaves mode_index and bit_rate as they were. The words may hold a lone TSI by now, but
    // callers answer this result with SendDcn, which clears them.
    if (index < 0)
        return kNoModem;
    if (index != s->base.mode_index || s->base.bit_rate == 0)
        fax_log_printf(s->base.log, "selected mode %d - %s\n", index, fax_mode_name(s->base.modes[index].page_mode));
    s->base.mode_index = index;
    s->base.bit_rate = s->base.modes[index].bit_rate;
    // The rate code goes into DCS bits 11 to 14, between the receive bit (0x40) and the fine
    // resolution bit (0x02) set above.
    dcs[2] = static_cast<uint8_t>(dcs[2] | s->base.modes[index].dcs_code << 2);

    t30_words_append(&s->base.out, 1, dcs, length);
    fax_log_printf(s->base.log, "DCS command constructed, total = %d\n", s->base.out.count);
    return kBuilt;
}

void StartPageTx(t30tx_ctx* s)
{
    const t30_mode_entry& entry = s->base.modes[s->base.mode_index];
    s->data_end = T30_TIMER_OFF;
    // Index -1 with an empty mask makes the first PageSource call step to octet 0 and load it.
    s->doc_index = -1;
    s->doc_mask = 0;
    s->doc_octet = 0;
    s->high_speed_start = s->base.time + T30TX_HIGH_SPEED_GAP;
    if (s->long_training) {
        fax_log_printf(s->base.log, "doc: modem %d - %s\n", s->base.mode_index, fax_mode_name(entry.tcf_mode));
        fax_modem_tx_init(&s->base.page_modem, entry.tcf_mode, PageSource, kHighSpeedFlag);
        fax_modem_set_source_user(&s->base.page_modem, s);
    } else {
        // The page follows the training check's modem without a new long training.
        fax_log_printf(s->base.log, "doc: modem %d - %s\n", s->base.mode_index, fax_mode_name(entry.page_mode));
        // The bit source and its user are not passed again; they were set when StartTcf
        // initialised this modem.
        fax_modem_tx_restart(&s->base.page_modem, entry.page_mode, kHighSpeedFlag);
    }
}

// Sends the page just coded, or disconnects when there is none.
void SendPage(t30tx_ctx* s, int phase)
{
    // A null page means that NextPage found nothing to send.
    if (!s->doc) {
        SendDcn(s);
        return;
    }
    StartPageTx(s);
    fax_log_printf(s->base.log, "DOC\n");
    // PageSource chooses between zeros and page bits by tx_state, so this must be set before the
    // modem asks for its first bit in a later Transmit.
    s->base.tx_state = T30TX_TX_PAGE;
    s->base.rx_state = T30TX_RX_NONE;
    s->phase = phase;
}

void NextPage(t30tx_ctx* s)
{
    s->doc = t4_pages_next(&s->pages, &s->doc_length);
    if (!s->doc)
        s->doc_length = 0;
}

// FTT, RTP or RTN: a new training one modem down; RTN sends the same page again.
int Retrain(t30tx_ctx* s, uint8_t fcf)
{
    // ResponseTimedOut raises the same counter and MCF clears it, so refusals and timeouts since
    // the last confirmed page add up towards one limit.
    ++s->retransmissions;
    s->long_training = 1;
    if (s->retransmissions > T30TX_MAX_RETRANSMISSIONS) {
        SendDcn(s);
        return 0;
    }
    // The CFR that follows the new training reads new_page. RTP accepted the page, so the next one
    // is fetched; RTN keeps the current one; FTT leaves the earlier choice, since it judges the
    // training and not a page.
    if (fcf == T30_FCF_RTP)
        s->new_page = 1;
    else if (fcf == T30_FCF_RTN)
        s->new_page = 0;
    BuildResult built = BuildTsiDcs(s, false);
    if (built == kNoModem) {
        SendDcn(s);
        return 0;
    }
    if (built != kBuilt) {
        fax_log_printf(s->base.log, "bad DIS\n");
        return -1;
    }
    SendCommand(s, T30TX_PHASE_DCS);
    return 0;
}

int AnswerDis(t30tx_ctx* s, const uint8_t* msg, int len)
{
    fax_log_printf(s->base.log, "got a DIS frame\n");
    // The DIS is kept because later retraining, after FTT, RTN, RTP or an unanswered training
    // check, builds its DCS from this copy.
    std::memcpy(s->dis, msg, static_cast<size_t>(len));
    s->dis_length = len;
    // Repeated DIS frames count as well: t30tx_process reports the retries as exhausted once this
    // passes T30_MAX_RETRIES.
    ++s->dis_count;
    fax_log_bits(s->base.log, msg + 1, len - 1);
    BuildResult built = BuildTsiDcs(s, true);
    if (built == kBuilt) {
        SendCommand(s, T30TX_PHASE_DCS);
        s->dis_accepted = 1;
        s->dis_timer = T30_TIMER_OFF;
        return 0;
    }
    if (built == kNoModem) {
        // Nothing we could train on: end the call cleanly instead of
        // announcing a modem the far end does not have.
        fax_log_printf(s->base.log, "DIS offers none of our modems\n");
        // Marked as accepted although no modem fits, so that neither the DIS timer nor the count
        // of frames before a DIS interferes while DCN goes out.
        s->dis_accepted = 1;
        s->dis_timer = T30_TIMER_OFF;
        SendDcn(s);
        return 0;
    }
    fax_log_printf(s->base.log, "bad DIS\n");
    s->dis_accepted = 0;
    // Length 0 makes BuildTsiDcs refuse to build a DCS until another DIS has been stored.
    s->dis_length = 0;
    return -1;
}

int t30tx_frame(void* user, const uint8_t* frame, int length)
{
    auto* s = static_cast<t30tx_ctx*>(user);
    fax_log_printf(s->base.log, "got frame:\n");
    fax_log_hex(s->base.log, frame, length);
    uint8_t msg[T30_FRAME_MAX];
    int final = 0;
    int len = hdlc_frame_decode(&final, frame, length, msg, static_cast<int>(sizeof msg));
    // After one bad frame the rest of that answer is dropped, until ResponseTimedOut clears the
    // flag and repeats the command.
    if (s->ignore_frames)
        return final;
    if (len <= 0) {
        ++s->base.bad_frames;
        s->ignore_frames = 1;
        fax_log_printf(s->base.log, "bad crc\n");
        // Repeats the last command at the next step.
        s->response_timer = 0;
        return -1;
    }
    fax_log_printf(s->base.log, "good crc\n");
    s->base.good_frame = 1;
    s->response_timer = T30_TIMER_OFF;
    int ret = final;
    // The frame is counted before it is looked at, so CSI and NSF count too, and a DIS that
    // exceeds the limit is not dispatched.
    if (!s->dis_accepted && ++s->frames_before_dis > T30TX_MAX_FRAMES_BEFORE_DIS) {
        // A far end that talks but never offers a usable DIS.
        SendDcn(s);
    } else {
        ret = Dispatch(s, msg, len, final);
    }
    // A good frame clears the count, which therefore measures bad frames in a row.
    s->base.bad_frames = 0;
    s->base.rx_timer = s->base.time + T30TX_RX_TIMEOUT;
    return ret;
}

// Acts on a good frame by its FCF; the handler's result.
int Dispatch(t30tx_ctx* s, const uint8_t* msg, int len, int final)
{
    int ret = final;
    switch (msg[0]) {
    case T30_FCF_DIS:
        if (AnswerDis(s, msg, len) < 0)
            ret = -1;
        break;
    case T30_FCF_CSI:
        fax_log_printf(s->base.log, "got a CSI frame\n");
        break;
    case T30_FCF_NSF:
    case T30_FCF_NSS:
    case T30_FCF_NSS | T30_FCF_X:
        fax_log_printf(s->base.log, "got a NSF/NSS frame. ignoring...\n");
        break;
    case T30_FCF_CFR:
        fax_log_printf(s->base.log, "got a CFR frame\n");
        s->long_training = 0;
        // Bit rate times milliseconds gives the minimum line length in thousandths of a bit: 9600
        // bit/s and 20 ms make 192000, or 192 bits. It is set before NextPage because the rate may
        // have dropped since the last training.
        pages_init(&s->pages, 0, s->base.bit_rate * s->min_scan_ms);
        // new_page is 1 from the start, so the first CFR fetches page 1; after RTN it is 0 and the
        // page already in doc goes out again.
        if (s->new_page)
            NextPage(s);
        SendPage(s, T30TX_PHASE_FIRST_PAGE);
        break;
    case T30_FCF_MCF:
        fax_log_printf(s->base.log, "got a MCF frame\n");
        s->long_training = 0;
        // A confirmed page gives the next one a fresh allowance of repeats and retrainings.
        s->retransmissions = 0;
        ++s->pages_confirmed;
        if (t4_pages_more(&s->pages)) {
            NextPage(s);
            SendPage(s, T30TX_PHASE_NEXT_PAGE);
        } else {
            // Success is recorded when the last page is confirmed, not when its EOP is sent. A
            // call that ends earlier reports 0 along with the number of pages confirmed.
            s->success = 1;
            SendDcn(s);
        }
        break;
    case T30_FCF_FTT:
    case T30_FCF_RTN:
    case T30_FCF_RTP:
        fax_log_printf(s->base.log, msg[0] == T30_FCF_FTT   ? "got a FTT frame\n"
                               : msg[0] == T30_FCF_RTN ? "got a RTN frame\n"
                                                   : "got a RTP frame\n");
        if (Retrain(s, msg[0]) < 0)
            ret = -1;
        break;
    case T30_FCF_CTR:
    case T30_FCF_RNR:
    case T30_FCF_ERR:
    case T30_FCF_PPR:
        // Error-correction responses: error correction is never on.
        fax_log_printf(s->base.log, msg[0] == T30_FCF_CTR   ? "got a CTR frame\n"
                               : msg[0] == T30_FCF_RNR ? "got a RNR frame\n"
                               : msg[0] == T30_FCF_ERR ? "got an ERR frame\n"
                                                   : "got a PPR frame\n");
        SendDcn(s);
        break;
    case T30_FCF_FNV:
        fax_log_printf(s->base.log, "got a FNV frame\n");
        SendDcn(s);
        break;
    case T30_FCF_CRP: {
        fax_log_printf(s->base.log, "got a CRP frame\n");
        // After the training check the repeated DCS leads to a new one;
        // after anything else the answer is awaited again.
        int phase = s->phase;
        if (phase == T30TX_PHASE_TCF || phase == T30TX_PHASE_TCF_BITS || phase == T30TX_PHASE_TCF_ENDED)
            phase = T30TX_PHASE_DCS;
        else if (phase != T30TX_PHASE_DCN && phase != T30TX_PHASE_DCS)
            phase = T30TX_PHASE_RESPONSE;
        // The transmit words still hold the last command, so this sends it again without
        // rebuilding it or changing the modem.
        SendCommand(s, phase);
        break;
    }
    case T30_FCF_DCN:
        fax_log_printf(s->base.log, "got a DCN frame; disconnecting...\n");
        // The far end has already hung up, so no DCN is returned; two idle states are what
        // t30tx_process takes as the end.
        s->base.tx_state = T30TX_TX_IDLE;
        s->base.rx_state = T30TX_RX_NONE;
        break;
    default:
        break;
    }
    return ret;
}

// The bit source of the page modem: the training check's zeros, then the
// coded page least significant bit first; -1 at the end.
int PageSource(void* user)
{
    auto* s = static_cast<t30tx_ctx*>(user);
    if (s->base.tx_state == T30TX_TX_TCF) {
        // The count is tested before it is raised, so tcf_length + 1 zeros go out before the end
        // is reported.
        if (s->tcf_bits > s->tcf_length) {
            s->base.rx_state = T30TX_RX_V21;
            // This phase tells ResponseTimedOut that silence now means a failed training check,
            // which calls for a new DCS and not a plain repeat.
            s->phase = T30TX_PHASE_TCF_ENDED;
            return -1;
        }
        ++s->tcf_bits;
        s->phase = T30TX_PHASE_TCF_BITS;
        return 0;
    }
    if (s->base.tx_state != T30TX_TX_PAGE)
        return -1;
    // The mask is empty at the start and again after bit 7, when shifting 0x80 left overflows the
    // octet to 0. An octet 0x05 is sent as 1, 0, 1 and five zeros. The index stops at doc_length,
    // so further calls keep returning -1.
    if (s->doc_mask == 0 && s->doc_index < s->doc_length) {
        ++s->doc_index;
        s->doc_mask = 1;
        if (s->doc_index < s->doc_length)
            s->doc_octet = s->doc[s->doc_index];
    }
    if (s->doc_index >= s->doc_length) {
        s->base.rx_state = T30TX_RX_V21;
        s->phase = T30TX_PHASE_RESPONSE;
        return -1;
    }
    int bit = (s->doc_octet & s->doc_mask) ? 1 : 0;
    s->phase = T30TX_PHASE_PAGE_BITS;
    s->doc_mask = static_cast<uint8_t>(s->doc_mask << 1);
    return bit;
}

// Runs as soon as the DCS is out, since the receiver answers the training check and not the DCS
// itself. It installs PageSource as the modem's bit source, which the page after it goes on using.
void StartTcf(t30tx_ctx* s)
{
    const t30_mode_entry& entry = s->base.modes[s->base.mode_index];
    ++s->tcf_attempts;
    s->data_end = T30_TIMER_OFF;
    s->tcf_bits = 0;
    s->high_speed_start = s->base.time + T30TX_HIGH_SPEED_GAP;
    // Multiplying before dividing keeps the fraction of a second that integer division would lose.
    s->tcf_length = s->base.bit_rate * T30TX_TCF_NUMERATOR / T30TX_TCF_DENOMINATOR;
    fax_log_printf(s->base.log, "tcf: modem %d - %s\n", s->base.mode_index, fax_mode_name(entry.tcf_mode));
    fax_modem_tx_init(&s->base.page_modem, entry.tcf_mode, PageSource, kHighSpeedFlag);
    fax_modem_set_source_user(&s->base.page_modem, s);
    s->long_training = 1;
    s->phase = T30TX_PHASE_TCF;
    s->base.tx_state = T30TX_TX_TCF;
    // The training check needs no permission from outside, whereas a page waits for
    // t30tx_clear_to_send.
    if (s->base.t38)
        s->clear_to_send = 1;
    fax_log_printf(s->base.log, "TCF\n");
}

void CommandTransmitted(t30tx_ctx* s)
{
    fax_log_printf(s->base.log, "command transmitted\n");
    fax_modem_tx_silence(&s->base.v21_modem);
    switch (s->phase) {
    case T30TX_PHASE_DCS:
        StartTcf(s);
        return;
    case T30TX_PHASE_DCN:
        s->base.tx_state = T30TX_TX_IDLE;
        s->base.rx_state = T30TX_RX_NONE;
        return;
    default:
        // Any other command expects an answer, so the receiver starts and the response timer runs
        // from the end of the command, with a limit that depends on the transport.
        InitRxPreamble(s);
        s->base.rx_state = T30TX_RX_V21;
        s->base.tx_state = T30TX_TX_IDLE;
        s->response_timer = s->base.time + (s->base.t38 ? T30TX_POST_PAGE_TIMEOUT_T38 : T30TX_POST_PAGE_TIMEOUT_AUDIO);
        return;
    }
}

void ResponseTimedOut(t30tx_ctx* s)
{
    fax_log_printf(s->base.log, "response timer expired... resending last command\n");
    // Frames must be heard again, or the answer to the repeated command would be dropped too.
    s->ignore_frames = 0;
    if (++s->retransmissions > T30TX_MAX_RETRANSMISSIONS) {
        SendDcn(s);
    } else if (s->phase == T30TX_PHASE_TCF_ENDED) {
        // No answer to the training check: DCS and training again, one modem down.
        if (BuildTsiDcs(s, true) == kBuilt)
            SendCommand(s, T30TX_PHASE_DCS);
        else
            SendDcn(s);
    } else {
        SendCommand(s, T30TX_PHASE_RESPONSE);
    }
    // The timer stays off while the command is being sent; CommandTransmitted or the end of the
    // training check sets it again.
    s->response_timer = T30_TIMER_OFF;
    s->base.response_delay = s->base.time + T30_RESPONSE_DELAY;
}

// Takes a training check or page through its stages over many steps: wait for permission (T.38),
// wait out the gap, train, send bits, wait out a second gap, then listen or send the post-page
// command.
void SendHighSpeed(t30tx_ctx* s, int16_t* samplesOut, int n)
{
    s->base.rx_timer = s->base.time + T30TX_RX_TIMEOUT;
    // Permission is withdrawn when the bits run out, so data_end is tested too; otherwise the
    // closing gap could not finish.
    if (s->base.t38 && !s->clear_to_send && s->data_end == T30_TIMER_OFF) {
        fax_log_printf(s->base.log, "HStx: Not clear to send\n");
        return;
    }
    if (s->high_speed_start != T30_TIMER_OFF) {
        if (s->base.time < s->high_speed_start)
            return;
        s->high_speed_start = T30_TIMER_OFF;
        if (s->base.t38) {
            fax_modem_tx_training(&s->base.page_modem);
            // Over T.38 the training is just announced, so its duration is waited out here before
            // the first data bit.
            s->training_end = s->base.time + T30_SAMPLES_PER_MS * fax_mode_training_ms(s->base.page_modem.mode);
        }
    }
    if (s->data_end == T30_TIMER_OFF) {
        if (s->base.t38 && s->training_end != T30_TIMER_OFF && s->base.time < s->training_end)
            return;
        // Fewer than n samples' worth means that PageSource has returned -1 and the data is
        // finished.
        if (fax_modem_tx(&s->base.page_modem, samplesOut, n) < n) {
            s->data_end = s->base.time + T30TX_HIGH_SPEED_GAP;
            fax_modem_tx_silence(&s->base.page_modem);
            s->clear_to_send = 0;
        }
    }
    if (!t30_reached(&s->base, s->data_end))
        return;
    s->data_end = T30_TIMER_OFF;
    if (s->base.tx_state == T30TX_TX_TCF) {
        fax_log_printf(s->base.log, "end of TCF\n");
        InitRxPreamble(s);
        s->base.tx_state = T30TX_TX_IDLE;
        s->base.rx_state = T30TX_RX_V21;
        // If no CFR or FTT comes by then, ResponseTimedOut starts a new training.
        s->response_timer = s->base.time + T30TX_TCF_TIMEOUT;
        return;
    }
    fax_log_printf(s->base.log, "end of DOC\n");
    uint8_t fcf;
    if (t4_pages_more(&s->pages)) {
        fcf = T30_FCF_MPS | T30_FCF_X;
        fax_log_printf(s->base.log, "MPS command constructed\n");
    } else {
        fcf = T30_FCF_EOP | T30_FCF_X;
        fax_log_printf(s->base.log, "EOP command constructed\n");
    }
    t30_words_reset(&s->base.out);
    t30_words_append(&s->base.out, 1, &fcf, 1);
    SendCommand(s, T30TX_PHASE_RESPONSE);
    // Transmit holds the MPS or EOP back until this time, leaving a pause after the page.
    s->base.response_delay = s->base.time + T30_RESPONSE_DELAY;
}

// Returns false for a transmit state that cannot be.
bool Transmit(t30tx_ctx* s, int16_t* samplesOut, int n)
{
    switch (s->base.tx_state) {
    case T30TX_TX_CNG:
        // Time spent sending does not count towards the receive timeout, so the timer is pushed
        // forward in each such step.
        s->base.rx_timer = s->base.time + T30TX_RX_TIMEOUT;
        // Over T.38 the far end's gateway plays the tone.
        if (s->base.t38 && !s->cng_sent) {
            fax_modem_tx_cng(&s->base.v21_modem);
            s->cng_sent = 1;
        } else if (!s->base.t38 && samplesOut) {
            fax_cng_gen_run(&s->cng, samplesOut, n);
        }
        return true;
    case T30TX_TX_FRAMES:
        s->base.rx_timer = s->base.time + T30TX_RX_TIMEOUT;
        if (s->base.response_delay != T30_TIMER_OFF) {
            if (s->base.time < s->base.response_delay)
                return true;
            fax_log_printf(s->base.log, "v21_timer expired...\n");
            s->base.response_delay = T30_TIMER_OFF;
        }
        // A short count means that the last frame has gone out.
        if (fax_modem_tx(&s->base.v21_modem, samplesOut, n) < n)
            CommandTransmitted(s);
        return true;
    case T30TX_TX_TCF:
    case T30TX_TX_PAGE:
        SendHighSpeed(s, samplesOut, n);
        return true;
    case T30TX_TX_IDLE:
        return true;
    default:
        return false;
    }
}

}  // namespace

int t30tx_init(t30tx_ctx* s, fax_log_func log_func, lnode* pages, int first_rows, const char* identifier,
               const char* debug_path)
{
    std::memset(s, 0, sizeof *s);
    t30_session_init(&s->base, log_func, "t30tx", identifier, nullptr, nullptr);
    fax_log_printf(s->base.log, "t30tx_init called...\n");
    if (!t4_pages_open(&s->pages, log_func, pages, first_rows)) {
        t30_session_free(&s->base);
        return -1;
    }
    s->pages_active = 1;
    if (debug_path)
        s->base.debug_file = std::fopen(debug_path, "w+b");
    s->new_page = 1;
    s->base.tx_state = T30TX_TX_CNG;
    s->base.rx_state = T30TX_RX_V21;
    InitRxPreamble(s);
    // Zero would count as a time already reached, so the timers cleared by memset are switched off
    // explicitly.
    s->high_speed_start = T30_TIMER_OFF;
    s->training_end = T30_TIMER_OFF;
    s->data_end = T30_TIMER_OFF;
    s->response_timer = T30_TIMER_OFF;
    // Session time starts at 0, so the timeout serves directly as the deadline.
    s->dis_timer = T30TX_DIS_TIMEOUT;
    fax_ced_detector_init(&s->ced_detector, FAX_SAMPLE_RATE, FAX_TONE_BLOCKS, FAX_TONE_THRESHOLD);
    fax_cng_gen_init(&s->cng, FAX_SAMPLE_RATE);
    fax_log_printf(s->base.log, "t30tx_init done...\n");
    return 0;
}

int t30tx_init_file(t30tx_ctx* s, fax_log_func log_func, const char* path, const char* identifier,
                    const char* debug_path)
{
    fax_log* log = fax_log_new(log_func);
    fax_log_name(log, "t30tx", nullptr);
    lnode* pages = nullptr;
    int firstRows = 0;
    int count = t4_tiff_read_pages(log, path, &pages, &firstRows);
    // This log serves just the reading of the file; t30tx_init sets up the session's own.
    fax_log_free(log);
    if (count <= 0)
        return -1;
    if (t30tx_init(s, log_func, pages, firstRows, identifier, debug_path) < 0) {
        // When t30tx_init fails the page list still belongs to the caller, so it is released here.
        fax_chunk_queue_flush(&pages);
        return -1;
    }
    return 0;
}

int t30tx_process(t30tx_ctx* s, const int16_t* in, int n, int16_t* samples_out, int* out)
{
    t30_step_checks checks{};
    checks.session_timer = s->dis_timer;
    checks.session_timer_text = "dis_timer expired\n";
    // Both directions must be idle: while an answer is awaited tx_state is idle too, but rx_state
    // is not.
    checks.idle = s->base.tx_state == T30TX_TX_IDLE && s->base.rx_state == T30TX_RX_NONE;
    checks.end_delay = T30TX_END_DELAY;
    checks.end_text = "transmission end\n";
    checks.retries_exhausted = s->tcf_attempts > T30_MAX_RETRIES || s->dis_count > T30_MAX_RETRIES;
    t30_step_result begun = t30_session_step_begin(&s->base, checks, in, samples_out, n, out);
    if (begun != T30_STEP_RUN)
        return begun == T30_STEP_FAIL ? -1 : 0;
    // Runs before receiving and sending, so a repeated command is set up within this step. A bad
    // frame found below sets the timer to 0 and is acted on in the next one.
    if (t30_reached(&s->base, s->response_timer))
        ResponseTimedOut(s);
    switch (s->base.rx_state) {
    case T30TX_RX_V21:
        fax_modem_rx(&s->base.v21_modem, in, n);
        // t30tx_frame runs inside fax_modem_rx and may have queued a command, which also sets
        // rx_state to T30TX_RX_NONE. The pause before that command is therefore set here, in the
        // same step, before Transmit can start it.
        if (hdlc_rx_stopped(&s->base.hdlc) && s->base.tx_state == T30TX_TX_FRAMES) {
            fax_log_printf(s->base.log, "scheduling V.21 timer\n");
            s->base.response_delay = s->base.time + T30_RESPONSE_DELAY;
        }
        break;
    case T30TX_RX_NONE:
        break;
    default:
        return -1;
    }
    if (!Transmit(s, samples_out, n))
        return -1;
    t30_session_step_end(&s->base, samples_out, n);
    return 0;
}

void t30tx_done(t30tx_ctx* s, int* success, int* pages)
{
    // The flag keeps the pages from being freed twice if this is called again.
    if (s->pages_active) {
        t4_pages_free(&s->pages);
        s->pages_active = 0;
    }
    t30_session_free(&s->base);
    if (success)
        *success = s->success;
    if (pages)
        *pages = s->pages_confirmed;
}

// Releases a page that SendHighSpeed is holding back in T.38 mode. The permission lasts until the
// data ends or the next command starts.
void t30tx_clear_to_send(t30tx_ctx* s)
{
    s->clear_to_send = 1;
}

void t30tx_response_started(t30tx_ctx* s)
{
    // An answer is already arriving, so the last command must not be repeated over it. The frame
    // handler takes over from here: a bad frame sets the timer again, a good one leaves it off.
    s->response_timer = T30_TIMER_OFF;
}
