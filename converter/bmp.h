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

/* biCompression values that change how pixels are read. */
enum {
	BI_BITFIELDS = 3,
	BI_ALPHABITFIELDS = 6,
};

/* The header fields the converter uses, under the BMP format's names. */
struct bmp_headers {
	uint32_t bfOffBits;
	int32_t biWidth;
	int32_t biHeight;
	uint16_t biBitCount;
	uint32_t biCompression;
};

struct palette_entry {
	unsigned char blue, green, red, reserved;
};

/*
 * Reads the 14-byte file header and the 40-byte information header from the
 * input's current position into headers, and fails with "Bmp Data Error!"
 * unless the file begins with "BM", with "BMP Size Error!(BMP Size 80x40
 * Fixed)" unless the picture is 80 x 40 stored bottom-up, and with "Bmp Data
 * Error!" for a bit count the converter cannot decode or a bfOffBits that
 * points into the headers. A header cut short by the end of the file fails
 * the check its missing bytes belong to. Leaves the input right after the 40
 * bytes.
 */
void read_bmp_headers(FILE *in, bmp_headers *headers);

/*
 * Takes the input at file offset 54. Clears the table, then reads
 * (bfOffBits - 54) / 4 entries of 4 bytes: the first 256 fill slots 0 to 255,
 * later ones are dropped, and reading stops early at the end of the file.
 * Leaves the input after the last byte read: the pixel-data position.
 */
void read_palette(FILE *in, uint32_t bfOffBits, palette_entry table[PALETTE_SLOTS]);

/*
 * Yields in row the 10 bytes of raster row r (0 for the top row), positioning
 * the input itself from pixel_data, so that no row depends on another. A
 * pixel whose bytes are missing from the file is light.
 */
void decode_row(FILE *in, int r, long pixel_data, const bmp_headers *headers,
    const palette_entry table[PALETTE_SLOTS], unsigned char row[RASTER_ROW_SIZE]);

#endif
