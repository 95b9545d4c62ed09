/*
 * Builds codecs whose results, failures and exceptions are chosen by FOURCC and selector, so that
 * tests can drive the framework around them. RegisterTestCodec is the entry point: without an
 * output pointer it lists the codec, and with one it constructs the matching class. A conversion
 * enters through ConvertFrame, which defers to the base class, while the Convert overrides produce
 * or withhold the data. Frames held back and recorded settings live in the codec object, so they
 * last as long as it does and are not shared between instances.
 */
#include "tests/framework/test_codec.h"

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

#include "framework/factory.h"
#include "platform/kq_types.h"
#include "platform/log.h"

namespace {

class TestCodec : public CCodec {
 public:
  // Construction reports success for every FOURCC handled here; the refusals that depend on FOURCC
  // and selector come later, from Open.
  TestCodec(uint32_t fourcc, uint32_t flags, uint32_t* status, uint32_t selector)
      : CCodec(fourcc, flags, status), selector_(selector) {
    *status = 0;
  }

  uint32_t Open(uint8_t compress) override {
    // The base class is opened first, even when one of the checks below then refuses, so a failed
    // Open has still run the base code.
    CCodec::Open(compress);
    if (fourcc_ == MvFourcc("tNOP")) return kCodecFail;
    // The same FOURCC opens under another selector, so a host can see whether a second try with a
    // different selector succeeds.
    if (fourcc_ == MvFourcc("tSLA") && selector_ == 0x7FFFFFFFu) return kCodecFail;
    if (fourcc_ == MvFourcc("tSL3") && selector_ == 3) return kCodecFail;
    return 0;
  }

  uint64_t GetItem(uint32_t item, int64_t) override {
    CCodecGetItemPrologue();
    // Items 2 and 3 give height and width, in that order. The next two expose the construction
    // arguments, so a test can check what the factory passed. Other items give all ones.
    if (item == 2) return static_cast<uint64_t>(height_);
    if (item == 3) return static_cast<uint64_t>(width_);
    if (item == 0x5E1) return selector_;
    if (item == 0x5E2) return factory_flags_;
    return ~uint64_t(0);
  }

  uint32_t ConvertFrame(DFRAME* source, DFRAME* destination) override {
    // This throws before the base wrapper is entered, whereas 'tEXC' throws from Convert, so the
    // two exercise different places for catching an exception.
    if (fourcc_ == MvFourcc("tEX2")) throw std::runtime_error("from the wrapper");
    return CCodec::ConvertFrame(source, destination);
  }

  uint32_t Convert(DFRAME* source, DFRAME* destination) override {
    if (fourcc_ == MvFourcc("tEXC")) throw std::runtime_error("inside the conversion");
    if (fourcc_ == MvFourcc("tNIL")) return 0;
    // The marker checks come before the 'tHLD' branch, so a failing or throwing picture never
    // enters the queue. Testing the length first avoids reading a byte from an empty source.
    if (source->data_length && source->buffer[0] == kFailingPicture) return kCodecFail;
    if (source->data_length && source->buffer[0] == kThrowingPicture) throw std::runtime_error("a bad picture");
    if (fourcc_ == MvFourcc("tCAP")) {  // a decoder that finds a caption in the compressed frame
      // Seven characters are copied without a terminating zero; caption_length carries the size.
      std::memcpy(destination->header.caption, "CAPTION", 7);
      destination->header.caption_length = 7;
      destination->header.caption_kind = 4096;
    }
    if (fourcc_ == MvFourcc("tHLD")) {
      const uint8_t* data = source->buffer;  // DFRAME is packed: read its pointer by value
      // The bytes are copied because the frame is output two calls later, when the caller may have
      // reused its source buffer.
      held_.emplace_back(data, data + source->data_length);
      // With frames A, B and C, the first two calls return 0 and leave the destination untouched;
      // the third queues C and outputs A. From then on two frames stay queued between calls.
      if (held_.size() <= 2) return 0;
      std::vector<uint8_t> out = std::move(held_.front());
      // The frame leaves the queue before it is copied out, so if the destination is too small the
      // call fails and that frame is gone.
      held_.pop_front();
      return Copy(out.data(), static_cast<uint32_t>(out.size()), destination);
    }
    // The copy comes before the 'tFAI' check so that the destination already holds data and a
    // length when failure is reported.
    uint32_t r = Copy(source->buffer, source->data_length, destination);
    if (fourcc_ == MvFourcc("tFAI")) return kCodecFail;
    return r;
  }

 private:
  // Fails without changing the destination when its buffer is null or too small. An empty source
  // still needs a buffer, and then sets the length to 0.
  static uint32_t Copy(const uint8_t* data, uint32_t size, DFRAME* destination) {
    if (!destination->buffer || destination->buffer_size < size) return kCodecFail;
    if (size) std::memcpy(destination->buffer, data, size);
    destination->data_length = size;
    return 0;
  }

