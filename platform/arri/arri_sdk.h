// Our layer in place of the ARRI Image SDK: the calls the Bayer codec's ARRI decode makes (initialise,
// translate the file header's metadata, a decoder-parameter element with "applyFlop" / "applyFlip", the CPU
// compute device, the raw decoder factory, a sample and its run, results with an error code and a message),
// backed by LibRaw (thread-safe build).
//
// The ARRI raw file header (4096 bytes, little-endian words) as this layer reads it: "ARRI" at byte 0,
// the image width at byte 20 and height at byte 24 (what LibRaw reads too), and our flip field at byte 32:
// 1 mirrors left to right (flop), 2 top to bottom (flip), 12 both, other values neither. The image that
// follows holds 12-bit samples in Bayer12In16Unshifted's packing, GRBG.
//
// Decoding develops with the parameters of LibRawParameters() and returns 16-bit B, G, R, A pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libraw/libraw_types.h>

namespace arri {

constexpr size_t kHeaderBytes = 4096;
constexpr size_t kWidthOffset = 20, kHeightOffset = 24, kFlipOffset = 32;

class Result {
 public:
  Result() = default;
  Result(int32_t code, std::string message) : code_(code), message_(std::move(message)) {}
  int32_t errorCode() const { return code_; }
  const char* msg() const { return message_.c_str(); }
  explicit operator bool() const { return code_ == 0; }

 private:
  int32_t code_ = 0;
  std::string message_;
};

// Error codes of this layer (LibRaw's own negative codes pass through from the decoder).
constexpr int32_t kErrorArgument = 1, kErrorHeader = 2, kErrorMemory = 3, kErrorInjected = 99;

// Process-wide set-up; later calls do nothing. Thread-safe.
Result initialize(const char* identifier, size_t size, void* log_listener, const char* text);

// What the metadata translation takes from the header.
struct PictureTrack {
  uint32_t width = 0, height = 0;
  uint32_t flip = 0;
};
// Reads the header (at least kHeaderBytes): "ARRI" in its first 40 bytes, a width and height of 1 to 65535.
Result translateArriRawPictureTrack(const uint8_t* header, size_t bytes, PictureTrack* track);
Result translateArriRawFrameCaptureSet(const uint8_t* header, size_t bytes, PictureTrack* track);

// A named metadata element holding boolean properties.
class MetaElement {
 public:
  explicit MetaElement(std::string name) : name_(std::move(name)) {}
  Result setProperty(const std::string& name, bool value);
  bool property(const std::string& name) const;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool flop_ = false, flip_ = false;
};
Result makeMetaElement(const char* name, std::shared_ptr<MetaElement>* out);

// Compute devices: only the CPU platform exists here.
uint32_t cpuPlatformId();
struct ComputeDevice {
  uint32_t platform = 0;
};
Result deviceFor(uint32_t platform_id, std::shared_ptr<ComputeDevice>* out);

// What a sample carries: the frame's header, its image and how the image is packed.
enum class Packing { kArriFile12, kBayer16 };
struct Sample {
  uint64_t frame_index = 0;
  int64_t time_numerator = 0, time_denominator = 1;
  std::shared_ptr<MetaElement> parameters;
  PictureTrack track;
  Packing packing = Packing::kArriFile12;
  const uint8_t* header = nullptr;  // kHeaderBytes (kArriFile12)
  const uint8_t* image = nullptr;
  size_t image_bytes = 0;
  uint32_t pattern_index = 3;  // kBayer16: 0 BGGR, 1 RGGB, 2 GBRG, 3 GRBG
  // Output: width x height pixels of B, G, R, A (65535) 16-bit words.
  std::vector<uint16_t> bgra;
};
Result makeSample(uint64_t frame_index, int64_t time_numerator, int64_t time_denominator,
                  std::shared_ptr<MetaElement> parameters, const PictureTrack& track, Packing packing,
                  const uint8_t* header, const uint8_t* image, size_t image_bytes, Sample* out);

class ArriRawDecoder {
 public:
  explicit ArriRawDecoder(std::shared_ptr<ComputeDevice> device) : device_(std::move(device)) {}
  Result run(Sample* sample);

 private:
  std::shared_ptr<ComputeDevice> device_;
};
class ArriRawDecoderFactory {
 public:
  Result makeDecoder(std::shared_ptr<ComputeDevice> device, std::shared_ptr<ArriRawDecoder>* out);
};
Result makeFactory(std::shared_ptr<ArriRawDecoderFactory>* out);

// The development parameters the decoder gives LibRaw (so a test can develop the same way).
void LibRawParameters(libraw_output_params_t* params);

// Test hook: the given step fails once with the message (0 clears). Steps: 1 initialize, 2 picture track,
// 3 frame capture set, 4 meta element, 5 property, 6 device, 7 factory, 8 decoder, 9 sample, 10 run.
void FailStepForTest(int step, const char* message);

}  // namespace arri
