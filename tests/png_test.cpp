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
	// The same pattern in info makes a field that decode_png leaves unset show up as a run of 0xA5
	// bytes instead of a plausible number.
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
	// Without a default a compiler can warn when an outcome is added and not named here; the
	// question mark is for a value outside the enum.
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
	// Blends the pixel onto white and compares without dividing: both sides are scaled by m
	// squared, so the test is exact. For an opaque 8-bit pixel summing to 384 both sides are
	// 24969600, dark; at 385 the left side is larger, light. With alpha 0 the left side is 765 m
	// m, light whatever the colour. alpha must not exceed m, or m - alpha wraps. At 16 bits the
	// products stay far below the limit of 64 bits.
	return 255 * (alpha * sum + 3 * m * (m - alpha)) <= 384 * m * m;
}

/* Hex digits of bytes, as the expectations file writes a raster. */
static std::string
hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;
	for (char c : bytes) {
		// A plain char may be signed, and a negative one would index before digits.
		unsigned char byte = (unsigned char)c;
		out += digits[byte >> 4];
		out += digits[byte & 15];
	}
	return out;
}

TEST(PngSuite, EveryValidFileGivesTheRuleAndEveryBrokenOneIsRefused)
{
	const std::filesystem::path suite = PNGSUITE_DIR;
	SKIP_WITHOUT_SUITE(suite, PNGSUITE_REQUIRED, "PNG", "-DPELMORA_PNGSUITE=PATH names its folder");
	// Name to width, height and hex raster in one string, so a single comparison covers size and
	// pixels.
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
			// The signature is tested before decode_png is called, so a file that breaks it is
			// counted here and does not reach the decoder.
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
		// Stops before expected[name] below, which would insert an empty entry for an unknown
		// name.
		ASSERT_TRUE(expected.count(name)) << "not in pngsuite-darkness.txt";
		decoded_png got = decode(bytes);
		ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
		std::string shown = std::to_string(got.info.width) + "x" + std::to_string(got.info.height) +
		    " " + hex(got.raster);
		EXPECT_EQ(shown, expected[name]);
		equal += shown == expected[name];
	}
	// The counts catch a folder with files missing, which the loop alone would pass: 161 valid, 6
	// without a signature and 8 refused by the decoder.
	EXPECT_EQ(equal, 161);
	/* xs1n0g01, xs2n0g01, xs4n0g01, xs7n0g01, xcrn0g04 and xlfn0g04 break the signature. */
	EXPECT_EQ(no_signature, 6);
	EXPECT_EQ(refused, 8);
}

/* A sample for channel c of pixel (x, y) that sweeps the range at every depth, with some near the middle. */
static uint32_t
sweep(int x, int y, int c)
{
	// Unsigned arithmetic wraps, which scatters neighbouring pixels. Samples are masked to their
	// low bits, so both shifts bring the product's better mixed high bits down to where even a
	// 1-bit mask sees them.
	uint32_t h = (uint32_t)(x * 7919 + y * 104729 + c * 31337) * 2654435761u;
	return h >> 8 ^ h >> 20;
}

struct format_case {
	int colour_type, depth;
};

// The fifteen pairs of colour type and bit depth that the PNG standard allows.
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
	// The product wraps at 32 bits and its top 24 bits are the colour. Entry 0 is black; entry 1
	// is 0x9E3779, summing to 158 + 55 + 121 = 334, dark; entry 2 is 0x3C6EF3, summing to 413,
	// light.
	return (i * 0x9E3779B1u >> 8) & 0xFFFFFF;
}

