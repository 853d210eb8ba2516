/* read_palette, decode_pixels and read_picture over pictures made in memory. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp.h"

#include "bmp_builder.h"
#include "frame.h"
#include "support.h"

struct decoded {
	std::string raster;
	int64_t pixel_data;
	bmp_palette palette;
};

/* Decodes a whole picture the way the converter does, from in, which it closes. */
static decoded
decode_stream(FILE *in)
{
	decoded result;
	bmp_headers headers;
	read_bmp_headers(in, &headers);
	/* Whatever the table held before must not show through. */
	memset(&result.palette, 0xFF, sizeof result.palette);
	read_palette(in, &headers, &result.palette);
	result.pixel_data = tell_position(in);
	unsigned char raster[RASTER_SIZE];
	memset(raster, 0xA5, sizeof raster);
	decode_pixels(in, &headers, &result.palette, raster);
	result.raster.assign(reinterpret_cast<char *>(raster), sizeof raster);
	fclose(in);
	return result;
}

/* The same, from bytes in memory. */
static decoded
decode(std::string bytes)
{
	return decode_stream(memory_stream(bytes));
}

/*
 * Expects read_picture, as the programs call it, to take bytes with no
 * refusal and no read error and to give raster. It runs in a child process:
 * a refusal ends the process.
 */
static void
expect_picture(std::string bytes, const std::string &raster)
{
	auto converts = [&]() {
		FILE *in = memory_stream(bytes);
		unsigned char got[RASTER_SIZE];
		read_picture(in, got);
		return std::string(reinterpret_cast<char *>(got), sizeof got) == raster;
	};
	EXPECT_EXIT(exit(converts() ? 0 : 1), testing::ExitedWithCode(0), "");
}

/* Expects read_picture to refuse bytes with a message that pattern matches. */
static void
expect_refusal(std::string bytes, const char *pattern)
{
	auto refuse = [&]() {
		FILE *in = memory_stream(bytes);
		unsigned char raster[RASTER_SIZE];
		read_picture(in, raster);
	};
	EXPECT_EXIT(refuse(), exited_with_failure, pattern);
}

static bool
dark_at(const std::string &raster, int x, int y)
{
	return (raster[(size_t)(y * 10 + x / 8)] & (0x80 >> (x % 8))) != 0;
}

static const std::vector<uint32_t> black_white = { 0x000000, 0xFFFFFF };

TEST(Decode, DarknessIsTheSumOfBlueGreenAndRedAtMost384)
{
	struct {
		uint32_t rgb;
		bool dark;
	} colours[] = { { 0x808080, true }, { 0x818080, false }, { 0x5464C8, true }, { 0x5564C8, false },
		{ 0x0000FF, true }, { 0x00FF00, true }, { 0xFF0000, true }, { 0xFFFF00, false },
		{ 0x00FFFF, false }, { 0x000000, true }, { 0xFFFFFF, false } };
	bmp_picture picture;
	picture.pixel = [&](int x, int) { return colours[x % 11].rgb; };
	std::string raster = decode(make_bmp(picture)).raster;
	for (int y = 0; y < 40; y++)
		for (int x = 0; x < 80; x++)
			ASSERT_EQ(dark_at(raster, x, y), colours[x % 11].dark) << x << "," << y;
}

TEST(Decode, AllWhiteAndAllBlackForEveryBitCount)
{
	for (int bits : { 1, 2, 4, 8, 16, 24, 32 }) {
		SCOPED_TRACE(bits);
		for (bool black : { false, true }) {
			bmp_picture picture;
			picture.bit_count = (uint16_t)bits;
			if (bits <= 8) {
				picture.palette = std::vector<uint32_t>(1u << bits, 0x777777);
				picture.palette[0] = black ? 0x000000 : 0xFFFFFF;
				picture.pixel = [](int, int) { return 0; };
			} else {
				picture.pixel = [=](int, int) { return black ? 0 : 0xFFFFFFFFu; };
			}
			EXPECT_EQ(decode(make_bmp(picture)).raster, std::string(400, black ? '\xFF' : '\0'));
		}
	}
}

