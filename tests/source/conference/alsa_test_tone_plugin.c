/* An ALSA PCM plugin for the conference tests: a sound device that keeps
 * real time without hardware. Capture gives a sine of "frequency" Hz (16-bit,
 * amplitude "amplitude", every channel alike); playback takes what it is given
 * and, when "file" names one, appends the first channel to that file as raw
 * 16-bit samples. Both advance with the monotonic clock, one period at a time,
 * so the device callbacks above run as they would on a sound card. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* Provides an ALSA ioplug device whose only clock is CLOCK_MONOTONIC. The plugin function reads
   the configuration, allocates one ToneDevice and registers the callbacks, which reach it through
   private_data. Starting arms a periodic timerfd that wakes pollers, while the pointer callback
   works out progress from the elapsed time, so a late or missed wakeup loses no frames. Transfers
   then fill or drain the areas ALSA hands over, and closing releases the timer, the file and the
   struct itself. */
typedef struct {
    snd_pcm_ioplug_t io;
    int timer;
    double frequency;
    double amplitude;
    /* NULL for capture, without a path, or when opening failed; playback samples are then
       discarded. */
    FILE* file;
    uint64_t startNs;
    snd_pcm_uframes_t position; /* frames the clock has made available since start */
    uint64_t phase;             /* samples of the tone generated so far */
} ToneDevice;

static uint64_t NowNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

static int ToneStart(snd_pcm_ioplug_t* io)
{
    ToneDevice* tone = io->private_data;
    tone->startNs = NowNs();
    tone->position = 0;
    /* The timer fires once per period: 160 frames at 8000 Hz give 20000000 ns, stored as 0 s and
       20000000 ns, because tv_nsec must stay below one second. The first value equals the
       interval, so the first wakeup comes a full period after the start. */
    const uint64_t periodNs = (uint64_t)io->period_size * 1000000000u / io->rate;
    struct itimerspec every = {{(time_t)(periodNs / 1000000000u), (long)(periodNs % 1000000000u)},
                               {(time_t)(periodNs / 1000000000u), (long)(periodNs % 1000000000u)}};
    return timerfd_settime(tone->timer, 0, &every, NULL) == 0 ? 0 : -errno;
}

static int ToneStop(snd_pcm_ioplug_t* io)
{
    ToneDevice* tone = io->private_data;
    struct itimerspec never;
    /* An all-zero value disarms a timerfd. */
    memset(&never, 0, sizeof never);
    timerfd_settime(tone->timer, 0, &never, NULL);
    return 0;
}

/* The hardware position: whole periods of the clock since start, within the buffer. */
static snd_pcm_sframes_t TonePointer(snd_pcm_ioplug_t* io)
{
    ToneDevice* tone = io->private_data;
    /* Outside the running state the clock is not consulted, so the last position stays put. */
    if (io->state != SND_PCM_STATE_RUNNING)
        return (snd_pcm_sframes_t)(tone->position % io->buffer_size);
    const uint64_t frames = (NowNs() - tone->startNs) * io->rate / 1000000000u;
    /* Rounds down to a period boundary, then wraps into the ring buffer. With rate 8000, period
       160 and buffer 640, 50 ms is 400 frames, giving 320; 90 ms is 720 frames, giving 640,
       reported as 0. */
    tone->position = (snd_pcm_uframes_t)(frames - frames % io->period_size);
    return (snd_pcm_sframes_t)(tone->position % io->buffer_size);
}

static snd_pcm_sframes_t ToneTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    ToneDevice* tone = io->private_data;
    for (unsigned channel = 0; channel < io->channels; ++channel) {
        const snd_pcm_channel_area_t* area = &areas[channel];
        /* ALSA gives first and step in bits, hence the division by 8. For the second channel of
           interleaved 16-bit stereo, first is 16 and step 32, so offset 10 lands at byte 42. */
        char* base = (char*)area->addr + (area->first + area->step * offset) / 8;
        const unsigned step = area->step / 8;
        for (snd_pcm_uframes_t i = 0; i < size; ++i) {
            int16_t* sample = (int16_t*)(base + i * step);
            if (io->stream == SND_PCM_STREAM_CAPTURE) {
                /* The phase moves on only after all channels are done, so they get equal samples,
                   and the next transfer continues the wave without a jump. */
                const double t = (double)(tone->phase + i) / io->rate;
                *sample = (int16_t)(tone->amplitude * sin(2.0 * M_PI * tone->frequency * t));
            } else if (channel == 0 && tone->file) {
                fwrite(sample, sizeof *sample, 1, tone->file);
            }
        }
    }
    /* Flushing on each transfer lets a reader see the samples while the device is still open. */
    if (io->stream == SND_PCM_STREAM_PLAYBACK && tone->file)
        fflush(tone->file);
    tone->phase += size;
    return (snd_pcm_sframes_t)size;
}

