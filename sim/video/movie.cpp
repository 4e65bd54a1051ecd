// SPDX-License-Identifier: GPL-2.0-or-later
// The video file through libavformat, its pictures turned into YUV by
// libswscale and coded by libavcodec's H.264 (x264) or VP9 (libvpx)
// encoder, its sound resampled to 48 kHz by libswresample and coded as AAC
// or Opus; the muxer writes through the output file, seeking back where the
// format fills in its index.
#include "sim/video/movie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <mutex>

namespace sim {

namespace {

// Ticks of 1/90000 s, as MPEG streams count: a frame of the display's 70
// a second is 1284 or 1285 of them.
constexpr AVRational VIDEO_TIME_BASE = {1, 90000};
constexpr int IO_BUFFER_BYTES = 64 * 1024;
// A fixed number of encoding threads: the same file on every machine.
constexpr int ENCODER_THREADS = 4;
constexpr unsigned HELD_SOUND_SECONDS = 2;
constexpr int64_t AAC_BITS_PER_SECOND = 128000, OPUS_BITS_PER_SECOND = 96000;
// The frame size of an encoder that takes any (none of ours does).
constexpr int SOUND_FRAME_SAMPLES = 1024;

// The libraries would print their own notes (x264's among them) on
// standard error; every failure reaches the user as pcsim's message.
void quietLibraries() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int writeToFile(void* opaque, uint8_t* bytes, int count) {
    return static_cast<common::OutputFile*>(opaque)->write(bytes, size_t(count)) ? count
                                                                                  : AVERROR(EIO);
}

int64_t seekInFile(void* opaque, int64_t offset, int whence) {
    whence &= ~AVSEEK_FORCE;
    if (whence != SEEK_SET || offset < 0) return AVERROR(ENOSYS);  // AVSEEK_SIZE among them
    return static_cast<common::OutputFile*>(opaque)->seek(uint64_t(offset)) ? offset
                                                                           : AVERROR(EIO);
}

// `clock` - `origin` clocks as ticks of `rate` a second, rounded down.
int64_t ticks(uint64_t clock, uint64_t origin, uint64_t clockHz, uint64_t rate) {
    return int64_t((unsigned __int128)(clock - origin) * rate / clockHz);
}

std::string libraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool movieFormatOf(const std::string& path, MovieFormat* format) {
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "mp4") *format = MovieFormat::Mp4;
    else if (extension == "webm") *format = MovieFormat::WebM;
    else return false;
    return true;
}

struct Movie::Impl {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    int soundFrameSamples = SOUND_FRAME_SAMPLES;
    bool started = false;           // the first picture has come
    uint64_t origin = 0;            // its clock: the video's time 0
    int64_t lastPts = -1;
    int64_t endPts = -1;            // where the last picture ends, once finish() knows
    uint64_t samplesIn = 0;         // samples of the run's sound seen, from clock 0
    std::vector<int16_t> held;      // the last of them before the first picture
    std::vector<uint8_t> resampled; // one piece of sound at 48 kHz
    int64_t soundOut = 0;           // samples at 48 kHz encoded: the next one's time

    ~Impl() {
        av_packet_free(&packet);
        av_frame_free(&sound);
        av_frame_free(&picture);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        sws_freeContext(scaler);
        avcodec_free_context(&audio);
        avcodec_free_context(&video);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
        avformat_free_context(format);
    }
};

Movie::Movie(common::OutputFile& file, MovieFormat format, int width, int height, uint64_t clockHz,
             unsigned sampleRate, double framesPerSecond)
    : impl_(new Impl),
      file_(file),
      format_(format),
      width_(width),
      height_(height),
      clockHz_(clockHz),
      sampleRate_(sampleRate),
      framesPerSecond_(framesPerSecond) {}

Movie::~Movie() = default;

bool Movie::fail(const std::string& why, int code) {
    if (!failed_) {
        error_ = !file_.error().empty() ? file_.error()
                 : code                 ? why + ": " + libraryError(code)
                                        : why;
    }
    failed_ = true;
    return false;
}

bool Movie::open() {
    quietLibraries();
    Impl& m = *impl_;
    const bool mp4 = format_ == MovieFormat::Mp4;
    int err = avformat_alloc_output_context2(&m.format, nullptr, mp4 ? "mp4" : "webm", nullptr);
    if (err < 0) return fail("the container cannot be made", err);
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "libvpx-vp9");
    const AVCodec* audioCodec =
        mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : avcodec_find_encoder_by_name("libopus");
    if (!videoCodec || !audioCodec)
        return fail(std::string("FFmpeg's libraries here have no ") +
                    (!videoCodec ? (mp4 ? "H.264" : "VP9") : (mp4 ? "AAC" : "Opus")) +
                    " encoder");
    const bool globalHeader = m.format->oformat->flags & AVFMT_GLOBALHEADER;

