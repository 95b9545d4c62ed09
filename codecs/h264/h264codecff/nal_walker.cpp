/*
 * Describes compressed H.264 and HEVC data as diagnostic log lines and parses HEVC parameter sets
 * on the way. LogDecodedAccessUnit walks a source frame and LogEncodedPacket walks a packet; both
 * take Annex B units one by one, add a name and a length for each to a Line, log it and return the
 * number of units. They share the caller's StreamParameterSets: the frame walk keeps the first set
 * of each type it can read, while the packet walk replaces the SPS and PPS with each one it reads.
 * An SPS has to be known before a picture-timing SEI can be read by its real layout. With logging
 * off nothing is parsed either.
 */
#include "codecs/h264/h264codecff/nal_walker.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/log.h"
#include "platform/paramsets/bitstream.h"
#include "platform/paramsets/hevc_sets.h"
#include "platform/paramsets/nal_scan.h"
#include "platform/paramsets/side_units.h"

namespace mvh264 {

namespace {

constexpr size_t kLineBytes = 4096;
constexpr int kHevcVps = 32, kHevcSps = 33, kHevcPps = 34, kHevcPrefixSei = 39;
constexpr uint32_t kSeiPictureTiming = 1, kSeiUserDataRegistered = 4, kSeiActiveParameterSets = 129,
                   kSeiTimeCode = 136;

// One log line in a fixed buffer: what does not fit is cut, as a formatted C buffer of this size cuts it.
class Line {
 public:
  // The first byte alone is set; that already makes a valid empty string, and clearing 4096 bytes
  // per line is avoided.
  Line() { text_[0] = 0; }
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // There must be room for at least one character and the terminator; once the line holds 4095
    // characters, further text is dropped.
    if (length_ + 1 >= kLineBytes) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + length_, kLineBytes - length_, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, not what it wrote. With 4090 characters held and 20
    // more asked for, 5 are written and the sum of 4110 is cut to 4095, so the next write stays
    // inside the buffer.
    length_ = std::min(length_ + size_t(n), kLineBytes - 1);
  }
  void Log() const { ErrOut("%s", text_); }
  void Clear() {
    length_ = 0;
    text_[0] = 0;
  }
  const char* Text() const { return text_; }

