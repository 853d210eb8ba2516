#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bmp.h"
#include "bmp_builder.h"
#include "convert.h"
#include "frame.h"
#include "support.h"

/* A 24-bit picture of a dark frame and a dark diagonal, and its raster. */
static bool
frame_dark(int x, int y)
{
	return x == 0 || y == 0 || x == 79 || y == 39 || x == 2 * y;
}

static std::string
frame_bmp()
{
	bmp_picture picture;
	picture.pixel = [](int x, int y) { return frame_dark(x, y) ? 0x102030u : 0xF0E0D0u; };
	return make_bmp(picture);
}

static const std::string frame_raster = raster_of(frame_dark);

TEST(Converter, WritesTheMenuFileByteForByte)
{
	const std::vector<std::string> commands = {
		"",
		"abc",
		"-starts with a dash",
		std::string(127, 'c'),
		"\x82\xA0\x83\x81\x83\x6A\x83\x85\x81\x5B \xFF\x7F\x01",
	};
	for (const std::string &command : commands) {
		temp_dir dir;
		write_file(dir / "pic.bmp", frame_bmp());
		expect_success(run_tool(converter, { dir / "pic.bmp", command, dir / "out.g" }), converter);
		EXPECT_EQ(read_file(dir / "out.g"), menu_file(command, frame_raster));
		EXPECT_EQ(read_file(dir / "out.g").size(), 417 + command.size());
	}
}

/*
 * Line ends and the end-of-file mark of text files (0x0A, 0x0D, 0x1A) in the
 * pixel bytes, the raster and the appended menu all stay single bytes.
 */
TEST(Converter, LineEndAndEndOfFileBytesAreReadAndWrittenAsBytes)
{
	static const unsigned char values[3] = { 0x0A, 0x0D, 0x1A };
	auto dark = [](int x, int y) { return (values[(y * 10 + x / 8) % 3] >> (7 - x % 8) & 1) != 0; };
	bmp_picture picture;
	picture.bit_count = 8;
	picture.palette = std::vector<uint32_t>(256, 0xFFFFFF);
	picture.palette[0x0A] = picture.palette[0x1A] = 0x000000;
	picture.pixel = [&](int x, int y) { return dark(x, y) ? (x % 2 ? 0x0Au : 0x1Au) : 0x0Du; };
	const std::string raster = raster_of(dark);
	ASSERT_EQ(raster.substr(0, 3), "\n\r\x1A");

	temp_dir dir;
	write_file(dir / "pic.bmp", make_bmp(picture));
	expect_success(run_tool(converter, { dir / "pic.bmp", "CR LF", dir / "one.g" }), converter);
	EXPECT_EQ(read_file(dir / "one.g"), menu_file("CR LF", raster));
	expect_success(run_tool(appender, { dir / "one.g", dir / "two.g" }), appender);
	EXPECT_EQ(read_file(dir / "two.g"), menu_entry("CR LF", raster));
}

TEST(Converter, DefaultOutputIsMenuGReplacedWholeAndAFourthArgumentIsIgnored)
{
	temp_dir dir;
	write_file(dir / "pic.bmp", frame_bmp());
	write_file(dir / "MENU.G", std::string(5000, 'x'));
	run_options options;
	options.cwd = dir.path;

	expect_success(run_tool(converter, { "pic.bmp", "abc" }, options), converter);
	EXPECT_EQ(read_file(dir / "MENU.G"), menu_file("abc", frame_raster));

	expect_success(run_tool(converter, { "pic.bmp", "de", "other.g", "fourth" }, options), converter);
	EXPECT_EQ(read_file(dir / "other.g"), menu_file("de", frame_raster));
	EXPECT_FALSE(file_exists(dir / "fourth"));
}

/* A BMP of the frame picture with some header bytes changed. */
static std::string
frame_with(size_t offset, uint64_t value, int size)
{
	std::string bmp = frame_bmp();
	put_le(bmp, offset, value, size);
	return bmp;
}

/* A palette picture of bits per pixel that declares compression. */
static std::string
rle_with(uint16_t bits, uint32_t compression)
{
	bmp_picture picture;
	picture.bit_count = bits;
	picture.compression = compression;
	picture.palette = std::vector<uint32_t>(1u << bits, 0xFFFFFF);
	picture.pixel = [](int, int) { return 0u; };
	return make_bmp(picture);
}