  uint32_t selector_;
  std::deque<std::vector<uint8_t>> held_;
};

// 'tREC': keeps what its setters are given and answers with it, so hosts can see what was forwarded.
class RecordingCodec : public TestCodec {
 public:
  using TestCodec::TestCodec;
  uint32_t SetItem(uint32_t item, int64_t value) override {
    items_[item] = value;
    return kRecordedItem;
  }
  // Replaces the answers of TestCodec, so size and selector items are not special here. An item
  // never set gives the value argument plus its number: item 5 with value 10 gives 15.
  uint64_t GetItem(uint32_t item, int64_t value) override {
    CCodecGetItemPrologue();
    auto it = items_.find(item);
    return it != items_.end() ? static_cast<uint64_t>(it->second) : static_cast<uint64_t>(value) + item;
  }
  uint32_t SetColorSpace(uint32_t fourcc) override {
    colour_space_ = fourcc;
    return kRecordedColourSpace;
  }
  // Each call replaces the earlier data with a copy, so the caller's buffer need not outlive the
  // call.
  uint32_t SetPrivateData(void* data, uint32_t* size) override {
    if (!data || !size) return kCodecFail;
    private_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + *size);
    return kRecordedPrivateData;
  }
  uint32_t GetPrivateData(void* data, uint32_t* size) override {
    if (!size) return kCodecFail;
    // A null data pointer is a size query: it stores the needed size and returns 0. A buffer that
    // is too small also gets the needed size, but the call fails and copies nothing.
    if (!data || *size < private_.size()) {
      *size = uint32_t(private_.size());
      return data ? kCodecFail : 0;
    }
    if (!private_.empty()) std::memcpy(data, private_.data(), private_.size());
    *size = uint32_t(private_.size());
    return kRecordedPrivateData;
  }
  uint32_t SetMetaData(uint32_t key, const void* data, uint32_t size) override {
    // The base class does the storing; its result is dropped so that the caller sees the recorded
    // marker instead.
    CCodec::SetMetaData(key, data, size);
    return kRecordedMetaData;
  }

 private:
  std::map<uint32_t, int64_t> items_;
  std::vector<uint8_t> private_;
};

bool IsTestFourcc(uint32_t f) {
  // The first character goes into the highest byte, so "tOK " becomes 0x744F4B20. The casts to
  // uint8_t keep a signed char from spreading its sign bit.
  for (const char* n : {"tOK ", "tHLD", "tSLA", "tSL3", "tNOP", "tFAI", "tEXC", "tEX2", "tNIL", "tCAP", "tRFS", "tREC"})
    if (f == ((uint32_t(uint8_t(n[0])) << 24) | (uint32_t(uint8_t(n[1])) << 16) | (uint32_t(uint8_t(n[2])) << 8) |
              uint32_t(uint8_t(n[3]))))
      return true;
  return false;
}

// Only one entry is listed, although construction accepts every name in IsTestFourcc.
const CodecListEntry kEntries[] = {
    {MvFourcc("tOK "), "Test codec", "Test codec for the framework tests", 0x10000023, 0},
};

// A pass-through codec of any FOURCC, for tests that build it directly.
class PassThroughCodec : public CCodec {
 public:
  PassThroughCodec(uint32_t fourcc, uint32_t flags, uint32_t* status) : CCodec(fourcc, flags, status) {}
  uint64_t GetItem(uint32_t, int64_t) override { return ~uint64_t(0); }
  uint32_t Convert(DFRAME* source, DFRAME* destination) override {
    if (!destination->buffer || destination->buffer_size < source->data_length) return kCodecFail;
    std::memcpy(destination->buffer, source->buffer, source->data_length);
    destination->data_length = source->data_length;
    return 0;
  }
};

// The pass-through codec hosts open with kPassThroughSelector: it also keeps the private data it is given
// and hands it back, so hosts can see what reached the codec.
class HostPassThroughCodec : public PassThroughCodec {
 public:
  using PassThroughCodec::PassThroughCodec;
  uint32_t SetPrivateData(void* data, uint32_t* size) override {
    if (!data || !size) return kCodecFail;
    private_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + *size);
    return 0;
  }
  uint32_t GetPrivateData(void* data, uint32_t* size) override {
    if (!size) return kCodecFail;
    if (!data || *size < private_.size()) {
      *size = uint32_t(private_.size());
      return data ? kCodecFail : 0;
    }
    std::memcpy(data, private_.data(), private_.size());
    *size = uint32_t(private_.size());
    return 0;
  }

 private:
  std::vector<uint8_t> private_;
};

}  // namespace

uint32_t RegisterTestCodec(uint32_t selector, uint32_t index, char* name, char* description, uint32_t* caps,
                           uint32_t* caps2, CCodec** out, uint32_t fourcc, uint32_t flags) {
  // A null output pointer means the caller is enumerating, so nothing is constructed and the
  // selector and FOURCC are ignored.
  if (!out) return mvListCodecEntry(kEntries, 1, index, name, description, caps, caps2);
  // This is tested before the FOURCC check, since the pass-through codec must accept formats that
  // IsTestFourcc would reject.
  if (selector == kPassThroughSelector) {
    uint32_t status = 0;
    *out = new HostPassThroughCodec(fourcc, flags, &status);
    return 0;
  }
  if (!IsTestFourcc(fourcc)) return kCodecFail;
  // Logging comes before the 'tRFS' refusal, so that try is counted although it makes no object.
  ErrOut("TESTCODEC new %u\n", selector);
  if (fourcc == MvFourcc("tRFS")) return kCodecFail;
  uint32_t status = 0;
  if (fourcc == MvFourcc("tREC")) {
    *out = new RecordingCodec(fourcc, flags, &status, selector);
    return 0;
  }
  auto* codec = new TestCodec(fourcc, flags, &status, selector);
  *out = codec;
  return 0;
}

// Bypasses the registration function and its FOURCC check. The object is allocated with new and
// handed to the caller, who must delete it.
CCodec* NewPassThroughCodec(uint32_t fourcc, uint32_t factory_flags) {
  uint32_t status = 0;
  return new PassThroughCodec(fourcc, factory_flags, &status);
}
