#include "prores/engine/coefficient_decoder.h"

#include <algorithm>
#include <memory>

#include "prores/engine/bit_reader.h"
#include "prores/engine/codeword.h"

namespace mv::prores {
namespace {

constexpr uint32_t kMaxRun = 2015;
constexpr uint32_t kMaxLevel = 16383;

inline int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

template <size_t N>
struct CodebookTable {
  CodebookParams params[N];
  explicit constexpr CodebookTable(const uint8_t (&books)[N]) : params{} {
    for (size_t i = 0; i < N; ++i) params[i] = ParamsOf(books[i]);
  }
};
constexpr CodebookTable kRunBooks(codebook::kRun);
constexpr CodebookTable kLevelBooks(codebook::kLevel);

// DC: the first block's value, then deltas whose codebook and sign follow the previous delta. False when
// a block's DC cannot be read.
inline bool DecodeDc(BitReader& br, const ComponentLayout& layout, int16_t* coeffs) {
  const uint32_t blocks = 1u << layout.log2Blocks;
  uint32_t code;
  if (!ReadCodeword(br, codebook::kFirstDc, &code)) return false;
  int32_t dc = SignedFromCode(code);
  coeffs[0] = Saturate16(dc);
  uint32_t previousCode = 5;  // the first delta uses the codebook of a delta of 3 or more
  bool negative = false;
  for (uint32_t b = 1; b < blocks; ++b) {
    const uint32_t magnitudeClass = (std::min(previousCode, 6u) + 1) >> 1;  // |previous delta|, capped at 3
    if (!ReadCodeword(br, codebook::kDcDelta[magnitudeClass], &code)) return false;
    // An odd code flips the sign of the previous delta, a zero delta counts as positive.
    if (code == 0) {
      negative = false;
    } else if (code & 1) {
      negative = !negative;
    }
    const int32_t magnitude = static_cast<int32_t>((code + 1) >> 1);
    dc = static_cast<int32_t>(static_cast<uint32_t>(dc) + static_cast<uint32_t>(negative ? -magnitude : magnitude));
    coeffs[b * layout.blockStride] = Saturate16(dc);
    previousCode = code;
  }
  return true;
}

// Where AC coefficients go, and how far the component's positions reach.
struct AcGeometry {
  uint32_t keptEnd, fullEnd, blockMask;
  int log2Blocks, blockShift;
  const uint8_t* scan;
  explicit AcGeometry(const ComponentLayout& layout)
      : keptEnd(static_cast<uint32_t>(layout.keptPerBlock) << layout.log2Blocks),
        fullEnd(64u << layout.log2Blocks),
        blockMask((1u << layout.log2Blocks) - 1),
        log2Blocks(layout.log2Blocks),
        blockShift(__builtin_ctz(static_cast<unsigned>(layout.blockStride))),
        scan(layout.scan) {}
};

// The AC decoding position: the next coefficient position p and the previous run and magnitude, which
// choose the next codebooks.
struct AcState {
  uint32_t p, run, level, acMask;
};

inline void StoreLevel(const AcGeometry& g, AcState& s, int16_t* coeffs, int32_t signedLevel) {
  const uint32_t block = s.p & g.blockMask;
  coeffs[(block << g.blockShift) + g.scan[s.p >> g.log2Blocks]] = static_cast<int16_t>(signedLevel);
  s.acMask |= 1u << (block & 31);
}

// One run, level and sign, each codeword read without branching on its kind, the level together with
// its sign bit. False when the component ends here, with *result saying how.
__attribute__((always_inline)) inline bool ReadPair(BitReader& br, const AcGeometry& g, AcState& s, int16_t* coeffs,
                                                    ComponentResult* result) {
  if (br.available() < kMaxCodewordBits + 1) br.Refill();
  uint32_t top = br.Peek32();
  if (top == 0) {
    *result = ComponentResult::kOk;  // 32 zero bits (data and padding read as zero): the end
    return false;
  }
  const CodebookParams& rb = kRunBooks.params[std::min(s.run, 15u)];
  int q = __builtin_clz(top);
  bool exponential = q > rb.switchBits;
  int bits = exponential ? rb.expOrder - rb.switchBits + 2 * q : q + 1 + rb.riceOrder;
  if (bits > kMaxCodewordBits) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  uint32_t field = top >> (32 - bits);
  const uint32_t r = exponential ? field + rb.expOffset
                                 : (static_cast<uint32_t>(q) << rb.riceOrder) + (field & ((1u << rb.riceOrder) - 1));
  br.Skip(bits);
  if (r > kMaxRun) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  s.p += r;
  if (s.p >= g.keptEnd) {
    *result = s.p >= g.fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
    return false;
  }
  // The level (magnitude - 1) and the sign bit after it.
  if (br.available() < kMaxCodewordBits + 2) br.Refill();
  const uint64_t cache = br.Peek64();
  top = static_cast<uint32_t>(cache >> 32);
  if (top == 0) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  const CodebookParams& lb = kLevelBooks.params[std::min(s.level, 9u)];
  q = __builtin_clz(top);
  exponential = q > lb.switchBits;
  bits = exponential ? lb.expOrder - lb.switchBits + 2 * q : q + 1 + lb.riceOrder;
  if (bits > kMaxCodewordBits) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  const uint64_t withSign = cache >> (63 - bits);
  field = static_cast<uint32_t>(withSign >> 1);
  const uint32_t m = 1 + (exponential ? field + lb.expOffset
                                      : (static_cast<uint32_t>(q) << lb.riceOrder) +
                                            (field & ((1u << lb.riceOrder) - 1)));
  br.Skip(bits + 1);
  if (m > kMaxLevel) {
    *result = ComponentResult::kDamaged;
    return false;
  }
  StoreLevel(g, s, coeffs, (withSign & 1) ? -static_cast<int32_t>(m) : static_cast<int32_t>(m));
  ++s.p;
  s.run = r;
  s.level = m;
  return true;
}

// Table-driven pairs. The codebook of a run follows the previous run (capped at 15) and that of a level
// the previous magnitude (capped at 9); those pick six run codebooks and six level codebooks, 36 states
// in all. For each state, a table indexed by the next kPairBits bits of the stream holds the run, the
// magnitude, the sign, the bits they take and the next state, wherever all three fit in those bits
// (most pairs do); an empty entry (0) sends the pair to ReadPair.
constexpr int kPairBits = 10;
constexpr int kRunClasses = 6, kLevelClasses = 6;
constexpr uint8_t kRunClassOf[16] = {0, 0, 1, 1, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5};
constexpr uint8_t kLevelClassOf[10] = {0, 0, 1, 2, 3, 4, 4, 4, 4, 5};  // index 0 unused
constexpr uint8_t kRunClassPrevious[kRunClasses] = {0, 2, 4, 5, 9, 15};  // a previous run of each class
constexpr uint8_t kLevelClassPrevious[kLevelClasses] = {1, 2, 3, 4, 5, 9};

// Entry: bits 0-4 the bits taken, 5-10 the next state, 11-15 the run, 16-31 the signed level.
constexpr uint32_t kEntryStateShift = 5, kEntryRunShift = 11, kEntryLevelShift = 16;
constexpr uint32_t kMaxEntryRun = 31;

inline uint32_t StateOf(uint32_t run, uint32_t level) {
  return kRunClassOf[std::min(run, 15u)] * kLevelClasses + kLevelClassOf[std::min(level, 9u)];
}

// Reads one codeword from the top `avail` bits of `window` (left-aligned); false if it does not fit.
bool CodewordInWindow(uint32_t window, int avail, const CodebookParams& cb, uint32_t* value, int* bits) {
  if (window == 0) return false;
  const int q = __builtin_clz(window);
  const bool exponential = q > cb.switchBits;
  const int n = exponential ? cb.expOrder - cb.switchBits + 2 * q : q + 1 + cb.riceOrder;
  if (n > avail) return false;
  const uint32_t field = window >> (32 - n);
  *value = exponential ? field + cb.expOffset
                       : (static_cast<uint32_t>(q) << cb.riceOrder) + (field & ((1u << cb.riceOrder) - 1));
  *bits = n;
  return true;
}

struct PairTables {
  uint32_t entries[kRunClasses * kLevelClasses << kPairBits];
  PairTables() {
    for (int rc = 0; rc < kRunClasses; ++rc) {
      for (int lc = 0; lc < kLevelClasses; ++lc) {
        const CodebookParams& rb = kRunBooks.params[kRunClassPrevious[rc]];
        const CodebookParams& lb = kLevelBooks.params[kLevelClassPrevious[lc]];
        uint32_t* table = entries + ((rc * kLevelClasses + lc) << kPairBits);
        for (uint32_t index = 0; index < (1u << kPairBits); ++index) {
          table[index] = 0;
          const uint32_t window = index << (32 - kPairBits);
          uint32_t r, level;
          int runBits, levelBits;
          if (!CodewordInWindow(window, kPairBits, rb, &r, &runBits)) continue;
          if (!CodewordInWindow(window << runBits, kPairBits - runBits - 1, lb, &level, &levelBits)) continue;
          const uint32_t m = level + 1;
          if (r > kMaxEntryRun || m > 32767) continue;
          const int used = runBits + levelBits + 1;
          const bool negative = (window >> (31 - runBits - levelBits)) & 1;
          const uint32_t signedLevel = static_cast<uint16_t>(negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m));
          table[index] = static_cast<uint32_t>(used) | StateOf(r, m) << kEntryStateShift | r << kEntryRunShift |
                         signedLevel << kEntryLevelShift;
        }
      }
    }
  }
};

const uint32_t* PairTable() {
  static const std::unique_ptr<PairTables> tables = std::make_unique<PairTables>();
  return tables->entries;
}
// Built before any decoder runs, so the hot loop reads a plain pointer.
const uint32_t* const kPairTable = PairTable();

}  // namespace

