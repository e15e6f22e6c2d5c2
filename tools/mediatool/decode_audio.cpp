// mediatool decode-audio FILE OUT.pcm: decodes the first audio track (or an elementary
// ADTS or ADIF stream, extension .aac or .adts) through the engine's audio decoder and
// writes interleaved signed 16-bit little-endian PCM; prints "rate R channels C frames N
// codec K" (K: the codec id the decoder settled on, 254 for HE-AAC found at open).
// OUT is written only when sound was decoded (through a temporary file, so that a
// failure leaves an existing OUT as it was; a pipe or device gets the sound as it is
// decoded). OUT may not be the input file (refused before anything is written). Exits 1
// with a message when the input
// cannot be read, when no sound could be decoded, or when reading stopped on an error
// (the sound before it is written). SIGINT or SIGTERM (a live camera's stream has no end)
// ends the decoding of a track as its end does, OUT written with the sound so far and
// the line printed; then "stopped by SIGINT" on stderr and exit status 128 + the signal.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <span>
#include <vector>

#include "engine/audio/audio_dec.h"
#include "engine/player/reader_host.h"
#include "engine/readers/parse/audio_probe.h"
#include "tools/mediatool/mediatool.h"
#include "tools/mediatool/output_file.h"
#include "tools/mediatool/stop_signals.h"

namespace mediatool {

namespace {

bool IsAacElementaryStream(const std::string& file) {
    const std::string ext = LowerExtension(file);
    return ext == "aac" || ext == "adts";
}

// Feeds packets to one AudioDec and writes what it decodes.
class PcmWriter {
public:
    explicit PcmWriter(OutputFile* out) : out_(out) {}
    ~PcmWriter() { AudioDecDestroy(dec_); }

    uint32_t rate() const { return rate_; }
    uint32_t codec() const { return codec_; }
    uint32_t channels() const { return channels_; }
    uint64_t frames() const { return frames_; }
    bool write_failed() const { return write_failed_; }

    bool started() const { return dec_ != nullptr; }

    // Starts the decoder on the packet (without decoding it); the decoder's status.
    SdkStatus Start(const uint8_t* data, size_t size, uint32_t time, AudioTrackInfo* track) {
        SampleRequest sample = Packet(data, size, time);
        const SdkStatus status = AudioDecCreate(&dec_, &sample, track);
        if (SdkFailed(status))
            return status;
        rate_ = track->sample_rate;
        codec_ = track->codec_id;
        channels_ = std::max<uint32_t>(1, std::min<uint32_t>(track->channels, 2));
        const uint32_t capacity = std::max<uint32_t>(track->pcm_block_size, 4096);
        planes_[0].assign(capacity, 0);
        planes_[1].assign(capacity, 0);
        block_ = PcmBlock{};
        block_.plane[0] = planes_[0].data();
        block_.plane[1] = planes_[1].data();
        block_.capacity = capacity;
        return status;
    }

    bool Decode(const uint8_t* data, size_t size, uint32_t time, AudioTrackInfo* track) {
        if (!dec_) {
            const SdkStatus status = Start(data, size, time, track);
            if (SdkFailed(status)) {
                ReportError("audio decoder", status);
                return false;
            }
        }
        SampleRequest sample = Packet(data, size, time);
        for (;;) {
            // Each call refills the block from its start: write what it holds every time.
            const SdkStatus status = AudioDecDecode(dec_, &sample, &block_);
            Flush();
            if (status != kSdkErrOutputFullInputLeft)
                return true;
        }
    }

    // The end of the stream: writes what the decoder still holds back (the block, at
    // least a whole frame, is empty after every Decode).
    void Drain() {
        if (!dec_)
            return;
        AudioDecDecode(dec_, nullptr, &block_);
        Flush();
    }