/* The raster of a crafted picture without tRNS, by the rule over its samples. */
static std::string
rule_raster(const png_picture &picture)
{
	// The largest sample doubles as the mask: 4 bits give 15. sample returns unmasked values, so
	// they are cut here just as png_scanlines cuts them.
	uint64_t m = (1u << picture.bit_depth) - 1;
	uint32_t mask = (uint32_t)m;
	return raster_of([&](int x, int y) {
		// The raster covers 80 x 40 whatever the picture's size; the rest of it is light.
		if (x >= (int)picture.width || y >= (int)picture.height)
			return false;
		auto s = [&](int c) { return picture.sample(x, y, c) & mask; };
		switch (picture.colour_type) {
		case 0:
			// Grey stands for equal R, G and B, hence the factor 3, and m as alpha makes it
			// opaque.
			return rule(3 * (uint64_t)s(0), m, m);
		case 2:
			return rule((uint64_t)s(0) + s(1) + s(2), m, m);
		case 3: {
			// Palette colours have 8 bits a channel whatever the index depth, so the limit is 255
			// and not m. They are taken from palette_colour and not from picture.palette, so the
			// result is right only while the picture keeps the palette sweep_picture gave it.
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
	// Fills every index the depth can express, 16 at 4 bits, so that no sweep sample falls past
	// the palette.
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
	// At 1 bit, 13 pixels end 5 bits into a second byte. Of Adam7's passes, 1 x 1 fills only the
	// first, 3 columns leave out the second, which starts at column 4, and 2 rows leave out the
	// third and fifth, which start at rows 4 and 2.
	const uint32_t sizes[][2] = { { 80, 40 }, { 13, 11 }, { 1, 1 }, { 3, 40 }, { 80, 2 } };
	for (format_case format : formats)
		for (auto size : sizes)
			for (int interlace = 0; interlace <= 1; interlace++)
				for (int filter = 0; filter <= 5; filter++) {
					png_picture picture = sweep_picture(format, size[0], size[1]);
					picture.interlace = interlace;
					picture.filter = [filter](int pass, int row) {
						// Mixed rows go by pass and row, so neighbours differ: pass 1 starts with
						// filter 1, then 2, 3, 4, 0.
						return filter < 5 ? filter : (pass + row) % 5;
					};
					// A hundred chunks leave a few bytes in each, so inflation has to resume
					// across many boundaries, also inside a row.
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
					// The expected raster comes straight from the samples and not through the
					// scanlines, so a slip in packing, filtering or pass order on either side
					// shows.
					ASSERT_EQ(hex(got.raster), hex(rule_raster(picture)));
				}
}

/* One pixel and the darkness the rule gives it. */
struct pixel_case {
	const char *what;
	int colour_type, depth;
	std::vector<uint32_t> samples;
	bool dark;
	std::string trns = "";
	std::vector<uint32_t> palette = {};
};

/* The rule's boundaries on each side, at each kind of sample, with and without alpha and tRNS. */
TEST(PngDarkness, EachSideOfTheRulesBoundaries)
{
	const uint32_t v = 257; /* a 16-bit sample of v * 257 is the 8-bit v */
	const std::vector<uint32_t> black_white = { 0x000000, 0xFFFFFF };
	// Many cases come in pairs around the limit. For 8 bits the rule divides down to A (R + G + B)
	// + 765 (255 - A) <= 97920: at alpha 128 a sum of 5 gives 640 + 97155 = 97795, dark, and 6
	// gives 768 + 97155 = 97923, light. A colour that matches tRNS is fully clear and so shows as
	// white.
	const pixel_case cases[] = {
		{ "opaque RGB summing to 384", 2, 8, { 128, 128, 128 }, true },
		{ "opaque RGB summing to 385", 2, 8, { 128, 128, 129 }, false },
		{ "16-bit RGB as 128, 128, 128", 2, 16, { 128 * v, 128 * v, 128 * v }, true },
		{ "16-bit RGB as 128, 128, 129", 2, 16, { 128 * v, 128 * v, 129 * v }, false },
		{ "16-bit RGB one above 128, 128, 128", 2, 16, { 128 * v, 128 * v, 128 * v + 1 }, false },
		{ "grey 128", 0, 8, { 128 }, true },
		{ "grey 129", 0, 8, { 129 }, false },
		{ "16-bit grey as 128", 0, 16, { 128 * v }, true },
		{ "16-bit grey one above 128", 0, 16, { 128 * v + 1 }, false },
		{ "1-bit grey 0", 0, 1, { 0 }, true },
		{ "1-bit grey 1", 0, 1, { 1 }, false },
		{ "2-bit grey 1 of 3", 0, 2, { 1 }, true },
		{ "2-bit grey 2 of 3", 0, 2, { 2 }, false },
		{ "4-bit grey 7 of 15", 0, 4, { 7 }, true },
		{ "4-bit grey 8 of 15", 0, 4, { 8 }, false },
		/* On white, black at alpha 127 is 3 * 128 exactly; at 126 a little lighter. */
		{ "black at alpha 127", 6, 8, { 0, 0, 0, 127 }, true },
		{ "black at alpha 126", 6, 8, { 0, 0, 0, 126 }, false },
		{ "half-clear, summing to 5", 6, 8, { 5, 0, 0, 128 }, true },
		{ "half-clear, summing to 6", 6, 8, { 2, 2, 2, 128 }, false },
		{ "fully clear black", 6, 8, { 0, 0, 0, 0 }, false },
		{ "opaque RGBA summing to 384", 6, 8, { 128, 128, 128, 255 }, true },
		{ "16-bit black at alpha as 127", 6, 16, { 0, 0, 0, 127 * v }, true },
		{ "16-bit black just under alpha as 127", 6, 16, { 0, 0, 0, 127 * v - 1 }, false },
		{ "16-bit half-clear as summing to 5", 6, 16, { 5 * v, 0, 0, 128 * v }, true },
		{ "16-bit half-clear as summing to 6", 6, 16, { 2 * v, 2 * v, 2 * v, 128 * v }, false },
		{ "grey black at alpha 127", 4, 8, { 0, 127 }, true },
		{ "grey black at alpha 126", 4, 8, { 0, 126 }, false },
		{ "16-bit grey black at alpha as 127", 4, 16, { 0, 127 * v }, true },
		{ "16-bit grey black at alpha as 126", 4, 16, { 0, 126 * v }, false },
		{ "grey matching tRNS", 0, 8, { 0 }, false, std::string("\0\0", 2) },
		{ "grey not matching tRNS", 0, 8, { 0 }, true, std::string("\0\1", 2) },
		{ "2-bit grey matching tRNS", 0, 2, { 0 }, false, std::string("\0\0", 2) },
		{ "16-bit grey matching tRNS", 0, 16, { 0 }, false, std::string("\0\0", 2) },
		{ "16-bit grey not matching tRNS in its high byte", 0, 16, { 0 }, true,
		    std::string("\1\0", 2) },
		{ "RGB matching tRNS", 2, 8, { 0, 0, 0 }, false, std::string(6, '\0') },
		{ "RGB not matching tRNS in blue", 2, 8, { 0, 0, 0 }, true, std::string("\0\0\0\0\0\1", 6) },
		{ "16-bit RGB matching tRNS", 2, 16, { 0, 0, 0 }, false, std::string(6, '\0') },
		{ "16-bit RGB not matching tRNS in red", 2, 16, { 0, 0, 0 }, true,
		    std::string("\0\1\0\0\0\0", 6) },
		{ "palette black", 3, 8, { 0 }, true, "", black_white },
		{ "palette white", 3, 8, { 1 }, false, "", black_white },
		{ "palette black at alpha 127", 3, 8, { 0 }, true, "\x7F", black_white },
		{ "palette black at alpha 126", 3, 4, { 0 }, false, "\x7E", black_white },
		{ "palette black past the tRNS entries", 3, 2, { 1 }, true, "\x00", { 0x000000, 0x000000 } },
		{ "palette summing to 384", 3, 2, { 1 }, true, "", { 0x000000, 0x808080 } },
		{ "palette summing to 385", 3, 2, { 1 }, false, "", { 0x000000, 0x808081 } },
	};
	for (const pixel_case &c : cases) {
		SCOPED_TRACE(c.what);
		png_picture picture;
		// In a 3 x 2 picture the pixel at (1, 1) has neighbours to the left and above, so a sample
		// read from the wrong place meets a light one.
		picture.width = 3;
		picture.height = 2;
		picture.colour_type = c.colour_type;
		picture.bit_depth = c.depth;
		/* The pixel at (1, 1) among light ones: white, or an opaque white entry after the palette. */
		const std::vector<uint32_t> samples = c.samples;
		// The appended white entry gets the index after the last one given, 2 for two colours. In
		// other types 0xFFFF is masked to the highest sample, which also makes alpha opaque.
		const uint32_t light = c.colour_type == 3 ? (uint32_t)c.palette.size() : 0xFFFFu;
		picture.sample = [samples, light](int x, int y, int channel) {
			return x == 1 && y == 1 ? samples[(size_t)channel] : light;
		};
		picture.palette = c.palette;
		if (c.colour_type == 3)
			picture.palette.push_back(0xFFFFFF);
		picture.trns = c.trns;
		decoded_png got = decode(make_png(picture));
		ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
		EXPECT_EQ(hex(got.raster),
		    hex(raster_of([&](int x, int y) { return c.dark && x == 1 && y == 1; })));
	}
}

/* The picture the refusals and variants start from: 80 x 40, a 4-bit palette of 16 colours, with tRNS. */
static png_picture
palette_picture()
{
	png_picture picture = sweep_picture({ 3, 4 }, 80, 40);
	// All 16 entries are opaque, so tRNS is there to be broken or moved without changing a pixel.
	picture.trns = std::string(16, '\xFF');
	return picture;
}

static size_t
chunk_index(const std::vector<png_chunk> &chunks, const std::string &type)
{
	for (size_t i = 0; i < chunks.size(); i++)
		if (chunks[i].type == type)
			return i;
	ADD_FAILURE() << "no " << type;
	return 0;
}

/* A file from the palette picture: the picture edited, then its chunks, then its bytes, each where given. */
struct variant {
	const char *what;
	std::function<void(png_picture &)> picture = nullptr;
	std::function<void(std::vector<png_chunk> &)> chunks = nullptr;
	std::function<void(std::string &)> bytes = nullptr;
};

static std::string
variant_file(const variant &v)
{
	png_picture picture = palette_picture();
	if (v.picture)
		v.picture(picture);
	// The CRCs are computed later, in png_file, so an edited chunk still gets a matching one and
	// is refused for the edit itself. Edits to the bytes come after that and leave lengths and
	// CRCs as they were.
	std::vector<png_chunk> chunks = png_chunks(picture);
	if (v.chunks)
		v.chunks(chunks);
	std::string bytes = png_file(chunks);
	if (v.bytes)
		v.bytes(bytes);
	return bytes;
}

static std::function<void(std::vector<png_chunk> &)>
broken_crc(const std::string &type)
{
	return [type](std::vector<png_chunk> &chunks) { chunks[chunk_index(chunks, type)].crc_delta = 1; };
}

static std::function<void(std::vector<png_chunk> &)>
inserted(const std::string &before, png_chunk chunk)
{
	return [before, chunk](std::vector<png_chunk> &chunks) {
		// Goes in front of the first chunk of that type, so with IEND it lands after the image
		// data.
		chunks.insert(chunks.begin() + (ptrdiff_t)chunk_index(chunks, before), chunk);
	};
}

/* IHDR's field at offset, size bytes, set to value; the image data stays the palette picture's. */
static std::function<void(std::vector<png_chunk> &)>
ihdr_field(size_t offset, int size, uint32_t value)
{
	// chunks[0] is IHDR as long as nothing was inserted before it. Offsets within its data: width
	// 0, height 4, bit depth 8, colour type 9, compression 10, filter method 11, interlace 12.
	return [offset, size, value](
		   std::vector<png_chunk> &chunks) { put_be(chunks[0].data, offset, value, size); };
}

/* The scanlines of the palette picture, edited. */
static std::function<void(png_picture &)>
scanlines(std::function<void(std::string &)> edit)
{
	return [edit](png_picture &picture) {
		// raw then replaces the sampled scanlines in png_chunks, which compresses it whole with a
		// right check value, so the edited length is the only fault. A row here is 41 bytes: the
		// filter byte and 80 x 4 bits.
		picture.raw = png_scanlines(picture);
		edit(picture.raw);
	};
}

// The length is given because the text holds a zero byte, where a plain literal would end.
static const png_chunk text_chunk = { "tEXt", std::string("Comment\0drawn", 13) };

/* Every fault that makes a file other than a whole, valid PNG, each refused as bad data. */
TEST(PngRefusals, EachFaultIsBadData)
{
	// Some cases also drop PLTE or tRNS so that no second fault hides the one meant. The cuts
	// count back from the file's end, where IEND takes 12 bytes: 2 fewer falls in its CRC, 10
	// fewer leaves 2 bytes of its length, and 22 fewer takes IDAT's CRC and 6 bytes of its data.
	const variant cases[] = {
		{ "a CRC that does not match on IHDR", {}, broken_crc("IHDR") },
		{ "a CRC that does not match on PLTE", {}, broken_crc("PLTE") },
		{ "a CRC that does not match on tRNS", {}, broken_crc("tRNS") },
		{ "a CRC that does not match on IDAT", {}, broken_crc("IDAT") },
		{ "a CRC that does not match on IEND", {}, broken_crc("IEND") },
		{ "a CRC that does not match on an ancillary chunk", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks.insert(chunks.begin() + 1, text_chunk);
			    // Leaves the CRC's last byte right, so comparing that one alone would not do.
			    chunks[1].crc_delta = 0x100;
		    } },
		{ "a chunk cut short in its data", {}, {},
		    [](std::string &bytes) { bytes.resize(bytes.size() - 12 - 10); } },
		{ "a chunk cut short in its CRC", {}, {},
		    [](std::string &bytes) { bytes.resize(bytes.size() - 2); } },
		{ "a chunk cut short in its length", {}, {},
		    [](std::string &bytes) { bytes.resize(bytes.size() - 10); } },
		{ "no IEND", {}, [](std::vector<png_chunk> &chunks) { chunks.pop_back(); } },
		{ "an ancillary chunk's length over 2^31 - 1", {},
		    inserted("IEND", { "tEXt", "", 0, 0x80000000 }) },
		{ "IDAT's length over 2^31 - 1", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks[chunk_index(chunks, "IDAT")].length = 0xFFFFFFFF;
		    } },
		{ "IHDR not first", {},
		    [](std::vector<png_chunk> &chunks) { chunks.insert(chunks.begin(), text_chunk); } },
		{ "IHDR of 14 bytes", {}, [](std::vector<png_chunk> &chunks) { chunks[0].data += '\0'; } },
		{ "IHDR twice", {},
		    [](std::vector<png_chunk> &chunks) { chunks.insert(chunks.begin() + 1, chunks[0]); } },
		{ "width 0", {}, ihdr_field(0, 4, 0) },
		{ "height 0", {}, ihdr_field(4, 4, 0) },
		{ "width 2^31", {}, ihdr_field(0, 4, 0x80000000) },
		{ "bit depth 3", {}, ihdr_field(8, 1, 3) },
		{ "bit depth 3 with scanlines of 3-bit samples",
		    [](png_picture &picture) {
			    // Grey at 3 bits, with scanlines built to match and no palette or tRNS, leaves the
			    // depth as the one thing wrong.
			    picture.colour_type = 0;
			    picture.bit_depth = 3;
			    picture.trns.clear();
			    picture.palette.clear();
		    } },
		{ "bit depth 16 with a palette", {}, ihdr_field(8, 1, 16) },
		{ "bit depth 4 in RGB", {}, [](std::vector<png_chunk> &chunks) { chunks[0].data[9] = 2; } },
		{ "bit depth 2 in grey with alpha", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks[0].data[8] = 2;
			    chunks[0].data[9] = 4;
		    } },
		{ "colour type 1", {}, ihdr_field(9, 1, 1) },
		{ "colour type 5", {}, ihdr_field(9, 1, 5) },
		{ "colour type 7", {}, ihdr_field(9, 1, 7) },
		{ "compression method 1", {}, ihdr_field(10, 1, 1) },
		{ "filter method 1", {}, ihdr_field(11, 1, 1) },
		{ "interlace method 2", {}, ihdr_field(12, 1, 2) },
		{ "PLTE missing for a palette",
		    [](png_picture &picture) {
			    picture.palette.clear();
			    // tRNS goes too, since one without a palette would be a fault of its own.
			    picture.trns.clear();
		    } },
		{ "a palette index past its entries",
		    [](png_picture &picture) {
			    // Leaves entries 0 to 14 while a 4-bit sample can be 15; tRNS shrinks along with
			    // it so as not to be the longer one.
			    picture.palette.resize(15);
			    picture.trns.resize(15);
		    } },
		{ "PLTE of 17 entries at 4 bits",
		    [](png_picture &picture) { picture.palette.push_back(0); } },
		{ "PLTE in grey",
		    [](png_picture &picture) {
			    // Grey at 4 bits is valid, so the palette left in place is what is wrong.
			    picture.colour_type = 0;
			    picture.trns.clear();
		    } },
		{ "PLTE in grey with alpha",
		    [](png_picture &picture) {
			    picture.colour_type = 4;
			    // The 4 bits of the palette picture are not allowed in this colour type, so the
			    // depth is raised to one that is.
			    picture.bit_depth = 8;
			    picture.trns.clear();
		    } },
		{ "PLTE of 4 bytes", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks[chunk_index(chunks, "PLTE")].data.resize(4);
		    } },
		{ "PLTE empty", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks[chunk_index(chunks, "PLTE")].data.clear();
		    } },
		{ "PLTE twice", {},
		    [](std::vector<png_chunk> &chunks) {
			    size_t plte = chunk_index(chunks, "PLTE");
			    chunks.insert(chunks.begin() + (ptrdiff_t)plte, chunks[plte]);
		    } },
		{ "PLTE after the image data", {},
		    [](std::vector<png_chunk> &chunks) {
			    size_t plte = chunk_index(chunks, "PLTE");
			    // Copied before the erase, then put in front of IEND, the last chunk.
			    png_chunk moved = chunks[plte];
			    chunks.erase(chunks.begin() + (ptrdiff_t)plte);
			    chunks.insert(chunks.end() - 1, moved);
		    } },
		{ "tRNS before PLTE", {},
		    [](std::vector<png_chunk> &chunks) { std::swap(chunks[1], chunks[2]); } },
		{ "tRNS of more entries than the palette",
		    [](png_picture &picture) { picture.trns += '\xFF'; } },
		{ "tRNS twice", {}, inserted("tRNS", { "tRNS", "\xFF" }) },
		{ "tRNS after the image data", [](png_picture &picture) { picture.trns.clear(); },
		    inserted("IEND", { "tRNS", "\xFF" }) },
		{ "tRNS of 1 byte in grey",
		    [](png_picture &picture) {
			    picture.colour_type = 0;
			    picture.palette.clear();
			    // Grey needs a 2-byte sample here, whatever the bit depth.
			    picture.trns = "\x01";
		    } },
		{ "tRNS of 2 bytes in RGB",
		    [](png_picture &picture) {
			    picture.colour_type = 2;
			    picture.bit_depth = 8;
			    picture.palette.clear();
			    // RGB needs three 2-byte samples, 6 bytes.
			    picture.trns = std::string(2, '\0');
		    } },
		{ "tRNS in grey with alpha",
		    [](png_picture &picture) {
			    picture.colour_type = 4;
			    picture.bit_depth = 8;
			    picture.palette.clear();
			    // The right size for plain grey, so the length is not what gives it away.
			    picture.trns = std::string(2, '\0');
		    } },
		{ "tRNS in RGBA",
		    [](png_picture &picture) {
			    picture.colour_type = 6;
			    picture.bit_depth = 8;
			    picture.palette.clear();
			    picture.trns = std::string(6, '\0');
		    } },
		{ "an unknown critical chunk", {}, inserted("IDAT", { "CRIt", "x" }) },
		{ "a chunk type that is not four letters", {}, inserted("IDAT", { "tEX1", "x" }) },
		{ "filter type 5",
		    [](png_picture &picture) {
			    // Row 39 is the last, so the type has to be checked on every row and not just the
			    // first.
			    picture.filter = [](int, int row) { return row == 39 ? 5 : 4; };
		    } },
		{ "filter type 255",
		    [](png_picture &picture) {
			    picture.filter = [](int, int row) { return row == 0 ? 255 : 1; };
		    } },
		{ "a zlib stream that fails",
		    [](png_picture &picture) {
			    // Keeps zlib's 2-byte header, then 0xFF opens a deflate block of the reserved type
			    // 3, which is an error in any stream.
			    picture.zlib = png_zlib(png_scanlines(picture)).substr(0, 2) + "\xFF\xFF\xFF\xFF";
		    } },
		{ "a zlib stream whose check does not match",
		    [](png_picture &picture) {
			    picture.zlib = png_zlib(png_scanlines(picture));
			    // The last byte belongs to the Adler-32 check, so the pixels inflate in full and
			    // only the check is wrong.
			    picture.zlib.back() = (char)(picture.zlib.back() ^ 1);
		    } },
		{ "a zlib stream cut short",
		    [](png_picture &picture) {
			    picture.zlib = png_zlib(png_scanlines(picture)).substr(0, 20);
		    } },
		{ "a zlib stream of a byte fewer than the scanlines",
		    scanlines([](std::string &raw) { raw.pop_back(); }) },
		{ "a zlib stream of a byte more than the scanlines",
		    scanlines([](std::string &raw) { raw += '\0'; }) },
		{ "a zlib stream of a row more than the scanlines",
		    scanlines([](std::string &raw) { raw += raw.substr(0, 41); }) },
		{ "bytes after the zlib stream in its IDAT",
		    [](png_picture &picture) { picture.zlib = png_zlib(png_scanlines(picture)) + '\0'; } },
		{ "an IDAT after the zlib stream's end", {},
		    inserted("IEND", { "IDAT", std::string(1, '\0') }) },
		{ "no IDAT", {},
		    [](std::vector<png_chunk> &chunks) {
			    chunks.erase(chunks.begin() + (ptrdiff_t)chunk_index(chunks, "IDAT"));
		    } },
		{ "IDAT chunks apart", [](png_picture &picture) { picture.idat_chunks = 2; },
		    [](std::vector<png_chunk> &chunks) {
			    // With the image data in two chunks, the text chunk lands between them.
			    chunks.insert(chunks.begin() + (ptrdiff_t)chunk_index(chunks, "IDAT") + 1,
				text_chunk);
		    } },
	};
	for (const variant &c : cases) {
		SCOPED_TRACE(c.what);
		decoded_png got = decode(variant_file(c));
		EXPECT_EQ(got.outcome, PNG_BAD_DATA) << outcome_name(got.outcome);
	}
}