TEST(Converter, RefusedInputsLeaveAnExistingOutputAlone)
{
	const std::string size_error = "BMP Size Error!(BMP Size 80x40 Fixed)";
	std::string core_header = frame_bmp().substr(0, 14) + std::string(12, '\0');
	put_le(core_header, 14, 12, 4);
	put_le(core_header, 18, 80, 2);
	put_le(core_header, 20, 40, 2);
	put_le(core_header, 22, 1, 2);
	put_le(core_header, 24, 24, 2);
	core_header += frame_bmp().substr(54);

	struct {
		const char *what;
		std::string input;
		std::string message;
	} cases[] = {
		{ "empty file", "", "Bmp Data Error!" },
		{ "cut inside the file header", "BM\x10", "Bmp Data Error!" },
		{ "lower case bm", "bm" + frame_bmp().substr(2), "Bmp Data Error!" },
		{ "MB", "MB" + frame_bmp().substr(2), "Bmp Data Error!" },
		{ "BX", "BX" + frame_bmp().substr(2), "Bmp Data Error!" },
		{ "XM", "XM" + frame_bmp().substr(2), "Bmp Data Error!" },
		{ "cut inside the information header", frame_bmp().substr(0, 40), size_error },
		{ "81 x 40", frame_with(18, 81, 4), size_error },
		{ "79 x 40", frame_with(18, 79, 4), size_error },
		{ "80 x 41", frame_with(22, 41, 4), size_error },
		{ "80 x 39", frame_with(22, 39, 4), size_error },
		{ "40 x 80", frame_with(18, 40ull | 80ull << 32, 8), size_error },
		{ "stored top-down", frame_with(22, (uint32_t)-40, 4), size_error },
		{ "12-byte core header", core_header, size_error },
		{ "bit count 0", frame_with(28, 0, 2), "Bmp Data Error!" },
		{ "bit count 3", frame_with(28, 3, 2), "Bmp Data Error!" },
		{ "bit count 12", frame_with(28, 12, 2), "Bmp Data Error!" },
		{ "bit count 48", frame_with(28, 48, 2), "Bmp Data Error!" },
		{ "bit count 64", frame_with(28, 64, 2), "Bmp Data Error!" },
		{ "bfOffBits 53", frame_with(10, 53, 4), "Bmp Data Error!" },
		{ "bfOffBits 0", frame_with(10, 0, 4), "Bmp Data Error!" },
		{ "RLE8 of 24 bits", frame_with(30, 1, 4), "Bmp Data Error!" },
		{ "RLE4 of 24 bits", frame_with(30, 2, 4), "Bmp Data Error!" },
		{ "JPEG", frame_with(30, 4, 4), "Bmp Data Error!" },
		{ "PNG", frame_with(30, 5, 4), "Bmp Data Error!" },
		{ "RLE4 of 8 bits", rle_with(8, 2), "Bmp Data Error!" },
		{ "RLE8 of 4 bits", rle_with(4, 1), "Bmp Data Error!" },
		{ "RLE8 of 1 bit", rle_with(1, 1), "Bmp Data Error!" },
		{ "RLE4 of 1 bit", rle_with(1, 2), "Bmp Data Error!" },
		{ "RLE4 of 2 bits", rle_with(2, 2), "Bmp Data Error!" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "pic.bmp", c.input);
		write_file(dir / "out", "kept");
		expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "out" }), converter,
		    minus_one_status, c.message);
		EXPECT_EQ(read_file(dir / "out"), "kept");
		expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "new" }), converter,
		    minus_one_status, c.message);
		EXPECT_FALSE(file_exists(dir / "new"));
	}
}

