// The audio device: a signed 16-bit stereo 44100 Hz callback that runs the
// sound mixer under the device lock, the play calls, latencies and the music;
// and the sound of a run without a window, mixed in the game's time.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "util/blob.h"
#include "util/log.h"
#include "util/mem.h"

static void mixer_open(velk_platform *p);

namespace {

constexpr int OUTPUT_RATE = VELK_PLATFORM_AUDIO_RATE;
constexpr int BLOCK_FRAMES = 1024;
// Bytes a second of the output: 44100 frames of two 16-bit samples.
constexpr double BYTES_PER_SECOND = 176400.0;

const velk_mixer_ops *g_mixer_ops;
int g_bluetooth = -1;
std::atomic<velk_platform_lag_query> g_lag_query{nullptr};

// What the device's callback fills for. A device whose thread outlives its
// close keeps calling back after the platform may be gone: the close then
// waits out a fill under way and detaches the platform, and the target
// itself is kept for that thread.
struct callback_target {
    std::mutex lock;
    velk_platform *platform;
};
callback_target *g_target;
std::atomic<callback_target *> g_stranded_target{nullptr}; // kept for the thread left behind

// Runs on SDL's thread, where nothing would catch what the mix throws: a
// block whose mix runs out of memory is played as silence.
void SDLCALL audio_callback(void *user, Uint8 *stream, int len)
{
    auto *target = static_cast<callback_target *>(user);
    std::lock_guard<std::mutex> hold(target->lock);
    if (!target->platform ||
        !velk_mem_guard("audio", "a moment of sound is left silent",
                        [&] { velk_platform_audio_fill(target->platform, stream, len); }))
        memset(stream, 0, static_cast<std::size_t>(len));
}

// The sound of a run without a window, mixed on the main thread in the
// game's time. No SDL thread ever calls into the game, so nothing of the
// sound path waits on the main thread: with SDL's disk driver asked for,
// the record writes the file that driver would itself (same name, same raw
// signed 16-bit stereo at 44100 Hz), so that a recording holds the game's
// time exactly; with a device of another driver the sound is queued on it
// (SDL's own thread plays the queue and takes only its own lock briefly),
// the game at most LEAD_SECONDS ahead of what is heard.
constexpr double LEAD_SECONDS = 1.0;
constexpr const char *DISK_FILE_DEFAULT = "sdlaudio.raw"; // SDL's disk driver's own default

struct headless_sound {
    FILE *file = nullptr; // the recording, written through the atomic writer
    char path[VELK_FILE_PATH] = "";
    char tmp[VELK_FILE_PATH + 8] = "";
    bool write_failed = false;
    std::uint64_t frames = 0;
    double due = 0;        // output frames owed to the ticks run, less those mixed
    bool paused = false;   // the queue's device is paused: nothing drains it
    bool subsystem = false;
};
headless_sound g_headless;

// A device whose thread did not stop when it was closed (a driver stuck in a
// write nobody reads): SDL's audio is never shut down again in this process.
std::atomic<bool> g_audio_stuck{false};
constexpr int CLOSE_WAIT_MS = 500;

bool driver_is(const char *driver, const char *name)
{
    return driver && SDL_strcasecmp(driver, name) == 0;
}

// Closes a device, waiting at most CLOSE_WAIT_MS for its thread to end;
// 0 when it did not (the thread is left to the process's end).
int close_device(SDL_AudioDeviceID dev)
{
    struct closing {
        std::mutex lock;
        std::condition_variable done_cv;
        bool done = false;
    };
    auto job = std::make_shared<closing>();
    std::thread closer([dev, job] {
        SDL_CloseAudioDevice(dev);
        std::lock_guard<std::mutex> hold(job->lock);
        job->done = true;
        job->done_cv.notify_all();
    });
    std::unique_lock<std::mutex> hold(job->lock);
    if (job->done_cv.wait_for(hold, std::chrono::milliseconds(CLOSE_WAIT_MS), [&] { return job->done; })) {
        hold.unlock();
        closer.join();
        return 1;
    }
    hold.unlock();
    closer.detach();
    g_audio_stuck = true;
    velk_log_at(VELK_LOG_WARN, "audio: the device's thread did not stop within %d ms: it is left behind\n",
                CLOSE_WAIT_MS);
    return 0;
}

// Waits in short slices while the queue's device holds more than `most`
// bytes: never on a paused device, never once the program is asked to stop,
// and never longer than what it holds takes to play, and a second more.
void drain_to(SDL_AudioDeviceID dev, Uint32 most)
{
    Uint32 queued = SDL_GetQueuedAudioSize(dev);
    const int limit_ms = 1000 + static_cast<int>(1000.0 * queued / BYTES_PER_SECOND);
    for (int waited = 0; queued > most && waited < limit_ms; waited += 5) {
        if (g_headless.paused || velk_platform_stop_signalled())
            return;
        SDL_Delay(5);
        queued = SDL_GetQueuedAudioSize(dev);
    }
}

// The recording in place of SDL's disk driver: 1 when it is open.
int open_recording(velk_platform *p)
{
    const char *given = getenv("SDL_DISKAUDIOFILE");
    snprintf(g_headless.path, sizeof g_headless.path, "%s", given && given[0] ? given : DISK_FILE_DEFAULT);
    if (const char *kind = velk_file_kind(g_headless.path)) {
        velk_log_at(VELK_LOG_WARN, "audio: %s is %s, not a file to record into: the run goes on silent\n",
                    g_headless.path, kind);
        return 0;
    }
    g_headless.file = velk_atomic_open(g_headless.path, g_headless.tmp, sizeof g_headless.tmp, "wb");
    if (!g_headless.file) {
        velk_log_at(VELK_LOG_WARN, "audio: cannot write %s: the run goes on silent\n", g_headless.path);
        return 0;
    }
    mixer_open(p);
    p->audio_queued = 1;
    velk_log("audio: disk, the sound mixed in the game's time into %s", g_headless.path);
    return 1;
}

// Hands n mixed stereo frames on: to the recording, or to the device's
// queue, keeping the game at most LEAD_SECONDS ahead of what is heard.
void hand_out(velk_platform *p, const std::int16_t *block, std::size_t n)
{
    if (g_headless.file) {
        if (!g_headless.write_failed && fwrite(block, 4, n, g_headless.file) != n) {
            g_headless.write_failed = true;
            velk_log_at(VELK_LOG_ERROR, "audio: writing %s failed: the recording is not kept\n", g_headless.path);
        }
        g_headless.frames += n;
        return;
    }
    if (!p->audio_stream)
        return;
    SDL_QueueAudio(p->audio_stream, block, static_cast<Uint32>(n * 4));
    drain_to(p->audio_stream, static_cast<Uint32>(LEAD_SECONDS * BYTES_PER_SECOND));
}

// A device of the PulseAudio driver: its lag is the server's.
void follow_server_lag()
{
    if (driver_is(SDL_GetCurrentAudioDriver(), "pulseaudio"))
        velk_platform_lag_start();
}

bool has_mixer(const velk_platform *p)
{
    return p && p->mixer && p->mixer_ops;
}

// The record plays sound: a device, or a run without a window that mixes
// in the game's time.
bool sound_on(const velk_platform *p)
{
    return p && (p->audio_stream || p->audio_queued);
}

// Hands the settings words to the mixer under the lock, so that the audio
// thread never reads a half-made change.
void push_levels(velk_platform *p)
{
    if (!has_mixer(p) || !p->mixer_ops->set_levels)
        return;
    velk_platform_audio_lock(p);
    p->mixer_ops->set_levels(p->mixer, p->music_volume, p->music_gain, p->sound_gain, p->hush, p->mono);
    velk_platform_audio_unlock(p);
}

int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Where the music stands against the output, taken under the lock whenever
// the mixer has mixed or the music changed.
void take_anchor(velk_platform *p)
{
    p->music_anchor = p->music && has_mixer(p) && p->mixer_ops->music_time ? p->mixer_ops->music_time(p->mixer)
                                                                             : -1.0;
    p->music_anchor_frame = p->frames_out;
}

// Copies the caller's samples and starts them on a voice, at output frame
// `at` when it is still to be mixed (negative: at once). The copy is made
// and the replaced buffer freed outside the lock: the audio thread never
// waits for the heap.
void play_copy(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
               int stereo, std::int32_t loop_start, int left, int right, double at = -1.0)
{
    if (!sound_on(p) || !samples || frames == 0)
        return;
    std::size_t bytes = static_cast<std::size_t>(frames) * 2u * (stereo ? 2u : 1u);
    auto *copy = static_cast<std::int16_t *>(velk_alloc(bytes));
    if (!copy)
        return;
    memcpy(copy, samples, bytes);
    std::int16_t *old = copy;
    if (has_mixer(p) && p->mixer_ops->play) {
        velk_platform_audio_lock(p);
        // The next frame mixed is frames_out: a later one waits for its own.
        const double ahead = at - static_cast<double>(p->frames_out);
        const auto wait = static_cast<std::uint32_t>(ahead > 0 ? std::llround(ahead < 4e9 ? ahead : 4e9) : 0);
        old = p->mixer_ops->play(p->mixer, slot, copy, frames, rate, stereo, loop_start, left, right, wait);
        const unsigned long long from = p->frames_out + wait;
        velk_platform_audio_unlock(p);
        if (p->play_log)
            velk_log("audio: slot %d, %u frames at %u Hz from output frame %llu", slot, frames, rate, from);
    }
    velk_free(old);
}

} // namespace

