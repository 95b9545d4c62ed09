// The conversion of Ch264ffCodec: the entry both directions share, and the decompress side (an access unit
// through FFmpeg's decoder into the host's picture).
#include <cstring>
#include <exception>

#include "codecs/h264/h264codecff/ffmpeg_colour_codes.h"
#include "codecs/h264/h264codecff/h264ff_codec.h"
#include "codecs/h264/h264codecff/h264ff_walkers.h"
#include "platform/fourcc.h"
#include "platform/list.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/pixconv/pixconv.h"

namespace {

// The first character lands in the top byte, so Fcc("avcC") equals what Be32 reads from the bytes
// a, v, c, C in stream order. The array type takes exactly four characters and the terminator, so
// a code of another length does not compile.
constexpr uint32_t Fcc(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

bool In(uint32_t f, std::initializer_list<uint32_t> set) {
  for (uint32_t m : set)
    if (m == f) return true;
  return false;
}

// Two bits, and Decompress compares against the whole mask: one of them alone is not a frame of
// two fields. kField2TypeGiven is the lower bit by itself, so a second picture type can be noted
// for a frame that still goes the normal way.
constexpr uint32_t kBothFields = 0x60000;
constexpr uint32_t kField2TypeGiven = 0x20000;
constexpr uint32_t kReorderDelayValid = 0x100000;
constexpr uint32_t kConfigArea = 1024;

// Codec codes whose configuration area holds an avcC box, and those with an hvcC box.
const std::initializer_list<uint32_t> kAvccCodes = {0x49323634, 0x31637661, 0x41564331, 0x61766331, 0x61766361,
                                                    0x77727463};
// This list steers the extradata only. Whether frame data is rewritten from lengths to start codes
// is decided by kLengthPrefixed, and the two sets differ: 0x68657631 is here but not there.
const std::initializer_list<uint32_t> kHvccCodes = {0x64766831, 0x35363248, 0x64766865, 0x68657631, 0x68766331,
                                                    0x68766361};
// Codec codes whose frames carry 4-byte length prefixes.
const std::initializer_list<uint32_t> kLengthPrefixed = {0x64766865, 0x31637661, 0x41564331, 0x49323634,
                                                         0x61766331, 0x64766831, 0x68766331, 0x68766341,
                                                         0x68766361, 0x77727463};

// Works at any alignment; the caller makes sure that four bytes can be read.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool BeginsWithStartCode(const uint8_t* data, uint32_t length) {
  // Four bytes are required even for the three-byte form, so data[3] can be read without another
  // check.
  if (!data || length < 4) return false;
  return (data[0] == 0 && data[1] == 0 && data[2] == 1) || (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// 4-byte big-endian lengths that add up to the data exactly: length-prefixed units, even when the first
// length (256 to 511, or 1) reads like a start code.
bool LengthsCoverData(const uint8_t* data, uint32_t length) {
  // 64 bits wide, so a unit length near 4 GiB cannot wrap round and land on the total by accident.
  // For 260 bytes starting 00 00 01 00 the first unit is 256, at becomes 260, and the data counts
  // as length-prefixed although it looks like a start code.
  uint64_t at = 0;
  while (at + 4 <= length) {
    const uint64_t unit = Be32(data + at);
    // A zero length is no unit; stopping here also rejects data that begins with four zero bytes.
    if (unit == 0) return false;
    at += 4 + unit;
  }
  // A last unit that overshoots, or one to three bytes left over, makes the sum differ and the
  // answer false.
  return at == length;
}

// An access unit in start-code form.
bool IsAnnexB(const uint8_t* data, uint32_t length) {
  return BeginsWithStartCode(data, length) && !LengthsCoverData(data, length);
}

// The type of the first box of a configuration area ("avcC", "hvcC" ...) as a number, 0 when none fits.
uint32_t FirstBoxType(const QLXVIDEO& v) {
  const uint32_t size = Be32(v.config);
  // A box is at least its own 8-byte header (size, then type) and cannot be larger than the area
  // that holds it. An area of zeros therefore gives type 0.
  if (size < 8 || size > kConfigArea) return 0;
  return Be32(v.config + 4);
}

char PictureLetter(uint32_t flags) {
  switch (flags & MV_FRAME_PICTURE_MASK) {
    case MV_FRAME_PICTURE_I: return 'I';
    case MV_FRAME_PICTURE_B: return 'B';
    case MV_FRAME_PICTURE_P: return 'P';
    default: return 0;
  }
}

std::string ErrorText(int code) {
  char text[260] = {};
  // The entry point may be absent; the text then stays empty and the log line is still written.
  if (Ffmpeg().av_strerror) Ffmpeg().av_strerror(code, text, sizeof(text));
  return text;
}

// Holds the codec lock once more for the decompress side; leaving early releases it.
class SideLock {
 public:
  explicit SideLock(KQCriticalSection* cs) : cs_(cs) { kqOSEnterCriticalSection(cs_); }
  ~SideLock() { Leave(); }
  void Leave() {
    // held_ makes a second call harmless: Decompress leaves early by hand, and the destructor then
    // finds nothing to release.
    if (held_) kqOSLeaveCriticalSection(cs_);
    held_ = false;
  }

 private:
  KQCriticalSection* cs_;
  bool held_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Entry

uint32_t Ch264ffCodec::Convert(DFRAME* source, DFRAME* destination) {
  if (!source || !destination) return kCodecFail;
  // Anything thrown further down that derives from std::exception, such as a failed vector
  // allocation, becomes kCodecFail here and does not reach the host.
  try {
    // The later choice wins: the matrix guessed from the picture size, then 4 when the top factory
    // flag is set, then the number the host passes in the destination.
    uint32_t matrix = GetMatrixBySize(width_, height_, 4096);
    if (factory_flags_ & 0x80000000u) matrix = 4;
    // With this mark field2_offset carries a matrix number and not an offset. It has to be read
    // before Decompress, which overwrites both fields of the destination for a frame of two
    // fields.
    if (destination->field_flags == 0x6D747278u) matrix = destination->field2_offset;  // 'mtrx'
    // The width is rounded up to a multiple of 48 pixels, and 48 pixels take 128 bytes. 1920 stays
    // 1920 and gives 5120; 1280 becomes 1296 and gives 3456.
    const uint32_t pitch = static_cast<uint32_t>((uint64_t(width_ + 47) / 48) * 48 * 8 / 3);
    if (!av_ctx_) EnsureContext();
    first_field_offset_ = 0;
    // The second field starts one row below the first, so the two interleave in the host's
    // picture.
    second_field_offset_ = pitch;
    if (decompress_) return Decompress(source, destination, matrix, pitch);
    return Compress(source, destination, matrix, pitch);
  } catch (const std::exception& e) {
    ErrFmtOut(kKQLevelError, 0, 0, "ERROR(codecUh264f): %s\n", e.what());
    return kCodecFail;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Decoder set-up

int32_t Ch264ffCodec::OpenDecoder(const DFRAME* source) {
  const FfmpegEntryPoints& ff = Ffmpeg();
  // Results here are 0 for success, -23 when no decoder can be found or opened, and -1 when the
  // frame or the packet cannot be allocated.
  if (!av_ctx_ || !av_codec_) return -23;
  // 0x8000 is folded into 1, which later selects "ultrafast". On another opening the value 1 falls
  // into the branch below and gets the fast flag again; 0x10, 0x20 and 0x10000 go without it.
  if (item33_value_ == 0x8000) {
    item33_value_ = 1;
    av_ctx_->flags2 |= AV_CODEC_FLAG2_FAST;
  } else if (item33_value_ != 0x10 && item33_value_ != 0x20 && item33_value_ != 0x10000) {
    av_ctx_->flags2 |= AV_CODEC_FLAG2_FAST;
  }
  // The length is checked against the buffer before IsAnnexB reads the data, since OpenDecoder is
  // also reached by calls whose data is missing or oversized.
  const bool start_code = source->buffer && source->data_length <= source->buffer_size &&
                          IsAnnexB(source->buffer, source->data_length);
  const uint32_t box_type = FirstBoxType(priv_video_);
  auto set_extradata = [&](AVCodecContext* ctx) {
    // A header of 86 bytes or less has no configuration bytes behind it, the same limit
    // SendParameterSets uses for the smaller header.
    if (priv_video_.header_size <= 86) return;
    const bool avcc = In(fourcc_, kAvccCodes);
    const bool hvcc = In(fourcc_, kHvccCodes);
    // An avcC record is handed over whatever the frames look like. An hvcC record is handed over
    // only when the first access unit is not in start-code form.
    if ((avcc && box_type == Fcc("avcC")) || (hvcc && box_type == Fcc("hvcC") && !start_code)) {
      if (ctx->extradata) ff.av_free(ctx->extradata);
      const uint32_t box = Be32(priv_video_.config);
      // The box size counts its own 8-byte header, which is not part of the record: a size of 50
      // leaves 42 bytes, copied from config + 8. The cap keeps the copy inside the area, at most
      // 1016 bytes.
      const uint32_t payload = box >= 8 ? std::min(box, kConfigArea) - 8 : 0;
      // FFmpeg owns the extradata and frees it with the context, so it must come from FFmpeg's
      // allocator. The zeroed padding is there because its bit readers may read past the end.
      ctx->extradata = static_cast<uint8_t*>(ff.av_mallocz(payload + AV_INPUT_BUFFER_PADDING_SIZE));
      ctx->extradata_size = ctx->extradata ? static_cast<int>(payload) : 0;
      if (ctx->extradata) std::memcpy(ctx->extradata, priv_video_.config + 8, payload);
    }
    if (avcc || hvcc) ctx->active_thread_type = 3;
  };
  auto set_threads = [&](AVCodecContext* ctx, const AVCodec* codec) {
    // Zero lets FFmpeg choose the number of threads; HEVC gets a fixed 16.
    ctx->thread_count = fccIsHEVC(fourcc_) ? 16 : 0;
    if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) ctx->thread_type = FF_THREAD_FRAME;
    // Slice threading has the last word. A codec with both capabilities ends up with slices, and
    // one without slice threading runs on a single thread even if the line above chose frame
    // threading.
    if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS)
      ctx->thread_type = FF_THREAD_SLICE;
    else
      ctx->thread_count = 1;
  };
  set_extradata(av_ctx_);
  set_threads(av_ctx_, av_codec_);
  if (ff.avcodec_open2(av_ctx_, av_codec_, &av_options_) < 0) {
    // Once more without the configuration record, with the decoder the stream code names.
    ff.av_freep(&av_ctx_->extradata);
    // The size goes to 0 together with the freed pointer, or the next open would be told of bytes
    // that are gone.
    av_ctx_->extradata_size = 0;
    AVCodecID id = AV_CODEC_ID_H264;
    // The retry goes by the stream code, not by the code the codec was opened with. Codes that are
    // in neither test stay with H.264.
    if (In(stream_fourcc_, {Fcc("hev1"), 0x35363248, Fcc("dvh1"), Fcc("dvhe"), Fcc("hvc1"), Fcc("hvcA"),
                            Fcc("hvca"), Fcc("hvcr")}))
      id = AV_CODEC_ID_HEVC;
    else if (stream_fourcc_ == Fcc("av01"))
      id = AV_CODEC_ID_AV1;
    av_codec_ = ff.avcodec_find_decoder(id);
    if (!av_codec_) return -23;
    // The lookup keeps a low_delay value that is already in the options; "1" is added only when
    // there is none.
    if (id == AV_CODEC_ID_H264 && (fourcc_ == Fcc("I264") || stream_fourcc_ == Fcc("I264")) &&
        !ff.av_dict_get(av_options_, "low_delay", nullptr, 0))
      ff.av_dict_set(&av_options_, "low_delay", "1", 0);
    ff.avcodec_free_context(&av_ctx_);  // the failed context is not reused
    av_ctx_ = ff.avcodec_alloc_context3(av_codec_);
    if (!av_ctx_) return -23;
    // Thread settings live in the context and must be in place before the open, so each new
    // context gets them again.
    set_threads(av_ctx_, av_codec_);
    if (ff.avcodec_open2(av_ctx_, av_codec_, &av_options_) < 0) {
      // The last attempt is made only if the area held an avcC or hvcC box; otherwise the failure
      // is final.
      if (box_type != Fcc("avcC") && box_type != Fcc("hvcC")) return -23;
      ErrOut("\nReserved data rejected fcc %08X %s %d ", fourcc_, __FILE__, __LINE__);
      ff.avcodec_free_context(&av_ctx_);
      av_ctx_ = ff.avcodec_alloc_context3(av_codec_);
      if (!av_ctx_) return -23;
      set_threads(av_ctx_, av_codec_);
      if (ff.avcodec_open2(av_ctx_, av_codec_, &av_options_) < 0) return -23;
    }
  }
  if (av_ctx_->extradata)
    ErrOut("\nReserved data accepted size %d fcc %08X %s %d ", av_ctx_->extradata_size, fourcc_, __FILE__,
           __LINE__);
  const char* preset = "superfast";
  if (item33_value_ == 1) preset = "ultrafast";
  else if (item33_value_ == 0x10 || item33_value_ == 0x20) preset = "slow";
  else if (item33_value_ == 0x10000) preset = "fast";
  // The answer is not looked at: a codec without a "preset" option simply carries on.
  if (av_ctx_->priv_data) ff.av_opt_set(av_ctx_->priv_data, "preset", preset, 0);
  // A time base of zero, or one of more than 1000 whole seconds, is replaced by the duration of
  // one frame: a rate of 30000/1001 gives 1001/30000.
  if (av_ctx_->time_base.num == 0 || (av_ctx_->time_base.num > 1000 && av_ctx_->time_base.den == 1)) {
    av_ctx_->time_base = AVRational{static_cast<int>(rate_denominator_), static_cast<int>(rate_numerator_)};
    av_ctx_->ticks_per_frame = static_cast<int>(rate_denominator_);
  }
  // Decompress takes a non-null av_frame_ as the sign that the decoder is open, so it is allocated
  // only after a successful open. A failed open leaves it null, and the next call tries again.
  av_frame_ = ff.av_frame_alloc();
  if (!packet_) packet_ = ff.av_packet_alloc();
  if (!av_frame_ || !packet_) return -1;
  return 0;
}

void Ch264ffCodec::SendKeyPacket(const uint8_t* data, size_t size) {
  if (!size || !av_ctx_) return;
  // The copy exists for the zero bytes behind the data, which the decoder may read; packet->size
  // leaves them out.
  std::vector<uint8_t> copy(data, data + size);
  copy.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* packet = Ffmpeg().av_packet_alloc();
  if (!packet) return;
  // The packet only borrows the vector's memory and has no reference-counted buffer.
  // avcodec_send_packet therefore takes its own copy, and the vector may go when this method
  // returns.
  packet->data = copy.data();
  packet->size = static_cast<int>(size);
  packet->flags = AV_PKT_FLAG_KEY;
  packet->pts = packet->dts = 0;
  Ffmpeg().avcodec_send_packet(av_ctx_, packet);  // its answer does not matter: the sets are re-sent
  Ffmpeg().av_packet_free(&packet);
}

// Sends the configuration area's parameter sets as Annex B packets. Every length is checked against what
// remains of its box, and nothing is read outside the 1024-byte area.
void Ch264ffCodec::SendParameterSets() {
  const uint32_t header = priv_video_.header_size;
  // The area starts after 86 bytes in the smaller header layout and after 44 in the larger. A
  // header size of 130 gives an extent of 44 bytes; 1066 gives 1022.
  const uint32_t limit = header < 1066 ? 86 : 44;
  if (header <= limit || header >= limit + kConfigArea) return;
  const uint32_t first = FirstBoxType(priv_video_);
  if (first != Fcc("avcC") && first != Fcc("hvcC")) return;
  const uint8_t* area = priv_video_.config;
  const uint32_t extent = std::min(header - limit, kConfigArea);
  uint32_t offset = 0;
  while (offset + 8 <= extent) {
    const uint32_t size = Be32(area + offset);
    if (size == 0) {
      // Zero filler is passed one byte at a time, because the next box need not start at a
      // multiple of four. The offset grows on each pass, so the walk ends.
      ++offset;
      continue;
    }
    if (size < 8 || size > extent - offset) break;  // a box that runs past the area ends the walk
    const uint32_t type = Be32(area + offset + 4);
    const uint8_t* payload = area + offset + 8;
    const uint32_t length = size - 8;
    if (type == Fcc("avcC")) {
      std::vector<uint8_t> au;
      static const uint8_t kStart[4] = {0, 0, 0, 1};
      au.insert(au.end(), kStart, kStart + 4);
      // Index 6 is the length of the first SPS in the avcC payload; the count sits in the low five
      // bits of byte 5. If no SPS is taken, the scan for further sets starts here.
      uint32_t i = 6;
      // More than 8 bytes are needed so that bytes 6 and 7 exist and length - 8 below cannot wrap.
      if (length > 8 && (payload[5] & 0x1F) != 0) {
        const uint32_t sps = (uint32_t(payload[6]) << 8) | payload[7];
        if (sps <= length - 8) {
          au.insert(au.end(), payload + 8, payload + 8 + sps);
          // i now stands on the PPS count, one byte before the first PPS length. With an SPS of 25
          // bytes i is 33, the length is at 34 and 35, and the PPS itself starts at 36.
          i = 8 + sps;
        }
      }
      // The PPS (and any further SPS): a 16-bit length before a unit of type 8 or 2 (0x68, 0x62 ...).
      while (i + 3 < length) {
        const uint32_t l = (uint32_t(payload[i + 1]) << 8) | payload[i + 2];
        const int kind = payload[i + 3] & 0x0F;
        // The loop condition guarantees i + 3 < length, so the subtraction cannot wrap and the
        // unit is known to fit before it is copied.
        if (l > 0 && l <= length - (i + 3) && (kind == 8 || kind == 2)) {
          au.insert(au.end(), kStart, kStart + 4);
          au.insert(au.end(), payload + i + 3, payload + i + 3 + l);
          i += 3 + l;
        } else {
          ++i;
        }
      }
      // Four bytes are just the first start code with no set behind it.
      if (au.size() > 4) SendKeyPacket(au.data(), au.size());
      break;  // an avcC first box: only that box
    } else if (type == Fcc("hvcC") || type == Fcc("colr")) {
      // The decoder has the hvcC as extradata; colour boxes are not for it.
    } else {
      SendKeyPacket(area, extent);
    }
    if (first == Fcc("avcC")) break;
    offset += size;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Decompress side

uint32_t Ch264ffCodec::Decompress(DFRAME* s, DFRAME* d, uint32_t matrix, uint32_t pitch) {
  // One call feeds at most one access unit and takes out at most one picture. The decoder
  // reorders, so that picture may belong to an earlier packet; the labelling near the end works
  // out which. Without a picture d->data_length stays 0 and the result can still be 0.
  const FfmpegEntryPoints& ff = Ffmpeg();
  if (frame_counter_ < 5) {
    LogDecodedAccessUnit(this, s, 3);
    ++frame_counter_;
  }
  // The picture types fed since the last I picture.
  auto note_type = [&](char letter) {
    if (!letter) return;
    size_t len = strnlen(reinterpret_cast<const char*>(open_state_), sizeof(open_state_));
    if (letter == 'I') {
      if (open_state_length_ != len) open_state_length_ = static_cast<uint32_t>(len);
      std::memset(open_state_, 0, sizeof(open_state_));
      // The last byte is never written, so the text keeps its terminator.
      open_state_[0] = 'I';
    } else if (len + 1 < sizeof(open_state_)) {
      open_state_[len] = static_cast<uint8_t>(letter);
    }
  };
  if (strnlen(reinterpret_cast<const char*>(open_state_), sizeof(open_state_)) > 256) {
    open_state_length_ = 257;
    std::memset(open_state_, 0, sizeof(open_state_));
  }
  note_type(PictureLetter(s->flags));
  if (s->field_flags & kField2TypeGiven) note_type(PictureLetter(s->field2_type));

  // A null buffer, a length of 0 and a length beyond the buffer all count as no data. Such a call
  // drains the decoder and never reads the buffer.
  const bool has_data = s->buffer && s->data_length > 0 && s->data_length <= s->buffer_size;
  if ((s->field_flags & kBothFields) == kBothFields && has_data) {
    // A frame of two separately coded fields: the second field's offset must lie inside the data.
    if (s->field2_offset == 0 || s->field2_offset >= s->data_length) return kCodecFail;
    d->field_flags = s->field_flags;
    d->field2_offset = s->field2_offset;
    d->field2_type = s->field2_type;
    field_mode_ = true;
    return DecompressFields(s, d, matrix, pitch);
  }
  // Once a frame of two fields has been seen, calls without data also go to the field path, so its
  // remaining pictures are drained there. Both field calls are made before SideLock is taken.
  if (field_mode_ && !has_data) return DecompressFields(s, d, matrix, pitch);
  d->data_length = 0;
  SideLock lock(&lock_);

  if (!av_frame_) {
    const int32_t opened = OpenDecoder(s);
    // The negative code travels in the unsigned result: -23 becomes 0xFFFFFFE9.
    if (opened != 0) return static_cast<uint32_t>(opened);
  }
  if (s->flags2 & MV_FRAME2_SKIP) {
    lock.Leave();
    // The skipped frame is not fed, but its number is recorded; otherwise the next frame would
    // look like a jump and flush the decoder.
    last_frame_number_ = static_cast<int32_t>(s->header.frame_number);
    last_timecode_frame_ = s->header.timecode_frame;
    return 0;
  }
  // 'I264' is opened as 'avc1' (the stream code keeps the name): its parameter sets go before every packet.
  bool force_sets = fourcc_ == Fcc("I264") || stream_fourcc_ == Fcc("I264");
  // After frame 10, frame 11 carries on, while 15 or a repeated 10 counts as a jump. The decoder's
  // reference pictures no longer fit then, so it is flushed and gets its parameter sets again.
  // File type 205 is spared the flush, but waiting captions are dropped in either case.
  if (has_data && static_cast<int32_t>(s->header.frame_number) != last_frame_number_ + 1) {
    if (file_type_ != 205) {
      if (frames_in_codec_)
        ErrOut("Flush x264/265 %d - %d (%d %d)", static_cast<int>(s->header.frame_number), last_frame_number_ + 1,
               static_cast<int>(last_timecode_frame_), static_cast<int>(s->header.timecode_frame));
      FlushFfmpegDecoder();
      frames_in_codec_ = 0;
      // A flush also ends draining, so the next call without data has to send the null packet
      // again.
      drain_sent_ = false;
      force_sets = true;
    }
    if (caption_list_)
      while (void* record = d_ListRemoveHead(caption_list_)) std::free(record);
  }
  if (force_sets) SendParameterSets();

  // The packet, in a buffer of the codec's own: the host's bytes stay as they are.
  uint32_t length = has_data ? s->data_length : 0;
  // assign zeroes the whole buffer, so the padding behind the data is clean even when the previous
  // packet was longer. The buffer is a member because pkt->data points into it until the end of
  // the call.
  packet_buffer_.assign(length + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (length) std::memcpy(packet_buffer_.data(), s->buffer, length);
  // Lengths that do not add up to the data (start codes already) leave the bytes as they are.
  if (length && !is_hevc_ && In(fourcc_, kLengthPrefixed)) mvps::LengthsToStartCodes(packet_buffer_.data(), length);
  sps_seen_ = false;
  // Only the first unit is looked at, and only behind a four-byte start code: byte 4 is then the
  // unit header (0x67 & 0x1F is 7, an SPS) and byte 5 the profile. 00 00 00 01 67 64 has profile
  // 100 and is taken as 4:2:0; 122 is not. Other profiles leave is_chroma420_ as it was.
  if (length > 5 && BeginsWithStartCode(packet_buffer_.data(), length) && packet_buffer_[2] == 0 &&
      (packet_buffer_[4] & 0x1F) == 7) {
    const int profile = packet_buffer_[5];
    if (profile == 44 || profile == 122 || profile == 144 || profile == 244) {
      is_chroma420_ = false;
      sps_seen_ = true;
    } else if (profile == 66 || profile == 77 || profile == 88 || profile == 100 || profile == 110) {
      is_chroma420_ = true;
      sps_seen_ = true;
    }
  }

  // Time stamps.
  AVPacket* pkt = packet_;
  ff.av_packet_unref(pkt);
  // Without a stored duration it is worked out from the rate: 1001 * 1000 / 30000 is about 33.37
  // ms. The 1 stands in for a zero numerator to avoid dividing by zero.
  const double duration_ms = frame_duration_ms_ > 0 ? frame_duration_ms_
                                                    : double(rate_denominator_) * 1000.0 / double(rate_numerator_ ? rate_numerator_ : 1);
  const bool delay_valid = (s->field_flags & kReorderDelayValid) != 0;
  // Counted in frames. Without the valid flag it is 0, and the decoding stamp equals the
  // presentation stamp.
  const int64_t delay = delay_valid ? static_cast<int64_t>(static_cast<uint32_t>(s->reorder_delay)) : 0;
  const uint32_t scale = priv_video_.rate_denominator ? priv_video_.rate_denominator : uint32_t(rate_denominator_);
  const uint32_t rate = priv_video_.rate_numerator ? priv_video_.rate_numerator : rate_numerator_;
  // Remembers which unit the packet was stamped in, because the picture's stamp comes back in that
  // unit and is read accordingly during labelling.
  enum { kByPresentation, kByTimecode, kByMilliseconds, kByFrame, kDrain } stamping;
  if (length) {
    pkt->data = packet_buffer_.data();
    pkt->size = static_cast<int>(length);
    if (s->flags & MV_FRAME_TIME_VALID) {
      stamping = kByPresentation;
      // presentation_time counts in 1/45000 s, so doubling it gives 90 kHz ticks: 1500 becomes
      // 3000. A delay of 2 frames at 40 ms sets dts back by 2 * 40 * 90 = 7200.
      pkt->pts = 2 * int64_t(s->presentation_time);
      pkt->dts = delay_valid ? pkt->pts - static_cast<int64_t>(double(delay) * duration_ms * 90) : pkt->pts;
      pkt->time_base = AVRational{1, 90000};
      pkt->duration = static_cast<int64_t>(duration_ms * 90);
    } else if (file_type_ == 205) {
      stamping = kByTimecode;
      // The difference is taken as a signed 32-bit number, so a timecode before the first one
      // gives a small negative stamp and not a huge positive one.
      pkt->pts = int64_t(int32_t(s->header.timecode_frame - first_timecode_frame_));
      pkt->dts = pkt->pts - delay;
      pkt->time_base = AVRational{static_cast<int>(scale), static_cast<int>(rate)};
      pkt->duration = scale;
    } else if (s->presentation_time != 0 && s->presentation_time != 0xFFFFFFFFu) {
      // Zero and 0xFFFFFFFF both mean that the host gave no time; the frame number then serves as
      // the stamp.
      stamping = kByMilliseconds;
      pkt->pts = s->presentation_time;
      pkt->dts = pkt->pts - static_cast<int64_t>(double(delay) * duration_ms);
      pkt->time_base = AVRational{1, 1000};
      pkt->duration = static_cast<int64_t>(duration_ms);
    } else {
      stamping = kByFrame;
      pkt->pts = int64_t(s->header.frame_number);
      pkt->dts = pkt->pts - delay;
      pkt->time_base = AVRational{static_cast<int>(scale), static_cast<int>(rate)};
      pkt->duration = 1;
    }
    const char letter = PictureLetter(s->flags);
    if (letter == 'I' || letter == 0) pkt->flags |= AV_PKT_FLAG_KEY;
  } else {
    // Draining: the last packet's stamps, one frame on.
    stamping = kDrain;
    SavedPacket& last = last_packet_;
    // The denominator tells which unit the last packet used, and the stamps move on by one frame
    // in that unit. At 40 ms this step is 3600 ticks, and the presentation time written back into
    // the source grows by 1800.
    if (last.time_base.den == 90000) {
      const int64_t step = static_cast<int64_t>(duration_ms / 1000.0 * 90000);
      last.pts += step;
      last.dts += step;
      s->presentation_time = static_cast<uint32_t>(last.pts >> 1);
      s->flags |= MV_FRAME_TIME_VALID;
    } else if (last.time_base.den == 1000) {
      last.pts += static_cast<int64_t>(duration_ms);
      last.dts += static_cast<int64_t>(duration_ms);
    } else if (last.time_base.den != 0 && uint32_t(last.time_base.den) == rate) {
      last.pts += last.duration ? last.duration : 1;
      last.dts += last.duration ? last.duration : 1;
    }
    pkt->data = nullptr;
    pkt->size = 0;
    pkt->pts = last.pts;
    pkt->dts = last.dts;
    pkt->time_base = last.time_base;
  }

  // Send and receive.
  int sent = 0;
  uint32_t bytes_sent = 0;
  if (!length) {
    // The null packet puts the decoder into draining and is needed only once; later empty calls
    // just collect the remaining pictures.
    if (!drain_sent_) {
      sent = ff.avcodec_send_packet(av_ctx_, nullptr);
      if (sent == 0 || sent == AVERROR_EOF) drain_sent_ = true;
    }
  } else {
    drain_sent_ = false;
    sent = ff.avcodec_send_packet(av_ctx_, pkt);
    // EAGAIN is no error here: the decoder wants a picture taken out first, and the packet is
    // offered again after the receive below.
    if (sent < 0 && sent != AVERROR(EAGAIN) && FfmpegDebugOutLevel() > 0) {
      if (sent == AVERROR_EOF) {
        ErrOut("\n###Frame %s 0x%08X %d Vitc %d", ErrorText(sent).c_str(), static_cast<uint32_t>(sent),
               static_cast<int>(s->header.frame_number), static_cast<int>(s->header.timecode_frame));
      } else {
        ErrOut("\n###Unable to decode send 1 pkt.size=%d pkt.flags=%d pkt.pts=%d ret=0x%08X", pkt->size, pkt->flags,
               static_cast<int>(pkt->pts / 2), static_cast<uint32_t>(sent));
        ErrOut("\n###Send-Frame- %s Frame %d Vitc %d", ErrorText(sent).c_str(), static_cast<int>(s->header.frame_number),
               static_cast<int>(s->header.timecode_frame));
        LogDecodedAccessUnit(this, s, 2);
      }
    }
    if (sent >= 0) {
      bytes_sent = length;
      // frames_in_codec_ counts accepted packets whose pictures have not come out yet.
      ++frames_in_codec_;
    }
  }
  const int received = ff.avcodec_receive_frame(av_ctx_, av_frame_);
  // EAGAIN (more input needed) and end of stream are ordinary answers and are not logged.
  bool picture = received >= 0;
  if (!picture) {
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF && FfmpegDebugOutLevel() > 0)
      ErrOut("\n###Frame- %s 0x%08X Frame %d Vitc %d in codec %d %s %d %s %d", ErrorText(received).c_str(),
             static_cast<uint32_t>(received), static_cast<int>(s->header.frame_number),
             static_cast<int>(s->header.timecode_frame), static_cast<int>(frames_in_codec_), "frame not finished",
             static_cast<int>(s->data_length), __FILE__, __LINE__);
    // An empty call that yields no picture has nothing to convert or label; it notes the frame
    // number and leaves through the tail.
    if (!length) {
      d->data_length = 0;
      last_frame_number_ = static_cast<int32_t>(s->header.frame_number);
      last_timecode_frame_ = s->header.timecode_frame;
      lock.Leave();
      goto tail;
    }
  } else {
    if (sent == AVERROR(EAGAIN)) {
      // Taking out a picture has made room, so the packet refused above is sent again; without
      // this the access unit would be lost.
      const int again = length ? ff.avcodec_send_packet(av_ctx_, pkt) : ff.avcodec_send_packet(av_ctx_, nullptr);
      if (!length && (again == 0 || again == AVERROR_EOF)) drain_sent_ = true;
      if (again >= 0 && length) {
        bytes_sent = length;
        ++frames_in_codec_;
      } else if (again < 0 && FfmpegDebugOutLevel() > 0) {
        ErrOut("\n###Unable to second send field 1 pkt.size=%d pkt.flags=%d pkt.pts2=%d ret=0x%08X ret2=0x%08X",
               pkt->size, pkt->flags, static_cast<int>(pkt->pts / 2), static_cast<uint32_t>(received),
               static_cast<uint32_t>(again));
      }
    }
    const bool usable = !(av_frame_->flags & AV_FRAME_FLAG_CORRUPT) && av_frame_->data[0];
    if (bytes_sent == 0 && length) {
      // The packet was refused; its picture (if one came) cannot be placed.
      if (usable) {
        LogEncodedPacket(this, pkt);
        last_frame_number_ = -1;
      }
      picture = false;
    }
    if (picture && !usable) {
      if (FfmpegDebugOutLevel() > 0)
        ErrOut("\n###Error Corrupt flag (bytes 0x%08X) on frame %d %d [%s %s %d] %s %d", bytes_sent,
               static_cast<int>(s->header.frame_number), static_cast<int>(s->header.timecode_frame),
               " field 1 finished", "field 2 not finished", static_cast<int>(d->data_length), __FILE__, __LINE__);
      LogEncodedPacket(this, pkt);
      picture = false;
      // The damaged picture has still left the decoder, so it is counted out. The test keeps the
      // counter from going below zero.
      if (frames_in_codec_) --frames_in_codec_;
    }
  }

  {
    // The braces around this part let goto tail jump past the initialised locals inside them,
    // which C++ does not allow within one scope.
    d->data_length = 0;
    // Colour data and the conversion in Translate run without this hold on the lock.
    lock.Leave();
    uint32_t result = 0;
    // HDR side data: kept for every later picture.
    if (picture) {
      for (int i = 0; i < av_frame_->nb_side_data; ++i) {
        const AVFrameSideData* sd = av_frame_->side_data[i];
        // The size test keeps memcpy inside the side data should the structure there be smaller
        // than the one compiled in.
        if (sd->type == AV_FRAME_DATA_MASTERING_DISPLAY_METADATA && sd->size >= sizeof(AVMasteringDisplayMetadata)) {
          std::memcpy(&mastering_display_, sd->data, sizeof(mastering_display_));
          has_mastering_display_ = true;
        } else if (sd->type == AV_FRAME_DATA_CONTENT_LIGHT_LEVEL && sd->size >= sizeof(AVContentLightMetadata)) {
          std::memcpy(&content_light_, sd->data, sizeof(content_light_));
          has_content_light_ = true;
        }
      }
    }
    DFRAME_COLOUR& colour = d->header.colour;
    // The members outlive the picture that brought them, so the fields below are filled in on each
    // call after that, even one without a picture.
    if (has_mastering_display_ || has_content_light_) {
      // The range word travels with flag bit 0 through the conversion wrapper, and the HDR mark with
      // flag bit 28: both are set with it.
      colour.flags |= MV_COLOUR_FLAG_HDR;
      const int range = FfmpegColourCode(av_ctx_->color_range);
      if (range != AVCOL_RANGE_UNSPECIFIED) {
        colour.flags |= MV_COLOUR_FLAG_BIT0;
        if (range == AVCOL_RANGE_JPEG) colour.range |= 1;
      }
    }
    if (has_mastering_display_) {
      const int primaries = FfmpegColourCode(av_ctx_->color_primaries), trc = FfmpegColourCode(av_ctx_->color_trc),
                matrix = FfmpegColourCode(av_ctx_->colorspace);
      colour.range |= MV_COLOUR_FLAG_HDR;
      // Unspecified codes leave the destination's field and its flag bit alone, so a value the
      // host already has there survives.
      if (trc != AVCOL_TRC_UNSPECIFIED) {
        colour.transfer = colour.hdr_transfer = uint32_t(trc);
        colour.flags |= MV_COLOUR_TRANSFER | MV_COLOUR_HDR_TRANSFER;
      }
      if (primaries != AVCOL_PRI_UNSPECIFIED) {
        colour.primaries = uint32_t(primaries);
        colour.flags |= MV_COLOUR_PRIMARIES;
      }
      if (matrix != AVCOL_SPC_UNSPECIFIED) {
        colour.matrix = uint32_t(matrix);
        colour.flags |= MV_COLOUR_MATRIX;
      }
      priv_video_.reserved3[1] = uint32_t(primaries);  // 1412
      priv_video_.reserved3[2] = uint32_t(trc);        // 1416
      priv_video_.reserved3[3] = uint32_t(matrix);     // 1420
      // Turns a rational into a double, with 0.0 for a zero denominator: 13250/50000 becomes
      // 0.265.
      auto q = [](AVRational r) { return r.den ? double(r.num) / double(r.den) : 0.0; };
      if (mastering_display_.has_primaries) {
        colour.flags |= 0x1E0;
        // The array holds x, y pairs: red, green and blue in 0 to 5, the white point in 6 and 7.
        for (int c = 0; c < 3; ++c) {
          colour.display_primaries[2 * c] = q(mastering_display_.display_primaries[c][0]);
          colour.display_primaries[2 * c + 1] = q(mastering_display_.display_primaries[c][1]);
        }
        colour.display_primaries[6] = q(mastering_display_.white_point[0]);
        colour.display_primaries[7] = q(mastering_display_.white_point[1]);
      }
      if (mastering_display_.has_luminance) {
        colour.flags |= 0xC00;
        colour.max_luminance = q(mastering_display_.max_luminance);
        colour.min_luminance = q(mastering_display_.min_luminance);
      }
    }
    if (has_content_light_) {
      colour.range |= MV_COLOUR_FLAG_HDR;
      colour.flags |= 0x3000;
      colour.max_cll = content_light_.MaxCLL;
      colour.max_fall = content_light_.MaxFALL;
    }

    if (!picture) {
      if (frames_in_codec_ && d->data_length == 0) LogDecodedAccessUnit(this, s, 1);
      // More than 256 packets are waiting and still no picture came: the decoder is emptied and
      // the call reports -8. last_frame_number_ is not updated on this way out, so the following
      // frame counts as a jump.
      if (frames_in_codec_ > 256) {
        ErrOut("Ch264fCodec::Convert Flush Codec No frame at #%d Frames in codec %d bytes %d field2: %d %d",
               static_cast<int>(s->header.frame_number), static_cast<int>(frames_in_codec_),
               static_cast<int>(s->data_length), 0, 0);
        FlushFfmpegDecoder();
        frames_in_codec_ = 0;
        drain_sent_ = false;
        return 0xFFFFFFF8u;
      }
    } else if (s->flags & MV_FRAME_DECODE_ONLY) {
      if (FfmpegDebugOutLevel() > 0) ErrOut("ffMpeg skip frame no translate.");
      // The picture was needed only inside the decoder. It is counted out but not converted, and
      // d->data_length stays 0.
      if (frames_in_codec_) --frames_in_codec_;
    } else {
      if (frames_in_codec_) --frames_in_codec_;
      result = Translate(av_frame_, d, matrix, pitch);
      // Labelling: the picture belongs to the packet sent that many frames earlier.
      int64_t pts = av_frame_->pts;
      // Without a stamp the picture cannot be matched to a packet, and the destination's numbers
      // are left as they are.
      if (pts != AV_NOPTS_VALUE) {
        pts &= (int64_t(1) << 33) - 1;
        uint32_t lag = 0;
        switch (stamping) {
          case kByPresentation:
            if (pts != 2 * int64_t(s->presentation_time)) {
              // At 25 frames a second a frame is 1000 / 25 * 90 = 3600 ticks. If the packet's
              // doubled time is 18000 and the picture's stamp 10800, the lag is 7200 / 3600 = 2
              // frames, and the picture's own time is 5400.
              const uint64_t frame_ticks = static_cast<uint64_t>(1000.0 / (double(rate_numerator_) / double(rate_denominator_)) * 90);
              if (frame_ticks) lag = static_cast<uint32_t>((uint64_t(2 * int64_t(s->presentation_time)) - uint64_t(pts)) / frame_ticks);
            }
            d->presentation_time = static_cast<uint32_t>(pts >> 1);
            break;
          case kByMilliseconds:
            // lag stays 0 for this unit, so the numbers are those of the current source frame and
            // only the time is the picture's own.
            d->presentation_time = static_cast<uint32_t>(pts);
            break;
          case kByTimecode:
          case kByFrame:
          case kDrain:
            // For stamps that count frames the difference is the lag: packet 12 and picture 10
            // give 2. A picture one ahead wraps to 0xFFFFFFFF, and subtracting that below adds one
            // again in 32-bit arithmetic.
            if (pts != pkt->pts) lag = static_cast<uint32_t>(pkt->pts - pts);
            break;
        }
        d->header.frame_number = s->header.frame_number - lag;
        d->header.frame_word = s->header.frame_word - lag;
        d->header.timecode_frame = s->header.timecode_frame - lag;
      }
    }
    // This is the number of the frame fed, not of the picture that came out; the jump test
    // compares input with input.
    last_frame_number_ = static_cast<int32_t>(s->header.frame_number);
    last_timecode_frame_ = s->header.timecode_frame;

    if (av_frame_) {
      if (s->header.caption_length == 0) ExtractCaptions(this, s);
      av_frame_->pkt_dts = 0;
      av_frame_->decode_error_flags = 0;
      av_frame_->flags = 0;
    }
    if (length) {
      // Kept for draining, which has no stamps of its own and counts on from these. An empty call
      // has already moved last_packet_ forward itself and must not overwrite it.
      last_packet_.pts = pkt->pts;
      last_packet_.dts = pkt->dts;
      last_packet_.duration = pkt->duration;
      last_packet_.time_base = pkt->time_base;
      last_packet_.flags = pkt->flags;
    }
    // The bytes belong to packet_buffer_; the packet only lets go of its pointer.
    pkt->data = nullptr;
    pkt->size = 0;
    ff.av_packet_unref(pkt);
    // Captions waiting for output go with the first picture that has none of its own.
    if (d->header.caption_length == 0 && d->data_length && caption_list_) {
      // One record goes out with each picture. It has been unlinked from the list, so it is freed
      // here after the copy.
      if (auto* record = static_cast<uint8_t*>(d_ListRemoveHead(caption_list_))) {
        uint32_t len = 0, kind = 0;
        std::memcpy(&len, record + 280, 4);
        std::memcpy(&kind, record + 284, 4);
        // The text lies at offset 24 and the length at 280, so 256 bytes are all a record can
        // hold.
        len = std::min<uint32_t>(len, 256);
        d->header.caption_kind = kind;
        d->header.caption_length = len;
        std::memcpy(d->header.caption, record + 24, len);
        std::free(record);
        ++caption_counter_;
      }
    }
    d->flags = (d->flags | 0x20000u) & ~0x10000u;
    return result;
  }

tail:
  // Only the empty call without a picture arrives here. The frame is cleaned up as above, but
  // there are no stamps to save and no picture for a waiting caption.
  if (av_frame_) {
    if (s->header.caption_length == 0) ExtractCaptions(this, s);
    av_frame_->pkt_dts = 0;
    av_frame_->decode_error_flags = 0;
    av_frame_->flags = 0;
  }
  ff.av_packet_unref(pkt);
  d->flags = (d->flags | 0x20000u) & ~0x10000u;
  return 0;
}
