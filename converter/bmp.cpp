#include "bmp.h"

#include <cstring>

#include "frame.h"
#include "platform.h"

static uint32_t
little_endian(const unsigned char *bytes, int count)
{
	uint32_t value = 0;

	for (int i = count - 1; i >= 0; i--)
		value = value << 8 | bytes[i];
	return value;
}

static bool
decodable_bit_count(uint16_t biBitCount)
{
	switch (biBitCount) {
	case 1: case 2: case 4: case 8: case 16: case 24: case 32:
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

	if (!read_header(in, file_header, sizeof file_header) ||
	    file_header[0] != 'B' || file_header[1] != 'M')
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
	if (!decodable_bit_count(headers->biBitCount) ||
	    headers->bfOffBits < BMP_PALETTE_OFFSET)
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
	uint32_t header_tail = headers->biSize > BMP_INFO_HEADER_SIZE ?
	    (headers->biSize - BMP_INFO_HEADER_SIZE) / 4 : 0;
	unsigned char entry[4];

	memset(palette, 0, sizeof *palette);
	for (uint32_t k = 0; k < count; k++) {
		if (fread(entry, 1, sizeof entry, in) != sizeof entry)
			break;
		if (k < 3)
			palette->bitfields[k] = little_endian(entry, 4);
		if (k >= header_tail && k - header_tail < PALETTE_SLOTS) {
			palette_entry *slot = &palette->slot[k - header_tail];
			slot->blue = entry[0];
			slot->green = entry[1];
			slot->red = entry[2];
			slot->reserved = entry[3];
		}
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
	int shift;	/* lowest set bit of mask */
	int width;	/* bits from the lowest to the highest set bit */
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

	if (headers->biCompression == BI_BITFIELDS ||
	    headers->biCompression == BI_ALPHABITFIELDS) {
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

static void
set_pixel(unsigned char row[RASTER_ROW_SIZE], int x)
{
	row[x / 8] |= (unsigned char)(0x80 >> (x % 8));
}

static void
set_if_dark(unsigned char row[RASTER_ROW_SIZE], int x, const palette_entry *colour)
{
	if (is_dark(colour->blue, colour->green, colour->red))
		set_pixel(row, x);
}

/* Pixels of 1, 2, 4 or 8 bits, looked up in the palette. */
static void
decode_palette_row(FILE *in, int width, int bits,
    const bmp_palette *palette, unsigned char row[RASTER_ROW_SIZE])
{
	int per_byte = 8 / bits;
	int current = 0;

	for (int x = 0; x < width; x++) {
		if (x % per_byte == 0 && (current = getc(in)) == EOF)
			return;
		set_if_dark(row, x, &palette->slot[(current >> (8 - bits)) & 0xFF]);
		current = (current << bits) & 0xFF;
	}
}

/* Pixels of 16, 24 or 32 bits that carry their own colour. */
static void
decode_colour_row(FILE *in, int width, const bmp_headers *headers,
    const bmp_palette *palette, unsigned char row[RASTER_ROW_SIZE])
{
	int size = headers->biBitCount / 8;
	channel_mask masks[3];
	unsigned char bytes[4];

	if (size != 3)
		pixel_masks(headers, palette, masks);
	for (int x = 0; x < width; x++) {
		if (fread(bytes, 1, size, in) != (size_t)size)
			return;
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
			set_pixel(row, x);
	}
}

/* Palette index of pixel i of a run: RLE8 bytes are whole pixels, RLE4 bytes two. */
static int
run_index(int byte, int i, int bits)
{
	return bits == 8 ? byte : i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

/* The run-length stream as it is read: the input and the offset of its next byte. */
struct stream_reader {
	FILE *in;
	int64_t offset;
};

static int
next_stream_byte(stream_reader *stream)
{
	int c = getc(stream->in);

	if (c != EOF)
		stream->offset++;
	return c;
}

/* The pen has entered stored row y at x: notes where the row's part of the stream starts. */
static void
note_row_start(run_length_index *index, const stream_reader *stream, int x, int y)
{
	if (y < PICTURE_HEIGHT && index->start[y] < 0) {
		index->start[y] = stream->offset;
		index->start_x[y] = x;
	}
}

/*
 * Runs a run-length stream from the reader's position, the pen at *x of stored
 * row *y (0 for the bottom row), until the pen leaves stored row wanted
 * upward: pixels of that row go into row, and every row the pen enters is
 * noted in index. The stream is pairs of bytes: a count of 1 to 255 and a
 * value, that many pixels of the value (RLE4: of its high and low 4 bits in
 * turn); or 0 and an escape: 0 ends the row, 1 the picture, 2 moves by the next
 * two bytes right and up, and 3 to 255 that many pixels follow literally,
 * padded to an even number of bytes. Runs and moves past the right edge are
 * clipped. Returns false when the stream ends (end of picture, or of file).
 */
static bool
run_stream(stream_reader *stream, int *x, int *y, int wanted, int width, int bits,
    const bmp_palette *palette, run_length_index *index, unsigned char row[RASTER_ROW_SIZE])
{
	while (*y <= wanted) {
		int count = next_stream_byte(stream);
		int value = next_stream_byte(stream);
		if (count == EOF || value == EOF)
			return false;
		if (count > 0) {
			if (*y != wanted) {
				*x = *x + count < width ? *x + count : width;
				continue;
			}
			for (int i = 0; i < count && *x < width; i++, (*x)++)
				set_if_dark(row, *x, &palette->slot[run_index(value, i, bits)]);
			continue;
		}
		switch (value) {
		case 0:
			*x = 0;
			(*y)++;
			note_row_start(index, stream, *x, *y);
			break;
		case 1:
			return false;
		case 2: {
			int dx = next_stream_byte(stream);
			int dy = next_stream_byte(stream);
			if (dx == EOF || dy == EOF)
				return false;
			*x = *x + dx < width ? *x + dx : width;
			*y += dy;
			note_row_start(index, stream, *x, *y);
			break;
		}
		default: {
			int bytes = bits == 8 ? value : (value + 1) / 2;
			int current = 0;
			for (int i = 0; i < value; i++) {
				if ((bits == 8 || i % 2 == 0) && (current = next_stream_byte(stream)) == EOF)
					return false;
				if (*y == wanted && *x < width)
					set_if_dark(row, *x, &palette->slot[run_index(current, i, bits)]);
				if (*x < width)
					(*x)++;
			}
			if (bytes % 2 != 0 && next_stream_byte(stream) == EOF)
				return false;
			break;
		}
		}
	}
	return true;
}

void
clear_run_length_index(run_length_index *index)
{
	for (int y = 0; y < PICTURE_HEIGHT; y++)
		index->start[y] = -1;
	index->resume = -1;
	index->resume_x = index->resume_y = 0;
	index->ended = false;
}

/*
 * Raster row of stored row wanted of a run-length compressed picture. A row
 * whose part of the stream was passed before is decoded from where that part
 * starts, any other from where the stream was last left: the stream is run
 * through once, and each row's part once more.
 */
static void
decode_run_length_row(FILE *in, int64_t pixel_data, int width, int wanted, int bits,
    const bmp_palette *palette, run_length_index *index, unsigned char row[RASTER_ROW_SIZE])
{
	if (index->resume < 0 && !index->ended) {
		index->resume = pixel_data;
		index->start[0] = pixel_data;
		index->start_x[0] = 0;
	}

	int x, y;
	stream_reader stream = { in, 0 };
	if (index->start[wanted] >= 0) {
		stream.offset = index->start[wanted];
		x = index->start_x[wanted];
		y = wanted;
	} else if (index->ended || index->resume_y > wanted) {
		return;	/* the stream has no part for this row */
	} else {
		stream.offset = index->resume;
		x = index->resume_x;
		y = index->resume_y;
	}
	if (!seek_position(in, stream.offset))
		return;
	bool more = run_stream(&stream, &x, &y, wanted, width, bits, palette, index, row);
	if (!index->ended && stream.offset >= index->resume) {
		index->ended = !more;
		index->resume = stream.offset;
		index->resume_x = x;
		index->resume_y = y;
	}
}

void
decode_row(FILE *in, int r, int64_t pixel_data, const bmp_headers *headers,
    const bmp_palette *palette, run_length_index *index, unsigned char row[RASTER_ROW_SIZE])
{
	int width = headers->biWidth;
	int stored_row = headers->biHeight - 1 - r;
	int64_t stride = ((int64_t)headers->biBitCount * width + 31) / 32 * 4;

	memset(row, 0, RASTER_ROW_SIZE);
	if (is_run_length(headers)) {
		decode_run_length_row(in, pixel_data, width, stored_row, headers->biBitCount, palette, index, row);
		return;
	}
	/* A row that cannot be reached is as light as one past the file's end. */
	if (!seek_position(in, pixel_data + stored_row * stride))
		return;
	if (headers->biBitCount <= 8)
		decode_palette_row(in, width, headers->biBitCount, palette, row);
	else
		decode_colour_row(in, width, headers, palette, row);
}
