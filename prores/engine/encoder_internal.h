// The encoder's own records: the encoder behind a handle, its picture encoder with the slices and jobs of
// the current picture, and each worker's private state.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "prores/engine/encoder_alpha.h"
#include "prores/engine/encoder_slice.h"
#include "prores/engine/encoder_transform.h"
#include "prores/engine/worker_pool.h"
#include "prores/pixel/encode/encoder_input.h"
#include "prores/pixel/pixel_format.h"

namespace mv::prores {

// A 16-byte aligned buffer that only grows; Reserve fails (false) rather than throwing.
template <class T>
class AlignedBuffer {
 public:
  ~AlignedBuffer() { std::free(data_); }
  bool Reserve(size_t count) {
    if (count <= capacity_) return true;
    void* p = std::aligned_alloc(16, (count * sizeof(T) + 15) & ~size_t{15});
    if (!p) return false;
    std::free(data_);
    data_ = static_cast<T*>(p);
    capacity_ = count;
    return true;
  }
  T* data() const { return data_; }
  size_t capacity() const { return capacity_; }

 private:
  T* data_ = nullptr;
  size_t capacity_ = 0;
};

struct EncoderThreadState {
  AlignedBuffer<uint8_t> stripe;      // a converted or pre-filtered copy of the job's source rows
  AlignedBuffer<int16_t> quantised;   // one slice's quantised blocks
  AlignedBuffer<uint8_t> sliceOutput; // CodeSlice's output before it moves to the slice's own buffer
  QuantTables tables;
  bool failed = false;                // an allocation failed in one of this worker's jobs this round
};

// The pool's per-worker state operations for EncoderThreadState.
WorkerPool::WorkerStateOps EncoderThreadStateOps();

// One macroblock row of a picture.
struct SliceJob {
  uint8_t phase = 0;              // 0: first pass (alpha, stripe, load, transform, count); 1: coding only
  int32_t firstSlice = 0;
  int32_t sliceCount = 0;
  int32_t mbRow = 0;
  const uint8_t* firstLine = nullptr;  // the row's first source line
  int32_t lines = 0;                   // source lines of the row (1..16)
};

// The source of one picture (a frame or one field of it) as the picture encoder sees it.
struct PictureSource {
  const uint8_t* base = nullptr;
  int32_t rowBytes = 0;
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t lines = 0;       // picture lines
  int32_t mbRows = 0;      // macroblock rows to code (an interlaced field may code one more than it has)
  bool interlaced = false;
};

struct PictureBudget {
  int32_t startQuantIndex = 1;
  int32_t matrixSet = 0;
  int64_t maximumBytes = 0;
  int64_t targetBytes = 0;
};

struct PictureEncoder {
  std::vector<SliceEncoder> slices;
  std::vector<SliceJob> jobs;
  int32_t mbColumns = 0, mbRows = 0, chromaFormat = 0;  // the grid the slices are laid out for
  int32_t blocksPerMacroblock = 8;
  AlignedBuffer<int16_t> coefficients;
  AlignedBuffer<uint8_t> alpha;
  size_t alphaPerSlice = 0;

  // The picture being coded.
  PictureSource source;
  MacroblockTask task;
  AlphaReaderInfo alphaReader;
  const EncoderTransformDsp* transform = nullptr;
  const EncoderInputDsp* input = nullptr;
  const uint8_t* scan = nullptr;
  uint32_t matrixCode = 1;
  int32_t sliceHeaderBytes = 6;
  bool picture422 = true;
};

struct ProResEncoder {
  std::unique_ptr<WorkerPool> pool;  // each worker owns one EncoderThreadState
  const ThreadStartHook* hook = nullptr;

  // Frame header fields.
  uint32_t width = 0, height = 0;
  uint32_t chromaFormat = 2;
  int32_t interlaceMode = -1;
  uint32_t aspectRatio = 0, frameRate = 0;
  uint32_t primaries = 2, transfer = 2, matrix = 2;
  uint32_t sourceFourcc = 0;
  uint32_t alphaType = 0;
  int32_t sliceHeaderBytes = 6;

  std::unique_ptr<PictureEncoder> picture;
};

struct FrameBudget {
  int32_t startQuantIndex = 1;
  int32_t matrixSet = 0;
  int64_t maximumBytes = 0;
  int64_t targetBytes = 0;
  int32_t interlaceMode = 0;
  uint32_t chromaFormat = 2;
  uint32_t primaries = 2, transfer = 2, matrix = 2;
  bool alpha = false;
};

// Codes one frame (the source checked and supported) into the destination; 0 or a negative status.
int32_t EncodeFrame(ProResEncoder& encoder, const PixelBufferDesc& source, const FrameBudget& budget,
                    uint8_t* destination, int64_t capacity, int32_t* frameSize, uint8_t* allOpaque);

// The FOURCC the loaders read for a source coded in `chromaFormat`: "v216" for the sources whose stripes
// are converted first.
uint32_t LoaderFourcc(uint32_t sourceFourcc, uint32_t chromaFormat);

}  // namespace mv::prores