    void Flush() {
        if (block_.filled == 0)
            return;
        FILE* out = out_->Stream();
        if (!out) {
            write_failed_ = true;
            block_.filled = 0;
            return;
        }
        if (channels_ == 1) {
            std::fwrite(block_.plane[0], sizeof(int16_t), block_.filled, out);
        } else {
            // Two planes into one interleaved run; a loop the compiler vectorises (the
            // general per-channel loop cost as much as a decoder stage on long streams).
            interleaved_.resize(static_cast<size_t>(block_.filled) * 2);
            const int16_t* left = block_.plane[0];
            const int16_t* right = block_.plane[1];
            int16_t* to = interleaved_.data();
            const size_t frames = block_.filled;
            for (size_t i = 0; i < frames; i++) {
                to[2 * i] = left[i];
                to[2 * i + 1] = right[i];
            }
            std::fwrite(interleaved_.data(), sizeof(int16_t), interleaved_.size(), out);
        }
        frames_ += block_.filled;
        block_.filled = 0;
        if (!out_->PieceDone())
            write_failed_ = true;
    }

private:
    SampleRequest Packet(const uint8_t* data, size_t size, uint32_t time) {
        return PaddedSample(data, size, time, kTrackAudio, &packet_);
    }

    OutputFile* out_;
    bool write_failed_ = false;
    AudioDec* dec_ = nullptr;
    std::vector<uint8_t> packet_;
    std::vector<int16_t> planes_[2];
    std::vector<int16_t> interleaved_;  // kept between blocks: no allocation per frame
    PcmBlock block_{};
    uint32_t rate_ = 0;
    uint32_t codec_ = 0;
    uint32_t channels_ = 0;
    uint64_t frames_ = 0;
};

// A whole file mapped for reading: reading it into memory costs, for a long stream, a
// good part of what decoding it does (zeroing and copying pages nobody needs twice).
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        ok_ = true;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<const uint8_t*>(p);
                size_ = static_cast<size_t>(st.st_size);
                mapped_ = true;
            }
        }
        if (!mapped_) {
            // Not a mappable file (a pipe, say): read what it gives.
            uint8_t chunk[65536];
            ssize_t n;
            while ((n = read(fd, chunk, sizeof(chunk))) > 0)
                copy_.insert(copy_.end(), chunk, chunk + n);
            data_ = copy_.data();
            size_ = copy_.size();
        }
        close(fd);
    }
    ~MappedFile() {
        if (mapped_)
            munmap(const_cast<uint8_t*>(data_), size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    bool ok_ = false;
    bool mapped_ = false;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::vector<uint8_t> copy_;
};

bool DecodeElementaryStream(const std::string& file, PcmWriter* writer) {
    MappedFile mapped(file);
    if (!mapped.ok()) {
        ReportError(file, kSdkErrFileNotFound);
        return false;
    }
    const std::span<const uint8_t> stream = mapped.bytes();
    AudioTrackInfo track{};
    track.codec_id = kCodecAac;
    if (!AudioProbeHeader(stream.data(), stream.size(), &track, nullptr)) {
        ReportError(file, kSdkErrUnsupportedFile);
        return false;
    }
    track.codec_id = kCodecAac;
    if (stream.size() >= 4 && stream[0] == 'A' && stream[1] == 'D' && stream[2] == 'I' && stream[3] == 'F')
        return writer->Decode(stream.data(), stream.size(), 0, &track);  // ADIF has no frame headers
    const uint8_t* pos = stream.data();
    size_t left = stream.size();
    uint32_t size = 0;
    SdkStatus start = kSdkErrAudioDecoderInit;
    bool in_sync = true;
    while (!writer->write_failed()) {
        const uint8_t* searched = pos;
        const uint8_t* frame = AdtsFindFrame(&pos, &left, &size);
        if (!frame)
            break;
        // A damaged header (a length of 0) is stepped over; the frame found after it, or
        // after bytes that held none, counts only when the next header of its stream
        // follows where its length says, so that a sync word in the damaged bytes does
        // not swallow good frames.
        const bool confirmed = size >= left || AdtsSameStream(frame, frame + size, left - size);
        if (size < 7 || ((frame != searched || !in_sync) && !confirmed)) {
            pos = frame + 1;
            left--;
            in_sync = false;
            continue;
        }
        in_sync = true;
        if (size > left)
            size = static_cast<uint32_t>(left);  // a cut last frame: hand over what is there
        if (!writer->started()) {
            // A frame the decoder cannot start on (a damaged first frame) is skipped, as
            // the player's decoder skips it: the sound starts with the next good frame.
            AudioTrackInfo tried = track;
            start = writer->Start(frame, size, 0, &tried);
            if (!SdkFailed(start))
                track = tried;
        }
        if (writer->started() && !writer->Decode(frame, size, 0, &track))
            return false;
        pos = frame + size;
        left -= size;
    }
    if (!writer->started()) {
        ReportError("audio decoder", start);
        return false;
    }
    return true;
}

// What the decoding of a reader's samples works with.
struct AudioWalk {
    PcmWriter* writer;
    OutputFile* out;
    StopSignals* stop;
};

SdkStatus DecodeAudioSample(void* context, MediaInfo& info, const SampleRequest& sample) {
    auto* walk = static_cast<AudioWalk*>(context);
    PcmWriter* writer = walk->writer;
    const uint64_t before = writer->frames();
    if (!writer->Decode(sample.buffer, sample.length, sample.time, &info.audio[0]))
        return kSdkErrAudioDecoderInit;
    // The first sound made the temporary file: a second signal removes it.
    if (before == 0 && writer->frames() != 0 && walk->out->WritePath() != walk->out->path())
        walk->stop->RemoveOnSecondSignal(walk->out->WritePath());
    // A write that failed ends the walk (its error is reported).
    return writer->write_failed() ? kSdkErrEndOfTrack : kSdkOk;
}

}  // namespace