ComponentResult DecodeComponentReference(const uint8_t* data, size_t size, const ComponentLayout& layout,
                                         int16_t* coeffs, uint32_t* blocksWithAc) {
  BitReader br(data, size);
  if (blocksWithAc) *blocksWithAc = 0;
  if (!DecodeDc(br, layout, coeffs)) return ComponentResult::kDamaged;

  // AC: runs of zero coefficients and levels; the codebooks adapt to the previous run and magnitude.
  const AcGeometry g(layout);
  AcState s{1u << layout.log2Blocks, 4, 2, 0};
  ComponentResult result;
  while (ReadPair(br, g, s, coeffs, &result)) {
  }
  if (blocksWithAc) *blocksWithAc = s.acMask;
  return result;
}

namespace {

// One component being decoded the table-driven way. One refill serves several table pairs (each takes
// at most kPairBits of the 56 or more bits a refill leaves); the bits read, the coefficients and the
// result are the reference's.
class AcLane {
 public:
  __attribute__((always_inline)) AcLane(ComponentJob& job)
      : br_(job.data, job.size),
        g_(*job.layout),
        coeffs_(job.coeffs),
        destination_(job.layout->destination),
        job_(&job) {
    __builtin_memset(hasAc_, 0, sizeof hasAc_);
    if (job.blocksWithAc) *job.blocksWithAc = 0;
    s_ = AcState{1u << job.layout->log2Blocks, 4, 2, 0};
    table_ = kPairTable + (StateOf(s_.run, s_.level) << kPairBits);
    active_ = DecodeDc(br_, *job.layout, job.coeffs);
    if (!active_) job.result = ComponentResult::kDamaged;
  }
  bool active() const { return active_; }

