// The threaded conversion service. Each worker "ThreadedCodecWorker" waits on its start event, converts
// its band of rows and sets its done event; the caller's thread waits for every done event.
#define MIROVANE_BUILDING_LIBRARY
#include "framework/threaded_convert.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "mirovane/mirovane.h"
#include "platform/kq_types.h"
#include "platform/log.h"
#include "platform/os_sync.h"
#include "platform/os_system.h"
#include "platform/os_thread.h"
#include "platform/pixconv/pixconv.h"
#include "platform/pixconv/rgb64_order.h"
#include "platform/pixconv/planar_rgb.h"

namespace {

constexpr uint32_t kCodeB64a = 0x62363461;     // 'b64a': 16-bit big-endian A, R, G, B to the host's 16-bit RGB
constexpr uint32_t kCodeYuv2 = 0x32767579;     // 'yuv2': 8-bit 4:2:2 planar to U Y V Y
constexpr uint32_t kCode8Planar = 0x50503859;  // 'PP8Y': 8-bit 4:2:0 planar to RGB
constexpr uint32_t kCode10Planar = 0x50504159; // 'PPAY': 10-bit 4:2:2 planar to RGB
constexpr uint32_t kCode12Planar = 0x50504359; // 'PPCY': 12-bit 4:4:4 planar to RGB
constexpr uint32_t kCodeV175 = 0x76313735;     // 'v175'
constexpr uint32_t kCodeV210 = 0x76323130;     // 'v210': 10-bit 4:2:2 planar to v210
constexpr uint32_t kCodeArby = 0x79627241;     // 'Arby' in memory order: packed 10-bit 4:2:2 <-> v210

struct Job {
  uint32_t code = 0;
  uint8_t* dst = nullptr;
  int64_t dst_stride = 0;
  PlanarPicture picture{};
  uint32_t matrix = 0, order = 0, bits = 0;
  int first_row = 0, end_row = 0;
  // 'Arby': the source image (not a plane table), its row bytes, the direction and the packing.
  const uint8_t* source = nullptr;
  int64_t source_stride = 0;
  bool unpack = false;
};

// 'Arby' rows of a band: unpacked into v210 (unpack) or packed from it. The packers step through their
// rows at the formats' own row bytes, so a band whose strides differ from those goes row by row.
void ArbyRows(const Job& j) {
  const int w = j.picture.width, rows = j.end_row - j.first_row;
  const int packing = static_cast<int>(j.order & 1);
  const int64_t arby_row = PixconvRowBytesArby(w), v210_row = PixconvV210Pitch(w);
  const uint8_t* s = j.source + j.source_stride * j.first_row;
  uint8_t* d = j.dst + j.dst_stride * j.first_row;
  if (j.unpack) {
    if (j.source_stride == arby_row && j.dst_stride == v210_row) {
      ccnvt_YCbCr10Packed_to_v210(d, s, w, rows, packing);
      return;
    }
    for (int y = 0; y < rows; ++y) ccnvt_YCbCr10Packed_to_v210(d + j.dst_stride * y, s + j.source_stride * y, w, 1, packing);
    return;
  }
  if (j.dst_stride == arby_row) {
    ccnvt_v210_to_YCbCr10Packed(d, s, w, rows, static_cast<int>(j.source_stride), packing);
    return;
  }
  for (int y = 0; y < rows; ++y)
    ccnvt_v210_to_YCbCr10Packed(d + j.dst_stride * y, s + j.source_stride * y, w, 1, static_cast<int>(j.source_stride),
                                packing);
}

// 8-bit planar 4:2:2 to U Y V Y bytes (an odd last pixel keeps a whole pair).
void PlanarToUyvy(const Job& j) {
  const PlanarPicture& p = j.picture;
  for (int y = j.first_row; y < j.end_row; ++y) {
    const uint8_t* Y = static_cast<const uint8_t*>(p.plane[0]) + p.stride[0] * y;
    const uint8_t* U = static_cast<const uint8_t*>(p.plane[1]) + p.stride[1] * y;
    const uint8_t* V = static_cast<const uint8_t*>(p.plane[2]) + p.stride[2] * y;
    uint8_t* out = j.dst + j.dst_stride * y;
    for (int x = 0; x < p.width; x += 2) {
      out[2 * x] = U[x / 2];
      out[2 * x + 1] = Y[x];
      out[2 * x + 2] = V[x / 2];
      out[2 * x + 3] = x + 1 < p.width ? Y[x + 1] : Y[x];
    }
  }
}

void RunJob(const Job& j) {
  if (j.first_row >= j.end_row) return;
  const PlanarPicture& p = j.picture;
  switch (j.code) {
    case kCode8Planar:
    case kCode10Planar:
    case kCode12Planar:
      cycbcr_planar_to_rgb_rows(j.dst, j.dst_stride, p, j.first_row, j.end_row, j.matrix, j.order, j.bits);
      break;
    case kCodeV210: {
      const auto* y = static_cast<const uint8_t*>(p.plane[0]) + p.stride[0] * j.first_row;
      const auto* u = static_cast<const uint8_t*>(p.plane[1]) + p.stride[1] * j.first_row;
      const auto* v = static_cast<const uint8_t*>(p.plane[2]) + p.stride[2] * j.first_row;
      cycbcr_yuv422p10_to_012v(j.dst + j.dst_stride * j.first_row, reinterpret_cast<const uint16_t*>(y),
                               reinterpret_cast<const uint16_t*>(u), reinterpret_cast<const uint16_t*>(v), p.width,
                               j.end_row - j.first_row, static_cast<int>(j.dst_stride), static_cast<int>(p.stride[0]),
                               static_cast<int>(p.stride[1]));
      break;
    }
    case kCodeYuv2:
      PlanarToUyvy(j);
      break;
    case kCodeArby:
      ArbyRows(j);
      break;
    case kCodeB64a:
      ccnvt_b64a_rgb16(j.dst + j.dst_stride * j.first_row, static_cast<int>(j.dst_stride),
                       j.source + j.source_stride * j.first_row, static_cast<int>(j.source_stride), j.picture.width,
                       j.end_row - j.first_row, j.order, j.bits);
      break;
    default:
      break;
  }
}

}  // namespace