TEST(Converter, InputIsCheckedBeforeTheCommandStringAndTheCommandBeforeTheOutput)
{
	temp_dir dir;
	write_file(dir / "out", "kept");
	const std::string long_command(200, 'x');

	expect_failure(run_tool(converter, { dir / "missing.bmp", long_command, dir / "out" }), converter,
	    ENOENT, "Input File Open Error!");
	write_file(dir / "pic.bmp", frame_bmp());
	expect_failure(run_tool(converter, { dir / "pic.bmp", std::string(128, 'x'), dir / "out" }),
	    converter, minus_one_status, "Command String Length Over!(MAX Length 127 Byte)");
	expect_failure(run_tool(converter, { dir / "pic.bmp", long_command, dir / "no/such/out" }), converter,
	    minus_one_status, "Command String Length Over!(MAX Length 127 Byte)");
	EXPECT_EQ(read_file(dir / "out"), "kept");
	/* An output that names the input, with a command too long: the length is told first. */
	expect_failure(run_tool(converter, { dir / "pic.bmp", long_command, dir / "pic.bmp" }), converter,
	    minus_one_status, "Command String Length Over!(MAX Length 127 Byte)");
	EXPECT_EQ(read_file(dir / "pic.bmp"), frame_bmp());
}

/*
 * The command as a menu on this system holds it: on Windows in the ANSI code
 * page (1252 under Wine as the tests run), where a character that it lacks is
 * refused before anything is opened, never stored as a look-alike; elsewhere
 * the bytes typed.
 */
TEST(Converter, CommandStringIsStoredAsTheSystemsMenusHoldIt)
{
	temp_dir dir;
	write_file(dir / "pic.bmp", frame_bmp());
	write_file(dir / "out", "kept");
	run_options options;
	options.wide_arguments = true;
	struct {
		const char *what;
		std::string typed;
		std::string windows, posix; /* the bytes stored; "" on Windows: refused */
	} cases[] = { { "a letter of the code page", "CAF\u00C9", "CAF\xC9", "CAF\xC3\x89" },
		{ "a letter outside it", "\u03A9MEGA", "", "\xCE\xA9MEGA" },
		{ "and one that it has a look-alike of", "\u03A9MEGA \u221E", "",
		    "\xCE\xA9MEGA \xE2\x88\x9E" },
		{ "a character past U+FFFF", "\U0001F600", "", "\xF0\x9F\x98\x80" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const std::string &stored = on_posix ? c.posix : c.windows;
		if (stored.empty()) {
			/* Neither the missing picture nor the output is reached. */
			expect_failure(
			    run_tool(converter, { dir / "missing.bmp", c.typed, dir / "out" }, options),
			    converter, minus_one_status, "Command String Code Error!");
			EXPECT_EQ(read_file(dir / "out"), "kept");
			continue;
		}
		expect_success(run_tool(converter, { dir / "pic.bmp", c.typed, dir / "new.g" }, options),
		    converter);
		EXPECT_EQ(read_file(dir / "new.g"), menu_file(stored, frame_raster));
	}

	/*
	 * The 127 bytes are those stored: 127 letters \u00C9 are 254 bytes of
	 * UTF-8 and 127 in code page 1252.
	 */
	std::string letters;
	for (int i = 0; i < 127; i++)
		letters += "\u00C9";
	if (on_posix) {
		expect_failure(run_tool(converter, { dir / "pic.bmp", letters, dir / "out" }, options),
		    converter, minus_one_status, "Command String Length Over!(MAX Length 127 Byte)");
		return;
	}
	expect_success(run_tool(converter, { dir / "pic.bmp", letters, dir / "new.g" }, options), converter);
	EXPECT_EQ(read_file(dir / "new.g"), menu_file(std::string(127, '\xC9'), frame_raster));
	expect_failure(run_tool(converter, { dir / "pic.bmp", letters + "\u00C9", dir / "out" }, options),
	    converter, minus_one_status, "Command String Length Over!(MAX Length 127 Byte)");
	EXPECT_EQ(read_file(dir / "out"), "kept");
}

TEST(Converter, OutputThatCannotBeOpenedIsReportedWithItsErrorNumber)
{
	temp_dir dir;
	write_file(dir / "pic.bmp", frame_bmp());
	std::filesystem::create_directory(dir / "folder");
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "no/such/out" }), converter,
	    ENOENT, "Output File Open Error!");
	EXPECT_FALSE(file_exists(dir / "no"));
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "folder" }), converter,
	    folder_open_errno, "Output File Open Error!");
}

