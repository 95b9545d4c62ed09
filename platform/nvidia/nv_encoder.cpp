/*
 * Runs an NVENC session over a ring of input frames and output bitstreams that share one slot
 * index. The calls go in order: open in the constructor, CreateEncoder to size and build the ring,
 * then fill a frame and EncodeFrame for each picture, and EndEncode to drain. toSend_ counts
 * submitted frames and got_ collected ones; their difference is the number in flight, and each
 * count modulo bufferCount_ gives its slot. The CUDA subclass supplies the device memory and the
 * copies into it, while the base class registers, maps and releases the slots. Driver failures in
 * the working calls become NVENCException, while cleanup ignores statuses.
 */
#include "platform/nvidia/nv_encoder.h"

#include <cstring>
#include <string>

#include "platform/nvidia/nv_loader.h"

bool NvIsTenBit(NV_ENC_BUFFER_FORMAT format) {
  return format == NV_ENC_BUFFER_FORMAT_YUV420_10BIT || format == NV_ENC_BUFFER_FORMAT_YUV444_10BIT;
}
uint32_t NvBytesPerSample(NV_ENC_BUFFER_FORMAT format) { return NvIsTenBit(format) ? 2 : 1; }
// The other layout helpers branch on this count: 2 means separate half-pitch planes, 1 means one
// interleaved plane at luma pitch, 0 means no chroma is counted.
uint32_t NvChromaPlaneCount(NV_ENC_BUFFER_FORMAT format) {
  switch (format) {
    case NV_ENC_BUFFER_FORMAT_YV12:
    case NV_ENC_BUFFER_FORMAT_IYUV: return 2;
    case NV_ENC_BUFFER_FORMAT_NV12:
    case NV_ENC_BUFFER_FORMAT_YUV420_10BIT: return 1;
    default: return 0;
  }
}
// Rounds up so that an odd luma height keeps its last chroma row: 1081 luma rows give 541.
uint32_t NvChromaHeight(NV_ENC_BUFFER_FORMAT format, uint32_t lumaHeight) {
  return NvChromaPlaneCount(format) ? (lumaHeight + 1) / 2 : 0;
}
uint32_t NvChromaPitch(NV_ENC_BUFFER_FORMAT format, uint32_t lumaPitch) {
  return NvChromaPlaneCount(format) == 2 ? (lumaPitch + 1) / 2 : lumaPitch;
}
uint32_t NvChromaWidthBytes(NV_ENC_BUFFER_FORMAT format, uint32_t lumaWidthBytes) {
  // Interleaved chroma (NV12, P010) is as wide as luma in bytes; planar chroma half of it.
  return NvChromaPlaneCount(format) == 2 ? (lumaWidthBytes + 1) / 2 : lumaWidthBytes;
}
// Size of a tightly packed frame. NV12 at 1920x1080 is 1920 * 1080 + 1920 * 540 = 3110400 bytes;
// IYUV reaches the same total with two planes of 960 * 540, and 10-bit 4:2:0 doubles it.
uint32_t NvFrameSize(NV_ENC_BUFFER_FORMAT format, uint32_t width, uint32_t height) {
  uint32_t pitch = width * NvBytesPerSample(format);
  return pitch * height + NvChromaPlaneCount(format) * NvChromaPitch(format, pitch) * NvChromaHeight(format, height);
}

NvEncoder::NvEncoder(std::shared_ptr<NvDriver> driver, NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width,
                     uint32_t height, NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay)
    : driver_(std::move(driver)), width_(width), height_(height), format_(format),
      extraOutputDelay_(extraOutputDelay) {
  if (!driver_) throw NVENCException("NvEncoder: no NVIDIA driver", NV_ENC_ERR_NO_ENCODE_DEVICE);
  NV_ENC_OPEN_ENCODE_SESSION_EX_PARAMS open{};
  open.version = kMvNvOpenSessionVer;
  open.deviceType = deviceType;
  open.device = device;
  open.apiVersion = kMvNvencApiVersion;
  // The handle goes to a local first, so encoder_ is still null if opening fails and Check does
  // not ask a session that never opened for its last error.
  void* encoder = nullptr;
  Check(driver_->api().nvEncOpenEncodeSessionEx(&open, &encoder), "nvEncOpenEncodeSessionEx");
  encoder_ = encoder;
}

