#pragma once
// The image renderer's entry points. Counted: each PKR_Initialize needs one PKR_Terminate.
//
// Pixel memory is given as the address of the picture's top row and a signed row pitch in
// bytes (negative when the rows are stored bottom-up), as the video-frame library gives it.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The renderer's own pixel formats: how the bytes of a picture are laid out.
typedef enum PKR_PixelFormat {
    PKR_PixelFormat_Invalid = 0,
    PKR_PixelFormat_BGRA_8u = 1,
    PKR_PixelFormat_BGRX_8u = 2,
    PKR_PixelFormat_ARGB_8u = 3,
    PKR_PixelFormat_XRGB_8u = 4,
    PKR_PixelFormat_VUYA_8u = 5,
    PKR_PixelFormat_VUYX_8u = 6,
    PKR_PixelFormat_UYVY_8u = 7,
    PKR_PixelFormat_YUYV_8u = 8,
    PKR_PixelFormat_BGRA_16f = 9,
    PKR_PixelFormat_BGRA_32f = 10,
    // Three planes Y, U, V; U and V at half width and half height (rounded up). The field
    // picture's chroma rows alternate between the two fields.
    PKR_PixelFormat_YUV420_Planar_8u = 11,
    PKR_PixelFormat_YUV420_FieldPlanar_8u = 12,
} PKR_PixelFormat;

// The field whose rows a deinterlace keeps: rows 0, 2, 4, ... or rows 1, 3, 5, ...
typedef enum PKR_DeinterlaceField {
    PKR_DeinterlaceField_Upper = 0,
    PKR_DeinterlaceField_Lower = 1,
} PKR_DeinterlaceField;

typedef enum PKR_BlendMode {
    // Source over destination with the source's alpha.
    PKR_BlendMode_Over = 18,
} PKR_BlendMode;

// 0 on success; the functions below answer a negative value on failure.
int PKR_Initialize(void);
void PKR_Terminate(void);

// The renderer's format for a 64-bit media-types pixel format; PKR_PixelFormat_Invalid for one it
// does not draw. The 601 and 709 forms and the two chroma sitings share one layout.
PKR_PixelFormat PKR_QIVPixelFormatToPKRPixelFormat(uint64_t pixelFormat);

// The three planes of a planar picture of width x height stored top-down from data, each plane's
// rows padded to 64 bytes and the planes one after the other: the planes' top rows and pitches.
int PKR_GetPlanarBuffers(void* data, PKR_PixelFormat format, int width, int height, void* planes[3],
                         int32_t rowBytes[3]);

// In place: keeps the rows of the field and replaces each row of the other field by the mean of
// the kept rows above and below it (the nearest one at the top and bottom edges). rowBytes is
// the pitch of the first plane; planar pictures are found with PKR_GetPlanarBuffers, and only
// their luma is deinterlaced for a frame picture (its chroma rows hold both fields). quality is
// not used.
int PKR_Deinterlace(void* data, int32_t rowBytes, PKR_PixelFormat format, int width, int height,
                    PKR_DeinterlaceField field, int quality);

#ifdef __cplusplus
}
#endif
