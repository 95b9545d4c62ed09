// libFuzzer harness: the Canon RAW codec's frame path and private-data parser, over the Canon RAW SDK's
// test double linked in. A 4-byte head picks the output format, the width and height the host sets, and the
// destination's size; the rest is given as the private data after a format record and as two frames (the
// second numbered so that it does not follow the first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "colour/canonraw/canon_raw_codec.h"
#include "platform/crmsdk/crmsdk_library.h"
#include "platform/log.h"

extern "C" {
// C linkage leaves parameter and return types out of the symbol name, so a declaration that
// disagrees with the test double would still link and then misbehave at the call.
uint32_t CrmInitializeSDK();
uint32_t CrmTerminateSDK();
uint32_t CrmGetGpuSystemInfoWithDevice(CrmGpuSystemInfo*, uint32_t);
uint32_t CrmGetGpuInfoListWithDevice(CrmGpuInfo*, uint32_t);
uint32_t CrmSetLUTsDirectory(const char*, uint8_t);
uint32_t CrmAllocate(void**, uint32_t, uint32_t);
uint32_t CrmDeallocate(void*, uint32_t);
uint32_t CrmCreateHeaderPack(const CrmHeaderPackInput*, uint32_t, void*, uint32_t, uint32_t*);
uint32_t CrmGetFormatId(const void*, uint32_t, uint32_t*);
uint32_t CrmGetImageInfo(uint32_t, const void*, uint32_t, uint32_t, uint32_t*);
uint32_t CrmCreateProcessRef(void**, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t CrmReleaseProcessRef(void*);
uint32_t CrmGetOutImageSize(const CrmOutSizeParams*, uint32_t*, uint32_t*, const void*, uint32_t);
uint32_t CrmEnqueueImage(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t,
                         const CrmDecodeParams*, const CrmOutSizeParams*, const void*, uint32_t);
uint32_t CrmDequeueImage(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t,
                         const CrmDecodeParams*, const CrmOutSizeParams*, const void*, uint32_t);
uint32_t CrmGetImage(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t,
                     const CrmDecodeParams*, const CrmOutSizeParams*, const void*, uint32_t);
uint32_t CrmGetLastError(char*, uint32_t);
}

namespace {

// Eight entries, one for each value of the three-bit index taken from the head; shortening the
// table means changing that mask too.
const uint32_t kFormats[] = {0,           0x52473438u, 0x666C3136u, 0x42473634u, 0x41435332u,
                             0x32767579u, 0x76323130u, 0x58593438u};

// Fills the SDK's function table with the linked-in double's entry points and installs it. The
// harness calls it once, ahead of the first codec.
void UseDouble() {
  CrmSdk s;
  s.InitializeSDK = CrmInitializeSDK;
  s.TerminateSDK = CrmTerminateSDK;
  s.GetGpuSystemInfoWithDevice = CrmGetGpuSystemInfoWithDevice;
  s.GetGpuInfoListWithDevice = CrmGetGpuInfoListWithDevice;
  s.SetLUTsDirectory = CrmSetLUTsDirectory;
  s.Allocate = CrmAllocate;
  s.Deallocate = CrmDeallocate;
  s.CreateHeaderPack = CrmCreateHeaderPack;
  s.GetFormatId = CrmGetFormatId;
  s.GetImageInfo = CrmGetImageInfo;
  s.CreateProcessRef = CrmCreateProcessRef;
  s.ReleaseProcessRef = CrmReleaseProcessRef;
  s.GetOutImageSize = CrmGetOutImageSize;
  s.EnqueueImage = CrmEnqueueImage;
  s.DequeueImage = CrmDequeueImage;
  s.GetImage = CrmGetImage;
  s.GetLastError = CrmGetLastError;
  CrmSdkUseForTest(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // A function-local static, so the environment, the silent log sink and the SDK table are set up
  // once per process, on the first input long enough to get here.
  static const bool ready = [] {
    setenv("MIROVANE_CONFIG", "/dev/null/none", 1);
    mvLogSetCapture([](void*, uint32_t, const char*) {}, nullptr);
    UseDouble();
    return true;
  }();
  (void)ready;
  // The first byte is shared: bits 0-2 index the format, bits 3-6 add 0-15 odd bytes to the
  // destination, bit 7 scales the width. With 0x9A, 48, 10, 2 the index is 2, the width 48 * 40 =
  // 1920, the height 10 and the destination 2 * 512 + 3 = 1027 bytes.
  const uint32_t format = kFormats[data[0] & 7];
  const int32_t width = data[1] * ((data[0] & 0x80) ? 40 : 1);
  const int32_t height = data[2] & 0x7F;
  const size_t destination_bytes = size_t(data[3]) * 512 + (data[0] >> 3 & 15);
  data += 4;
  size -= 4;

  uint32_t status = 0;
  CJPEG2000CanonCodec codec(kCanonCRAW, 0, &status);
  if (status != 0 || codec.Open(0) != 0) return 0;
  codec.SetItem(3, width);
  codec.SetItem(2, height);
  codec.SetColorSpace(format);
  // The vector starts zeroed, so the format record ahead of the input bytes is all zeros; with no
  // bytes left the record is the header alone.
  std::vector<uint8_t> record(sizeof(QLXVIDEO) + size);
  std::copy(data, data + size, record.begin() + sizeof(QLXVIDEO));
  uint32_t record_size = uint32_t(record.size());
  codec.SetPrivateData(record.data(), &record_size);

  // The destination's size is independent of the geometry, so it may be too small for the picture,
  // or empty.
  std::vector<uint8_t> source(data, data + size), destination(destination_bytes);
  // Both passes share the codec and the destination, so state from the first frame carries into
  // the second; the descriptors start zeroed each time.
  for (uint32_t number : {1u, 5u}) {
    DFRAME src{}, dst{};
    src.buffer = source.data();
    src.buffer_size = src.data_length = uint32_t(source.size());
    src.header.frame_number = number;
    dst.buffer = destination.data();
    dst.buffer_size = uint32_t(destination.size());
    codec.Convert(&src, &dst);
    // The conversion's result is ignored because refusing a frame is acceptable; reporting more
    // bytes than the buffer holds is not, and aborting makes libFuzzer record the input.
    if (dst.data_length > destination.size()) std::abort();
  }
  codec.Close();
  return 0;
}