NvEncoder::~NvEncoder() {
  // The subclass has released its buffers; only the session itself can remain.
  if (encoder_) driver_->api().nvEncDestroyEncoder(encoder_);
}

// Turns a failed status into an exception carrying the call, the numeric status and, when a
// session is open and the driver has one, its own last error text.
void NvEncoder::Check(NVENCSTATUS status, const char* call) const {
  if (status == NV_ENC_SUCCESS) return;
  std::string text = call;
  text += " returned error " + std::to_string(static_cast<int>(status));
  if (encoder_ && driver_->api().nvEncGetLastErrorString) {
    const char* last = driver_->api().nvEncGetLastErrorString(encoder_);
    if (last && *last) text += std::string(": ") + last;
  }
  throw NVENCException(text, static_cast<int>(status));
}

std::vector<GUID> NvEncoder::GetEncodeGUIDs() {
  uint32_t count = 0;
  Check(driver_->api().nvEncGetEncodeGUIDCount(encoder_, &count), "nvEncGetEncodeGUIDCount");
  std::vector<GUID> guids(count);
  uint32_t got = 0;
  if (count) Check(driver_->api().nvEncGetEncodeGUIDs(encoder_, guids.data(), count, &got), "nvEncGetEncodeGUIDs");
  // Trims the list to the entries the driver wrote; with a count of zero the second call is
  // skipped and the list comes back empty.
  guids.resize(got);
  return guids;
}

int NvEncoder::GetCapabilityValue(GUID codec, NV_ENC_CAPS capability) {
  NV_ENC_CAPS_PARAM param{};
  param.version = kMvNvCapsParamVer;
  param.capsToQuery = capability;
  int value = 0;
  Check(driver_->api().nvEncGetEncodeCaps(encoder_, codec, &param, &value), "nvEncGetEncodeCaps");
  return value;
}

void NvEncoder::CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codec, GUID preset,
                                           NV_ENC_TUNING_INFO tuning) {
  if (!params || !params->encodeConfig)
    throw NVENCException("CreateDefaultEncoderParams: no configuration given", NV_ENC_ERR_INVALID_PTR);
  // The pointer is saved before params is cleared, because the memset wipes encodeConfig along
  // with the rest; it is put back below.
  NV_ENC_CONFIG* config = params->encodeConfig;
  std::memset(params, 0, sizeof(*params));
  std::memset(config, 0, sizeof(*config));
  params->version = kMvNvInitParamsVer;
  params->encodeConfig = config;
  params->encodeGUID = codec;
  params->presetGUID = preset;
  params->tuningInfo = tuning;
  params->encodeWidth = params->maxEncodeWidth = params->darWidth = width_;
  params->encodeHeight = params->maxEncodeHeight = params->darHeight = height_;
  params->frameRateNum = 30;
  params->frameRateDen = 1;
  params->enablePTD = 1;

  NV_ENC_PRESET_CONFIG presetConfig{};
  // The outer record and the configuration nested in it carry separate version words, and both
  // must be set before the call.
  presetConfig.version = kMvNvPresetConfigVer;
  presetConfig.presetCfg.version = kMvNvConfigVer;
  Check(driver_->api().nvEncGetEncodePresetConfigEx(encoder_, codec, preset, tuning, &presetConfig),
        "nvEncGetEncodePresetConfigEx");
  // The preset replaces the whole configuration, so everything specific to this encoder has to be
  // written after this copy.
  std::memcpy(config, &presetConfig.presetCfg, sizeof(*config));
  config->version = kMvNvConfigVer;
  config->rcParams.version = kMvNvRcParamsVer;
  if (std::memcmp(&codec, &NV_ENC_CODEC_H264_GUID, sizeof(GUID)) == 0) {
    config->encodeCodecConfig.h264Config.idrPeriod = config->gopLength;
  } else if (std::memcmp(&codec, &NV_ENC_CODEC_HEVC_GUID, sizeof(GUID)) == 0) {
    config->encodeCodecConfig.hevcConfig.idrPeriod = config->gopLength;
    // Ten-bit input needs both the depth field and the Main10 profile; 2 here means 8 + 2 bits.
    if (NvIsTenBit(format_)) {
      config->encodeCodecConfig.hevcConfig.pixelBitDepthMinus8 = 2;
      config->profileGUID = NV_ENC_HEVC_PROFILE_MAIN10_GUID;
    }
  }
}