TEST(Decode, OneBitRowsFollowThePaletteAndIgnoreTheirPadding)
{
	auto pattern = [](int x, int y) { return (uint32_t)((x * x + y) % 3 == 0); };
	for (bool black_first : { true, false }) {
		bmp_picture picture;
		picture.bit_count = 1;
		picture.palette = black_first ? black_white : std::vector<uint32_t>{ 0xFFFFFF, 0x000000 };
		picture.pixel = pattern;
		picture.padding = 0xA5;
		std::string bmp = make_bmp(picture);
		ASSERT_EQ(bmp.size(), 62u + 40 * 12);

		decoded result = decode(bmp);
		EXPECT_EQ(result.pixel_data, 62);
		for (int r = 0; r < 40; r++) {
			std::string stored = bmp.substr((size_t)(62 + (39 - r) * 12), 10);
			for (char &c : stored)
				c = black_first ? (char)~c : c;
			EXPECT_EQ(result.raster.substr((size_t)(r * 10), 10), stored) << "row " << r;
		}
	}
}

TEST(Decode, FirstStoredRowIsTheBottomRowAndEdgesLandOnTheirBits)
{
	bmp_picture picture;
	picture.bit_count = 1;
	picture.palette = black_white;
	/* Dark: (0, 0) and (79, 39) only; y counts from the top. */
	picture.pixel = [](int x, int y) { return (uint32_t) !((x == 0 && y == 0) || (x == 79 && y == 39)); };
	std::string raster = decode(make_bmp(picture)).raster;
	std::string expected(400, '\0');
	expected[0] = '\x80';
	expected[399] = '\x01';
	EXPECT_EQ(raster, expected);
}

TEST(Decode, PaletteIndicesOfTwoFourAndEightBits)
{
	{
		/* 4 bits: stored byte 0x1F, entry 1 black, entry 15 white. */
		bmp_picture picture;
		picture.bit_count = 4;
		picture.palette = std::vector<uint32_t>(16, 0xFFFFFF);
		picture.palette[1] = 0x000000;
		picture.pixel = [](int x, int) { return x % 2 == 0 ? 1u : 15u; };
		std::string raster = decode(make_bmp(picture)).raster;
		EXPECT_EQ(raster.substr(0, 10), std::string(10, '\xAA'));
	}
	{
		/* 2 bits: stored byte 0x1B is indices 0, 1, 2, 3. */
		bmp_picture picture;
		picture.bit_count = 2;
		picture.palette = { 0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF };
		picture.pixel = [](int x, int) { return (uint32_t)(x % 4); };
		std::string bmp = make_bmp(picture);
		EXPECT_EQ((unsigned char)bmp[70], 0x1B);
		EXPECT_EQ(decode(bmp).raster.substr(0, 10), std::string(10, '\xCC'));
	}
	{
		/* 8 bits, grey palette: indices 0 to 128 dark. */
		bmp_picture picture;
		picture.bit_count = 8;
		for (uint32_t i = 0; i < 256; i++)
			picture.palette.push_back(i * 0x010101);
		picture.pixel = [](int x, int y) { return (uint32_t)(y * 80 + x) % 256; };
		decoded result = decode(make_bmp(picture));
		EXPECT_EQ(result.pixel_data, 1078);
		for (int y = 0; y < 40; y++)
			for (int x = 0; x < 80; x++)
				ASSERT_EQ(dark_at(result.raster, x, y), (y * 80 + x) % 256 <= 128);
	}
}

TEST(Decode, PixelDataPositionComesFromBfOffBits)
{
	auto pattern = [](int x, int y) { return (x + y) % 5 ? 0xFFFFFFu : 0u; };
	bmp_picture plain;
	plain.pixel = pattern;
	const std::string expected = decode(make_bmp(plain)).raster;

	/*
	 * Past the end of the file, the pixels are all read as palette entries
	 * and the picture is light, with no error; taken as 16 or 24 bits, the
	 * two offsets would be 54.
	 */
	const size_t file_size = 54 + 40 * 240;
	struct {
		int64_t off_bits;
		size_t entries_before_pixels;
		int64_t pixel_data;
		bool light;
	} cases[] = { { 54, 0, 54, false }, { 56, 0, 54, false }, { 58, 1, 58, false }, { 57, 0, 54, false },
		{ 0x00010036, 0, file_size, true }, { 0x01000036, 0, file_size, true } };
	for (const auto &c : cases) {
		SCOPED_TRACE("bfOffBits " + std::to_string(c.off_bits));
		bmp_picture picture = plain;
		picture.palette = std::vector<uint32_t>(c.entries_before_pixels, 0);
		picture.off_bits = c.off_bits;
		std::string bmp = make_bmp(picture);
		ASSERT_EQ(bmp.size(), file_size + 4 * c.entries_before_pixels);
		decoded result = decode(bmp);
		EXPECT_EQ(result.pixel_data, c.pixel_data);
		EXPECT_EQ(result.raster, c.light ? std::string(400, '\0') : expected);
		expect_picture(bmp, result.raster);
	}

	/* A 124-byte header: its last 84 bytes are read as 21 entries, never looked up. */
	bmp_picture long_header = plain;
	long_header.info_size = 124;
	decoded result = decode(make_bmp(long_header));
	EXPECT_EQ(result.pixel_data, 138);
	EXPECT_EQ(result.raster, expected);
}

