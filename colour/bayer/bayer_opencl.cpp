/*
 * Develops an unpacked Bayer mosaic on the GPU and reads the finished pixels back in the layout
 * the CPU packers write. BayerOpenClAcquire and BayerOpenClRelease count the codecs that share one
 * set of kernels, and BayerDevelopOpenCL can run only while that set is ready. It chooses one or
 * four passes by debayer mode, picks an image format and channel arrangement for the output, runs
 * the passes, adds a tone pass if there is a table, and copies the result out. A nonzero result
 * tells the caller to develop on the CPU instead. Small wrappers count live objects and can be
 * made to fail by tests.
 */
#include "colour/bayer/bayer_opencl.h"

// Has to stand before the OpenCL header, which reads it to decide which API level to declare.
// clCreateImage, used below, belongs to 1.2.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "colour/bayer/bayer_codec.h"
#include "colour/bayer/bayer_develop.h"
#include "colour/bayer/demosaic.h"
#include "mirovane/mirovane.h"
#include "platform/log.h"

namespace {

constexpr uint32_t F(const char (&s)[5]) { return BayerFourcc(s); }

// --- the output's layout in memory, as the CPU packers write it -------------------------------------------

enum class Kind { kBytes, kWords, kHalves };
struct Layout {
  const char* memory;  // channels in memory order: R, G, B, A (the fourth: 1, or 0 for bytes)
  int channels;
  Kind kind;
  bool swap;  // big-endian words
};

// Has to agree with Pack in bayer_develop.cpp, since a frame may come from either path. 2SCA has
// no entry because the caller keeps it away from OpenCL. Unknown codes count as 8-bit B, G, R and
// a fill byte, as they do on the CPU.
Layout LayoutOf(uint32_t cs) {
  if (cs == F("RG24")) return {"RGB", 3, Kind::kBytes, false};
  if (cs == F("RG48")) return {"RGB", 3, Kind::kWords, false};
  if (cs == F("BG48")) return {"BGR", 3, Kind::kWords, false};
  if (cs == F("b48r")) return {"RGB", 3, Kind::kWords, true};
  if (cs == F("RG64")) return {"RGBA", 4, Kind::kWords, false};
  if (cs == F("BG64")) return {"BGRA", 4, Kind::kWords, false};
  if (cs == F("AB64")) return {"ABGR", 4, Kind::kWords, false};
  if (cs == F("AR64")) return {"ARGB", 4, Kind::kWords, false};
  if (cs == F("b64a")) return {"ARGB", 4, Kind::kWords, true};
  if (cs == F("RGBf") || cs == F("fl16")) return {"RGBA", 4, Kind::kHalves, false};
  if (cs == F("BGRf")) return {"BGRA", 4, Kind::kHalves, false};
  return {"BGRA", 4, Kind::kBytes, false};
}

uint32_t TypeOf(Kind k) {
  return k == Kind::kBytes ? CL_UNORM_INT8 : k == Kind::kWords ? CL_UNORM_INT16 : CL_HALF_FLOAT;
}

// Enough for the four orders ArrangementFor accepts: RGB, RGBA, BGRA and ARGB.
int ChannelsOf(uint32_t order) { return order == CL_RGB ? 3 : 4; }
// The default of 2 covers 16-bit integers and half floats.
size_t BytesOf(uint32_t type) {
  switch (type) {
    case CL_UNORM_INT8:
    case CL_SNORM_INT8:
    case CL_SIGNED_INT8:
    case CL_UNSIGNED_INT8: return 1;
    case CL_SIGNED_INT32:
    case CL_UNSIGNED_INT32:
    case CL_FLOAT: return 4;
    default: return 2;
  }
}

// The kernels' arrangements: what each of the four components written (x, y, z, w) holds, 0 R, 1 G,
// 2 B, 3 the fill.
struct Arrangement {
  // Or-ed into the kernel flags. The codes use bit 6 and above, so they do not collide with the
  // low bits that carry orientation and channel kind.
  uint32_t code;
  int holds[4];
};
constexpr Arrangement kArrangements[] = {
    {0, {0, 1, 2, 3}},   {64, {2, 1, 0, 3}},   {192, {3, 2, 1, 0}}, {320, {3, 0, 1, 2}},
    {512, {1, 0, 3, 2}}, {1024, {1, 2, 3, 0}},
};

// The arrangement that puts the layout's channels into memory through an image of this channel order
// (-1: none). Slot of each component in memory: RGBA x y z w, BGRA z y x w, ARGB w x y z.
int ArrangementFor(uint32_t order, const Layout& layout) {
  int slot[4];
  switch (order) {
    case CL_RGBA: slot[0] = 0, slot[1] = 1, slot[2] = 2, slot[3] = 3; break;
    case CL_BGRA: slot[0] = 2, slot[1] = 1, slot[2] = 0, slot[3] = 3; break;
    case CL_ARGB: slot[0] = 1, slot[1] = 2, slot[2] = 3, slot[3] = 0; break;
    case CL_RGB:
      // A three-channel image has nowhere to put a fourth channel.
      if (layout.channels != 3) return -1;
      slot[0] = 0, slot[1] = 1, slot[2] = 2, slot[3] = 3;
      break;
    default: return -1;
  }
  auto index = [](char c) { return c == 'R' ? 0 : c == 'G' ? 1 : c == 'B' ? 2 : 3; };
  int want[4];
  // A slot beyond a three-channel layout gets the fill. RGB through a CL_RGBA image thus keeps its
  // colours in the first three places of memory, where the read-back in BayerDevelopOpenCL expects
  // them.
  for (int j = 0; j < 4; ++j) want[j] = slot[j] < layout.channels ? index(layout.memory[slot[j]]) : 3;
  for (const Arrangement& a : kArrangements)
    if (std::memcmp(a.holds, want, sizeof want) == 0) return int(a.code);
  return -1;
}

// --- a thin wrapper over the calls that create and run, counting what lives and failing on request -------

struct Hooks {
  std::mutex mutex;
  const std::vector<BayerImageFormat>* formats = nullptr;
  bayer_opencl_test::Fault fault = bayer_opencl_test::Fault::kNone;
  int fault_index = -1;
};
Hooks& TestHooks() {
  // Allocated once and not deleted, so it stays usable while other static objects are being
  // destroyed. Kernels() does the same.
  static auto* h = new Hooks;
  return *h;
}
// Counts memory objects and events together. An object made through the wrappers must also go
// through Release, or the count stays too high.
std::atomic<int> g_live{0};
std::atomic<uint64_t> g_enqueues{0}, g_builds{0};

// Whether a call of this kind (and index) is to fail: an injected fault without an index fails every call
// of its kind, one with an index only the call of that index.
bool Faulty(bayer_opencl_test::Fault f, int index = -1) {
  Hooks& h = TestHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.fault == f && h.fault_index == index;
}

// The const_cast only satisfies the OpenCL signature. Host data is passed together with
// CL_MEM_COPY_HOST_PTR, which copies it during the call, so it is neither modified nor needed
// afterwards.
cl_mem CreateBuffer(cl_context ctx, cl_mem_flags flags, size_t size, const void* host, cl_int* err) {
  if (Faulty(bayer_opencl_test::Fault::kBuffer)) {
    *err = CL_MEM_OBJECT_ALLOCATION_FAILURE;
    return nullptr;
  }
  cl_mem m = clCreateBuffer(ctx, flags, size, const_cast<void*>(host), err);
  if (m) ++g_live;
  return m;
}

cl_mem CreateImage(cl_context ctx, cl_mem_flags flags, BayerImageFormat f, size_t w, size_t h, cl_int* err) {
  if (Faulty(bayer_opencl_test::Fault::kImage)) {
    *err = CL_IMAGE_FORMAT_NOT_SUPPORTED;
    return nullptr;
  }
  const cl_image_format format{f.order, f.type};
  // The zeroed fields matter: without a host pointer the row and slice pitch have to be 0.
  cl_image_desc desc{};
  desc.image_type = CL_MEM_OBJECT_IMAGE2D;
  desc.image_width = w;
  desc.image_height = h;
  cl_mem m = clCreateImage(ctx, flags, &format, &desc, nullptr, err);
  if (m) ++g_live;
  return m;
}

// clSetKernelArg copies the value, so the address of a local variable will do.
cl_int SetArg(cl_kernel k, cl_uint index, size_t size, const void* value) {
  if (Faulty(bayer_opencl_test::Fault::kArgument, int(index))) return CL_INVALID_ARG_VALUE;
  return clSetKernelArg(k, index, size, value);
}

cl_int Enqueue(cl_command_queue q, cl_kernel k, size_t w, size_t h, cl_event* done, int pass) {
  // Asked twice because Faulty matches the index exactly: once for a fault on all passes, once for
  // a fault on this pass alone.
  if (Faulty(bayer_opencl_test::Fault::kEnqueue) || Faulty(bayer_opencl_test::Fault::kEnqueue, pass))
    return CL_OUT_OF_RESOURCES;
  const size_t global[2] = {w, h};
  const cl_int err = clEnqueueNDRangeKernel(q, k, 2, nullptr, global, nullptr, 0, nullptr, done);
  if (err == CL_SUCCESS) {
    // Counts the event handed back in `done`, which the caller must release.
    ++g_live;
    ++g_enqueues;
  }
  return err;
}

// Clears the handle, so a second release of the same variable does nothing. The explicit drops and
// the destructor of Resources rely on that. The count falls even when OpenCL reports an error.
cl_int Release(cl_mem& m) {
  if (!m) return CL_SUCCESS;
  const cl_int err = clReleaseMemObject(m);
  m = nullptr;
  --g_live;
  return err;
}

cl_int Release(cl_event& e) {
  if (!e) return CL_SUCCESS;
  const cl_int err = clReleaseEvent(e);
  e = nullptr;
  --g_live;
  return err;
}

// --- the kernels, shared by every Bayer codec ---------------------------------------------------------------

enum KernelId {
  k1223, k3221, k2131, k2312, k1224, k1121, k1122, k1123, k1124, kTone, k1321, k1322, k1323, k1324, k1325, kCount
};
constexpr const char* kKernelNames[kCount] = {"type1223", "type3221", "type2131", "type2312", "type1224",
                                              "type1121", "type1122", "type1123", "type1124", "debayer_tonecurve",
                                              "type1321", "type1322", "type1323", "type1324", "type1325"};

// One set serves all codecs. Kernel arguments are stored in the kernel object itself, so the mutex
// has to be held from the first argument set until the pass has run.
struct KernelSet {
  std::mutex mutex;  // the kernels' set-up and every use of them
  int users = 0;
  bool ready = false;
  void* kernels[kCount] = {};
};
KernelSet& Kernels() {
  static auto* k = new KernelSet;
  return *k;
}

// The caller must hold the set's mutex. Also used to clear up after a set-up in which only some
// kernels could be made.
void ReleaseKernelsLocked(KernelSet& k) {
  for (void*& kernel : k.kernels) {
    kqOpenCLReleaseKernel(kernel);
    kernel = nullptr;
  }
  k.ready = false;
}

// Everything one development creates, released on every path.
struct Resources {
  cl_mem mosaic = nullptr, matrix = nullptr, work = nullptr, image = nullptr, toned = nullptr, lut = nullptr;
  cl_event event = nullptr;
  cl_int status = CL_SUCCESS;  // the first release that failed
  // Keeps the first error and goes on, so one failed release does not keep the other objects
  // alive.
  void Drop(cl_mem& m) {
    const cl_int e = Release(m);
    if (status == CL_SUCCESS) status = e;
  }
  void DropEvent() {
    const cl_int e = Release(event);
    if (status == CL_SUCCESS) status = e;
  }
  // Runs on early returns too, which is what lets MV_SET_ARG leave the function from the middle of
  // a pass. An error found here can no longer be reported.
  ~Resources() {
    DropEvent();
    for (cl_mem* m : {&mosaic, &matrix, &work, &image, &toned, &lut}) Drop(*m);
  }
};

// Runs one pass over w x h and waits for it.
cl_int RunPass(Resources& r, cl_command_queue q, cl_kernel k, size_t w, size_t h, int pass, bool tone, int line) {
  cl_int err = Enqueue(q, k, w, h, &r.event, pass);
  if (err == CL_SUCCESS) err = clWaitForEvents(1, &r.event);
  r.DropEvent();
  if (err != CL_SUCCESS) {
    if (tone)
      ErrOut("Failed to execute kernel! line %d\n", line);
    else
      ErrOut("Failed to execute kernel (%d 0x%08X)! line %d\n", int(err), uint32_t(err), line);
  }
  return err;
}

// Returns from the enclosing function on failure, so it belongs only where Resources does the
// clearing up. The size comes from the variable's own type, which must therefore match the
// kernel's parameter, and the value must have an address.
#define MV_SET_ARG(kernel, index, value)                                                 \
  do {                                                                                   \
    const cl_int arg_err = SetArg(kernel, index, sizeof(value), &(value));               \
    if (arg_err != CL_SUCCESS) {                                                         \
      ErrOut("clSetKernelArg " #index " fail line %d = %d\n", __LINE__, int(arg_err));  \
      return arg_err;                                                                    \
    }                                                                                    \
  } while (0)

}  // namespace

// Only the first user builds the kernels. A failed build still counts its caller as a user, so a
// call that returned false needs its BayerOpenClRelease too, and a new attempt is made only after
// the count has dropped to 0.
bool BayerOpenClAcquire() {
  KernelSet& k = Kernels();
  std::lock_guard<std::mutex> lock(k.mutex);
  if (k.users++ == 0) {
    bool all = true;
    for (int i = 0; i < kCount; ++i) {
      k.kernels[i] = kqOpenCLCreateKernel(BayerOpenClSource(), kKernelNames[i]);
      all = all && k.kernels[i];
    }
    // All or nothing: with one kernel missing the others are released, so ready means that any
    // mode can run.
    if (all) {
      k.ready = true;
      ++g_builds;
    } else {
      ReleaseKernelsLocked(k);
    }
  }
  return k.ready;
}

void BayerOpenClRelease() {
  KernelSet& k = Kernels();
  std::lock_guard<std::mutex> lock(k.mutex);
  // An extra release is ignored, so the count cannot go below 0.
  if (k.users == 0) return;
  if (--k.users == 0) ReleaseKernelsLocked(k);
}

// The format whose pixels match the output, so the read-back needs no repacking. RG24 is the
// exception: it takes the four-byte default and is packed afterwards.
BayerImageFormat BayerPreferredImageFormat(uint32_t cs) {
  if (cs == F("RG48") || cs == F("BG48") || cs == F("b48r")) return {CL_RGB, CL_UNORM_INT16};
  if (cs == F("RG64")) return {CL_RGBA, CL_UNORM_INT16};
  if (cs == F("RGBf") || cs == F("fl16")) return {CL_RGBA, CL_HALF_FLOAT};
  if (cs == F("BGRf")) return {CL_BGRA, CL_HALF_FLOAT};
  if (cs == F("AB64") || cs == F("AR64") || cs == F("b64a")) return {CL_ARGB, CL_UNORM_INT16};
  if (cs == F("BG64")) return {CL_BGRA, CL_UNORM_INT16};
  return {CL_BGRA, CL_UNORM_INT8};
}

// Takes the first usable entry in the device's order, which need not be the preferred one. For
// AB64, a CL_RGBA entry with 16-bit channels listed ahead of CL_ARGB wins with arrangement 192. An
// empty list means nothing is known, so the preferred format is tried and creating the image
// decides.
BayerFormatChoice BayerSelectImageFormat(uint32_t cs, const BayerImageFormat* list, size_t count) {
  const Layout layout = LayoutOf(cs);
  const BayerImageFormat preferred = BayerPreferredImageFormat(cs);
  BayerFormatChoice choice;
  auto take = [&](BayerImageFormat f) {
    const int a = ArrangementFor(f.order, layout);
    if (a < 0) return false;
    choice.found = true;
    choice.format = f;
    choice.arrangement = uint32_t(a);
    return true;
  };
  if (count == 0) {
    take(preferred);
    return choice;
  }
  for (size_t i = 0; i < count; ++i) {
    const BayerImageFormat f = list[i];
    // 16-bit and half outputs also take the other channel orders of their channel type.
    const bool other_order = layout.kind != Kind::kBytes &&
                             (f.order == CL_RGBA || f.order == CL_BGRA || f.order == CL_ARGB) &&
                             f.type == TypeOf(layout.kind);
    if ((f == preferred || other_order) && take(f)) return choice;
  }
  return choice;
}

// Returns 0 when the frame is in the destination, otherwise -1 or an OpenCL error code. The mosaic
// must still contain its black level, and data_length is set only on success.
int BayerDevelopOpenCL(CBayerCodec* c, DFRAME* dst, const uint16_t* mosaic, uint32_t black, uint32_t white,
                       float red, float green, float blue) {
  if (!c->use_opencl()) return -1;
  CBayerCodec::Settings& st = c->settings();
  const uint32_t s = c->source_fourcc(), cs = c->colour_space(), mode = st.debayer_mode;
  const bool vlog = BayerDevelopsVLog(s, mode);
  const uint32_t pattern_index = BayerPatternIndexOf(s);
  int passes[4], pass_count = 0;
  if (mode == 4) {
    static const int kByPattern[4] = {k3221, k1223, k2312, k2131};  // BGGR, RGGB, GBRG, GRBG
    // The V-Log sources are all RGGB, so one kernel serves them. The mask keeps the index inside
    // the table.
    passes[pass_count++] = vlog ? k1224 : kByPattern[pattern_index & 3];
  } else if (mode == 5) {
    for (int k : {k1121, k1122, k1123, k1124}) passes[pass_count++] = k;
  } else if (mode == 7) {
    for (int k : {k1321, k1322, k1323}) passes[pass_count++] = k;
    // The first three passes are the same for V-Log sources; only the last one, which applies the
    // encoding, differs.
    passes[pass_count++] = vlog ? k1325 : k1324;
  } else {
    return -1;
  }
  {
    // A quick way out before the format is chosen. The lock is given up again here, so another
    // codec's release can still empty the set, and ready is tested once more below.
    KernelSet& ks = Kernels();
    std::lock_guard<std::mutex> lock(ks.mutex);
    if (!ks.ready) return -1;  // no kernels (no OpenCL, or this codec never set it up)
  }
  const float* tone = c->ToneTable();

  // The image format, chosen again whenever the output changes.
  CBayerCodec::OpenClFormat& chosen = c->opencl_format;
  // The choice is kept in the codec, a failed one included, so later frames with the same output
  // do not query the device again.
  if (!chosen.chosen || chosen.for_fourcc != cs) {
    std::vector<BayerImageFormat> device;
    const std::vector<BayerImageFormat>* list = nullptr;
    {
      Hooks& h = TestHooks();
      std::lock_guard<std::mutex> lock(h.mutex);
      // Copies the test list under its lock, so a later change to the hook does not disturb this
      // choice.
      if (h.formats) device = *h.formats, list = &device;
    }
    if (!list) {
      auto ctx = static_cast<cl_context>(kqOpenCLGetContext());
      cl_uint n = 0;
      // The first call asks only for the number of formats, the second fills an array of that
      // size. If the query fails the list stays empty, and the preferred format is tried.
      if (ctx && clGetSupportedImageFormats(ctx, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &n) ==
                     CL_SUCCESS &&
          n > 0) {
        std::vector<cl_image_format> formats(n);
        clGetSupportedImageFormats(ctx, CL_MEM_READ_WRITE, CL_MEM_OBJECT_IMAGE2D, n, formats.data(), nullptr);
        for (const cl_image_format& f : formats) device.push_back({f.image_channel_order, f.image_channel_data_type});
      }
    }
    const BayerFormatChoice choice = BayerSelectImageFormat(cs, device.data(), device.size());
    chosen = CBayerCodec::OpenClFormat();
    chosen.chosen = true;
    chosen.for_fourcc = cs;
    chosen.found = choice.found;
    chosen.format = choice.format;
    chosen.arrangement = choice.arrangement;
  }
  if (!chosen.found) return -1;
  const Layout layout = LayoutOf(cs);
  const uint32_t kind_bits = layout.kind == Kind::kBytes ? 2u : layout.kind == Kind::kHalves ? 4u : 0u;
  // Keeps bits 0 (bottom-up, set by BayerDevelopFrame) and 3, and replaces the rest. A bottom-up
  // BGRf frame through a CL_RGBA image gives 1 + 4 + 64 = 69.
  st.kernel_flags = (st.kernel_flags & 0x9u) | kind_bits | chosen.arrangement;
  const int32_t flags = int32_t(st.kernel_flags);

  // The arguments.
  const uint32_t w = c->record_width(), h = c->record_height();
  if (uint64_t(w) * h * 3 >= (1ull << 31)) return -1;  // the kernels index the work buffer in 32 bits
  const uint32_t kblack = BayerSubtractsBlack(s) && !vlog ? black : 0;
  // Range, exponent and exposure repeat the formulas of BayerDevelopFrame. A change to one path
  // needs the same change in the other, or the picture would shift when OpenCL fails over to the
  // CPU.
  const float range = float(white > black ? white - black : 1);
  const float exponent = float(st.gamma > 0.0 ? 1.0 - std::log10(st.gamma) : 1.0);
  const float exposure = cs == F("BG64") ? st.exposure * 0.5f + 0.5f : st.exposure + 1.0f;
  float matrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  if (st.matrix_set) std::memcpy(matrix, st.matrix, sizeof matrix);
  float vlog_range = 0, level1 = 1, level2 = 1;
  BayerVLogLevels(st.vlog_upper, st.vlog_second, s, white, black, &vlog_range, &level1, &level2);
  const float black_f = float(kblack);
  const uint32_t pattern = BayerPatternWord(pattern_index);

  KernelSet& ks = Kernels();
  // Held until the function returns, so codecs take turns on the device. Resources is declared
  // after the lock and is therefore destroyed before it is given up.
  std::lock_guard<std::mutex> lock(ks.mutex);
  if (!ks.ready) return -1;
  auto ctx = static_cast<cl_context>(kqOpenCLGetContext());
  auto queue = static_cast<cl_command_queue>(kqOpenCLGetCommandQueue());
  if (!ctx || !queue) return -1;
  Resources r;
  cl_int err = CL_SUCCESS;
  r.mosaic = CreateBuffer(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, size_t(w) * h * 2, mosaic, &err);
  if (!r.mosaic) {
    ErrOut("clCreateBuffer fail line %d = %d\n", __LINE__, int(err));
    // Never 0 on this path, even if no error code was set, because 0 would tell the caller that
    // the frame is done.
    return err ? err : -1;
  }
  // With a tone table the passes develop into plain 16-bit R, G, B codes, which the tone pass arranges.
  const BayerImageFormat developed_format = tone ? BayerImageFormat{CL_RGBA, CL_UNORM_INT16} : chosen.format;
  // With a tone table the orientation and arrangement go only to the tone pass. Passing them here
  // as well would ask for them twice.
  const int32_t pass_flags = tone ? 0 : flags;
  r.image = CreateImage(ctx, CL_MEM_READ_WRITE, developed_format, w, h, &err);
  if (!r.image) {
    ErrOut("clCreateImage2D fail line %d = %d\n", __LINE__, int(err));
    return err ? err : -1;
  }
  r.matrix = CreateBuffer(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, sizeof matrix, matrix, &err);
  if (!r.matrix) {
    ErrOut("clCreateBuffer fail line %d = %d\n", __LINE__, int(err));
    return err ? err : -1;
  }
  if (pass_count > 1) {
    // Three 16-bit words per pixel, carried from pass to pass. The single-pass kernels of mode 4
    // have neither this argument nor the pattern.
    r.work = CreateBuffer(ctx, CL_MEM_READ_WRITE, size_t(w) * h * 6, nullptr, &err);
    if (!r.work) {
      ErrOut("clCreateBuffer fail line %d = %d\n", __LINE__, int(err));
      return err ? err : -1;
    }
  }
  for (int p = 0; p < pass_count; ++p) {
    auto kernel = static_cast<cl_kernel>(ks.kernels[passes[p]]);
    // The two V-Log kernels read slots 2 to 4 as range and two levels, where the others take
    // black, range and exponent.
    const bool vlog_list = passes[p] == k1224 || passes[p] == k1325;
    const float a2 = vlog_list ? vlog_range : black_f, a3 = vlog_list ? level1 : range,
                a4 = vlog_list ? level2 : exponent;
    MV_SET_ARG(kernel, 0, r.mosaic);
    MV_SET_ARG(kernel, 1, r.image);
    MV_SET_ARG(kernel, 2, a2);
    MV_SET_ARG(kernel, 3, a3);
    MV_SET_ARG(kernel, 4, a4);
    MV_SET_ARG(kernel, 5, exposure);
    MV_SET_ARG(kernel, 6, red);
    MV_SET_ARG(kernel, 7, green);
    MV_SET_ARG(kernel, 8, blue);
    MV_SET_ARG(kernel, 9, r.matrix);
    MV_SET_ARG(kernel, 10, pass_flags);
    if (pass_count > 1) {
      MV_SET_ARG(kernel, 11, pattern);
      MV_SET_ARG(kernel, 12, r.work);
    }
    err = RunPass(r, queue, kernel, w, h, p, false, __LINE__);
    if (err != CL_SUCCESS) return err;
  }
  cl_mem result = r.image;
  if (tone) {
    // The passes have finished and only their image is needed now, so their buffers are given back
    // before the second image and the table are created.
    r.Drop(r.mosaic);
    r.Drop(r.matrix);
    r.Drop(r.work);
    r.toned = CreateImage(ctx, CL_MEM_WRITE_ONLY, chosen.format, w, h, &err);
    if (!r.toned) {
      ErrOut("clCreateImage2D fail line %d = %d\n", __LINE__, int(err));
      return err ? err : -1;
    }
    r.lut = CreateBuffer(ctx, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 65536 * sizeof(float), tone, &err);
    if (!r.lut) {
      ErrOut("clCreateBuffer fail line %d = %d\n", __LINE__, int(err));
      return err ? err : -1;
    }
    auto kernel = static_cast<cl_kernel>(ks.kernels[kTone]);
    MV_SET_ARG(kernel, 0, r.image);
    MV_SET_ARG(kernel, 1, r.toned);
    MV_SET_ARG(kernel, 2, r.lut);
    MV_SET_ARG(kernel, 3, flags);
    // The tone pass is numbered after the others: 1 in mode 4, 4 in modes 5 and 7. Tests use that
    // number to make it fail.
    err = RunPass(r, queue, kernel, w, h, pass_count, true, __LINE__);
    if (err != CL_SUCCESS) return err;
    result = r.toned;
  }

  // The read: straight into the destination when the image's pixels are the output's, else into a
  // scratch image whose first three channels are packed (the destination is never written past its
  // data length).
  const size_t element = size_t(ChannelsOf(chosen.format.order)) * BytesOf(chosen.format.type);
  const size_t channel_bytes = layout.kind == Kind::kBytes ? 1 : 2;
  const size_t out_pixel = size_t(layout.channels) * channel_bytes;
  const size_t origin[3] = {0, 0, 0}, region[3] = {w, h, 1};
  const uint64_t pixels = uint64_t(w) * h;
  if (element == out_pixel) {
    // The read is blocking (CL_TRUE), so the pixels have arrived when it returns and can be
    // swapped or repacked at once.
    err = clEnqueueReadImage(queue, result, CL_TRUE, origin, region, w * element, 0, dst->buffer, 0, nullptr, nullptr);
  } else {
    std::vector<uint8_t> scratch(pixels * element);
    err = clEnqueueReadImage(queue, result, CL_TRUE, origin, region, w * element, 0, scratch.data(), 0, nullptr,
                             nullptr);
    if (err == CL_SUCCESS)
      for (uint64_t i = 0; i < pixels; ++i)
        std::memcpy(dst->buffer + i * out_pixel, scratch.data() + i * element, out_pixel);
  }
  if (err != CL_SUCCESS) {
    ErrOut("clEnqueueReadImage fail line %d = %d\n", __LINE__, int(err));
    return err;
  }
  // The image holds words in the host's order, so big-endian outputs are swapped after the read,
  // fill word included.
  if (layout.swap) {
    auto* words = reinterpret_cast<uint16_t*>(dst->buffer);
    for (uint64_t i = 0; i < pixels * layout.channels; ++i) words[i] = __builtin_bswap16(words[i]);
  }
  // Released here and not left to the destructor, so that a failed release can still be returned.
  // The destructor then finds empty handles.
  r.DropEvent();
  for (cl_mem* m : {&r.mosaic, &r.matrix, &r.work, &r.image, &r.toned, &r.lut}) r.Drop(*m);
  if (r.status != CL_SUCCESS) return r.status;
  dst->data_length = uint32_t(pixels * out_pixel);
  return 0;
}

namespace bayer_opencl_test {
// Keeps the pointer, so the list must stay alive until null is set, which brings back the device's
// own list. A codec that has already chosen a format notices the change only when its output
// changes.
void SetFormatList(const std::vector<BayerImageFormat>* list) {
  Hooks& h = TestHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.formats = list;
}
// The index is the argument number for kArgument and the pass number for kEnqueue, where -1 hits
// all passes. Buffer and image faults are looked up with -1 only.
void InjectFault(Fault fault, int index) {
  Hooks& h = TestHooks();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.fault = fault;
  h.fault_index = index;
}
// A finished development, failed or not, should bring this back to its value from before the call.
int LiveObjects() { return g_live.load(); }
uint64_t Enqueues() { return g_enqueues.load(); }
uint64_t KernelBuilds() { return g_builds.load(); }
}  // namespace bayer_opencl_test
