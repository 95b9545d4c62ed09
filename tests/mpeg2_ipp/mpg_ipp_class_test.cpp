// CMPGCodecIPP's class facts: listing, construction, format table, items, colour space, private data.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/mpeg2/ipp/mpg_codec_ipp.h"
#include "mirovane/mirovane.h"

namespace {

// A non-null codec pointer asks the register function to create an object instead of listing an
// entry, and its return value is then a status, 0 for success. The caller owns the object. A
// refused code leaves the pointer null, which the cast keeps, so callers test the result before
// using it.
std::unique_ptr<CMPGCodecIPP> Make(uint32_t fourcc, uint32_t* status_out = nullptr) {
  CCodec* c = nullptr;
  const uint32_t s = RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, fourcc, 0);
  if (status_out) *status_out = s;
  return std::unique_ptr<CMPGCodecIPP>(static_cast<CMPGCodecIPP*>(c));
}

TEST(MpgIppClass, ListsItsSevenEntriesUnderBothSelectors) {
  struct Row {
    uint32_t selector, index, fourcc;
    const char *name, *description;
  };
  const Row rows[] = {
      {127, 0, 0x3163676D, "Sony XDCAM (MPEG CBR HD Interlaced)", "XDCAM MPEG2 CBR HD 4:2:0 Interlaced format"},
      {127, 1, 0x3263676D, "Sony XDCAM (MPEG CBR HD Progressive)", "XDCAM MPEG2 CBR HD 4:2:0 Progressive format"},
      {127, 2, 0x3532636D, "Sony XDCAM (MPEG VBR HD 25Mbps Interlaced)", "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Interlaced format"},
      {127, 3, 0x3532766D, "Sony XDCAM (MPEG VBR HD 25Mbps Progressive)",
       "XDCAM MPEG2 VBR HD 4:2:0 25Mbps Progressive format"},
      {2, 0, 0x3130676D, "MPEG2 4:2:2 I-Frame ", "MPEG2 4:2:2 I-Frame Only format"},
      {2, 1, 0x5047504D, "MPEG2 4:2:2 I-Frame Progressive", "MPEG2 4:2:2 I-Frame Only format Progressive"},
      {0, 2, 0x4947504D, "MPEG2 4:2:2 I-Frame Interlaced", "MPEG2 4:2:2 I-Frame Only format Interlaced"},
  };
  // caps2 starts at 7 so that the expected 0 proves the call wrote it. The codes mix two byte
  // orders: 0x3163676D spells mgc1 from its lowest byte, while 0x68647631 in the format table
  // spells hdv1 from its highest.
  for (const Row& r : rows) {
    char name[256] = {}, description[256] = {};
    uint32_t caps = 0, caps2 = 7;
    EXPECT_EQ(RegisterMpgIppCodec(r.selector, r.index, name, description, &caps, &caps2, nullptr, 0, 0), r.fourcc);
    EXPECT_STREQ(name, r.name);
    EXPECT_STREQ(description, r.description);
    EXPECT_EQ(caps, 0x10000023u);
    EXPECT_EQ(caps2, 0u);
  }
  char name[256], description[256];
  uint32_t caps, caps2;
  // Selector 127 has indexes 0 to 3, so 4 is the first one past its end. The end of a listing is
  // told by 0xFFFFFFFF in place of a code.
  EXPECT_EQ(RegisterMpgIppCodec(127, 4, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(RegisterMpgIppCodec(2, 3, name, description, &caps, &caps2, nullptr, 0, 0), 0xFFFFFFFFu);
}

TEST(MpgIppClass, ConstructionRefusesCompressionAndForeignCodes) {
  // The pointer starts as a non-null marker that is never dereferenced, so finding null afterwards
  // proves that the refusal stored it.
  CCodec* c = reinterpret_cast<CCodec*>(1);
  // This code is accepted when the last argument is 0, as the format table test shows, so the
  // refusal here comes from 0x1000 alone.
  EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, 0x5047504D, 0x1000), 0xFFFFFFFFu);
  EXPECT_EQ(c, nullptr);
  for (uint32_t f : {0x61706368u, 0x64766835u, 0u}) {
    c = reinterpret_cast<CCodec*>(1);
    EXPECT_EQ(RegisterMpgIppCodec(0, 0, nullptr, nullptr, nullptr, nullptr, &c, f, 0), 0xFFFFFFFFu);
    EXPECT_EQ(c, nullptr);
  }
}

