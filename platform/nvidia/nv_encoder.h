// The encoder classes over NVENC: NvEncoder (session, defaults, the ring of input and output buffers,
// picture submission and packet collection) and NvEncoderCuda (the input ring in CUDA device memory).
//
// Packets come back in coding order, each with the driver's lock record (size, picture type, output time
// stamp, frame index). While the driver holds frames (B-frames, extra output delay) EncodeFrame returns
// none; EndEncode sends the end of stream and returns every held packet.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/nvidia/nv_driver.h"

// One device input frame of the ring: its address, pitch and layout.
struct NvEncInputFrame {
  void* inputPtr = nullptr;           // device address (CUdeviceptr) of the frame
  uint32_t pitch = 0;                 // bytes per luma row
  uint32_t chromaOffsets[2] = {0, 0}; // byte offsets of the chroma planes from inputPtr
  uint32_t numChromaPlanes = 0;
  uint32_t chromaPitch = 0;
  NV_ENC_BUFFER_FORMAT bufferFormat = NV_ENC_BUFFER_FORMAT_UNDEFINED;
};

class NvEncoder {
 public:
  virtual ~NvEncoder();
  NvEncoder(const NvEncoder&) = delete;
  NvEncoder& operator=(const NvEncoder&) = delete;

  // Fills *params (and its encodeConfig, which the caller provides) with the driver's preset
  // configuration for codec, preset and tuning, at this encoder's size and format: IDR period = GOP length,
  // 10-bit formats with pixelBitDepthMinus8 2.
  void CreateDefaultEncoderParams(NV_ENC_INITIALIZE_PARAMS* params, GUID codec, GUID preset,
                                  NV_ENC_TUNING_INFO tuning);
  // Initialises the driver's encoder with params and builds the buffer ring.
  void CreateEncoder(const NV_ENC_INITIALIZE_PARAMS* params);
  // The next free input frame of the ring, to be filled before EncodeFrame.
  const NvEncInputFrame* GetNextInputFrame();
  // Submits the next input frame; appends the packets the driver finished (and their lock records).
  void EncodeFrame(std::vector<std::vector<uint8_t>>& packets, NV_ENC_PIC_PARAMS* picParams = nullptr,
                   std::vector<NV_ENC_LOCK_BITSTREAM>* records = nullptr);
  // End of stream: every packet still held.
  void EndEncode(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>* records = nullptr);
  // Releases everything the session holds; idempotent.
  void DestroyEncoder();
  // The sequence-level parameter sets (start-code form).
  void GetSequenceParams(std::vector<uint8_t>& seqParams);
  int GetCapabilityValue(GUID codec, NV_ENC_CAPS capability);
  std::vector<GUID> GetEncodeGUIDs();
  uint32_t GetEncodeWidth() const { return width_; }
  uint32_t GetEncodeHeight() const { return height_; }
  int GetEncoderBufferCount() const { return bufferCount_; }
  // The parameters the encoder was created with.
  const NV_ENC_INITIALIZE_PARAMS& GetInitializeParams() const { return initParams_; }
  const NvDriver& driver() const { return *driver_; }

 protected:
  NvEncoder(std::shared_ptr<NvDriver> driver, NV_ENC_DEVICE_TYPE deviceType, void* device, uint32_t width,
            uint32_t height, NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay);
  // The subclass allocates count device frames and fills inputFrames_.
  virtual void AllocateInputBuffers(int count) = 0;
  virtual void ReleaseInputBuffers() = 0;
  void RegisterInputResources(NV_ENC_INPUT_RESOURCE_TYPE type);
  void UnregisterInputResources();
  void Check(NVENCSTATUS status, const char* call) const;

  std::shared_ptr<NvDriver> driver_;
  void* encoder_ = nullptr;
  uint32_t width_, height_;
  NV_ENC_BUFFER_FORMAT format_;
  uint32_t extraOutputDelay_;
  std::vector<NvEncInputFrame> inputFrames_;

 private:
  void CollectOutput(std::vector<std::vector<uint8_t>>& packets, std::vector<NV_ENC_LOCK_BITSTREAM>* records,
                     bool all);
  NV_ENC_INITIALIZE_PARAMS initParams_{};
  NV_ENC_CONFIG config_{};
  bool initialized_ = false;
  int bufferCount_ = 0;
  int toSend_ = 0, got_ = 0;  // frames submitted and frames collected
  int outputDelay_ = 0;
  std::vector<NV_ENC_REGISTERED_PTR> registered_;
  std::vector<NV_ENC_INPUT_PTR> mapped_;
  std::vector<NV_ENC_OUTPUT_PTR> bitstreams_;
};

class NvEncoderCuda : public NvEncoder {
 public:
  NvEncoderCuda(std::shared_ptr<NvDriver> driver, CUcontext context, uint32_t width, uint32_t height,
                NV_ENC_BUFFER_FORMAT format, uint32_t extraOutputDelay = 3);
  ~NvEncoderCuda() override;
  // Copies a host frame of the format's layout (planes one after another, rows of srcPitch bytes for luma,
  // half of it for the three-plane formats' chroma) into a device frame.
  static void CopyToDeviceFrame(const NvDriver& driver, CUcontext context, const void* src, uint32_t srcPitch,
                                CUdeviceptr dst, uint32_t dstPitch, int width, int height, CUmemorytype srcType,
                                NV_ENC_BUFFER_FORMAT format, const uint32_t dstChromaOffsets[],
                                uint32_t numChromaPlanes);
  // The same into the ring's next input frame.
  void CopyToDeviceFrame(const void* src, uint32_t srcPitch);
  CUcontext context() const { return context_; }

 protected:
  void AllocateInputBuffers(int count) override;
  void ReleaseInputBuffers() override;

 private:
  CUcontext context_;
  std::vector<CUdeviceptr> allocations_;
};

// Layout helpers for the input formats.
bool NvIsTenBit(NV_ENC_BUFFER_FORMAT format);
uint32_t NvBytesPerSample(NV_ENC_BUFFER_FORMAT format);
// Chroma plane height and width in bytes relative to the luma row; 0 planes for unknown formats.
uint32_t NvChromaPlaneCount(NV_ENC_BUFFER_FORMAT format);
uint32_t NvChromaHeight(NV_ENC_BUFFER_FORMAT format, uint32_t lumaHeight);
uint32_t NvChromaPitch(NV_ENC_BUFFER_FORMAT format, uint32_t lumaPitch);
uint32_t NvChromaWidthBytes(NV_ENC_BUFFER_FORMAT format, uint32_t lumaWidthBytes);
uint32_t NvFrameSize(NV_ENC_BUFFER_FORMAT format, uint32_t width, uint32_t height);