 private:
  char text_[kLineBytes];
  size_t length_ = 0;
};

// Indexed directly by nal_unit_type, so the order of the entries is their meaning; AddName checks
// the range first.
const char* const kH264Names[22] = {
    "-UNSPECIFIED", "-SLICE",  "-DPA",          "-DPB",         "-DPC",        "-IDR_SLICE",
    "-SEI",         "-SPS",    "-PPS",          "-AUD",         "-END_SEQUENCE", "-END_STREAM",
    "-FILLER_DATA", "-SPS_EXT", "-PREFIX",      "-SPS",         "-DPS",        "-RESERVED17",
    "-RESERVED18",  "-AUXILIARY_SLICE", "XTEN_SLICE", "-DEPTH_EXTEN_SLICE"};

// Returns null for a type without a text, which tells AddName to print the number.
const char* HevcName(int type) {
  switch (type) {
    case 0: return "-TRAIL_N";
    case 1:
    case 2: return "-TSA_N";
    case 3: return "-TSA_R";
    case 4: return "-STSA_N";
    case 5: return "-STSA_R";
    case 6: return "-RADL_N";
    case 7: return "-RADL_R";
    case 8: return "-RASL_N";
    case 9: return "-RASL_R";
    case 16: return "-BLA_W_LP";
    case 17: return "-BLA_W_RADL";
    case 18: return "-BLA_N_LP";
    case 19: return "-IDR_W_RADL";
    case 20: return "-IDR_N_LP";
    case 21: return "-cra nut";
    case 32: return "-VPS";
    case 33: return "-SPS";
    case 34: return "-PPS";
    case 35: return "-AUD";
    case 36: return "-EOS_NUT";
    case 37: return "-EOB_NUT";
    case 38: return "-FD_NUT";
    case 39: return "-HEVC_NAL_SEI_PREFIX";
    case 40: return "-SEI_SUFFIX";
    default: return nullptr;
  }
}

// Unnamed types appear in hexadecimal, with 8 digits for HEVC and 2 for H.264: HEVC type 41 gives
// "-00000029", H.264 type 24 gives "-18".
void AddName(Line* line, bool hevc, int type) {
  if (hevc) {
    if (const char* n = HevcName(type)) line->Add("%s", n);
    else line->Add("-%08X", type);
  } else if (type >= 0 && type < 22) {
    line->Add("%s", kH264Names[type]);
  } else {
    line->Add("-%02X", type);
  }
}

// Beyond the plain fields 1 and 2, values 11 and 12 are fields paired with the next one, so they
// come first, and 9 and 10 are paired with the previous one, so they come second. Everything else,
// whole frames included, returns null.
const char* FieldText(uint32_t picStruct) {
  switch (picStruct) {
    case 1:
    case 11:
    case 12: return "-SEI_PICTURE_TIMING 1st field ";
    case 2:
    case 9:
    case 10: return "-SEI_PICTURE_TIMING 2nd field ";
    default: return nullptr;
  }
}

// The picture-timing text. With an SPS, the fields it announces are read (pic_struct only when it
// carries frame-field information).
void AddPictureTiming(Line* line, const uint8_t* nal, size_t length, const uint8_t* payload, size_t size,
                      const mvps::HevcSps* sps) {
  // Without an SPS the layout is unknown, and the top four bits are taken as pic_struct, as if
  // frame-field information were present: a first byte of 0x10 gives 1, a first field. An empty
  // payload counts as 0.
  if (!sps) {
    const uint32_t picStruct = size ? payload[0] >> 4 : 0;
    if (const char* t = FieldText(picStruct)) line->Add("%s", t);
    else line->Add("-SEI_PICTURE_TIMING unknown field 0x%01X", picStruct);
    return;
  }
  const mvps::HevcTimingLayout layout = mvps::HevcTimingLayoutOf(*sps);
  mvps::BitReader r(payload, size);
  uint32_t picStruct = 0;
  if (layout.frameFieldInfo) {
    picStruct = r.Bits(4);
    r.Bits(2);  // source_scan_type
    r.Bits(1);  // duplicate_flag
  }
  // The delays are not used, but reading them shows whether the payload is as long as the SPS
  // says; if it is too short, pic_struct is discarded below and reported as unknown.
  if (layout.cpbDpbDelays) {
    r.Bits(layout.auCpbRemovalDelayLength);
    r.Bits(layout.dpbOutputDelayLength);
  }
  if (r.Failed()) picStruct = 0;
  if (const char* t = FieldText(picStruct)) {
    line->Add("%s", t);
  } else {
    // The first unit bytes go into the log to help with an unknown value; a unit shorter than five
    // bytes is padded with zeros.
    uint8_t b[5] = {};
    for (size_t i = 0; i < 5 && i < length; ++i) b[i] = nal[i];
    line->Add("-SEI_PICTURE_TIMING unknown field 0x%02X [0x%02X 0x%02X 0x%02X 0x%02X 0x%02X]", picStruct, b[0], b[1],
              b[2], b[3], b[4]);
  }
}

void AddTimeCode(Line* line, const uint8_t* payload, size_t size) {
  std::string text;
  // When no time code can be read nothing is added, and the unit shows up in the line just by its
  // length.
  if (FormatTimeCode(payload, size, &text)) line->Add(" SEI_Timecode %s", text.c_str());
}

void AddActiveParameterSets(Line* line, const uint8_t* payload, size_t size) {
  mvps::BitReader r(payload, size);
  r.Bits(4);  // active_video_parameter_set_id
  r.Bits(1);  // self_contained_cvs_flag
  r.Bits(1);  // no_parameter_set_update_flag
  const uint32_t countMinus1 = r.Ue();
  const uint32_t id = r.Ue();
  const int count = int(countMinus1 + 1);
  // num_sps_ids_minus1 lies in 0..15, the SPS ids in 0..15.
  if (countMinus1 >= 16) line->Add("-SEI_ACTIVE_PARAMETER_SETS Illegal value %d available %d active", count, int(id));
  else if (id >= 16) line->Add("-SEI_ACTIVE_PARAMETER_SETS %d available Illegal value %d active", count, int(id));
  else line->Add("-SEI_ACTIVE_PARAMETER_SETS %d available %d active", count, int(id));
}

// The decoder side reads picture timing through the SPS; the encoder side uses the short form and
// also spells out active parameter sets.
enum class Side { kDecoder, kEncoder };

// The text of an HEVC prefix SEI unit, by the type of its first message.
void AddPrefixSei(Line* line, const uint8_t* nal, size_t length, const mvps::HevcSps* sps, Side side) {
  std::vector<uint8_t> rbsp;
  // The 2 skips the two-byte HEVC unit header. Message offsets refer to rbsp, so that vector must
  // live as long as payload is in use. Further messages in the same unit do not show up in the
  // log.
  std::vector<mvps::SeiMessage> messages = mvps::ParseSeiMessages(nal, length, 2, &rbsp);
  if (messages.empty()) {
    line->Add("-HEVC_NAL_SEI_PREFIX");
    return;
  }
  const mvps::SeiMessage& m = messages[0];
  const uint8_t* payload = rbsp.data() + m.rbspOffset;
  switch (m.type) {
    case kSeiPictureTiming:
      AddPictureTiming(line, nal, length, payload, m.size, side == Side::kDecoder ? sps : nullptr);
      break;
    case kSeiUserDataRegistered:
      line->Add("-SEI_CC");
      break;
    case kSeiTimeCode:
      AddTimeCode(line, payload, m.size);
      break;
    case kSeiActiveParameterSets:
      if (side == Side::kEncoder) {
        AddActiveParameterSets(line, payload, m.size);
        break;
      }
      // On the decoder side this message gets just the general SEI name.
      [[fallthrough]];
    default:
      line->Add("-HEVC_NAL_SEI_PREFIX");
  }
}

}  // namespace