static int TonePollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned int nfds, unsigned short* revents)
{
    ToneDevice* tone = io->private_data;
    uint64_t expirations;
    /* Reading the expiration count clears the timer's readiness; otherwise poll would return at
       once until the next period. The timer is non-blocking, so this read cannot hang. */
    if (nfds == 1 && (pfds[0].revents & POLLIN))
        (void)!read(tone->timer, &expirations, sizeof expirations);
    *revents = 0;
    /* A timerfd only ever signals POLLIN, so for playback the wakeup is translated to the POLLOUT
       a writer waits for. */
    if (nfds == 1 && (pfds[0].revents & POLLIN))
        *revents = io->stream == SND_PCM_STREAM_CAPTURE ? POLLIN : POLLOUT;
    return 0;
}

static int ToneClose(snd_pcm_ioplug_t* io)
{
    ToneDevice* tone = io->private_data;
    close(tone->timer);
    if (tone->file)
        fclose(tone->file);
    /* The io struct is embedded in this allocation, so io is invalid from here on. */
    free(tone);
    return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = ToneStart,
    .stop = ToneStop,
    .pointer = TonePointer,
    .transfer = ToneTransfer,
    .poll_revents = TonePollRevents,
    .close = ToneClose,
};

/* Limits what an application may negotiate. It needs a created ioplug, so it runs after
   snd_pcm_ioplug_create. ToneTransfer relies on the single 16-bit format when it casts to int16_t.
   The period limits are in bytes: 64 bytes are 32 mono or 16 stereo frames. */
static int Constrain(snd_pcm_ioplug_t* io)
{
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
        return err;
    return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(kqtone)
{
    (void)root;
    /* Without a "frequency" field the sine's argument stays 0, so capture delivers silence. */
    double frequency = 0.0, amplitude = 8000.0;
    const char* path = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id;
        const char* text;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        /* General ALSA configuration fields, not parameters of this device. */
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        /* Numbers must be written as quoted strings, since an integer or real node fails here. */
        if (snd_config_get_string(entry, &text) < 0) {
            SNDERR("kqtone: %s takes a text", id);
            return -EINVAL;
        }
        if (!strcmp(id, "frequency"))
            frequency = atof(text);
        else if (!strcmp(id, "amplitude"))
            amplitude = atof(text);
        else if (!strcmp(id, "file"))
            path = text[0] ? text : NULL;
        else {
            SNDERR("kqtone: unknown field %s", id);
            return -EINVAL;
        }
    }
    /* Zeroed memory gives the file, position and phase their starting values. */
    ToneDevice* tone = calloc(1, sizeof *tone);
    if (!tone)
        return -ENOMEM;
    tone->frequency = frequency;
    tone->amplitude = amplitude;
    /* The same clock as NowNs, so wakeups and the computed position advance together. */
    tone->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (tone->timer < 0) {
        free(tone);
        return -errno;
    }
    if (path && stream == SND_PCM_STREAM_PLAYBACK)
        tone->file = fopen(path, "ab");
    tone->io.version = SND_PCM_IOPLUG_VERSION;
    tone->io.name = "KQ test tone device";
    tone->io.callback = &kCallbacks;
    tone->io.private_data = tone;
    tone->io.poll_fd = tone->timer;
    /* POLLIN for playback too, because that is what the timer raises; TonePollRevents translates
       it. */
    tone->io.poll_events = POLLIN;
    tone->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&tone->io, name, stream, mode);
    /* No PCM exists yet to call ToneClose, so everything is released by hand. */
    if (err < 0) {
        close(tone->timer);
        if (tone->file)
            fclose(tone->file);
        free(tone);
        return err;
    }
    if ((err = Constrain(&tone->io)) < 0) {
        /* Deleting the created PCM runs ToneClose, which frees tone; freeing it here as well would
           be a double free. */
        snd_pcm_ioplug_delete(&tone->io);
        return err;
    }
    *pcmp = tone->io.pcm;
    return 0;
}

/* The macro brings its own semicolon. */
SND_PCM_PLUGIN_SYMBOL(kqtone)
