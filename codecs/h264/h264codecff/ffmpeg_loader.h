// FFmpeg's libraries, found and bound at run time: libavcodec and libavutil of the major this library is
// compiled against are loaded by file name from a list of folders, and every FFmpeg function the codecs
// call is resolved into one process-wide table, FfmpegEntryPoints. The FFmpeg codecs call FFmpeg only
// through that table. The structures (AVCodecContext, AVFrame ...) are used directly, so a library of
// another major is refused.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

// The entry points by library. Required ones must all resolve; optional ones may stay null, and no caller
// calls a null one. avcodec_version and avutil_version are resolved to check the majors.
#define MV_FFMPEG_CODEC_REQUIRED(X)                                                                        \
  X(avcodec_alloc_context3) X(avcodec_find_encoder) X(avcodec_find_decoder) X(avcodec_is_open)            \
  X(avcodec_open2) X(avcodec_flush_buffers) X(av_packet_get_side_data) X(av_packet_free_side_data)        \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_free_context) X(av_new_packet)        \
  X(av_fast_padded_malloc) X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_send_packet)         \
  X(avcodec_receive_frame) X(avcodec_default_get_buffer2) X(avcodec_version)
#define MV_FFMPEG_CODEC_OPTIONAL(X) X(avcodec_close) X(av_init_packet) X(avcodec_default_get_encode_buffer)
#define MV_FFMPEG_UTIL_REQUIRED(X)                                                                         \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_make_writable) X(av_frame_get_buffer)                     \
  X(av_channel_layout_default) X(av_channel_layout_copy) X(av_free) X(av_freep) X(av_mallocz) X(av_malloc) \
  X(av_opt_set) X(av_opt_set_int) X(av_log_get_level) X(av_log_set_level) X(av_log_set_flags)            \
  X(av_log_set_callback) X(av_log_default_callback) X(av_log2) X(av_dict_get) X(av_dict_set)              \
  X(av_dict_copy) X(av_dict_free) X(av_version_info) X(avutil_version)
#define MV_FFMPEG_UTIL_OPTIONAL(X)                                                                         \
  X(av_frame_copy) X(av_frame_copy_props) X(av_frame_clone) X(av_frame_unref) X(av_frame_ref)             \
  X(av_opt_set_pixel_fmt) X(av_image_alloc) X(av_log_format_line) X(av_strerror)                          \
  X(av_channel_layout_extract_channel) X(av_get_channel_description)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct FfmpegEntryPoints {
#define MV_FFMPEG_SLOT(name) decltype(&::name) name = nullptr;
  MV_FFMPEG_CODEC_REQUIRED(MV_FFMPEG_SLOT)
  MV_FFMPEG_CODEC_OPTIONAL(MV_FFMPEG_SLOT)
  MV_FFMPEG_UTIL_REQUIRED(MV_FFMPEG_SLOT)
  MV_FFMPEG_UTIL_OPTIONAL(MV_FFMPEG_SLOT)
#undef MV_FFMPEG_SLOT
};
#pragma GCC diagnostic pop

// The process-wide table. Filled by LoadFfmpegLibraries; read it only after a 0 result.
const FfmpegEntryPoints& Ffmpeg();

// 0 when FFmpeg is ready (now or already); -1 when the configuration forbids it ("AllowFFMPEG" 0 under
// "Sternfield\Codecs\FFMPEG"), a required entry point is missing or a library is of another major; -2 when a
// library is found nowhere (the next call tries again). Safe from any thread, any number of times; work past
// the fast path runs under mvProcessLock().
int32_t LoadFfmpegLibraries();
// Gives FFmpeg back its default log callback, frees both libraries and clears the table. Returns -1.
int32_t UnloadFfmpegLibraries();

// Where the loader looks. Each list is tried in order; an absolute path is taken only when the file exists,
// a plain name goes to the system loader's own search. A folder that holds both libraries gives its own
// libavutil to its libavcodec.
struct FfmpegLoaderDescription {
  std::string codec_name;    // "libavcodec.so.59"
  std::string utility_name;  // "libavutil.so.57"
  std::vector<std::string> codec_paths;
  std::vector<std::string> utility_paths;
};
// The description from this build's majors: the folders of MIROVANE_MODULE_PATH (absolute ones; where a
// product is installed), the folder of this library and its "Extended_formats" subfolder, then the plain
// name. The working folder is never searched.
FfmpegLoaderDescription DefaultFfmpegLoaderDescription();
// The same order for the given install folders and library folder.
FfmpegLoaderDescription DescribeFfmpegSearch(const std::vector<std::string>& products, const std::string& own);
// Replaces the description (tests); null goes back to the default. Takes effect at the next loading call.
void SetFfmpegLoaderDescription(const FfmpegLoaderDescription* description);

// Process-wide FFmpeg logging state shared by the FFmpeg codecs: whether the log callback was installed
// (set under a codec's lock by the first Open; cleared by the unloader) and the level "SetDebugOutLevel".
bool& FfmpegLoggingConfigured();
std::atomic<int32_t>& FfmpegDebugOutLevel();

// What the loader holds, for tests.
struct FfmpegLoaderState {
  bool ready;
  bool forbidden;
  bool codec_loaded, utility_loaded;
  uint32_t codec_opens;    // how often a codec library was opened
  std::string codec_path;  // the files the handles refer to ("" when not loaded)
  std::string utility_path;
};
FfmpegLoaderState FfmpegLoaderStateForTests();
