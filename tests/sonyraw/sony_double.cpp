// The Sony RAW development library's test double (see sony_double.h).
#include "tests/sonyraw/sony_double.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

// Taken by the calls that change gControl or error_. Fails and Error take no lock themselves: they
// run inside a call that holds it, and a std::mutex must not be locked twice by one thread.
std::mutex gLock;
SonyDoubleControl gControl;

class DoubleDev : public SonyRawDev {
 public:
  int isInitialized() override { return initialised_ ? 1 : 0; }

  int getBitstreamType(const uint8_t* frame, uint32_t length, uint32_t* type) override {
    std::lock_guard<std::mutex> lock(gLock);
    // Recorded ahead of the failure check, so the test can read the offered type even when this
    // step is made to fail.
    gControl.type_offered = *type;
    if (int s = Fails(kSonyFailBitstreamType)) return s;
    if (!frame || length < kSonyFrameHeader) return Error(3, "frame too short for a header");
    if (gControl.replace_bitstream_type) *type = gControl.replace_bitstream_type;
    return 0;
  }

  int getDeviceCapability(int kind, void* device, uint8_t* result) override {
    std::lock_guard<std::mutex> lock(gLock);
    ++gControl.capability_queries;
    if (int s = Fails(kSonyFailCapability)) return s;
    int index = -1;
    for (int i = 0; i < gControl.device_count; ++i)
      if (gControl.devices[i] == device) index = i;
    // A device gets the next free slot the first time it is asked about, and that slot picks its
    // entry in capabilities. A seventeenth device finds no slot, keeps index -1 and is answered 0
    // for both kinds.
    if (index < 0 && gControl.device_count < 16) {
      index = gControl.device_count++;
      gControl.devices[index] = device;
    }
    const uint8_t caps = index >= 0 ? gControl.capabilities[index] : 0;
    *result = (kind == 1 && (caps & 1)) || (kind == 2 && (caps & 2)) ? 1 : 0;
    return 0;
  }

  // One entry serves two calls: with settings it starts the decoder and ignores output, with null
  // settings it describes the picture in output. The second form works only after the first has
  // succeeded.
  int initialize(const SonyRawSettings* settings, SonyRawOutput* output) override {
    std::lock_guard<std::mutex> lock(gLock);
    if (settings) {
      gControl.settings = *settings;
      if (int s = Fails(kSonyFailInitialise)) return s;
      if (settings->width == 0 || settings->height == 0) return Error(4, "no raster");
      width_ = gControl.description_width ? gControl.description_width : settings->width;
      height_ = gControl.description_height ? gControl.description_height : settings->height;
      initialised_ = true;
      ++gControl.initialised;
      return 0;
    }
    if (int s = Fails(kSonyFailDescription)) return s;
    if (!initialised_ || !output) return Error(5, "not initialised");
    output->width = width_;
    output->height = height_;
    // Four 16-bit samples make 8 bytes per pixel, so a width of 64 gives a pitch of 512.
    output->pitch = width_ * 8;
    return 0;
  }

  int convert(const uint8_t* frame, uint32_t length, SonyRawOutput* output) override {
    std::lock_guard<std::mutex> lock(gLock);
    if (int s = Fails(kSonyFailConvert)) return s;
    if (!initialised_) return Error(5, "not initialised");
    if (!frame || length < kSonyFrameHeader) return Error(6, "frame too short for a header");
    uint32_t head[4];
    std::memcpy(head, frame, sizeof head);
    if (head[0] != kSonyFrameMagic) return Error(7, "not a test frame");
    if (head[1] != width_ || head[2] != height_) return Error(8, "frame size differs from the initialised one");
    const uint64_t row = uint64_t(width_) * 8;
    // The length is already known to cover the header, so the unsigned subtraction cannot wrap.
    if (length - kSonyFrameHeader < row * height_) return Error(9, "frame data short");
    if (!output || !output->buffer || output->pitch < row || output->buffer_bytes < uint64_t(output->pitch) * height_)
      return Error(10, "output buffer too small");
    // Copied row by row because the caller's pitch may be larger than the picture row; the extra
    // bytes of a row stay untouched.
    for (uint32_t y = 0; y < height_; ++y)
      std::memcpy(output->buffer + size_t(y) * output->pitch, frame + kSonyFrameHeader + y * row, row);
    ++gControl.converted;
    return 0;
  }

  const char* getErrorText(char* buffer, uint32_t size) override {
    std::lock_guard<std::mutex> lock(gLock);
    if (buffer && size) std::snprintf(buffer, size, "%s", error_.c_str());
    return buffer;
  }

  void close() override {
    std::lock_guard<std::mutex> lock(gLock);
    // Counted and cleared before the throw, so a close that throws still shows up in closed.
    ++gControl.closed;
    initialised_ = false;
    if (gControl.throw_in_close) throw std::runtime_error("double: close failed");
  }

 private:
  int Fails(int step) {
    if (gControl.fail_step != step) return 0;
    error_ = gControl.fail_text;
    // A fail_status left at 0 becomes -1, since 0 would read as success.
    return gControl.fail_status ? gControl.fail_status : -1;
  }
  int Error(int status, const char* text) {
    error_ = text;
    return status;
  }

  bool initialised_ = false;
  uint32_t width_ = 0, height_ = 0;
  std::string error_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) SonyRawDev* createSonyRawDev() {
  {
    std::lock_guard<std::mutex> lock(gLock);
    ++gControl.created;
  }
  return new DoubleDev;
}

__attribute__((visibility("default"))) void destroySonyRawDev(SonyRawDev* object) {
  {
    std::lock_guard<std::mutex> lock(gLock);
    ++gControl.destroyed;
  }
  delete object;
}

__attribute__((visibility("default"))) SonyDoubleControl* sonyDoubleControl() { return &gControl; }

}  // extern "C"
