// The simulated NVENC (libnvidia-encode.so.1, tests only). It keeps the driver's contract as the header's
// comments document it and encodes for real: H.264 through libx264, HEVC (8 and 10 bit) through libx265,
// set from NV_ENC_CONFIG. Picture-type decision is the driver's: with frameIntervalP = N the simulator holds
// N - 1 pictures (NV_ENC_ERR_NEED_MORE_INPUT) and completes every held picture together; the pictures are
// coded as P pictures (no reordering), so output order equals input order. Field pictures (H.264 only, as
// the capabilities say) are coded as interlaced frames, top field first whatever the picture's order (the
// lock record still reports the structure given).
#include <ffnvcodec/nvEncodeAPI.h>
#include <x264.h>
#include <x265.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/nvidia/sim/sim_control.h"

// Default visibility with C linkage lets a client resolve these functions by their plain names
// after loading the library, even when the build hides other symbols.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

// RegisterResource and EncodePicture both ask this about a frame's full byte range. It is called
// while the State mutex is held, so it must not call back into an NVENC entry point, which would
// block on the same mutex.
extern "C" int MvSimCudaIsDeviceRange(uintptr_t p, size_t bytes);
extern "C" int MvSimCudaIsContext(void* ctx);

namespace {

// A bytewise compare is enough because GUID has no padding: its 4, 2, 2 and 8 byte fields fill 16
// bytes exactly.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Struct versions of API 11.0 and 11.1 are accepted, nothing else.
bool VersionOk(uint32_t v, uint32_t structVer, bool high) {
  for (uint32_t minor : {0u, 1u}) {
    uint32_t want = 11u | (minor << 24) | (structVer << 16) | (0x7u << 28) | (high ? (1u << 31) : 0u);
    if (v == want) return true;
  }
  return false;
}

// Describes both kinds of input picture. Buffers made by CreateInputBuffer own their bytes in
// data, while registered frames leave data empty and hold the device address. EncodePicture
// chooses between the two by looking the pointer up in the session's mapped set.
struct InputBuffer {
  NV_ENC_BUFFER_FORMAT format;
  uint32_t width, height, pitch;
  std::vector<uint8_t> data;  // system-memory buffers
  uintptr_t device = 0;        // registered device frames
  // Set by LockInputBuffer, which accepts created buffers and not mapped frames. EncodePicture
  // refuses a locked buffer.
  bool locked = false;
};

// The address of frame doubles as the mapped-resource handle given to the client, so a
// registration lives on the heap and must stay at one address until it is unregistered.
struct Registration {
  InputBuffer frame;
};

// An output buffer moves through three flags. EncodePicture sets pending and clears ready,
// EncodeHeld clears pending and sets ready, LockBitstream sets locked, and UnlockBitstream clears
// both locked and ready. A locked buffer cannot become pending, so data does not change while the
// client reads it.
struct Bitstream {
  std::vector<uint8_t> data;
  bool pending = false, ready = false, locked = false;
  NV_ENC_PIC_TYPE type = NV_ENC_PIC_TYPE_UNKNOWN;
  NV_ENC_PIC_STRUCT structure = NV_ENC_PIC_STRUCT_FRAME;
  uint64_t timeStamp = 0, duration = 0;
  uint32_t frameIdx = 0;
};

// Owns copies of the samples and SEI bytes, because the picture may be coded during a later call,
// when the client has already reused or released its own memory. Only out points elsewhere, and
// DestroyBitstreamBuffer refuses to delete a buffer that a held picture still names.
struct HeldPicture {
  std::vector<uint8_t> planes[3];  // 8-bit or 16-bit samples, I420 layout
  bool forceIdr = false, spspps = false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sei;
  Bitstream* out = nullptr;
  uint64_t timeStamp = 0, duration = 0;
  uint32_t frameIdx = 0;
  NV_ENC_PIC_STRUCT structure = NV_ENC_PIC_STRUCT_FRAME;
};

// One encoder as the client sees it; its address is the handle. The coder pointers and headers are
// filled by OpenCoder during InitializeEncoder. The sets of inputs, registrations and bitstreams
// own their objects, which DestroyEncoder deletes, and also serve to check handles coming from the
// client.
struct Session {
  void* device = nullptr;
  bool initialised = false;
  NV_ENC_INITIALIZE_PARAMS params{};
  NV_ENC_CONFIG config{};
  bool hevc = false;
  bool interlaced = false;  // H.264 field (MBAFF) coding, from frameFieldMode
  int depth = 8;
  std::set<InputBuffer*> inputs;
  std::set<Registration*> registrations;
  // Not owning: each entry is the address of a frame inside a Registration, so a mapping has to be
  // gone before its registration is deleted.
  std::set<InputBuffer*> mapped;  // mapped resources (point at their registration's frame)
  std::set<Bitstream*> bitstreams;
  std::deque<HeldPicture> held;
  // Pictures coded since the last IDR, counting the IDR itself. EncodeHeld compares it with
  // idrPeriod.
  uint32_t sinceIdr = 0;
  // False until the first IDR has been coded. While false, EncodeHeld forces an IDR, so a stream
  // cannot begin with a P picture.
  bool headersSent = false;
  std::string lastError;
  x264_t* x264 = nullptr;
  const x265_api* x265api = nullptr;
  x265_param* x265param = nullptr;
  x265_encoder* x265 = nullptr;
  // Taken once from the opened coder. EncodeHeld puts these bytes in front of pictures and
  // GetSequenceParams returns the same bytes, so the in-band and out-of-band parameter sets agree.
  std::vector<uint8_t> headers;  // parameter sets, start-code form
  // Counts pictures handed to the coder, in ticks of one frame. The client's own time stamps do
  // not go through the coder; they travel from HeldPicture to Bitstream.
  int64_t pts = 0;
};

// Shared by all sessions and guarded by m, including the contents of each Session. One lock for
// everything means calls on different sessions also run one at a time.
struct State {
  std::mutex m;
  std::set<Session*> sessions;
  // Keyed by the entry point's public name, exactly as passed to SIM_ENTER, with at most one
  // waiting failure per name.
  std::map<std::string, int> failures;
  MvSimNvencCounters counters{};
  // The last parameters are copies kept outside the session, so a test can still read them after
  // the encoder is destroyed.
  bool haveLast = false;
  NV_ENC_INITIALIZE_PARAMS lastParams{};
  NV_ENC_CONFIG lastConfig{};
};
State& S() {
  static State s;  // destroyed when the library is unloaded
  return s;
}
// Takes the failure out of the map as it reports it, so one injection fails one call and the next
// call behaves normally. A stored code of 0 is consumed too but reads as no failure.
int Injected(State& s, const char* entry) {
  auto it = s.failures.find(entry);
  if (it == s.failures.end()) return 0;
  int code = it->second;
  s.failures.erase(it);
  return code;
}

// Opens an entry point: it declares s, holds the mutex until the function returns and lets an
// injected failure end the call before arguments are looked at or state is changed. The mutex is
// not recursive, so code under it must not call another entry point. Shared work therefore sits in
// helpers without this macro, such as PresetConfig and EncodeAllHeld.
#define SIM_ENTER(entry)                                  \
  State& s = S();                                         \
  std::lock_guard<std::mutex> lock(s.m);                  \
  if (int injected = Injected(s, entry)) return static_cast<NVENCSTATUS>(injected);

// Needs s from SIM_ENTER and declares ss. The handle is looked up by address before it is
// dereferenced, so null, a foreign pointer or the handle of a destroyed session gives an error
// instead of a bad memory read.
#define SIM_SESSION(enc)                                              \
  Session* ss = static_cast<Session*>(enc);                           \
  if (!ss || !s.sessions.count(ss)) return NV_ENC_ERR_INVALID_ENCODERDEVICE;

// Stores the text for GetLastErrorString and passes the code through, so a check can fail in one
// return statement. Returns that bypass this function leave the previous text in place.
NVENCSTATUS Fail(Session* ss, NVENCSTATUS code, const char* text) {
  if (ss) ss->lastError = text;
  return code;
}

// GetProfileGUIDCount and GetProfileGUIDs carry the table lengths as literals, 6 here and 3 for
// HEVC, so a new entry needs those numbers changed too. InitializeEncoder accepts exactly the
// profiles in these tables.
const GUID* const kH264Profiles[] = {&NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID, &NV_ENC_H264_PROFILE_BASELINE_GUID,
                                     &NV_ENC_H264_PROFILE_MAIN_GUID, &NV_ENC_H264_PROFILE_HIGH_GUID,
                                     &NV_ENC_H264_PROFILE_PROGRESSIVE_HIGH_GUID,
                                     &NV_ENC_H264_PROFILE_CONSTRAINED_HIGH_GUID};
const GUID* const kHevcProfiles[] = {&NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID, &NV_ENC_HEVC_PROFILE_MAIN_GUID,
                                     &NV_ENC_HEVC_PROFILE_MAIN10_GUID};
// Order matters: PresetIndex returns the position plus one, and FillPreset compares that number
// with thresholds.
const GUID* const kPresets[] = {&NV_ENC_PRESET_P1_GUID, &NV_ENC_PRESET_P2_GUID, &NV_ENC_PRESET_P3_GUID,
                                &NV_ENC_PRESET_P4_GUID, &NV_ENC_PRESET_P5_GUID, &NV_ENC_PRESET_P6_GUID,
                                &NV_ENC_PRESET_P7_GUID};
// The 10-bit format must stay last. GetInputFormats offers H.264 the first three entries and HEVC
// all four.
const NV_ENC_BUFFER_FORMAT kFormats[] = {NV_ENC_BUFFER_FORMAT_NV12, NV_ENC_BUFFER_FORMAT_YV12,
                                         NV_ENC_BUFFER_FORMAT_IYUV, NV_ENC_BUFFER_FORMAT_YUV420_10BIT};

bool IsH264(const GUID& g) { return SameGuid(g, NV_ENC_CODEC_H264_GUID); }
bool IsHevc(const GUID& g) { return SameGuid(g, NV_ENC_CODEC_HEVC_GUID); }

// The preset's index 1..7, with the deprecated presets taken as their P-preset equivalents; 0 when unknown.
int PresetIndex(const GUID& g, NV_ENC_TUNING_INFO* tuning) {
  for (int i = 0; i < 7; ++i)
    if (SameGuid(g, *kPresets[i])) return i + 1;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  struct Old { const GUID* g; int p; NV_ENC_TUNING_INFO t; };
  // Each deprecated preset carries its own tuning, which replaces the caller's through the tuning
  // pointer. For example, the low-latency HP preset gives index 2 and low-latency tuning, whatever
  // tuning was passed in. The P presets matched above leave the tuning as it was.
  const Old old[] = {{&NV_ENC_PRESET_DEFAULT_GUID, 4, NV_ENC_TUNING_INFO_HIGH_QUALITY},
                     {&NV_ENC_PRESET_HP_GUID, 1, NV_ENC_TUNING_INFO_HIGH_QUALITY},
                     {&NV_ENC_PRESET_HQ_GUID, 5, NV_ENC_TUNING_INFO_HIGH_QUALITY},
                     {&NV_ENC_PRESET_BD_GUID, 5, NV_ENC_TUNING_INFO_HIGH_QUALITY},
                     {&NV_ENC_PRESET_LOW_LATENCY_DEFAULT_GUID, 4, NV_ENC_TUNING_INFO_LOW_LATENCY},
                     {&NV_ENC_PRESET_LOW_LATENCY_HQ_GUID, 5, NV_ENC_TUNING_INFO_LOW_LATENCY},
                     {&NV_ENC_PRESET_LOW_LATENCY_HP_GUID, 2, NV_ENC_TUNING_INFO_LOW_LATENCY},
                     {&NV_ENC_PRESET_LOSSLESS_DEFAULT_GUID, 4, NV_ENC_TUNING_INFO_LOSSLESS},
                     {&NV_ENC_PRESET_LOSSLESS_HP_GUID, 1, NV_ENC_TUNING_INFO_LOSSLESS}};
#pragma GCC diagnostic pop
  for (const Old& o : old)
    if (SameGuid(g, *o.g)) {
      if (tuning) *tuning = o.t;
      return o.p;
    }
  return 0;
}

// Builds a complete configuration for a preset index of 1 to 7 and a tuning. The result must pass
// the checks of InitializeEncoder, which uses this function itself when the client supplies no
// configuration.
void FillPreset(NV_ENC_CONFIG* cfg, bool hevc, int preset, NV_ENC_TUNING_INFO tuning) {
  // Clearing first gives the unset fields their meaning: 8-bit depth, no repeated headers, no
  // access unit delimiters, and no VBV size.
  std::memset(cfg, 0, sizeof(*cfg));
  cfg->version = NV_ENC_CONFIG_VER;
  cfg->profileGUID = NV_ENC_CODEC_PROFILE_AUTOSELECT_GUID;
  const bool lowLatency = tuning == NV_ENC_TUNING_INFO_LOW_LATENCY || tuning == NV_ENC_TUNING_INFO_ULTRA_LOW_LATENCY;
  cfg->gopLength = lowLatency ? NVENC_INFINITE_GOPLENGTH : 250;
  // This decides how many calls go by before output appears. P4 with high quality gets 3, so two
  // EncodePicture calls ask for more input and the third completes all three. P1, P2, low latency
  // and lossless get 1 and complete on every call.
  cfg->frameIntervalP = (lowLatency || tuning == NV_ENC_TUNING_INFO_LOSSLESS || preset < 3) ? 1 : 3;
  cfg->frameFieldMode = NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
  cfg->mvPrecision = NV_ENC_MV_PRECISION_QUARTER_PEL;
  NV_ENC_RC_PARAMS& rc = cfg->rcParams;
  rc.version = NV_ENC_RC_PARAMS_VER;
  if (tuning == NV_ENC_TUNING_INFO_LOSSLESS) {
    rc.rateControlMode = NV_ENC_PARAMS_RC_CONSTQP;
  } else {
    rc.rateControlMode = lowLatency ? NV_ENC_PARAMS_RC_CBR : NV_ENC_PARAMS_RC_VBR;
    rc.averageBitRate = 5000000;
    // Zero means no maximum, which InitializeEncoder's average-against-maximum check and OpenCoder
    // both skip.
    rc.maxBitRate = lowLatency ? 5000000 : 0;
  }
  rc.constQP = {20, 23, 25};
  rc.multiPass = preset >= 5 ? NV_ENC_TWO_PASS_QUARTER_RESOLUTION : NV_ENC_MULTI_PASS_DISABLED;
  if (hevc) {
    NV_ENC_CONFIG_HEVC& h = cfg->encodeCodecConfig.hevcConfig;
    // Must not be zero, since InitializeEncoder rejects a zero IDR period. With low latency it
    // takes the infinite value, which EncodeHeld treats as no periodic IDR.
    h.idrPeriod = cfg->gopLength;
    h.chromaFormatIDC = 1;
    h.sliceMode = 0;
    h.sliceModeData = 0;
  } else {
    NV_ENC_CONFIG_H264& h = cfg->encodeCodecConfig.h264Config;
    h.idrPeriod = cfg->gopLength;
    h.chromaFormatIDC = 1;
    h.sliceMode = 0;
    h.sliceModeData = 0;
  }
}

bool FormatKnown(NV_ENC_BUFFER_FORMAT f) {
  for (NV_ENC_BUFFER_FORMAT k : kFormats)
    if (k == f) return true;
  return false;
}
uint32_t Bps(NV_ENC_BUFFER_FORMAT f) { return f == NV_ENC_BUFFER_FORMAT_YUV420_10BIT ? 2 : 1; }
// Luma rows plus half as many chroma rows, rounded up, at the same pitch. At pitch 2048 and height
// 1080 that is 2048 * 1080 + 2048 * 540 = 3317760 bytes. The format does not matter, because the
// pitch is in bytes and already covers 16-bit samples.
size_t FrameBytes(NV_ENC_BUFFER_FORMAT, uint32_t pitch, uint32_t height) {
  return static_cast<size_t>(pitch) * height + static_cast<size_t>(pitch) * ((height + 1) / 2);
}

// ---- encoding ----

void AppendNals(std::vector<uint8_t>& out, const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }

// The SEI NAL units x264's headers include (its version text) are not parameter sets.
std::vector<uint8_t> KeepParameterSets(const std::vector<uint8_t>& stream, bool hevc) {
  std::vector<uint8_t> out;
  size_t i = 0;
  std::vector<std::pair<size_t, size_t>> units;
  while (i + 3 <= stream.size()) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      // A zero before 00 00 01 belongs to a four-byte start code, so the unit starts there. In 00
      // 00 00 01 67 the match is at index 1 and the unit starts at 0.
      size_t start = (i > 0 && stream[i - 1] == 0) ? i - 1 : i;
      if (!units.empty()) units.back().second = start;
      // The end is set to the end of the stream for now and is pulled back when the next start
      // code is found, so the last unit needs no special case.
      units.push_back({start, stream.size()});
      i += 3;
    } else {
      ++i;
    }
  }
  for (auto& u : units) {
    size_t h = u.first;
    while (stream[h] == 0) ++h;
    ++h;  // past the 1
    if (h >= stream.size()) continue;
    // H.264 keeps the type in the low five bits of the first header byte: 0x67 gives 7 (SPS) and
    // 0x68 gives 8 (PPS). HEVC keeps it in six bits above the lowest: 0x40 gives 32 (VPS), 0x42
    // gives 33 (SPS) and 0x44 gives 34 (PPS). SEI, type 6 in H.264, is dropped.
    int type = hevc ? (stream[h] >> 1) & 63 : stream[h] & 31;
    bool keep = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
    if (keep) out.insert(out.end(), stream.begin() + static_cast<long>(u.first), stream.begin() + static_cast<long>(u.second));
  }
  return out;
}

