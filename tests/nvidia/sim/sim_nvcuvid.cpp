// The simulated NVDEC (libnvcuvid.so.1, tests only). The video parser decodes for real through libavcodec
// and drives its client as NVIDIA's parser does: the sequence callback when a stream's format is first
// known or changes (its result: 0 stops, above 1 sets the decode surfaces), the decode callback for every
// picture in decode order with the surface it is to be decoded into, the display callback for every
// shown picture in display order. The decoder keeps the pictures decoded into its surfaces; mapping one
// gives a pitched NV12, P016 or 4:4:4 surface in the simulated device memory (libcuda.so.1), which unmap
// frees. Capabilities come from a table by codec, chroma format and depth that tests can change. Double
// maps, unknown unmaps and decoders destroyed with frames still mapped are counted and reported.
#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/nvidia/sim/sim_control.h"

// Parser and decoder meet only through the client's callbacks: cuvidParseVideoData runs
// Parser::Parse, which cuts the input into units, decodes them and calls the client. When the
// client hands the picture on to cuvidDecodePicture, that call ties its decoder to the parser's
// pending entry through t_parser and t_packet. Display later writes the pixels into that decoder's
// surface, just before the display callback in which the client can map it. State keeps the live
// objects, capability table, failures and counters under one mutex, which must be free whenever a
// client callback runs, because callbacks call back into these entry points.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

// From the simulated libcuda.so.1 this library is linked against.
extern "C" CUresult cuMemAlloc_v2(CUdeviceptr* dptr, size_t bytes);
// Does not need a current context in the simulated CUDA library, so frames can be unmapped and
// decoders destroyed on a thread that has none. Allocation does need one.
extern "C" CUresult cuMemFree_v2(CUdeviceptr dptr);
extern "C" CUresult cuCtxGetDevice(CUdevice* dev);

