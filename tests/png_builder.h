/*
 * PNG files crafted by the tests: any IHDR fields, rows filtered as asked or
 * given raw, chunks in any order, CRCs broken on purpose, image data split
 * over any number of IDAT chunks.
 */
#ifndef PELMORA_TEST_PNG_BUILDER_H
#define PELMORA_TEST_PNG_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/* One chunk as it goes into the file. */
struct png_chunk {
	std::string type; /* 4 letters */
	std::string data;
	/* Added to the right CRC: nonzero gives a CRC that does not match. */
	uint32_t crc_delta = 0;
	/* When not -1: the length field as written, whatever the data's size. */
	int64_t length = -1;
};

/*
 * A picture. sample(x, y, c) gives channel c (0 to channels - 1, in the
 * file's order: grey; R, G, B; index; grey, alpha; R, G, B, alpha) of pixel
 * (x, y), y counted from the top, and is masked to bit_depth bits.
 * filter(pass, row) gives the filter type of each scanline (pass 0 when not
 * interlaced, 1 to 7 for Adam7's passes); one over 4 writes that byte before
 * the row unfiltered.
 */
struct png_picture {
	uint32_t width = 80;
	uint32_t height = 40;
	int bit_depth = 8;
	int colour_type = 2;
	int compression = 0;
	int filter_method = 0;
	int interlace = 0;
	std::function<uint32_t(int x, int y, int c)> sample = [](int, int, int) { return 0xFFFFu; };
	std::function<int(int pass, int row)> filter = [](int, int) { return 0; };
	/* PLTE entries, 0xRRGGBB each; written when not empty. */
	std::vector<uint32_t> palette;
	/* tRNS data as it stands; written when not empty. */
	std::string trns;
	/* Chunks written right after IHDR. */
	std::vector<png_chunk> extra;
	/* The number of IDAT chunks the compressed data is split over, nearly evenly. */
	size_t idat_chunks = 1;
	/* zlib's level for compress2. */
	int level = 6;
	/* When not empty: the scanlines, filter bytes included, compressed as they stand. */
	std::string raw;
	/* When not empty: the IDAT data as it stands, in place of the compressed scanlines. */
	std::string zlib;
};

/* Channels of a colour type: 1, 3, 1, 2, 4 (0 for a type the standard lacks). */
int png_channels(int colour_type);

/* The scanlines of a picture, each led by its filter byte, before compression. */
std::string png_scanlines(const png_picture &picture);

/* bytes compressed by zlib at level. */
std::string png_zlib(const std::string &bytes, int level = 6);

/* A zlib stream of count zero bytes, made in small pieces: a decompression bomb. */
std::string png_zlib_zeros(uint64_t count);

/* IHDR's 13 bytes. */
std::string png_ihdr(const png_picture &picture);

/* The chunks of a whole file: IHDR, the extra chunks, PLTE, tRNS, the IDATs, IEND. */
std::vector<png_chunk> png_chunks(const png_picture &picture);

/* A chunk's bytes: length, type, data, CRC. */
std::string png_chunk_bytes(const png_chunk &chunk);

/* The signature and the chunks. */
std::string png_file(const std::vector<png_chunk> &chunks);

/* png_file(png_chunks(picture)). */
std::string make_png(const png_picture &picture);

/* Puts value into size bytes of bytes at offset, most significant first. */
void put_be(std::string &bytes, size_t offset, uint64_t value, int size);

/* stripes_bmp's picture (bmp_builder.h), as an 8-bit grey PNG of the same raster. */
std::string stripes_png(int seed);

#endif