// Translates the checked NVENC configuration into x264 or x265 parameters, opens that coder and
// stores its parameter sets. It may return an error with some of the coder objects already
// created; InitializeEncoder then calls CloseCoder to release them.
NVENCSTATUS OpenCoder(Session* ss) {
  const NV_ENC_CONFIG& c = ss->config;
  const NV_ENC_RC_PARAMS& rc = c.rcParams;
  const uint32_t w = ss->params.encodeWidth, h = ss->params.encodeHeight;
  // Zero stands for an endless GOP from here on; each coder has its own way of saying it, set
  // below. A real gopLength of 0 cannot arrive, since InitializeEncoder rejects it.
  const uint32_t gop = c.gopLength == NVENC_INFINITE_GOPLENGTH ? 0 : c.gopLength;
  if (!ss->hevc) {
    x264_param_t p;
    // Zero latency makes the coder return a picture for each picture given. EncodeHeld depends on
    // this and treats an empty result as an error.
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_log_level = X264_LOG_ERROR;
    p.i_threads = 1;
    p.i_width = static_cast<int>(w);
    p.i_height = static_cast<int>(h);
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = ss->params.frameRateNum;
    p.i_fps_den = ss->params.frameRateDen;
    // The time base is the inverse of the frame rate, so one pts step is one frame and EncodeHeld
    // can simply count pictures. At 30000/1001 frames per second a tick lasts 1001/30000 of a
    // second.
    p.i_timebase_num = ss->params.frameRateDen;
    p.i_timebase_den = ss->params.frameRateNum;
    p.i_keyint_max = gop ? static_cast<int>(gop) : X264_KEYINT_MAX_INFINITE;
    p.i_keyint_min = 1;
    // Scene-cut detection and B pictures are off so that picture types follow the requests made by
    // EncodeHeld and output keeps input order.
    p.i_scenecut_threshold = 0;
    p.i_bframe = 0;
    // The coder must not write parameter sets itself, as EncodeHeld decides which pictures carry
    // them. Start-code form is needed as well, because KeepParameterSets and InsertSei search for
    // start codes.
    p.b_repeat_headers = 0;
    p.b_annexb = 1;
    p.b_aud = c.encodeCodecConfig.h264Config.outputAUD;
    if (ss->interlaced) {
      p.b_interlaced = 1;
      p.b_tff = 1;
      p.b_pic_struct = 1;
    }
    const uint32_t sliceMode = c.encodeCodecConfig.h264Config.sliceMode;
    const uint32_t sliceData = c.encodeCodecConfig.h264Config.sliceModeData;
    if (sliceMode == 3 && sliceData > 1) p.i_slice_count = static_cast<int>(sliceData);
    // Slice mode 2 counts macroblock rows while x264 wants macroblocks. For a width of 1920 a row
    // has (1920 + 15) / 16 = 120 macroblocks, so 4 rows become 480.
    if (sliceMode == 2 && sliceData > 0) p.i_slice_max_mbs = static_cast<int>(sliceData * ((w + 15) / 16));
    if (sliceMode == 1 && sliceData > 0) p.i_slice_max_size = static_cast<int>(sliceData);
    if (rc.rateControlMode == NV_ENC_PARAMS_RC_CONSTQP) {
      p.rc.i_rc_method = X264_RC_CQP;
      // Only the P value of the three QPs is used, with 0 taken as unset and replaced by 23.
      p.rc.i_qp_constant = static_cast<int>(rc.constQP.qpInterP ? rc.constQP.qpInterP : 23);
    } else if (rc.averageBitRate == 0 && rc.targetQuality) {
      p.rc.i_rc_method = X264_RC_CRF;
      p.rc.f_rf_constant = rc.targetQuality;
    } else {
      p.rc.i_rc_method = X264_RC_ABR;
      // NVENC counts bits per second and x264 kilobits, so 5000000 becomes 5000. The same figure
      // is used when no average was given.
      p.rc.i_bitrate = static_cast<int>((rc.averageBitRate ? rc.averageBitRate : 5000000) / 1000);
      if (rc.maxBitRate) p.rc.i_vbv_max_bitrate = static_cast<int>(rc.maxBitRate / 1000);
      if (rc.vbvBufferSize && rc.maxBitRate) p.rc.i_vbv_buffer_size = static_cast<int>(rc.vbvBufferSize / 1000);
    }
    const char* profile = "high";
    if (SameGuid(c.profileGUID, NV_ENC_H264_PROFILE_BASELINE_GUID)) profile = "baseline";
    if (SameGuid(c.profileGUID, NV_ENC_H264_PROFILE_MAIN_GUID)) profile = "main";
    // Applied after the other settings, so that the profile can restrict what they turned on.
    if (x264_param_apply_profile(&p, profile) < 0) return NV_ENC_ERR_UNSUPPORTED_PARAM;
    ss->x264 = x264_encoder_open(&p);
    if (!ss->x264) return NV_ENC_ERR_OUT_OF_MEMORY;
    x264_nal_t* nals = nullptr;
    int count = 0;
    if (x264_encoder_headers(ss->x264, &nals, &count) < 0) return NV_ENC_ERR_GENERIC;
    std::vector<uint8_t> all;
    // The payloads belong to the encoder, so they are copied out before it is used again.
    for (int i = 0; i < count; ++i) AppendNals(all, nals[i].p_payload, static_cast<size_t>(nals[i].i_payload));
    ss->headers = KeepParameterSets(all, false);
    return NV_ENC_SUCCESS;
  }
  // x265 fixes its internal bit depth at build time, so the API table is requested for the
  // session's depth. Null means no x265 of that depth is available, and the session is refused as
  // unsupported.
  ss->x265api = x265_api_get(ss->depth);
  if (!ss->x265api) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  x265_param* p = ss->x265api->param_alloc();
  // Stored at once, so CloseCoder frees it on the error returns below. It also has to live as long
  // as the encoder, because EncodeHeld passes it to picture_init for each picture.
  ss->x265param = p;
  ss->x265api->param_default_preset(p, "ultrafast", "zerolatency");
  p->logLevel = X265_LOG_ERROR;
  p->frameNumThreads = 1;
  p->bEnableWavefront = 0;
  p->lookaheadDepth = 0;
  p->bframes = 0;
  p->internalBitDepth = ss->depth;
  p->internalCsp = X265_CSP_I420;
  p->sourceWidth = static_cast<int>(w);
  p->sourceHeight = static_cast<int>(h);
  p->fpsNum = ss->params.frameRateNum;
  p->fpsDenom = ss->params.frameRateDen;
  // x265 takes -1 as no limit on the keyframe distance.
  p->keyframeMax = gop ? static_cast<int>(gop) : -1;
  p->keyframeMin = 1;
  p->bOpenGOP = 0;
  p->scenecutThreshold = 0;
  p->bRepeatHeaders = 0;
  p->bAnnexB = 1;
  p->bEmitInfoSEI = 0;
  p->bEnableAccessUnitDelimiters = c.encodeCodecConfig.hevcConfig.outputAUD;
  const uint32_t sliceMode = c.encodeCodecConfig.hevcConfig.sliceMode;
  const uint32_t sliceData = c.encodeCodecConfig.hevcConfig.sliceModeData;
  p->maxSlices = (sliceMode == 3 && sliceData > 1) ? sliceData : 1;
  if (rc.rateControlMode == NV_ENC_PARAMS_RC_CONSTQP) {
    p->rc.rateControlMode = X265_RC_CQP;
    p->rc.qp = static_cast<int>(rc.constQP.qpInterP ? rc.constQP.qpInterP : 23);
  } else if (rc.averageBitRate == 0 && rc.targetQuality) {
    p->rc.rateControlMode = X265_RC_CRF;
    p->rc.rfConstant = rc.targetQuality;
  } else {
    p->rc.rateControlMode = X265_RC_ABR;
    p->rc.bitrate = static_cast<int>((rc.averageBitRate ? rc.averageBitRate : 5000000) / 1000);
    // Both values are needed for a VBV here; with one missing, x265 keeps its default of none.
    if (rc.maxBitRate && rc.vbvBufferSize) {
      p->rc.vbvMaxBitrate = static_cast<int>(rc.maxBitRate / 1000);
      p->rc.vbvBufferSize = static_cast<int>(rc.vbvBufferSize / 1000);
    }
  }
  const NV_ENC_CONFIG_HEVC& hc = c.encodeCodecConfig.hevcConfig;
  // The colour description is nested in the video signal type, as in the HEVC VUI syntax, so it is
  // read only when the outer flag is set.
  if (hc.hevcVUIParameters.videoSignalTypePresentFlag) {
    p->vui.bEnableVideoSignalTypePresentFlag = 1;
    p->vui.videoFormat = static_cast<int>(hc.hevcVUIParameters.videoFormat);
    p->vui.bEnableVideoFullRangeFlag = static_cast<int>(hc.hevcVUIParameters.videoFullRangeFlag);
    if (hc.hevcVUIParameters.colourDescriptionPresentFlag) {
      p->vui.bEnableColorDescriptionPresentFlag = 1;
      p->vui.colorPrimaries = static_cast<int>(hc.hevcVUIParameters.colourPrimaries);
      p->vui.transferCharacteristics = static_cast<int>(hc.hevcVUIParameters.transferCharacteristics);
      p->vui.matrixCoeffs = static_cast<int>(hc.hevcVUIParameters.colourMatrix);
    }
  }
  if (ss->x265api->param_apply_profile(p, ss->depth == 10 ? "main10" : "main") < 0) return NV_ENC_ERR_UNSUPPORTED_PARAM;
  ss->x265 = ss->x265api->encoder_open(p);
  if (!ss->x265) return NV_ENC_ERR_OUT_OF_MEMORY;
  x265_nal* nals = nullptr;
  uint32_t count = 0;
  if (ss->x265api->encoder_headers(ss->x265, &nals, &count) < 0) return NV_ENC_ERR_GENERIC;
  std::vector<uint8_t> all;
  for (uint32_t i = 0; i < count; ++i) AppendNals(all, nals[i].payload, nals[i].sizeBytes);
  ss->headers = KeepParameterSets(all, true);
  return NV_ENC_SUCCESS;
}