/* What the standard allows besides the plain layout changes nothing. */
TEST(PngVariants, AncillaryChunksSplitDataAndSuggestedPalettesChangeNothing)
{
	const std::string plain = decode(variant_file({ "plain" })).raster;
	// An all-light raster would let a decoder that draws nothing pass the comparisons below.
	ASSERT_NE(plain, std::string(RASTER_SIZE, '\0'));
	// The scanlines are 40 rows of 41 bytes, 1640 in all, so 5000 IDAT chunks hold a byte each or
	// none.
	const variant cases[] = {
		{ "ancillary chunks before and after the palette and the image data",
		    [](png_picture &picture) {
			    // extra goes right after IHDR, ahead of PLTE; the gamma and colour profile chunks
			    // must not shift any darkness.
			    picture.extra = { { "gAMA", std::string("\0\0\x5B\x8E", 4) },
				    { "sRGB", std::string(1, '\0') }, { "cHRM", std::string(32, '\1') },
				    { "iCCP", std::string("p\0\0x", 4) }, text_chunk,
				    { "pHYs", std::string(9, '\0') }, { "prVt", "anything" } };
		    },
		    [](std::vector<png_chunk> &chunks) {
			    inserted("IDAT", { "bKGD", std::string(1, '\0') })(chunks);
			    inserted("IEND", { "tIME", std::string(7, '\0') })(chunks);
			    inserted("IEND", { "zzZz", "" })(chunks);
		    } },
		{ "IDAT of one byte each", [](png_picture &picture) { picture.idat_chunks = 5000; } },
		{ "empty IDAT chunks before, among and after the data",
		    [](png_picture &picture) { picture.idat_chunks = 3; },
		    [](std::vector<png_chunk> &chunks) {
			    size_t first = chunk_index(chunks, "IDAT");
			    // Inserting from the back keeps the earlier positions right: the order becomes
			    // empty, data, data, empty, data, empty.
			    for (size_t at : { first + 3, first + 2, first })
				    chunks.insert(chunks.begin() + (ptrdiff_t)at, { "IDAT", "" });
		    } },
		{ "zlib's stored blocks", [](png_picture &picture) { picture.level = 0; } },
		{ "zlib's fastest level", [](png_picture &picture) { picture.level = 1; } },
		{ "zlib's best level", [](png_picture &picture) { picture.level = 9; } },
		{ "tRNS of fewer entries than the palette",
		    [](png_picture &picture) { picture.trns.resize(3); } },
		{ "bytes after IEND, which are not read", {}, {},
		    [](std::string &bytes) { bytes += "trailing"; } },
	};
	for (const variant &c : cases) {
		SCOPED_TRACE(c.what);
		decoded_png got = decode(variant_file(c));
		ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
		EXPECT_EQ(hex(got.raster), hex(plain));
	}

	/* A suggested palette in RGB and RGBA is not a palette of theirs. */
	for (int colour_type : { 2, 6 }) {
		png_picture picture = sweep_picture({ colour_type, 8 }, 80, 40);
		// Made before the palette is set, so that the two files differ in PLTE alone.
		std::string without = make_png(picture);
		picture.palette = { 0x000000, 0xFFFFFF };
		decoded_png got = decode(make_png(picture));
		ASSERT_EQ(got.outcome, PNG_DECODED);
		EXPECT_EQ(hex(got.raster), hex(decode(without).raster));
		EXPECT_EQ(hex(got.raster), hex(rule_raster(picture)));
	}
}

