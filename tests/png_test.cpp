/*
 * decode_png over the public PNG test suite (-DPELMORA_PNGSUITE), against the
 * rasters other programs' decoders give by the same rule
 * (fixtures/pngsuite-darkness.txt, remade by
 * fixtures/make-pngsuite-expectations), and over pictures crafted in memory:
 * every colour type, bit depth, filter and interlacing, the darkness rule's
 * boundaries, and each refusal.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "png.h"

#include "bmp_builder.h"
#include "png_builder.h"
#include "support.h"

struct decoded_png {
	png_outcome outcome;
	png_info info;
	std::string raster;
};

/* Reads the signature from in as a caller does, then decodes the rest; closes in. */
static decoded_png
decode_stream(FILE *in, bool full_size_only)
{
	decoded_png result;
	unsigned char signature[PNG_SIGNATURE_SIZE];
	EXPECT_EQ(fread(signature, 1, sizeof signature, in), sizeof signature);
	EXPECT_TRUE(is_png_signature(signature));
	unsigned char raster[RASTER_SIZE];
	/* Whatever the raster held must not show through. */
	memset(raster, 0xA5, sizeof raster);
	memset(&result.info, 0xA5, sizeof result.info);
	result.outcome = decode_png(in, full_size_only, &result.info, raster);
	result.raster.assign(reinterpret_cast<char *>(raster), sizeof raster);
	fclose(in);
	return result;
}

static decoded_png
decode(std::string bytes, bool full_size_only = false)
{
	return decode_stream(memory_stream(bytes), full_size_only);
}

static const char *
outcome_name(png_outcome outcome)
{
	switch (outcome) {
	case PNG_DECODED:
		return "PNG_DECODED";
	case PNG_WRONG_SIZE:
		return "PNG_WRONG_SIZE";
	case PNG_BAD_DATA:
		return "PNG_BAD_DATA";
	case PNG_READ_FAILED:
		return "PNG_READ_FAILED";
	}
	return "?";
}

/* The rule as the decoder's users read it: dark when 255 (A (R + G + B) + 3 M (M - A)) <= 384 M M. */
static bool
rule(uint64_t sum, uint64_t alpha, uint64_t m)
{
	return 255 * (alpha * sum + 3 * m * (m - alpha)) <= 384 * m * m;
}

/* Hex digits of bytes, as the expectations file writes a raster. */
static std::string
hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (char c : bytes) {
		unsigned char byte = (unsigned char)c;
		out += digits[byte >> 4];
		out += digits[byte & 15];
	}
	return out;
}

TEST(PngSuite, EveryValidFileGivesTheRuleAndEveryBrokenOneIsRefused)
{
	const std::filesystem::path suite = PNGSUITE_DIR;
	if (!std::filesystem::is_directory(suite)) {
		if (PNGSUITE_REQUIRED)
			FAIL() << "no PNG test suite at " << suite << ", which this build requires"
			       << " (-DPELMORA_PNGSUITE=PATH names its folder)";
		GTEST_SKIP() << "no PNG test suite at " << suite
			     << " (-DPELMORA_PNGSUITE=PATH names its folder)";
	}
	std::map<std::string, std::string> expected;
	std::ifstream list(std::string(FIXTURE_DIR) + "/pngsuite-darkness.txt");
	std::string line;
	while (std::getline(list, line)) {
		std::istringstream fields(line);
		std::string name, raster;
		uint32_t width, height;
		fields >> name >> width >> height >> raster;
		expected[name] = std::to_string(width) + "x" + std::to_string(height) + " " + raster;
	}
	ASSERT_EQ(expected.size(), 161u);

	int equal = 0, refused = 0, no_signature = 0;
	for (const auto &entry : std::filesystem::directory_iterator(suite)) {
		const std::string name = entry.path().filename().string();
		if (entry.path().extension() != ".png")
			continue;
		SCOPED_TRACE(name);
		std::string bytes = read_file(entry.path().string());
		if (name[0] == 'x') {
			if (bytes.size() < PNG_SIGNATURE_SIZE ||
			    !is_png_signature(reinterpret_cast<const unsigned char *>(bytes.data()))) {
				no_signature++;
				continue;
			}
			decoded_png got = decode(bytes);
			EXPECT_EQ(got.outcome, PNG_BAD_DATA) << outcome_name(got.outcome);
			refused += got.outcome == PNG_BAD_DATA;
			continue;
		}
		ASSERT_TRUE(expected.count(name)) << "not in pngsuite-darkness.txt";
		decoded_png got = decode(bytes);
		ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
		std::string shown = std::to_string(got.info.width) + "x" + std::to_string(got.info.height) +
		    " " + hex(got.raster);
		EXPECT_EQ(shown, expected[name]);
		equal += shown == expected[name];
	}
	EXPECT_EQ(equal, 161);
	/* xs1n0g01, xs2n0g01, xs4n0g01, xs7n0g01, xcrn0g04 and xlfn0g04 break the signature. */
	EXPECT_EQ(no_signature, 6);
	EXPECT_EQ(refused, 8);
}

