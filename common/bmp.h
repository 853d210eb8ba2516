/*
 * Reading an 80 x 40 Windows BMP: its two headers, its palette and its
 * pixels, decoded into the raster of a menu entry's picture record; and
 * writing a raster as the plainest BMP that holds it.
 */
#ifndef PELMORA_BMP_H
#define PELMORA_BMP_H

#include <cstdint>
#include <cstdio>

#include "menu.h"

enum {
	BMP_FILE_HEADER_SIZE = 14,
	BMP_INFO_HEADER_SIZE = 40,
	/* The palette always begins right after 40 bytes of information header. */
	BMP_PALETTE_OFFSET = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE,
	PALETTE_SLOTS = 256,
	/* A pixel is dark when blue + green + red is at most this. */
	DARKNESS_THRESHOLD = 384,
};

/* biCompression values that change how pixels are read, or refuse them. */
enum {
	BI_RLE8 = 1,
	BI_RLE4 = 2,
	BI_BITFIELDS = 3,
	BI_JPEG = 4,
	BI_PNG = 5,
	BI_ALPHABITFIELDS = 6,
};

/* The header fields the converter uses, under the BMP format's names. */
struct bmp_headers {
	uint32_t bfOffBits;
	uint32_t biSize;
	int32_t biWidth;
	int32_t biHeight;
	uint16_t biBitCount;
	uint32_t biCompression;
};

struct palette_entry {
	unsigned char blue, green, red, reserved;
};

struct bmp_palette {
	palette_entry slot[PALETTE_SLOTS];
	/*
	 * The first three entries read (file offsets 54, 58 and 62) as
	 * little-endian numbers: the red, green and blue masks of a picture
	 * with bitfields, whatever the length of its information header.
	 */
	uint32_t bitfields[3];
};

/*
 * Reads the 14-byte file header and the 40-byte information header from the
 * input's current position and fails, through fatal_error, unless they
 * describe a picture the decoder takes. Leaves the input right after them.
 */
void read_bmp_headers(FILE *in, bmp_headers *headers);

/*
 * Takes the input at file offset 54, clears the palette and reads
 * (bfOffBits - 54) / 4 entries, stopping early at the end of the file, which
 * leaves the input at the pixel data. Entries read from the tail of an
 * information header longer than 40 bytes, and those after the 256th, fill no
 * slot.
 */
void read_palette(FILE *in, const bmp_headers *headers, bmp_palette *palette);

/*
 * Decodes the pixels from the input's current position into raster, reading
 * the stored rows or the run-length stream forwards, once: the stored rows no
 * further than their last byte, the stream in blocks that may reach past its
 * end. A pixel whose bytes are missing from the file, or that a run-length
 * stream never sets, is light. Reports nothing: a read that fails leaves the
 * input's error indicator set.
 */
void decode_pixels(FILE *in, const bmp_headers *headers, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE]);

/*
 * Reads a whole picture from its first byte at the input's position into
 * raster, in one forward pass that never positions the input, so that a pipe
 * serves as well as a file. Fails through fatal_error on a picture the header
 * checks refuse and on a read that fails rather than ends.
 */
void read_picture(FILE *in, unsigned char raster[RASTER_SIZE]);

/*
 * read_picture of a picture whose first count bytes, at most the 14 of the
 * file header, were read from in already, into start: what a reader that
 * looked at the picture's first bytes to tell its format has taken.
 */
void read_picture_after(FILE *in, const unsigned char *start, size_t count,
    unsigned char raster[RASTER_SIZE]);

/*
 * Writes raster at out's position as a 1-bit BMP of 542 bytes: the two
 * headers, a palette of white (index 0) and black (index 1), so that a set
 * raster bit is a black pixel, and the rows bottom-up, each padded from 10 to
 * 12 bytes. Reports nothing: a write that fails leaves out's error indicator
 * set.
 */
void write_bmp(FILE *out, const unsigned char raster[RASTER_SIZE]);

#endif