namespace {

constexpr int kInvalidValue = 1, kInvalidContext = 201, kMapFailed = 205, kAlreadyMapped = 208, kNotMapped = 211,
              kInvalidHandle = 400, kNotSupported = 801, kUnknown = 999;
constexpr size_t kPitchAlign = 512;

// What one combination of codec, chroma format and depth can do. cuvidGetDecoderCaps reports these
// values and cuvidCreateDecoder enforces the same ones.
struct CapsEntry {
  bool supported;
  unsigned short formats;  // bit per cudaVideoSurfaceFormat
  unsigned maxWidth, maxHeight;
};
using CapsKey = std::tuple<int, int, int>;  // codec, chroma format, depth minus 8

// A combination left out counts as unsupported, for example 4:2:2 or 12-bit AV1. The formats are
// output formats, not stream formats: a 10-bit 4:2:0 HEVC stream may be delivered as P016 or
// reduced to NV12.
std::map<CapsKey, CapsEntry> DefaultCaps() {
  const unsigned short nv12 = 1 << cudaVideoSurfaceFormat_NV12, p016 = 1 << cudaVideoSurfaceFormat_P016,
                       y444 = 1 << cudaVideoSurfaceFormat_YUV444, y444_16 = 1 << cudaVideoSurfaceFormat_YUV444_16Bit;
  std::map<CapsKey, CapsEntry> c;
  const int k420 = cudaVideoChromaFormat_420, k444 = cudaVideoChromaFormat_444;
  c[{cudaVideoCodec_H264, k420, 0}] = {true, nv12, 4096, 4096};
  c[{cudaVideoCodec_MPEG1, k420, 0}] = {true, nv12, 4080, 4080};
  c[{cudaVideoCodec_MPEG2, k420, 0}] = {true, nv12, 4080, 4080};
  c[{cudaVideoCodec_VP8, k420, 0}] = {true, nv12, 4096, 4096};
  for (int codec : {int(cudaVideoCodec_HEVC), int(cudaVideoCodec_VP9)}) {
    c[{codec, k420, 0}] = {true, nv12, 8192, 8192};
    c[{codec, k420, 2}] = {true, static_cast<unsigned short>(nv12 | p016), 8192, 8192};
    c[{codec, k420, 4}] = {true, static_cast<unsigned short>(nv12 | p016), 8192, 8192};
  }
  c[{cudaVideoCodec_HEVC, k444, 0}] = {true, y444, 8192, 8192};
  c[{cudaVideoCodec_HEVC, k444, 2}] = {true, y444_16, 8192, 8192};
  c[{cudaVideoCodec_HEVC, k444, 4}] = {true, y444_16, 8192, 8192};
  c[{cudaVideoCodec_AV1, k420, 0}] = {true, nv12, 8192, 8192};
  c[{cudaVideoCodec_AV1, k420, 2}] = {true, static_cast<unsigned short>(nv12 | p016), 8192, 8192};
  return c;
}

// One decode surface in host memory. The data is allocated by WriteSurface, so it is empty until a
// picture has been written.
struct Surface {
  std::vector<uint8_t> data;  // rows of `pitch` bytes: luma, then chroma
  // Cleared by cuvidDecodePicture and set once WriteSurface has finished. cuvidMapVideoFrame64
  // refuses a surface while this is false.
  bool filled = false;
};

// What a CUvideodecoder handle points to. The fields from width to chromaRow are derived from info
// by SetupDecoderGeometry, which has to run again whenever info changes.
struct Decoder {
  CUVIDDECODECREATEINFO info{};
  unsigned width = 0, height = 0;  // output (target) size
  int sampleBytes = 1;
  bool planar444 = false;
  size_t pitch = 0;  // host surface row bytes
  size_t rows = 0;   // luma and chroma rows of a surface
  unsigned chromaRow = 0;
  std::vector<Surface> surfaces;
  // Frames the client holds now. The key is the device allocation to free, and its size is
  // compared with ulNumOutputSurfaces to limit how many may be held at once.
  std::map<CUdeviceptr, int> mapped;  // device pointer -> picture index
};

struct Parser;

// Shared by all parsers and decoders of the process; m guards it. The sets double as the check
// that a handle is live, made before the handle is dereferenced.
struct State {
  std::mutex m;
  std::map<CapsKey, CapsEntry> caps = DefaultCaps();
  std::set<Decoder*> decoders;
  std::set<Parser*> parsers;
  std::set<void*> locks;
  std::map<std::string, int> failures;
  // Only the event tallies are kept up to date here. The live counts are worked out from the sets
  // when a test asks for them.
  MvSimCuvidCounters counters{};
  CUVIDDECODECREATEINFO lastCreate{};
  bool created = false;
};
State& S() {
  static State s;
  return s;
}

// The caller holds the mutex. The failure is removed as it is read, so the next call of the same
// entry point works again.
int Injected(State& s, const char* entry) {
  auto it = s.failures.find(entry);
  if (it == s.failures.end()) return 0;
  const int code = it->second;
  s.failures.erase(it);
  return code;
}

// Asks the CUDA library whether this thread has a current context. A failure a test injects into
// cuCtxGetDevice is consumed here and reads as no context.
bool HaveContext() {
  CUdevice dev;
  return cuCtxGetDevice(&dev) == CUDA_SUCCESS;
}

// Works out the surface layout from the output format and target size. NV12 at 1920x1080 gives a
// pitch of 1920, chroma at row 1080 and 1080 + 540 = 1620 rows. P016 at 5x5 gives a pitch of 6 * 2
// = 12, chroma at row 6 and 6 + 3 = 9 rows.
void SetupDecoderGeometry(Decoder* d) {
  const CUVIDDECODECREATEINFO& i = d->info;
  d->width = unsigned(i.ulTargetWidth);
  d->height = unsigned(i.ulTargetHeight);
  d->sampleBytes = (i.OutputFormat == cudaVideoSurfaceFormat_P016 || i.OutputFormat == cudaVideoSurfaceFormat_YUV444_16Bit) ? 2 : 1;
  d->planar444 = i.OutputFormat == cudaVideoSurfaceFormat_YUV444 || i.OutputFormat == cudaVideoSurfaceFormat_YUV444_16Bit;
  // The width is rounded up to even because a chroma row holds pairs of samples, one pair for
  // every two columns or part of them.
  d->pitch = size_t((d->width + 1) & ~1u) * d->sampleBytes;
  d->chromaRow = (d->height + 1) & ~1u;  // chroma starts on an even row, as the hardware's surfaces do
  d->rows = d->planar444 ? size_t(d->height) * 3 : size_t(d->chromaRow) + (d->height + 1) / 2;
  // Starts with fresh, unfilled surfaces. On a reconfigure this discards every picture decoded so
  // far.
  d->surfaces.assign(size_t(i.ulNumDecodeSurfaces), Surface{});
}

// Writes a decoded picture into a surface in the decoder's output format: its display area, cropped from
// the picture (the picture is the stream's display area), at the depth of the format.
void WriteSurface(Decoder* d, int index, const AVFrame* f) {
  // The decoder may have been reconfigured with fewer surfaces since the picture was submitted.
  // Such a picture is dropped.
  if (index < 0 || size_t(index) >= d->surfaces.size()) return;
  Surface& s = d->surfaces[size_t(index)];
  // Zeroes the whole surface first, so the extra column or row of an odd size has a fixed value
  // and nothing remains of the previous picture.
  s.data.assign(d->pitch * d->rows, 0);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(f->format));
  if (!desc) return;
  const int depth = desc->comp[0].depth;
  const int cw = desc->log2_chroma_w, ch = desc->log2_chroma_h;
  // A monochrome picture has no chroma planes to read, so the chroma samples are made neutral: 128
  // at 8 bits, 512 at 10 bits.
  const bool gray = desc->nb_components < 3;
  const int left = d->info.display_area.left, top = d->info.display_area.top;
  // Reads one sample, taking each component from a plane of its own. Coordinates outside the
  // picture are clamped, which repeats the edge sample. Above 8 bits the samples are 16-bit words.
  auto sample = [&](int plane, int x, int y) -> unsigned {
    if (gray && plane > 0) return 1u << (depth - 1);
    // Shifting the negated size rounds the chroma size up: a width of 5 with a shift of 1 gives 3,
    // where a plain shift would give 2 and lose the last column.
    const int pw = plane ? -((-f->width) >> cw) : f->width, ph = plane ? -((-f->height) >> ch) : f->height;
    x = std::clamp(x, 0, pw - 1);
    y = std::clamp(y, 0, ph - 1);
    const uint8_t* row = f->data[plane] + ptrdiff_t(f->linesize[plane]) * y;
    return depth > 8 ? unsigned(reinterpret_cast<const uint16_t*>(row)[x]) : unsigned(row[x]);
  };
  // Converts a sample to the output depth. Two-byte formats keep the value in the high bits, so
  // 10-bit 1023 is stored as 1023 << 6 = 65472. One-byte formats drop the low bits of deeper
  // samples, so 1023 becomes 255.
  auto put = [&](uint8_t* at, unsigned v) {
    if (d->sampleBytes == 2) {
      const uint16_t w = uint16_t(v << (16 - depth));
      std::memcpy(at, &w, 2);
    } else {
      *at = uint8_t(depth > 8 ? v >> (depth - 8) : v);
    }
  };
  const int b = d->sampleBytes;
  for (unsigned y = 0; y < d->height; ++y)
    for (unsigned x = 0; x < d->width; ++x)
      put(&s.data[y * d->pitch + x * b], sample(0, left + int(x), top + int(y)));
  if (d->planar444) {
    // The three planes follow one another, each with height rows, so plane p starts at row p *
    // height. There is no rounding to an even row here.
    for (int p = 1; p <= 2; ++p)
      for (unsigned y = 0; y < d->height; ++y)
        for (unsigned x = 0; x < d->width; ++x)
          put(&s.data[(p * d->height + y) * d->pitch + x * b],
              sample(p, (left + int(x)) >> cw, (top + int(y)) >> ch));
  } else {
    // Both chroma components share a row, alternating, with the first component at the even
    // positions. For x = 3 they land at samples 6 and 7, which are bytes 12 and 14 in P016.
    for (unsigned y = 0; y < (d->height + 1) / 2; ++y)
      for (unsigned x = 0; x < (d->width + 1) / 2; ++x)
        for (int p = 1; p <= 2; ++p)
          put(&s.data[(d->chromaRow + y) * d->pitch + (2 * x + p - 1) * b],
              sample(p, ((left >> cw) + int(x)), ((top >> ch) + int(y))));
  }
  // Set last, so a picture whose pixel format is unknown leaves the surface unfilled and
  // unmappable.
  s.filled = true;
}

// With t_packet, names the picture whose decode callback is running on this thread. DecodeUnit
// sets both just before the callback and clears them after it, so the client has to call
// cuvidDecodePicture from inside the callback for its decoder to be linked.
thread_local Parser* t_parser = nullptr;
thread_local int64_t t_packet = -1;