    // The pictures: 4:2:0 as every player takes it, in BT.709's colours and
    // limited range, tagged so.
    m.video = avcodec_alloc_context3(videoCodec);
    AVCodecContext* v = m.video;
    v->width = width_;
    v->height = height_;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = VIDEO_TIME_BASE;
    v->framerate = av_d2q(framesPerSecond_, 1 << 16);
    v->thread_count = ENCODER_THREADS;
    v->color_range = AVCOL_RANGE_MPEG;
    v->colorspace = AVCOL_SPC_BT709;
    v->color_primaries = AVCOL_PRI_BT709;
    v->color_trc = AVCOL_TRC_BT709;
    v->flags |= AV_CODEC_FLAG_BITEXACT | (globalHeader ? AV_CODEC_FLAG_GLOBAL_HEADER : 0);
    if (mp4) {
        // Text's hard edges at the quality people post. Scrolling text is
        // motion that x264's medium preset (its own default) finds: a third
        // of the size of its fast presets at about 1.4 times their time.
        av_opt_set(v->priv_data, "preset", "medium", 0);
        av_opt_set(v->priv_data, "tune", "animation", 0);
        av_opt_set(v->priv_data, "crf", "20", 0);
    } else {
        // libvpx's slower settings take many times the run's own time for
        // a few per cent: its real-time speed, tuned for screen content.
        v->bit_rate = 0;  // constant quality
        av_opt_set(v->priv_data, "deadline", "realtime", 0);
        av_opt_set(v->priv_data, "cpu-used", "8", 0);
        av_opt_set(v->priv_data, "row-mt", "1", 0);
        av_opt_set(v->priv_data, "tune-content", "screen", 0);
        av_opt_set(v->priv_data, "crf", "35", 0);
    }
    if ((err = avcodec_open2(v, videoCodec, nullptr)) < 0)
        return fail("the picture encoder cannot be opened", err);

    // The sound: mono at 48 kHz in the encoder's first sample format.
    m.audio = avcodec_alloc_context3(audioCodec);
    AVCodecContext* a = m.audio;
    a->sample_rate = MOVIE_SAMPLE_RATE;
    av_channel_layout_default(&a->ch_layout, 1);
    a->sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    a->bit_rate = mp4 ? AAC_BITS_PER_SECOND : OPUS_BITS_PER_SECOND;
    a->time_base = {1, MOVIE_SAMPLE_RATE};
    a->flags |= AV_CODEC_FLAG_BITEXACT | (globalHeader ? AV_CODEC_FLAG_GLOBAL_HEADER : 0);
    if ((err = avcodec_open2(a, audioCodec, nullptr)) < 0)
        return fail("the sound encoder cannot be opened", err);
    if (a->frame_size > 0) m.soundFrameSamples = a->frame_size;

    m.videoStream = avformat_new_stream(m.format, nullptr);
    m.audioStream = avformat_new_stream(m.format, nullptr);
    if (!m.videoStream || !m.audioStream) return fail("the streams cannot be made");
    avcodec_parameters_from_context(m.videoStream->codecpar, v);
    avcodec_parameters_from_context(m.audioStream->codecpar, a);
    m.videoStream->time_base = v->time_base;
    m.audioStream->time_base = a->time_base;