std::string NalUnitName(bool hevc, int type) {
  Line line;
  AddName(&line, hevc, type);
  return line.Text();
}

// Reads the first clock timestamp of a time-code SEI as hh:mm:ss:ff. Returns false and leaves text
// alone when there is no timestamp or the payload ends too early.
bool FormatTimeCode(const uint8_t* payload, size_t size, std::string* text) {
  mvps::BitReader r(payload, size);
  r.Bits(2);  // num_clock_ts
  if (!r.Flag()) return false;  // clock_timestamp_flag
  r.Bits(1);  // units_field_based_flag
  r.Bits(5);  // counting_type
  const bool full = r.Flag();
  r.Bits(1);  // discontinuity_flag
  r.Bits(1);  // cnt_dropped_flag
  const uint32_t frames = r.Bits(9);
  uint32_t seconds = 0, minutes = 0, hours = 0;
  // A full timestamp carries all three values. Otherwise each is announced by its own flag, and
  // the larger units can follow only if the smaller one is present. Seconds 12 with no minutes and
  // frame 5 gives "00:00:12:05".
  if (full) {
    seconds = r.Bits(6);
    minutes = r.Bits(6);
    hours = r.Bits(5);
  } else if (r.Flag()) {
    seconds = r.Bits(6);
    if (r.Flag()) {
      minutes = r.Bits(6);
      if (r.Flag()) hours = r.Bits(5);
    }
  }
  // One test at the end covers all the reads above, so they need no checks of their own.
  if (r.Failed()) return false;
  char buf[32];
  // The field widths limit the values to 31, 63, 63 and 511, so the longest text is 12 characters
  // and fits easily.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", int(hours), int(minutes), int(seconds), int(frames));
  *text = buf;
  return true;
}

