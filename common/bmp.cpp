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

static void
put_little_endian(unsigned char *bytes, uint32_t value, size_t count)
{
	for (size_t i = 0; i < count; i++)
		bytes[i] = (unsigned char)(value >> (8 * i));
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
		fatal_error(MSG_INPUT_FILE_READ);
	return false;
}

/* read_bmp_headers of a picture whose first count bytes, start, were read already. */
static void
read_headers_after(FILE *in, const unsigned char *start, size_t count, bmp_headers *headers)
{
	unsigned char file_header[BMP_FILE_HEADER_SIZE];
	unsigned char info_header[BMP_INFO_HEADER_SIZE];

	if (count > 0)
		memcpy(file_header, start, count);
	if (!read_header(in, file_header + count, sizeof file_header - count) || file_header[0] != 'B' ||
	    file_header[1] != 'M')
		fail_with(MSG_BMP_DATA, -1);
	if (!read_header(in, info_header, sizeof info_header))
		fail_with(MSG_BMP_SIZE, -1);

	headers->bfOffBits = little_endian(file_header + 10, 4);
	headers->biSize = little_endian(info_header, 4);
	headers->biWidth = (int32_t)little_endian(info_header + 4, 4);
	headers->biHeight = (int32_t)little_endian(info_header + 8, 4);
	headers->biBitCount = (uint16_t)little_endian(info_header + 14, 2);
	headers->biCompression = little_endian(info_header + 16, 4);

	if (headers->biWidth != PICTURE_WIDTH || headers->biHeight != PICTURE_HEIGHT)
		fail_with(MSG_BMP_SIZE, -1);
	if (!decodable_bit_count(headers->biBitCount) || headers->bfOffBits < BMP_PALETTE_OFFSET)
		fail_with(MSG_BMP_DATA, -1);
	switch (headers->biCompression) {
	case BI_RLE8:
	case BI_RLE4:
		if (!is_run_length(headers))
			fail_with(MSG_BMP_DATA, -1);
		break;
	case BI_JPEG:
	case BI_PNG:
		fail_with(MSG_BMP_DATA, -1);
	}
}