TEST(MpgIppClass, FormatTableRows) {
  struct Row {
    uint32_t fourcc, bit_rate;
    int32_t w, h;
    uint32_t profile, level, gop, vbv, flags;
  };
  // Values on a fresh object (1920x1080, GOP 1, IP 3, profile and level 0 before the row).
  const Row rows[] = {
      {0x5047504D, 100000000, 1920, 1080, 8, 2, 1, 2176, 0x1200000},   // MPGP
      {0x4947504D, 200000000, 1920, 1080, 8, 2, 1, 2176, 0x200000},    // MPGI
      {0x3130676D, 50000000, 1920, 1080, 8, 4, 1, 597, 0x200000},      // mg01 (GOP kept: not 0)
      {0x3230676D, 50000000, 1920, 1080, 4, 4, 12, 597, 0x100000},     // mg02
      {0x68647631, 25000000, 1280, 720, 4, 4, 12, 597, 0x1100000},     // hdv1
      {0x68647632, 25000000, 1440, 1080, 4, 4, 12, 597, 0x100000},     // hdv2
      {0x3163676D, 25000000, 1440, 1080, 4, 4, 12, 597, 0x100000},     // mgc1
      {0x3533766D, 35000000, 1440, 1080, 4, 4, 12, 597, 0x1100000},    // mv35
      {0x3731636D, 17000000, 1440, 1080, 4, 4, 12, 597, 0x100000},     // mc17
      {0x78643539, 50000000, 1280, 720, 8, 2, 12, 1088, 0x1200000},    // xd59
      {0x78643562, 50000000, 1920, 1080, 8, 2, 15, 1088, 0x2200000},   // xd5b
      {0x78643563, 50000000, 1920, 1080, 8, 2, 12, 1088, 0x2200000},   // xd5c
      {0x7864354F, 100000000, 1920, 1080, 8, 2, 12, 1088, 0x1200000},  // xd5O
      {0x78643630, 100000000, 1920, 1080, 8, 2, 15, 1088, 0x1200000},  // xd60
      {0x78647661, 35000000, 1280, 720, 4, 4, 12, 597, 0x1100000},     // xdva
      {0x78647662, 35000000, 1920, 1080, 4, 4, 15, 597, 0x2100000},    // xdvb
      {0x78647664, 35000000, 1920, 1080, 4, 2, 12, 597, 0x1100000},    // xdvd
      {0x78647630, 70000000, 1920, 1080, 4, 2, 15, 597, 0x1100000},    // xdv0
      {0x6D706732, 5000000, 1920, 1080, 0, 0, 1, 0, 0x100000},         // 'mpg2': rate kept (nonzero)
      {0x6D78356E, 5000000, 1920, 1080, 0, 0, 1, 0, 0x100000},         // IMX
      {0x6D327631, 5000000, 1920, 1080, 4, 2, 1, 0, 0},                // m2v1: flags kept
  };
  // Each row needs its own object, because several rows keep fields that are already nonzero: on a
  // reused object the GOP length of mg01 would be whatever the previous row had left, not the
  // fresh value 1.
  for (const Row& r : rows) {
    // The trace prints the code in decimal, so a failure in the MPGP row shows 1346850893.
    SCOPED_TRACE(std::to_string(r.fourcc));
    // Starting at 1 makes sure that the 0 checked below was stored by the call.
    uint32_t status = 1;
    auto c = Make(r.fourcc, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bit_rate(), r.bit_rate);
    EXPECT_EQ(c->width(), r.w);
    EXPECT_EQ(c->height(), r.h);
    EXPECT_EQ(c->profile(), r.profile);
    EXPECT_EQ(c->level(), r.level);
    EXPECT_EQ(c->gop_length(), r.gop);
    EXPECT_EQ(c->vbv_size_code(), r.vbv);
    EXPECT_EQ(c->GetFlags(), r.flags);
    if (r.fourcc == 0x5047504D) { EXPECT_EQ(c->ip_distance(), 1u); }
  }
}