  // Up to kPairsPerRefill pairs; the lane goes idle, its result stored, at the component's end.
  __attribute__((always_inline)) void Step() {
    br_.Refill();
    for (int i = 0; i < kPairsPerRefill; ++i) {
      const uint32_t e = table_[br_.Peek64() >> (64 - kPairBits)];
      if (e == 0) {
        // The plain reader needs only a previous run and magnitude of the state's classes.
        const uint32_t state = static_cast<uint32_t>(table_ - kPairTable) >> kPairBits;
        s_.run = kRunClassPrevious[state / kLevelClasses];
        s_.level = kLevelClassPrevious[state % kLevelClasses];
        if (!ReadPair(br_, g_, s_, coeffs_, &job_->result)) return Finish();
        table_ = kPairTable + (StateOf(s_.run, s_.level) << kPairBits);
        return;  // ReadPair may leave less than a full cache
      }
      br_.Skip(static_cast<int>(e & 31));
      s_.p += (e >> kEntryRunShift) & kMaxEntryRun;
      if (s_.p >= g_.keptEnd) {
        job_->result = s_.p >= g_.fullEnd ? ComponentResult::kDamaged : ComponentResult::kOk;
        return Finish();
      }
      coeffs_[destination_[s_.p]] = static_cast<int16_t>(static_cast<int32_t>(e) >> kEntryLevelShift);
      hasAc_[s_.p & g_.blockMask & 31] = 1;
      ++s_.p;
      table_ = kPairTable + (((e >> kEntryStateShift) & 63) << kPairBits);
    }
  }