void
read_bmp_headers(FILE *in, bmp_headers *headers)
{
	read_headers_after(in, NULL, 0, headers);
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

/*
 * 1 for a light pixel and 0 for a dark one, from its blue + green + red: the
 * sum is less than 1024, and adding 1023 - DARKNESS_THRESHOLD to it reaches
 * 1024 just when it is above the threshold. An addition and a shift give the
 * bit, where a comparison would need three instructions more to make one.
 */
static inline unsigned
light_bit(unsigned sum)
{
	static_assert(3 * 255 + 1023 - DARKNESS_THRESHOLD < 2048, "the sum keeps to bit 10");
	return (sum + 1023 - DARKNESS_THRESHOLD) >> 10;
}

/* Darkness of the palette slots that pixels of bits bits can name, 1 for a dark colour. */
static void
dark_slots(const bmp_palette *palette, int bits, unsigned char dark[PALETTE_SLOTS])
{
	for (int k = 0; k < 1 << bits; k++) {
		const palette_entry *colour = &palette->slot[k];
		dark[k] =
		    (unsigned char)(light_bit((unsigned)colour->blue + colour->green + colour->red) ^ 1);
	}
}

/* A colour channel of a 16- or 32-bit pixel, found by its mask. */
struct channel_mask {
	uint32_t mask;
	int shift; /* lowest set bit of mask */
	int width; /* bits from the lowest to the highest set bit */
	/* For a width of at most 8: each value the channel takes, scaled to 0..255. */
	unsigned char scaled[256];
};

static void
make_channel_mask(uint32_t mask, channel_mask *channel)
{
	channel->mask = mask;
	channel->shift = channel->width = 0;
	if (mask != 0) {
		while ((mask >> channel->shift & 1) == 0)
			channel->shift++;
		for (uint32_t rest = mask >> channel->shift; rest != 0; rest >>= 1)
			channel->width++;
	}
	if (channel->width <= 8) {
		/* Rounded to the nearest; no mask gives 0. */
		uint32_t max = (1u << channel->width) - 1;
		channel->scaled[0] = 0;
		for (uint32_t value = 1; value <= max; value++)
			channel->scaled[value] = (unsigned char)((value * 255 + max / 2) / max);
	}
}

/* The channel's value scaled to 0..255: a wider channel keeps its top 8 bits. */
static unsigned
channel_value(uint32_t pixel, const channel_mask *channel)
{
	uint32_t value = (pixel & channel->mask) >> channel->shift;

	return channel->width > 8 ? value >> (channel->width - 8) : channel->scaled[value];
}

/*
 * The ways a stored row becomes a raster row, one for each depth and layout.
 * A raster byte is 8 pixels, the leftmost in its high bit.
 */
enum row_kind {
	TWO_COLOUR_ROW, /* 1 bit: each bit picks one of the palette's first two colours */
	PALETTE_ROW,	/* 2, 4 or 8 bits: indices into the palette */
	STRAIGHT_ROW,	/* 24 bits, and 32 without bitfields: blue, green and red bytes */
	FIVE_BIT_ROW,	/* 16 bits without bitfields: 5 bits each of blue, green and red */
	MASKED_ROW,	/* 16 or 32 bits with bitfields: each channel through its mask */
};

struct row_decoder {
	row_kind kind;
	int bits;
	/* TWO_COLOUR_ROW: 8 pixels of the first colour, and 8 of the second. */
	unsigned char colour_bytes[2];
	/* PALETTE_ROW: see make_byte_bits. */
	unsigned char byte_bits[256];
	/* MASKED_ROW: red, green and blue. */
	channel_mask masks[3];
};

/*
 * The raster bits of each value of a byte of palette indices of bits bits:
 * its 8 / bits pixels, the leftmost highest. A byte is two halves of 4 bits,
 * each of 4 / bits pixels, so the table is made from the 16 values of a half.
 */
static void
make_byte_bits(const bmp_palette *palette, int bits, unsigned char byte_bits[256])
{
	if (bits == 8) {
		dark_slots(palette, bits, byte_bits);
		return;
	}
	unsigned char dark[PALETTE_SLOTS];
	dark_slots(palette, bits, dark);
	int half_pixels = 4 / bits;
	unsigned last = (1u << bits) - 1;
	unsigned char half_bits[16];
	for (unsigned half = 0; half < 16; half++) {
		unsigned pixels = 0;
		for (int i = half_pixels - 1; i >= 0; i--)
			pixels = pixels << 1 | dark[half >> i * bits & last];
		half_bits[half] = (unsigned char)pixels;
	}
	for (unsigned high = 0; high < 16; high++) {
		unsigned char *row = byte_bits + 16 * high;
		unsigned char high_bits = (unsigned char)(half_bits[high] << half_pixels);
		for (unsigned low = 0; low < 16; low++)
			row[low] = high_bits | half_bits[low];
	}
}

static void
make_row_decoder(const bmp_headers *headers, const bmp_palette *palette, row_decoder *decoder)
{
	int bits = headers->biBitCount;
	bool bitfields =
	    headers->biCompression == BI_BITFIELDS || headers->biCompression == BI_ALPHABITFIELDS;

	decoder->bits = bits;
	if (bits == 24 || (bits == 32 && !bitfields)) {
		decoder->kind = STRAIGHT_ROW;
	} else if (bits == 16 && !bitfields) {
		decoder->kind = FIVE_BIT_ROW;
	} else if (bits > 8) {
		decoder->kind = MASKED_ROW;
		for (int c = 0; c < 3; c++)
			make_channel_mask(palette->bitfields[c], &decoder->masks[c]);
	} else if (bits == 1) {
		decoder->kind = TWO_COLOUR_ROW;
		unsigned char dark[PALETTE_SLOTS];
		dark_slots(palette, bits, dark);
		for (int c = 0; c < 2; c++)
			decoder->colour_bytes[c] = (unsigned char)(dark[c] * 0xFF);
	} else {
		decoder->kind = PALETTE_ROW;
		make_byte_bits(palette, bits, decoder->byte_bits);
	}
}

/* A row of pixels of 1 bit: a stored byte is a raster byte, its set bits of the second colour. */
static void
decode_two_colour_row(const unsigned char colour_bytes[2], const unsigned char *row,
    unsigned char *raster_row)
{
	for (int x = 0; x < RASTER_ROW_SIZE; x++)
		raster_row[x] = (unsigned char)((row[x] & colour_bytes[1]) | (~row[x] & colour_bytes[0]));
}

/* A row of pixels of bits bits, 8 / bits to a byte: a raster byte is bits stored bytes. */
static inline void
decode_palette_row(int bits, const unsigned char byte_bits[256], const unsigned char *row,
    unsigned char *raster_row)
{
	for (int x = 0; x < RASTER_ROW_SIZE; x++) {
		unsigned pixels = 0;
		/* Added, not or-ed: the bits are apart, and a shift and an add are one instruction. */
		for (int i = 0; i < bits; i++)
			pixels = (pixels << 8 / bits) + byte_bits[*row++];
		raster_row[x] = (unsigned char)pixels;
	}
}

/* Pixels of size bytes, their first three blue, green and red. */
static inline void
decode_straight_row(size_t size, const unsigned char *row, unsigned char *raster_row)
{
	for (int x = 0; x < RASTER_ROW_SIZE; x++) {
		unsigned light = 0;
		for (int i = 0; i < 8; i++, row += size)
			light = light * 2 + light_bit((unsigned)row[0] + row[1] + row[2]);
		raster_row[x] = (unsigned char)~light;
	}
}

/*
 * 24-bit pixels, 16 at a time, in vectors of 8 lanes of 16 bits that the
 * compiler maps onto the machine's own (SSE2 on x86-64). The 48 bytes of 16
 * pixels are 3 groups of 16. For each byte position q of a group, the sum of
 * the bytes at q, q + 1 and q + 2 is formed, the even positions in one vector
 * and the odd ones in another; where q is a pixel's first byte, that sum is
 * its blue + green + red. A lane holding a pixel's sum has the pixel's bit in
 * the two raster bytes as its weight, and every other lane 0, so the weights
 * of the lanes above the threshold, or-ed together, are the light pixels.
 * The last group's odd sums take in 2 bytes past the 48, in lanes of no
 * weight.
 */
typedef uint16_t lanes16 __attribute__((vector_size(16)));
typedef int16_t signed_lanes16 __attribute__((vector_size(16)));
typedef uint64_t lanes64 __attribute__((vector_size(16)));

enum {
	STRAIGHT_BLOCK_PIXELS = 16,
	STRAIGHT_BLOCK_SIZE = 3 * STRAIGHT_BLOCK_PIXELS,
	/* Bytes past a row's last block that its last group reads. */
	STRAIGHT_OVERREAD = 2,
};

static constexpr bool little_endian_host = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

/* The weight of the sum at byte position q of a block: its pixel's raster bit, or 0. */
static constexpr uint16_t
pixel_weight(int q)
{
	unsigned pixel = (unsigned)q / 3;

	return (uint16_t)(q % 3 != 0 ? 0u : pixel < 8 ? 0x80u >> pixel : 0x8000u >> (pixel - 8));
}

/* The weights of the 8 sums at byte positions first, first + 2, ..., first + 14. */
static constexpr lanes16
lane_weights(int first)
{
	return lanes16{ pixel_weight(first), pixel_weight(first + 2), pixel_weight(first + 4),
		pixel_weight(first + 6), pixel_weight(first + 8), pixel_weight(first + 10),
		pixel_weight(first + 12), pixel_weight(first + 14) };
}

/* 16 bytes as 8 lanes, each lane's first byte in memory in the first of its pair. */
static inline void
load_byte_pairs(const unsigned char *bytes, lanes16 *first, lanes16 *second)
{
	const lanes16 low = { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
	lanes16 lanes;

	memcpy(&lanes, bytes, sizeof lanes);
	*first = little_endian_host ? lanes & low : lanes >> 8;
	*second = little_endian_host ? lanes >> 8 : lanes & low;
}

/* A row of 24-bit pixels, STRAIGHT_OVERREAD bytes past it readable. */
static void
decode_24_bit_row(const unsigned char *row, unsigned char *raster_row)
{
	static_assert(PICTURE_WIDTH % STRAIGHT_BLOCK_PIXELS == 0, "a row is whole blocks");
	static const lanes16 even_weights[3] = { lane_weights(0), lane_weights(16), lane_weights(32) };
	static const lanes16 odd_weights[3] = { lane_weights(1), lane_weights(17), lane_weights(33) };
	const signed_lanes16 threshold = { DARKNESS_THRESHOLD, DARKNESS_THRESHOLD, DARKNESS_THRESHOLD,
		DARKNESS_THRESHOLD, DARKNESS_THRESHOLD, DARKNESS_THRESHOLD, DARKNESS_THRESHOLD,
		DARKNESS_THRESHOLD };

	for (int x = 0; x < RASTER_ROW_SIZE; x += 2, row += STRAIGHT_BLOCK_SIZE) {
		lanes16 light = {};
		for (int g = 0; g < 3; g++) {
			lanes16 at_q, after_q, two_after_q, three_after_q;
			load_byte_pairs(row + 16 * g, &at_q, &after_q);
			load_byte_pairs(row + 16 * g + 2, &two_after_q, &three_after_q);
			lanes16 middle = after_q + two_after_q;
			signed_lanes16 even = (signed_lanes16)(at_q + middle);
			signed_lanes16 odd = (signed_lanes16)(middle + three_after_q);
			light |= ((lanes16)(even > threshold) & even_weights[g]) |
			    ((lanes16)(odd > threshold) & odd_weights[g]);
		}
		lanes64 halves = (lanes64)light;
		uint64_t bits = halves[0] | halves[1];
		bits |= bits >> 32;
		bits |= bits >> 16;
		raster_row[x] = (unsigned char)~bits;
		raster_row[x + 1] = (unsigned char)(~bits >> 8);
	}
}

/* 5 bits scaled to 0..255, rounded. */
static unsigned
scale_five_bits(unsigned value)
{
	return (value * 255 + 15) / 31;
}

/* Pixels of 16 bits: blue in the low 5, then green and red, the top bit unused. */
static void
decode_five_bit_row(const unsigned char *row, unsigned char *raster_row)
{
	for (int x = 0; x < RASTER_ROW_SIZE; x++) {
		unsigned bits = 0;
		for (int i = 0; i < 8; i++, row += 2) {
			unsigned pixel = row[0] | (unsigned)row[1] << 8;
			bits = bits << 1 |
			    is_dark(scale_five_bits(pixel & 0x1F), scale_five_bits(pixel >> 5 & 0x1F),
				scale_five_bits(pixel >> 10 & 0x1F));
		}
		raster_row[x] = (unsigned char)bits;
	}
}

/* Pixels of size bytes, little-endian, each channel through its mask. */
static inline void
decode_masked_row(const channel_mask masks[3], size_t size, const unsigned char *row,
    unsigned char *raster_row)
{
	for (int x = 0; x < RASTER_ROW_SIZE; x++) {
		unsigned bits = 0;
		for (int i = 0; i < 8; i++, row += size) {
			uint32_t pixel = little_endian(row, size);
			bits = bits << 1 |
			    is_dark(channel_value(pixel, &masks[2]), channel_value(pixel, &masks[1]),
				channel_value(pixel, &masks[0]));
		}
		raster_row[x] = (unsigned char)bits;
	}
}

static void
decode_row(const row_decoder *decoder, const unsigned char *row, unsigned char *raster_row)
{
	size_t size = (size_t)decoder->bits / 8;

	switch (decoder->kind) {
	case STRAIGHT_ROW:
		if (size == 3)
			decode_24_bit_row(row, raster_row);
		else
			decode_straight_row(4, row, raster_row);
		break;
	case FIVE_BIT_ROW:
		decode_five_bit_row(row, raster_row);
		break;
	case MASKED_ROW:
		if (size == 2)
			decode_masked_row(decoder->masks, 2, row, raster_row);
		else
			decode_masked_row(decoder->masks, 4, row, raster_row);
		break;
	case TWO_COLOUR_ROW:
		decode_two_colour_row(decoder->colour_bytes, row, raster_row);
		break;
	case PALETTE_ROW:
		/* A constant depth in each call, for a loop of its own. */
		switch (decoder->bits) {
		case 2:
			decode_palette_row(2, decoder->byte_bits, row, raster_row);
			break;
		case 4:
			decode_palette_row(4, decoder->byte_bits, row, raster_row);
			break;
		default:
			decode_palette_row(8, decoder->byte_bits, row, raster_row);
		}
	}
}

/*
 * The run-length stream, read forwards through a block of its own: taking
 * the bytes one getc at a time would cost more than all of their decoding.
 * A block may reach past the last byte the picture needs, which the stream
 * alone tells.
 */
struct pixel_reader {
	FILE *in;
	/* Apart from the reader, so that the reader itself can be kept in registers. */
	unsigned char *block;
	size_t next, end;
};

enum { RUN_LENGTH_BLOCK_SIZE = 4096 };

static int
next_byte(pixel_reader *reader)
{
	if (reader->next == reader->end) {
		reader->next = 0;
		reader->end = fread(reader->block, 1, RUN_LENGTH_BLOCK_SIZE, reader->in);
		if (reader->end == 0)
			return EOF;
	}
	return reader->block[reader->next++];
}

/*
 * The next two bytes of the stream; false when it ends before either. They
 * are taken one by one only where the block ends before the second.
 */
static bool
next_pair(pixel_reader *reader, unsigned *first, unsigned *second)
{
	if (reader->next + 1 < reader->end) {
		*first = reader->block[reader->next];
		*second = reader->block[reader->next + 1];
		reader->next += 2;
		return true;
	}
	int one = next_byte(reader);
	int other = next_byte(reader);
	*first = (unsigned)one;
	*second = (unsigned)other;
	return one != EOF && other != EOF;
}

/*
 * Sets the pixels from x up to end of a raster row where pattern, a byte of
 * 8 pixels, has its bits set.
 */
static void
set_pixels(unsigned char *raster_row, unsigned x, unsigned end, unsigned pattern)
{
	if (pattern == 0 || x >= end)
		return;
	/* The pixels of the first byte from x on, and those of the last byte up to end. */
	unsigned first = x / 8, last = (end - 1) / 8;
	unsigned head = 0xFFu >> x % 8, tail = 0xFFu << (7 - (end - 1) % 8) & 0xFF;
	if (first == last) {
		raster_row[first] |= (unsigned char)(pattern & head & tail);
		return;
	}
	raster_row[first] |= (unsigned char)(pattern & head);
	for (unsigned k = first + 1; k < last; k++)
		raster_row[k] |= (unsigned char)pattern;
	raster_row[last] |= (unsigned char)(pattern & tail);
}

/*
 * The pattern of a run of each value: a run's pixels alternate between the
 * darknesses of the value's first and second pixel, which for RLE8 are one
 * and the same. Its low 8 bits are the pixels of a byte for a run from an
 * even x; shifted right by one, the pattern serves a run from an odd x.
 */
static void
make_run_patterns(const unsigned char dark[PALETTE_SLOTS], int bits, uint16_t patterns[256])
{
	if (bits == 8) {
		for (unsigned value = 0; value < 256; value++)
			patterns[value] = (uint16_t)(dark[value] * 0xFFFF);
		return;
	}
	for (unsigned high = 0; high < 16; high++)
		for (unsigned low = 0; low < 16; low++)
			patterns[16 * high + low] = (uint16_t)((dark[high] << 1 | dark[low]) * 0x5555);
}

/* Palette index of pixel i of a run: RLE8 bytes are whole pixels, RLE4 bytes two. */
static int
run_index(int byte, unsigned i, int bits)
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
decode_run_length(FILE *in, unsigned width, int height, int bits, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE])
{
	unsigned char dark[PALETTE_SLOTS];
	uint16_t patterns[256];
	dark_slots(palette, bits, dark);
	make_run_patterns(dark, bits, patterns);
	/* A reader of this routine's own, which therefore stays in registers as the raster is written. */
	unsigned char block[RUN_LENGTH_BLOCK_SIZE];
	pixel_reader stream = { in, block, 0, 0 }, *reader = &stream;
	unsigned x = 0;
	int stored_row = 0;

	while (stored_row < height) {
		unsigned char *raster_row = raster + (height - 1 - stored_row) * RASTER_ROW_SIZE;
		unsigned count, value;
		/* The runs of the row, up to an escape. */
		for (;;) {
			if (!next_pair(reader, &count, &value))
				return;
			if (count == 0)
				break;
			unsigned end = x + count < width ? x + count : width;
			set_pixels(raster_row, x, end, patterns[value] >> x % 2 & 0xFF);
			x = end;
		}
		switch (value) {
		case 0:
			x = 0;
			stored_row++;
			break;
		case 1:
			return;
		case 2: {
			unsigned dx, dy;
			if (!next_pair(reader, &dx, &dy))
				return;
			x = x + dx < width ? x + dx : width;
			stored_row += (int)dy;
			break;
		}
		default: {
			unsigned bytes = bits == 8 ? value : (value + 1) / 2;
			int current = 0;
			for (unsigned i = 0; i < value; i++) {
				if ((bits == 8 || i % 2 == 0) && (current = next_byte(reader)) == EOF)
					return;
				if (x < width) {
					raster_row[x / 8] |=
					    (unsigned char)(dark[run_index(current, i, bits)] << (7 - x % 8));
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

/* Clears the pixels of raster row y from x on: their bytes are not in the file. */
static void
clear_from(unsigned char raster[RASTER_SIZE], int x, int y)
{
	unsigned char *row = raster + y * RASTER_ROW_SIZE;

	row[x / 8] &= (unsigned char)(0xFF00 >> x % 8);
	memset(row + x / 8 + 1, 0, (size_t)(RASTER_ROW_SIZE - x / 8 - 1));
}

void
decode_pixels(FILE *in, const bmp_headers *headers, const bmp_palette *palette,
    unsigned char raster[RASTER_SIZE])
{
	int width = headers->biWidth;
	int height = headers->biHeight;
	int bits = headers->biBitCount;

	memset(raster, 0, RASTER_SIZE);
	if (is_run_length(headers)) {
		decode_run_length(in, (unsigned)width, height, bits, palette, raster);
		return;
	}

	/*
	 * The stored rows come bottom-up, each made up to whole 4-byte words,
	 * and are read in one block, no further than the picture needs.
	 */
	static_assert(PICTURE_WIDTH == 8 * RASTER_ROW_SIZE, "a raster row is whole bytes");
	enum { MAX_STRIDE = 4 * PICTURE_WIDTH };
	unsigned char rows[MAX_STRIDE * PICTURE_HEIGHT + STRAIGHT_OVERREAD];
	size_t stride = (size_t)(bits * width + 31) / 32 * 4;
	size_t got = fread(rows, 1, stride * (size_t)height, in);
	size_t whole_rows = got / stride;
	size_t rest = got % stride;

	/*
	 * A row that ends early keeps the pixels whose bytes are all in the
	 * file; the rest of it is filled only to be decoded from bytes of known
	 * value, and then cleared.
	 */
	if (rest > 0)
		memset(rows + got, 0, stride - rest);
	size_t stored_rows = whole_rows + (rest > 0 ? 1 : 0);
	/* What a 24-bit row's last block reads past the rows, as no pixel of theirs. */
	memset(rows + stored_rows * stride, 0, STRAIGHT_OVERREAD);

	/* make_row_decoder fills what decode_row reads of it: its kind and its table. */
	row_decoder decoder;
	make_row_decoder(headers, palette, &decoder);
	for (size_t stored_row = 0; stored_row < stored_rows; stored_row++)
		decode_row(&decoder, rows + stored_row * stride,
		    raster + (size_t)(height - 1) * RASTER_ROW_SIZE - stored_row * RASTER_ROW_SIZE);
	int present = (int)(rest * 8 / (size_t)bits);
	if (rest > 0 && present < width)
		clear_from(raster, present, height - 1 - (int)whole_rows);
}

void
read_picture_after(FILE *in, const unsigned char *start, size_t count, unsigned char raster[RASTER_SIZE])
{
	bmp_headers headers = {};
	/* read_palette sets every byte of it. */
	bmp_palette palette;

	read_headers_after(in, start, count, &headers);
	read_palette(in, &headers, &palette);
	decode_pixels(in, &headers, &palette, raster);
	if (ferror(in))
		fatal_error(MSG_INPUT_FILE_READ);
}

void
write_bmp(FILE *out, const unsigned char raster[RASTER_SIZE])
{
	enum {
		PIXELS_OFFSET = BMP_PALETTE_OFFSET + 2 * 4,
		/* A row's 10 bytes, padded to a multiple of 4. */
		STRIDE = (RASTER_ROW_SIZE + 3) / 4 * 4,
		FILE_SIZE = PIXELS_OFFSET + STRIDE * PICTURE_HEIGHT,
	};
	unsigned char head[PIXELS_OFFSET] = { 'B', 'M' };
	unsigned char *info = head + BMP_FILE_HEADER_SIZE;
	static const unsigned char padding[STRIDE - RASTER_ROW_SIZE] = {};

	/* At the offsets read_bmp_headers reads them from. */
	put_little_endian(head + 2, FILE_SIZE, 4);
	put_little_endian(head + 10, PIXELS_OFFSET, 4);		   /* bfOffBits */
	put_little_endian(info, BMP_INFO_HEADER_SIZE, 4);	   /* biSize */
	put_little_endian(info + 4, PICTURE_WIDTH, 4);		   /* biWidth */
	put_little_endian(info + 8, PICTURE_HEIGHT, 4);		   /* biHeight, positive: bottom-up */
	put_little_endian(info + 12, 1, 2);			   /* biPlanes */
	put_little_endian(info + 14, 1, 2);			   /* biBitCount */
	put_little_endian(info + 20, STRIDE * PICTURE_HEIGHT, 4);  /* biSizeImage */
	put_little_endian(info + 32, 2, 4);			   /* biClrUsed */
	put_little_endian(head + BMP_PALETTE_OFFSET, 0xFFFFFF, 4); /* index 0: white; index 1 stays black */
	fwrite(head, 1, sizeof head, out);
	for (int r = PICTURE_HEIGHT - 1; r >= 0; r--) {
		fwrite(raster + r * RASTER_ROW_SIZE, 1, RASTER_ROW_SIZE, out);
		fwrite(padding, 1, sizeof padding, out);
	}
}

void
read_picture(FILE *in, unsigned char raster[RASTER_SIZE])
{
	read_picture_after(in, NULL, 0, raster);
}
