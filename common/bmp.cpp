#include "bmp.h"

#include <cstring>

#include "frame.h"

static uint32_t
little_endian(const unsigned char *bytes, size_t count)
{
	uint32_t value = 0;

	while (count-- > 0)
		value = value << 8 | bytes[count];
	return value;
}

static bool
decodable_bit_count(uint16_t biBitCount)
{
	switch (biBitCount) {
	case 1:
	case 2:
	case 4:
	case 8:
	case 16:
	case 24:
	case 32:
		return true;
	default:
		return false;
	}
}

/* True for the two run-length compressions, each with its own bit count. */
static bool
is_run_length(const bmp_headers *headers)
{
	return (headers->biCompression == BI_RLE8 && headers->biBitCount == 8) ||
	    (headers->biCompression == BI_RLE4 && headers->biBitCount == 4);
}

/* Reads size header bytes; false at the end of the file, a failed read ends the run. */
static bool
read_header(FILE *in, unsigned char *bytes, size_t size)
{
	if (fread(bytes, 1, size, in) == size)
		return true;
	if (ferror(in))
		fatal_error("Input File Read Error!");
	return false;
}

void
read_bmp_headers(FILE *in, bmp_headers *headers)
{
	unsigned char file_header[BMP_FILE_HEADER_SIZE];
	unsigned char info_header[BMP_INFO_HEADER_SIZE];

	if (!read_header(in, file_header, sizeof file_header) || file_header[0] != 'B' ||
	    file_header[1] != 'M')
		fatal_error("Bmp Data Error!");
	if (!read_header(in, info_header, sizeof info_header))
		fatal_error("BMP Size Error!(BMP Size 80x40 Fixed)");

	headers->bfOffBits = little_endian(file_header + 10, 4);
	headers->biSize = little_endian(info_header, 4);
	headers->biWidth = (int32_t)little_endian(info_header + 4, 4);
	headers->biHeight = (int32_t)little_endian(info_header + 8, 4);
	headers->biBitCount = (uint16_t)little_endian(info_header + 14, 2);
	headers->biCompression = little_endian(info_header + 16, 4);

	if (headers->biWidth != PICTURE_WIDTH || headers->biHeight != PICTURE_HEIGHT)
		fatal_error("BMP Size Error!(BMP Size 80x40 Fixed)");
	if (!decodable_bit_count(headers->biBitCount) || headers->bfOffBits < BMP_PALETTE_OFFSET)
		fatal_error("Bmp Data Error!");
	switch (headers->biCompression) {
	case BI_RLE8:
	case BI_RLE4:
		if (!is_run_length(headers))
			fatal_error("Bmp Data Error!");
		break;
	case BI_JPEG:
	case BI_PNG:
		fatal_error("Bmp Data Error!");
	}
}

void
read_palette(FILE *in, const bmp_headers *headers, bmp_palette *palette)
{
	uint32_t count = (headers->bfOffBits - BMP_PALETTE_OFFSET) / 4;
	uint32_t header_tail =
	    headers->biSize > BMP_INFO_HEADER_SIZE ? (headers->biSize - BMP_INFO_HEADER_SIZE) / 4 : 0;
	/* The entries come a block at a time: one fread each would cost more than the rest of a picture. */
	unsigned char block[PALETTE_SLOTS * 4];

	static_assert(sizeof(palette_entry) == 4, "a palette entry is its 4 bytes in the file");
	memset(palette, 0, sizeof *palette);
	for (uint32_t k = 0; k < count;) {
		uint32_t wanted = count - k < (uint32_t)PALETTE_SLOTS ? count - k : (uint32_t)PALETTE_SLOTS;
		uint32_t got = (uint32_t)fread(block, 4, wanted, in);
		for (uint32_t i = 0; i < got && k + i < 3; i++)
			palette->bitfields[k + i] = little_endian(block + 4 * i, 4);
		/* The block's entries from the header's tail on fill the slots, 256 of them. */
		uint32_t first = k > header_tail ? k : header_tail;
		uint32_t last = k + got < header_tail + PALETTE_SLOTS ? k + got : header_tail + PALETTE_SLOTS;
		if (first < last)
			memcpy(&palette->slot[first - header_tail], block + 4 * (first - k),
			    4 * (last - first));
		k += got;
		if (got < wanted)
			break;
	}
}

