/*
 * Reading a PNG picture of at most 80 x 40 pixels into the raster of a menu
 * entry's picture record, by the same darkness as a BMP's pixels: no gamma
 * or colour profile is applied, and a pixel with alpha is seen on white.
 */
#ifndef PELMORA_PNG_H
#define PELMORA_PNG_H

#include <cstdint>
#include <cstdio>

#include "menu.h"

enum { PNG_SIGNATURE_SIZE = 8 };

/* The 8 bytes every PNG file begins with. */
extern const unsigned char png_signature[PNG_SIGNATURE_SIZE];

/* True when the 8 bytes are the PNG signature. */
bool is_png_signature(const unsigned char bytes[PNG_SIGNATURE_SIZE]);

enum png_outcome {
	PNG_DECODED,	 /* raster holds the picture */
	PNG_WRONG_SIZE,	 /* IHDR gives a size that is not taken; nothing was inflated */
	PNG_BAD_DATA,	 /* anything else that is not a whole, valid PNG */
	PNG_READ_FAILED, /* a read failed rather than ended: read_error says why */
};

/* What decode_png tells besides its outcome. */
struct png_info {
	uint32_t width, height; /* from IHDR, once it was read */
	int read_error;		/* the error number of the read that failed */
};

/*
 * Decodes the PNG whose signature the caller has already read from in,
 * reading forward only, so that a pipe serves as well as a file, and in
 * memory that does not grow with the file. Only 80 x 40 is taken when
 * full_size_only, otherwise any size up to that; the size is checked from
 * IHDR before any image data is inflated. On PNG_DECODED, pixel (x, y) of the
 * picture is the raster's pixel (x, y), a set bit when it is dark, and every
 * raster pixel outside the picture is light.
 */
png_outcome decode_png(FILE *in, bool full_size_only, png_info *info, unsigned char raster[RASTER_SIZE]);

#endif