// Used by DestroyEncoder and after a failed OpenCoder, so each object may or may not exist. The
// pointers are cleared afterwards, which makes a second call harmless and lets the client try
// InitializeEncoder again. The x265 encoder is closed before its parameters are freed.
void CloseCoder(Session* ss) {
  if (ss->x264) x264_encoder_close(ss->x264);
  ss->x264 = nullptr;
  if (ss->x265) ss->x265api->encoder_close(ss->x265);
  ss->x265 = nullptr;
  if (ss->x265param) ss->x265api->param_free(ss->x265param);
  ss->x265param = nullptr;
}

// Reads one picture of the buffer's layout into I420 planes (8-bit bytes or 16-bit samples).
void ReadPicture(const InputBuffer& in, const uint8_t* base, HeldPicture& pic) {
  // Chroma sizes round up, so an odd size keeps its last column and row: a width of 5 gives 3
  // chroma samples.
  const uint32_t w = in.width, h = in.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const uint32_t bps = Bps(in.format);
  pic.planes[0].resize(static_cast<size_t>(w) * h * bps);
  pic.planes[1].resize(static_cast<size_t>(cw) * ch * bps);
  pic.planes[2].resize(static_cast<size_t>(cw) * ch * bps);
  for (uint32_t y = 0; y < h; ++y) std::memcpy(&pic.planes[0][y * w * bps], base + static_cast<size_t>(y) * in.pitch, w * bps);
  const uint8_t* chroma = base + static_cast<size_t>(in.pitch) * h;
  if (in.format == NV_ENC_BUFFER_FORMAT_YV12 || in.format == NV_ENC_BUFFER_FORMAT_IYUV) {
    // Planar chroma rows have half the luma pitch. These copies do not scale by bytes per sample,
    // because both planar formats are 8-bit.
    const uint32_t cp = (in.pitch + 1) / 2;
    const uint8_t* first = chroma;
    const uint8_t* second = chroma + static_cast<size_t>(cp) * ch;
    // YV12 holds V before U; IYUV U before V.
    const uint8_t* u = in.format == NV_ENC_BUFFER_FORMAT_YV12 ? second : first;
    const uint8_t* v = in.format == NV_ENC_BUFFER_FORMAT_YV12 ? first : second;
    for (uint32_t y = 0; y < ch; ++y) {
      std::memcpy(&pic.planes[1][y * cw], u + static_cast<size_t>(y) * cp, cw);
      std::memcpy(&pic.planes[2][y * cw], v + static_cast<size_t>(y) * cp, cw);
    }
  } else {
    // NV12 and P010: interleaved U, V; P010 keeps 10 bits in the top of each 16-bit word.
    for (uint32_t y = 0; y < ch; ++y)
      for (uint32_t x = 0; x < cw; ++x)
        for (int c = 0; c < 2; ++c) {
          // c is 0 for U and 1 for V. With 16-bit samples and x = 3, U lies at byte 12 of the row
          // and V at byte 14.
          const uint8_t* src = chroma + static_cast<size_t>(y) * in.pitch + (2 * x + c) * bps;
          std::memcpy(&pic.planes[1 + c][(y * cw + x) * bps], src, bps);
        }
  }
  if (in.format == NV_ENC_BUFFER_FORMAT_YUV420_10BIT)
    for (auto& plane : pic.planes) {
      uint16_t* s16 = reinterpret_cast<uint16_t*>(plane.data());
      // The coder expects the 10 bits at the bottom of the word: 0xFFC0 becomes 1023.
      for (size_t i = 0; i < plane.size() / 2; ++i) s16[i] = static_cast<uint16_t>(s16[i] >> 6);
    }
}