/*
 * Header fields are taken at their whole width: taken by their low bytes
 * alone, each of these pictures would be refused or taken the other way.
 */
TEST(DecodeDeathTest, HeaderFieldsAreTakenAtTheirWholeWidth)
{
	auto dark = [](int x, int y) { return (x + 2 * y) % 5 == 0; };
	bmp_picture picture;
	picture.pixel = [&](int x, int y) { return dark(x, y) ? 0u : 0xFFFFFFu; };
	const std::string bmp = make_bmp(picture);
	const char *size_error = "BMP Size Error!\\(BMP Size 80x40 Fixed\\)";
	struct {
		const char *what;
		size_t offset;
		uint32_t value;
		int size;
		const char *message; /* a pattern of the refusal, or NULL where the picture converts */
	} cases[] = {
		{ "width 0x01000050", 18, 0x01000050, 4, size_error },
		{ "height 0x01000028", 22, 0x01000028, 4, size_error },
		{ "bit count 0x0118", 28, 0x0118, 2, "Bmp Data Error!" },
		{ "24 bits, compression 0x01000004", 30, 0x01000004, 4, NULL },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		std::string changed = bmp;
		put_le(changed, c.offset, c.value, c.size);
		if (c.message == NULL)
			expect_picture(changed, raster_of(dark));
		else
			expect_refusal(changed, c.message);
	}
}

TEST(Decode, ClrUsedAndDeclaredCompressionChangeNothingForPaletteRows)
{
	bmp_picture picture;
	picture.bit_count = 4;
	picture.palette = std::vector<uint32_t>(16, 0xFFFFFF);
	picture.palette[9] = 0x101010;
	picture.pixel = [](int x, int y) { return (x * y) % 7 == 0 ? 9u : 3u; };
	const std::string expected = raster_of([](int x, int y) { return (x * y) % 7 == 0; });
	EXPECT_EQ(decode(make_bmp(picture)).raster, expected);

	std::string bmp = make_bmp(picture);
	put_le(bmp, 14 + 32, 2, 4); /* biClrUsed */
	put_le(bmp, 14 + 16, 7, 4); /* biCompression */
	EXPECT_EQ(decode(bmp).raster, expected);
}

TEST(Decode, PaletteTableIsClearedAndHoldsTheFirst256Entries)
{
	/* Two entries, both white: any other index finds a black slot. */
	bmp_picture few;
	few.bit_count = 8;
	few.palette = { 0xFFFFFF, 0xFFFFFF };
	few.pixel = [](int x, int) { return x < 40 ? (uint32_t)(x % 2) : 5u; };
	EXPECT_EQ(decode(make_bmp(few)).raster, raster_of([](int x, int) { return x >= 40; }));

	/* 300 entries: the first 256 fill the table, the rest are read past. */
	bmp_picture many;
	many.bit_count = 8;
	for (uint32_t i = 0; i < 300; i++)
		many.palette.push_back(i < 256 ? i * 0x010101 : 0x000000);
	many.pixel = [](int x, int) { return (uint32_t)(200 + x % 50); };
	decoded result = decode(make_bmp(many));
	EXPECT_EQ(result.pixel_data, 54 + 300 * 4);
	EXPECT_EQ(result.palette.slot[255].red, 255);
	EXPECT_EQ(result.raster, std::string(400, '\0'));
}

/* Red, green and blue masks as the first of count entries, the rest all bits set. */
static std::vector<uint32_t>
entries_after_masks(uint32_t red, uint32_t green, uint32_t blue, size_t count)
{
	std::vector<uint32_t> entries(count, 0xFFFFFFFF);
	entries[0] = red;
	entries[1] = green;
	entries[2] = blue;
	return entries;
}