// Can succeed once per session. Size and configuration come from params, which may differ from
// what the constructor was given, and the ring is built from those values.
void NvEncoder::CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params) {
  if (!encoder_) throw NVENCException("CreateEncoder: no encode session", NV_ENC_ERR_NO_ENCODE_DEVICE);
  if (initialized_) throw NVENCException("CreateEncoder: encoder already created", NV_ENC_ERR_INVALID_CALL);
  if (!params) throw NVENCException("CreateEncoder: no parameters", NV_ENC_ERR_INVALID_PTR);
  initParams_ = *params;
  if (params->encodeConfig) {
    config_ = *params->encodeConfig;
  } else {
    // Without a configuration the driver applies the preset's; keep it for the ring size.
    NV_ENC_PRESET_CONFIG presetConfig{};
    presetConfig.version = kMvNvPresetConfigVer;
    presetConfig.presetCfg.version = kMvNvConfigVer;
    Check(driver_->api().nvEncGetEncodePresetConfigEx(encoder_, params->encodeGUID, params->presetGUID,
                                                       params->tuningInfo, &presetConfig),
          "nvEncGetEncodePresetConfigEx");
    config_ = presetConfig.presetCfg;
  }
  // The copied record still points at the caller's configuration, or at none; aiming it at config_
  // lets the caller discard its own after this call.
  initParams_.encodeConfig = &config_;
  Check(driver_->api().nvEncInitializeEncoder(encoder_, &initParams_), "nvEncInitializeEncoder");
  initialized_ = true;
  // Must precede the allocation and registration below, which read the size from these members.
  width_ = initParams_.encodeWidth;
  height_ = initParams_.encodeHeight;

  // Frames the driver may hold (B-frames, look-ahead) plus the caller's extra delay, plus one to fill.
  int held = config_.frameIntervalP > 1 ? config_.frameIntervalP - 1 : 0;
  if (config_.rcParams.enableLookahead) held += config_.rcParams.lookaheadDepth;
  // For example, frameIntervalP 3 holds 2 frames; with a look-ahead of 8 and an extra delay of 3
  // the ring gets 2 + 8 + 3 + 1 = 14 slots. Too few slots would make GetNextInputFrame refuse a
  // frame while the driver still waits for more input.
  bufferCount_ = held + static_cast<int>(extraOutputDelay_) + 1;
  outputDelay_ = static_cast<int>(extraOutputDelay_);
  // Buffers first, then their registration, since registering walks the frames that the subclass
  // has just added.
  AllocateInputBuffers(bufferCount_);
  RegisterInputResources(NV_ENC_INPUT_RESOURCE_TYPE_CUDADEVICEPTR);
  for (int i = 0; i < bufferCount_; ++i) {
    NV_ENC_CREATE_BITSTREAM_BUFFER create{};
    create.version = kMvNvCreateBitstreamVer;
    Check(driver_->api().nvEncCreateBitstreamBuffer(encoder_, &create), "nvEncCreateBitstreamBuffer");
    bitstreams_.push_back(create.bitstreamBuffer);
  }
  // A null entry means that the slot's input is not mapped at present; the unmapping code relies
  // on this.
  mapped_.assign(bufferCount_, nullptr);
}