// Types not listed are reported as P, so the client always gets a concrete picture type.
NV_ENC_PIC_TYPE TypeOf264(int t) {
  if (t == X264_TYPE_IDR) return NV_ENC_PIC_TYPE_IDR;
  if (t == X264_TYPE_I) return NV_ENC_PIC_TYPE_I;
  if (t == X264_TYPE_B || t == X264_TYPE_BREF) return NV_ENC_PIC_TYPE_B;
  return NV_ENC_PIC_TYPE_P;
}
NV_ENC_PIC_TYPE TypeOf265(int t) {
  if (t == X265_TYPE_IDR) return NV_ENC_PIC_TYPE_IDR;
  if (t == X265_TYPE_I) return NV_ENC_PIC_TYPE_I;
  if (t == X265_TYPE_B || t == X265_TYPE_BREF) return NV_ENC_PIC_TYPE_B;
  return NV_ENC_PIC_TYPE_P;
}

// The caller's SEI messages, as one SEI NAL unit (emulation prevention added) before the picture's first
// slice, as the driver writes them.
void InsertSei(std::vector<uint8_t>& au, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& sei, bool hevc) {
  std::vector<uint8_t> rbsp;
  for (const auto& m : sei) {
    uint32_t t = m.first, n = static_cast<uint32_t>(m.second.size());
    // Type and size are written as a run of 255 bytes plus a remainder below 255. A size of 300
    // becomes 255, 45, and a size of 255 becomes 255, 0. The final byte is needed even when it is
    // 0, because it ends the run.
    for (; t >= 255; t -= 255) rbsp.push_back(255);
    rbsp.push_back(static_cast<uint8_t>(t));
    for (; n >= 255; n -= 255) rbsp.push_back(255);
    rbsp.push_back(static_cast<uint8_t>(n));
    rbsp.insert(rbsp.end(), m.second.begin(), m.second.end());
  }
  rbsp.push_back(0x80);  // rbsp trailing bits
  std::vector<uint8_t> nal = {0, 0, 0, 1};
  if (hevc) {
    // HEVC NAL headers have two bytes: the type shifted up by one, then 1 for layer 0 and the
    // lowest temporal level.
    nal.push_back(39 << 1);  // prefix SEI
    nal.push_back(1);
  } else {
    nal.push_back(6);
  }
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    // Two zeros followed by a byte of 3 or less could look like a start code or an escape, so a 3
    // goes between them: 00 00 01 becomes 00 00 03 01. The zero count restarts after the inserted
    // byte. The NAL header is written before this loop and is not escaped.
    if (zeros >= 2 && byte <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  // Before the first slice (VCL) NAL unit.
  size_t at = au.size();
  for (size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      const int type = hevc ? (au[i + 3] >> 1) & 63 : au[i + 3] & 31;
      // H.264 slice data uses types 1 to 5, and HEVC reserves types below 32 for it. Other units,
      // such as delimiters or the coder's own SEI, are passed over and stay in front of the
      // inserted unit.
      const bool vcl = hevc ? type < 32 : (type >= 1 && type <= 5);
      if (vcl) {
        // Inserts ahead of the leading zero of a four-byte start code, so that code is not split.
        at = (i > 0 && au[i - 1] == 0) ? i - 1 : i;
        break;
      }
      // Together with the loop's own step this moves past the three-byte start code.
      i += 2;
    }
  }
  au.insert(au.begin() + static_cast<long>(at), nal.begin(), nal.end());
}

// Encodes one held picture into its bitstream buffer (the coders run without delay).
NVENCSTATUS EncodeHeld(Session* ss, HeldPicture& pic) {
  const uint32_t idrPeriod = ss->hevc ? ss->config.encodeCodecConfig.hevcConfig.idrPeriod
                                      : ss->config.encodeCodecConfig.h264Config.idrPeriod;
  const bool repeat = ss->hevc ? ss->config.encodeCodecConfig.hevcConfig.repeatSPSPPS
                               : ss->config.encodeCodecConfig.h264Config.repeatSPSPPS;
  const bool disableHeaders = ss->hevc ? ss->config.encodeCodecConfig.hevcConfig.disableSPSPPS
                                       : ss->config.encodeCodecConfig.h264Config.disableSPSPPS;
  // Three things make an IDR: the first picture, the client's request, or a full period. With
  // idrPeriod 30 the first IDR leaves sinceIdr at 1, it reaches 30 after thirty pictures, and the
  // thirty-first is an IDR again.
  bool idr = !ss->headersSent || pic.forceIdr || (idrPeriod && idrPeriod != NVENC_INFINITE_GOPLENGTH && ss->sinceIdr >= idrPeriod);
  std::vector<uint8_t> out;
  NV_ENC_PIC_TYPE type;
  const int64_t pts = ss->pts++;
  if (!ss->hevc) {
    x264_picture_t in, o;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    const int w = static_cast<int>(ss->params.encodeWidth);
    in.img.i_stride[0] = w;
    in.img.i_stride[1] = in.img.i_stride[2] = (w + 1) / 2;
    // The coder gets pointers into the held picture, which must stay alive through the encode
    // call. EncodeAllHeld removes it from the queue only afterwards.
    for (int p = 0; p < 3; ++p) in.img.plane[p] = pic.planes[p].data();
    in.i_pts = pts;
    in.i_type = idr ? X264_TYPE_IDR : X264_TYPE_P;
    if (ss->interlaced)
      in.i_pic_struct = pic.structure == NV_ENC_PIC_STRUCT_FIELD_BOTTOM_TOP ? PIC_STRUCT_BOTTOM_TOP
                        : pic.structure == NV_ENC_PIC_STRUCT_FIELD_TOP_BOTTOM ? PIC_STRUCT_TOP_BOTTOM
                                                                              : PIC_STRUCT_PROGRESSIVE;
    x264_nal_t* nals = nullptr;
    int count = 0;
    int bytes = x264_encoder_encode(ss->x264, &nals, &count, &in, &o);
    if (bytes < 0 || count == 0) return Fail(ss, NV_ENC_ERR_GENERIC, "encoder produced no picture");
    // The reported type comes from the coder's output, not from the request, because the coder may
    // pick a keyframe on its own when its maximum distance is reached.
    type = TypeOf264(o.i_type);
    if (o.b_keyframe && type != NV_ENC_PIC_TYPE_IDR) type = NV_ENC_PIC_TYPE_IDR;
    for (int i = 0; i < count; ++i) AppendNals(out, nals[i].p_payload, static_cast<size_t>(nals[i].i_payload));
  } else {
    x265_picture in, o;
    ss->x265api->picture_init(ss->x265param, &in);
    ss->x265api->picture_init(ss->x265param, &o);
    in.bitDepth = ss->depth;
    in.colorSpace = X265_CSP_I420;
    const int w = static_cast<int>(ss->params.encodeWidth);
    // x265 takes strides in bytes, so samples deeper than 8 bits double them.
    const int bps = ss->depth > 8 ? 2 : 1;
    in.stride[0] = w * bps;
    in.stride[1] = in.stride[2] = (w + 1) / 2 * bps;
    for (int p = 0; p < 3; ++p) in.planes[p] = pic.planes[p].data();
    in.pts = pts;
    in.sliceType = idr ? X265_TYPE_IDR : X265_TYPE_P;
    x265_nal* nals = nullptr;
    uint32_t count = 0;
    int r = ss->x265api->encoder_encode(ss->x265, &nals, &count, &in, &o);
    if (r <= 0 || count == 0) return Fail(ss, NV_ENC_ERR_GENERIC, "encoder produced no picture");
    type = TypeOf265(o.sliceType);
    for (uint32_t i = 0; i < count; ++i) AppendNals(out, nals[i].payload, nals[i].sizeBytes);
  }
  // Done on the picture's own data, before the parameter sets are written, so the stored headers
  // stay ahead of the SEI.
  if (!pic.sei.empty()) InsertSei(out, pic.sei, ss->hevc);
  Bitstream* b = pic.out;
  b->data.clear();
  // An IDR carries the parameter sets the first time, and later ones do so when repeating is
  // configured or the client asked for it. The setting that disables them overrides these cases.
  if (type == NV_ENC_PIC_TYPE_IDR) {
    if (!disableHeaders && (!ss->headersSent || repeat || pic.spspps)) AppendNals(b->data, ss->headers.data(), ss->headers.size());
    // Set even when the headers were disabled, since the flag also decides whether the next
    // picture is forced to be an IDR.
    ss->headersSent = true;
    ss->sinceIdr = 0;
  } else if (pic.spspps) {
    AppendNals(b->data, ss->headers.data(), ss->headers.size());
  }
  // Runs after the reset above, so an IDR itself counts as 1.
  ++ss->sinceIdr;
  b->data.insert(b->data.end(), out.begin(), out.end());
  b->type = type;
  b->structure = pic.structure;
  b->timeStamp = pic.timeStamp;
  b->duration = pic.duration;
  b->frameIdx = pic.frameIdx;
  b->pending = false;
  b->ready = true;
  return NV_ENC_SUCCESS;
}

// Codes the queue from the oldest picture on. A picture leaves the queue only after it succeeded;
// on an error it and the ones behind it stay held, with their output buffers still pending. The
// caller must hold the State mutex.
NVENCSTATUS EncodeAllHeld(State& s, Session* ss) {
  while (!ss->held.empty()) {
    NVENCSTATUS st = EncodeHeld(ss, ss->held.front());
    if (st != NV_ENC_SUCCESS) return st;
    ss->held.pop_front();
    ++s.counters.encodedPictures;
  }
  return NV_ENC_SUCCESS;
}

// ---- entry points ----

NVENCSTATUS NVENCAPI OpenEncodeSession(void*, uint32_t, void**) { return NV_ENC_ERR_UNIMPLEMENTED; }