static bool
is_dark(unsigned blue, unsigned green, unsigned red)
{
	return blue + green + red <= DARKNESS_THRESHOLD;
}

/* A colour channel of a 16- or 32-bit pixel, found by its mask. */
struct channel_mask {
	uint32_t mask;
	int shift; /* lowest set bit of mask */
	int width; /* bits from the lowest to the highest set bit */
};

static channel_mask
make_channel_mask(uint32_t mask)
{
	channel_mask channel = { mask, 0, 0 };

	if (mask == 0)
		return channel;
	while ((mask >> channel.shift & 1) == 0)
		channel.shift++;
	for (uint32_t rest = mask >> channel.shift; rest != 0; rest >>= 1)
		channel.width++;
	return channel;
}

/* The channel's value scaled to 0..255. */
static unsigned
channel_value(uint32_t pixel, const channel_mask *channel)
{
	if (channel->mask == 0)
		return 0;

	uint32_t value = (pixel & channel->mask) >> channel->shift;
	if (channel->width > 8)
		return value >> (channel->width - 8);
	if (channel->width < 8) {
		uint32_t max = (1u << channel->width) - 1;
		return (value * 255 + max / 2) / max;
	}
	return value;
}

/*
 * Red, green and blue masks of a 16- or 32-bit picture: its bitfields when it
 * has them, otherwise the format's fixed layout, 5-5-5 for 16 bits and 8-8-8
 * for 32.
 */
static void
pixel_masks(const bmp_headers *headers, const bmp_palette *palette, channel_mask masks[3])
{
	uint32_t red = 0x7C00, green = 0x03E0, blue = 0x001F;

	if (headers->biCompression == BI_BITFIELDS || headers->biCompression == BI_ALPHABITFIELDS) {
		red = palette->bitfields[0];
		green = palette->bitfields[1];
		blue = palette->bitfields[2];
	} else if (headers->biBitCount == 32) {
		red = 0x00FF0000;
		green = 0x0000FF00;
		blue = 0x000000FF;
	}
	masks[0] = make_channel_mask(red);
	masks[1] = make_channel_mask(green);
	masks[2] = make_channel_mask(blue);
}

/*
 * The pixel data, read forwards through a block of its own: taking the bytes
 * one getc at a time would cost more than all of their decoding. A block may
 * reach past the last byte the picture needs.
 */
struct pixel_reader {
	FILE *in;
	size_t next, end;
	unsigned char block[4096];
};

static int
next_byte(pixel_reader *reader)
{
	if (reader->next == reader->end) {
		reader->next = 0;
		reader->end = fread(reader->block, 1, sizeof reader->block, reader->in);
		if (reader->end == 0)
			return EOF;
	}
	return reader->block[reader->next++];
}

/* Sets pixel x of raster row y when its colour is dark. */
static void
set_if_dark(unsigned char raster[RASTER_SIZE], int x, int y, const palette_entry *colour)
{
	if (is_dark(colour->blue, colour->green, colour->red))
		set_raster_bit(raster, x, y);
}

/* Pixels of 1, 2, 4 or 8 bits, looked up in the palette; false at the file's end. */
static bool
decode_palette_row(pixel_reader *reader, int width, int bits, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE], int y)
{
	int per_byte = 8 / bits;
	int current = 0;

	for (int x = 0; x < width; x++) {
		if (x % per_byte == 0 && (current = next_byte(reader)) == EOF)
			return false;
		set_if_dark(raster, x, y, &palette->slot[(current >> (8 - bits)) & 0xFF]);
		current = (current << bits) & 0xFF;
	}
	return true;
}

/* Pixels of 16, 24 or 32 bits that carry their own colour; false at the file's end. */
static bool
decode_colour_row(pixel_reader *reader, int width, const bmp_headers *headers, const channel_mask masks[3],
    unsigned char raster[RASTER_SIZE], int y)
{
	size_t size = headers->biBitCount / 8u;
	unsigned char bytes[4];

	for (int x = 0; x < width; x++) {
		for (size_t i = 0; i < size; i++) {
			int c = next_byte(reader);
			if (c == EOF)
				return false;
			bytes[i] = (unsigned char)c;
		}
		unsigned blue, green, red;
		if (size == 3) {
			blue = bytes[0];
			green = bytes[1];
			red = bytes[2];
		} else {
			uint32_t pixel = little_endian(bytes, size);
			red = channel_value(pixel, &masks[0]);
			green = channel_value(pixel, &masks[1]);
			blue = channel_value(pixel, &masks[2]);
		}
		if (is_dark(blue, green, red))
			set_raster_bit(raster, x, y);
	}
	return true;
}