// Handles are appended in the order of inputFrames_, so registered_[i] belongs to inputFrames_[i];
// EncodeFrame uses one slot number for both.
void NvEncoder::RegisterInputResources(NV_ENC_INPUT_RESOURCE_TYPE type) {
  for (const NvEncInputFrame& frame : inputFrames_) {
    NV_ENC_REGISTER_RESOURCE reg{};
    reg.version = kMvNvRegisterResourceVer;
    reg.resourceType = type;
    reg.width = width_;
    reg.height = height_;
    reg.pitch = frame.pitch;
    reg.resourceToRegister = frame.inputPtr;
    reg.bufferFormat = frame.bufferFormat;
    reg.bufferUsage = NV_ENC_INPUT_IMAGE;
    Check(driver_->api().nvEncRegisterResource(encoder_, &reg), "nvEncRegisterResource");
    registered_.push_back(reg.registeredResource);
  }
}

// Unmaps what is still mapped before unregistering, as a resource must not be unregistered while
// mapped. Statuses are ignored so that one failure does not stop the rest of the cleanup.
void NvEncoder::UnregisterInputResources() {
  for (size_t i = 0; i < mapped_.size(); ++i)
    if (mapped_[i]) {
      driver_->api().nvEncUnmapInputResource(encoder_, mapped_[i]);
      mapped_[i] = nullptr;
    }
  for (NV_ENC_REGISTERED_PTR reg : registered_) driver_->api().nvEncUnregisterResource(encoder_, reg);
  registered_.clear();
}

const NvEncInputFrame* NvEncoder::GetNextInputFrame() {
  if (!initialized_) throw NVENCException("GetNextInputFrame: encoder not created", NV_ENC_ERR_ENCODER_NOT_INITIALIZED);
  // With 14 slots, 14 submitted and none collected, the next frame would land on slot 0, whose
  // contents are still in use.
  if (toSend_ - got_ >= bufferCount_)
    throw NVENCException("GetNextInputFrame: every input frame is in flight", NV_ENC_ERR_NOT_ENOUGH_BUFFER);
  // Does not advance the ring: repeated calls give the same frame until EncodeFrame submits it.
  // With 14 slots, frame 16 uses slot 2.
  return &inputFrames_[toSend_ % bufferCount_];
}

// Submits the frame that GetNextInputFrame last pointed to. Both output lists are cleared first,
// so they hold this call's results alone, and they stay empty while the driver is still gathering
// frames.
void NvEncoder::EncodeFrame(std::vector<std::vector<uint8_t>>& packets, NV_ENC_PIC_PARAMS* picParams,
                            std::vector<NV_ENC_LOCK_BITSTREAM>* records) {
  packets.clear();
  if (records) records->clear();
  GetNextInputFrame();  // checks that a slot is free
  const int slot = toSend_ % bufferCount_;
  NV_ENC_MAP_INPUT_RESOURCE map{};
  map.version = kMvNvMapInputVer;
  map.registeredResource = registered_[slot];
  Check(driver_->api().nvEncMapInputResource(encoder_, &map), "nvEncMapInputResource");
  mapped_[slot] = map.mappedResource;

  NV_ENC_PIC_PARAMS pic{};
  // The caller's settings, such as picture flags and time stamp, are kept; the version, buffers,
  // format and size below are overwritten with the slot's own.
  if (picParams) pic = *picParams;
  pic.version = kMvNvPicParamsVer;
  if (pic.pictureStruct == 0) pic.pictureStruct = NV_ENC_PIC_STRUCT_FRAME;
  pic.inputBuffer = map.mappedResource;
  pic.bufferFmt = format_;
  pic.inputWidth = width_;
  pic.inputHeight = height_;
  pic.inputPitch = inputFrames_[slot].pitch;
  pic.outputBitstream = bitstreams_[slot];
  NVENCSTATUS status = driver_->api().nvEncEncodePicture(encoder_, &pic);
  // NEED_MORE_INPUT is not a failure: the driver has accepted the frame and will finish it later,
  // so its slot stays mapped and is counted as submitted.
  if (status != NV_ENC_SUCCESS && status != NV_ENC_ERR_NEED_MORE_INPUT) {
    // A rejected frame gives its mapping back and toSend_ does not move, so the same slot is
    // offered again. The unmapping comes first because Check throws.
    driver_->api().nvEncUnmapInputResource(encoder_, mapped_[slot]);
    mapped_[slot] = nullptr;
    Check(status, "nvEncEncodePicture");
  }
  ++toSend_;
  // While the driver holds frames, nothing is complete; otherwise every submitted frame is, and the
  // newest extraOutputDelay of them wait.
  if (status == NV_ENC_SUCCESS) CollectOutput(packets, records, false);
}