NVENCSTATUS NVENCAPI OpenEncodeSessionEx(NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS* p, void** encoder) {
  SIM_ENTER("nvEncOpenEncodeSessionEx");
  if (!p || !encoder) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  // The API version uses the major in the low bits and the minor from bit 24, unlike the value
  // reported by NvEncodeAPIGetMaxSupportedVersion, which packs both into one byte.
  if (p->apiVersion != 11u && p->apiVersion != (11u | (1u << 24))) return NV_ENC_ERR_INVALID_VERSION;
  if (p->deviceType != NV_ENC_DEVICE_TYPE_CUDA) return NV_ENC_ERR_UNSUPPORTED_DEVICE;
  if (!p->device || !MvSimCudaIsContext(p->device)) return NV_ENC_ERR_INVALID_DEVICE;
  Session* ss = new Session();
  ss->device = p->device;
  // From here on the address is a handle that SIM_SESSION accepts. The session still needs
  // InitializeEncoder before buffers can be created or pictures encoded.
  s.sessions.insert(ss);
  ++s.counters.liveSessions;
  *encoder = ss;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI GetEncodeGUIDCount(void* enc, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodeGUIDCount");
  SIM_SESSION(enc);
  if (!count) return NV_ENC_ERR_INVALID_PTR;
  *count = 2;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetEncodeGUIDs(void* enc, GUID* guids, uint32_t size, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodeGUIDs");
  SIM_SESSION(enc);
  if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
  const GUID all[] = {NV_ENC_CODEC_H264_GUID, NV_ENC_CODEC_HEVC_GUID};
  uint32_t n = 0;
  // A short array is filled as far as it goes and count reports what was written, so size 1 yields
  // H.264 alone without an error. The other list queries below follow the same rule.
  for (; n < size && n < 2; ++n) guids[n] = all[n];
  *count = n;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetProfileGUIDCount(void* enc, GUID codec, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodeProfileGUIDCount");
  SIM_SESSION(enc);
  if (!count) return NV_ENC_ERR_INVALID_PTR;
  if (IsH264(codec)) *count = 6;
  else if (IsHevc(codec)) *count = 3;
  else return NV_ENC_ERR_INVALID_PARAM;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetProfileGUIDs(void* enc, GUID codec, GUID* guids, uint32_t size, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodeProfileGUIDs");
  SIM_SESSION(enc);
  if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
  uint32_t n = 0;
  if (IsH264(codec)) for (; n < size && n < 6; ++n) guids[n] = *kH264Profiles[n];
  else if (IsHevc(codec)) for (; n < size && n < 3; ++n) guids[n] = *kHevcProfiles[n];
  else return NV_ENC_ERR_INVALID_PARAM;
  *count = n;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetInputFormatCount(void* enc, GUID codec, uint32_t* count) {
  SIM_ENTER("nvEncGetInputFormatCount");
  SIM_SESSION(enc);
  if (!count) return NV_ENC_ERR_INVALID_PTR;
  if (!IsH264(codec) && !IsHevc(codec)) return NV_ENC_ERR_INVALID_PARAM;
  *count = IsHevc(codec) ? 4 : 3;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetInputFormats(void* enc, GUID codec, NV_ENC_BUFFER_FORMAT* formats, uint32_t size, uint32_t* count) {
  SIM_ENTER("nvEncGetInputFormats");
  SIM_SESSION(enc);
  if (!formats || !count) return NV_ENC_ERR_INVALID_PTR;
  if (!IsH264(codec) && !IsHevc(codec)) return NV_ENC_ERR_INVALID_PARAM;
  // The totals must match GetInputFormatCount. The H.264 total of 3 hides the 10-bit entry at the
  // end of kFormats.
  uint32_t total = IsHevc(codec) ? 4 : 3, n = 0;
  for (; n < size && n < total; ++n) formats[n] = kFormats[n];
  *count = n;
  return NV_ENC_SUCCESS;
}

// The single source for limits: GetEncodeCaps reports these values, and InitializeEncoder checks
// the minimum size and field coding against the same function. A capability turned on here needs
// the matching entry point to support it; asynchronous mode, for one, is reported as 0 and refused
// at initialisation.
int CapValue(bool hevc, NV_ENC_CAPS cap) {
  switch (cap) {
    // Four B pictures between P pictures match the largest frameIntervalP of 5 that
    // InitializeEncoder accepts.
    case NV_ENC_CAPS_NUM_MAX_BFRAMES: return 4;
    case NV_ENC_CAPS_SUPPORTED_RATECONTROL_MODES: return 0x3F;
    case NV_ENC_CAPS_SUPPORT_FIELD_ENCODING: return hevc ? 0 : 1;
    case NV_ENC_CAPS_SUPPORT_MONOCHROME: return 0;
    case NV_ENC_CAPS_SUPPORT_FMO: return 0;
    case NV_ENC_CAPS_SUPPORT_QPELMV: return 1;
    case NV_ENC_CAPS_SUPPORT_BDIRECT_MODE: return hevc ? 0 : 1;
    case NV_ENC_CAPS_SUPPORT_CABAC: return hevc ? 0 : 1;
    case NV_ENC_CAPS_SUPPORT_ADAPTIVE_TRANSFORM: return hevc ? 0 : 1;
    case NV_ENC_CAPS_NUM_MAX_TEMPORAL_LAYERS: return 0;
    case NV_ENC_CAPS_SUPPORT_HIERARCHICAL_PFRAMES: return 0;
    case NV_ENC_CAPS_SUPPORT_HIERARCHICAL_BFRAMES: return 0;
    case NV_ENC_CAPS_LEVEL_MAX: return hevc ? 186 : 51;
    case NV_ENC_CAPS_LEVEL_MIN: return hevc ? 30 : 10;
    case NV_ENC_CAPS_SEPARATE_COLOUR_PLANE: return 0;
    case NV_ENC_CAPS_WIDTH_MAX: return 4096;
    case NV_ENC_CAPS_HEIGHT_MAX: return 4096;
    case NV_ENC_CAPS_SUPPORT_TEMPORAL_SVC: return 0;
    case NV_ENC_CAPS_SUPPORT_DYN_RES_CHANGE: return 0;
    case NV_ENC_CAPS_SUPPORT_DYN_BITRATE_CHANGE: return 0;
    case NV_ENC_CAPS_SUPPORT_DYN_FORCE_CONSTQP: return 0;
    case NV_ENC_CAPS_SUPPORT_DYN_RCMODE_CHANGE: return 0;
    case NV_ENC_CAPS_SUPPORT_SUBFRAME_READBACK: return 0;
    case NV_ENC_CAPS_SUPPORT_CONSTRAINED_ENCODING: return 0;
    case NV_ENC_CAPS_SUPPORT_INTRA_REFRESH: return 0;
    case NV_ENC_CAPS_SUPPORT_CUSTOM_VBV_BUF_SIZE: return 1;
    case NV_ENC_CAPS_SUPPORT_DYNAMIC_SLICE_MODE: return 0;
    case NV_ENC_CAPS_SUPPORT_REF_PIC_INVALIDATION: return 0;
    case NV_ENC_CAPS_PREPROC_SUPPORT: return 0;
    case NV_ENC_CAPS_ASYNC_ENCODE_SUPPORT: return 0;
    // 256 by 256 macroblocks, which is 65536, following from the 4096 limits on width and height.
    case NV_ENC_CAPS_MB_NUM_MAX: return (4096 / 16) * (4096 / 16);
    case NV_ENC_CAPS_MB_PER_SEC_MAX: return 983040;
    case NV_ENC_CAPS_SUPPORT_YUV444_ENCODE: return 0;
    case NV_ENC_CAPS_SUPPORT_LOSSLESS_ENCODE: return 0;
    case NV_ENC_CAPS_SUPPORT_SAO: return hevc ? 1 : 0;
    case NV_ENC_CAPS_SUPPORT_MEONLY_MODE: return 0;
    case NV_ENC_CAPS_SUPPORT_LOOKAHEAD: return 0;
    case NV_ENC_CAPS_SUPPORT_TEMPORAL_AQ: return 0;
    case NV_ENC_CAPS_SUPPORT_10BIT_ENCODE: return hevc ? 1 : 0;
    case NV_ENC_CAPS_NUM_MAX_LTR_FRAMES: return 0;
    case NV_ENC_CAPS_SUPPORT_WEIGHTED_PREDICTION: return 0;
    case NV_ENC_CAPS_DYNAMIC_QUERY_ENCODER_CAPACITY: return 0;
    case NV_ENC_CAPS_SUPPORT_BFRAME_REF_MODE: return 0;
    case NV_ENC_CAPS_SUPPORT_EMPHASIS_LEVEL_MAP: return 0;
    case NV_ENC_CAPS_WIDTH_MIN: return hevc ? 129 : 145;
    case NV_ENC_CAPS_HEIGHT_MIN: return hevc ? 33 : 49;
    case NV_ENC_CAPS_SUPPORT_MULTIPLE_REF_FRAMES: return 1;
    default: return 0;
  }
}

NVENCSTATUS NVENCAPI GetEncodeCaps(void* enc, GUID codec, NV_ENC_CAPS_PARAM* param, int* value) {
  SIM_ENTER("nvEncGetEncodeCaps");
  SIM_SESSION(enc);
  if (!param || !value) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(param->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  if (!IsH264(codec) && !IsHevc(codec)) return NV_ENC_ERR_INVALID_PARAM;
  if (param->capsToQuery < 0 || param->capsToQuery >= NV_ENC_CAPS_EXPOSED_COUNT) return NV_ENC_ERR_INVALID_PARAM;
  *value = CapValue(IsHevc(codec), param->capsToQuery);
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetPresetCount(void* enc, GUID codec, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodePresetCount");
  SIM_SESSION(enc);
  if (!count) return NV_ENC_ERR_INVALID_PTR;
  if (!IsH264(codec) && !IsHevc(codec)) return NV_ENC_ERR_INVALID_PARAM;
  *count = 7;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetPresetGUIDs(void* enc, GUID codec, GUID* guids, uint32_t size, uint32_t* count) {
  SIM_ENTER("nvEncGetEncodePresetGUIDs");
  SIM_SESSION(enc);
  if (!guids || !count) return NV_ENC_ERR_INVALID_PTR;
  if (!IsH264(codec) && !IsHevc(codec)) return NV_ENC_ERR_INVALID_PARAM;
  uint32_t n = 0;
  for (; n < size && n < 7; ++n) guids[n] = *kPresets[n];
  *count = n;
  return NV_ENC_SUCCESS;
}
// Shared by both preset queries, which already hold the mutex and have checked the session.
NVENCSTATUS PresetConfig(Session* ss, GUID codec, GUID preset, NV_ENC_TUNING_INFO tuning, NV_ENC_PRESET_CONFIG* out) {
  if (!out) return NV_ENC_ERR_INVALID_PTR;
  // The client must fill in two versions before the call, that of the outer struct and that of the
  // configuration nested in it.
  if (!VersionOk(out->version, 4, true) || !VersionOk(out->presetCfg.version, 7, true))
    return Fail(ss, NV_ENC_ERR_INVALID_VERSION, "preset configuration version");
  if (!IsH264(codec) && !IsHevc(codec)) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "unknown codec");
  NV_ENC_TUNING_INFO t = tuning;
  // May overwrite t when the preset is a deprecated one, so the range check on the tuning has to
  // come after it. An undefined tuning is therefore accepted together with a deprecated preset.
  int index = PresetIndex(preset, &t);
  if (!index) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "unknown preset");
  if (t <= NV_ENC_TUNING_INFO_UNDEFINED || t >= NV_ENC_TUNING_INFO_COUNT) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "tuning");
  // FillPreset clears the whole configuration and writes the header's own version, so the client's
  // value is saved and put back. A client built for 11.0 thus gets back the version it uses.
  const uint32_t version = out->presetCfg.version;
  FillPreset(&out->presetCfg, IsHevc(codec), index, t);
  out->presetCfg.version = version;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetPresetConfig(void* enc, GUID codec, GUID preset, NV_ENC_PRESET_CONFIG* out) {
  SIM_ENTER("nvEncGetEncodePresetConfig");
  SIM_SESSION(enc);
  return PresetConfig(ss, codec, preset, NV_ENC_TUNING_INFO_HIGH_QUALITY, out);
}
NVENCSTATUS NVENCAPI GetPresetConfigEx(void* enc, GUID codec, GUID preset, NV_ENC_TUNING_INFO tuning,
                                       NV_ENC_PRESET_CONFIG* out) {
  SIM_ENTER("nvEncGetEncodePresetConfigEx");
  SIM_SESSION(enc);
  return PresetConfig(ss, codec, preset, tuning, out);
}

bool ValidRcMode(uint32_t m) { return m == 0 || m == 1 || m == 2 || m == 8 || m == 16 || m == 32; }

// Checks everything into local variables first and writes to the session only once all checks
// pass, so a refused call leaves the session uninitialised and the client can call again with
// other values.
NVENCSTATUS NVENCAPI InitializeEncoder(void* enc, NV_ENC_INITIALIZE_PARAMS* p) {
  SIM_ENTER("nvEncInitializeEncoder");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (ss->initialised) return Fail(ss, NV_ENC_ERR_INVALID_CALL, "encoder already initialised");
  if (!VersionOk(p->version, 5, true)) return Fail(ss, NV_ENC_ERR_INVALID_VERSION, "initialise parameters version");
  const bool h264 = IsH264(p->encodeGUID), hevc = IsHevc(p->encodeGUID);
  if (!h264 && !hevc) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "unknown codec");
  NV_ENC_CONFIG config;
  // A supplied configuration is used as it is and the preset is not consulted. Without one, the
  // preset and tuning determine the whole configuration.
  if (p->encodeConfig) {
    config = *p->encodeConfig;
    if (!VersionOk(config.version, 7, true)) return Fail(ss, NV_ENC_ERR_INVALID_VERSION, "configuration version");
    // A version of 0 in the nested rate-control struct is accepted as not filled in; another value
    // has to match.
    if (config.rcParams.version && !VersionOk(config.rcParams.version, 1, false))
      return Fail(ss, NV_ENC_ERR_INVALID_VERSION, "rate-control version");
  } else {
    NV_ENC_TUNING_INFO t = p->tuningInfo ? p->tuningInfo : NV_ENC_TUNING_INFO_HIGH_QUALITY;
    int index = PresetIndex(p->presetGUID, &t);
    if (!index) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "unknown preset");
    FillPreset(&config, hevc, index, t);
  }
  const uint32_t w = p->encodeWidth, h = p->encodeHeight;
  // The size must be even as well as inside the limits, so the smallest H.264 picture is 146 by 50
  // and the smallest HEVC picture 130 by 34.
  if (w < static_cast<uint32_t>(CapValue(hevc, NV_ENC_CAPS_WIDTH_MIN)) || w > 4096 ||
      h < static_cast<uint32_t>(CapValue(hevc, NV_ENC_CAPS_HEIGHT_MIN)) || h > 4096 || (w & 1) || (h & 1))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "encode size");
  // A maximum of 0 means the client set none.
  if ((p->maxEncodeWidth && p->maxEncodeWidth < w) || (p->maxEncodeHeight && p->maxEncodeHeight < h))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "encode size above the maximum");
  if (p->frameRateNum == 0 || p->frameRateDen == 0) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "frame rate");
  if (p->enableEncodeAsync) return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "asynchronous mode");
  if (p->enableMEOnlyMode) return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "motion-estimation-only mode");
  if (p->bufferFormat != NV_ENC_BUFFER_FORMAT_UNDEFINED &&
      (!FormatKnown(p->bufferFormat) || (h264 && p->bufferFormat == NV_ENC_BUFFER_FORMAT_YUV420_10BIT)))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "buffer format for the codec");
  int depth = 8;
  if (hevc) {
    const NV_ENC_CONFIG_HEVC& hc = config.encodeCodecConfig.hevcConfig;
    if (hc.pixelBitDepthMinus8 != 0 && hc.pixelBitDepthMinus8 != 2) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "bit depth");
    depth = 8 + static_cast<int>(hc.pixelBitDepthMinus8);
    if (hc.chromaFormatIDC > 1) return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "chroma format");
    bool known = false;
    for (const GUID* g : kHevcProfiles) known |= SameGuid(config.profileGUID, *g);
    if (!known) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "profile for the codec");
    // 10-bit coding needs Main 10 or the automatic profile; 8-bit coding goes with each of the
    // three.
    if (depth == 10 && SameGuid(config.profileGUID, NV_ENC_HEVC_PROFILE_MAIN_GUID))
      return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "profile for the bit depth");
    if (hc.sliceMode > 3 || (hc.sliceMode != 0 && hc.sliceModeData == 0) || (hc.sliceMode == 3 && hc.sliceModeData > 32))
      return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "slice mode");
    if (hc.idrPeriod == 0) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "IDR period");
  } else {
    const NV_ENC_CONFIG_H264& hc = config.encodeCodecConfig.h264Config;
    bool known = false;
    for (const GUID* g : kH264Profiles) known |= SameGuid(config.profileGUID, *g);
    if (!known) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "profile for the codec");
    if (hc.chromaFormatIDC > 1) return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "chroma format");
    if (hc.sliceMode > 3 || (hc.sliceMode != 0 && hc.sliceModeData == 0) || (hc.sliceMode == 3 && hc.sliceModeData > 32))
      return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "slice mode");
    if (hc.idrPeriod == 0) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "IDR period");
  }
  const NV_ENC_RC_PARAMS& rc = config.rcParams;
  if (!ValidRcMode(rc.rateControlMode)) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "rate-control mode");
  // With constant QP the bit rates play no part, so their relation is not checked.
  if (rc.rateControlMode != NV_ENC_PARAMS_RC_CONSTQP && rc.maxBitRate && rc.averageBitRate > rc.maxBitRate)
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "average bit rate above the maximum");
  if (rc.vbvBufferSize && rc.vbvInitialDelay > rc.vbvBufferSize) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "VBV delay");
  if (config.gopLength == 0) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "GOP length");
  if (config.frameIntervalP < 0 || config.frameIntervalP > 5) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "P interval");
  if (config.frameFieldMode > NV_ENC_PARAMS_FRAME_FIELD_MODE_MBAFF) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "frame/field mode");
  // Both field mode and MBAFF select interlaced coding. HEVC then fails the capability check that
  // follows.
  const bool interlaced = config.frameFieldMode > NV_ENC_PARAMS_FRAME_FIELD_MODE_FRAME;
  if (interlaced && !CapValue(hevc, NV_ENC_CAPS_SUPPORT_FIELD_ENCODING))
    return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "field encoding");
  ss->params = *p;
  ss->config = config;
  // Points the stored parameters at the session's own copy, because the client may release its
  // configuration after this call.
  ss->params.encodeConfig = &ss->config;
  ss->hevc = hevc;
  ss->interlaced = interlaced;
  ss->depth = depth;
  NVENCSTATUS st = OpenCoder(ss);
  if (st != NV_ENC_SUCCESS) {
    // OpenCoder can fail halfway, for instance with x265 parameters allocated but no encoder, so
    // whatever exists is released here.
    CloseCoder(ss);
    return Fail(ss, st, "encoder could not be opened");
  }
  ss->initialised = true;
  s.haveLast = true;
  s.lastParams = ss->params;
  s.lastConfig = ss->config;
  return NV_ENC_SUCCESS;
}

