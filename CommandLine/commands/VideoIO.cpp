#include "VideoIO.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "AudioSpan.h"
#include "CodeValues.h"
#include "FramePacker.h"
#include "Interrupt.h"
#include "MemoryBudget.h"
#include "PictureLibrary.h"
#include "Piece.h"
#include "Pipeline.h"
#include "Progress.h"
#include "SafeOutput.h"
#include "Timecode.h"
#include "UsageError.h"
#include "VideoReader.h"
#include "VideoWriter.h"

namespace pellux::cli {

namespace {

// The frames the progress bar counts to: the range's, where the file has
// them, else the file's; 0 when unknown.
std::int64_t expectedFrames(std::int64_t announced, const std::optional<FrameRange>& frames) {
    if (!frames) return announced;
    const std::int64_t span = frames->last - frames->first + 1;
    if (announced <= 0) return span;
    return std::max<std::int64_t>(0, std::min(span, announced - frames->first));
}

void checkSize(const VideoReader& reader, Size size, const char* what) {
    if (size.width > host::World::maxSide || size.height > host::World::maxSide) {
        throw JobError(reader.name() + ": " + what + " would be " + std::to_string(size.width) +
                       " x " + std::to_string(size.height) + ", above our host's limit of " +
                       std::to_string(host::World::maxSide) + " pixels a side");
    }
}

// A frame on its way: the decoded frame, then its layer and the stretched
// frame, with its place in the video and, once it is in a layer, its source
// frame's properties and side data only; last the frame the encoder takes.
struct VideoFrame {
    FramePtr frame;
    FrameTiming timing;
    std::optional<host::World> picture;  // the top field, for interlaced video
    std::optional<host::World> bottom;   // interlaced video: the bottom field
};

// A packet of a copied stream on its way, with its stream's time base.
struct Copied {
    PacketPtr packet;
    AVRational base;
};

using Item = std::variant<VideoFrame, Copied>;

// Frames a stage may hold ready for the next.
constexpr std::size_t kFramesBetweenStages = 2;
// Frames converted for the encoder that may wait for it: a few more, as the
// encoder's first frame takes as long as a dozen others (it clears a packet
// buffer of a hundred-odd bytes a pixel) and the stages before it go on
// meanwhile.
constexpr std::size_t kFramesForTheEncoder = 4;

// A middle stage of the pipeline: `work` on each picture taken from `in`,
// every item passed on to `out` in order (audio as it is). Closes `out` when
// `in` ends; stops at once when `out` was closed by a failure.
template <class Work>
void passPictures(Channel<Item>& in, Channel<Item>& out, Work&& work) {
    while (std::optional<Item> item = in.pop()) {
        checkInterrupt();
        if (auto* frame = std::get_if<VideoFrame>(&*item)) work(*frame);
        if (!out.push(std::move(*item))) return;
    }
    out.close();
}

// The first failure of any stage, which stops every stage.
class Failure {
public:
    explicit Failure(std::vector<Channel<Item>*> channels) : channels_(std::move(channels)) {}

    // Runs a stage; what it throws aborts every channel.
    template <class Stage>
    void guard(Stage&& stage) {
        try {
            stage();
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!first_) first_ = std::current_exception();
            }
            for (Channel<Item>* channel : channels_) channel->abort();
        }
    }

    bool failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_ != nullptr;
    }

    void rethrow() {
        if (first_) std::rethrow_exception(first_);
    }

private:
    std::vector<Channel<Item>*> channels_;
    std::mutex mutex_;
    std::exception_ptr first_;
};

// The threads that --threads asks for: all the machine's for 0.
unsigned threadCount(int threadsSetting) {
    return threadsSetting > 0 ? static_cast<unsigned>(threadsSetting)
                              : std::max(1u, std::thread::hardware_concurrency());
}