TEST(MpgIppClass, FallbackForAFourccOutsideTheTable) {
  auto c = Make(0x5047504D);
  ASSERT_TRUE(c);
  // The fallback runs only from profile 0; a fresh object's constructor shows it on a foreign code.
  CMPGCodecIPP fresh(0x61706368, 0, std::make_unique<uint32_t>().get());
  // The constructor is called directly because the register function refuses this foreign code and
  // would return no object to inspect.
  EXPECT_EQ(fresh.profile(), 4u);
  EXPECT_EQ(fresh.level(), 2u);
  EXPECT_EQ(fresh.GetFlags(), 0x100000u);
  EXPECT_EQ(fresh.bit_rate(), 50000000u);
  EXPECT_EQ(fresh.gop_length(), 12u);
  EXPECT_EQ(fresh.vbv_size_code(), 1194u);
  EXPECT_EQ(fresh.ip_distance(), 3u);
  int32_t w = 1, h = 1;
  uint32_t rate = 7, num = 0, flags = 0;
  uint64_t den = 0;
  // This object was made for MPGP and so has profile 8. The fallback that fills in a rate needs
  // profile 0, which is why the 7 passed in survives and the call reports 0xFFFFFFFF.
  EXPECT_EQ(c->SetFormatParameters(0x61706368, &w, &h, &rate, &num, &den, &flags), 0xFFFFFFFFu);
  EXPECT_EQ(rate, 7u);  // profile 8 was set: nothing but the level rule
}

TEST(MpgIppClass, Items) {
  auto c = Make(0x3533636D);  // mc35
  ASSERT_TRUE(c);
  // SetItem returns the value now in force, not the one asked for: 12345 is answered with 35000,
  // and a width of 1920 with 1440, because this code fixes both.
  EXPECT_EQ(c->SetItem(7, 12345), 35000u);
  EXPECT_EQ(c->GetItem(7, 0), 35000u);
  EXPECT_EQ(c->SetItem(3, 1920), 1440u);
  EXPECT_EQ(c->SetItem(2, 720), 1080u);  // the 1440-wide codes stay at 1080
  EXPECT_EQ(c->SetItem(4, 8), 24u);
  EXPECT_EQ(c->SetItem(6, 5), 0xFFFFFFFFu);
  EXPECT_EQ(c->SetItem(10, 44100), 48000u);
  EXPECT_EQ(c->SetItem(11, 24), 24u);
  EXPECT_EQ(c->SetItem(11, 20), 16u);
  EXPECT_EQ(c->SetItem(22, 1), 0xFFFFFFFFu);
  EXPECT_EQ(c->SetItem(9, 1), 0xFFFFFFFFu);

  auto xd = Make(0x78643562);  // xd5b
  // 0xFFFFFFFF from SetItem does not tell whether the value was taken. Here the GOP length stays
  // 15, while the same item on the 'mpeg' object below returns the same number and does change the
  // length to 6. The accessors therefore decide, not the result.
  EXPECT_EQ(xd->SetItem(8, 3), 0xFFFFFFFFu);
  EXPECT_EQ(xd->gop_length(), 15u);
  EXPECT_EQ(xd->SetItem(21, 7), 0xFFFFFFFFu);
  EXPECT_LE(xd->ip_distance(), 3u);
  auto g = Make(0x6765706D);  // mpeg
  EXPECT_EQ(g->SetItem(8, 6), 0xFFFFFFFFu);
  EXPECT_EQ(g->gop_length(), 6u);
  EXPECT_EQ(g->SetItem(21, 2), 0xFFFFFFFFu);
  EXPECT_EQ(g->ip_distance(), 2u);

  struct Rate {
    uint32_t num;
    double rate;
  };
  // Different numerators can mean one rate: 23 and 23000 both give 23.98, and 30 gives 29.97
  // rather than 30. The comparison is exact, so the stored value has to be the rounded constant; a
  // computed 24000/1001, about 23.976, would fail. Both the decoder's and the encoder's parameters
  // must follow the item.
  for (const Rate& r : {Rate{23, 23.98}, Rate{23000, 23.98}, Rate{24, 24.0}, Rate{25, 25.0}, Rate{2997, 29.97},
                        Rate{30, 29.97}, Rate{50, 50.0}, Rate{59, 59.94}, Rate{60000, 59.94}, Rate{60, 60.0}}) {
    EXPECT_EQ(g->SetItem(1, r.num), r.num);
    EXPECT_EQ(g->decoder_params().frame_rate, r.rate) << r.num;
    EXPECT_EQ(g->encoder_params().frame_rate, r.rate) << r.num;
  }
  // 7 is not one of the rates listed above, so it is divided by the denominator set just before: 7
  // / 2 = 3.5.
  g->SetItem(0, 2);
  g->SetItem(1, 7);
  EXPECT_EQ(g->decoder_params().frame_rate, 3.5);

  // Heights (decompress direction) with the interlace type that follows.
  struct Height {
    int64_t v;
    uint32_t set;
    int32_t interlace;  // -1: unchanged
  };
  auto m = Make(0x6765706D);
  // One object goes through all rows, so each height is judged against the one the previous row
  // left. Keep the order when adding rows: 1200 is tried at a height of 1088 and gives 1080.
  for (const Height& h : {Height{300, 480, 3}, Height{483, 486, 3}, Height{500, 500, 3}, Height{530, 540, -1},
                          Height{576, 576, 2}, Height{598, 598, 2}, Height{700, 720, -1}, Height{730, 740, -1},
                          Height{1000, 1080, -1}, Height{1085, 1088, -1},
                          Height{1200, 1080, -1}}) {
    // Rows marked -1 compare with the type in force before the call, so it has to be read first.
    const int32_t before = m->decoder_params().interlace_type;
    EXPECT_EQ(m->SetItem(2, h.v), h.set) << h.v;
    EXPECT_EQ(m->decoder_params().interlace_type, h.interlace < 0 ? before : h.interlace) << h.v;
    EXPECT_EQ(m->encoder_params().height, int32_t(h.set));
  }
  // The height is first brought to 1080, so that 1100 lies above it and falls back to 512 lines
  // with interlace type 3.
  m->SetItem(2, 1000);
  EXPECT_EQ(m->SetItem(2, 1100), 512u);  // above the current height
  EXPECT_EQ(m->decoder_params().interlace_type, 3);
  // Item 5 changes the interlace type although it returns 0xFFFFFFFF: 0 gives type 2 and 3 gives
  // type 0. Reading the item back also gives 0xFFFFFFFF, so the decoder parameters are the place
  // to look.
  EXPECT_EQ(m->SetItem(5, 0), 0xFFFFFFFFu);
  EXPECT_EQ(m->decoder_params().interlace_type, 2);
  EXPECT_EQ(m->SetItem(5, 3), 0xFFFFFFFFu);
  EXPECT_EQ(m->decoder_params().interlace_type, 0);

  // Widths.
  auto w = Make(0x6765706D);
  EXPECT_EQ(w->SetItem(3, 2048), 1920u);
  w->SetItem(2, 720);
  EXPECT_EQ(w->SetItem(3, 1280), 1280u);
  EXPECT_EQ(w->SetItem(3, 1280), 1280u);  // equal to the width: stays
  w->SetItem(2, 1080);
  EXPECT_EQ(w->SetItem(3, 352), 352u);
  EXPECT_EQ(w->SetItem(3, 1280), 1920u);
  auto d10 = Make(0x3031446D);
  EXPECT_EQ(d10->SetItem(3, 1920), 720u);

  EXPECT_EQ(m->GetItem(4, 0), 24u);
  EXPECT_EQ(m->GetItem(10, 0), 48000u);
  EXPECT_EQ(m->GetItem(11, 0), 16u);
  EXPECT_EQ(m->GetItem(5, 0), 0xFFFFFFFFu);
}

