// State and steps shared by the T.30 receiver and transmitter.
#include "fax/t30_session.h"

#include <cstring>

#include "fax/fax_mode.h"
#include "fax/fax_sine.h"

void t30_session_init(t30_session* s, fax_log_func log_func, const char* name, const char* identifier,
                      const char* debug_path, const char* debug_mode)
{
    fax_sine_init();
    s->page_audio = new fax_audio_modem_state();
    s->v21_audio = new fax_audio_modem_state();
    fax_audio_modem_bind(&s->page_modem, s->page_audio);
    fax_audio_modem_bind(&s->v21_modem, s->v21_audio);
    s->log = fax_log_new(log_func);
    fax_log_name(s->log, name, &s->time);
    t30_identifier_set(s->identifier, identifier);
    if (debug_path)
        s->debug_file = std::fopen(debug_path, debug_mode);
    t30_words_reset(&s->out);
    s->page_modem.mode = FAX_MODE_NIL;
    s->v21_modem.mode = FAX_MODE_NIL;
    s->mode_index = 0;
    t30_modes_init(s->modes);
    s->rx_timer = T30_TIMER_OFF;
    s->response_delay = T30_TIMER_OFF;
    s->end_timer = T30_TIMER_OFF;
}

void t30_session_free(t30_session* s)
{
    if (s->debug_file) {
        std::fclose(s->debug_file);
        s->debug_file = nullptr;
    }
    fax_log_free(s->log);
    s->log = nullptr;
    delete s->page_audio;
    delete s->v21_audio;
    s->page_audio = nullptr;
    s->v21_audio = nullptr;
    fax_modem_set_audio(&s->page_modem, nullptr, nullptr);
    fax_modem_set_audio(&s->v21_modem, nullptr, nullptr);
}

void t30_session_rx_start(t30_session* s, int channel, hdlc_frame_handler handler, void* user)
{
    fax_log_printf(s->log, "init_rxpreamble\n");
    fax_modem_rx_init(&s->v21_modem, FAX_MODE_V21, hdlc_rx, channel);
    fax_modem_set_sink_user(&s->v21_modem, &s->hdlc);
    hdlc_rx_init(&s->hdlc, HDLC_MIN_FLAGS, HDLC_FLAG_THRESHOLD, s->hdlc_buffer, static_cast<int>(sizeof s->hdlc_buffer),
                 user, handler);
    s->good_frame = 0;
}

void t30_session_tx_start(t30_session* s, int channel)
{
    fax_log_printf(s->log, "init_txpreamble\n");
    hdlc_tx_init(&s->serializer, HDLC_PREAMBLE_FLAGS, s->out.words, s->out.count);
    fax_modem_tx_init(&s->v21_modem, FAX_MODE_V21, hdlc_tx, channel);
    fax_modem_set_source_user(&s->v21_modem, &s->serializer);
}

t30_step_result t30_session_step_begin(t30_session* s, const t30_step_checks& c, const int16_t* in,
                                       int16_t* samples_out, int n, int* out)
{
    if (n <= 0 || n > T30_TIME_LIMIT - s->time) {
        *out = 0;
        fax_log_printf(s->log, "invalid inlen\n");
        return T30_STEP_FAIL;
    }
    s->time += n;
    *out = n;
    if (s->bad_frames > T30_MAX_BAD_FRAMES)
        return T30_STEP_FAIL;
    if (t30_reached(s, s->rx_timer)) {
        fax_log_printf(s->log, "rx_timer expired\n");
        *out = 0;
        return T30_STEP_DONE;
    }
    if (t30_reached(s, c.session_timer)) {
        fax_log_printf(s->log, "%s", c.session_timer_text);
        *out = 0;
        return T30_STEP_DONE;
    }
    if (c.idle) {
        if (s->end_timer == T30_TIMER_OFF) {
            s->end_timer = s->time + c.end_delay;
        } else if (t30_reached(s, s->end_timer)) {
            fax_log_printf(s->log, "%s", c.end_text);
            *out = 0;
        }
        return T30_STEP_DONE;
    }
    if (!s->t38 && samples_out)
        std::memset(samples_out, 0, sizeof *samples_out * static_cast<size_t>(n));
    if (c.retries_exhausted) {
        fax_log_printf(s->log, "retries exhausted\n");
        *out = 0;
        return T30_STEP_DONE;
    }
    if (s->debug_file && in)
        for (int i = 0; i < n; ++i)
            std::fprintf(s->debug_file, "in %hd\n", in[i]);
    return T30_STEP_RUN;
}

void t30_session_step_end(t30_session* s, const int16_t* samples_out, int n)
{
    if (s->debug_file && samples_out)
        for (int i = 0; i < n; ++i)
            std::fprintf(s->debug_file, "out %hd\n", samples_out[i]);
}