// What a CUvideoparser handle points to. libavcodec keeps its own reference pictures; the slots
// here only imitate the surface numbering a client sees. One parser must not be fed from two
// threads at once, as its fields have no lock.
struct Parser {
  CUVIDPARSERPARAMS params{};
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* split = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  bool formatKnown = false;
  CUVIDEOFORMAT format{};
  // How many slots may be in use, taken from the creation parameters and replaced by a sequence
  // callback result above 1.
  unsigned surfaces = 0;
  unsigned nextSlot = 0;
  // A picture announced to the client but not yet shown. The decoder stays null until the client
  // calls cuvidDecodePicture. The client's time stamp is kept here because the packet's own pts
  // field carries the packet number.
  struct Pending {
    int slot;
    Decoder* decoder;
    CUvideotimestamp timestamp;
  };
  std::map<int64_t, Pending> pending;  // by packet number
  // By slot: true from the decode callback until the display callback has returned.
  std::vector<bool> busy;
  int64_t packets = 0;
  // Set when a callback returns 0 or a step goes wrong. Parse clears it at the start, so a failure
  // ends one call and not the parser.
  bool failed = false;
  bool hiddenFrames = false;  // VP8, VP9, AV1: a picture may be decoded and never shown on its own

  // Also cleans up after an Open that stopped halfway: these libavcodec functions accept null
  // pointers. The context frees the extradata assigned in Open.
  ~Parser() {
    av_parser_close(split);
    avcodec_free_context(&ctx);
    av_packet_free(&pkt);
    av_frame_free(&frame);
  }

