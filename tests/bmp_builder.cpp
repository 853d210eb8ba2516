/*
 * Builds BMP files and 400-byte rasters in memory. make_bmp lays out file header, information
 * header, palette, extra bytes and pixels in that order, with put_le writing the numbers.
 * stripes_bmp and stripes_raster draw on the same stripes_dark, so a converted picture can be
 * compared with its raster.
 */
#include "bmp_builder.h"

#include <algorithm>

void
put_le(std::string &bytes, size_t offset, uint64_t value, int size)
{
	// Overwrites in place: bytes must already reach offset + size.
	for (size_t i = 0; i < (size_t)size; i++)
		bytes[offset + i] = (char)(value >> (8 * i) & 0xFF);
}

int
bmp_stride(int bit_count, int width)
{
	// 80 pixels of 24 bits: (1920 + 31) / 32 * 4 = 240 bytes.
	return (bit_count * width + 31) / 32 * 4;
}

std::string
make_bmp(const bmp_picture &picture)
{
	std::string info(40, '\0');
	put_le(info, 4, (uint32_t)picture.width, 4);
	put_le(info, 8, (uint32_t)picture.height, 4);
	put_le(info, 12, 1, 2);
	put_le(info, 14, picture.bit_count, 2);
	put_le(info, 16, picture.compression, 4);
	if (picture.info_size > 40)
		info.append(picture.info_size - 40, '\0');
	put_le(info, 0, picture.info_size, 4);

	std::string palette;
	for (uint32_t colour : picture.palette) {
		std::string entry(4, '\0');
		put_le(entry, 0, colour, 4);
		palette += entry;
	}

	int rows = picture.height < 0 ? -picture.height : picture.height;
	int stride = bmp_stride(picture.bit_count, picture.width);
	std::string pixels;
	for (int s = 0; s < rows; s++) {
		// A positive height stores the bottom row first: of 40 rows, s = 0 is y = 39.
		int y = picture.height < 0 ? s : rows - 1 - s;
		std::string row((size_t)stride, (char)picture.padding);
		if (picture.bit_count <= 8) {
			// Pixels are ORed in below, so their bytes must start at zero; only the bytes after
			// them keep the padding value.
			std::fill(row.begin(), row.begin() + (picture.bit_count * picture.width + 7) / 8,
			    '\0');
			for (int x = 0; x < picture.width; x++) {
				int bit = x * picture.bit_count;
				uint32_t index = picture.pixel(x, y) & ((1u << picture.bit_count) - 1);
				char &packed = row[(size_t)(bit / 8)];
				// The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and x =
				// 1 by 0.
				packed = (char)((unsigned char)packed |
				    index << (8 - picture.bit_count - bit % 8));
			}
		} else {
			for (int x = 0; x < picture.width; x++)
				put_le(row, (size_t)x * (picture.bit_count / 8), picture.pixel(x, y),
				    picture.bit_count / 8);
		}
		pixels += row;
	}
	if (!picture.pixel_bytes.empty())
		pixels = picture.pixel_bytes;

	std::string file(14, '\0');
	file[0] = 'B';
	file[1] = 'M';
	size_t header_bytes = 14 + info.size() + palette.size() + picture.extra_header.size();
	put_le(file, 2, header_bytes + pixels.size(), 4);
	// A plain 24-bit picture gets 14 + 40 = 54.
	put_le(file, 10, picture.off_bits >= 0 ? (uint64_t)picture.off_bits : header_bytes, 4);
	return file + info + palette + picture.extra_header + pixels;
}

std::string
raster_of(const std::function<bool(int x, int y)> &dark)
{
	std::string raster(400, '\0');
	// Ten bytes a row, leftmost pixel highest: (9, 1) is bit 0x40 of byte 11.
	for (int y = 0; y < 40; y++)
		for (int x = 0; x < 80; x++)
			if (dark(x, y))
				raster[(size_t)(y * 10 + x / 8)] |= (char)(0x80 >> (x % 8));
	return raster;
}

static bool
stripes_dark(int seed, int x, int y)
{
	return (x * 3 + y * 5 + seed) % 7 == 0 || x == seed % 80;
}

std::string
stripes_bmp(int seed)
{
	bmp_picture picture;
	picture.pixel = [seed](int x, int y) { return stripes_dark(seed, x, y) ? 0x101010u : 0xF0F0F0u; };
	return make_bmp(picture);
}

std::string
stripes_raster(int seed)
{
	return raster_of([seed](int x, int y) { return stripes_dark(seed, x, y); });
}
