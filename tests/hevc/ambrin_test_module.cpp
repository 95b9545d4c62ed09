// A test-only Dolby Vision packetiser with the entry points the HEVC codec binds (never installed: nothing
// real can back one here). Analysis turns the 16-bit RGB input into 10-bit 4:2:0 planes with the plain
// BT.2020 matrix; a pushed unit comes back unchanged through the callback at once, later from a thread of
// its own, after the codec's wait has ended, or never, as the test sets. Every call is recorded.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ambrin/ambrin.h"

// Stands in for the packetiser with two handles: an exporter that carries the codec's callback and
// any delivery threads, and images that own their sample buffers. A caller creates and initialises
// an exporter, fills an RGB image, has it analysed into a planar one, then pushes coded units that
// return through the callback. Behaviour and the call log live in globals under one mutex, shared
// by all exporters, so a test sets them before driving the codec and reads the log afterwards.
struct AmbrinExporter {
  uint32_t fourcc = 0;
  AmbrinExportParams params{};
  // Gains one thread per push in modes 1 and 2; they are joined only at destroy.
  std::vector<std::thread> threads;
};

struct AmbrinImage {
  uint32_t format = 0, width = 0, height = 0;
  int64_t pts = 0, dts = 0;
  std::vector<uint8_t> bytes;
};

namespace {

std::mutex g_lock;
std::string g_calls;
int g_mode = 0;         // 0 at once, 1 later from a thread, 2 after the codec's wait, 3 never
int g_push_result = 0;  // what push returns

void Note(const std::string& s) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Entries run together with a semicolon after each, as in "create 5;image 2;".
  g_calls += s + ";";
}

// For 1920x1080 the packed form takes 12441600 bytes, and the planar form 4147200 for luma plus
// 2073600 for both chroma planes, 6220800 in all.
uint32_t BytesOf(uint32_t format, uint32_t w, uint32_t h) {
  if (format == 2 || format == 3) return w * h * 6;  // packed 16-bit R, G, B
  return w * h * 2 + (w * h / 4) * 2 * 2;            // 10-bit 4:2:0 planes, 16-bit samples
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void AmbrinTest_Set(int mode, int push_result) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_mode = mode;
  g_push_result = push_result;
  // Clearing along with the new mode makes each setting start an empty log.
  g_calls.clear();
}

__attribute__((visibility("default"))) const char* AmbrinTest_Calls() {
  // The copy outlives the lock, so the returned pointer stays usable while other threads log, but
  // only until the next call here.
  static std::string copy;
  std::lock_guard<std::mutex> hold(g_lock);
  copy = g_calls;
  return copy.c_str();
}

__attribute__((visibility("default"))) AmbrinExporter* Ambrin_export_create(uint32_t fourcc) {
  Note("create " + std::to_string(fourcc));
  auto* e = new AmbrinExporter;
  e->fourcc = fourcc;
  return e;
}

__attribute__((visibility("default"))) int Ambrin_export_init(AmbrinExporter* e, const AmbrinExportParams* p) {
  // Refusing a null callback here lets push call it unchecked. A refused init leaves no log entry.
  if (!e || !p || !p->callback) return -1;
  e->params = *p;
  Note("init " + std::to_string(p->width) + "x" + std::to_string(p->height) + " " + std::to_string(p->rate_numerator) +
       "/" + std::to_string(p->rate_denominator) + " modes " + std::to_string(p->mode0) + " " +
       std::to_string(p->mode1) + " " + std::to_string(p->mode2));
  return 0;
}

__attribute__((visibility("default"))) void Ambrin_export_destroy(AmbrinExporter* e) {
  if (!e) return;
  // Joining comes first because deleting a joinable std::thread ends the process. It can block for
  // about 1.5 seconds in mode 2, and the callback's user pointer must stay valid until then.
  for (std::thread& t : e->threads) t.join();
  Note("destroy");
  delete e;
}

__attribute__((visibility("default"))) AmbrinImage* Ambrin_image_create(uint32_t format, uint32_t w, uint32_t h) {
  auto* i = new AmbrinImage;
  i->format = format;
  i->width = w;
  i->height = h;
  i->bytes.assign(BytesOf(format, w, h), 0);
  Note("image " + std::to_string(format));
  return i;
}