TEST(Converter, OutputThatNamesTheInputIsRefusedAndThePictureKept)
{
	temp_dir dir;
	const std::string picture = frame_bmp();
	write_file(dir / "pic.bmp", picture);
	std::filesystem::create_hard_link(dir / "pic.bmp", dir / "hard.bmp");
	run_options options;
	options.cwd = dir.path;

	std::vector<std::vector<std::string>> cases = {
		{ "pic.bmp", "abc", "pic.bmp" },
		{ "pic.bmp", "abc", "./pic.bmp" },
		{ dir / "pic.bmp", "abc", "pic.bmp" },
		{ "pic.bmp", "abc", "hard.bmp" },
	};
	if (on_posix) {
		std::filesystem::create_symlink(dir / "pic.bmp", dir / "soft.bmp");
		cases.push_back({ "soft.bmp", "abc", "pic.bmp" });
	} else {
		std::string backslashed = dir.path + "\\pic.bmp";
		for (char &c : backslashed)
			c = c == '/' ? '\\' : c;
		cases.insert(cases.end(),
		    { { "pic.bmp", "abc", "PIC.BMP" }, { "Pic.Bmp", "abc", ".\\pic.bmp" },
			{ "pic.bmp", "abc", backslashed } });
	}
	for (const auto &args : cases) {
		SCOPED_TRACE(args[0] + " " + args[2]);
		expect_failure(run_tool(converter, args, options), converter, minus_one_status,
		    "Same File Error!");
		EXPECT_EQ(read_file(dir / "pic.bmp"), picture);
	}
}

/*
 * An output that is a symbolic link, or a chain of them, stays what it is:
 * the file at its end is replaced, or made where there is none, in its own
 * folder, where nothing else is left; a circle of links names no file.
 */
TEST(Converter, OutputThatIsALinkReplacesTheFileItPointsAt)
{
	SKIP_WITHOUT_POSIX("Symbolic links");
	const std::string menu = menu_file("abc", frame_raster);
	struct {
		const char *what;
		std::vector<std::pair<std::string, std::string>> links; /* in here/: name, what it holds */
		bool target_there;
	} cases[] = {
		{ "a link to a file in another folder", { { "out.g", "THERE/menu.g" } }, true },
		{ "a relative link", { { "out.g", "../there/menu.g" } }, true },
		{ "a link to a link", { { "out.g", "second" }, { "second", "../there/menu.g" } }, true },
		{ "a link to nothing", { { "out.g", "../there/menu.g" } }, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		std::filesystem::create_directory(dir / "here");
		std::filesystem::create_directory(dir / "there");
		write_file(dir / "pic.bmp", frame_bmp());
		if (c.target_there)
			write_file(dir / "there/menu.g", "old menu");
		for (auto link : c.links) {
			if (link.second.compare(0, 5, "THERE") == 0)
				link.second = dir / "there" + link.second.substr(5);
			std::filesystem::create_symlink(link.second, dir / ("here/" + link.first));
		}
		const auto links = folder_contents(dir / "here");
		expect_success(run_tool(converter, { dir / "pic.bmp", "abc", dir / "here/out.g" }),
		    converter);
		EXPECT_EQ(folder_contents(dir / "here"), links);
		EXPECT_EQ(folder_contents(dir / "there"),
		    (std::map<std::string, std::string>{ { "menu.g", menu } }));
	}

	temp_dir dir;
	write_file(dir / "pic.bmp", frame_bmp());
	std::filesystem::create_symlink("loop.g", dir / "out.g");
	std::filesystem::create_symlink("out.g", dir / "loop.g");
	const auto names = folder_contents(dir.path);
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "out.g" }), converter, ELOOP,
	    "Output File Open Error!");
	EXPECT_EQ(folder_contents(dir.path), names);
}

/*
 * What a rename would part from its other names, or take away, is written in
 * place: a file of two names, which both hold the new menu then, a FIFO,
 * which takes the menu, and the null device, which stays the null device.
 */