struct MvThreadedConverter {
  struct Worker {
    KQHandle thread = nullptr, start = nullptr, done = nullptr;
    Job job;
    std::atomic<bool> quit{false};
  };
  std::vector<std::unique_ptr<Worker>> workers;

  ~MvThreadedConverter() {
    for (auto& w : workers) {
      if (w->thread) {
        w->quit = true;
        kqOSSetEvent(w->start);
        kqOSWaitForThread(w->thread, kKQInfinite);
        kqOSCloseThread(w->thread, "ThreadedCodecWorker");
      }
      kqOSCloseEvent(w->start);
      kqOSCloseEvent(w->done);
    }
  }
};

namespace {

uint32_t WorkerMain(void* argument) {
  auto* w = static_cast<MvThreadedConverter::Worker*>(argument);
  for (;;) {
    kqOSWaitForEvent(w->start, kKQInfinite);
    if (w->quit) return 0;
    RunJob(w->job);
    kqOSSetEvent(w->done);
  }
}

bool SetUpPicture(uint32_t code, const uint64_t* planes, int32_t luma_stride, uint32_t width, uint32_t height,
                  PlanarPicture* p) {
  *p = PlanarPicture{};
  for (int i = 0; i < 3; ++i) {
    p->plane[i] = reinterpret_cast<const void*>(static_cast<uintptr_t>(planes[i]));
    p->stride[i] = static_cast<int64_t>(planes[3 + i]);
    if (!p->plane[i]) return false;
  }
  if (p->stride[0] == 0) p->stride[0] = luma_stride;
  p->width = static_cast<int>(width);
  p->height = static_cast<int>(height);
  switch (code) {
    case kCode8Planar: p->depth = 8, p->chroma_shift_x = 1, p->chroma_shift_y = 1; break;
    case kCodeYuv2: p->depth = 8, p->chroma_shift_x = 1; break;
    case kCode10Planar:
    case kCodeV210: p->depth = 10, p->chroma_shift_x = 1; break;
    case kCode12Planar: p->depth = 12; break;
    default: return false;
  }
  return true;
}

int64_t RowBytes(uint32_t code, uint32_t width, uint32_t bits) {
  switch (code) {
    case kCodeV210: return PixconvV210Pitch(static_cast<int>(width));
    case kCodeYuv2: return PixconvRowBytes422_8(static_cast<int>(width));
    default: return int64_t(width) * (bits == 48 ? 6 : bits == 64 ? 8 : 4);
  }
}

}  // namespace

uint32_t mvThreadedWorkerCount(uint32_t processors) {
  uint32_t n = processors < 2 ? 2 : processors;
  if (processors >= 4 && processors <= 6) n = processors * 2;
  return std::min<uint32_t>(n, 12);
}

