/* A stand-in libavcodec for the loader's tests: every entry the loader resolves, doing nothing, and a version
 * of the major it is built for. FAKE_OMIT_SEND_PACKET leaves avcodec_send_packet out. */
#define FAKE_EXPORT __attribute__((visibility("default")))
#define FAKE_ENTRY(name) FAKE_EXPORT void name(void) {}

FAKE_ENTRY(avcodec_alloc_context3)
FAKE_ENTRY(avcodec_find_encoder)
FAKE_ENTRY(avcodec_find_decoder)
FAKE_ENTRY(avcodec_is_open)
FAKE_ENTRY(avcodec_open2)
FAKE_ENTRY(avcodec_flush_buffers)
FAKE_ENTRY(av_packet_get_side_data)
FAKE_ENTRY(av_packet_free_side_data)
FAKE_ENTRY(av_packet_alloc)
FAKE_ENTRY(av_packet_free)
FAKE_ENTRY(av_packet_unref)
FAKE_ENTRY(avcodec_free_context)
FAKE_ENTRY(av_new_packet)
FAKE_ENTRY(av_fast_padded_malloc)
FAKE_ENTRY(avcodec_send_frame)
FAKE_ENTRY(avcodec_receive_packet)
#ifndef FAKE_OMIT_SEND_PACKET
FAKE_ENTRY(avcodec_send_packet)
#endif
FAKE_ENTRY(avcodec_receive_frame)
FAKE_ENTRY(avcodec_default_get_buffer2)

FAKE_EXPORT unsigned avcodec_version(void) { return (FAKE_MAJOR << 16) | (37 << 8) | 100; }
