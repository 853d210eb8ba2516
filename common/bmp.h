/*
 * Reading an 80 x 40 Windows BMP: its two headers, its palette and its
 * stored rows, turned into raster rows of the menu file's picture record.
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
 * input's current position into headers, and fails with "Bmp Data Error!"
 * unless the file begins with "BM", with "BMP Size Error!(BMP Size 80x40
 * Fixed)" unless the picture is 80 x 40 stored bottom-up, and with "Bmp Data
 * Error!" for a bit count the converter cannot decode, a bfOffBits that points
 * into the headers, run-length compression of a bit count it does not apply
 * to (RLE8 needs 8 bits, RLE4 4 bits), or pixels compressed as JPEG or PNG. A header cut short by the end of the file fails
 * the check its missing bytes belong to. Leaves the input right after the 40
 * bytes.
 */
void read_bmp_headers(FILE *in, bmp_headers *headers);

/*
 * Takes the input at file offset 54. Clears the palette, then reads
 * (bfOffBits - 54) / 4 entries of 4 bytes, stopping early at the end of the
 * file, and leaves the input after the last byte read: the pixel-data
 * position. The colours stand after the whole information header, so with a
 * header longer than 40 bytes the entries read from its tail fill no slot;
 * of the colours, the first 256 fill slots 0 to 255 and later ones are
 * dropped.
 */
void read_palette(FILE *in, const bmp_headers *headers, bmp_palette *palette);

/*
 * Where each stored row's part of a run-length stream starts, noted as the
 * decoding passes it, and where the stream was last left: what lets each row
 * be decoded without running the stream again from its start. Held, like the
 * palette, for the run; cleared before the first row is decoded.
 */
struct run_length_index {
	int64_t start[PICTURE_HEIGHT];	/* -1: not passed yet */
	int start_x[PICTURE_HEIGHT];
	int64_t resume;			/* -1 before the first row */
	int resume_x, resume_y;
	bool ended;			/* the stream ended at resume */
};

void clear_run_length_index(run_length_index *index);

/*
 * Yields in row the 10 bytes of raster row r (0 for the top row), positioning
 * the input itself from pixel_data. A pixel whose bytes are missing from the
 * file is light. A run-length compressed picture is decoded with the help of
 * index, which makes the rows cost one pass over the stream in whatever
 * order they are asked for, and changes no row's bytes; a pixel the stream
 * never sets is light, and runs and moves past the picture's edges are
 * clipped. Reports nothing: a read that fails leaves the input's error
 * indicator set.
 */
void decode_row(FILE *in, int r, int64_t pixel_data, const bmp_headers *headers,
    const bmp_palette *palette, run_length_index *index, unsigned char row[RASTER_ROW_SIZE]);

#endif