 private:
  static constexpr int kPairsPerRefill = 56 / kPairBits;
  void Finish() {
    active_ = false;
    uint32_t mask = s_.acMask;
    for (uint32_t b = 0; b < 32; ++b) mask |= static_cast<uint32_t>(hasAc_[b]) << b;
    if (job_->blocksWithAc) *job_->blocksWithAc = mask;
  }

  BitReader br_;
  AcGeometry g_;
  AcState s_;
  int16_t* coeffs_;
  const uint16_t* destination_;
  const uint32_t* table_;
  ComponentJob* job_;
  bool active_;
  uint8_t hasAc_[32];  // blocks that took a level here (a byte store is cheaper than a mask update)
};

}  // namespace

void FillCoefficientDestinations(const ComponentLayout& layout, uint16_t* destination) {
  const AcGeometry g(layout);
  for (uint32_t p = 0; p < g.keptEnd; ++p) {
    destination[p] = static_cast<uint16_t>(((p & g.blockMask) << g.blockShift) + g.scan[p >> g.log2Blocks]);
  }
}

ComponentResult DecodeComponent(const uint8_t* data, size_t size, const ComponentLayout& layout, int16_t* coeffs,
                                uint32_t* blocksWithAc) {
  uint16_t destination[kMaxCoefficientPositions];
  ComponentLayout withDestinations = layout;
  if (!layout.destination) {
    FillCoefficientDestinations(layout, destination);
    withDestinations.destination = destination;
  }
  ComponentJob job{data, size, &withDestinations, coeffs, blocksWithAc, ComponentResult::kOk};
  AcLane lane(job);
  while (lane.active()) lane.Step();
  return job.result;
}

// Each component's codewords depend on the ones before them, so one component keeps the processor
// waiting on each lookup; two decoded side by side keep it busy. Two lanes take the jobs in order,
// each the next job when its own ends.
void DecodeComponents(ComponentJob* jobs, int count) {
  if (count <= 0) return;
  if (count == 1) {
    AcLane lane(jobs[0]);
    while (lane.active()) lane.Step();
    return;
  }
  AcLane a(jobs[0]), b(jobs[1]);
  int next = 2;
  while (true) {
    while (a.active() && b.active()) {
      a.Step();
      b.Step();
    }
    AcLane& ended = a.active() ? b : a;
    if (next < count) {
      ended = AcLane(jobs[next++]);
      continue;
    }
    AcLane& rest = a.active() ? a : b;
    while (rest.active()) rest.Step();
    return;
  }
}

}  // namespace mv::prores
