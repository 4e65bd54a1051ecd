// SPDX-License-Identifier: GPL-2.0-or-later
// For tests: a video file decoded back through FFmpeg's libraries: its
// codecs, its pictures as RGB with their times, and its sound track as
// mono samples at the track's rate, as players would show and play them.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Reads the whole file into memory in one pass: packets go to the decoder of their stream, and the
// frames that come out are appended as RGB pictures or mono samples. `rgb` and `pictureSeconds`
// grow together, so one index names the same picture in both. The sound is one unbroken run with a
// single start time, and a time of -1 means none was found.
struct DecodedMovie {
    std::string container, videoCodec, audioCodec;
    int width = 0, height = 0;
    std::vector<double> pictureSeconds;  // when each picture is shown
    double videoSeconds = -1;            // how long the pictures last, when the file says
    std::vector<std::vector<std::uint8_t>> rgb;
    int sampleRate = 0;
    double soundSeconds = -1;  // when the sound track's first sample plays
    std::vector<float> sound;  // mono
};

// Decodes every picture (RGB, BT.709 limited range as the file is tagged)
// when `pictures` is set, and the whole sound track; empty when the file
// cannot be read.
inline DecodedMovie decodeMovie(const std::string& path, bool pictures = true) {
    // This level is global to the process and stays quiet after the return.
    av_log_set_level(AV_LOG_QUIET);  // the decoders' notes are no test's output
    DecodedMovie d;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
    // From here on the input is open and has to be closed before returning; a failed
    // avformat_open_input() leaves nothing to close.
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return d;
    }
    d.container = format->iformat->name;
    // Negative when there is no such stream: its slot in `codecs` then stays null and later steps
    // skip it. Slot 0 is video and slot 1 sound throughout, in take() too.
    const int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* codecs[2] = {nullptr, nullptr};
    const int indices[2] = {videoIndex, audioIndex};
    for (int k = 0; k < 2; ++k) {
        if (indices[k] < 0) continue;
        const AVCodecParameters* par = format->streams[indices[k]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        codecs[k] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codecs[k], par);
        avcodec_open2(codecs[k], codec, nullptr);
        (k == 0 ? d.videoCodec : d.audioCodec) = codec->name;
    }
    if (codecs[0]) {
        d.width = codecs[0]->width;
        d.height = codecs[0]->height;
        const AVStream* v = format->streams[videoIndex];
        if (v->duration != AV_NOPTS_VALUE) d.videoSeconds = double(v->duration) * av_q2d(v->time_base);
    }
    if (codecs[1]) d.sampleRate = codecs[1]->sample_rate;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // A packet may yield no frame or several, so this loops until the decoder has no more. `frame`
    // is reused, so its data is copied out before the next round. Unwanted pictures are still
    // received, or the decoder would stop accepting packets.
    auto take = [&](int k) {
        while (avcodec_receive_frame(codecs[k], frame) == 0) {
            if (k == 0 && pictures) {
                if (!scaler) {
                    scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                            frame->width, frame->height, AV_PIX_FMT_RGB24,
                                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                            nullptr, nullptr, nullptr);
                    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
                    // Limited range in (0), full range out (1): luma 16 to 235 becomes 0 to 255.
                    // The last three are brightness 0, then contrast and saturation of 1.0 in
                    // 16.16 fixed point.
                    sws_setColorspaceDetails(scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
                }
                // Rows are packed without padding: 64 x 48 pixels take 192 bytes a row, 9216 in
                // all.
                std::vector<std::uint8_t> rgb(std::size_t(frame->width) * frame->height * 3);
                std::uint8_t* out[1] = {rgb.data()};
                const int stride[1] = {frame->width * 3};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, out, stride);
                d.rgb.push_back(std::move(rgb));
                d.pictureSeconds.push_back(double(frame->best_effort_timestamp) *
                                           av_q2d(format->streams[videoIndex]->time_base));
            } else if (k == 1) {
                if (d.soundSeconds < 0)
                    d.soundSeconds = double(frame->best_effort_timestamp) *
                                     av_q2d(format->streams[audioIndex]->time_base);
                // The rate is the same on both sides, so only sample format and channels change,
                // and `nb_samples` is room enough.
                if (!resampler) {
                    AVChannelLayout mono;
                    av_channel_layout_default(&mono, 1);
                    swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                        &frame->ch_layout, AVSampleFormat(frame->format),
                                        frame->sample_rate, 0, nullptr);
                    swr_init(resampler);
                }
                // Grown first, then cut to what was converted: a 1024-sample frame takes 2048 to
                // 3072, and back to 2048 on an error. The pointer is taken after resize(), which
                // may move the buffer.
                const std::size_t at = d.sound.size();
                d.sound.resize(at + std::size_t(frame->nb_samples));
                std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(d.sound.data() + at)};
                const int n = swr_convert(resampler, out, frame->nb_samples,
                                          const_cast<const std::uint8_t**>(frame->extended_data),
                                          frame->nb_samples);
                d.sound.resize(at + std::size_t(n > 0 ? n : 0));
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (codecs[k] && packet->stream_index == indices[k] &&
                avcodec_send_packet(codecs[k], packet) >= 0)
                take(k);
        av_packet_unref(packet);
    }
    // A null packet makes a decoder give up the frames it still holds for reordering or delay;
    // without it the last pictures could be lost.
    for (int k = 0; k < 2; ++k)
        if (codecs[k] && avcodec_send_packet(codecs[k], nullptr) >= 0) take(k);
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(scaler);
    swr_free(&resampler);
    for (AVCodecContext*& c : codecs) avcodec_free_context(&c);
    avformat_close_input(&format);
    return d;
}

}  // namespace sim
