// SPDX-License-Identifier: MIT
/* An ALSA capture device that goes away: pcm type "tolvane_lost" delivers
 * `frames` samples of the constant `level` (16-bit mono, 8000 samples/s) as
 * fast as they are read, then behaves like an unplugged USB microphone: the
 * stream is disconnected and every read fails with -ENODEV.
 *
 *   pcm_type.tolvane_lost { lib "/path/to/this.so" }
 *   pcm.!default { type tolvane_lost; frames 4000; level 3000 }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Implements a capture PCM on alsa-lib's ioplug interface that hands out a constant level and then
// reports its device gone. The plugin function at the end reads the configuration, allocates a
// LostDevice and registers the callbacks. After that alsa-lib asks the pointer callback how far
// the hardware has got and the transfer callback for the samples. Both reach the LostDevice
// through private_data: the transfer counts framesLeft down and finally sets lost, which makes the
// pointer fail too.
typedef struct {
    snd_pcm_ioplug_t io;
    long framesLeft;
    short level;
    snd_pcm_uframes_t hardware; /* frames "captured" so far */
    int lost;
} LostDevice;

// The ioplug interface requires this callback, but there is nothing to start: LostTransfer makes
// the samples on demand.
static int LostStart(snd_pcm_ioplug_t *io) {
    (void)io;
    return 0;
}

static int LostStop(snd_pcm_ioplug_t *io) {
    (void)io;
    return 0;
}

/* The hardware is always one period ahead of the reader, until the end. */
static snd_pcm_sframes_t LostPointer(snd_pcm_ioplug_t *io) {
    LostDevice *d = io->private_data;
    if (d->lost) {
        return -ENODEV;
    }
    // When the reader has caught up, another period becomes available at once. With a period of 80
    // and the reader at 80, hardware moves to 160.
    if (d->hardware <= io->appl_ptr) {
        d->hardware = io->appl_ptr + io->period_size;
    }
    // alsa-lib expects a position inside the ring buffer: 160 in a buffer of 160 frames is
    // reported as 0.
    return (snd_pcm_sframes_t)(d->hardware % io->buffer_size);
}

static snd_pcm_sframes_t LostTransfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                      snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    LostDevice *d = io->private_data;
    // Checked before delivering, so the last samples still arrive as a short read and the call
    // after it fails.
    if (d->framesLeft <= 0) {
        d->lost = 1;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
        return -ENODEV;
    }
    if ((long)size > d->framesLeft) {
        size = (snd_pcm_uframes_t)d->framesLeft;
    }
    // ALSA gives first and step in bits, hence the division by 8. With a step of 16, offset 5 is
    // byte 10.
    short *out = (short *)((char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8);
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
        out[i] = d->level;
    }
    d->framesLeft -= (long)size;
    return (snd_pcm_sframes_t)size;
}

// Owns the end of the LostDevice: alsa-lib calls this when the PCM is closed, and d must not be
// used afterwards.
static int LostClose(snd_pcm_ioplug_t *io) {
    LostDevice *d = io->private_data;
    close(io->poll_fd);
    free(d);
    return 0;
}

static const snd_pcm_ioplug_callback_t kLostCallbacks = {
    .start = LostStart,
    .stop = LostStop,
    .pointer = LostPointer,
    .transfer = LostTransfer,
    .close = LostClose,
};

static int Constrain(snd_pcm_ioplug_t *io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    if (err >= 0) {
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format);
    }
    if (err >= 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
    }
    if (err >= 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 8000);
    }
    if (err >= 0) {
        // Limits are in bytes: at 2 bytes a frame, a period is 32 to 32768 frames.
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
    }
    if (err >= 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    }
    return err;
}

SND_PCM_PLUGIN_DEFINE_FUNC(tolvane_lost) {
    (void)root;
    long frames = 0;
    long level = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t *entry = snd_config_iterator_entry(i);
        const char *id = NULL;
        if (snd_config_get_id(entry, &id) < 0) {
            continue;
        }
        if (strcmp(id, "frames") == 0) {
            snd_config_get_integer(entry, &frames);
        } else if (strcmp(id, "level") == 0) {
            snd_config_get_integer(entry, &level);
        }
    }
    if (stream != SND_PCM_STREAM_CAPTURE) {
        return -EINVAL;
    }
    LostDevice *d = calloc(1, sizeof *d);
    if (d == NULL) {
        return -ENOMEM;
    }
    d->framesLeft = frames;
    d->level = (short)level;
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "Tolvane test device that goes away";
    d->io.callback = &kLostCallbacks;
    d->io.private_data = d;
    // No callback reads the counter, so it stays at 1 and a polling reader never waits.
    d->io.poll_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK); /* always readable */
    d->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        // No PCM exists yet to run LostClose, so the descriptor and the memory are released here.
        close(d->io.poll_fd);
        free(d);
        return err;
    }
    err = Constrain(&d->io);
    if (err < 0) {
        // Deleting the PCM runs LostClose, which already frees d; a free here would be a second
        // one.
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tolvane_lost) /* the macro ends in its own semicolon */
