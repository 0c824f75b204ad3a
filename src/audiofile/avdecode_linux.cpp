// libavformat, libavcodec and libswresample in place of the media framework. The resampler
// asks for the final format (16 kHz mono float) with an equal-weight down-mix, so the package
// converts nothing itself.

#include "audiofile/avdecode.h"


#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "audiofile/audiofile.h"
#include "audiofile/av_library.h"

namespace talvor::audiofile {
namespace {

// Set before the first decoder is made (AvDecode checks the load).
const AvLibrary& Av() { return **LoadAvLibrary(); }

// The text libav gives for an error code, or "unknown" when it has none for it.
std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  if (Av().av_strerror(code, buf, sizeof buf) < 0) return "unknown";
  return buf;
}

// Each closer passes the address of its own copy, since these libav free functions take a pointer
// to the pointer.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { Av().avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { Av().avcodec_free_context(&c); }
};
struct SwrCloser {
  void operator()(SwrContext* s) const { Av().swr_free(&s); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { Av().av_packet_free(&p); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { Av().av_frame_free(&f); }
};

// Run drives the whole decode; codec_ is set in Run, swr_ is opened from the first decoded frame,
// frame_ is reused for every frame, and out_ collects the mono 16 kHz floats.
class Decoder {
 public:
  base::Result<std::vector<float>> Run(const std::string& path);

 private:
  void ReserveFor(const AVFormatContext* fmt, const std::string& path);
  base::Error OpenResampler(const AVFrame* frame);
  base::Error Append(const uint8_t** in, int count);
  base::Error DrainFrames();

  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<SwrContext, SwrCloser> swr_;
  std::unique_ptr<AVFrame, FrameCloser> frame_{Av().av_frame_alloc()};
  std::vector<float> out_;
};

// Room for the stated duration, so that an hour is not copied at every doubling. A duration
// is only a claim of the file: the room is capped by what its size could plausibly hold.
void Decoder::ReserveFor(const AVFormatContext* fmt, const std::string& path) {
  // No stated duration means no reserve; growth is then left to Append.
  if (fmt->duration <= 0) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= 0) return;
  // A stated minute, 60 * AV_TIME_BASE, gives 60 * 16000 * 1.01 = 969600 floats.
  const double stated = static_cast<double>(fmt->duration) / AV_TIME_BASE * kTargetRate * 1.01;
  // A 1,000,000-byte file caps the reserve at 32,000,000 floats, whatever its header states.
  const double plausible = static_cast<double>(st.st_size) * 32;  // a 1 kB/s stream, as floats
  const double want = std::min(stated, plausible);
  // A failed reserve is ignored: decoding goes on and Append grows the buffer as samples come.
  try {
    out_.reserve(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
  }
}

base::Error Decoder::OpenResampler(const AVFrame* frame) {
  AVChannelLayout in{};
  // The frame's own layout is used only when it has channels and a known order; otherwise the
  // default layout for its channel count, or mono when the count is 0.
  if (frame->ch_layout.nb_channels > 0 && frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
    if (Av().av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
      return base::NewError("avfoundation: cannot add track output to reader");
    }
  } else {
    Av().av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
  }
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* swr = nullptr;
  // Output is fixed at mono float and kTargetRate; input takes the frame's layout, format and
  // rate.
  int rc = Av().swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kTargetRate, &in,
                               static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                               nullptr);
  // Owned before rc is checked, so a context made on a failing call is still freed.
  swr_.reset(swr);
  // The count is read before uninit clears the layout.
  const int channels = in.nb_channels;
  Av().av_channel_layout_uninit(&in);
  if (rc < 0 || !swr_) return base::NewError("avfoundation: cannot add track output to reader");
  // Every input channel weighs the same, as the package's own down-mix does.
  std::vector<double> matrix(static_cast<size_t>(channels), 1.0 / channels);
  if (Av().swr_set_matrix(swr_.get(), matrix.data(), channels) < 0 || Av().swr_init(swr_.get()) < 0) {
    return base::NewError("avfoundation: cannot add track output to reader");
  }
  return {};
}

base::Error Decoder::Append(const uint8_t** in, int count) {
  // The most the resampler can give for count inputs plus what it still holds; zero or less leaves
  // nothing to append.
  const int room = Av().swr_get_out_samples(swr_.get(), count);
  if (room <= 0) return {};
  const size_t at = out_.size();
  try {
    // Capacity is doubled by hand so that many small frames do not each cause a copy of the whole
    // buffer.
    if (out_.capacity() < at + static_cast<size_t>(room)) {
      out_.reserve(std::max(out_.capacity() * 2, at + static_cast<size_t>(room)));
    }
    out_.resize(at + static_cast<size_t>(room));
  } catch (const std::bad_alloc&) {
    return base::NewError("avfoundation: out of memory growing buffer");
  }
  // The output is packed mono float, so a single plane pointer into out_ is enough.
  uint8_t* dst = reinterpret_cast<uint8_t*>(out_.data() + at);
  const int got = Av().swr_convert(swr_.get(), &dst, room, in, count);
  if (got < 0) {
    // On failure the room added for this call is dropped, leaving out_ as it was.
    out_.resize(at);
    return base::Errorf("avfoundation: read failed: {}", AvError(got));
  }
  // Trims to what swr_convert wrote, which can be less than room.
  out_.resize(at + static_cast<size_t>(got));
  return {};
}

base::Error Decoder::DrainFrames() {
  for (;;) {
    int rc = Av().avcodec_receive_frame(codec_.get(), frame_.get());
    // EAGAIN means the decoder needs another packet, EOF that it is flushed; either ends this
    // drain without error.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
    // A frame the decoder reports as invalid is skipped, and the loop asks for the next one.
    if (rc == AVERROR_INVALIDDATA) continue;
    if (rc < 0) return base::Errorf("avfoundation: read failed: {}", AvError(rc));
    // The resampler is set up from the first frame that decodes; every later frame goes through
    // the same one.
    if (!swr_) TALVOR_RETURN_IF_ERROR(OpenResampler(frame_.get()));
    base::Error err =
        Append(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    // The frame is released before any error is returned, so frame_ never holds data between
    // calls.
    Av().av_frame_unref(frame_.get());
    TALVOR_RETURN_IF_ERROR(err);
  }
}

base::Result<std::vector<float>> Decoder::Run(const std::string& path) {
  // An empty path is refused before libav sees it.
  if (path.empty()) return base::NewError("avfoundation: failed to create file URL");
  if (!frame_) return base::NewError("avfoundation: out of memory");

  // Only the file protocol: a name never makes libav open a network stream or another file.
  const std::string url = "file:" + path;
  AVDictionary* opts = nullptr;
  // The option dictionary is freed after the open call, which uses what it recognises.
  Av().av_dict_set(&opts, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  int rc = Av().avformat_open_input(&raw, url.c_str(), nullptr, &opts);
  Av().av_dict_free(&opts);
  if (rc < 0) return base::NewError("avfoundation: could not open asset");
  std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
  if (Av().avformat_find_stream_info(fmt.get(), nullptr) < 0) {
    return base::NewError("avfoundation: could not open asset");
  }

  int stream = -1;
  // The first audio stream is taken; every other stream, later audio ones included, is discarded
  // so the demuxer drops its packets.
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (stream < 0 && fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream = static_cast<int>(i);
    } else {
      fmt->streams[i]->discard = AVDISCARD_ALL;
    }
  }
  if (stream < 0) return base::NewError("avfoundation: no audio track found in file");

  const AVCodecParameters* par = fmt->streams[stream]->codecpar;
  const AVCodec* dec = Av().avcodec_find_decoder(par->codec_id);
  if (!dec) return base::NewError("avfoundation: assetReader init failed: unknown");
  codec_.reset(Av().avcodec_alloc_context3(dec));
  if (!codec_) return base::NewError("avfoundation: assetReader init failed: unknown");
  // As many decoding threads as the codec can use, as the ffmpeg tool does.
  codec_->thread_count = 0;
  // rc takes whichever call failed, so the text names that call's error.
  if ((rc = Av().avcodec_parameters_to_context(codec_.get(), par)) < 0 ||
      (rc = Av().avcodec_open2(codec_.get(), dec, nullptr)) < 0) {
    return base::Errorf("avfoundation: assetReader init failed: {}", AvError(rc));
  }

  // Reserved only after the codec opens, so a file that cannot be decoded reserves nothing.
  ReserveFor(fmt.get(), path);

  std::unique_ptr<AVPacket, PacketCloser> pkt(Av().av_packet_alloc());
  if (!pkt) return base::NewError("avfoundation: out of memory");
  for (;;) {
    rc = Av().av_read_frame(fmt.get(), pkt.get());
    if (rc == AVERROR_EOF) break;
    if (rc < 0) return base::Errorf("avfoundation: read failed: {}", AvError(rc));
    // Packets of other streams are released and skipped.
    if (pkt->stream_index != stream) {
      Av().av_packet_unref(pkt.get());
      continue;
    }
    // The packet is released right after sending, whether or not the decoder took it.
    rc = Av().avcodec_send_packet(codec_.get(), pkt.get());
    Av().av_packet_unref(pkt.get());
    // A packet the decoder rejects as invalid is skipped, as the ffmpeg tool does.
    if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN)) {
      return base::Errorf("avfoundation: read failed: {}", AvError(rc));
    }
    // Frames are drained after every packet, so no decoded frame waits in the decoder.
    TALVOR_RETURN_IF_ERROR(DrainFrames());
  }
  // A null packet puts the decoder into flushing, and the next drain collects its last frames.
  Av().avcodec_send_packet(codec_.get(), nullptr);
  TALVOR_RETURN_IF_ERROR(DrainFrames());
  // An empty input flushes the samples the resampler delays; without a resampler no frame was
  // decoded and nothing is held.
  if (swr_) TALVOR_RETURN_IF_ERROR(Append(nullptr, 0));  // what the resampler still holds
  // Moved out; the Decoder is discarded right after.
  return std::move(out_);
}

}  // namespace

base::Result<std::vector<float>> AvDecode(const std::string& path) {
  // Checked before the Decoder is built, because frame_'s initialiser calls Av(), which
  // dereferences the load.
  if (auto lib = LoadAvLibrary(); !lib) return lib.error();
  // A bad_alloc from anywhere in the decode, such as vector growth, becomes the out-of-memory
  // text.
  try {
    return Decoder().Run(path);
  } catch (const std::bad_alloc&) {
    return base::NewError("avfoundation: out of memory growing buffer");
  }
}

}  // namespace talvor::audiofile