// What a video holds besides the host's worlds, per pixel of its output:
// the decoder's frames, the frames converted on the way in and out, and the
// frames the encoder keeps (its look-ahead, and the frames of each of its
// threads: the codec table's share).
// The pipeline's stages hold, besides the layers and the stretched frames
// of the frames in the effect, which prepare counts for each of them, up to
// kFramesBetweenStages more of each between them and one in each other
// stage, and as many decoded frames of the source's format; and up to
// kFramesForTheEncoder frames of the encoder's format waiting for it,
// besides the one being converted and the one being encoded.
FileBuffers videoBuffers(const VideoReader& reader, const Encoding& encoding, int threadsSetting,
                         bool deep) {
    const CodecMemory& share = codecInfo(encoding.codec).memory;
    const unsigned threads = threadCount(threadsSetting);
    const double inFlight = kFramesBetweenStages + 2;
    const double worldPerPixel =
        static_cast<double>(worldBytes({1, 1}, deep ? host::Depth::Sixteen : host::Depth::Eight));
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(reader.decoder().pix_fmt);
    const double decodedPerPixel =
        format != nullptr ? av_get_padded_bits_per_pixel(format) / 8.0 : 8.0;
    const AVPixFmtDescriptor* encoded = av_pix_fmt_desc_get(encoding.format);
    const double encodedPerPixel =
        encoded != nullptr ? av_get_padded_bits_per_pixel(encoded) / 8.0 : 8.0;
    FileBuffers buffers;
    buffers.perInputPixel = inFlight * (worldPerPixel + decodedPerPixel);
    buffers.perOutputPixel = (share.fixed + share.perThread * threads) * (deep ? 2 : 1) +
                             inFlight * worldPerPixel +
                             (kFramesForTheEncoder + 2) * encodedPerPixel;
    buffers.fixed = share.besides;
    return buffers;
}

}  // namespace

