// The T.38 gateway layer.
#include "fax/t38_iaf.h"

#include <cstring>

#include "fax/fax_chunk.h"
#include "fax/fax_modem.h"

namespace {

bool Transmitting(const t38_iaf_state* s)
{
    return s->engine && s->mode == T38_IAF_TRANSMIT;
}

void ClearToSend(t38_iaf_state* s)
{
    if (Transmitting(s))
        t30tx_clear_to_send(&s->t30.tx);
}

// T.38 mode for the T.30 context (its flag) and both its dispatchers.
void BindModems(t38_iaf_state* s, t30_session* t30)
{
    t30->t38 = 1;
    for (fax_modem* m : {&t30->page_modem, &t30->v21_modem}) {
        fax_modem_set_t38(m, 1);
        fax_modem_bind_t38(m, &s->modem);
    }
}

void FrameEnd(t38_iaf_state* s, int fieldType)
{
    t38_modem_state& m = s->modem;
    bool final = fieldType == T38_IFP_FIELD_HDLC_FCS_OK_SIG_END || fieldType == T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END ||
                 s->frame[1] == HDLC_CONTROL_FINAL;
    bool bad = fieldType == T38_IFP_FIELD_HDLC_FCS_BAD || fieldType == T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END;
    fax_log_printf(s->log, "frame len = %d, final = %d, bad = %d\n", s->frame_length, final ? 1 : 0, bad ? 1 : 0);
    fax_log_hex(s->log, s->frame, s->frame_length);

    // Address and control are the builder's own and the FCS is computed
    // afresh; the far end's verdict on its FCS is kept below.
    // Room is kept for the two flags that close the frame.
    int room = T38_MODEM_FRAME_WORDS - m.frame_count - 2;
    int written = room > 0 ? hdlc_frame_build(final ? 1 : 0, s->frame + 2, s->frame_length - 2,
                                              m.frame_words + m.frame_count, room)
                           : 0;
    m.frame_count += written + 2;
    fax_log_printf(s->log, "hdlc frame buffer dump:\n");
    fax_log_words(s->log, m.frame_words, m.frame_count < T38_MODEM_FRAME_WORDS ? m.frame_count : T38_MODEM_FRAME_WORDS);
    if (m.frame_count > T38_MODEM_FRAME_WORDS) {
        fax_log_printf(s->log, "tx overflow!\n");
        m.frame_count = T38_MODEM_FRAME_WORDS;
    }
    if (bad && written > 0) {
        // The two flag words after the frame become the octets 0x7F 0x7E,
        // so that T.30's FCS check of the frame fails. Flags follow them,
        // so that a frame after this one is neither merged into it nor lost.
        uint16_t w = m.frame_words[m.frame_count - 1];
        m.frame_words[m.frame_count - 2] = static_cast<uint16_t>((w + 1) & 0xFF);
        m.frame_words[m.frame_count - 1] = static_cast<uint16_t>(w & 0xFF);
        m.frame_count += T38_IAF_RESYNC_FLAGS;
        if (m.frame_count > T38_MODEM_FRAME_WORDS) {
            fax_log_printf(s->log, "tx overflow!\n");
            m.frame_count = T38_MODEM_FRAME_WORDS;
        }
    }
    if (final) {
        m.final_frame = 1;
        m.frames_ready = 1;
        ClearToSend(s);
    } else {
        m.final_frame = 0;
        m.frames_ready = 0;
    }
}

int V21Data(t38_iaf_state* s, int fieldType, const uint8_t* octets, int length)
{
    t38_modem_state& m = s->modem;
    if (!m.v21_preamble)
        return 0;
    switch (fieldType) {
    case T38_IFP_FIELD_HDLC_DATA:
        if (s->new_frame) {
            s->new_frame = 0;
            s->frame_length = 0;
        }
        m.frames_ready = 0;
        m.final_frame = 0;
        if (length > T38_IAF_FRAME_OCTETS - s->frame_length) {
            m.frames_ready = 1;
            return -1;
        }
        if (length > 0) {
            std::memcpy(s->frame + s->frame_length, octets, static_cast<size_t>(length));
            s->frame_length += length;
        }
        return 0;
    case T38_IFP_FIELD_HDLC_SIG_END:
        m.frames_ready = 1;
        s->new_frame = 1;
        ClearToSend(s);
        fax_log_printf(s->log, "HDLC sig_end\n");
        return 0;
    case T38_IFP_FIELD_HDLC_FCS_OK:
    case T38_IFP_FIELD_HDLC_FCS_BAD:
    case T38_IFP_FIELD_HDLC_FCS_OK_SIG_END:
    case T38_IFP_FIELD_HDLC_FCS_BAD_SIG_END:
        s->new_frame = 1;
        if (s->frame_length < 3) {
            fax_log_printf(s->log, "invalid frame len - %d!\n", s->frame_length);
            return -1;
        }
        FrameEnd(s, fieldType);
        return 0;
    default:
        fax_log_printf(s->log, "got unexpected frame\n");
        return 0;
    }
}

int ImageData(t38_iaf_state* s, int fieldType, const uint8_t* octets, int length)
{
    t38_modem_state& m = s->modem;
    if (!m.training_seen)
        return 0;
    if (fieldType > T38_IFP_FIELD_T4_NON_ECM_SIG_END || fieldType == T38_IFP_FIELD_HDLC_SIG_END) {
        fax_log_printf(s->log, "got unexpected frame\n");
        return 0;
    }
    if (fieldType < T38_IFP_FIELD_T4_NON_ECM_DATA) {
        fax_log_printf(s->log, "ECM mode not active\n");
        return 0;
    }
    // Only a receiver takes image data; a transmitter has no use for it.
    if (s->mode != T38_IAF_RECEIVE)
        return 0;
    if (length > 0) {
        if (!fax_chunk_queue_put(&m.chunks, octets, length))
            return 0;
        s->image_data_seen = 1;
    }
    m.data_end = fieldType == T38_IFP_FIELD_T4_NON_ECM_SIG_END ? 1 : 0;
    return 0;
}

}  // namespace