    m.scaler = sws_getContext(width_, height_, AV_PIX_FMT_RGB24, width_, height_, AV_PIX_FMT_YUV420P,
                              SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr,
                              nullptr);
    if (!m.scaler) return fail("the colour conversion cannot be set up");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(m.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    if ((err = swr_alloc_set_opts2(&m.resampler, &mono, a->sample_fmt, MOVIE_SAMPLE_RATE, &mono,
                                   AV_SAMPLE_FMT_S16, int(sampleRate_), 0, nullptr)) < 0 ||
        (err = swr_init(m.resampler)) < 0)
        return fail("the sound cannot be resampled", err);
    m.fifo = av_audio_fifo_alloc(a->sample_fmt, 1, m.soundFrameSamples * 4);

    m.picture = av_frame_alloc();
    m.sound = av_frame_alloc();
    m.packet = av_packet_alloc();
    if (!m.fifo || !m.picture || !m.sound || !m.packet) return fail("out of memory");
    m.picture->format = v->pix_fmt;
    m.picture->width = width_;
    m.picture->height = height_;
    m.sound->format = a->sample_fmt;
    m.sound->sample_rate = MOVIE_SAMPLE_RATE;
    av_channel_layout_copy(&m.sound->ch_layout, &a->ch_layout);
    m.sound->nb_samples = m.soundFrameSamples;
    if ((err = av_frame_get_buffer(m.picture, 0)) < 0 || (err = av_frame_get_buffer(m.sound, 0)) < 0)
        return fail("out of memory", err);

    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER_BYTES));
    m.io = avio_alloc_context(buffer, IO_BUFFER_BYTES, 1, &file_, nullptr, writeToFile, seekInFile);
    if (!m.io) {
        av_free(buffer);
        return fail("out of memory");
    }
    m.format->pb = m.io;
    m.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    if ((err = avformat_write_header(m.format, nullptr)) < 0)
        return fail("the file's header cannot be written", err);
    return true;
}

// Every packet the encoder has ready, into the file in time order.
bool Movie::drain(bool videoStream) {
    Impl& m = *impl_;
    AVCodecContext* codec = videoStream ? m.video : m.audio;
    AVStream* stream = videoStream ? m.videoStream : m.audioStream;
    while (true) {
        int err = avcodec_receive_packet(codec, m.packet);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
        if (err < 0) return fail("the video cannot be encoded", err);
        m.packet->stream_index = stream->index;
        // The encoder does not pass on how long the last picture lasts, and
        // MP4's edit list would leave a picture of no length out.
        if (videoStream && m.endPts > m.lastPts && m.packet->pts == m.lastPts)
            m.packet->duration = m.endPts - m.lastPts;
        av_packet_rescale_ts(m.packet, codec->time_base, stream->time_base);
        if ((err = av_interleaved_write_frame(m.format, m.packet)) < 0)
            return fail("the video cannot be written", err);
    }
}

bool Movie::addPicture(uint64_t clock, const std::vector<uint8_t>& rgb) {
    if (failed_) return false;
    Impl& m = *impl_;
    if (rgb.size() != size_t(width_) * size_t(height_) * 3) return fail("a picture of the wrong size");
    if (!m.started) {
        // The sound from the first sample at or after the picture's clock.
        m.started = true;
        m.origin = clock;
        const uint64_t first =
            uint64_t(((unsigned __int128)clock * sampleRate_ + clockHz_ - 1) / clockHz_);
        const uint64_t heldFrom = m.samplesIn - m.held.size();
        std::vector<int16_t> held;
        held.swap(m.held);
        m.samplesIn = heldFrom;
        if (first > heldFrom) {
            const size_t skip = size_t(std::min<uint64_t>(first - heldFrom, held.size()));
            held.erase(held.begin(), held.begin() + long(skip));
            m.samplesIn += skip;
        }
        if (!addSound(held.data(), held.size())) return false;
    } else if (!soundUntil(clock)) {
        return false;
    }
    int err = av_frame_make_writable(m.picture);
    if (err < 0) return fail("out of memory", err);
    const uint8_t* source[1] = {rgb.data()};
    const int stride[1] = {3 * width_};
    sws_scale(m.scaler, source, stride, 0, height_, m.picture->data, m.picture->linesize);
    int64_t pts = ticks(clock, m.origin, clockHz_, uint64_t(VIDEO_TIME_BASE.den));
    if (pts <= m.lastPts) pts = m.lastPts + 1;
    m.picture->pts = pts;
    // Until the next picture comes, this one is taken to last as long as the
    // one before (the display's frames are alike).
    m.picture->pkt_duration =
        m.lastPts >= 0 ? pts - m.lastPts : int64_t(VIDEO_TIME_BASE.den / framesPerSecond_);
    m.lastPts = pts;
    if ((err = avcodec_send_frame(m.video, m.picture)) < 0)
        return fail("the video cannot be encoded", err);
    ++pictures_;
    return drain(true);
}