void velk_platform_set_lag_query(velk_platform_lag_query query)
{
    g_lag_query.store(query, std::memory_order_release);
}

void velk_platform_set_mixer_ops(const velk_mixer_ops *ops)
{
    g_mixer_ops = ops;
}

// Without a window only the main thread touches the mixer: nothing is locked.
void velk_platform_audio_lock(velk_platform *p)
{
    if (p && p->audio_stream && !p->audio_queued)
        SDL_LockAudioDevice(p->audio_stream);
}

void velk_platform_audio_unlock(velk_platform *p)
{
    if (p && p->audio_stream && !p->audio_queued)
        SDL_UnlockAudioDevice(p->audio_stream);
}

// The frames of the device's fade: 5 ms of the output.
static std::uint32_t out_fade_frames(const velk_platform *p)
{
    const std::uint32_t rate = p->audio_rate > 0 ? static_cast<std::uint32_t>(p->audio_rate) : OUTPUT_RATE;
    return rate / 200 > 0 ? rate / 200 : 1;
}

// The device's fade over the n frames of block, from where it stands.
static void out_ramp(velk_platform *p, std::int16_t *block, int n)
{
    const float span = static_cast<float>(out_fade_frames(p));
    for (int i = 0; i < n && p->out_ramp > 0; i++) {
        const float done = span - static_cast<float>(p->out_ramp) + 1.0f;
        const float gain = p->out_ramp_dir < 0 ? 1.0f - done / span : done / span;
        for (int c = 0; c < 2; c++)
            block[2 * i + c] = static_cast<std::int16_t>(static_cast<float>(block[2 * i + c]) * gain);
        if (--p->out_ramp == 0 && p->out_ramp_dir < 0)
            p->out_silent = 1;
    }
}