int t38_iaf_init(t38_iaf_state* s, int mode, t38_ifp_state* ifp, fax_log_func log_func, lnode* pages,
                 const char* identifier)
{
    std::memset(s, 0, sizeof *s);
    s->log = fax_log_new(log_func);
    s->mode = mode;
    t38_modem_init(&s->modem, ifp, s->log);
    s->frame_length = 0;
    s->new_frame = 1;

    int result = -1;
    if (mode == T38_IAF_TRANSMIT) {
        if (pages && t30tx_init(&s->t30.tx, log_func, pages, static_cast<fax_chunk*>(pages->item)->rows, identifier,
                                nullptr) == 0) {
            s->engine = 1;
            fax_log_name(s->log, "t38_iaf", &s->t30.tx.base.time);
            BindModems(s, &s->t30.tx.base);
            result = 0;
        } else {
            fax_chunk_queue_flush(&pages);
        }
    } else if (mode == T38_IAF_RECEIVE) {
        t30rx_init(&s->t30.rx, log_func, nullptr, identifier, nullptr);
        s->engine = 1;
        fax_log_name(s->log, "t38_iaf", &s->t30.rx.base.time);
        BindModems(s, &s->t30.rx.base);
        result = 0;
    } else {
        fax_chunk_queue_flush(&pages);
    }
    return result;
}

int t38_iaf_rx(t38_iaf_state* s, int n, int* out)
{
    if (!s->engine || s->mode != T38_IAF_RECEIVE) {
        *out = 0;
        return -1;
    }
    return t30rx_process(&s->t30.rx, nullptr, n, nullptr, out);
}

int t38_iaf_tx(t38_iaf_state* s, int n, int* out)
{
    if (!s->engine || s->mode != T38_IAF_TRANSMIT) {
        *out = 0;
        return -1;
    }
    return t30tx_process(&s->t30.tx, nullptr, n, nullptr, out);
}

void t38_iaf_done(t38_iaf_state* s, int* result, int* page)
{
    int r = 0;
    int p = 0;
    if (s->engine && s->mode == T38_IAF_TRANSMIT)
        t30tx_done(&s->t30.tx, &r, &p);
    else if (s->engine && s->mode == T38_IAF_RECEIVE)
        t30rx_done(&s->t30.rx, &r, &p);
    s->engine = 0;
    if (result)
        *result = r;
    if (page)
        *page = p;
    // Also the chunk the emulation was delivering, which a flush of the
    // queue alone would leak.
    t38_modem_release(&s->modem);
    fax_log_free(s->log);
    s->log = nullptr;
    s->modem.log = nullptr;
}

int t38_iaf_ind_process(void* user, uint16_t, int indicator)
{
    auto* s = static_cast<t38_iaf_state*>(user);
    t38_modem_state& m = s->modem;
    switch (indicator) {
    case T38_IFP_IND_NO_SIGNAL:
        ClearToSend(s);
        fax_log_printf(s->log, "indicator=%d - no_signal\n", indicator);
        break;
    case T38_IFP_IND_CNG:
        fax_log_printf(s->log, "indicator=%d - cng\n", indicator);
        break;
    case T38_IFP_IND_CED:
        fax_log_printf(s->log, "indicator=%d - ced\n", indicator);
        break;
    case T38_IFP_IND_V21_PREAMBLE:
        m.v21_preamble = 1;
        m.final_frame = 0;
        m.frames_ready = 0;
        s->new_frame = 1;
        m.data_end = 1;
        t38_modem_reset_frames(&m);
        if (Transmitting(s))
            t30tx_response_started(&s->t30.tx);
        fax_log_printf(s->log, "indicator=%d - V.21 flags\n", indicator);
        break;
    default:
        if (indicator >= T38_IFP_IND_V27TER_2400_TRAINING && indicator <= T38_IFP_IND_V17_14400_LONG_TRAINING) {
            m.training_seen = 1;
            s->image_data_seen = 0;
            m.data_end = 0;
            // Ends a V.21 reception that had no final frame.
            m.frames_ready = 1;
            fax_log_printf(s->log, "indicator=%d - high speed training\n", indicator);
        } else {
            fax_log_printf(s->log, "indicator=%d - unknown indicator\n", indicator);
        }
        break;
    }
    return 0;
}

int t38_iaf_data_process(void* user, uint16_t, int data_type, int field_type, const uint8_t* octets, int length)
{
    auto* s = static_cast<t38_iaf_state*>(user);
    if (length < 0 || (length > 0 && !octets))
        return -1;
    if (data_type == T38_IFP_DATA_V21)
        return V21Data(s, field_type, octets, length);
    if (data_type >= T38_IFP_DATA_V27TER_2400 && data_type <= T38_IFP_DATA_V17_14400)
        return ImageData(s, field_type, octets, length);
    fax_log_printf(s->log, "got unexpected frame\n");
    return 0;
}

int t38_iaf_missing_process(void* user, uint16_t seq)
{
    auto* s = static_cast<t38_iaf_state*>(user);
    fax_log_printf(s->log, "missing sequence number %hu\n", seq);
    return 0;
}