/* Reads and drops count bytes; false at the file's end. */
static bool
skip_bytes(pixel_reader *reader, int count)
{
	for (int i = 0; i < count; i++)
		if (next_byte(reader) == EOF)
			return false;
	return true;
}

/* Palette index of pixel i of a run: RLE8 bytes are whole pixels, RLE4 bytes two. */
static int
run_index(int byte, int i, int bits)
{
	return bits == 8 ? byte : i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

/*
 * Runs a run-length stream from the reader's position, the pen starting at
 * the left of the bottom row. The stream is pairs of bytes: a count of 1 to
 * 255 and a value, that many pixels of the value (RLE4: of its high and low 4
 * bits in turn); or 0 and an escape: 0 ends the row, 1 the picture, 2 moves
 * by the next two bytes right and up, and 3 to 255 that many pixels follow
 * literally, padded to an even number of bytes. Runs and moves past the right
 * edge are clipped, and the stream is read no further once the pen has left
 * the top row.
 */
static void
decode_run_length(pixel_reader *reader, int width, int height, int bits, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE])
{
	int x = 0, stored_row = 0;

	while (stored_row < height) {
		int y = height - 1 - stored_row;
		int count = next_byte(reader);
		int value = next_byte(reader);
		if (count == EOF || value == EOF)
			return;
		if (count > 0) {
			for (int i = 0; i < count && x < width; i++, x++)
				set_if_dark(raster, x, y, &palette->slot[run_index(value, i, bits)]);
			continue;
		}
		switch (value) {
		case 0:
			x = 0;
			stored_row++;
			break;
		case 1:
			return;
		case 2: {
			int dx = next_byte(reader);
			int dy = next_byte(reader);
			if (dx == EOF || dy == EOF)
				return;
			x = x + dx < width ? x + dx : width;
			stored_row += dy;
			break;
		}
		default: {
			int bytes = bits == 8 ? value : (value + 1) / 2;
			int current = 0;
			for (int i = 0; i < value; i++) {
				if ((bits == 8 || i % 2 == 0) && (current = next_byte(reader)) == EOF)
					return;
				if (x < width) {
					set_if_dark(raster, x, y,
					    &palette->slot[run_index(current, i, bits)]);
					x++;
				}
			}
			if (bytes % 2 != 0 && next_byte(reader) == EOF)
				return;
			break;
		}
		}
	}
}

void
decode_pixels(FILE *in, const bmp_headers *headers, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE])
{
	int width = headers->biWidth;
	int height = headers->biHeight;
	int bits = headers->biBitCount;
	pixel_reader reader;

	reader.in = in;
	reader.next = reader.end = 0;
	memset(raster, 0, RASTER_SIZE);
	if (is_run_length(headers)) {
		decode_run_length(&reader, width, height, bits, palette, raster);
		return;
	}

	channel_mask masks[3] = {};
	if (bits > 8 && bits != 24)
		pixel_masks(headers, palette, masks);
	/* The stored rows come bottom-up, each made up to whole 4-byte words. */
	int padding = (bits * width + 31) / 32 * 4 - (bits * width + 7) / 8;
	for (int stored_row = 0; stored_row < height; stored_row++) {
		int y = height - 1 - stored_row;
		bool whole = bits <= 8 ? decode_palette_row(&reader, width, bits, palette, raster, y) :
					 decode_colour_row(&reader, width, headers, masks, raster, y);
		if (!whole || !skip_bytes(&reader, padding))
			return;
	}
}

void
read_picture(FILE *in, unsigned char raster[RASTER_SIZE])
{
	bmp_headers headers;
	bmp_palette palette;

	read_bmp_headers(in, &headers);
	read_palette(in, &headers, &palette);
	decode_pixels(in, &headers, &palette, raster);
	if (ferror(in))
		fatal_error("Input File Read Error!");
}