TEST(Converter, OutputOfTwoNamesOrNoPlainFileIsWrittenInPlace)
{
	temp_dir dir;
	const std::string menu = menu_file("abc", frame_raster);
	write_file(dir / "pic.bmp", frame_bmp());
	write_file(dir / "out.g", "old menu");
	std::filesystem::create_hard_link(dir / "out.g", dir / "other name.g");
	expect_success(run_tool(converter, { dir / "pic.bmp", "abc", dir / "out.g" }), converter);
	EXPECT_EQ(read_file(dir / "other name.g"), menu);
	EXPECT_TRUE(std::filesystem::equivalent(dir / "out.g", dir / "other name.g"));
	EXPECT_EQ(folder_names(dir.path), (std::set<std::string>{ "other name.g", "out.g", "pic.bmp" }));
	if (!on_posix)
		return;

	/*
	 * The test holds the FIFO open at both ends, so that what BMP2PM writes
	 * waits there, and writes as many bytes of its own after it, so that a
	 * short menu cannot hold the read.
	 */
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	FILE *fifo = fopen(fifo_name.c_str(), "r+b");
	ASSERT_NE(fifo, nullptr);
	expect_success(run_tool(converter, { dir / "pic.bmp", "abc", fifo_name }), converter);
	const std::string filler(menu.size(), '-');
	fwrite(filler.data(), 1, filler.size(), fifo);
	fflush(fifo);
	std::string taken(menu.size(), '\0');
	EXPECT_EQ(fread(&taken[0], 1, taken.size(), fifo), taken.size());
	fclose(fifo);
	EXPECT_EQ(taken, menu);
	EXPECT_TRUE(std::filesystem::is_fifo(fifo_name));

	expect_success(run_tool(converter, { dir / "pic.bmp", "abc", "/dev/null" }), converter);
	EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

/* A device takes the writes in place; a file's menu in the making is removed, and the old menu kept. */
TEST(Converter, FailedWritesAreReportedAndLeaveTheOldMenu)
{
	SKIP_WITHOUT_POSIX("/dev/full and a file-size limit");
	temp_dir dir;
	write_file(dir / "pic.bmp", frame_bmp());
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", "/dev/full" }), converter, ENOSPC,
	    "Output File Write Error!");

	write_file(dir / "old.g", "old menu");
	run_options options;
	options.file_size_limit = 100;
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "old.g" }, options), converter,
	    EFBIG, "Output File Write Error!");
	expect_failure(run_tool(converter, { dir / "pic.bmp", "abc", dir / "new.g" }, options), converter,
	    EFBIG, "Output File Write Error!");
	EXPECT_EQ(folder_contents(dir.path),
	    (std::map<std::string, std::string>{ { "pic.bmp", frame_bmp() }, { "old.g", "old menu" } }));
}

TEST(Converter, FileCutInsideThePixelsGivesLightPixelsForWhatIsMissing)
{
	temp_dir dir;
	bmp_picture picture;
	picture.pixel = [](int, int) { return 0u; };
	/* Stored rows 0 to 9 and the first 5 pixels of row 10: raster rows 39 to 30 and a bit of 29. */
	write_file(dir / "pic.bmp", make_bmp(picture).substr(0, 54 + 10 * 240 + 15));
	expect_success(run_tool(converter, { dir / "pic.bmp", "cut", dir / "out.g" }), converter);
	EXPECT_EQ(read_file(dir / "out.g"),
	    menu_file("cut", raster_of([](int x, int y) { return y >= 30 || (y == 29 && x < 5); })));
}

/*
 * Pictures saved by real image programs, each beside a PPM of its pixels as
 * another program's decoder reads them. Programs scale 5- and 6-bit channels
 * to 8 bits in slightly different ways, so for 16-bit pictures a pixel within
 * a few steps of the threshold may go either way; every other pixel must match.
 */