  // Returns false for an unknown codec or a failed set-up and leaves the clean-up to the
  // destructor, so the caller only has to delete the parser.
  bool Open() {
    AVDictionary* opts = nullptr;
    AVCodecID id;
    const char* name = nullptr;
    switch (params.CodecType) {
      case cudaVideoCodec_H264: id = AV_CODEC_ID_H264; break;
      case cudaVideoCodec_HEVC: id = AV_CODEC_ID_HEVC; break;
      case cudaVideoCodec_MPEG1: id = AV_CODEC_ID_MPEG1VIDEO; break;
      case cudaVideoCodec_MPEG2: id = AV_CODEC_ID_MPEG2VIDEO; break;
      case cudaVideoCodec_VP8: id = AV_CODEC_ID_VP8; hiddenFrames = true; break;
      case cudaVideoCodec_VP9: id = AV_CODEC_ID_VP9; hiddenFrames = true; break;
      case cudaVideoCodec_AV1: id = AV_CODEC_ID_AV1; name = "libdav1d"; hiddenFrames = true; break;
      default: return false;
    }
    codec = name ? avcodec_find_decoder_by_name(name) : avcodec_find_decoder(id);
    if (!codec) return false;
    ctx = avcodec_alloc_context3(codec);
    pkt = av_packet_alloc();
    frame = av_frame_alloc();
    if (!ctx || !pkt || !frame) return false;
    // One thread rules out frame threading, which holds pictures back. With the dav1d option
    // below, a picture comes out as soon as the stream's order allows.
    ctx->thread_count = 1;
    if (name) av_dict_set(&opts, "max_frame_delay", "1", 0);
    const CUVIDEOFORMATEX* ext = params.pExtVideoInfo;
    if (ext && ext->format.seqhdr_data_length > 0) {
      const unsigned n = std::min(ext->format.seqhdr_data_length, unsigned(sizeof(ext->raw_seqhdr_data)));
      // libavcodec reads past the end of extradata and requires zeroed padding there. The length
      // is limited above to the size of the source array.
      ctx->extradata = static_cast<uint8_t*>(av_mallocz(n + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!ctx->extradata) return false;
      std::memcpy(ctx->extradata, ext->raw_seqhdr_data, n);
      ctx->extradata_size = int(n);
    }
    const int r = avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) return false;
    // These codecs may arrive in arbitrary pieces that must be cut into pictures. For the others
    // split stays null and Parse takes each payload as one unit.
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG2VIDEO || id == AV_CODEC_ID_MPEG1VIDEO)
      split = av_parser_init(id);
    // At least 1, because DecodeUnit takes slot numbers modulo this count.
    surfaces = std::max(1u, params.ulMaxNumDecodeSurfaces);
    busy.assign(64, false);
    return true;
  }

  // Whether a unit holds a picture (slice data), so that NVIDIA's parser would call the decode callback.
  bool HasPicture(const uint8_t* p, size_t n) const {
    switch (params.CodecType) {
      case cudaVideoCodec_H264:
      case cudaVideoCodec_HEVC:
      case cudaVideoCodec_MPEG1:
      case cudaVideoCodec_MPEG2:
        // Looks for the start code 00 00 01 with one header byte after it; the bound keeps that
        // byte inside the buffer, so a unit under 4 bytes has no picture.
        for (size_t i = 0; i + 3 < n; ++i) {
          if (p[i] || p[i + 1] || p[i + 2] != 1) continue;
          const uint8_t h = p[i + 3];
          // The low five bits are the NAL type. A header of 0x65 gives 5, a slice, and counts as a
          // picture; 0x67 gives 7, a parameter set, and the search goes on.
          if (params.CodecType == cudaVideoCodec_H264 && (h & 0x1F) >= 1 && (h & 0x1F) <= 5) return true;
          // The type sits one bit higher in HEVC, and types below 32 carry slices: 0x26 gives 19
          // and counts, 0x40 gives 32 and does not.
          if (params.CodecType == cudaVideoCodec_HEVC && ((h >> 1) & 0x3F) < 32) return true;
          if ((params.CodecType == cudaVideoCodec_MPEG2 || params.CodecType == cudaVideoCodec_MPEG1) && h == 0) return true;
        }
        return false;
      default:
        return n > 0;
    }
  }

  // Forgets the announced pictures without showing them and frees their slots. The known format
  // stays, so the same stream can go on without another sequence callback.
  void ReleaseAll() {
    pending.clear();
    std::fill(busy.begin(), busy.end(), false);
  }

  // The stream's format as libavcodec knows it now (false while it does not).
  bool CurrentFormat(CUVIDEOFORMAT* f, const AVFrame* first) const {
    int w = ctx->width, h = ctx->height;
    AVPixelFormat pf = ctx->pix_fmt;
    // Some decoders fill in the context late, so the first decoded frame serves as a second source
    // for size and pixel format.
    if ((w <= 0 || h <= 0 || pf == AV_PIX_FMT_NONE) && first) {
      w = first->width, h = first->height, pf = AVPixelFormat(first->format);
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(pf);
    if (w <= 0 || h <= 0 || !d) return false;
    *f = CUVIDEOFORMAT{};
    f->codec = params.CodecType;
    if (ctx->framerate.num > 0 && ctx->framerate.den > 0) {
      f->frame_rate.numerator = unsigned(ctx->framerate.num);
      f->frame_rate.denominator = unsigned(ctx->framerate.den);
    }
    // An unknown field order is reported as progressive.
    f->progressive_sequence = (ctx->field_order == AV_FIELD_UNKNOWN || ctx->field_order == AV_FIELD_PROGRESSIVE) ? 1 : 0;
    // The depth is stored as an offset from 8, so a 10-bit stream gives 2. It matches the depth
    // part of the capability key.
    f->bit_depth_luma_minus8 = uint8_t(d->comp[0].depth - 8);
    f->bit_depth_chroma_minus8 = f->bit_depth_luma_minus8;
    switch (params.CodecType) {
      case cudaVideoCodec_H264:
      case cudaVideoCodec_HEVC: f->min_num_decode_surfaces = 20; break;
      case cudaVideoCodec_VP9:
      case cudaVideoCodec_AV1: f->min_num_decode_surfaces = 12; break;
      default: f->min_num_decode_surfaces = 6; break;
    }
    // Never smaller than the shown size, so the display area set below always fits inside the
    // coded picture.
    f->coded_width = unsigned(std::max(ctx->coded_width, w));
    f->coded_height = unsigned(std::max(ctx->coded_height, h));
    f->display_area.right = w;
    f->display_area.bottom = h;
    if (d->nb_components < 3) f->chroma_format = cudaVideoChromaFormat_Monochrome;
    else if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) f->chroma_format = cudaVideoChromaFormat_420;
    else if (d->log2_chroma_w == 1) f->chroma_format = cudaVideoChromaFormat_422;
    else f->chroma_format = cudaVideoChromaFormat_444;
    f->bitrate = unsigned(std::max<int64_t>(0, std::min<int64_t>(ctx->bit_rate, 0xFFFFFFFF)));
    // An unknown sample aspect ratio counts as square samples. The display ratio is the size times
    // that ratio, reduced: 720x576 with 16:15 gives 11520:8640, which is 4:3.
    AVRational sar = ctx->sample_aspect_ratio.num > 0 ? ctx->sample_aspect_ratio : AVRational{1, 1};
    int dx = 0, dy = 0;
    av_reduce(&dx, &dy, int64_t(w) * sar.num, int64_t(h) * sar.den, 1 << 16);
    f->display_aspect_ratio.x = dx;
    f->display_aspect_ratio.y = dy;
    f->video_signal_description.video_format = 5;
    f->video_signal_description.video_full_range_flag = ctx->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    f->video_signal_description.color_primaries = uint8_t(ctx->color_primaries);
    f->video_signal_description.transfer_characteristics = uint8_t(ctx->color_trc);
    f->video_signal_description.matrix_coefficients = uint8_t(ctx->colorspace);
    return true;
  }

  // Decides whether the client hears of a new sequence. A change in frame rate, bit rate, aspect
  // ratio or colour description alone does not trigger the callback.
  static bool SameSequence(const CUVIDEOFORMAT& a, const CUVIDEOFORMAT& b) {
    return a.coded_width == b.coded_width && a.coded_height == b.coded_height && a.chroma_format == b.chroma_format &&
           a.bit_depth_luma_minus8 == b.bit_depth_luma_minus8 && a.display_area.right == b.display_area.right &&
           a.display_area.bottom == b.display_area.bottom;
  }

  // Shows one decoded frame: finds its pending entry, writes the pixels, calls the client and
  // frees the slot. The frame's pts is the packet number DecodeUnit gave it.
  void Display(AVFrame* f) {
    const int64_t number = f->pts;
    auto it = pending.find(number);
    if (it == pending.end()) return;  // a picture whose decode callback never ran
    // The map is ordered by packet number, so the entries before this one were decoded earlier. If
    // 4, 5 and 6 are pending and 6 is shown, the slots of 4 and 5 are released.
    if (hiddenFrames) {
      // Pictures decoded before this one that were never shown will not be: their surfaces are free.
      for (auto h = pending.begin(); h != it;) {
        busy[size_t(h->second.slot)] = false;
        h = pending.erase(h);
      }
    }
    // Taken by value, and erased by number further down, so nothing here relies on an iterator
    // across the client's callback.
    const Pending p = it->second;
    {
      State& s = S();
      std::lock_guard<std::mutex> lock(s.m);
      // The decoder is null if the client never submitted the picture, and may have been destroyed
      // since. The set is checked under the mutex before the pointer is used.
      if (p.decoder && s.decoders.count(p.decoder)) WriteSurface(p.decoder, p.slot, f);
      ++s.counters.displayedPictures;
    }
    CUVIDPARSERDISPINFO info{};
    info.picture_index = p.slot;
    info.progressive_frame = f->interlaced_frame ? 0 : 1;
    info.top_field_first = f->top_field_first ? 1 : 0;
    info.repeat_first_field = f->repeat_pict;
    info.timestamp = p.timestamp;
    // The mutex is already released, since the client normally maps the picture in this callback.
    // The slot is freed once it returns, even if a frame is still mapped; that is harmless to the
    // frame because mapping makes a copy.
    const int r = params.pfnDisplayPicture ? params.pfnDisplayPicture(params.pUserData, &info) : 1;
    busy[size_t(p.slot)] = false;
    pending.erase(number);
    if (r == 0) failed = true;
  }

  // Takes each frame that is ready. They are kept as clones because frame is reused, and because
  // they may be shown only after the sequence and decode callbacks have run.
  void ReceiveAll(std::vector<AVFrame*>* out) {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      out->push_back(av_frame_clone(frame));
      av_frame_unref(frame);
    }
  }

  // Frees each frame, shown or not, so the error paths call it too: once failed is set it only
  // cleans up.
  void DisplayAll(std::vector<AVFrame*>& frames) {
    for (AVFrame*& f : frames) {
      if (!failed) Display(f);
      av_frame_free(&f);
    }
    frames.clear();
  }

  // One unit of the stream (a picture, or headers): decoded, then the callbacks in NVIDIA's order.
  void DecodeUnit(const uint8_t* data, size_t size, CUvideotimestamp ts) {
    // Units with headers alone use up a number too, so the numbers of pending pictures can have
    // gaps.
    const int64_t number = packets++;
    bool picture = HasPicture(data, size);
    // The packet owns a copy with the padding libavcodec needs after the data, which the caller's
    // buffer need not have.
    if (av_new_packet(pkt, int(size)) < 0) {
      failed = true;
      return;
    }
    std::memcpy(pkt->data, data, size);
    // libavcodec carries pts through reordering, so each frame comes back with the number of its
    // unit. If units 0, 1 and 2 are shown as 0, 2, 1, the second frame has pts 2 and finds
    // pending[2].
    pkt->pts = pkt->dts = number;
    const int sent = avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    // A unit the decoder rejects gets no slot and no decode callback, but it does not fail the
    // parse call.
    if (sent < 0) picture = false;
    std::vector<AVFrame*> frames;
    ReceiveAll(&frames);
    CUVIDEOFORMAT f;
    // The unit is decoded before this point because only then is its format known. The callback
    // runs when a format first appears or when a field compared by SameSequence changes.
    if (CurrentFormat(&f, frames.empty() ? nullptr : frames.front()) && (!formatKnown || !SameSequence(f, format))) {
      const int r = params.pfnSequenceCallback ? params.pfnSequenceCallback(params.pUserData, &f) : 1;
      if (r == 0) {
        failed = true;
        // With failed set this shows nothing and only releases the frames.
        DisplayAll(frames);
        return;
      }
      // A result of 1 means go on with the present count, while 8 would allow 8 slots.
      if (r > 1) surfaces = unsigned(r);
      format = f;
      formatKnown = true;
    }
    if (picture && formatKnown) {
      // busy has a fixed size of 64, so a larger count requested by the client is cut to that.
      const unsigned count = std::min<unsigned>(surfaces, unsigned(busy.size()));
      int slot = -1;
      // Searches round robin from the slot after the last one used, so a freed slot is reused as
      // late as possible. With 4 slots and nextSlot 3 the order is 3, 0, 1, 2. The modulo also
      // copes with a count that has shrunk.
      for (unsigned k = 0; k < count; ++k) {
        const unsigned c = (nextSlot + k) % count;
        if (!busy[c]) {
          slot = int(c);
          break;
        }
      }
      // Every slot holds a picture that is not yet shown: the client allowed fewer surfaces than
      // the stream's reordering needs.
      if (slot < 0) {
        std::fprintf(stderr, "simulated NVDEC: no free decode surface among %u\n", count);
        failed = true;
        DisplayAll(frames);
        return;
      }
      nextSlot = unsigned(slot + 1) % count;
      busy[size_t(slot)] = true;
      // Entered before the callback, because cuvidDecodePicture looks the picture up here to link
      // its decoder.
      pending[number] = Pending{slot, nullptr, ts};
      CUVIDPICPARAMS pic{};
      static const unsigned kOffsets[1] = {0};
      // Sizes in 16-pixel blocks, rounded up: 1920 gives 120 and 1080 gives 68.
      pic.PicWidthInMbs = int((format.coded_width + 15) / 16);
      pic.FrameHeightInMbs = int((format.coded_height + 15) / 16);
      pic.CurrPicIdx = slot;
      pic.nBitstreamDataLen = unsigned(size);
      // Points at the caller's data or the splitter's buffer, so the client may read it only
      // during the callback.
      pic.pBitstreamData = data;
      pic.nNumSlices = 1;
      pic.pSliceDataOffsets = kOffsets;
      pic.ref_pic_flag = 1;
      t_parser = this;
      t_packet = number;
      const int r = params.pfnDecodePicture ? params.pfnDecodePicture(params.pUserData, &pic) : 1;
      t_parser = nullptr;
      t_packet = -1;
      if (r == 0) {
        failed = true;
        DisplayAll(frames);
        return;
      }
    }
    // Comes after the decode callback because a picture may be output by the very unit that
    // carried it; its pending entry has to exist by then.
    DisplayAll(frames);
  }

  // Brings out what is still held back, in two steps: first the splitter's last picture, then the
  // frames the decoder kept for reordering. After that the parser is ready for another stream.
  void EndOfStream() {
    if (split) {
      uint8_t* out = nullptr;
      int out_size = 0;
      // Empty input tells the splitter that no more data follows, so it gives up the picture it
      // was still collecting.
      av_parser_parse2(split, ctx, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (out_size > 0) DecodeUnit(out, size_t(out_size), split->pts == AV_NOPTS_VALUE ? 0 : split->pts);
    }
    // A null packet puts the decoder into draining mode. It takes no new data in that mode until
    // avcodec_flush_buffers is called below.
    avcodec_send_packet(ctx, nullptr);
    std::vector<AVFrame*> frames;
    ReceiveAll(&frames);
    DisplayAll(frames);
    avcodec_flush_buffers(ctx);
    ReleaseAll();
  }

  // Handles one client packet: an optional discontinuity, then the payload, then an optional end
  // of stream. A failure in any unit gives kUnknown for the whole call.
  CUresult Parse(const CUVIDSOURCEDATAPACKET* packet) {
    failed = false;
    // Without the flag the packet's timestamp field is ignored and the pictures get 0.
    const CUvideotimestamp ts = (packet->flags & CUVID_PKT_TIMESTAMP) ? packet->timestamp : 0;
    // Pictures still waiting from before the break are dropped and not shown.
    if (packet->flags & CUVID_PKT_DISCONTINUITY) {
      avcodec_flush_buffers(ctx);
      ReleaseAll();
    }
    if (packet->payload_size > 0 && packet->payload) {
      // The client vouches that the payload is a whole picture, so it can be decoded at once and
      // need not wait in the splitter for the next one to begin.
      if ((packet->flags & CUVID_PKT_ENDOFPICTURE) || !split) {
        DecodeUnit(packet->payload, size_t(packet->payload_size), ts);
      } else {
        const uint8_t* p = packet->payload;
        size_t left = size_t(packet->payload_size);
        while (left > 0 && !failed) {
          uint8_t* out = nullptr;
          int out_size = 0;
          // The splitter gives a picture once the next one begins: its time stamp travels with it.
          const int used = av_parser_parse2(split, ctx, &out, &out_size, p, int(left), ts, ts, 0);
          if (used < 0) break;
          p += used;
          left -= size_t(used);
          if (out_size > 0) DecodeUnit(out, size_t(out_size), split->pts == AV_NOPTS_VALUE ? 0 : split->pts);
        }
      }
    }
    if ((packet->flags & CUVID_PKT_ENDOFSTREAM) && !failed) {
      EndOfStream();
      // A display callback with null tells the client the stream has ended. It comes after the
      // last picture and is left out if the call failed earlier.
      if ((packet->flags & CUVID_PKT_NOTIFY_EOS) && params.pfnDisplayPicture)
        params.pfnDisplayPicture(params.pUserData, nullptr);
    }
    return failed ? static_cast<CUresult>(kUnknown) : CUDA_SUCCESS;
  }
};

}  // namespace

