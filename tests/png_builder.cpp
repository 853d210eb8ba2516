/*
 * Builds PNG bytes in stages, each feeding the next: samples are packed and filtered into
 * scanlines, compressed by zlib, cut into chunks, and each chunk is framed with its length and CRC
 * behind the signature. A caller can take the result of one stage, edit it and pass it on, so a
 * fault can be planted at a chosen depth. Values from the picture are written without a check, and
 * a zlib call that fails to start or to compress a buffer ends the program.
 */
#include "png_builder.h"

#include <cstdlib>
#include <zlib.h>

#include "bmp_builder.h"

// bytes must already reach offset + size, since nothing is appended. Bits above size bytes are
// dropped: 0x1234 with size 1 stores 0x34.
void
put_be(std::string &bytes, size_t offset, uint64_t value, int size)
{
	for (size_t i = 0; i < (size_t)size; i++)
		bytes[offset + i] = (char)(value >> (8 * ((size_t)size - 1 - i)) & 0xFF);
}

int
png_channels(int colour_type)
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

/* Adam7's passes: first column, first row, column step, row step. */
static const int adam7[8][4] = {
	{ 0, 0, 1, 1 }, /* pass 0: the whole picture, not interlaced */
	{ 0, 0, 8, 8 },
	{ 4, 0, 8, 8 },
	{ 0, 4, 4, 8 },
	{ 2, 0, 4, 4 },
	{ 0, 2, 2, 4 },
	{ 1, 0, 2, 2 },
	{ 0, 1, 1, 2 },
};

// Ties go to a, then b, the order the PNG standard requires: a 3, b 6, c 5 give p 4 and distances
// 1, 2, 1, so a is returned.
static int
paeth(int a, int b, int c)
{
	int p = a + b - c;
	int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
	if (pa <= pb && pa <= pc)
		return a;
	return pb <= pc ? b : c;
}

/* One row filtered by type against the row above (prior, unfiltered), bpp bytes a pixel. */
static std::string
filter_row(int type, const std::string &row, const std::string &prior, size_t bpp)
{
	std::string out(1, (char)type);
	for (size_t i = 0; i < row.size(); i++) {
		int x = (unsigned char)row[i];
		// Neighbours left of the row or above the pass count as 0.
		int a = i >= bpp ? (unsigned char)row[i - bpp] : 0;
		int b = prior.empty() ? 0 : (unsigned char)prior[i];
		int c = i >= bpp && !prior.empty() ? (unsigned char)prior[i - bpp] : 0;
		int predicted = 0;
		switch (type) {
		case 1:
			predicted = a;
			break;
		case 2:
			predicted = b;
			break;
		case 3:
			predicted = (a + b) / 2;
			break;
		case 4:
			predicted = paeth(a, b, c);
			break;
		default:
			break;
		}
		// The difference wraps at 256, 5 - 10 giving 251, and the decoder's addition wraps back.
		out += (char)((x - predicted) & 0xFF);
	}
	return out;
}

std::string
png_scanlines(const png_picture &picture)
{
	int channels = png_channels(picture.colour_type);
	// An unknown colour type still gets scanlines, laid out as one channel.
	if (channels == 0)
		channels = 1;
	int depth = picture.bit_depth;
	int pixel_bits = channels * depth;
	// Filters look back whole bytes, at least one, even when several pixels share a byte.
	size_t bpp = pixel_bits >= 8 ? (size_t)pixel_bits / 8 : 1;
	uint32_t mask = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
	std::string lines;
	int first = picture.interlace ? 1 : 0, last = picture.interlace ? 7 : 0;
	for (int pass = first; pass <= last; pass++) {
		const int *p = adam7[pass];
		// Rounds up: 13 columns in pass 1 give (13 - 0 + 7) / 8 = 2, and 3 columns in pass 2 give
		// none, so no rows or filter bytes.
		int columns = (int)picture.width > p[0] ? ((int)picture.width - p[0] + p[2] - 1) / p[2] : 0;
		std::string prior;
		int row = 0;
		for (int y = p[1]; columns > 0 && y < (int)picture.height; y += p[3], row++) {
			std::string bytes((size_t)(columns * pixel_bits + 7) / 8, '\0');
			size_t bit = 0;
			for (int x = p[0], i = 0; i < columns; x += p[2], i++)
				for (int c = 0; c < channels; c++, bit += (size_t)depth) {
					uint32_t value = picture.sample(x, y, c) & mask;
					if (depth == 8 || depth == 16) {
						put_be(bytes, bit / 8, value, depth / 8);
						continue;
					}
					/* Any other depth, allowed or not, a bit at a time from the top. */
					for (size_t b = 0; b < (size_t)depth; b++) {
						size_t at = bit + b;
						if (value >> ((size_t)depth - 1 - b) & 1)
							bytes[at / 8] = (char)((unsigned char)bytes[at / 8] |
							    0x80u >> (at % 8));
					}
				}
			int type = picture.filter(pass, row);
			if (type > 4)
				lines += (char)type + bytes;
			else
				lines += filter_row(type, bytes, prior, bpp);
			prior = bytes;
		}
	}
	return lines;
}