/* A stream as from a pipe, unbuffered, so that test_stream_delivered counts what the decoder read. */
static FILE *
pipe_stream(const std::string &bytes, int error)
{
	FILE *in = test_stream(bytes, error, false);
	setvbuf(in, NULL, _IONBF, 0);
	return in;
}

/* Sizes taken and refused from IHDR, with and without full_size_only. */
TEST(PngSize, OnlyWhatFitsOrOnly80By40IsTaken)
{
	struct size_case {
		uint32_t width, height;
		bool full_size_only;
		png_outcome outcome;
	};
	// 0x7FFFFFFF is the largest width and height PNG allows, so the last case is a valid size that
	// does not fit, not bad data.
	const size_case cases[] = {
		{ 80, 40, true, PNG_DECODED },
		{ 79, 40, true, PNG_WRONG_SIZE },
		{ 81, 40, true, PNG_WRONG_SIZE },
		{ 80, 39, true, PNG_WRONG_SIZE },
		{ 80, 41, true, PNG_WRONG_SIZE },
		{ 1, 1, true, PNG_WRONG_SIZE },
		{ 80, 40, false, PNG_DECODED },
		{ 1, 1, false, PNG_DECODED },
		{ 80, 1, false, PNG_DECODED },
		{ 1, 40, false, PNG_DECODED },
		{ 81, 40, false, PNG_WRONG_SIZE },
		{ 80, 41, false, PNG_WRONG_SIZE },
		{ 81, 1, false, PNG_WRONG_SIZE },
		{ 0x7FFFFFFF, 0x7FFFFFFF, false, PNG_WRONG_SIZE },
	};
	for (const size_case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
		    (c.full_size_only ? " of 80 x 40 only" : " of up to 80 x 40"));
		png_picture picture = sweep_picture({ 0, 1 }, 1, 1);
		picture.width = c.width;
		picture.height = c.height;
		// Not a zlib stream, so inflating it would give bad data in place of the wrong size. It
		// also spares png_scanlines from building rows for a picture of 2^31 - 1 pixels a side.
		if (c.outcome == PNG_WRONG_SIZE)
			picture.zlib = "not inflated";
		decoded_png got = decode(make_png(picture), c.full_size_only);
		EXPECT_EQ(got.outcome, c.outcome) << outcome_name(got.outcome);
		// The size is told for refused pictures too.
		EXPECT_EQ(got.info.width, c.width);
		EXPECT_EQ(got.info.height, c.height);
	}
}