// Fills a parameter set in the state if it has none yet. Later units of that type are ignored,
// even if their content differs.
void ParseHevcSetOnce(mvps::StreamParameterSets* state, int type, const uint8_t* nal, size_t length) {
  // Bytes already captured in the state take precedence over the unit at hand, which is used when
  // nothing was captured.
  auto source = [&](const mvps::ParameterSetBuffer& captured, const uint8_t** p, size_t* n) {
    if (captured.length) {
      *p = captured.data;
      *n = captured.length;
    } else {
      *p = nal;
      *n = length;
    }
  };
  const uint8_t* p = nullptr;
  size_t n = 0;
  switch (type) {
    case kHevcVps:
      if (state->hevcVps) return;
      source(state->vps, &p, &n);
      state->hevcVps = std::make_shared<mvps::HevcVps>();
      // A failed read drops the half-filled object, so the pointer stays null and the next unit of
      // this type gets another try.
      if (!mvps::ReadHevcVps(p, n, state->hevcVps.get())) state->hevcVps.reset();
      break;
    case kHevcSps:
      if (state->hevcSps) return;
      source(state->sps, &p, &n);
      state->hevcSps = std::make_shared<mvps::HevcSps>();
      if (!mvps::ReadHevcSps(p, n, state->hevcSps.get())) state->hevcSps.reset();
      break;
    case kHevcPps:
      if (state->hevcPps) return;
      source(state->pps, &p, &n);
      state->hevcPps = std::make_shared<mvps::HevcPps>();
      if (!mvps::ReadHevcPps(p, n, state->hevcPps.get())) state->hevcPps.reset();
      break;
    default:
      break;
  }
}

// Returns the number of non-empty units found, over both fields, or 0 when logging is off.
int32_t LogDecodedAccessUnit(mvps::StreamParameterSets* state, const DFRAME* source, uint32_t outcome) {
  if (!state || !source || !state->showNalUnits || state->debugOutLevel < 0) return 0;
  // Both bits must be set for the buffer to count as two fields; one of them alone is treated as a
  // single picture.
  const bool twoFields = (source->field_flags & 0x60000) == 0x60000;
  const int fields = twoFields ? 2 : 1;
  // A missing buffer or a length beyond the buffer's size becomes 0: no unit is read, but the
  // header line is still logged.
  const uint32_t length = source->buffer && source->data_length <= source->buffer_size ? source->data_length : 0;
  // An offset outside the data is replaced by the end of the data, so the split into a second line
  // does not happen.
  const uint32_t secondField = twoFields && source->field2_offset < length ? source->field2_offset : length;

  Line header;
  if (source->flags & MV_FRAME_TIME_VALID) {
    header.Add("\nCh264fCodec Frame %d \nField 1 presentation to pts = %.4f ", int(source->header.frame_number),
               double(source->presentation_time) * 2 / 90000.0);
  } else if (state->fileType == 205) {
    // Both values become double before the subtraction, so a timecode earlier than the first one
    // gives a negative time and does not wrap.
    header.Add("\nCh264fCodec Frame %d \nField 1 vitc to pts pts = %.4f ", int(source->header.frame_number),
               (double(source->header.timecode_frame) - double(state->firstTimecodeFrame)) * fields / 90000.0);
  } else {
    header.Add("\nCh264fCodec Frame %d \nField 1 frame to pts = %.4f ", int(source->header.frame_number),
               double(source->header.frame_number) * fields / 90000.0);
  }
  Line line;
  switch (outcome) {
    case kLogDecoded: line.Add("%d bytes decoded %s ", int(length), header.Text()); break;
    case kLogError: line.Add("%d bytes error %s ", int(length), header.Text()); break;
    case kLogListing:
      line.Add("[Frame #%d %d] %d bytes (%d) %s ", int(state->frameCounter), int(source->header.frame_number),
               int(secondField), int(length), header.Text());
      break;
    default: break;
  }
  switch (source->flags & MV_FRAME_PICTURE_MASK) {
    case MV_FRAME_PICTURE_I: line.Add(" I-Frame "); break;
    case MV_FRAME_PICTURE_B: line.Add(" B-Frame "); break;
    case MV_FRAME_PICTURE_P: line.Add(" P-Frame "); break;
    default: break;
  }

  int32_t count = 0;
  bool inSecondField = false;
  mvps::AnnexBScanner scan(source->buffer, length);
  mvps::NalUnit u;
  while (scan.Next(&u)) {
    // The type is read from the unit's first byte below, so an empty unit has to be skipped first;
    // it is not counted.
    if (u.length == 0) continue;
    // The first unit whose start code lies at or past the second field closes the line for field 1
    // and starts a new one. The flag makes this happen once.
    if (twoFields && !inSecondField && u.startCode >= secondField) {
      line.Log();
      line.Clear();
      line.Add("\n**Field 2");
      inSecondField = true;
    }
    const uint8_t* nal = source->buffer + u.offset;
    ++count;
    if (state->isHevc) {
      const int type = mvps::HevcNalType(nal[0]);
      // Sets are parsed as they are met, so an SPS earlier in the same access unit already serves
      // the picture-timing SEI that follows it.
      if (type == kHevcVps || type == kHevcSps || type == kHevcPps) ParseHevcSetOnce(state, type, nal, u.length);
      if (type == kHevcPrefixSei) AddPrefixSei(&line, nal, u.length, state->hevcSps.get(), Side::kDecoder);
      else AddName(&line, true, type);
    } else {
      AddName(&line, false, mvps::H264NalType(nal[0]));
    }
    line.Add("-(%d)", int(u.length));
  }
  line.Log();
  return count;
}