NVENCSTATUS NVENCAPI CreateInputBuffer(void* enc, NV_ENC_CREATE_INPUT_BUFFER* p) {
  SIM_ENTER("nvEncCreateInputBuffer");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  if (!ss->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  if (!FormatKnown(p->bufferFmt) || (!ss->hevc && p->bufferFmt == NV_ENC_BUFFER_FORMAT_YUV420_10BIT))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "buffer format for the codec");
  // A buffer may be larger than the coded picture but not smaller.
  if (p->width < ss->params.encodeWidth || p->height < ss->params.encodeHeight) return NV_ENC_ERR_INVALID_PARAM;
  InputBuffer* b = new InputBuffer();
  b->format = p->bufferFmt;
  b->width = p->width;
  b->height = p->height;
  // Rounds the row up to a multiple of 256 bytes. A width of 1920 gives 2048 in 8-bit formats, and
  // 3840 in the 10-bit format, which is already a multiple.
  b->pitch = (p->width * Bps(p->bufferFmt) + 255) / 256 * 256;
  b->data.assign(FrameBytes(b->format, b->pitch, b->height), 0);
  ss->inputs.insert(b);
  ++s.counters.liveInputBuffers;
  p->inputBuffer = b;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI DestroyInputBuffer(void* enc, NV_ENC_INPUT_PTR buffer) {
  SIM_ENTER("nvEncDestroyInputBuffer");
  SIM_SESSION(enc);
  InputBuffer* b = static_cast<InputBuffer*>(buffer);
  // Erasing also tests the handle, so an unknown or already destroyed buffer fails before the
  // pointer is used. Held pictures need no check, as they own copies of their samples.
  if (!ss->inputs.erase(b)) return NV_ENC_ERR_INVALID_PTR;
  delete b;
  --s.counters.liveInputBuffers;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI LockInputBuffer(void* enc, NV_ENC_LOCK_INPUT_BUFFER* p) {
  SIM_ENTER("nvEncLockInputBuffer");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  InputBuffer* b = static_cast<InputBuffer*>(p->inputBuffer);
  if (!ss->inputs.count(b)) return NV_ENC_ERR_INVALID_PTR;
  if (b->locked) return NV_ENC_ERR_LOCK_BUSY;
  b->locked = true;
  // Points into the buffer's own storage, which is sized once at creation, so the address stays
  // the same from lock to lock. The client must step rows by the returned pitch, not by the width.
  p->bufferDataPtr = b->data.data();
  p->pitch = b->pitch;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI UnlockInputBuffer(void* enc, NV_ENC_INPUT_PTR buffer) {
  SIM_ENTER("nvEncUnlockInputBuffer");
  SIM_SESSION(enc);
  InputBuffer* b = static_cast<InputBuffer*>(buffer);
  if (!ss->inputs.count(b) || !b->locked) return NV_ENC_ERR_INVALID_PTR;
  b->locked = false;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI CreateBitstreamBuffer(void* enc, NV_ENC_CREATE_BITSTREAM_BUFFER* p) {
  SIM_ENTER("nvEncCreateBitstreamBuffer");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  if (!ss->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  Bitstream* b = new Bitstream();
  ss->bitstreams.insert(b);
  ++s.counters.liveBitstreams;
  p->bitstreamBuffer = b;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI DestroyBitstreamBuffer(void* enc, NV_ENC_OUTPUT_PTR buffer) {
  SIM_ENTER("nvEncDestroyBitstreamBuffer");
  SIM_SESSION(enc);
  Bitstream* b = static_cast<Bitstream*>(buffer);
  if (!ss->bitstreams.count(b)) return NV_ENC_ERR_INVALID_PTR;
  // A held picture writes into its output buffer when it is finally coded, so deleting that buffer
  // now would leave it a dangling pointer. The client has to complete the pictures first, for
  // example with an end-of-stream call.
  for (HeldPicture& h : ss->held)
    if (h.out == b) return NV_ENC_ERR_ENCODER_BUSY;
  if (b->locked) --s.counters.lockedBitstreams;
  ss->bitstreams.erase(b);
  delete b;
  --s.counters.liveBitstreams;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI RegisterResource(void* enc, NV_ENC_REGISTER_RESOURCE* p) {
  SIM_ENTER("nvEncRegisterResource");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 3, false)) return NV_ENC_ERR_INVALID_VERSION;
  if (p->resourceType != NV_ENC_INPUT_RESOURCE_TYPE_CUDADEVICEPTR) return Fail(ss, NV_ENC_ERR_UNIMPLEMENTED, "resource type");
  if (p->bufferUsage != NV_ENC_INPUT_IMAGE) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "buffer usage");
  // Registration is allowed before initialisation, when the codec is not yet known, so the 10-bit
  // restriction for H.264 applies only afterwards.
  if (!FormatKnown(p->bufferFormat) || (ss->initialised && !ss->hevc && p->bufferFormat == NV_ENC_BUFFER_FORMAT_YUV420_10BIT))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "buffer format for the codec");
  if (p->width == 0 || p->height == 0 || p->pitch < p->width * Bps(p->bufferFormat))
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "resource size");
  const uintptr_t dev = reinterpret_cast<uintptr_t>(p->resourceToRegister);
  // The whole frame, chroma included, has to lie in device memory, not just its first byte.
  if (!MvSimCudaIsDeviceRange(dev, FrameBytes(p->bufferFormat, p->pitch, p->height)))
    return Fail(ss, NV_ENC_ERR_RESOURCE_REGISTER_FAILED, "not device memory of the frame's size");
  Registration* r = new Registration();
  r->frame.format = p->bufferFormat;
  r->frame.width = p->width;
  r->frame.height = p->height;
  r->frame.pitch = p->pitch;
  r->frame.device = dev;
  ss->registrations.insert(r);
  ++s.counters.liveRegistrations;
  p->registeredResource = r;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI UnregisterResource(void* enc, NV_ENC_REGISTERED_PTR reg) {
  SIM_ENTER("nvEncUnregisterResource");
  SIM_SESSION(enc);
  Registration* r = static_cast<Registration*>(reg);
  if (!ss->registrations.count(r)) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
  // The mapped set and the client both hold the address of the frame inside this registration, so
  // unmapping has to come first.
  if (ss->mapped.count(&r->frame)) return Fail(ss, NV_ENC_ERR_INVALID_CALL, "resource still mapped");
  ss->registrations.erase(r);
  delete r;
  --s.counters.liveRegistrations;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI MapInputResource(void* enc, NV_ENC_MAP_INPUT_RESOURCE* p) {
  SIM_ENTER("nvEncMapInputResource");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 4, false)) return NV_ENC_ERR_INVALID_VERSION;
  Registration* r = static_cast<Registration*>(p->registeredResource);
  if (!ss->registrations.count(r)) return NV_ENC_ERR_RESOURCE_NOT_REGISTERED;
  // A registration can be mapped once at a time; a second map fails until the first is undone.
  if (ss->mapped.count(&r->frame)) return NV_ENC_ERR_MAP_FAILED;
  ss->mapped.insert(&r->frame);
  ++s.counters.liveMappings;
  p->mappedResource = &r->frame;
  p->mappedBufferFmt = r->frame.format;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI UnmapInputResource(void* enc, NV_ENC_INPUT_PTR mapped) {
  SIM_ENTER("nvEncUnmapInputResource");
  SIM_SESSION(enc);
  InputBuffer* f = static_cast<InputBuffer*>(mapped);
  // Allowed even while a picture from this frame is held, because EncodePicture has already copied
  // the samples.
  if (!ss->mapped.erase(f)) return NV_ENC_ERR_RESOURCE_NOT_MAPPED;
  --s.counters.liveMappings;
  return NV_ENC_SUCCESS;
}

// Validates the call, copies the picture and its SEI into the session's queue, and codes the queue
// when a group is complete. Success means the output buffers of the queued pictures are ready to
// lock; NV_ENC_ERR_NEED_MORE_INPUT means the picture was accepted but waits for later ones.
NVENCSTATUS NVENCAPI EncodePicture(void* enc, NV_ENC_PIC_PARAMS* p) {
  SIM_ENTER("nvEncEncodePicture");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 4, true)) return Fail(ss, NV_ENC_ERR_INVALID_VERSION, "picture parameters version");
  if (!ss->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  // Tested before the input and output buffers, so an end-of-stream call needs neither. With
  // nothing held it simply succeeds.
  if (p->encodePicFlags & NV_ENC_PIC_FLAG_EOS) {
    // End of stream: every held picture is completed.
    return EncodeAllHeld(s, ss);
  }
  InputBuffer* in = static_cast<InputBuffer*>(p->inputBuffer);
  // The handle may come from either input path, so it is looked up in both sets before it is
  // dereferenced.
  const bool mapped = ss->mapped.count(in) > 0;
  if (!mapped && !ss->inputs.count(in)) return Fail(ss, NV_ENC_ERR_INVALID_PTR, "input buffer");
  if (in->locked) return Fail(ss, NV_ENC_ERR_LOCK_BUSY, "input buffer locked");
  Bitstream* out = static_cast<Bitstream*>(p->outputBitstream);
  if (!ss->bitstreams.count(out)) return Fail(ss, NV_ENC_ERR_INVALID_PTR, "output buffer");
  // Each held picture needs an output buffer of its own. A client must supply at least
  // frameIntervalP buffers, since none of a group's buffers is released before the group
  // completes.
  if (out->pending || out->locked) return Fail(ss, NV_ENC_ERR_ENCODER_BUSY, "output buffer in use");
  if (p->inputWidth != ss->params.encodeWidth || p->inputHeight != ss->params.encodeHeight ||
      in->width < p->inputWidth || in->height < p->inputHeight)
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "input size");
  if (p->bufferFmt != in->format) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "buffer format");
  if (p->pictureStruct < NV_ENC_PIC_STRUCT_FRAME || p->pictureStruct > NV_ENC_PIC_STRUCT_FIELD_BOTTOM_TOP)
    return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "picture structure");
  if (p->pictureStruct != NV_ENC_PIC_STRUCT_FRAME && !ss->interlaced)
    return Fail(ss, NV_ENC_ERR_UNSUPPORTED_PARAM, "field picture in a frame session");
  const uint8_t* base = mapped ? reinterpret_cast<const uint8_t*>(in->device) : in->data.data();
  // Asked again although registration checked it, because the client may have freed the device
  // memory since then and the copy below reads it directly.
  if (mapped && !MvSimCudaIsDeviceRange(in->device, FrameBytes(in->format, in->pitch, in->height)))
    return Fail(ss, NV_ENC_ERR_INVALID_PTR, "device frame freed");
  HeldPicture pic;
  InputBuffer view = *in;
  view.width = p->inputWidth;
  view.height = p->inputHeight;
  // The copy serves only for its layout; the samples are read through base.
  view.data.clear();
  ReadPicture(view, base, pic);
  pic.forceIdr = (p->encodePicFlags & NV_ENC_PIC_FLAG_FORCEIDR) != 0;
  pic.spspps = (p->encodePicFlags & NV_ENC_PIC_FLAG_OUTPUT_SPSPPS) != 0;
  pic.out = out;
  pic.timeStamp = p->inputTimeStamp;
  pic.duration = p->inputDuration;
  pic.frameIdx = p->frameIdx;
  pic.structure = p->pictureStruct;
  const uint32_t count = ss->hevc ? p->codecPicParams.hevcPicParams.seiPayloadArrayCnt
                                  : p->codecPicParams.h264PicParams.seiPayloadArrayCnt;
  const NV_ENC_SEI_PAYLOAD* sei = ss->hevc ? p->codecPicParams.hevcPicParams.seiPayloadArray
                                           : p->codecPicParams.h264PicParams.seiPayloadArray;
  if (count && !sei) return Fail(ss, NV_ENC_ERR_INVALID_PTR, "SEI payloads");
  for (uint32_t i = 0; i < count; ++i) {
    // Returning here leaves no trace: the picture is still local and the output buffer has not
    // been marked yet.
    if (!sei[i].payload || sei[i].payloadSize == 0) return Fail(ss, NV_ENC_ERR_INVALID_PARAM, "SEI payload");
    pic.sei.push_back({sei[i].payloadType, std::vector<uint8_t>(sei[i].payload, sei[i].payload + sei[i].payloadSize)});
  }
  // Marked only after the last check, so a refused call leaves the output buffer usable. Output
  // left unread from an earlier picture is no longer available from here on.
  out->pending = true;
  out->ready = false;
  ss->held.push_back(std::move(pic));
  // The driver's picture-type decision: a group of frameIntervalP pictures completes together; an IDR
  // forced by the caller closes the group before it.
  const size_t group = ss->config.frameIntervalP > 1 ? static_cast<size_t>(ss->config.frameIntervalP) : 1;
  // With frameIntervalP 3, the first two pictures return here and the third codes all three. A
  // forced IDR does not wait: it completes the earlier held pictures and itself in this call. The
  // queue's last element is read because pic has been moved from.
  if (ss->held.size() < group && !ss->held.back().forceIdr) return NV_ENC_ERR_NEED_MORE_INPUT;
  NVENCSTATUS st = EncodeAllHeld(s, ss);
  return st;
}