/*
 * The size is refused from IHDR, and told only of a whole, valid file: the
 * chunks after it are read through and their CRCs checked, but none of the
 * image data is inflated (a bomb is no more than its chunks).
 */
TEST(PngSize, RefusedWithoutInflatingOnceTheFileIsReadWhole)
{
	SKIP_WITHOUT_POSIX("fopencookie");
	png_picture picture = sweep_picture({ 2, 8 }, 81, 40);
	// 1 MiB of zeros against the 40 x (1 + 81 x 3) = 9760 bytes the picture needs, so inflating it
	// could not pass for a picture of this size.
	picture.zlib = png_zlib_zeros(1u << 20);
	const std::string bomb = make_png(picture);
	decoded_png got = decode_stream(pipe_stream(bomb, 0), true);
	EXPECT_EQ(got.outcome, PNG_WRONG_SIZE);
	// Every byte was read, so IEND was reached although the size was known from IHDR.
	EXPECT_EQ(test_stream_delivered(), bomb.size());

	std::vector<png_chunk> chunks = png_chunks(picture);
	// Without extra chunks, palette or tRNS, IDAT comes right after IHDR.
	chunks[1].crc_delta = 1;
	EXPECT_EQ(decode(png_file(chunks), true).outcome, PNG_BAD_DATA);
	// With IDAT gone the file is not valid, and that outweighs its wrong size.
	chunks.erase(chunks.begin() + 1);
	EXPECT_EQ(decode(png_file(chunks), true).outcome, PNG_BAD_DATA);
}