/* A sample for channel c of pixel (x, y) that sweeps the range at every depth, with some near the middle. */
static uint32_t
sweep(int x, int y, int c)
{
	uint32_t h = (uint32_t)(x * 7919 + y * 104729 + c * 31337) * 2654435761u;
	return h >> 8 ^ h >> 20;
}

struct format_case {
	int colour_type, depth;
};

static const format_case formats[] = {
	{ 0, 1 },
	{ 0, 2 },
	{ 0, 4 },
	{ 0, 8 },
	{ 0, 16 },
	{ 2, 8 },
	{ 2, 16 },
	{ 3, 1 },
	{ 3, 2 },
	{ 3, 4 },
	{ 3, 8 },
	{ 4, 8 },
	{ 4, 16 },
	{ 6, 8 },
	{ 6, 16 },
};

/* The palette of the crafted palette pictures: 256 entries across the darkness threshold. */
static uint32_t
palette_colour(uint32_t i)
{
	return (i * 0x9E3779B1u >> 8) & 0xFFFFFF;
}

/* The raster of a crafted picture without tRNS, by the rule over its samples. */
static std::string
rule_raster(const png_picture &picture)
{
	uint64_t m = (1u << picture.bit_depth) - 1;
	uint32_t mask = (uint32_t)m;
	return raster_of([&](int x, int y) {
		if (x >= (int)picture.width || y >= (int)picture.height)
			return false;
		auto s = [&](int c) { return picture.sample(x, y, c) & mask; };
		switch (picture.colour_type) {
		case 0:
			return rule(3 * (uint64_t)s(0), m, m);
		case 2:
			return rule((uint64_t)s(0) + s(1) + s(2), m, m);
		case 3: {
			uint32_t rgb = palette_colour(s(0));
			return rule((rgb >> 16) + (rgb >> 8 & 255) + (rgb & 255), 255, 255);
		}
		case 4:
			return rule(3 * (uint64_t)s(0), s(1), m);
		default:
			return rule((uint64_t)s(0) + s(1) + s(2), s(3), m);
		}
	});
}

static png_picture
sweep_picture(format_case format, uint32_t width, uint32_t height)
{
	png_picture picture;
	picture.width = width;
	picture.height = height;
	picture.colour_type = format.colour_type;
	picture.bit_depth = format.depth;
	picture.sample = sweep;
	if (format.colour_type == 3)
		for (uint32_t i = 0; i < 1u << format.depth; i++)
			picture.palette.push_back(palette_colour(i));
	return picture;
}

/*
 * Every colour type at every depth, plain and interlaced, at full size and
 * at sizes where rows end inside a byte and Adam7's passes are partly empty,
 * each filter alone and all five mixed, over IDAT chunks of a few bytes.
 */
TEST(PngFormats, EveryColourTypeDepthFilterAndInterlacingGivesTheRule)
{
	const uint32_t sizes[][2] = { { 80, 40 }, { 13, 11 }, { 1, 1 }, { 3, 40 }, { 80, 2 } };
	for (format_case format : formats)
		for (auto size : sizes)
			for (int interlace = 0; interlace <= 1; interlace++)
				for (int filter = 0; filter <= 5; filter++) {
					png_picture picture = sweep_picture(format, size[0], size[1]);
					picture.interlace = interlace;
					picture.filter = [filter](int pass, int row) {
						return filter < 5 ? filter : (pass + row) % 5;
					};
					picture.idat_chunks = size[0] == 80 && filter == 5 ? 100 : 2;
					SCOPED_TRACE("colour type " + std::to_string(format.colour_type) +
					    ", depth " + std::to_string(format.depth) + ", " +
					    std::to_string(size[0]) + "x" + std::to_string(size[1]) +
					    ", interlace " + std::to_string(interlace) + ", filter " +
					    (filter < 5 ? std::to_string(filter) : "mixed"));
					decoded_png got = decode(make_png(picture));
					ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
					EXPECT_EQ(got.info.width, size[0]);
					EXPECT_EQ(got.info.height, size[1]);
					ASSERT_EQ(hex(got.raster), hex(rule_raster(picture)));
				}
}