void NvEncoder::EndEncode(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>* records) {
  packets.clear();
  if (records) records->clear();
  if (!initialized_) return;
  NV_ENC_PIC_PARAMS pic{};
  pic.version = kMvNvPicParamsVer;
  // The end-of-stream picture carries no input and takes no slot, so toSend_ stays as it is. It
  // makes the driver finish the frames it holds, which is why everything can be collected next.
  pic.encodePicFlags = NV_ENC_PIC_FLAG_EOS;
  Check(driver_->api().nvEncEncodePicture(encoder_, &pic), "nvEncEncodePicture(EOS)");
  CollectOutput(packets, records, true);
}

void NvEncoder::CollectOutput(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>* records,
                              bool all) {
  // With 5 frames submitted and a delay of 3, end is 2 and frames 0 and 1 are collected. With 2
  // submitted, end is -1 and the loop does not run. Draining ignores the delay.
  const int end = all ? toSend_ : toSend_ - outputDelay_;
  for (; got_ < end; ++got_) {
    const int slot = got_ % bufferCount_;
    NV_ENC_LOCK_BITSTREAM lock{};
    lock.version = kMvNvLockBitstreamVer;
    lock.outputBitstream = bitstreams_[slot];
    Check(driver_->api().nvEncLockBitstream(encoder_, &lock), "nvEncLockBitstream");
    const uint8_t* data = static_cast<const uint8_t*>(lock.bitstreamBufferPtr);
    // The bytes are copied while the bitstream is locked, because the driver's pointer is good
    // only until the unlock.
    packets.emplace_back(data, data + lock.bitstreamSizeInBytes);
    // The record keeps that pointer too, so after this call its sizes and stamps are usable but
    // the data must be read from the matching packet.
    if (records) records->push_back(lock);
    Check(driver_->api().nvEncUnlockBitstream(encoder_, lock.outputBitstream), "nvEncUnlockBitstream");
    if (mapped_[slot]) {
      // The output being complete, the driver no longer needs the input frame; unmapping it here
      // leaves the slot ready for its next turn in the ring.
      Check(driver_->api().nvEncUnmapInputResource(encoder_, mapped_[slot]), "nvEncUnmapInputResource");
      mapped_[slot] = nullptr;
    }
  }
}

void NvEncoder::GetSequenceParams(std::vector<uint8_t>& seqParams) {
  uint8_t buffer[1024];
  uint32_t size = 0;
  NV_ENC_SEQUENCE_PARAM_PAYLOAD payload{};
  payload.version = kMvNvSeqParamPayloadVer;
  payload.inBufferSize = sizeof(buffer);
  payload.spsppsBuffer = buffer;
  payload.outSPSPPSPayloadSize = &size;
  Check(driver_->api().nvEncGetSequenceParams(encoder_, &payload), "nvEncGetSequenceParams");
  // The copied length is capped at the local buffer's size, whatever size the driver reports.
  seqParams.assign(buffer, buffer + (size < sizeof(buffer) ? size : sizeof(buffer)));
}