int RunDecodeAudio(const Args& args) {
    static const char kUsage[] = "usage: mediatool decode-audio FILE OUT.pcm\n";
    if (args.size() > 2)
        return UsageError("one argument too many: '" + args[2] + "'", kUsage);
    if (args.size() != 2)
        return UsageError(args.empty() ? "FILE and OUT.pcm are missing" : "OUT.pcm is missing", kUsage);
    if (OutputIsInput(args[0], args[1]))
        return 1;
    const bool elementary = IsAacElementaryStream(args[0]);
    // Before the engine starts any thread, so that none of them is interrupted. A raw
    // stream read here has an end: it is not watched for them.
    std::optional<StopSignals> stop;
    if (!elementary)
        stop.emplace();
    OutputFile out(args[1]);
    PcmWriter writer(&out);
    AudioWalk walk{&writer, &out, stop ? &*stop : nullptr};
    bool ok = elementary ? DecodeElementaryStream(args[0], &writer)
                         : DecodeFirstTrack(args[0], kTrackAudio, DecodeAudioSample, &walk, kSdkErrAudioDecoderInit, *stop);
    const int stopped = stop ? stop->caught() : 0;
    writer.Drain();
    if (writer.write_failed())
        return 1;
    if (writer.frames() == 0) {
        // Nothing to write: OUT stays as it was.
        if (ok && stopped)
            return ReportStopped(args[0], stopped);
        if (ok)
            std::fprintf(stderr, "mediatool: %s: no sound could be decoded\n", ShownName(args[0]).c_str());
        return 1;
    }
    ok = out.Commit() && ok;
    if (ok)
        std::printf("rate %u channels %u frames %llu codec %u\n", writer.rate(), writer.channels(),
                    static_cast<unsigned long long>(writer.frames()), writer.codec());
    if (ok && stopped)
        return ReportStopped(args[0], stopped);
    return ok ? 0 : 1;
}

}  // namespace mediatool