/* A bomb is refused as soon as its output passes the scanlines' size, with little of the file read. */
TEST(PngRefusals, ABombIsRefusedAtOnce)
{
	SKIP_WITHOUT_POSIX("fopencookie");
	png_picture picture = sweep_picture({ 6, 16 }, 80, 40);
	// The picture's scanlines are 40 x (1 + 80 x 8) = 25640 bytes, and this inflates to 200 MiB.
	// The width and height are right, so the data has to give it away.
	picture.zlib = png_zlib_zeros(200u << 20);
	std::string bomb = make_png(picture);
	// Makes the limit below meaningful: under 20000 bytes read is then less than a fifth of the
	// file.
	ASSERT_GT(bomb.size(), 100000u);
	decoded_png got = decode_stream(pipe_stream(bomb, 0), true);
	EXPECT_EQ(got.outcome, PNG_BAD_DATA);
	EXPECT_LT(test_stream_delivered(), 20000u);
}

/* Read forward only, as from a pipe, to IEND's last byte and no further. */
TEST(PngStream, ReadForwardOnlyToTheEndOfIend)
{
	SKIP_WITHOUT_POSIX("fopencookie");
	std::string file = variant_file({ "plain" });
	decoded_png got = decode_stream(pipe_stream(file + "trailing", EIO), true);
	EXPECT_EQ(got.outcome, PNG_DECODED);
	EXPECT_EQ(test_stream_delivered(), file.size());
	EXPECT_EQ(hex(got.raster), hex(decode(file).raster));
}