// Releases in dependency order: mappings and registrations, then bitstreams, then the device
// memory, and the session last because the earlier calls need it. Clearing encoder_ makes a second
// call return at once.
void NvEncoder::DestroyEncoder() {
  if (!encoder_) return;
  UnregisterInputResources();
  for (NV_ENC_OUTPUT_PTR bs : bitstreams_) driver_->api().nvEncDestroyBitstreamBuffer(encoder_, bs);
  bitstreams_.clear();
  mapped_.clear();
  ReleaseInputBuffers();
  driver_->api().nvEncDestroyEncoder(encoder_);
  encoder_ = nullptr;
  initialized_ = false;
}

// ---- CUDA input ring ----

NvEncoderCuda::NvEncoderCuda(std::shared_ptr<NvDriver> driver, CUcontext context, uint32_t width, uint32_t height,
                             NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay)
    : NvEncoder(std::move(driver), NV_ENC_DEVICE_TYPE_CUDA, context, width, height, format, extraOutputDelay),
      context_(context) {
  // The base constructor has already opened a session. Throwing here skips this class's destructor
  // but still runs the base one, so the handle is cleared to keep the session from being destroyed
  // twice.
  if (!context_) {
    driver_->api().nvEncDestroyEncoder(encoder_);
    encoder_ = nullptr;
    throw NVENCException("NvEncoderCuda: no CUDA context", NV_ENC_ERR_INVALID_DEVICE);
  }
}

// The teardown has to start here: it calls the virtual ReleaseInputBuffers, which can no longer
// reach this class once the base destructor is running.
NvEncoderCuda::~NvEncoderCuda() { DestroyEncoder(); }

void NvEncoderCuda::AllocateInputBuffers(int count) {
  const CudaFunctions& cu = driver_->cuda();
  driver_->CheckCuda(cu.cuCtxPushCurrent(context_), "cuCtxPushCurrent");
  try {
    const uint32_t widthBytes = width_ * NvBytesPerSample(format_);
    // One block holds all planes. NV12 at height 1080 takes 1080 + 540 = 1620 rows; two half-pitch
    // planes of 540 rows fill the same 540 full rows.
    const uint32_t rows = height_ + NvChromaHeight(format_, height_);
    for (int i = 0; i < count; ++i) {
      CUdeviceptr ptr = 0;
      size_t pitch = 0;
      driver_->CheckCuda(cu.cuMemAllocPitch(&ptr, &pitch, widthBytes, rows, 16), "cuMemAllocPitch");
      // Recorded at once, so that ReleaseInputBuffers can free it even if a later allocation in
      // the loop fails.
      allocations_.push_back(ptr);
      NvEncInputFrame frame;
      frame.inputPtr = reinterpret_cast<void*>(ptr);
      frame.pitch = static_cast<uint32_t>(pitch);
      frame.bufferFormat = format_;
      frame.numChromaPlanes = NvChromaPlaneCount(format_);
      frame.chromaPitch = NvChromaPitch(format_, frame.pitch);
      // Offsets follow the pitch the driver chose, not the width. With pitch 2048 and height 1080,
      // IYUV chroma starts at 2211840 and the second plane 1024 * 540 bytes later, at 2764800.
      frame.chromaOffsets[0] = frame.pitch * height_;
      frame.chromaOffsets[1] = frame.chromaOffsets[0] + frame.chromaPitch * NvChromaHeight(format_, height_);
      inputFrames_.push_back(frame);
    }
  } catch (...) {
    // The context stack belongs to the calling thread, so the push is undone before the exception
    // goes on.
    CUcontext popped;
    cu.cuCtxPopCurrent(&popped);
    throw;
  }
  CUcontext popped;
  driver_->CheckCuda(cu.cuCtxPopCurrent(&popped), "cuCtxPopCurrent");
}