// --- test controls -------------------------------------------------------------------------------------

SIM_EXPORT void MvSimCuvidGetCounters(MvSimCuvidCounters* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  *out = s.counters;
  // Overwrites the copied values with counts taken from the live objects, so they cannot drift
  // from the real state.
  out->liveDecoders = int(s.decoders.size());
  out->liveParsers = int(s.parsers.size());
  out->liveLocks = int(s.locks.size());
  int mapped = 0;
  for (Decoder* d : s.decoders) mapped += int(d->mapped.size());
  out->liveMappings = mapped;
}
SIM_EXPORT void MvSimCuvidSetCaps(int codec, int chroma, int depthMinus8, int supported) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  // Indexing adds a zeroed entry for a combination the table lacks. The empty format mask shows
  // that below, and the entry gets usable defaults. Switching an entry off keeps its formats and
  // limits for when it is switched on again.
  CapsEntry& e = s.caps[{codec, chroma, depthMinus8}];
  e.supported = supported != 0;
  if (supported && !e.formats) {
    e.formats = depthMinus8 ? (1 << cudaVideoSurfaceFormat_P016) : (1 << cudaVideoSurfaceFormat_NV12);
    e.maxWidth = e.maxHeight = 8192;
  }
}
// Live decoders, parsers and locks are left alone, so objects leaked by an earlier test still
// appear in the live counts.
SIM_EXPORT void MvSimCuvidReset() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.caps = DefaultCaps();
  s.failures.clear();
  s.counters = MvSimCuvidCounters{};
  s.created = false;
}
// Holds one code per entry point; a later injection replaces it. Functions that do not call
// Injected, such as cuvidDestroyDecoder, ignore it.
SIM_EXPORT void MvSimCuvidInjectFailure(const char* entry, int code) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.failures[entry] = code;
}
// The buffer must hold a whole CUVIDDECODECREATEINFO. It is left untouched when the result is 0.
SIM_EXPORT int MvSimCuvidLastCreate(void* info) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.created) return 0;
  std::memcpy(info, &s.lastCreate, sizeof(s.lastCreate));
  return 1;
}

