#include "png.h"

#include <cerrno>
#include <cstring>
#include <zlib.h>

const unsigned char png_signature[PNG_SIGNATURE_SIZE] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

bool
is_png_signature(const unsigned char bytes[PNG_SIGNATURE_SIZE])
{
	return memcmp(bytes, png_signature, PNG_SIGNATURE_SIZE) == 0;
}

enum {
	IHDR_SIZE = 13,
	MAX_CHUNK_LENGTH = 0x7FFFFFFF,
	/* The widest pixel: RGBA of 16-bit samples. */
	MAX_PIXEL_BYTES = 8,
	MAX_ROW_BYTES = PICTURE_WIDTH * MAX_PIXEL_BYTES,
	/*
	 * Adam7's passes over 40 rows make 75 scanlines, each with its filter
	 * byte and at most one byte of rounding.
	 */
	MAX_SCANLINES = 75,
	MAX_IMAGE_BYTES = PICTURE_WIDTH * PICTURE_HEIGHT * MAX_PIXEL_BYTES + 2 * MAX_SCANLINES,
	/* The image data is read and inflated this much at a time. */
	INPUT_BLOCK = 16384,
};

/*
 * Adam7's passes: first column, first row, column step, row step. The first
 * is the whole picture, not interlaced.
 */
static const int passes[8][4] = {
	{ 0, 0, 1, 1 },
	{ 0, 0, 8, 8 },
	{ 4, 0, 8, 8 },
	{ 0, 4, 4, 8 },
	{ 2, 0, 4, 4 },
	{ 0, 2, 2, 4 },
	{ 1, 0, 2, 2 },
	{ 0, 1, 1, 2 },
};

/* The picture as IHDR, PLTE and tRNS describe it, and the decoder's progress through its chunks. */
struct png_reader {
	FILE *in;
	png_info *info;
	png_outcome failure; /* what a failed read_bytes means */
	int depth, colour_type, interlaced;
	int channels, pixel_bits, pixel_bytes; /* pixel_bytes: at least 1, the filters' distance */
	uint32_t max_sample;
	unsigned palette_entries; /* 0: no PLTE yet */
	unsigned char palette[256][3];
	bool have_trns;
	unsigned trns_entries;
	unsigned char palette_alpha[256];
	uint32_t trns_sample[3]; /* grey, or red, green and blue */
	int idat;		 /* 0 before the image data, 1 in its chunks, 2 after them */
	bool wrong_size;	 /* the size is refused: the chunks are read through, nothing inflated */
	size_t image_bytes;	 /* what the scanlines need */
	z_stream stream;	 /* into the scanlines, and one byte past them that shows a stream too long */
	bool stream_ended;
	unsigned char *input; /* a block of image data as read */
};

static uint32_t
big_endian(const unsigned char *bytes)
{
	return (uint32_t)bytes[0] << 24 | (uint32_t)bytes[1] << 16 | (uint32_t)bytes[2] << 8 | bytes[3];
}

/* Reads size bytes; false, with the reader's failure set, when the file ends first or a read fails. */
static bool
read_bytes(png_reader *reader, void *bytes, size_t size)
{
	if (fread(bytes, 1, size, reader->in) == size)
		return true;
	if (ferror(reader->in)) {
		reader->info->read_error = errno;
		reader->failure = PNG_READ_FAILED;
	} else {
		reader->failure = PNG_BAD_DATA;
	}
	return false;
}

/* Reads a chunk's 4 CRC bytes and compares them with crc, that of its type and data. */
static bool
crc_matches(png_reader *reader, uLong crc)
{
	unsigned char stored[4];
	if (!read_bytes(reader, stored, sizeof stored))
		return false;
	reader->failure = PNG_BAD_DATA;
	return big_endian(stored) == (uint32_t)crc;
}