void NvEncoderCuda::ReleaseInputBuffers() {
  if (allocations_.empty()) return;
  const CudaFunctions& cu = driver_->cuda();
  cu.cuCtxPushCurrent(context_);
  for (CUdeviceptr ptr : allocations_) cu.cuMemFree(ptr);
  allocations_.clear();
  inputFrames_.clear();
  CUcontext popped;
  cu.cuCtxPopCurrent(&popped);
}

// Copies luma, then each chroma plane, between layouts whose pitches may differ. The source may be
// host or device memory, with its planes directly after one another; the destination planes are
// found through dstChromaOffsets.
void NvEncoderCuda::CopyToDeviceFrame(const NvDriver& driver, CUcontext context, const void* src, uint32_t srcPitch,
                                      CUdeviceptr dst, uint32_t dstPitch, int width, int height,
                                      CUmemorytype srcType, NV_ENC_BUFFER_FORMAT format,
                                      const uint32_t dstChromaOffsets[], uint32_t numChromaPlanes) {
  const CudaFunctions& cu = driver.cuda();
  // A pitch of 0 means tightly packed rows.
  if (srcPitch == 0) srcPitch = static_cast<uint32_t>(width) * NvBytesPerSample(format);
  driver.CheckCuda(cu.cuCtxPushCurrent(context), "cuCtxPushCurrent");
  // Returns the status instead of throwing, so that the context can be popped before a failure is
  // raised.
  auto copy = [&](size_t srcOffset, uint32_t sPitch, CUdeviceptr d, uint32_t dPitch, uint32_t widthBytes,
                  uint32_t rows) {
    CUDA_MEMCPY2D m{};
    m.srcMemoryType = srcType;
    if (srcType == CU_MEMORYTYPE_HOST)
      m.srcHost = static_cast<const uint8_t*>(src) + srcOffset;
    else
      m.srcDevice = reinterpret_cast<CUdeviceptr>(src) + srcOffset;
    m.srcPitch = sPitch;
    m.dstMemoryType = CU_MEMORYTYPE_DEVICE;
    m.dstDevice = d;
    m.dstPitch = dPitch;
    m.WidthInBytes = widthBytes;
    m.Height = rows;
    return cu.cuMemcpy2D(&m);
  };
  const uint32_t widthBytes = static_cast<uint32_t>(width) * NvBytesPerSample(format);
  CUresult st = copy(0, srcPitch, dst, dstPitch, widthBytes, static_cast<uint32_t>(height));
  const uint32_t chromaRows = NvChromaHeight(format, static_cast<uint32_t>(height));
  const uint32_t srcChromaPitch = NvChromaPitch(format, srcPitch);
  const uint32_t dstChromaPitch = NvChromaPitch(format, dstPitch);
  // Stops at the first failed copy. For packed 1920x1080 IYUV the chroma sources start at 2073600
  // and, 960 * 540 bytes on, at 2592000.
  for (uint32_t p = 0; st == CUDA_SUCCESS && p < numChromaPlanes && p < 2; ++p)
    st = copy(static_cast<size_t>(srcPitch) * height + static_cast<size_t>(p) * srcChromaPitch * chromaRows,
              srcChromaPitch, dst + dstChromaOffsets[p], dstChromaPitch, NvChromaWidthBytes(format, widthBytes),
              chromaRows);
  CUcontext popped;
  cu.cuCtxPopCurrent(&popped);
  driver.CheckCuda(st, "cuMemcpy2D");
}

void NvEncoderCuda::CopyToDeviceFrame(const void* src, uint32_t srcPitch) {
  // Fills the slot that the next EncodeFrame will submit; copying twice before that call
  // overwrites the first picture. Throws when the ring is full.
  const NvEncInputFrame* frame = GetNextInputFrame();
  CopyToDeviceFrame(*driver_, context_, src, srcPitch, reinterpret_cast<CUdeviceptr>(frame->inputPtr), frame->pitch,
                    static_cast<int>(width_), static_cast<int>(height_), CU_MEMORYTYPE_HOST, format_,
                    frame->chromaOffsets, frame->numChromaPlanes);
}