void velk_platform_audio_fill(velk_platform *p, std::uint8_t *out, int bytes)
{
    std::int16_t block[BLOCK_FRAMES * 2];
    while (bytes > 0) {
        int n = (bytes > 4 ? bytes : 4) / 4;
        if (n > BLOCK_FRAMES)
            n = BLOCK_FRAMES;
        // A fall mixes no further than its end: what follows waits, unmixed,
        // for the resume.
        if (p->out_ramp > 0 && p->out_ramp_dir < 0 && static_cast<std::uint32_t>(n) > p->out_ramp)
            n = static_cast<int>(p->out_ramp);
        if (p->out_silent)
            memset(block, 0, static_cast<std::size_t>(n) * 4u);
        else if (has_mixer(p) && p->mixer_ops->mix)
            p->mixer_ops->mix(p->mixer, block, static_cast<std::uint32_t>(n));
        else
            memset(block, 0, static_cast<std::size_t>(n) * 4u);
        if (p->out_ramp > 0 && !p->out_silent)
            out_ramp(p, block, n);
        int put = n * 4 < bytes ? n * 4 : bytes;
        memcpy(out, block, static_cast<std::size_t>(put));
        out += put;
        p->frames_out += static_cast<std::uint64_t>(n);
        if (n * 4 >= bytes)
            break;
        bytes -= n * 4;
    }
    p->music_pos = p->music && p->mixer_ops && p->mixer_ops->music_position
                       ? p->mixer_ops->music_position(p->music)
                       : -1.0;
    p->music_stamp = velk_platform_nanos();
    take_anchor(p);
}