static bool
is_letter(unsigned char byte)
{
	return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

static constexpr int
channels_of(int colour_type)
{
	switch (colour_type) {
	case 0:
	case 3:
		return 1;
	case 2:
		return 3;
	case 4:
		return 2;
	case 6:
		return 4;
	default:
		return 0;
	}
}

/* True when the standard allows this bit depth with this colour type. */
static bool
allowed_depth(int colour_type, int depth)
{
	switch (depth) {
	case 1:
	case 2:
	case 4:
		return colour_type == 0 || colour_type == 3;
	case 8:
		return true;
	case 16:
		return colour_type != 3;
	default:
		return false;
	}
}

/* The bytes of a pass's scanlines, filter bytes included; none when the pass is empty. */
static size_t
pass_bytes(const png_reader *reader, int pass, int *columns, int *rows)
{
	const int *p = passes[pass];
	int width = (int)reader->info->width, height = (int)reader->info->height;
	*columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
	*rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
	if (*columns == 0)
		*rows = 0;
	return (size_t)*rows * (1 + ((size_t)*columns * (size_t)reader->pixel_bits + 7) / 8);
}

/* Checks IHDR's fields and the size; sets what the rest of the decoding needs. */
static png_outcome
take_header(png_reader *reader, const unsigned char *ihdr, bool full_size_only)
{
	uint32_t width = big_endian(ihdr), height = big_endian(ihdr + 4);
	reader->depth = ihdr[8];
	reader->colour_type = ihdr[9];
	reader->interlaced = ihdr[12];
	if (width == 0 || height == 0 || width > MAX_CHUNK_LENGTH || height > MAX_CHUNK_LENGTH ||
	    channels_of(reader->colour_type) == 0 || !allowed_depth(reader->colour_type, reader->depth) ||
	    ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1)
		return PNG_BAD_DATA;
	reader->info->width = width;
	reader->info->height = height;
	if (full_size_only ? width != PICTURE_WIDTH || height != PICTURE_HEIGHT :
			     width > PICTURE_WIDTH || height > PICTURE_HEIGHT)
		return PNG_WRONG_SIZE;
	reader->channels = channels_of(reader->colour_type);
	reader->pixel_bits = reader->channels * reader->depth;
	reader->pixel_bytes = reader->pixel_bits < 8 ? 1 : reader->pixel_bits / 8;
	reader->max_sample = (1u << reader->depth) - 1;
	reader->image_bytes = 0;
	int columns, rows;
	for (int pass = reader->interlaced ? 1 : 0; pass <= (reader->interlaced ? 7 : 0); pass++)
		reader->image_bytes += pass_bytes(reader, pass, &columns, &rows);
	return PNG_DECODED;
}

/* Takes a PLTE chunk's data; false when the chunk is not allowed where it stands or as it is. */
static bool
take_palette(png_reader *reader, const unsigned char *data, uint32_t length)
{
	unsigned entries = length / 3;
	if (reader->palette_entries != 0 || reader->idat != 0 || reader->have_trns || length % 3 != 0 ||
	    entries == 0 || entries > 256 || reader->colour_type == 0 || reader->colour_type == 4 ||
	    (reader->colour_type == 3 && entries > 1u << reader->depth))
		return false;
	reader->palette_entries = entries;
	memcpy(reader->palette, data, length);
	return true;
}

/* Takes a tRNS chunk's data, as PLTE's. */
static bool
take_transparency(png_reader *reader, const unsigned char *data, uint32_t length)
{
	if (reader->have_trns || reader->idat != 0)
		return false;
	switch (reader->colour_type) {
	case 0:
		if (length != 2)
			return false;
		reader->trns_sample[0] = (uint32_t)data[0] << 8 | data[1];
		break;
	case 2:
		if (length != 6)
			return false;
		for (int c = 0; c < 3; c++)
			reader->trns_sample[c] = (uint32_t)data[2 * c] << 8 | data[2 * c + 1];
		break;
	case 3:
		if (reader->palette_entries == 0 || length > reader->palette_entries)
			return false;
		reader->trns_entries = length;
		memcpy(reader->palette_alpha, data, length);
		break;
	default:
		return false;
	}
	reader->have_trns = true;
	return true;
}

/*
 * Inflates size bytes (at least one) of image data. False when the stream
 * fails, has ended already, or would give more than the scanlines need: the
 * output ends one byte past them, so that byte, once filled, shows a stream
 * too long without inflating any further.
 */
static bool
inflate_data(png_reader *reader, const unsigned char *data, size_t size)
{
	z_stream *stream = &reader->stream;
	if (reader->stream_ended)
		return false;
	stream->next_in = const_cast<Bytef *>(data);
	stream->avail_in = (uInt)size;
	int result = inflate(stream, Z_NO_FLUSH);
	if (result == Z_STREAM_END) {
		reader->stream_ended = true;
		return stream->avail_in == 0 && stream->total_out == reader->image_bytes;
	}
	return result == Z_OK && stream->total_out <= reader->image_bytes;
}

/* Reads a chunk's data, length bytes, through the CRC; the image data is inflated as it comes. */
static bool
read_chunk_data(png_reader *reader, const unsigned char type[4], uint32_t length, unsigned char *kept)
{
	bool image_data = memcmp(type, "IDAT", 4) == 0 && !reader->wrong_size;
	uLong crc = crc32(0, type, 4);
	while (length > 0) {
		uint32_t piece = length < (uint32_t)INPUT_BLOCK ? length : (uint32_t)INPUT_BLOCK;
		unsigned char *bytes = kept ? kept : reader->input;
		if (!read_bytes(reader, bytes, piece))
			return false;
		crc = crc32(crc, bytes, piece);
		length -= piece;
		if (kept)
			kept += piece;
		if (image_data && !inflate_data(reader, bytes, piece)) {
			reader->failure = PNG_BAD_DATA;
			return false;
		}
	}
	return crc_matches(reader, crc);
}

/*
 * The reconstruction of a scanline, in place, from the one above it (zeros
 * for a pass's first). bpp, the filters' distance, is a pixel's bytes, or 1
 * where pixels are smaller than a byte; a row's bytes are a whole number of
 * it. Fixed for each picture, it lets the compiler keep the bytes to the left
 * in registers rather than read them again.
 */
template <size_t bpp>
static void
unfilter_sub(unsigned char *row, size_t size)
{
	unsigned char left[bpp];
	for (size_t k = 0; k < bpp; k++)
		left[k] = row[k];
	for (size_t i = bpp; i < size; i += bpp)
		for (size_t k = 0; k < bpp; k++)
			left[k] = row[i + k] = (unsigned char)(row[i + k] + left[k]);
}

static void
unfilter_up(unsigned char *row, const unsigned char *prior, size_t size)
{
	for (size_t i = 0; i < size; i++)
		row[i] = (unsigned char)(row[i] + prior[i]);
}

template <size_t bpp>
static void
unfilter_average(unsigned char *row, const unsigned char *prior, size_t size)
{
	unsigned left[bpp];
	for (size_t k = 0; k < bpp; k++)
		left[k] = row[k] = (unsigned char)(row[k] + (prior[k] >> 1));
	for (size_t i = bpp; i < size; i += bpp)
		for (size_t k = 0; k < bpp; k++)
			left[k] = row[i + k] = (unsigned char)(row[i + k] + ((left[k] + prior[i + k]) >> 1));
}

/*
 * Paeth's predictor, the loop that most of a filtered picture's time goes
 * to: the left and upper-left bytes kept from the pixel before rather than
 * read again, the distances as differences of differences, and the choice
 * without branches.
 */
/* |d| for each d from -2 * 255 to 2 * 255, the range of Paeth's distances. */
struct distance_table {
	uint16_t of[4 * 255 + 1];
};

static constexpr distance_table
make_distances()
{
	distance_table table = {};
	for (int d = -2 * 255; d <= 2 * 255; d++)
		table.of[d + 2 * 255] = (uint16_t)(d < 0 ? -d : d);
	return table;
}

static constexpr distance_table distances = make_distances();

template <size_t bpp>
static void
unfilter_paeth(unsigned char *row, const unsigned char *prior, size_t size)
{
	const uint16_t *distance = distances.of + 2 * 255;
	int left[bpp], upper_left[bpp];
	for (size_t k = 0; k < bpp; k++) {
		left[k] = row[k] = (unsigned char)(row[k] + prior[k]);
		upper_left[k] = prior[k];
	}
	for (size_t i = bpp; i < size; i += bpp)
		for (size_t k = 0; k < bpp; k++) {
			int a = left[k], b = prior[i + k], c = upper_left[k];
			int pa = distance[b - c], pb = distance[a - c], pc = distance[b - c + a - c];
			int predicted = pb < pa ? b : a;
			int least = pb < pa ? pb : pa;
			predicted = pc < least ? c : predicted;
			left[k] = row[i + k] = (unsigned char)(row[i + k] + predicted);
			upper_left[k] = b;
		}
}

/* Reconstructs a scanline by its filter type, the byte before it; false for a type over 4. */
template <size_t bpp>
static bool
unfilter(unsigned char *row, const unsigned char *prior, size_t size)
{
	switch (row[-1]) {
	case 0:
		return true;
	case 1:
		unfilter_sub<bpp>(row, size);
		return true;
	case 2:
		unfilter_up(row, prior, size);
		return true;
	case 3:
		unfilter_average<bpp>(row, prior, size);
		return true;
	case 4:
		unfilter_paeth<bpp>(row, prior, size);
		return true;
	default:
		return false;
	}
}

/*
 * The darkness rule: with samples of maximum m, a pixel of channel sum sum
 * (grey three times) and alpha a, seen on white, is dark when
 * 255 (a sum + 3 m (m - a)) <= 384 m m. Opaque at 8 bits, sum <= 384.
 */
static inline bool
is_dark(uint64_t sum, uint64_t alpha, uint64_t m)
{
	return 255 * (alpha * sum + 3 * m * (m - alpha)) <= 384 * m * m;
}

enum {
	/*
	 * The darkness table's entry for an index past the palette: shifted
	 * left with the pixels of a raster byte, it stays above the byte's 8
	 * bits, where it shows in the byte's value past 0xFF.
	 */
	PAST_PALETTE = 0x100,
};

/*
 * The darkness of each sample value of up to 8 bits, or of each palette
 * index: 1 dark, 0 light, PAST_PALETTE for an index past the palette.
 */
static void
darkness_table(const png_reader *reader, uint16_t table[256])
{
	if (reader->colour_type == 3) {
		for (unsigned i = 0; i < 256; i++)
			table[i] = PAST_PALETTE;
		for (unsigned i = 0; i < reader->palette_entries; i++) {
			const unsigned char *rgb = reader->palette[i];
			unsigned alpha = i < reader->trns_entries ? reader->palette_alpha[i] : 255;
			table[i] = is_dark((uint64_t)rgb[0] + rgb[1] + rgb[2], alpha, 255);
		}
		return;
	}
	for (uint32_t v = 0; v <= reader->max_sample && v < 256; v++) {
		bool clear = reader->have_trns && v == reader->trns_sample[0];
		table[v] = is_dark(3 * (uint64_t)v, clear ? 0 : reader->max_sample, reader->max_sample);
	}
}

/*
 * The tRNS colour of grey or RGB, kept apart from the reader so that the
 * raster bytes being written, which may alias anything, do not make the
 * compiler read it again for every pixel.
 */
struct clear_colour {
	uint32_t sample[3];
};

template <int depth>
static inline uint32_t
sample_at(const unsigned char *p)
{
	return depth == 8 ? p[0] : (uint32_t)p[0] << 8 | p[1];
}

/*
 * The darkness of pixel i of a scanline: 1 dark, 0 light, PAST_PALETTE for
 * an index past the palette. Samples of up to 8 bits, grey or palette
 * indices, go through the table. Of the others, at 8 or 16 bits, m is a
 * multiple of 255, which makes the rule for an opaque pixel
 * sum <= 384 m / 255, and for one with alpha a, 381 m m <= 255 a (3 m - sum),
 * that is a (3 m - sum) >= 381 m (m / 255). keyed tells whether grey or RGB
 * has a tRNS colour, clear; a pixel of that colour is light.
 */
template <int colour_type, int depth, bool keyed>
static inline unsigned
pixel_darkness(const uint16_t *table, clear_colour clear, const unsigned char *row, int i)
{
	if (colour_type == 3 || (colour_type == 0 && depth <= 8)) {
		if (depth == 8)
			return table[row[i]];
		int bit = i * depth;
		return table[(unsigned)(row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1)];
	}
	const uint64_t m = depth == 8 ? 0xFF : 0xFFFF;
	const int bytes = depth / 8;
	const unsigned char *p = row + (size_t)i * (size_t)(channels_of(colour_type) * bytes);
	uint32_t first = sample_at<depth>(p);
	if (colour_type == 0)
		return !(keyed && first == clear.sample[0]) && 3 * (uint64_t)first <= 384 * m / 255;
	if (colour_type == 2) {
		uint32_t g = sample_at<depth>(p + bytes), b = sample_at<depth>(p + 2 * bytes);
		if (keyed && first == clear.sample[0] && g == clear.sample[1] && b == clear.sample[2])
			return 0;
		return (uint64_t)first + g + b <= 384 * m / 255;
	}
	uint64_t sum, alpha;
	if (colour_type == 4) {
		sum = 3 * (uint64_t)first;
		alpha = sample_at<depth>(p + bytes);
	} else {
		sum = (uint64_t)first + sample_at<depth>(p + bytes) + sample_at<depth>(p + 2 * bytes);
		alpha = sample_at<depth>(p + 3 * bytes);
	}
	return alpha * (3 * m - sum) >= 381 * m * (m / 255);
}

/*
 * Sets the raster bits of a scanline's dark pixels, pixel i of column
 * x0 + i * dx; false on an index past the palette. A whole row (a plain
 * picture's, or one of Adam7's last pass: from column 0, step 1) is set a
 * raster byte at a time, 0 past its last column to the byte's end.
 */
template <int colour_type, int depth, bool keyed>
static bool
mark_scanline(const uint16_t *table, clear_colour clear, const unsigned char *row, int columns, int x0,
    int dx, unsigned char *raster_row)
{
	unsigned flags = 0;
	if (dx == 1) {
		int x = 0;
		for (; x + 8 <= columns; x += 8) {
			unsigned byte = 0;
			for (int k = 0; k < 8; k++)
				byte = byte << 1 |
				    pixel_darkness<colour_type, depth, keyed>(table, clear, row, x + k);
			flags |= byte;
			raster_row[x >> 3] = (unsigned char)byte;
		}
		if (x < columns) {
			unsigned byte = 0;
			for (int k = x; k < columns; k++)
				byte = byte << 1 |
				    pixel_darkness<colour_type, depth, keyed>(table, clear, row, k);
			flags |= byte;
			raster_row[x >> 3] = (unsigned char)(byte << (8 - (columns - x)));
		}
	} else {
		for (int i = 0, x = x0; i < columns; i++, x += dx) {
			unsigned darkness = pixel_darkness<colour_type, depth, keyed>(table, clear, row, i);
			flags |= darkness;
			raster_row[x >> 3] =
			    (unsigned char)(raster_row[x >> 3] | (darkness & 1) << (7 - (x & 7)));
		}
	}
	return flags < PAST_PALETTE;
}

/*
 * Reconstructs the scanlines of every pass and marks their dark pixels, for
 * one colour type and bit depth. False on a filter type over 4 or an index
 * past the palette.
 */
template <int colour_type, int depth, bool keyed>
static bool
decode_passes(const png_reader *reader, unsigned char *image, unsigned char raster[RASTER_SIZE])
{
	static const unsigned char zero_row[MAX_ROW_BYTES] = {};
	const size_t bpp = depth < 8 ? 1 : (size_t)(channels_of(colour_type) * depth / 8);
	uint16_t table[256];
	if (colour_type == 3 || (colour_type == 0 && depth <= 8))
		darkness_table(reader, table);
	clear_colour clear = { { reader->trns_sample[0], reader->trns_sample[1], reader->trns_sample[2] } };
	for (int pass = reader->interlaced ? 1 : 0; pass <= (reader->interlaced ? 7 : 0); pass++) {
		const int *p = passes[pass];
		int columns, rows;
		size_t size = pass_bytes(reader, pass, &columns, &rows);
		if (rows == 0)
			continue;
		size_t stride = size / (size_t)rows;
		const unsigned char *prior = zero_row;
		for (int r = 0; r < rows; r++, image += stride) {
			unsigned char *row = image + 1;
			if (!unfilter<bpp>(row, prior, stride - 1) ||
			    !mark_scanline<colour_type, depth, keyed>(table, clear, row, columns, p[0], p[2],
				raster + (p[1] + r * p[3]) * RASTER_ROW_SIZE))
				return false;
			prior = row;
		}
	}
	return true;
}

/*
 * Reconstructs the scanlines and marks their dark pixels, by colour type and
 * bit depth, and for grey of 16 bits and RGB, whether a tRNS colour is given.
 */
static bool
decode_scanlines(const png_reader *reader, unsigned char *image, unsigned char raster[RASTER_SIZE])
{
	switch (reader->colour_type * 100 + reader->depth) {
	case 1:
		return decode_passes<0, 1, false>(reader, image, raster);
	case 2:
		return decode_passes<0, 2, false>(reader, image, raster);
	case 4:
		return decode_passes<0, 4, false>(reader, image, raster);
	case 8:
		return decode_passes<0, 8, false>(reader, image, raster);
	case 16:
		return reader->have_trns ? decode_passes<0, 16, true>(reader, image, raster) :
					   decode_passes<0, 16, false>(reader, image, raster);
	case 208:
		return reader->have_trns ? decode_passes<2, 8, true>(reader, image, raster) :
					   decode_passes<2, 8, false>(reader, image, raster);
	case 216:
		return reader->have_trns ? decode_passes<2, 16, true>(reader, image, raster) :
					   decode_passes<2, 16, false>(reader, image, raster);
	case 301:
		return decode_passes<3, 1, false>(reader, image, raster);
	case 302:
		return decode_passes<3, 2, false>(reader, image, raster);
	case 304:
		return decode_passes<3, 4, false>(reader, image, raster);
	case 308:
		return decode_passes<3, 8, false>(reader, image, raster);
	case 408:
		return decode_passes<4, 8, false>(reader, image, raster);
	case 416:
		return decode_passes<4, 16, false>(reader, image, raster);
	case 608:
		return decode_passes<6, 8, false>(reader, image, raster);
	default:
		return decode_passes<6, 16, false>(reader, image, raster);
	}
}

/* Reads the chunks after IHDR to IEND, inflating the image data into image. */
static png_outcome
read_chunks(png_reader *reader)
{
	for (;;) {
		unsigned char head[8];
		if (!read_bytes(reader, head, sizeof head))
			return reader->failure;
		uint32_t length = big_endian(head);
		const unsigned char *type = head + 4;
		if (length > MAX_CHUNK_LENGTH || !is_letter(type[0]) || !is_letter(type[1]) ||
		    !is_letter(type[2]) || !is_letter(type[3]))
			return PNG_BAD_DATA;
		if (memcmp(type, "IDAT", 4) == 0) {
			if (reader->idat == 2 || (reader->colour_type == 3 && reader->palette_entries == 0))
				return PNG_BAD_DATA;
			reader->idat = 1;
			if (!read_chunk_data(reader, type, length, NULL))
				return reader->failure;
			continue;
		}
		if (reader->idat == 1)
			reader->idat = 2;
		unsigned char data[3 * 256];
		if (memcmp(type, "IEND", 4) == 0) {
			if (length != 0 || !read_chunk_data(reader, type, 0, NULL))
				return length != 0 ? PNG_BAD_DATA : reader->failure;
			if (reader->wrong_size)
				return reader->idat != 0 ? PNG_WRONG_SIZE : PNG_BAD_DATA;
			return reader->stream_ended ? PNG_DECODED : PNG_BAD_DATA;
		} else if (memcmp(type, "PLTE", 4) == 0) {
			if (length > sizeof data)
				return PNG_BAD_DATA;
			if (!read_chunk_data(reader, type, length, data))
				return reader->failure;
			if (!take_palette(reader, data, length))
				return PNG_BAD_DATA;
		} else if (memcmp(type, "tRNS", 4) == 0) {
			if (length > 256)
				return PNG_BAD_DATA;
			if (!read_chunk_data(reader, type, length, data))
				return reader->failure;
			if (!take_transparency(reader, data, length))
				return PNG_BAD_DATA;
		} else if ((type[0] & 0x20) == 0) {
			/* A critical chunk not known here, or IHDR again. */
			return PNG_BAD_DATA;
		} else if (!read_chunk_data(reader, type, length, NULL)) {
			return reader->failure;
		}
	}
}

png_outcome
decode_png(FILE *in, bool full_size_only, png_info *info, unsigned char raster[RASTER_SIZE])
{
	png_reader reader = {};
	reader.in = in;
	reader.info = info;
	info->width = info->height = 0;
	info->read_error = 0;
	memset(raster, 0, RASTER_SIZE);

	unsigned char head[8], ihdr[IHDR_SIZE];
	if (!read_bytes(&reader, head, sizeof head))
		return reader.failure;
	if (big_endian(head) != IHDR_SIZE || memcmp(head + 4, "IHDR", 4) != 0)
		return PNG_BAD_DATA;
	if (!read_chunk_data(&reader, head + 4, IHDR_SIZE, ihdr))
		return reader.failure;
	/*
	 * A size refused is told only of a whole, valid file: its chunks are
	 * read through to IEND, their CRCs checked, but no image data inflated.
	 */
	png_outcome outcome = take_header(&reader, ihdr, full_size_only);
	if (outcome == PNG_BAD_DATA)
		return outcome;
	reader.wrong_size = outcome == PNG_WRONG_SIZE;

	unsigned char image[MAX_IMAGE_BYTES + 1];
	unsigned char input[INPUT_BLOCK];
	reader.input = input;
	reader.stream.next_out = image;
	reader.stream.avail_out = (uInt)reader.image_bytes + 1;
	if (inflateInit(&reader.stream) != Z_OK)
		return PNG_BAD_DATA;
	outcome = read_chunks(&reader);
	inflateEnd(&reader.stream);
	if (outcome == PNG_DECODED && !decode_scanlines(&reader, image, raster))
		outcome = PNG_BAD_DATA;
	if (outcome != PNG_DECODED)
		memset(raster, 0, RASTER_SIZE);
	return outcome;
}