VideoOutcome stretchVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                          const RenderSettings& settings, const std::string& pieceSettings,
                          HostStretcher& stretcher) {
    // A span of frames of a video is a piece: read from a keyframe before it,
    // numbered by the times of the source's frames, labelled for join.
    std::optional<PieceSpan> piece;
    if (settings.frames) piece.emplace(input, *settings.frames, pieceSettings);
    VideoReader reader(input, settings.stretch.threads, settings.allowDamaged);
    if (piece && piece->seekTime()) reader.seek(*piece->seekTime());
    const AVFrame* firstFrame = reader.lookAhead();
    if (firstFrame == nullptr) {
        throw JobError(reader.name() + " holds no frames that could be decoded");
    }
    const bool deep = reader.rendersDeep(settings.stretch.depth);
    const host::Depth depth = deep ? host::Depth::Sixteen : host::Depth::Eight;
    const Size layer = reader.displaySize();
    checkSize(reader, layer, "the frame as it is seen");
    Encoding encoding = chooseEncoding(reader, settings.encoding);
    std::optional<HostStretcher> chromaStretcher;
    if (halvesChromaWidth(encoding.format))
        chromaStretcher = stretcher.forHalvedChroma(layer, depth);
    HostStretcher& framed = chromaStretcher ? *chromaStretcher : stretcher;
    // Frames are stretched several at once, as many as --threads asks for
    // and --max-memory holds, each on a thread of its own.
    const HostStretcher::Job job = framed.prepare(
        reader.name(), layer, depth, videoBuffers(reader, encoding, settings.stretch.threads, deep),
        threadCount(settings.stretch.threads));
    const Size size = job.output;
    checkSize(reader, size, "the stretched frame");
    encoding = fitEncoding(encoding, size, reader.name());
    // A piece carries its label, and is muxed as join needs it.
    ContainerAdditions additions;
    if (piece) {
        additions.tags = [label = piece->label()](AVDictionary** metadata) {
            writePieceLabel(metadata, label);
        };
        additions.muxing = setPieceMuxing;
    }
    VideoWriter writer(output, reader, size, encoding, settings.encoding, settings.stretch.threads,
                       firstFrame, additions);
    // Interlaced video is stretched field by field, each field a picture of
    // half the height, so that the vertical stretch never mixes them.
    const bool fields = writer.encoder().field_order != AV_FIELD_PROGRESSIVE;
    std::optional<HostStretcher> fieldStretcher;
    if (fields) fieldStretcher.emplace(framed.forFields(size));
    HostStretcher& stretching = fieldStretcher ? *fieldStretcher : framed;
    const Size layerShape = fields ? Size{layer.width, layer.height / 2} : layer;
    const Size resultShape = fields ? Size{size.width, size.height / 2} : size;
    if (fields) {
        const Size field = stretching.outputSize(layerShape, depth);
        if (field.width != resultShape.width || field.height != resultShape.height) {
            throw JobError(reader.name() + ": its fields would be stretched to " +
                           std::to_string(field.width) + " x " + std::to_string(field.height) +
                           ", not to half of the " + std::to_string(size.width) + " x " +
                           std::to_string(size.height) + " frame");
        }
    }
    // Without the aids drawn in RGB, Y'CbCr video is stretched in its own
    // code values, which keeps every one of them.
    const bool codeValues = !framed.drawsAids() && carriesCodeValues(reader.decoder().pix_fmt) &&
                            carriesCodeValues(encoding.format);

    std::optional<FrameRange> frames;
    if (piece) frames = piece->frames();
    AudioSpan span(piece && piece->dropsEarlierAudio(), reader.videoStream().time_base);
    HeldPackets copied(writer.copiedStreams());
    const HeldPackets::Writer writeCopy = [&writer](AVPacket& packet, AVRational base) {
        writer.writeCopy(packet, base);
    };
    Progress progress(input.filename().string(), expectedFrames(reader.announcedFrames(), frames));
    std::int64_t framesWritten = 0;

    Channel<Item> decoded(kFramesBetweenStages);
    Channel<Item> filled(kFramesBetweenStages);
    Channel<Item> stretched(kFramesBetweenStages);
    Channel<Item> packed(kFramesForTheEncoder);
    Pool<host::World> layers;
    Pool<host::World> results;
    // Set once the range's last frame and every audio packet of its span are
    // written: the rest of the file need not be read.
    std::atomic<bool> enough{false};
    Failure failure({&decoded, &filled, &stretched, &packed});

    // Decodes the file, passing on the frames of the range and the audio.
    auto decodeStage = [&] {
        bool videoDone = false;
        auto passFrames = [&] {
            while (!videoDone) {
                std::optional<FrameTiming> frame = reader.nextFrame();
                if (!frame) return;
                checkInterrupt();
                if (piece) frame->number = piece->frameAt(frame->pts);
                if (frames && frame->number < frames->first) continue;
                VideoFrame item{FramePtr(av_frame_clone(&reader.frame())), *frame, std::nullopt,
                                std::nullopt};
                if (!item.frame) throw JobError("out of memory");
                if (!decoded.push(std::move(item))) return;
                videoDone = frames && frame->number >= frames->last;
            }
        };
        passFrames();
        const PacketPtr packet(av_packet_alloc());
        if (!packet) throw JobError("out of memory");
        while (!enough) {
            checkInterrupt();
            if (!reader.read(*packet)) break;
            const int index = packet->stream_index;
            if (index == reader.videoStream().index) {
                if (!videoDone) {
                    reader.decode(packet.get());
                    passFrames();
                }
            } else if (writer.copies(index)) {
                Copied item{PacketPtr(av_packet_alloc()),
                            reader.container().streams[index]->time_base};
                if (!item.packet) throw JobError("out of memory");
                av_packet_move_ref(item.packet.get(), packet.get());
                if (!decoded.push(std::move(item))) return;
            }
            av_packet_unref(packet.get());
        }
        if (!videoDone) {
            reader.decode(nullptr);
            passFrames();
        }
        // The frames past the range that the decoder still held are not lost.
        if (videoDone) reader.stopReading();
        decoded.close();
    };

    // Brings each frame into a layer and lets the decoder have its pictures
    // back, keeping the frame's properties.
    auto fillStage = [&] {
        LayerFiller filler(reader.orientation(), settings.stretch.threads, codeValues);
        auto fill = [&](const AVFrame& picture, std::optional<host::World>& world) {
            world = layers.take();
            if (!world) world.emplace(layerShape.width, layerShape.height, deep);
            filler.fill(picture, *world);
        };
        passPictures(decoded, filled, [&](VideoFrame& frame) {
            if (fields) {
                fill(*fieldOf(*frame.frame, 0), frame.picture);
                fill(*fieldOf(*frame.frame, 1), frame.bottom);
            } else {
                fill(*frame.frame, frame.picture);
            }
            FramePtr properties(av_frame_alloc());
            if (!properties || av_frame_copy_props(properties.get(), frame.frame.get()) < 0) {
                throw JobError("out of memory");
            }
            frame.frame = std::move(properties);
        });
    };

    // Stretches each layer into a frame, handing the layer back for reuse.
    // Each of job.framesAtOnce threads runs this, on the frames it takes,
    // and passes them on in their order; the last to finish closes the way
    // on.
    std::atomic<unsigned> stretchersLeft{job.framesAtOnce};
    auto stretchStage = [&] {
        auto stretch = [&](std::optional<host::World>& picture) {
            // A world handed back is reused; a new one (whose pages are all
            // touched when it is cleared) is made only when none is free.
            std::optional<host::World> target = results.take();
            if (!target) target.emplace(resultShape.width, resultShape.height, deep);
            host::World result = stretching.stretchAlongside(*picture, std::move(*target));
            layers.put(std::move(*picture));
            picture = std::move(result);
        };
        std::size_t number = 0;
        while (std::optional<Item> item = filled.pop(number)) {
            checkInterrupt();
            if (auto* frame = std::get_if<VideoFrame>(&*item)) {
                stretch(frame->picture);
                if (frame->bottom) stretch(frame->bottom);
            }
            if (!stretched.pushInTurn(number, std::move(*item))) return;
        }
        if (--stretchersLeft == 0) stretched.close();
    };

    // Converts each stretched frame into the encoder's frame, handing the
    // stretched one back for reuse.
    auto packStage = [&] {
        FramePacker packer(writer.encoder(), settings.stretch.threads, codeValues);
        passPictures(stretched, packed, [&](VideoFrame& frame) {
            frame.frame = packer.pack(*frame.picture, frame.bottom ? &*frame.bottom : nullptr,
                                      frame.timing.pts, frame.frame.get());
            results.put(std::move(*frame.picture));
            frame.picture.reset();
            if (frame.bottom) {
                results.put(std::move(*frame.bottom));
                frame.bottom.reset();
            }
        });
    };

    // Encodes the frames and writes them with the audio of their span.
    auto encodeStage = [&] {
        bool videoDone = false;
        while (std::optional<Item> item = packed.pop()) {
            checkInterrupt();
            if (auto* frame = std::get_if<VideoFrame>(&*item)) {
                const FrameTiming& timing = frame->timing;
                span.frameWritten(timing.pts);
                writer.writeFrame(*frame->frame);
                progress.update(++framesWritten);
                if (frames && timing.number >= frames->last) {
                    videoDone = true;
                    if (piece) {
                        if (const std::optional<std::int64_t> end = piece->end()) span.close(*end);
                    }
                }
            } else {
                const Copied& packet = std::get<Copied>(*item);
                copied.hold(*packet.packet, packet.base);
            }
            copied.release(span, false, writeCopy);
            if (videoDone && copied.allPast()) enough = true;
        }
        if (failure.failed()) return;
        writer.drain();
        copied.release(span, true, writeCopy);
    };

    std::thread reading([&] { failure.guard(decodeStage); });
    std::thread filling([&] { failure.guard(fillStage); });
    std::thread packing([&] { failure.guard(packStage); });
    std::thread writing([&] { failure.guard(encodeStage); });
    std::vector<std::thread> alongside;
    for (unsigned more = 1; more < job.framesAtOnce; ++more) {
        alongside.emplace_back([&] { failure.guard(stretchStage); });
    }
    failure.guard(stretchStage);
    for (std::thread& thread : alongside) thread.join();
    reading.join();
    filling.join();
    packing.join();
    writing.join();
    failure.rethrow();

    if (framesWritten == 0) {
        throw JobError(piece
                           ? reader.name() + " has only " + std::to_string(reader.framesDecoded()) +
                                 " frames; --frames starts at " + std::to_string(frames->first)
                           : reader.name() + " holds no frames that could be decoded");
    }
    writer.finish();
    progress.finish();

    VideoOutcome outcome;
    for (const std::string& left : writer.streamsLeft()) {
        outcome.warnings.push_back(reader.name() + ": " + left);
    }
    if (encoding.dropsAlpha) {
        outcome.warnings.push_back(
            reader.name() + ": its alpha channel is not kept, as " + codecName(encoding.codec) +
            " has none; " + codecPhrase(&CodecInfo::keepsAlpha, "--codec ", "or") + " keep it");
    }
    // The piece holds the frames of the span that the clip has.
    if (piece && piece->frames().last < settings.frames->last) {
        const FrameRange& asked = *settings.frames;
        const std::int64_t last = piece->frames().last;
        outcome.warnings.push_back(
            reader.name() + " has " + std::to_string(last + 1) + " frames, the last numbered " +
            std::to_string(last) + "; --frames " + std::to_string(asked.first) + "-" +
            std::to_string(asked.last) + " reaches past it, so frames " +
            std::to_string(asked.first) + "-" + std::to_string(last) + " were written");
    }
    if (reader.damagedFrames() > 0) {
        const std::string damage = reader.firstDamage();
        outcome.warnings.push_back(reader.name() + ": " + std::to_string(reader.damagedFrames()) +
                                   " damaged frames were rendered as the decoder repaired them" +
                                   (damage.empty() ? "" : " (" + damage + ")"));
    }
    if (reader.lostFrames() > 0) {
        outcome.warnings.push_back(reader.name() + ": " + std::to_string(reader.lostFrames()) +
                                   " frames could not be decoded and were dropped (" +
                                   reader.firstLoss() + "); " + std::to_string(framesWritten) +
                                   " frames were written");
    }
    if (!reader.truncation().empty()) {
        outcome.warnings.push_back(reader.name() + " ends early (" + reader.truncation() +
                                   "); the frames up to there were rendered");
    }
    return outcome;
}

