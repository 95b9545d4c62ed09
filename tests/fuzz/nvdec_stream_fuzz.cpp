// libFuzzer harness for what the NVDEC codec reads from outside without the driver: arbitrary bytes
// (after a first byte: bit 0 HEVC, bits 1-2 the sample's length size 1, 2 or 4, bits 3-7 picked with the
// second byte the picture's geometry and output) as a format record with an avcC or hvcC box (the record
// is the data itself, and a copy with the box header written in front at byte 40), as a sample turned
// into start-code form, and as a decoded NV12 or P016 picture converted into UYVY, v210 and RGB32. Buffers
// are exact-size copies, so a read past them is seen by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/h264/nvdec/nvdec_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0], shape = data[1];
  const std::vector<uint8_t> body(data + 2, data + size);
  const bool hevc = mode & 1;
  const int length_size = (mode >> 1 & 3) == 0 ? 1 : (mode >> 1 & 3) == 1 ? 2 : 4;

  // The record as given, and the bytes as a box payload in a record of exactly their size.
  NvdecConfig config;
  {
    std::vector<uint8_t> record(body);
    NvdecReadPrivateData(record.data(), record.size(), &config);
    std::vector<uint8_t> boxed(40 + 8 + body.size());
    const uint32_t box = uint32_t(8 + body.size());
    boxed[40] = uint8_t(box >> 24), boxed[41] = uint8_t(box >> 16), boxed[42] = uint8_t(box >> 8), boxed[43] = uint8_t(box);
    std::memcpy(&boxed[44], hevc ? "hvcC" : "avcC", 4);
    if (!body.empty()) std::memcpy(&boxed[48], body.data(), body.size());
    NvdecReadPrivateData(boxed.data(), boxed.size(), &config);
    std::vector<uint8_t> payload(body);
    if (hevc) NvdecReadHvcc(payload.data(), payload.size(), &config);
    else NvdecReadAvcc(payload.data(), payload.size(), &config);
  }
  // The sample.
  {
    std::vector<uint8_t> sample(body), out;
    NvdecSampleToAnnexB(sample.data(), sample.size(), length_size, &out);
  }
  // The picture: geometry from the head, the body as its bytes (too short is refused).
  {
    const bool p016 = mode & 8;
    const int w = 1 + (shape & 63) + ((mode >> 4) & 3) * 64;
    const int h = 1 + (shape >> 6) * 3 + ((mode >> 6) & 3);
    const int sample_bytes = p016 ? 2 : 1;
    const int row = ((w + 1) & ~1) * sample_bytes + (mode & 0x10 ? 0 : 16);
    const int chroma_row = (h + 1) & ~1;
    std::vector<uint8_t> picture(body);
    for (NvdecOutput out : {NvdecOutput::kUyvy, NvdecOutput::kV210, NvdecOutput::kRgb32}) {
      const int64_t need = NvdecOutputBytes(out, w, h);
      std::vector<uint8_t> dst(static_cast<size_t>(need));
      NvdecConvertPicture(out, picture.data(), picture.size(), p016, w, h, row, chroma_row,
                          NvdecMatrix(shape & 15, shape & 16, w, h), dst.data(), dst.size());
      // A destination one byte short is refused before anything is written.
      if (need > 0) NvdecConvertPicture(out, picture.data(), picture.size(), p016, w, h, row, chroma_row, 0,
                                        dst.data(), dst.size() - 1);
    }
  }
  return 0;
}