__attribute__((visibility("default"))) void Ambrin_image_destroy(AmbrinImage* i) { delete i; }
__attribute__((visibility("default"))) uint32_t Ambrin_image_get_num_bytes(const AmbrinImage* i) {
  return uint32_t(i->bytes.size());
}
__attribute__((visibility("default"))) uint8_t* Ambrin_image_get_data(AmbrinImage* i) { return i->bytes.data(); }
__attribute__((visibility("default"))) void Ambrin_image_set_pts(AmbrinImage* i, int64_t pts) { i->pts = pts; }
__attribute__((visibility("default"))) void Ambrin_image_set_dts(AmbrinImage* i, int64_t dts) { i->dts = dts; }

__attribute__((visibility("default"))) int Ambrin_export_analyze(AmbrinExporter*, const AmbrinImage* in,
                                                                  AmbrinImage* out) {
  if (!in || !out || in->width != out->width || in->height != out->height) return -1;
  // The dts is logged as unsigned, so -1 reads 18446744073709551615 here, while push logs it
  // signed.
  Note("analyze pts " + std::to_string(in->pts) + " dts " + std::to_string(uint64_t(in->dts)));
  const uint32_t w = in->width, h = in->height;
  const uint16_t* rgb = reinterpret_cast<const uint16_t*>(in->bytes.data());
  uint16_t* y = reinterpret_cast<uint16_t*>(out->bytes.data());
  // Offsets count 16-bit samples, not bytes: Cb follows w * h luma samples and Cr a quarter of
  // that later.
  uint16_t* cb = y + w * h;
  uint16_t* cr = cb + w * h / 4;
  // Plain BT.2020 (non-constant luminance), 10-bit video range.
  auto at = [&](uint32_t x, uint32_t row, int c) { return rgb[(row * w + x) * 3 + c] / 65535.0; };
  for (uint32_t row = 0; row < h; ++row)
    for (uint32_t x = 0; x < w; ++x) {
      const double l = 0.2627 * at(x, row, 0) + 0.6780 * at(x, row, 1) + 0.0593 * at(x, row, 2);
      // Black gives 64 and full white 64 + 876 = 940; the 0.5 rounds to nearest.
      y[row * w + x] = uint16_t(64 + l * 876 + 0.5);
    }
  for (uint32_t row = 0; row < h / 2; ++row)
    for (uint32_t x = 0; x < w / 2; ++x) {
      double r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        // k walks the 2x2 block as (0,0), (1,0), (0,1), (1,1), averaging the four pixels into one
        // chroma sample.
        r += at(2 * x + k % 2, 2 * row + k / 2, 0) / 4;
        g += at(2 * x + k % 2, 2 * row + k / 2, 1) / 4;
        b += at(2 * x + k % 2, 2 * row + k / 2, 2) / 4;
      }
      const double l = 0.2627 * r + 0.6780 * g + 0.0593 * b;
      // Grey gives 512. Pure blue has l = 0.0593, so 0.9407 / 1.8814 = 0.5 and the sample is 512 +
      // 448 = 960.
      cb[row * (w / 2) + x] = uint16_t(512 + (b - l) / 1.8814 * 896 + 0.5);
      cr[row * (w / 2) + x] = uint16_t(512 + (r - l) / 1.4746 * 896 + 0.5);
    }
  return 0;
}

__attribute__((visibility("default"))) int Ambrin_export_push_au(AmbrinExporter* e, const uint8_t* data,
                                                                  uint32_t length, int64_t pts, int64_t dts) {
  int mode, result;
  {
    // The settings are copied out and the lock dropped before the callback runs, since a callback
    // that reached a logging entry point would otherwise deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> hold(g_lock);
    mode = g_mode;
    result = g_push_result;
  }
  Note("push " + std::to_string(length) + " pts " + std::to_string(pts) + " dts " + std::to_string(dts));
  // Results 0 and 23 both go on to deliver the unit; any other is returned with the push logged
  // but no callback.
  if (result != 0 && result != 23) return result;
  std::vector<uint8_t> unit(data, data + length);
  const AmbrinOutputCallback cb = e->params.callback;
  void* user = e->params.user;
  if (mode == 0) {
    cb(user, unit.data(), uint32_t(unit.size()));
  } else if (mode == 1 || mode == 2) {
    const int ms = mode == 1 ? 20 : 1500;
    // The lambda holds its own copy of the unit, since the caller's buffer and this frame may be
    // gone when it wakes.
    e->threads.emplace_back([cb, user, unit, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      cb(user, unit.data(), uint32_t(unit.size()));
    });
  }
  return result;
}

}  // extern "C"