/* A read that fails is told with its error number wherever it falls; a file that ends there is bad data. */
TEST(PngStream, AFailedReadIsToldAndAnEndIsBadData)
{
	SKIP_WITHOUT_POSIX("fopencookie");
	std::string file = variant_file({ "plain" });
	const size_t idat = file.find("IDAT");
	// In order: before IHDR, after its length, one byte short of its data's end, before IDAT,
	// after IDAT's type, inside its data, before IEND, and one byte short of the end of IEND's
	// CRC.
	const size_t cuts[] = { PNG_SIGNATURE_SIZE, PNG_SIGNATURE_SIZE + 4, PNG_SIGNATURE_SIZE + 20, idat - 4,
		idat + 4, idat + 100, file.size() - 12, file.size() - 1 };
	for (size_t cut : cuts) {
		SCOPED_TRACE(
		    "after " + std::to_string(cut) + " of " + std::to_string(file.size()) + " bytes");
		decoded_png failed = decode_stream(pipe_stream(file.substr(0, cut), EIO), true);
		EXPECT_EQ(failed.outcome, PNG_READ_FAILED) << outcome_name(failed.outcome);
		EXPECT_EQ(failed.info.read_error, EIO);
		decoded_png ended = decode_stream(pipe_stream(file.substr(0, cut), 0), true);
		EXPECT_EQ(ended.outcome, PNG_BAD_DATA) << outcome_name(ended.outcome);
	}
}