// The mixer of a record, at the output's rate, with the default levels.
static void mixer_open(velk_platform *p)
{
    p->mixer_ops = g_mixer_ops;
    p->music_volume = 100;
    p->music_gain = 100;
    p->sound_gain = 100;
    p->music_anchor = -1.0;
    if (p->mixer_ops && p->mixer_ops->create)
        p->mixer = p->mixer_ops->create(OUTPUT_RATE);
}

int velk_platform_audio_open_queued(velk_platform *p)
{
    if (!p || p->window || p->audio_stream || p->audio_queued)
        return 0;
    g_headless = headless_sound{};
    // The disk and dummy drivers are the record's own to play: SDL opens
    // nothing for them. Any other name (a list of them too) goes to SDL.
    const char *asked = getenv("SDL_AUDIODRIVER");
    const char *driver = asked;
    if (!driver_is(asked, "disk") && !driver_is(asked, "dummy")) {
        if (g_audio_stuck || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            velk_log_at(VELK_LOG_WARN, "audio: %s: the run goes on silent\n",
                        g_audio_stuck ? "an earlier device is stuck" : SDL_GetError());
            return 0;
        }
        g_headless.subsystem = true;
        driver = SDL_GetCurrentAudioDriver();
    }
    if (driver_is(driver, "dummy") || driver_is(driver, "disk")) {
        if (g_headless.subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_headless.subsystem = false;
        if (driver_is(driver, "disk"))
            return open_recording(p);
        velk_log("audio: the dummy driver plays nowhere: the run is silent");
        return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = OUTPUT_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = BLOCK_FRAMES;
    want.callback = nullptr; // queued: SDL's thread never calls the game
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        velk_log_at(VELK_LOG_WARN, "audio: %s: the run goes on silent\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_headless.subsystem = false;
        return 0;
    }
    mixer_open(p);
    p->audio_queued = 1;
    p->audio_stream = dev;
    p->audio_rate = have.freq;
    p->audio_frames = have.samples;
    follow_server_lag();
    const char *name = SDL_GetCurrentAudioDriver();
    velk_log("audio: %s, the sound mixed in the game's time", name ? name : "(a driver)");
    SDL_PauseAudioDevice(dev, 0);
    return 1;
}

void velk_platform_audio_advance(velk_platform *p, int ticks, double vblank_hz)
{
    if (!p || !p->audio_queued || ticks <= 0 || vblank_hz <= 0)
        return;
    g_headless.due += ticks * static_cast<double>(OUTPUT_RATE) / vblank_hz;
    std::int16_t block[BLOCK_FRAMES * 2];
    while (g_headless.due >= 1.0) {
        const std::size_t n =
            g_headless.due < BLOCK_FRAMES ? static_cast<std::size_t>(g_headless.due) : BLOCK_FRAMES;
        velk_platform_audio_fill(p, reinterpret_cast<std::uint8_t *>(block), static_cast<int>(n * 4));
        g_headless.due -= static_cast<double>(n);
        hand_out(p, block, n);
    }
}

int velk_platform_audio_close_queued(velk_platform *p)
{
    if (!p || !p->audio_queued)
        return 1;
    int kept = 1;
    if (g_headless.file) {
        const bool whole = !g_headless.write_failed;
        if (!velk_atomic_close(g_headless.file, g_headless.tmp, g_headless.path, whole ? 1 : 0) || !whole) {
            velk_log_at(VELK_LOG_ERROR, "audio: could not write the recording %s\n", g_headless.path);
            kept = 0;
        } else {
            velk_log("audio: %s: %.2f s recorded", g_headless.path,
                     static_cast<double>(g_headless.frames) / OUTPUT_RATE);
        }
        g_headless.file = nullptr;
    }
    velk_platform_lag_stop();
    if (p->audio_stream) {
        // What was mixed is heard before the device closes, unless the
        // program was asked to stop.
        drain_to(p->audio_stream, 0);
        close_device(p->audio_stream);
        p->audio_stream = 0;
    }
    // Only the main thread ever touched this mixer.
    if (has_mixer(p) && p->mixer_ops->destroy)
        p->mixer_ops->destroy(p->mixer);
    p->mixer = nullptr;
    p->music = nullptr;
    p->audio_queued = 0;
    if (g_headless.subsystem && !g_audio_stuck)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_headless = headless_sound{};
    return kept;
}

void velk_platform_audio_open(velk_platform *p)
{
    mixer_open(p);
    if (!SDL_WasInit(SDL_INIT_AUDIO))
        return;
    SDL_AudioSpec want{}, have{};
    want.freq = OUTPUT_RATE;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = BLOCK_FRAMES;
    auto *target = new (std::nothrow) callback_target{};
    if (!target) {
        velk_log_at(VELK_LOG_WARN, "audio: no memory for the device: the program runs silent\n");
        return;
    }
    target->platform = p;
    want.callback = audio_callback;
    want.userdata = target;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        delete target;
        // No device is no error: the program runs silent.
        velk_log_at(VELK_LOG_WARN, "audio: %s\n", SDL_GetError());
        return;
    }
    g_target = target;
    p->audio_stream = dev;
    p->audio_rate = have.freq;
    p->audio_frames = have.samples;
    follow_server_lag();
    SDL_PauseAudioDevice(dev, 0);
}

void velk_platform_audio_close(velk_platform *p)
{
    bool closed = true;
    velk_platform_lag_stop();
    if (p->audio_stream)
        closed = close_device(p->audio_stream) != 0;
    p->audio_stream = 0;
    if (g_target) {
        if (closed) {
            delete g_target;
        } else {
            // The thread left behind finds no platform at its next call,
            // and a fill under way has ended: the mixer is nobody's now.
            std::lock_guard<std::mutex> hold(g_target->lock);
            g_target->platform = nullptr;
            g_stranded_target = g_target;
        }
        g_target = nullptr;
    }
    if (has_mixer(p) && p->mixer_ops->destroy)
        p->mixer_ops->destroy(p->mixer);
    p->mixer = nullptr;
    p->music = nullptr;
}

int velk_platform_audio_stuck()
{
    return g_audio_stuck ? 1 : 0;
}

int velk_platform_audio_playing(velk_platform *p)
{
    return p && p->audio_stream && SDL_GetAudioDeviceStatus(p->audio_stream) == SDL_AUDIO_PLAYING;
}

// Safe in every state: no thread of the device ever holds its lock while
// it waits for the game.
void velk_platform_set_audio_paused(velk_platform *p, int flag)
{
    if (p && p->audio_queued)
        g_headless.paused = flag != 0;
    if (!p || !p->audio_stream)
        return;
    const SDL_AudioDeviceID dev = p->audio_stream;
    if (p->audio_queued) {
        // The main thread mixes a queue's sound: nothing would play a fade.
        SDL_PauseAudioDevice(dev, flag ? 1 : 0);
        return;
    }
    if (!flag) {
        SDL_PauseAudioDevice(dev, 0);
        return;
    }
    // Into one it falls over the fade first, played by the device's own
    // thread: the wait is the fade and what the device holds before it, a
    // buffer or two. A stop asked for does not wait.
    if (SDL_GetAudioDeviceStatus(dev) == SDL_AUDIO_PLAYING && !velk_platform_stop_signalled()) {
        SDL_LockAudioDevice(dev);
        if (!p->out_silent && !(p->out_ramp > 0 && p->out_ramp_dir < 0)) {
            p->out_ramp = out_fade_frames(p);
            p->out_ramp_dir = -1;
        }
        SDL_UnlockAudioDevice(dev);
        const double rate = p->audio_rate > 0 ? p->audio_rate : OUTPUT_RATE;
        const std::uint64_t limit =
            velk_platform_nanos() + static_cast<std::uint64_t>((2.0 * p->audio_frames / rate + 0.03) * 1e9);
        for (;;) {
            SDL_LockAudioDevice(dev);
            const bool silent = p->out_silent != 0;
            SDL_UnlockAudioDevice(dev);
            if (silent || velk_platform_nanos() >= limit || velk_platform_stop_signalled())
                break;
            SDL_Delay(1);
        }
    }
    SDL_PauseAudioDevice(dev, 1);
    // The device's thread fills nothing more till the resume, whose output
    // rises from nothing, from where the fall left the mix.
    SDL_LockAudioDevice(dev);
    p->out_silent = 0;
    p->out_ramp = out_fade_frames(p);
    p->out_ramp_dir = 1;
    SDL_UnlockAudioDevice(dev);
}

void velk_platform_play_slot(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                             std::uint32_t rate, int gain)
{
    play_copy(p, slot, samples, frames, rate, 0, -1, gain, gain);
}

void velk_platform_play_stereo(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                               std::uint32_t rate, int gain)
{
    play_copy(p, slot, samples, frames, rate, 1, -1, gain, gain);
}

void velk_platform_play_voice(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                              std::uint32_t rate, std::int32_t loop_start, int left, int right)
{
    play_copy(p, slot, samples, frames, rate, 0, loop_start, left, right);
}

void velk_platform_play(velk_platform *p, const std::int16_t *samples, std::uint32_t frames, std::uint32_t rate,
                        int gain)
{
    play_copy(p, -1, samples, frames, rate, 0, -1, gain, gain);
}

void velk_platform_play_voice_at(velk_platform *p, int slot, const std::int16_t *samples, std::uint32_t frames,
                                 std::uint32_t rate, std::int32_t loop_start, int left, int right, double at)
{
    play_copy(p, slot, samples, frames, rate, 0, loop_start, left, right, at);
}

void velk_platform_set_slot_volume(velk_platform *p, int slot, int left, int right)
{
    if (!has_mixer(p) || !p->mixer_ops->set_slot_volume)
        return;
    velk_platform_audio_lock(p);
    p->mixer_ops->set_slot_volume(p->mixer, slot, left, right);
    velk_platform_audio_unlock(p);
}

void velk_platform_stop_slot(velk_platform *p, int slot)
{
    if (!has_mixer(p) || !p->mixer_ops->stop_slot)
        return;
    velk_platform_audio_lock(p);
    p->mixer_ops->stop_slot(p->mixer, slot);
    velk_platform_audio_unlock(p);
}

int velk_platform_slot_playing(velk_platform *p, int slot)
{
    if (!has_mixer(p) || !p->mixer_ops->active)
        return 0;
    velk_platform_audio_lock(p);
    int n = p->mixer_ops->active(p->mixer, slot);
    velk_platform_audio_unlock(p);
    return n > 0 ? 1 : 0;
}

void velk_platform_stop_voices(velk_platform *p)
{
    if (!has_mixer(p) || !p->mixer_ops->stop_voices)
        return;
    velk_platform_audio_lock(p);
    p->mixer_ops->stop_voices(p->mixer);
    velk_platform_audio_unlock(p);
}

void velk_platform_set_audio_hold(velk_platform *p, int mode, int level)
{
    if (!p)
        return;
    level = clamp(level, 0, 100);
    if (mode == p->hold_mode && level == p->hold_level)
        return;
    velk_platform_audio_lock(p);
    if (has_mixer(p) && p->mixer_ops->set_hold)
        p->mixer_ops->set_hold(p->mixer, mode, level);
    p->hold_mode = mode;
    p->hold_level = level;
    take_anchor(p);
    velk_platform_audio_unlock(p);
}

void velk_platform_set_music(velk_platform *p, velk_music *music)
{
    if (!p)
        return;
    velk_platform_audio_lock(p);
    if (music && p->mixer_ops && p->mixer_ops->music_set_hook)
        p->mixer_ops->music_set_hook(music, velk_platform_music_hook, p);
    if (has_mixer(p) && p->mixer_ops->set_music)
        p->mixer_ops->set_music(p->mixer, music);
    p->music = music;
    p->music_pos = -1;
    p->music_stamp = 0;
    take_anchor(p);
    velk_platform_audio_unlock(p);
}

void velk_platform_music_hook(void *user, velk_music *player, int event)
{
    auto *p = static_cast<velk_platform *>(user);
    if (!p)
        return;
    if (event == 0) {
        velk_platform_audio_lock(p);
    } else if (event == 1) {
        // A new song or a skip moves the music against the output.
        if (p->music == player)
            take_anchor(p);
        velk_platform_audio_unlock(p);
    } else if (event == 2) {
        // The player is going away: the mixer must not pull from it again.
        velk_platform_audio_lock(p);
        if (p->music == player) {
            if (has_mixer(p) && p->mixer_ops->set_music)
                p->mixer_ops->set_music(p->mixer, nullptr);
            p->music = nullptr;
            p->music_pos = -1;
            p->music_stamp = 0;
            take_anchor(p);
        }
        velk_platform_audio_unlock(p);
    }
}

void velk_platform_set_music_volume(velk_platform *p, int volume)
{
    if (!p)
        return;
    p->music_volume = clamp(volume, 0, 128);
    push_levels(p);
}

void velk_platform_set_gains(velk_platform *p, int music_gain, int sound_gain)
{
    if (!p)
        return;
    p->music_gain = clamp(music_gain, 0, 100);
    p->sound_gain = clamp(sound_gain, 0, 100);
    push_levels(p);
}

void velk_platform_set_hush(velk_platform *p, int flag)
{
    if (!p)
        return;
    p->hush = flag ? 1 : 0;
    push_levels(p);
}

void velk_platform_set_mono(velk_platform *p, int flag)
{
    if (!p)
        return;
    p->mono = flag ? 1 : 0;
    push_levels(p);
}

double velk_platform_output_latency(velk_platform *p)
{
    if (!p || !p->audio_stream)
        return 0;
    double s = 0;
    Uint32 queued = SDL_GetQueuedAudioSize(p->audio_stream);
    if (queued > 0)
        s += queued / BYTES_PER_SECOND;
    // The device's own lag: what the sound server says of the stream (its
    // buffer and the sink's), else about two of the device's buffers ahead
    // of the ear. The device hands the server a whole buffer at a time, so
    // the stream holds half of one at the least: an answer below that (a
    // server that answers 0 for the stream and the sink) cannot be true and
    // is taken as none. A change of the figure or of its source is logged as
    // it is taken up.
    static double logged = -1.0;
    static int logged_source = -1;
    double server = 0, buffer = 0, sink = 0;
    const velk_platform_lag_query query = g_lag_query.load(std::memory_order_acquire);
    const bool answered = (query ? query : velk_platform_server_lag)(&server, &buffer, &sink) != 0;
    const double own = p->audio_rate > 0 && p->audio_frames > 0 ? static_cast<double>(p->audio_frames) / p->audio_rate
                                                                 : 0.0;
    const bool told = answered && server > 0 && server >= own / 2;
    const double device = told ? server : 2.0 * own;
    const int source = told ? 0 : answered ? 1 : 2;
    if (std::fabs(device - logged) >= 0.002 || source != logged_source) {
        logged = device;
        logged_source = source;
        if (told)
            velk_log("audio: output lag %.1f ms, the server's (stream buffer %.1f ms, sink %.1f ms)", device * 1000.0,
                     buffer * 1000.0, sink * 1000.0);
        else if (answered)
            velk_log("audio: output lag %.1f ms, two buffers of %d frames at %d Hz: the server's answer of %.1f ms "
                     "(stream buffer %.1f ms, sink %.1f ms) is below half the device's buffer, so not told",
                     device * 1000.0, p->audio_frames, p->audio_rate, server * 1000.0, buffer * 1000.0,
                     sink * 1000.0);
        else
            velk_log("audio: output lag %.1f ms, two buffers of %d frames at %d Hz", device * 1000.0, p->audio_frames,
                     p->audio_rate);
    }
    return s + device;
}

// The delay the player set counts on whatever route plays, wired, wireless
// or a slow display's: it is what they measured where they listen.
double velk_platform_sound_lag(velk_platform *p)
{
    double s = velk_platform_output_latency(p);
    if (p)
        s += p->bluetooth_delay;
    return s;
}

double velk_platform_video_latency(velk_platform *p)
{
    if (!p)
        return 0.025;
    int r = p->render_rate < 1 ? 60 : p->render_rate;
    return 1.5 / r;
}

double velk_platform_input_latency(velk_platform *p)
{
    if (!p)
        return 1.0 / 120.0;
    int r = p->render_rate < 1 ? 60 : p->render_rate;
    return ((p->touch_screen || p->touch_sim) ? 1.5 : 0.5) / r;
}

int velk_platform_music_heard(velk_platform *p, double *seconds)
{
    if (!sound_on(p))
        return 0;
    velk_platform_audio_lock(p);
    double pos = p->music_pos;
    std::uint64_t stamp = p->music_stamp;
    bool attached = p->music != nullptr;
    velk_platform_audio_unlock(p);
    if (!attached || pos < 0 || stamp == 0)
        return 0;
    std::uint64_t now = velk_platform_nanos();
    double elapsed = now > stamp ? static_cast<double>(now - stamp) / 1e9 : 0.0;
    // The position moves on between callbacks, but no further than a stalled
    // device could plausibly be ahead.
    if (elapsed > 0.25)
        elapsed = 0.25;
    if (seconds)
        *seconds = pos + elapsed - velk_platform_sound_lag(p);
    return 1;
}

int velk_platform_bluetooth()
{
    if (g_bluetooth < 0)
        g_bluetooth = velk_platform_env_on(getenv("VELK_BLUETOOTH"));
    return g_bluetooth;
}

int velk_platform_tells_bluetooth()
{
    return velk_platform_bluetooth();
}

int velk_platform_heard_frame(velk_platform *p, double *frame)
{
    if (!sound_on(p) || !frame)
        return 0;
    velk_platform_audio_lock(p);
    const std::uint64_t out = p->frames_out, stamp = p->music_stamp;
    velk_platform_audio_unlock(p);
    if (stamp == 0)
        return 0;
    const std::uint64_t now = velk_platform_nanos();
    double elapsed = now > stamp ? static_cast<double>(now - stamp) / 1e9 : 0.0;
    elapsed = elapsed > 0.25 ? 0.25 : elapsed;
    *frame = static_cast<double>(out) + (elapsed - velk_platform_sound_lag(p)) * OUTPUT_RATE;
    return 1;
}

int velk_platform_music_frame(velk_platform *p, double seconds, double *frame)
{
    if (!p || !frame)
        return 0;
    velk_platform_audio_lock(p);
    const double anchor = p->music ? p->music_anchor : -1.0;
    const std::uint64_t at = p->music_anchor_frame;
    velk_platform_audio_unlock(p);
    if (anchor < 0)
        return 0;
    *frame = static_cast<double>(at) + (seconds - anchor) * OUTPUT_RATE;
    return 1;
}

std::uint64_t velk_platform_next_frame(velk_platform *p)
{
    if (!sound_on(p))
        return 0;
    velk_platform_audio_lock(p);
    const std::uint64_t next = p->frames_out;
    velk_platform_audio_unlock(p);
    return next;
}

void velk_platform_set_play_log(velk_platform *p, int on)
{
    if (p)
        p->play_log = on ? 1 : 0;
}

void velk_platform_set_bluetooth_delay(velk_platform *p, int ms)
{
    if (p)
        p->bluetooth_delay = ms / 1000.0;
}