// --- decoder ---------------------------------------------------------------------------------------------

SIM_EXPORT CUresult cuvidGetDecoderCaps(CUVIDDECODECAPS* c) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int e = Injected(s, "cuvidGetDecoderCaps")) return static_cast<CUresult>(e);
  if (!c) return static_cast<CUresult>(kInvalidValue);
  if (!HaveContext()) return static_cast<CUresult>(kInvalidContext);
  auto it = s.caps.find({int(c->eCodecType), int(c->eChromaFormat), int(c->nBitDepthMinus8)});
  // Clears the outputs first, so an unsupported combination reads as zeros. The call itself still
  // succeeds: the answer is in bIsSupported and not in the status.
  c->bIsSupported = 0;
  c->nNumNVDECs = 0;
  c->nOutputFormatMask = 0;
  c->nMaxWidth = c->nMaxHeight = c->nMaxMBCount = 0;
  c->nMinWidth = c->nMinHeight = 0;
  if (it != s.caps.end() && it->second.supported) {
    c->bIsSupported = 1;
    c->nNumNVDECs = 1;
    c->nOutputFormatMask = it->second.formats;
    c->nMaxWidth = it->second.maxWidth;
    c->nMaxHeight = it->second.maxHeight;
    // The limit in 16x16 blocks: 4096x4096 gives 256 * 256 = 65536.
    c->nMaxMBCount = (it->second.maxWidth / 16) * (it->second.maxHeight / 16);
    c->nMinWidth = 48;
    c->nMinHeight = 16;
  }
  return CUDA_SUCCESS;
}

// Checks a request against the same table cuvidGetDecoderCaps reports, fills in the defaults, and
// only then creates the decoder, so a refused request leaves nothing behind.
SIM_EXPORT CUresult cuvidCreateDecoder(CUvideodecoder* out, CUVIDDECODECREATEINFO* i) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int e = Injected(s, "cuvidCreateDecoder")) return static_cast<CUresult>(e);
  if (!out || !i) return static_cast<CUresult>(kInvalidValue);
  if (!HaveContext()) return static_cast<CUresult>(kInvalidContext);
  auto it = s.caps.find({int(i->CodecType), int(i->ChromaFormat), int(i->bitDepthMinus8)});
  if (it == s.caps.end() || !it->second.supported) return static_cast<CUresult>(kNotSupported);
  const CapsEntry& c = it->second;
  // The first test keeps the shift within the 16 bits of the format mask.
  if (unsigned(i->OutputFormat) > 15 || !(c.formats & (1u << unsigned(i->OutputFormat))))
    return static_cast<CUresult>(kInvalidValue);
  if (i->ulNumDecodeSurfaces < 1 || i->ulNumDecodeSurfaces > 32 || i->ulNumOutputSurfaces < 1 ||
      i->ulNumOutputSurfaces > 64)
    return static_cast<CUresult>(kInvalidValue);
  if (i->ulWidth < 48 || i->ulHeight < 16 || i->ulWidth > c.maxWidth || i->ulHeight > c.maxHeight)
    return static_cast<CUresult>(kNotSupported);
  CUVIDDECODECREATEINFO info = *i;
  // An area with neither right nor bottom set stands for the whole coded picture.
  if (info.display_area.right == 0 && info.display_area.bottom == 0) {
    info.display_area.right = short(info.ulWidth);
    info.display_area.bottom = short(info.ulHeight);
  }
  const auto& a = info.display_area;
  // The signs are checked before the values are converted to unsigned; a negative number would
  // otherwise turn into a huge one.
  if (a.left < 0 || a.top < 0 || a.right <= a.left || a.bottom <= a.top || tcu_ulong(a.right) > info.ulWidth ||
      tcu_ulong(a.bottom) > info.ulHeight)
    return static_cast<CUresult>(kInvalidValue);
  // A target size of 0 means the size of the display area: a 1920x1088 picture with an area ending
  // at row 1080 gives a target height of 1080.
  if (info.ulTargetWidth == 0) info.ulTargetWidth = tcu_ulong(a.right - a.left);
  if (info.ulTargetHeight == 0) info.ulTargetHeight = tcu_ulong(a.bottom - a.top);
  // No scaler here: the output is the display area itself.
  if (info.ulTargetWidth != tcu_ulong(a.right - a.left) || info.ulTargetHeight != tcu_ulong(a.bottom - a.top))
    return static_cast<CUresult>(kNotSupported);
  Decoder* d = new Decoder;
  d->info = info;
  SetupDecoderGeometry(d);
  s.decoders.insert(d);
  // Keeps the request as the client wrote it, without the defaults filled in above, so a test can
  // check exactly what was passed.
  s.lastCreate = *i;
  s.created = true;
  *out = d;
  return CUDA_SUCCESS;
}