TEST(Converter, PicturesSavedByImageProgramsMatchAnotherDecoder)
{
	struct {
		const char *name;
		int tolerance;
	} fixtures[] = {
		{ "im-pal1", 0 },
		{ "im-pal4", 0 },
		{ "im-pal8", 0 },
		{ "im-rgb24", 0 },
		{ "im-rgb555", 6 },
		{ "im-rgb565", 6 },
		{ "im-argb32", 0 },
		{ "nb-pal8", 0 },
		{ "nb-rgb24", 0 },
		{ "pil-grey8", 0 },
		{ "pil-rgba32", 0 },
		/* Palettes after a 124-byte header, and run-length compressed pictures. */
		{ "im-pal8v5", 0 },
		{ "im-rle8", 0 },
		{ "gimp-rle8", 0 },
		{ "gimp-rle4", 0 },
	};
	for (const auto &fixture : fixtures) {
		SCOPED_TRACE(fixture.name);
		const std::string base = std::string(FIXTURE_DIR) + "/" + fixture.name;
		const std::string ppm = read_file(base + ".ppm");
		const std::string header = "P6\n80 40\n255\n";
		ASSERT_EQ(ppm.substr(0, header.size()), header);
		const std::string pixels = ppm.substr(header.size());
		ASSERT_EQ(pixels.size(), 80u * 40 * 3);

		temp_dir dir;
		expect_success(run_tool(converter, { base + ".bmp", fixture.name, dir / "out.g" }),
		    converter);
		const std::string menu = read_file(dir / "out.g");
		ASSERT_EQ(menu.size(), 417 + strlen(fixture.name));
		const std::string raster = menu.substr(menu.size() - 400);

		int dark = 0;
		for (int y = 0; y < 40; y++) {
			for (int x = 0; x < 80; x++) {
				const unsigned char *rgb =
				    reinterpret_cast<const unsigned char *>(pixels.data()) + (y * 80 + x) * 3;
				int sum = rgb[0] + rgb[1] + rgb[2];
				bool got = (raster[(size_t)(y * 10 + x / 8)] & (0x80 >> (x % 8))) != 0;
				dark += got;
				if (sum <= 384 - fixture.tolerance) {
					EXPECT_TRUE(got) << x << "," << y << " sum " << sum;
				} else if (sum > 384 + fixture.tolerance) {
					EXPECT_FALSE(got) << x << "," << y << " sum " << sum;
				}
			}
		}
		EXPECT_GT(dark, 1000);
		EXPECT_LT(dark, 2400);
	}
}

/*
 * BMP2PM's work on a picture from a test stream (see test_stream), as in a
 * program that has just started.
 */
static void
convert_test_stream(const std::string &bmp, int error, bool seekable, const std::string &out_path)
{
	errno = 0;
	convert_entry(test_stream(bmp, error, seekable), "abc", out_path.c_str());
}

/* Pictures whose bytes from an offset on cannot be read, as on a failing disk. */
TEST(ConverterDeathTest, FailedReadStopsTheRunBeforeTheOutputIsOpened)
{
	SKIP_WITHOUT_POSIX("A stream that fails to read (fopencookie)");
	bmp_picture palette;
	palette.bit_count = 8;
	palette.palette = std::vector<uint32_t>(256, 0x000000);
	palette.pixel = [](int x, int) { return (uint32_t)x; };
	bmp_picture run_length = palette;
	run_length.compression = 1;
	run_length.pixel_bytes = std::string(2000, '\x01');
	struct {
		const char *what;
		std::string readable; /* the bytes before the failure */
	} cases[] = {
		{ "inside the palette", make_bmp(palette).substr(0, 54 + 100) },
		{ "inside the pixels", make_bmp(palette).substr(0, 1078 + 20 * 80) },
		{ "inside the pixels of the top row", frame_bmp().substr(0, 54 + 39 * 240 + 7) },
		{ "inside a run-length stream", make_bmp(run_length).substr(0, 1078 + 501) },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		EXPECT_EXIT(convert_test_stream(c.readable, EIO, true, dir / "out.g"),
		    testing::ExitedWithCode(EIO), "\nInput File Read Error!\n");
		EXPECT_FALSE(file_exists(dir / "out.g"));
	}
}

/*
 * The picture is read once, forwards, from its first byte: a stream that
 * cannot be positioned or read again gives the menu file that the same
 * picture in a file gives.
 */
TEST(Converter, PictureThatCannotBeReadAgainConvertsAsAFileDoes)
{
	SKIP_WITHOUT_POSIX("A stream that cannot be positioned (fopencookie)");
	for (const std::string &bmp :
	    { frame_bmp(), read_file(std::string(FIXTURE_DIR) + "/gimp-rle4.bmp") }) {
		temp_dir dir;
		write_file(dir / "pic.bmp", bmp);
		expect_success(run_tool(converter, { dir / "pic.bmp", "abc", dir / "file.g" }), converter);
		convert_test_stream(bmp, 0, false, dir / "stream.g");
		EXPECT_EQ(read_file(dir / "stream.g"), read_file(dir / "file.g"));
	}
}
