/* Mirovane colour toolbox: colour matrices, tone curves, exposure / gamma / highlight operators and the
 * 1-D log/linear lookup tables with their files. Usable from C and C++. Functions return 0 unless they say
 * otherwise; 0xFFFFFFFF reports a failure. */
#ifndef MIROVANE_COLOUR_H
#define MIROVANE_COLOUR_H

#include <stdint.h>

#include "mirovane/mirovane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Colour matrices ------------------------------------------------------------------------------
 * 4x4: colours are row vectors, (r', g', b') = (r, g, b, 1) x m; row 3 holds the offsets. Every edit
 * appends (m = m x M), so the new operation applies after the existing ones.
 * 3x4: row k gives output k: three coefficients, then an additive offset. 3x3 and n x n: packed, row-major. */
MV_EXPORT uint32_t kqmatrix_identity(float m[4][4]);
/* c = b x a; c may be a or b. */
MV_EXPORT void kqmatrix_matrixmultiply(const float a[4][4], const float b[4][4], float c[4][4]);
MV_EXPORT void kqmatrix_colorscale(float m[4][4], float r, float g, float b);
MV_EXPORT void kqmatrix_offset(float m[4][4], float r, float g, float b);
/* Luminance weights R 0.3086, G 0.6094, B 0.082. */
MV_EXPORT void kqmatrix_luma(float m[4][4]);
MV_EXPORT void kqmatrix_saturate(float m[4][4], float s);
MV_EXPORT void kqmatrix_redrotate(float m[4][4], float s, float c);
MV_EXPORT void kqmatrix_greenrotate(float m[4][4], float s, float c);
MV_EXPORT void kqmatrix_bluerotate(float m[4][4], float s, float c);
MV_EXPORT void kqmatrix_zshear(float m[4][4], float dx, float dy);
MV_EXPORT void kqmatrix_simplehuerotate(float m[4][4], float degrees);
/* Hue rotation that keeps luminance. */
MV_EXPORT void kqmatrix_huerotate(float m[4][4], float degrees);
MV_EXPORT void kqmatrix_transformpoint(const float m[4][4], float r, float g, float b, float* r_out, float* g_out,
                                       float* b_out);

/* 3x4 camera matrices. The inverses write the 3x3 part only; kqmatrix_inverse gives all-zero coefficients
 * for a singular matrix, the others divide regardless. */
MV_EXPORT void kqmatrix_inverse(const float m[3][4], float out[3][4]);
MV_EXPORT void kqmatrix_dng_invert3x3(const float m[3][4], float out[3][4]);
/* t = 0: a; t = 1: b; otherwise the blend, its coefficients divided by the smallest row sum. */
MV_EXPORT void kqmatrix_color_interpolate(const float a[3][4], const float b[3][4], float t, float out[3][4]);
/* Coefficients times 2^stops; offsets unchanged. */
MV_EXPORT void kqmatrix_color_exposure(float m[3][4], double stops);
/* Sum of the nine coefficients. */
MV_EXPORT float kqmatrix__weight(const float m[3][4]);
MV_EXPORT void kqmatrix_xyz_d65rgb(const float m[3][4], float out[9], float a, float b);

/* Plain algebra. */
MV_EXPORT void kqmatrix_invert3x3(const float in[9], float out[9]);
/* out = b x a. */
MV_EXPORT void kqmatrix_matrixmultiply33(const float a[9], const float b[9], float out[9]);
/* out = a x b for n x n matrices; out must not alias a or b. */
MV_EXPORT void kqmatrix_find_matrix_product(float* out, const float* a, const float* b, int32_t n);
/* Gauss-Jordan with partial pivoting; work (n x n) ends as the identity. */
MV_EXPORT void kqmatrix_find_matrix_inverse(float* out, const float* in, int32_t n, float* work);
/* Pseudo-inverse (in^T in)^-1 in^T of the 3x3 part, transposed into out's 3x3 part. */
MV_EXPORT void kqmatrix_pseudoinverse(const float in[3][4], float out[3][4]);
/* RGB-to-XYZ from xy chromaticities of the primaries and the white; returns out. */
MV_EXPORT float* kqmatrix_find_monitor_matrix(const float red[2], const float green[2], const float blue[2],
                                              const float white[2], float out[9]);
MV_EXPORT double kqmatrix_rec_709(double v);
MV_EXPORT double kqmatrix_inv_rec_709(double v);

/* ---- Tone curves -----------------------------------------------------------------------------------
 * record: 32-bit words; word 134 is the signed point count n, followed from word 135 by n (x, y) pairs of
 * floats with x strictly increasing inside (0, 1). A count of 0 leaves the table untouched (result 0); a
 * negative count or misplaced points leave it untouched and answer 0xFFFFFFFF. */
#define MV_TONECURVE_COUNT_WORD 134
MV_EXPORT uint32_t TonecurveInit(uint16_t* table, const uint32_t* record);      /* 65536 entries */
MV_EXPORT uint32_t TonecurveInitFloat(float* table, const uint32_t* record);    /* 65536 entries */
/* Applies the table in place to width x |height| pixels of three 16-bit components. */
MV_EXPORT uint32_t TonecurveEval(uint16_t* pixels, const uint16_t* table, uint32_t width, uint32_t height);

/* ---- Pixel operators on single-channel planes; pitch (bytes) serves source and destination -------------
 * The 16-bit forms take the sample depth `bits` (maximum sample 2^bits - 1) and answer 0xFFFFFFFF when
 * their work table cannot be allocated. The highlight operators clear their output (no recovery). */
MV_EXPORT uint32_t exposure_adjust_byte(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows,
                                        uint32_t pitch, float gain);
MV_EXPORT uint32_t exposure_adjust_word(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t rows,
                                        uint32_t pitch, float gain, uint16_t bits);
MV_EXPORT uint32_t exposure_adjust_float(const float* src, float* dst, uint32_t width, uint32_t rows,
                                         uint32_t pitch, float gain);
MV_EXPORT uint32_t gamma_adjust_byte(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t rows,
                                     uint32_t pitch, float gamma);
MV_EXPORT uint32_t gamma_adjust_word(const uint16_t* src, uint16_t* dst, uint32_t width, uint32_t rows,
                                     uint32_t pitch, float gamma, uint16_t bits);
MV_EXPORT uint32_t gamma_adjust_float(const float* src, float* dst, uint32_t width, uint32_t rows,
                                      uint32_t pitch, float gamma);
MV_EXPORT uint32_t highlight_recover_byte(const void* src, uint8_t* dst, uint32_t width, int32_t rows,
                                          uint32_t pitch);
MV_EXPORT uint32_t highlight_recover_word(const void* src, uint16_t* dst, uint32_t width, uint32_t rows,
                                          uint32_t pitch);
MV_EXPORT uint32_t highlight_recover_float(const void* src, float* dst, uint32_t width, uint32_t rows,
                                           uint32_t pitch);

/* ---- 1-D lookup tables -------------------------------------------------------------------------------
 * A LUT record is three channels (red, green, blue) of 1024 uint32_t entries; entry i is the output for
 * input code i. The low 12 bits of the flags word give the table kind: 0 10-bit log to 8-bit linear,
 * 1 8-bit linear to 10-bit log (256 entries), other (16) 10-bit log to 10-bit linear. Further bits: 0x1000
 * inverts the gamma ratio (and selects the variants of kqLUT_Default / kqLUT_Linear), 0x2000 the video-range
 * conversions of kqLUT_Linear, 0x10000 / 0x20000 its final clamps. */
#define MV_LUT_ENTRIES 1024
#define MV_LUT_KIND_LOG_TO_LIN8 0u
#define MV_LUT_KIND_LIN8_TO_LOG 1u
#define MV_LUT_KIND_LOG_TO_LIN10 16u
#define MV_LUT_INVERT 0x1000u
#define MV_LUT_VIDEO_RANGE 0x2000u
#define MV_LUT_CLAMP_4_1019 0x10000u
#define MV_LUT_CLAMP_64_940 0x20000u

/* Per-channel parameter arrays; soft_clip and highlight may be null. With channels below 3 channel 0 is
 * built from element 0 and copied to channels 1 and 2. Answers 0xFFFFFFFF, the record untouched, when a
 * channel's reference white equals its black. `unused` is not read. */
MV_EXPORT uint32_t kqLUT_Create(uint32_t channels, const uint32_t* reference_white, const uint32_t* reference_black,
                                const uint32_t* soft_clip, const uint32_t* highlight, uint64_t unused,
                                const double* log_gamma, const double* display_gamma, uint32_t flags,
                                uint32_t* lut);
/* The default film curve (white 685, black 95; 1024 / 0 for kind 16), display gamma 1.7. */
MV_EXPORT uint32_t kqLUT_Default(int32_t flags, uint32_t* lut);
/* Straight-line tables. */
MV_EXPORT uint32_t kqLUT_Linear(uint32_t flags, uint32_t* lut);
MV_EXPORT uint32_t kqLUT_BYTE2DWORD(uint32_t* out, const uint8_t* in);
MV_EXPORT uint32_t kqLUT_DWORD2BYTE(uint8_t* out, const uint32_t* in);
/* The process-wide table of 65536 entries, entry i = i. */
MV_EXPORT const uint32_t* kqLUT_GetLinear16(void);
/* Looks for a table file named like `path` (a buffer of at least MV_LUT_PATH_MAX bytes): the name with "-"
 * appended, then with the extensions .3dl .m3d .mga .look .davlut .cms .txt .cube .lut .fccp .ilut, then
 * "default" in the same folder with those extensions. Returns path holding the name found, or null (path
 * holds the last name tried; unchanged when a candidate could not fit in MV_LUT_PATH_MAX bytes). */
#define MV_LUT_PATH_MAX 260
MV_EXPORT char* kqLUT_FindLut(char* path);

/* Reads a ".lut" table (path containing ".lut") or a ".fccp" parameter file (containing ".fccp") into the
 * record; flags (may be null) is the LUT flags word for the ".fccp" curve. 0xFFFFFFFF when the file cannot
 * be opened or is of another type (the record unchanged). `unused` is not read. */
MV_EXPORT uint32_t kqLUT_Load(const char* path, uint32_t* lut, uint8_t* unused, uint32_t* flags);
/* Writes a ".lut" table: 1024 rows a channel when log_to_linear is non-zero, else 255; entries 256 gives
 * the headed one-column form, anything else three columns. 0xFFFFFFFF when the file could not be written. */
MV_EXPORT uint32_t kqLUT_Save(const char* path, const uint32_t* lut, int32_t entries, int32_t log_to_linear);
/* form 4096: XML parameter block; 8192: grading-tool script; other: ".lut" table with parameter comments.
 * soft_clip, highlight and shadow may be null (read as 0). 0xFFFFFFFF when the file could not be written. */
#define MV_LUT_SAVE_XML 4096
#define MV_LUT_SAVE_SCRIPT 8192
MV_EXPORT uint32_t kqLUT_SaveParams(const char* path, int32_t form, uint32_t channels, const uint32_t* reference_white,
                                    const uint32_t* reference_black, const uint32_t* soft_clip,
                                    const uint32_t* highlight, const uint32_t* shadow, const double* log_gamma,
                                    const double* display_gamma, uint32_t flags);
/* Three-dimensional tables are not supported: both answer 0xFFFFFFFF. */
MV_EXPORT uint32_t kqLUT_Load3D(const char* path, void* table);
MV_EXPORT uint32_t kqLUT_Save3D(const char* path, const void* table);

#ifdef __cplusplus
}
#endif

#endif