TEST(Decode, SixteenAndThirtyTwoBitPixelsByTheirMasks)
{
	struct {
		const char *what;
		uint16_t bits;
		uint32_t compression;
		std::vector<uint32_t> masks; /* red, green, blue, as the first entries */
		uint32_t light;		     /* a pixel just above the threshold */
		uint32_t dark;		     /* one just below it */
	} cases[] = {			     /* 5 bits scale by rounding: 16 -> 132, 15 -> 123. */
		{ "16 bits 5-5-5", 16, 0, {}, 16 << 10 | 16 << 5 | 16, 15 << 10 | 15 << 5 | 15 },
		{ "16 bits 5-6-5", 16, 3, { 0xF800, 0x07E0, 0x001F }, 16 << 11 | 32 << 5 | 16,
		    15 << 11 | 31 << 5 | 15 },
		{ "16 bits, alpha bitfields", 16, 6, { 0x0F00, 0x00F0, 0x000F, 0xF000 }, 0xF888, 0x0777 },
		{ "32 bits, alpha ignored", 32, 0, {}, 0x00818080, 0xFF808080 },
		{ "32 bits 10-10-10 keep their top 8 bits", 32, 3, { 0x3FF00000, 0x000FFC00, 0x000003FF },
		    0x81u << 22 | 0x80u << 12 | 0x80u << 2, 0x80u << 22 | 0x80u << 12 | 0x80u << 2 | 0x3 },
		{ "a zero mask gives 0", 32, 3, { 0, 0x0000FF00, 0x000000FF }, 0x00FFFF, 0xFF00FF00 },
		/* Rounded, 3, 22, 22 give 25 + 181 + 181 = 387; cut, 24 + 180 + 180 = 384. */
		{ "5-5-5 channels are rounded, not cut", 16, 0, {}, 3 << 10 | 22 << 5 | 22, 0 },
		{ "a 257th entry leaves the masks alone", 16, 3,
		    entries_after_masks(0xF800, 0x07E0, 0x001F, 257), 16 << 11 | 32 << 5 | 16,
		    15 << 11 | 31 << 5 | 15 },
		/* Green 38 and blue 28 scale to 154 + 230; green 32 and blue 31 to 130 + 255. */
		{ "5-6-5 at the threshold", 16, 3, { 0xF800, 0x07E0, 0x001F }, 0x041F, 0x04DC },
		/* Red 31 and blue 16 scale to 255 + 132 = 387; blue 15 to 123. */
		{ "5-5-5 red and blue", 16, 0, {}, 0x7C10, 0x7C0F },
		{ "a zero red mask beside green and blue", 32, 3, { 0, 0xFF00, 0xFF }, 0x0000C0C1,
		    0x0000C0C0 },
		{ "9-bit channels keep their top 8 bits", 32, 3, { 0x7FC0000, 0x3FE00, 0x1FF },
		    258u << 18 | 256u << 9 | 256u, 256u << 18 | 256u << 9 | 256u },
		/* 65 scales to 131, 63 to 126. */
		{ "7-bit channels are scaled up", 32, 3, { 0x1FC000, 0x3F80, 0x7F },
		    65u << 14 | 65u << 7 | 65u, 63u << 14 | 63u << 7 | 63u },
		{ "a mask above a 16-bit pixel's bits gives 0", 16, 3, { 0x10000, 0xFF00, 0xFF }, 0xC0C1,
		    0x8080 },
		/* Red 31 and green 16 give 255 + 132 = 387; green 16 and blue 30, 132 + 247 = 379. */
		{ "5-5-5 green, its top bit beside red's", 16, 0, {}, 0x7E00, 0x021E },
		/* Red 30 and green 17 give 247 + 140 = 387; the top bit is no part of red. */
		{ "5-5-5 green's low bit, and the top bit unused", 16, 0, {}, 0x7A20, 0x8000 | 0x3DEF },
		/* Blue and green 23 and red 1 give 189 + 189 + 8 = 386: light by 2. */
		{ "5-5-5 sum of 386, blue and green high", 16, 0, {}, 0x06F7, 0 },
		/* Blue 1, green 15 and red 31 give 8 + 123 + 255 = 386: blue's low bit counts. */
		{ "5-5-5 sum of 386, blue's low bit", 16, 0, {}, 0x7DE1, 0 },
		/* A 1-bit channel's 1 is 255, so that two of them are light. */
		{ "1-bit masks", 16, 3, { 4, 2, 1 }, 7, 4 }
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		bmp_picture picture;
		picture.bit_count = c.bits;
		picture.compression = c.compression;
		picture.palette = c.masks;
		picture.pixel = [&](int x, int) { return x % 3 ? c.light : c.dark; };
		EXPECT_EQ(decode(make_bmp(picture)).raster, raster_of([](int x, int) { return x % 3 == 0; }));
	}
}