extern "C" {

MV_EXPORT MvThreadedConverter* ThreadedCodecOpen(void) {
  auto* converter = new (std::nothrow) MvThreadedConverter;
  if (!converter) return nullptr;
  const uint32_t count = mvThreadedWorkerCount(kqOSGetNumCpu(1));
  for (uint32_t i = 0; i < count; ++i) {
    auto w = std::make_unique<MvThreadedConverter::Worker>();
    w->start = kqOSCreateEvent(nullptr, 0, 0, nullptr);
    w->done = kqOSCreateEvent(nullptr, 0, 0, nullptr);
    if (w->start && w->done)
      w->thread = kqOSCreateThread(nullptr, 0, WorkerMain, w.get(), 0, nullptr, "ThreadedCodecWorker");
    bool ok = w->thread != nullptr;
    converter->workers.push_back(std::move(w));
    if (!ok) {
      ErrFmtOut(kKQLevelWarning, 0, 0, "CAUTION(threadedCodec): %s\n", "cannot start the conversion workers");
      delete converter;
      return nullptr;
    }
  }
  return converter;
}

MV_EXPORT uint32_t ThreadedCodecConvert(MvThreadedConverter* converter, uint32_t code, uint32_t direction,
                                        uint8_t* destination, int32_t destination_stride, const uint64_t* planes,
                                        int32_t luma_stride, uint32_t width, uint32_t height, uint32_t matrix,
                                        uint32_t order, uint32_t bits) {
  if (!converter || !destination || !planes || width == 0 || height == 0) return 0;
  if (code == kCodeV175) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
      ErrFmtOut(kKQLevelCaution, 0, 0, "CAUTION(threadedCodec): %s\n", "this conversion code has no converter");
    return 0;
  }
  Job base;
  if (code == kCodeB64a) {
    // The source is one "b64a" image; the destination takes the host's order (0 B G R, 1 A B G R, 2 R G B,
    // 3 A R G B) at 48 or 64 bits a pixel.
    if (width > 0x0FFFFFFFu || height > 0x7FFFFFFFu || order > 3 || (bits != 48 && bits != 64)) return 0;
    const int64_t in_row = int64_t{width} * 8, out_row = int64_t{width} * (bits / 8);
    if (luma_stride < in_row || destination_stride < out_row) return 0;
    base.source = reinterpret_cast<const uint8_t*>(planes);
    base.source_stride = luma_stride;
    base.picture.width = static_cast<int>(width);
    base.picture.height = static_cast<int>(height);
  } else if (code == kCodeArby) {
    // The source is one image: 'Arby' rows to unpack (direction 1) or v210 rows to pack (direction 0).
    if (width > 0x7FFFFFF0u || height > 0x7FFFFFFFu) return 0;
    const int w = static_cast<int>(width);
    const int64_t in_row = direction ? PixconvRowBytesArby(w) : PixconvV210Pitch(w);
    const int64_t out_row = direction ? PixconvV210Pitch(w) : PixconvRowBytesArby(w);
    if (luma_stride < in_row || destination_stride < out_row) return 0;
    base.source = reinterpret_cast<const uint8_t*>(planes);
    base.source_stride = luma_stride;
    base.unpack = direction != 0;
    base.picture.width = w;
    base.picture.height = static_cast<int>(height);
  } else {
    if (!SetUpPicture(code, planes, luma_stride, width, height, &base.picture)) return 0;
    if ((code == kCode8Planar || code == kCode10Planar || code == kCode12Planar) && bits != 32 && bits != 30 &&
        bits != 48 && bits != 64)
      return 0;
    const int64_t row_bytes = RowBytes(code, width, bits);
    if (std::llabs(destination_stride) < row_bytes) return 0;
  }
  base.code = code;
  base.dst = destination;
  base.dst_stride = destination_stride;
  base.matrix = matrix;
  base.order = order;
  base.bits = bits;

  // Bands of rows, starting on even rows so that 4:2:0 chroma rows are never split.
  const int rows = static_cast<int>(height);
  const int count = static_cast<int>(std::min<size_t>(converter->workers.size(), (rows + 1) / 2));
  const int band = ((rows + count - 1) / count + 1) & ~1;
  int used = 0;
  for (int i = 0; i < count; ++i) {
    auto& w = converter->workers[i];
    w->job = base;
    w->job.first_row = std::min(rows, i * band);
    w->job.end_row = std::min(rows, (i + 1) * band);
    kqOSSetEvent(w->start);
    ++used;
  }
  for (int i = 0; i < used; ++i) kqOSWaitForEvent(converter->workers[i]->done, kKQInfinite);
  return static_cast<uint32_t>(std::llabs(destination_stride) * rows);
}

MV_EXPORT uint32_t ThreadedCodecClose(MvThreadedConverter* converter) {
  delete converter;
  return 0;
}

}  // extern "C"