NVENCSTATUS NVENCAPI LockBitstream(void* enc, NV_ENC_LOCK_BITSTREAM* p) {
  SIM_ENTER("nvEncLockBitstream");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  Bitstream* b = static_cast<Bitstream*>(p->outputBitstream);
  if (!ss->bitstreams.count(b)) return NV_ENC_ERR_INVALID_PTR;
  if (b->locked) return NV_ENC_ERR_LOCK_BUSY;
  // A picture the driver still holds cannot be read: a client that waits would wait for ever.
  if (b->pending) return p->doNotWait ? NV_ENC_ERR_LOCK_BUSY : Fail(ss, NV_ENC_ERR_INVALID_CALL, "picture still held");
  // Covers a new buffer and one already unlocked, since unlocking clears ready. Each coded picture
  // can thus be locked once.
  if (!b->ready) return Fail(ss, NV_ENC_ERR_INVALID_CALL, "nothing encoded into this buffer");
  b->locked = true;
  ++s.counters.lockedBitstreams;
  // Valid until UnlockBitstream: while locked is set, EncodePicture refuses the buffer and the
  // data is not rewritten.
  p->bitstreamBufferPtr = b->data.data();
  p->bitstreamSizeInBytes = static_cast<uint32_t>(b->data.size());
  p->pictureType = b->type;
  p->pictureStruct = b->structure;
  p->outputTimeStamp = b->timeStamp;
  p->outputDuration = b->duration;
  p->frameIdx = b->frameIdx;
  p->hwEncodeStatus = 0;
  p->numSlices = 1;
  p->frameAvgQP = 25;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI UnlockBitstream(void* enc, NV_ENC_OUTPUT_PTR buffer) {
  SIM_ENTER("nvEncUnlockBitstream");
  SIM_SESSION(enc);
  Bitstream* b = static_cast<Bitstream*>(buffer);
  // Unlocking a buffer that is not locked is an error, which also keeps the lockedBitstreams
  // counter from falling below the real number.
  if (!ss->bitstreams.count(b) || !b->locked) return NV_ENC_ERR_INVALID_PTR;
  b->locked = false;
  b->ready = false;
  --s.counters.lockedBitstreams;
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI GetEncodeStats(void* enc, NV_ENC_STAT* stats) {
  SIM_ENTER("nvEncGetEncodeStats");
  SIM_SESSION(enc);
  (void)stats;
  return NV_ENC_ERR_UNIMPLEMENTED;
}
NVENCSTATUS NVENCAPI GetSequenceParams(void* enc, NV_ENC_SEQUENCE_PARAM_PAYLOAD* p) {
  SIM_ENTER("nvEncGetSequenceParams");
  SIM_SESSION(enc);
  if (!p) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(p->version, 1, false)) return NV_ENC_ERR_INVALID_VERSION;
  if (!ss->initialised) return NV_ENC_ERR_ENCODER_NOT_INITIALIZED;
  if (!p->spsppsBuffer || !p->outSPSPPSPayloadSize) return NV_ENC_ERR_INVALID_PTR;
  // Nothing is written and no size is returned when the buffer is too small.
  if (p->inBufferSize < ss->headers.size()) return NV_ENC_ERR_NOT_ENOUGH_BUFFER;
  std::memcpy(p->spsppsBuffer, ss->headers.data(), ss->headers.size());
  *p->outSPSPPSPayloadSize = static_cast<uint32_t>(ss->headers.size());
  return NV_ENC_SUCCESS;
}
NVENCSTATUS NVENCAPI DestroyEncoder(void* enc) {
  SIM_ENTER("nvEncDestroyEncoder");
  SIM_SESSION(enc);
  // Like the driver, destroying the session drops whatever the client left; the counters show it.
  CloseCoder(ss);
  // Mappings are only counted off, not deleted, because they point into the registrations freed
  // next.
  s.counters.liveMappings -= static_cast<int>(ss->mapped.size());
  for (Registration* r : ss->registrations) delete r;
  s.counters.liveRegistrations -= static_cast<int>(ss->registrations.size());
  for (Bitstream* b : ss->bitstreams) {
    // Keeps the counter of locked buffers right when the client destroys the session without
    // unlocking.
    if (b->locked) --s.counters.lockedBitstreams;
    delete b;
  }
  s.counters.liveBitstreams -= static_cast<int>(ss->bitstreams.size());
  for (InputBuffer* b : ss->inputs) delete b;
  s.counters.liveInputBuffers -= static_cast<int>(ss->inputs.size());
  // Removed from the set before the delete, so the old handle is rejected by SIM_SESSION
  // afterwards. Pictures still held go with the session and are never coded.
  s.sessions.erase(ss);
  delete ss;
  --s.counters.liveSessions;
  return NV_ENC_SUCCESS;
}
// Takes the lock itself, since SIM_ENTER returns a status and this function returns text. An
// unknown handle gets a fixed string. Otherwise the pointer refers to the session's own text and
// holds until the next failure on that session or its destruction.
const char* NVENCAPI GetLastErrorString(void* enc) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  Session* ss = static_cast<Session*>(enc);
  if (!s.sessions.count(ss)) return "invalid encoder";
  return ss->lastError.c_str();
}
NVENCSTATUS NVENCAPI AsyncEvent(void*, NV_ENC_EVENT_PARAMS*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI SetIOCudaStreams(void* enc, NV_ENC_CUSTREAM_PTR, NV_ENC_CUSTREAM_PTR) {
  SIM_ENTER("nvEncSetIOCudaStreams");
  SIM_SESSION(enc);
  return NV_ENC_SUCCESS;  // copies here are synchronous; any stream is as good as another
}
NVENCSTATUS NVENCAPI Reconfigure(void*, NV_ENC_RECONFIGURE_PARAMS*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI InvalidateRefFrames(void*, uint64_t) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI CreateMVBuffer(void*, NV_ENC_CREATE_MV_BUFFER*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI DestroyMVBuffer(void*, NV_ENC_OUTPUT_PTR) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI RunMEOnly(void*, NV_ENC_MEONLY_PARAMS*) { return NV_ENC_ERR_UNIMPLEMENTED; }
NVENCSTATUS NVENCAPI GetSequenceParamEx(void*, NV_ENC_INITIALIZE_PARAMS*, NV_ENC_SEQUENCE_PARAM_PAYLOAD*) {
  return NV_ENC_ERR_UNIMPLEMENTED;
}

}  // namespace

SIM_EXPORT NVENCSTATUS NVENCAPI NvEncodeAPIGetMaxSupportedVersion(uint32_t* version) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int injected = Injected(s, "NvEncodeAPIGetMaxSupportedVersion")) return static_cast<NVENCSTATUS>(injected);
  if (!version) return NV_ENC_ERR_INVALID_PTR;
  *version = (11u << 4) | 1u;
  return NV_ENC_SUCCESS;
}