/* Masks and palette slots that the file does not fill are 0, so every pixel is dark. */
TEST(Decode, MasksAndSlotsTheFileDoesNotFillAreZero)
{
	/*
	 * The gap holds the red mask alone; a green or blue mask read from the
	 * pixels would make them light.
	 */
	bmp_picture red_mask_only;
	red_mask_only.bit_count = 32;
	red_mask_only.compression = 3;
	red_mask_only.palette = { 0x00FF0000 };
	red_mask_only.pixel = [](int, int) { return 0x01FF0000u; };

	/* A header said to be 16 MiB long: its tail takes in every entry of the white palette. */
	bmp_picture long_header;
	long_header.bit_count = 8;
	long_header.palette = std::vector<uint32_t>(256, 0xFFFFFF);
	long_header.pixel = [](int x, int) { return (uint32_t)x; };
	std::string long_header_bmp = make_bmp(long_header);
	put_le(long_header_bmp, 14, 0x01000028, 4);

	std::string red_mask_bmp = make_bmp(red_mask_only);
	ASSERT_EQ((unsigned char)red_mask_bmp[10], 58);
	for (const std::string &bmp : { red_mask_bmp, long_header_bmp })
		EXPECT_EQ(decode(bmp).raster, std::string(400, '\xFF'));
}