SIM_EXPORT CUresult cuvidDestroyDecoder(CUvideodecoder h) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  if (!d->mapped.empty()) {
    std::fprintf(stderr, "simulated NVDEC: decoder destroyed with %zu frames still mapped\n", d->mapped.size());
    s.counters.leftMapped += int(d->mapped.size());
    // Frees the frames the client forgot, so the leak shows in leftMapped and not also as live
    // CUDA allocations.
    for (auto& m : d->mapped) cuMemFree_v2(m.first);
  }
  s.decoders.erase(d);
  delete d;
  return CUDA_SUCCESS;
}

// Decodes nothing itself, as the parser has the picture already. It marks the surface as not ready
// and links the decoder to the pending picture; the pixels arrive when Display runs.
SIM_EXPORT CUresult cuvidDecodePicture(CUvideodecoder h, CUVIDPICPARAMS* pic) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int e = Injected(s, "cuvidDecodePicture")) return static_cast<CUresult>(e);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  if (!pic || pic->CurrPicIdx < 0 || size_t(pic->CurrPicIdx) >= d->surfaces.size())
    return static_cast<CUresult>(kInvalidValue);
  // The surface is being reused, so its old picture may no longer be mapped.
  d->surfaces[size_t(pic->CurrPicIdx)].filled = false;
  // The picture comes from the parser whose decode callback is running on this thread.
  if (t_parser) {
    auto it = t_parser->pending.find(t_packet);
    // The slot has to match the picture being announced, so a client that submits another index
    // gets no pixels for it.
    if (it != t_parser->pending.end() && it->second.slot == pic->CurrPicIdx) it->second.decoder = d;
  }
  ++s.counters.decodedPictures;
  return CUDA_SUCCESS;
}

SIM_EXPORT CUresult cuvidGetDecodeStatus(CUvideodecoder h, int index, CUVIDGETDECODESTATUS* status) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  if (!status || index < 0 || size_t(index) >= d->surfaces.size()) return static_cast<CUresult>(kInvalidValue);
  std::memset(status, 0, sizeof(*status));
  // A picture counts as in progress until it is about to be shown, because that is when its
  // surface is written.
  status->decodeStatus = d->surfaces[size_t(index)].filled ? cuvidDecodeStatus_Success : cuvidDecodeStatus_InProgress;
  return CUDA_SUCCESS;
}

// Changes size, display area and surface count of a live decoder; codec, chroma format and output
// format stay. It is refused while a frame is mapped.
SIM_EXPORT CUresult cuvidReconfigureDecoder(CUvideodecoder h, CUVIDRECONFIGUREDECODERINFO* r) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  if (!r || !d->mapped.empty()) return static_cast<CUresult>(kInvalidValue);
  const tcu_ulong maxW = d->info.ulMaxWidth ? d->info.ulMaxWidth : d->info.ulWidth;
  const tcu_ulong maxH = d->info.ulMaxHeight ? d->info.ulMaxHeight : d->info.ulHeight;
  if (r->ulWidth > maxW || r->ulHeight > maxH || r->ulNumDecodeSurfaces < 1 || r->ulNumDecodeSurfaces > 32)
    return static_cast<CUresult>(kInvalidValue);
  CUVIDDECODECREATEINFO& i = d->info;
  i.ulWidth = r->ulWidth;
  i.ulHeight = r->ulHeight;
  i.ulNumDecodeSurfaces = r->ulNumDecodeSurfaces;
  i.display_area.left = r->display_area.left;
  i.display_area.top = r->display_area.top;
  // A right or bottom edge of 0 stands for the full new size, each on its own.
  i.display_area.right = r->display_area.right ? r->display_area.right : short(r->ulWidth);
  i.display_area.bottom = r->display_area.bottom ? r->display_area.bottom : short(r->ulHeight);
  i.ulTargetWidth = r->ulTargetWidth ? r->ulTargetWidth : tcu_ulong(i.display_area.right - i.display_area.left);
  i.ulTargetHeight = r->ulTargetHeight ? r->ulTargetHeight : tcu_ulong(i.display_area.bottom - i.display_area.top);
  if (i.ulTargetWidth != tcu_ulong(i.display_area.right - i.display_area.left) ||
      i.ulTargetHeight != tcu_ulong(i.display_area.bottom - i.display_area.top))
    return static_cast<CUresult>(kNotSupported);
  SetupDecoderGeometry(d);
  return CUDA_SUCCESS;
}

// Hands out a copy of the surface in simulated device memory. Later decoding into the same slot
// does not change a frame already mapped. vpp must be given, though its contents are not used.
SIM_EXPORT CUresult cuvidMapVideoFrame64(CUvideodecoder h, int index, unsigned long long* devptr, unsigned int* pitch,
                                         CUVIDPROCPARAMS* vpp) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int e = Injected(s, "cuvidMapVideoFrame64")) return static_cast<CUresult>(e);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  if (!devptr || !pitch || !vpp || index < 0 || size_t(index) >= d->surfaces.size())
    return static_cast<CUresult>(kInvalidValue);
  for (auto& m : d->mapped) {
    if (m.second == index) {
      std::fprintf(stderr, "simulated NVDEC: picture %d mapped twice\n", index);
      ++s.counters.doubleMaps;
      return static_cast<CUresult>(kAlreadyMapped);
    }
  }
  // The client must unmap a frame before it maps more than it asked for in ulNumOutputSurfaces.
  if (d->mapped.size() >= size_t(d->info.ulNumOutputSurfaces)) return static_cast<CUresult>(kMapFailed);
  const Surface& surface = d->surfaces[size_t(index)];
  // Refuses a picture that was submitted but not yet shown, so a client that maps too early gets
  // an error and not stale pixels.
  if (!surface.filled) return static_cast<CUresult>(kInvalidValue);
  // Device rows are padded to the CUDA pitch: 1920 bytes become 2048, so an NV12 frame of 1620
  // rows takes 3317760 bytes.
  const size_t devPitch = (d->pitch + kPitchAlign - 1) / kPitchAlign * kPitchAlign;
  CUdeviceptr p = 0;
  // Needs a current context on this thread. An error from CUDA, injected ones included, is passed
  // on unchanged and nothing is recorded as mapped.
  const CUresult r = cuMemAlloc_v2(&p, devPitch * d->rows);
  if (r != CUDA_SUCCESS) return r;
  uint8_t* dst = reinterpret_cast<uint8_t*>(p);
  for (size_t row = 0; row < d->rows; ++row) {
    std::memcpy(dst + row * devPitch, surface.data.data() + row * d->pitch, d->pitch);
    std::memset(dst + row * devPitch + d->pitch, 0, devPitch - d->pitch);
  }
  d->mapped[p] = index;
  *devptr = p;
  *pitch = unsigned(devPitch);
  return CUDA_SUCCESS;
}