// Fills the client's function table, through which the entry points above are reached, as they are
// not exported themselves. The client must set the list's version first.
SIM_EXPORT NVENCSTATUS NVENCAPI NvEncodeAPICreateInstance(NV_ENCODE_API_FUNCTION_LIST* list) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (int injected = Injected(s, "NvEncodeAPICreateInstance")) return static_cast<NVENCSTATUS>(injected);
  if (!list) return NV_ENC_ERR_INVALID_PTR;
  if (!VersionOk(list->version, 2, false)) return NV_ENC_ERR_INVALID_VERSION;
  list->nvEncOpenEncodeSession = OpenEncodeSession;
  list->nvEncGetEncodeGUIDCount = GetEncodeGUIDCount;
  list->nvEncGetEncodeProfileGUIDCount = GetProfileGUIDCount;
  list->nvEncGetEncodeProfileGUIDs = GetProfileGUIDs;
  list->nvEncGetEncodeGUIDs = GetEncodeGUIDs;
  list->nvEncGetInputFormatCount = GetInputFormatCount;
  list->nvEncGetInputFormats = GetInputFormats;
  list->nvEncGetEncodeCaps = GetEncodeCaps;
  list->nvEncGetEncodePresetCount = GetPresetCount;
  list->nvEncGetEncodePresetGUIDs = GetPresetGUIDs;
  list->nvEncGetEncodePresetConfig = GetPresetConfig;
  list->nvEncInitializeEncoder = InitializeEncoder;
  list->nvEncCreateInputBuffer = CreateInputBuffer;
  list->nvEncDestroyInputBuffer = DestroyInputBuffer;
  list->nvEncCreateBitstreamBuffer = CreateBitstreamBuffer;
  list->nvEncDestroyBitstreamBuffer = DestroyBitstreamBuffer;
  list->nvEncEncodePicture = EncodePicture;
  list->nvEncLockBitstream = LockBitstream;
  list->nvEncUnlockBitstream = UnlockBitstream;
  list->nvEncLockInputBuffer = LockInputBuffer;
  list->nvEncUnlockInputBuffer = UnlockInputBuffer;
  list->nvEncGetEncodeStats = GetEncodeStats;
  list->nvEncGetSequenceParams = GetSequenceParams;
  // Registering and unregistering share one stub, as asynchronous mode is not offered.
  list->nvEncRegisterAsyncEvent = AsyncEvent;
  list->nvEncUnregisterAsyncEvent = AsyncEvent;
  list->nvEncMapInputResource = MapInputResource;
  list->nvEncUnmapInputResource = UnmapInputResource;
  list->nvEncDestroyEncoder = DestroyEncoder;
  list->nvEncOpenEncodeSessionEx = OpenEncodeSessionEx;
  list->nvEncRegisterResource = RegisterResource;
  list->nvEncUnregisterResource = UnregisterResource;
  list->nvEncGetLastErrorString = GetLastErrorString;
  list->nvEncGetEncodePresetConfigEx = GetPresetConfigEx;
  list->nvEncSetIOCudaStreams = SetIOCudaStreams;
  list->nvEncReconfigureEncoder = Reconfigure;
  list->nvEncInvalidateRefFrames = InvalidateRefFrames;
  list->nvEncCreateMVBuffer = CreateMVBuffer;
  list->nvEncDestroyMVBuffer = DestroyMVBuffer;
  list->nvEncRunMotionEstimationOnly = RunMEOnly;
  list->nvEncGetSequenceParamEx = GetSequenceParamEx;
  return NV_ENC_SUCCESS;
}

// Returns a copy taken under the lock, so the counters belong to one moment. The pointer must not
// be null.
SIM_EXPORT void MvSimNvencGetCounters(MvSimNvencCounters* out) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  *out = s.counters;
}
// The name must equal the string the entry point looks up, such as nvEncEncodePicture. A second
// injection for the same name replaces one still waiting.
SIM_EXPORT void MvSimNvencInjectFailure(const char* entry, int code) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  s.failures[entry] = code;
}
// Returns 0 and leaves both outputs alone until an encoder has been initialised successfully.
// Either pointer may be null to skip that part; otherwise it must have room for the full NVENC
// struct, since the size cannot be checked through void pointers.
SIM_EXPORT int MvSimNvencGetLastInit(void* params, void* config) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.m);
  if (!s.haveLast) return 0;
  if (params) std::memcpy(params, &s.lastParams, sizeof(s.lastParams));
  if (config) std::memcpy(config, &s.lastConfig, sizeof(s.lastConfig));
  return 1;
}