bool Movie::addSound(const int16_t* samples, size_t count) {
    if (failed_) return false;
    Impl& m = *impl_;
    if (!m.started) {
        m.held.insert(m.held.end(), samples, samples + count);
        m.samplesIn += count;
        const size_t keep = size_t(HELD_SOUND_SECONDS) * sampleRate_;
        if (m.held.size() > 2 * keep) m.held.erase(m.held.begin(), m.held.end() - long(keep));
        return true;
    }
    m.samplesIn += count;
    const int room = swr_get_out_samples(m.resampler, int(count));
    if (room < 0) return fail("the sound cannot be resampled", room);
    m.resampled.resize(size_t(room) * size_t(av_get_bytes_per_sample(m.audio->sample_fmt)));
    uint8_t* out[1] = {m.resampled.data()};
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    const int made = swr_convert(m.resampler, out, room, count ? in : nullptr, int(count));
    if (made < 0) return fail("the sound cannot be resampled", made);
    if (made > 0 && av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(out), made) < made)
        return fail("out of memory");
    return true;
}

bool Movie::soundUntil(uint64_t clock) {
    if (failed_) return false;
    if (!impl_->started || clock < impl_->origin) return true;
    return encodeSound(ticks(clock, impl_->origin, clockHz_, MOVIE_SAMPLE_RATE), false);
}

// Codes the sound up to sample `upTo` at 48 kHz, in the encoder's frames;
// the `last` time also the part of a frame left, with silence where the
// sound ran out, and then the encoder's end.
bool Movie::encodeSound(int64_t upTo, bool last) {
    Impl& m = *impl_;
    const bool smallLastFrame = m.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    while (m.soundOut < upTo) {
        const int whole = m.soundFrameSamples;
        const int64_t left = upTo - m.soundOut;
        const int available = av_audio_fifo_size(m.fifo);
        if (!last && (left < whole || available < whole)) break;
        int n = int(std::min<int64_t>(whole, left));
        const int take = std::min(n, available);
        if (n < whole && !smallLastFrame) n = whole;
        int err = av_frame_make_writable(m.sound);
        if (err < 0) return fail("out of memory", err);
        m.sound->nb_samples = n;
        if (take > 0 && av_audio_fifo_read(m.fifo, reinterpret_cast<void**>(m.sound->data), take) < take)
            return fail("the sound cannot be encoded");
        if (take < n) av_samples_set_silence(m.sound->data, take, n - take, 1, m.audio->sample_fmt);
        m.sound->pts = m.soundOut;
        m.soundOut += n;
        if ((err = avcodec_send_frame(m.audio, m.sound)) < 0)
            return fail("the sound cannot be encoded", err);
        if (!drain(false)) return false;
    }
    if (!last) return true;
    int err = avcodec_send_frame(m.audio, nullptr);
    if (err < 0) return fail("the sound cannot be encoded", err);
    return drain(false);
}

bool Movie::finish(uint64_t endClock) {
    if (failed_) return false;
    Impl& m = *impl_;
    if (!m.started) return fail("no picture to write");
    // What the resampler still holds, then the sound to the end.
    if (!addSound(nullptr, 0)) return false;
    if (!encodeSound(ticks(std::max(endClock, m.origin), m.origin, clockHz_, MOVIE_SAMPLE_RATE),
                     true))
        return false;
    m.endPts = std::max(ticks(std::max(endClock, m.origin), m.origin, clockHz_,
                              uint64_t(VIDEO_TIME_BASE.den)),
                        m.lastPts + 1);
    int err = avcodec_send_frame(m.video, nullptr);
    if (err < 0 || !drain(true)) return fail("the video cannot be encoded", err);
    if ((err = av_write_trailer(m.format)) < 0) return fail("the video cannot be written", err);
    return true;
}

}  // namespace sim