TEST(Decode, BytesMissingFromTheFileAreLightPixels)
{
	using raster_rule = std::function<bool(int, int)>;
	bmp_picture colour;
	colour.pixel = [](int, int) { return 0x000000u; };
	bmp_picture one_bit;
	one_bit.bit_count = 1;
	one_bit.palette = { 0x000000, 0x000000 };
	one_bit.pixel = [](int, int) { return 0u; };
	bmp_picture eight_bits;
	eight_bits.bit_count = 8;
	eight_bits.palette = std::vector<uint32_t>(256, 0x000000);
	eight_bits.pixel = [](int, int) { return 0u; };
	bmp_picture thirty_two_bits;
	thirty_two_bits.bit_count = 32;
	thirty_two_bits.pixel = [](int, int) { return 0u; };
	bmp_picture white;
	/* Bottom row white, the rest black. */
	bmp_picture white_bottom;
	white_bottom.pixel = [](int, int y) { return y == 39 ? 0xFFFFFFu : 0u; };
	struct {
		const char *what;
		std::string bmp; /* all dark */
		size_t cut;
		raster_rule dark;
	} cases[] = {
		{ "24 bits, in the middle of pixel 10 of stored row 30 (raster row 9)", make_bmp(colour),
		    54 + 30 * 240 + 31, [](int x, int y) { return y > 9 || (y == 9 && x < 10); } },
		{ "1 bit, a byte into stored row 5", make_bmp(one_bit), 62 + 5 * 12 + 1,
		    [](int x, int y) { return y > 34 || (y == 34 && x < 8); } },
		{ "inside the palette: no pixel is in the file", make_bmp(eight_bits), 600,
		    [](int, int) { return false; } },
		{ "1 bit, 10 bytes into stored row 5: its pixels whole, its padding missing",
		    make_bmp(one_bit), 62 + 5 * 12 + 10, [](int, int y) { return y >= 34; } },
		{ "32 bits, 200 bytes into the top row", make_bmp(thirty_two_bits), 54 + 39 * 320 + 200,
		    [](int x, int y) { return y > 0 || x < 50; } },
		{ "24 bits white, 22 bytes into the bottom row: the rest of it is no dark pixel",
		    make_bmp(white), 54 + 22, [](int, int) { return false; } },
		{ "24 bits, 120 bytes into stored row 5, from its own bytes", make_bmp(white_bottom),
		    54 + 5 * 240 + 120,
		    [](int x, int y) { return (y >= 35 && y < 39) || (y == 34 && x < 40); } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(decode(c.bmp.substr(0, c.cut)).raster, raster_of(c.dark));
	}
}

TEST(Decode, PaletteStandsAfterALongerInformationHeader)
{
	/* 8 bits with a 124-byte header: its tail is read but fills no slot. */
	bmp_picture picture;
	picture.bit_count = 8;
	picture.info_size = 124;
	picture.palette = std::vector<uint32_t>(256, 0xFFFFFF);
	picture.palette[7] = 0x000000;
	picture.pixel = [](int x, int y) { return x == y ? 7u : 1u; };
	decoded result = decode(make_bmp(picture));
	EXPECT_EQ(result.pixel_data, 14 + 124 + 1024);
	EXPECT_EQ(result.raster, raster_of([](int x, int y) { return x == y; }));
	EXPECT_EQ(result.palette.slot[7].red, 0);
	EXPECT_EQ(result.palette.slot[8].red, 255);

	/* 16 bits with bitfields inside a 124-byte header, at offsets 54 to 65. */
	bmp_picture masked;
	masked.bit_count = 16;
	masked.compression = 3;
	masked.info_size = 124;
	masked.pixel = [](int x, int) { return x % 2 ? 0xF800u : 0xFFFFu; };
	std::string bmp = make_bmp(masked);
	put_le(bmp, 54, 0xF800, 4);
	put_le(bmp, 58, 0x07E0, 4);
	put_le(bmp, 62, 0x001F, 4);
	EXPECT_EQ(decode(bmp).raster, raster_of([](int x, int) { return x % 2 == 1; }));
}

/*
 * Run-length compressed pictures, from streams written out by hand. The
 * palette makes index 1 (and 0x11 in RLE8) dark and every other index light.
 */
static std::string
run_length_bmp(uint16_t bits, const std::string &stream)
{
	bmp_picture picture;
	picture.bit_count = bits;
	picture.compression = bits == 8 ? 1 : 2;
	picture.palette = std::vector<uint32_t>(1u << bits, 0xFFFFFF);
	picture.palette[1] = 0x000000;
	if (bits == 8)
		picture.palette[0x11] = 0x000000;
	picture.pixel_bytes = stream;
	return make_bmp(picture);
}

static decoded
decode_run_length(uint16_t bits, const std::string &stream)
{
	return decode(run_length_bmp(bits, stream));
}

static std::string
bytes(std::initializer_list<int> values)
{
	std::string result;
	for (int v : values)
		result += (char)v;
	return result;
}

TEST(Decode, RunLengthStreamsOfEightAndFourBits)
{
	using raster_rule = std::function<bool(int, int)>;
	struct {
		const char *what;
		uint16_t bits;
		std::string stream;
		raster_rule dark; /* y counted from the top */
	} cases[] = { { "RLE8 runs, end of row, end of picture", 8,
			  bytes({ 3, 1, 2, 0, 5, 1, 0, 0, 80, 1, 0, 0, 2, 1, 0, 1 }),
			  [](int x, int y) {
				  return (y == 39 && (x < 3 || (x >= 5 && x < 10))) || y == 38 ||
				      (y == 37 && x < 2);
			  } },
		{ "RLE8 literal of odd length is padded", 8, bytes({ 0, 5, 1, 0, 1, 0, 1, 0x99, 2, 1, 0, 1 }),
		    [](int x, int y) {
			    return y == 39 && (x == 0 || x == 2 || x == 4 || x == 5 || x == 6);
		    } },
		{ "RLE8 literal of even length", 8, bytes({ 0, 4, 1, 1, 0, 1, 1, 1, 0, 1 }),
		    [](int x, int y) { return y == 39 && (x <= 1 || x == 3 || x == 4); } },
		{ "RLE8 move right and up", 8, bytes({ 1, 1, 0, 2, 10, 3, 2, 1, 0, 1 }),
		    [](int x, int y) { return (y == 39 && x == 0) || (y == 36 && (x == 11 || x == 12)); } },
		{ "RLE4 runs alternate high and low", 4, bytes({ 5, 0x10, 4, 0x01, 0, 1 }),
		    [](int x, int y) {
			    return y == 39 && (x == 0 || x == 2 || x == 4 || x == 6 || x == 8);
		    } },
		{ "RLE4 literal of three pixels is padded", 4, bytes({ 0, 3, 0x11, 0x00, 2, 0x11, 0, 1 }),
		    [](int x, int y) { return y == 39 && (x <= 1 || x == 3 || x == 4); } },
		{ "RLE4 literal of five pixels", 4, bytes({ 0, 5, 0x10, 0x01, 0x10, 0, 1, 0x10, 0, 1 }),
		    [](int x, int y) { return y == 39 && (x == 0 || x == 3 || x == 4 || x == 5); } } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(decode_run_length(c.bits, c.stream).raster, raster_of(c.dark));
	}
}

TEST(Decode, MalformedRunLengthStreamsEndWithARaster)
{
	using raster_rule = std::function<bool(int, int)>;
	std::string long_runs;
	for (int i = 0; i < 40; i++)
		long_runs += bytes({ 255, 1, 255, 1 });
	struct {
		const char *what;
		uint16_t bits;
		std::string stream;
		raster_rule dark;
	} cases[] = { { "a run past the right edge is clipped, not wrapped", 8,
			  bytes({ 255, 1, 255, 1, 0, 0, 3, 1, 0, 1 }),
			  [](int x, int y) { return y == 39 || (y == 38 && x < 3); } },
		{ "runs without an end of row stay in their row", 8, long_runs,
		    [](int, int y) { return y == 39; } },
		{ "a literal past the right edge", 4,
		    bytes({ 78, 0x00, 0, 6, 0x11, 0x11, 0x11, 0x00, 0, 0, 1, 0x10, 0, 1 }),
		    [](int x, int y) { return (y == 39 && x >= 78) || (y == 38 && x == 0); } },
		{ "a move past the right edge", 8, bytes({ 0, 2, 200, 1, 1, 1, 0, 0, 1, 1, 0, 1 }),
		    [](int x, int y) { return y == 37 && x == 0; } },
		{ "a move past the top", 8, bytes({ 1, 1, 0, 2, 5, 60, 1, 1, 0, 1 }),
		    [](int x, int y) { return y == 39 && x == 0; } },
		{ "a stream without end markers", 8, bytes({ 2, 1, 0, 0, 2, 1 }),
		    [](int x, int y) { return (y == 39 || y == 38) && x < 2; } },
		{ "a file cut inside a literal", 8, bytes({ 1, 1, 0, 9, 1, 1 }),
		    [](int x, int y) { return y == 39 && x < 3; } },
		{ "a file cut inside a move", 8, bytes({ 1, 1, 0, 2, 5 }),
		    [](int x, int y) { return y == 39 && x == 0; } },
		{ "an early end of picture", 8, bytes({ 0, 1, 80, 1 }), [](int, int) { return false; } },
		{ "bytes after the end of picture", 8, bytes({ 0, 1, 0, 0, 80, 1 }),
		    [](int, int) { return false; } },
		{ "a file cut right after a count", 8, bytes({ 5 }), [](int, int) { return false; } },
		{ "a move over rows", 8, bytes({ 1, 1, 0, 2, 3, 2, 1, 1, 0, 0, 1, 1, 0, 1 }),
		    [](int x, int y) {
			    return (y == 39 && x == 0) || (y == 37 && x == 4) || (y == 36 && x == 0);
		    } } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(decode_run_length(c.bits, c.stream).raster, raster_of(c.dark));
	}
}

/*
 * A stream padded with moves that change nothing, in its first stored row, read
 * from a stream that cannot be positioned: the picture is decoded in one pass,
 * which takes at most one buffer more than the file holds.
 */
TEST(Decode, RunLengthRowsCostOnePassOverTheStream)
{
	SKIP_WITHOUT_POSIX("A stream that counts what it delivers (fopencookie)");
	std::string stream;
	for (int i = 0; i < 50000; i++)
		stream += bytes({ 0, 2, 0, 0 });
	for (int y = 0; y < 40; y++)
		stream += bytes({ 1, 1, 0, 0 });
	stream += bytes({ 0, 1 });

	const std::string bmp = run_length_bmp(8, stream);
	EXPECT_EQ(decode_stream(test_stream(bmp, 0, false)).raster,
	    raster_of([](int x, int) { return x == 0; }));
	EXPECT_LE(test_stream_delivered(), bmp.size() + BUFSIZ);
}
