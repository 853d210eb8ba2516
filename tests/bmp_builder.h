/* BMP pictures and the rasters they should give, built in memory by the tests. */
#ifndef PELMORA_TEST_BMP_BUILDER_H
#define PELMORA_TEST_BMP_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/*
 * A BMP picture. pixel(x, y), y counted from the top, gives a palette index
 * for 1 to 8 bits and the stored pixel value (little-endian) for 16, 24 and
 * 32 bits. Header fields default to those a well-formed file has.
 */
struct bmp_picture {
	int32_t width = 80;
	int32_t height = 40;
	uint16_t bit_count = 24;
	uint32_t compression = 0;
	uint32_t info_size = 40;
	std::vector<uint32_t> palette; /* 0x00RRGGBB each */
	std::function<uint32_t(int x, int y)> pixel = [](int, int) { return 0xFFFFFF; };
	int64_t off_bits = -1; /* -1: right after the palette */
	/* Bytes placed between the palette and the pixels, after the header. */
	std::string extra_header;
	/* Bytes of each row's padding. */
	unsigned char padding = 0;
	/* When not empty: the pixel data as it stands (a compressed stream, say). */
	std::string pixel_bytes;
};

std::string make_bmp(const bmp_picture &picture);

/* Row stride of a stored row: the row's bits made up to whole 4-byte words. */
int bmp_stride(int bit_count, int width);

/* The raster a picture should give, from a function telling whether (x, y) is dark. */
std::string raster_of(const std::function<bool(int x, int y)> &dark);

/* Puts value into size bytes of bytes at offset, least significant first. */
void put_le(std::string &bytes, size_t offset, uint64_t value, int size);

/*
 * A picture of its own for each seed, so that entries tell apart: dark
 * diagonal stripes shifted by seed and a dark column at x = seed % 80. The
 * picture as a 24-bit BMP, and its raster.
 */
std::string stripes_bmp(int seed);
std::string stripes_raster(int seed);

#endif