int32_t LogEncodedPacket(mvps::StreamParameterSets* state, const EncodedPacketInfo& packet) {
  if (!state || !state->showNalUnits || state->debugOutLevel < 0) return 0;
  Line header;
  header.Add("\nCh264fCodec Field presentation to pts = %llu (%d / %d) %llu ", (unsigned long long)packet.pts,
             int(packet.timeBaseNum), int(packet.timeBaseDen), (unsigned long long)packet.duration);
  Line line;
  line.Add("%d bytes %s ", int(packet.size), header.Text());
  const uint32_t size = packet.data ? packet.size : 0;
  int32_t count = 0;
  uint32_t cursor = 0;
  mvps::AnnexBScanner scan(packet.data, size);
  mvps::NalUnit u;
  // The walk stops when fewer than 5 bytes follow the last unit, so a packet of 4 bytes or less
  // logs its header and 0 units. The size test comes first and keeps the scanner from being asked
  // at all.
  while (size - cursor >= 5 && scan.Next(&u)) {
    cursor = u.offset + u.length;
    if (u.length == 0) continue;
    const uint8_t* nal = packet.data + u.offset;
    ++count;
    if (state->isHevc) {
      const int type = mvps::HevcNalType(nal[0]);
      if (type == kHevcSps) {
        // The set is read into a new object and put in the state only on success, so an unreadable
        // SPS leaves the previous one in force. The PPS below works the same way.
        auto sps = std::make_shared<mvps::HevcSps>();
        if (mvps::ReadHevcSps(nal, u.length, sps.get())) {
          state->hevcSps = sps;
          line.Add("-SPS %d", int(sps->spsId));
        } else {
          line.Add("-SPS");
        }
      } else if (type == kHevcPps) {
        auto pps = std::make_shared<mvps::HevcPps>();
        if (mvps::ReadHevcPps(nal, u.length, pps.get())) {
          state->hevcPps = pps;
          line.Add("-SPS pps #%d sps #%d", int(pps->ppsId), int(pps->spsId));
        } else {
          line.Add("-PPS");
        }
      } else if (type == kHevcPrefixSei) {
        // No SPS is handed over, so picture timing is read from its first four bits even when the
        // state holds one.
        AddPrefixSei(&line, nal, u.length, nullptr, Side::kEncoder);
      } else {
        AddName(&line, true, type);
      }
    } else {
      AddName(&line, false, mvps::H264NalType(nal[0]));
    }
    line.Add("-(%d)", int(u.length));
  }
  line.Log();
  return count;
}

}  // namespace mvh264