TEST(MpgIppClass, ColourSpace) {
  auto c = Make(0x6765706D);
  struct Row {
    uint32_t in, stored;
  };
  // UYVY is stored under the code 'yuv2'; the other codes are stored unchanged. The zero row stays
  // last because the refusal after the loop relies on it.
  for (const Row& r : {Row{0x59565955, 0x32767579}, Row{0x32767579, 0x32767579}, Row{0x32595559, 0x32595559},
                       Row{0x76323130, 0x76323130}, Row{0, 0}}) {
    EXPECT_EQ(c->SetColorSpace(r.in), r.stored);
    EXPECT_EQ(c->host_fourcc(), r.stored);
    EXPECT_EQ(int(c->decoder_params().color_format), r.in ? 2 : 14);
  }
  // The 0 returned is the host code left by the last row, not an error value.
  EXPECT_EQ(c->SetColorSpace(0x34325241), 0u);  // refused: unchanged
}

TEST(MpgIppClass, PrivateDataBothWays) {
  auto c = Make(0x3130676D);  // mg01
  uint32_t size = 0;
  // A null record with a size pointer is a size query: it fills in the size and returns 0x1000000,
  // distinct from both success and failure. Without a size pointer the call fails.
  EXPECT_EQ(c->GetPrivateData(nullptr, &size), 0x1000000u);
  EXPECT_EQ(size, sizeof(QLXVIDEO));
  EXPECT_EQ(c->GetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);
  QLXVIDEO v{};
  size = sizeof v;
  EXPECT_EQ(c->GetPrivateData(&v, &size), 0u);
  EXPECT_EQ(v.header_size, 40u);
  EXPECT_EQ(v.width, 1920);
  EXPECT_EQ(v.height, 1080);
  EXPECT_EQ(v.fourcc, 0x3130676Du);
  EXPECT_EQ(v.picture_width, 1920u);

  // 1920 x 1086 interlaced 29.97 with 4:2:2 gives 'xd5b' at 1080 lines.
  QLXVIDEO in{};
  in.header_size = 40;
  in.width = 1920;
  // The sign of the height is dropped and the count is brought to the nominal one, so -1086 ends
  // as 1080 lines.
  in.height = -1086;
  in.rate_numerator = 30000;
  in.rate_denominator = 1001;
  in.flags = 0x104;
  size = sizeof in;
  EXPECT_EQ(c->SetPrivateData(&in, &size), 0u);
  EXPECT_EQ(c->codec_fourcc(), 0x78643562u);
  EXPECT_EQ(c->height(), 1080);
  EXPECT_EQ(c->GetFlags(), 0x2200000u);
  // The same geometry again (height within 16 lines) changes nothing.
  in.height = 1090;
  // 1090 differs from the stored 1080 by 10 lines, inside the limit of 16, so the code chosen
  // before stays.
  EXPECT_EQ(c->SetPrivateData(&in, &size), 0u);
  EXPECT_EQ(c->codec_fourcc(), 0x78643562u);
  // Progressive 25 with 4:2:2 -> 'xd5e'; other heights -> 'm2v1'.
  in.flags = 0;
  in.height = 1080;
  in.rate_numerator = 25;
  in.rate_denominator = 1;
  EXPECT_EQ(c->SetPrivateData(&in, &size), 0u);
  EXPECT_EQ(c->codec_fourcc(), 0x78643565u);
  in.width = 720;
  in.height = 576;
  in.flags = 0x100;
  EXPECT_EQ(c->SetPrivateData(&in, &size), 0u);
  EXPECT_EQ(c->codec_fourcc(), 0x6D327631u);
  // Records too short for the fields read are refused; both null too.
  size = 1000;
  EXPECT_EQ(c->SetPrivateData(&in, &size), 0xFFFFFFFFu);
  EXPECT_EQ(c->SetPrivateData(nullptr, nullptr), 0xFFFFFFFFu);

  // The 252-byte record of 'mpeg' and its kin.
  for (uint32_t f : {0x6765706Du, 0x6D706732u, 0x3130374Du}) {
    // All three codes must give the same record: even the code at offset 204 is the same whichever
    // of them opened the object, and the size reads 1280 x 720 although none was set.
    auto m = Make(f);
    ASSERT_TRUE(m);
    QLXVIDEO r{};
    size = sizeof r;
    EXPECT_EQ(m->GetPrivateData(&r, &size), 0u);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    // Fields are copied out by byte offset because some 64-bit ones, such as those at 108 and 156,
    // do not lie on an 8-byte boundary.
    auto u32 = [&](size_t at) { uint32_t x; std::memcpy(&x, b + at, 4); return x; };
    auto u64 = [&](size_t at) { uint64_t x; std::memcpy(&x, b + at, 8); return x; };
    EXPECT_EQ(r.header_size, 252u);
    EXPECT_EQ(u32(40), 44u);
    EXPECT_EQ(u32(44), 0x73646976u);
    EXPECT_EQ(u32(60), 0xE06D8026u);
    EXPECT_EQ(u32(88), 0xE06D80E3u);
    EXPECT_EQ(b[103], 0xEA);
    EXPECT_EQ(u64(108), 136u);
    EXPECT_EQ(u64(156), 23667u);
    EXPECT_EQ(u32(188), 40u);
    EXPECT_EQ(u32(192), 1280u);
    EXPECT_EQ(u32(196), 720u);
    EXPECT_EQ(u32(204), 0x3130374Du);
    EXPECT_EQ(u32(208), 167424u);
    EXPECT_EQ(u32(236), 6u);
    EXPECT_EQ(u64(240), 4u);
    EXPECT_EQ(u32(248), 0u);
  }
}

TEST(MpgIppClass, TheFactoryOpensItForTheTablesCodes) {
  // First in the factory's order: decompression of the table's codes gets this class.
  for (uint32_t f : {0x78643562u, 0x5047504Du, 0x6D78356Eu}) {
    MvCodec* h = kqcodecOpen(0, f, 0, MV_SELECT_ANY);
    ASSERT_NE(h, nullptr) << std::hex << f;
    // The handle is a CCodec under an opaque type, so it is cast back to that base first. The
    // dynamic cast then gives null if another class had taken the code.
    EXPECT_NE(dynamic_cast<CMPGCodecIPP*>(reinterpret_cast<CCodec*>(h)), nullptr);
    kqcodecClose(h);
  }
}

}  // namespace