/* Pixels outside a smaller picture are light, whatever the raster held. */
TEST(PngStream, TheRasterOutsideASmallerPictureIsLight)
{
	png_picture picture = sweep_picture({ 0, 8 }, 13, 11);
	// All black, so every pixel inside is dark and the edge of the picture shows exactly.
	picture.sample = [](int, int, int) { return 0u; };
	decoded_png got = decode(make_png(picture));
	ASSERT_EQ(got.outcome, PNG_DECODED);
	EXPECT_EQ(hex(got.raster), hex(raster_of([](int x, int y) { return x < 13 && y < 11; })));
}

/* The raster the rule gives over a PAM's samples (grey or RGB, with or without alpha), or a P6 PPM's. */
static std::string
pam_raster(const std::string &pam)
{
	std::istringstream header(pam);
	std::string word;
	uint64_t width = 0, height = 0, depth = 0, m = 0;
	// PAM's samples start after the 7 bytes of this line; for a PPM the value is replaced below.
	size_t at = pam.find("ENDHDR\n") + 7;
	const bool ppm = pam.compare(0, 3, "P6\n") == 0;
	if (ppm) {
		header >> word >> width >> height >> m;
		depth = 3;
		// A single whitespace byte parts the PPM header's last number from the samples.
		at = (size_t)header.tellg() + 1;
	}
	// Reads word by word: P7, TUPLTYPE and its value match nothing and are passed over.
	while (!ppm && header >> word && word != "ENDHDR") {
		if (word == "WIDTH")
			header >> width;
		else if (word == "HEIGHT")
			header >> height;
		else if (word == "DEPTH")
			header >> depth;
		else if (word == "MAXVAL")
			header >> m;
	}
	// Netpbm stores samples in two bytes, high byte first, once the maximum is over 255.
	const size_t size = m > 255 ? 2 : 1;
	EXPECT_EQ(width, 80u);
	EXPECT_EQ(height, 40u);
	// Holds only when the header was parsed right and the samples fill the rest exactly.
	EXPECT_EQ(pam.size(), at + width * height * depth * size);
	auto sample = [&](size_t index) {
		const unsigned char *p =
		    reinterpret_cast<const unsigned char *>(pam.data()) + at + index * size;
		return size == 2 ? (uint64_t)p[0] << 8 | p[1] : (uint64_t)p[0];
	};
	// Depth counts channels: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA, with alpha last.
	const bool alpha = depth == 2 || depth == 4;
	const bool grey = depth <= 2;
	return raster_of([&](int x, int y) {
		size_t first = ((size_t)y * width + (size_t)x) * depth;
		uint64_t sum =
		    grey ? 3 * sample(first) : sample(first) + sample(first + 1) + sample(first + 2);
		return rule(sum, alpha ? sample(first + depth - 1) : m, m);
	});
}

/*
 * The pictures real programs saved, with their ancillary chunks, against
 * the rule over their pixels as another program's decoder reads them.
 */
TEST(PngFixtures, PicturesSavedByImageProgramsGiveTheRuleOverTheirPixels)
{
	const char *names[] = { "im-rgb", "im-rgba", "im-rgb16", "im-rgba16", "im-grey", "im-grey-alpha",
		"im-grey1", "im-pal8", "im-rgb-interlaced", "nb-rgb", "nb-rgba", "nb-grey", "nb-grey-alpha",
		"nb-grey1", "nb-pal4", "nb-pal-trns", "nb-grey-interlaced", "pil-rgb", "pil-rgba",
		"pil-grey-alpha", "pil-grey1", "pil-pal4", "pil-pal-trns" };
	for (const char *name : names) {
		SCOPED_TRACE(name);
		const std::string base = std::string(FIXTURE_DIR) + "/" + name;
		decoded_png got = decode(read_file(base + ".png"), true);
		ASSERT_EQ(got.outcome, PNG_DECODED) << outcome_name(got.outcome);
		std::string expected = pam_raster(read_file(base + ".pam"));
		EXPECT_EQ(hex(got.raster), hex(expected));
		// Neither all light nor all dark, so a constant raster cannot match.
		EXPECT_NE(expected, std::string(RASTER_SIZE, '\0'));
		EXPECT_NE(expected, std::string(RASTER_SIZE, '\xFF'));
	}

	/* The opaque RGB ones are the picture of the BMP fixture im-rgb24, by B + G + R <= 384. */
	const std::string bmp = hex(pam_raster(read_file(std::string(FIXTURE_DIR) + "/im-rgb24.ppm")));
	// The 16-bit and interlaced files hold the same picture, so each must give this one raster.
	for (const char *name : { "im-rgb", "im-rgb16", "im-rgb-interlaced", "nb-rgb", "pil-rgb" }) {
		SCOPED_TRACE(name);
		EXPECT_EQ(hex(decode(read_file(std::string(FIXTURE_DIR) + "/" + name + ".png"), true).raster),
		    bmp);
	}
}