std::string
png_zlib(const std::string &bytes, int level)
{
	// compressBound gives the largest possible result; compress2 then sets size to the true one.
	uLongf size = compressBound((uLong)bytes.size());
	std::string out(size, '\0');
	if (compress2(reinterpret_cast<Bytef *>(&out[0]), &size,
		reinterpret_cast<const Bytef *>(bytes.data()), (uLong)bytes.size(), level) != Z_OK)
		abort();
	out.resize(size);
	return out;
}

std::string
png_zlib_zeros(uint64_t count)
{
	z_stream stream = {};
	if (deflateInit(&stream, 9) != Z_OK)
		abort();
	static const unsigned char zeros[65536] = {};
	unsigned char buffer[65536];
	std::string out;
	int flush;
	do {
		uint64_t piece = count < sizeof zeros ? count : sizeof zeros;
		count -= piece;
		// The last piece, even an empty one, finishes the stream.
		flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
		stream.next_in = const_cast<Bytef *>(zeros);
		stream.avail_in = (uInt)piece;
		// A full output buffer may mean more is waiting, so deflate runs again until it leaves
		// room.
		do {
			stream.next_out = buffer;
			stream.avail_out = sizeof buffer;
			deflate(&stream, flush);
			out.append(reinterpret_cast<char *>(buffer), sizeof buffer - stream.avail_out);
		} while (stream.avail_out == 0);
	} while (flush != Z_FINISH);
	deflateEnd(&stream);
	return out;
}

std::string
png_ihdr(const png_picture &picture)
{
	std::string data(13, '\0');
	put_be(data, 0, picture.width, 4);
	put_be(data, 4, picture.height, 4);
	data[8] = (char)picture.bit_depth;
	data[9] = (char)picture.colour_type;
	data[10] = (char)picture.compression;
	data[11] = (char)picture.filter_method;
	data[12] = (char)picture.interlace;
	return data;
}

std::vector<png_chunk>
png_chunks(const png_picture &picture)
{
	std::vector<png_chunk> chunks;
	chunks.push_back({ "IHDR", png_ihdr(picture) });
	chunks.insert(chunks.end(), picture.extra.begin(), picture.extra.end());
	if (!picture.palette.empty()) {
		std::string data(3 * picture.palette.size(), '\0');
		for (size_t i = 0; i < picture.palette.size(); i++)
			put_be(data, 3 * i, picture.palette[i], 3);
		chunks.push_back({ "PLTE", data });
	}
	if (!picture.trns.empty())
		chunks.push_back({ "tRNS", picture.trns });
	std::string zlib = picture.zlib;
	// zlib wins over raw, and raw over the samples.
	if (zlib.empty())
		zlib = png_zlib(picture.raw.empty() ? png_scanlines(picture) : picture.raw, picture.level);
	size_t pieces = picture.idat_chunks ? picture.idat_chunks : 1;
	for (size_t i = 0; i < pieces; i++) {
		// 10 bytes over 3 chunks are cut at 0, 3, 6 and 10; with more chunks than bytes some are
		// empty.
		size_t from = zlib.size() * i / pieces, to = zlib.size() * (i + 1) / pieces;
		chunks.push_back({ "IDAT", zlib.substr(from, to - from) });
	}
	chunks.push_back({ "IEND", "" });
	return chunks;
}

std::string
png_chunk_bytes(const png_chunk &chunk)
{
	std::string bytes(4, '\0');
	put_be(bytes, 0, chunk.length >= 0 ? (uint64_t)chunk.length : chunk.data.size(), 4);
	bytes += chunk.type + chunk.data;
	// The CRC covers type and data but not the length, hence the 4 skipped bytes.
	uLong crc = crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + 4), (uInt)(bytes.size() - 4));
	std::string tail(4, '\0');
	put_be(tail, 0, (uint32_t)(crc + chunk.crc_delta), 4);
	return bytes + tail;
}

std::string
png_file(const std::vector<png_chunk> &chunks)
{
	std::string file("\x89PNG\r\n\x1a\n", 8);
	for (const png_chunk &chunk : chunks)
		file += png_chunk_bytes(chunk);
	return file;
}

std::string
make_png(const png_picture &picture)
{
	return png_file(png_chunks(picture));
}

std::string
stripes_png(int seed)
{
	std::string raster = stripes_raster(seed);
	png_picture picture;
	picture.colour_type = 0;
	picture.sample = [raster](int x, int y, int) {
		// A set bit is dark: x 9 tests 0x40 in the row's second byte.
		return raster[(size_t)(y * 10 + x / 8)] & (0x80 >> (x % 8)) ? 0x10u : 0xF0u;
	};
	return make_png(picture);
}