VideoOutcome stretchVideoToSequence(const std::filesystem::path& input,
                                    const SequencePattern& output, const RenderSettings& settings,
                                    bool overwrite, HostStretcher& stretcher) {
    const std::optional<FrameRange>& frames = settings.frames;
    checkSequenceTarget(output, frames, overwrite);
    VideoReader reader(input, settings.stretch.threads, settings.allowDamaged);
    if (reader.lookAhead() == nullptr) {
        throw JobError(reader.name() + " holds no frames that could be decoded");
    }
    const bool deep = reader.rendersDeep(settings.stretch.depth);
    const host::Depth depth = deep ? host::Depth::Sixteen : host::Depth::Eight;
    const Size layer = reader.displaySize();
    checkSize(reader, layer, "the frame as it is seen");
    // One frame at a time: the decoded frame and its layer, the stretched
    // frame, its values laid out for the picture writer twice (alpha is
    // multiplied or taken out of a copy), in the file's type (float for a
    // deep frame in OpenEXR) and the file, which is at most as large.
    const double worldPerPixel = static_cast<double>(worldBytes({1, 1}, depth));
    FileBuffers buffers;
    buffers.perInputPixel = worldPerPixel + 8;
    buffers.perOutputPixel = deep ? 2 * 8 + 2 * 16 : 2 * 4 + 2 * 8;
    const Size size = stretcher.prepare(reader.name(), layer, depth, buffers);
    checkSize(reader, size, "the stretched frame");
    const PictureLibrary& pictures = pictureLibrary();
    const bool alpha = reader.hasAlpha();
    // Each frame's file says its place in the video where its format can.
    FrameTags tags;
    tags.quality = settings.quality;
    const AVRational rate = reader.frameRate();
    if (rate.num > 0 && rate.den > 0) {
        tags.rateNumerator = rate.num;
        tags.rateDenominator = rate.den;
    }
    std::optional<FrameTimecodes> timecodes;
    if (const std::optional<std::string> start =
            videoTimecode(reader.container(), reader.videoStream())) {
        timecodes = FrameTimecodes::of(*start, rate);
    }

    LayerFiller filler(reader.orientation(), settings.stretch.threads);
    host::World picture(layer.width, layer.height, deep);
    const std::vector<std::filesystem::path> inputs{input};
    Progress progress(input.filename().string(), expectedFrames(reader.announcedFrames(), frames));
    std::int64_t written = 0;
    const PacketPtr packet(av_packet_alloc());
    if (!packet) throw JobError("out of memory");
    bool drained = false;
    for (;;) {
        checkInterrupt();
        const std::optional<FrameTiming> frame = reader.nextFrame();
        if (!frame) {
            if (drained) break;
            if (!reader.read(*packet)) {
                reader.decode(nullptr);
                drained = true;
            } else if (packet->stream_index == reader.videoStream().index) {
                reader.decode(packet.get());
            }
            av_packet_unref(packet.get());
            continue;
        }
        if (frames && frame->number < frames->first) continue;
        if (frames && frame->number > frames->last) break;
        filler.fill(reader.frame(), picture);
        const host::World result = stretcher.stretch(std::move(picture));
        picture = host::World(layer.width, layer.height, deep);
        if (timecodes) tags.timecode = timecodes->at(frame->number);
        PendingOutput pending(output.frameFile(frame->number), overwrite, inputs);
        try {
            pictures.writeFrame(result, alpha, pending.temporaryPath(), tags);
        } catch (const WriteError& error) {
            throw pending.failure(error);
        } catch (const JobError& error) {
            // Its message names the file it was handed.
            std::string message = error.what();
            const std::string temporary = pending.temporaryPath().string();
            if (const auto at = message.find(temporary); at != std::string::npos) {
                message.replace(at, temporary.size(), pending.target().string());
            }
            throw JobError(message);
        }
        checkInterrupt();
        pending.commit();
        progress.update(++written);
    }
    progress.finish();
    if (written == 0) {
        throw JobError(reader.name() + " has only " + std::to_string(reader.framesDecoded()) +
                       " frames; --frames starts at " + std::to_string(frames ? frames->first : 0));
    }
    VideoOutcome outcome;
    if (reader.damagedFrames() > 0) {
        outcome.warnings.push_back(reader.name() + ": " + std::to_string(reader.damagedFrames()) +
                                   " damaged frames were rendered as the decoder repaired them");
    }
    if (!reader.truncation().empty()) {
        outcome.warnings.push_back(reader.name() + " ends early (" + reader.truncation() +
                                   "); the frames up to there were rendered");
    }
    return outcome;
}

}  // namespace pellux::cli