SIM_EXPORT CUresult cuvidUnmapVideoFrame64(CUvideodecoder h, unsigned long long devptr) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Decoder* d = static_cast<Decoder*>(h);
  if (!s.decoders.count(d)) return static_cast<CUresult>(kInvalidHandle);
  // The pointer must be one this decoder gave out and has not yet taken back. A second unmap, or
  // one through another decoder, is counted in badUnmaps.
  auto it = d->mapped.find(CUdeviceptr(devptr));
  if (it == d->mapped.end()) {
    ++s.counters.badUnmaps;
    return static_cast<CUresult>(kNotMapped);
  }
  cuMemFree_v2(it->first);
  d->mapped.erase(it);
  return CUDA_SUCCESS;
}

// The 32-bit device pointer forms cannot hold this simulator's addresses.
SIM_EXPORT CUresult cuvidMapVideoFrame(CUvideodecoder, int, unsigned int*, unsigned int*, CUVIDPROCPARAMS*) {
  return static_cast<CUresult>(kNotSupported);
}
SIM_EXPORT CUresult cuvidUnmapVideoFrame(CUvideodecoder, unsigned int) { return static_cast<CUresult>(kNotSupported); }

// --- context locks -------------------------------------------------------------------------------------

namespace {
// What a CUvideoctxlock handle points to. Locking takes the mutex only; it does not make ctx
// current.
struct CtxLock {
  CUcontext ctx;
  std::mutex m;
};
}  // namespace

SIM_EXPORT CUresult cuvidCtxLockCreate(CUvideoctxlock* out, CUcontext ctx) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!out) return static_cast<CUresult>(kInvalidValue);
  CtxLock* l = new CtxLock;
  l->ctx = ctx;
  s.locks.insert(l);
  *out = reinterpret_cast<CUvideoctxlock>(l);
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuvidCtxLockDestroy(CUvideoctxlock lck) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  CtxLock* l = reinterpret_cast<CtxLock*>(lck);
  // Erasing also tests that the handle is live. No thread may still hold the lock, since
  // destroying a locked mutex is undefined.
  if (!s.locks.erase(l)) return static_cast<CUresult>(kInvalidHandle);
  delete l;
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuvidCtxLock(CUvideoctxlock lck, unsigned int) {
  CtxLock* l = reinterpret_cast<CtxLock*>(lck);
  {
    // The shared mutex is held for the handle check alone. If it were kept while waiting below,
    // the holder could not get through cuvidCtxUnlock and both threads would hang.
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.locks.count(l)) return static_cast<CUresult>(kInvalidHandle);
  }
  // Not recursive: a thread that already holds this lock must not take it again.
  l->m.lock();
  return CUDA_SUCCESS;
}
SIM_EXPORT CUresult cuvidCtxUnlock(CUvideoctxlock lck, unsigned int) {
  CtxLock* l = reinterpret_cast<CtxLock*>(lck);
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.locks.count(l)) return static_cast<CUresult>(kInvalidHandle);
  }
  // Has to run on the thread that took the lock, as std::mutex requires.
  l->m.unlock();
  return CUDA_SUCCESS;
}

// --- parser ----------------------------------------------------------------------------------------------

SIM_EXPORT CUresult cuvidCreateVideoParser(CUvideoparser* out, CUVIDPARSERPARAMS* params) {
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (int e = Injected(s, "cuvidCreateVideoParser")) return static_cast<CUresult>(e);
  }
  if (!out || !params) return static_cast<CUresult>(kInvalidValue);
  Parser* p = new Parser;
  // A shallow copy: the structure behind pExtVideoInfo is read only in Open, so it has to live
  // only until this call returns, while the callbacks and pUserData are used for the parser's
  // whole life.
  p->params = *params;
  if (!p->Open()) {
    delete p;
    return static_cast<CUresult>(kNotSupported);
  }
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.parsers.insert(p);
  *out = p;
  return CUDA_SUCCESS;
}

SIM_EXPORT CUresult cuvidParseVideoData(CUvideoparser h, CUVIDSOURCEDATAPACKET* packet) {
  Parser* p = static_cast<Parser*>(h);
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    // The handle is checked before the failure, so a call with a dead handle does not use up the
    // injected code.
    if (!s.parsers.count(p)) return static_cast<CUresult>(kInvalidHandle);
    if (int e = Injected(s, "cuvidParseVideoData")) return static_cast<CUresult>(e);
  }
  if (!packet) return static_cast<CUresult>(kInvalidValue);
  // Runs without the mutex, because the callbacks call cuvidCreateDecoder, cuvidDecodePicture and
  // the map functions, which take it themselves.
  return p->Parse(packet);
}

SIM_EXPORT CUresult cuvidDestroyVideoParser(CUvideoparser h) {
  Parser* p = static_cast<Parser*>(h);
  {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (!s.parsers.erase(p)) return static_cast<CUresult>(kInvalidHandle);
  }
  // Pictures still pending are discarded without a display callback; a client that wants them
  // sends the end of stream first. It must not be called from one of this parser's own callbacks,
  // which return into the deleted object.
  delete p;
  return CUDA_SUCCESS;
}

// Video sources (demuxing files) are not simulated.
SIM_EXPORT CUresult cuvidCreateVideoSource(CUvideosource*, const char*, CUVIDSOURCEPARAMS*) {
  return static_cast<CUresult>(kNotSupported);
}
SIM_EXPORT CUresult cuvidCreateVideoSourceW(CUvideosource*, const wchar_t*, CUVIDSOURCEPARAMS*) {
  return static_cast<CUresult>(kNotSupported);
}
SIM_EXPORT CUresult cuvidDestroyVideoSource(CUvideosource) { return static_cast<CUresult>(kNotSupported); }
SIM_EXPORT CUresult cuvidSetVideoSourceState(CUvideosource, cudaVideoState) { return static_cast<CUresult>(kNotSupported); }
SIM_EXPORT cudaVideoState cuvidGetVideoSourceState(CUvideosource) { return cudaVideoState_Error; }
SIM_EXPORT CUresult cuvidGetSourceVideoFormat(CUvideosource, CUVIDEOFORMAT*, unsigned int) {
  return static_cast<CUresult>(kNotSupported);
}
SIM_EXPORT CUresult cuvidGetSourceAudioFormat(CUvideosource, CUAUDIOFORMAT*, unsigned int) {
  return static_cast<CUresult>(kNotSupported);
}
