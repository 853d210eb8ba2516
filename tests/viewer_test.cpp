#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

static run_result
pm_view(const std::vector<std::string> &args, const run_options &options = run_options())
{
	return run_program(PM_VIEW_PATH, args, options);
}

/* Dark: (0, 0), (1, 1), (2, 0) and (2, 1), and (79, 39). */
static bool
corner_dark(int x, int y)
{
	return (x == 0 && y == 0) || (x == 1 && y == 1) || (x == 2 && y <= 1) || (x == 79 && y == 39);
}

static const std::string blank_line = std::string(80, ' ') + "\n";

/* The corner picture as PM_VIEW shows it. */
static std::string
corner_text()
{
	std::string text = "\u2580\u2584\u2588" + std::string(77, ' ') + "\n";
	for (int line = 1; line < 19; line++)
		text += blank_line;
	return text_lines(text + std::string(79, ' ') + "\u2584\n");
}

static std::string
blank_text()
{
	std::string text;
	for (int line = 0; line < 20; line++)
		text += blank_line;
	return text_lines(text);
}

TEST(Viewer, ShowsEveryEntryWithItsOffsetAndPicture)
{
	temp_dir dir;
	const std::string corner = raster_of(corner_dark);
	const std::string blank(400, '\0');
	write_file(dir / "MENU.G", "%%MNUG%%" + menu_entry("HOME", corner) + menu_entry("", blank) +
	    menu_entry("a\\b\x1B[2J\x7F\x82\xA0 c", corner));

	run_result result = pm_view({ dir / "MENU.G" });
	EXPECT_EQ(result.status, 0);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(result.out, viewer_banner +
	    text_lines("Entry 1 at offset 8: 4 bytes: HOME\n") + corner_text() +
	    text_lines("Entry 2 at offset 421: 0 bytes: \n") + blank_text() +
	    text_lines("Entry 3 at offset 830: 12 bytes: a\\x5Cb\\x1B[2J\\x7F\\x82\\xA0 c\n") + corner_text() +
	    text_lines("Entries: 3\n") + convert_end);
}

TEST(Viewer, IdentifierAloneHoldsNoEntry)
{
	temp_dir dir;
	write_file(dir / "MENU.G", "%%MNUG%%");
	expect_run_success(pm_view({ dir / "MENU.G" }), viewer_banner + text_lines("Entries: 0\n"));
}

/*
 * A picture file read back by netpbm, as 0 and 1 for each pixel, 1 for black:
 * reader is the command that turns the file into a PBM.
 */
static std::string
netpbm_pixels(const std::string &reader, const std::string &path)
{
	std::string text = command_output(reader + " '" + path + "' 2> /dev/null | pnmtoplainpnm");
	if (text.compare(0, 9, "P1\n80 40\n") != 0)
		return "unreadable: " + text.substr(0, 20);
	std::string pixels;
	for (size_t i = 9; i < text.size(); i++)
		if (text[i] == '0' || text[i] == '1')
			pixels += text[i];
	return pixels;
}

/* A raster of pixels (x, y), y from the top, for the 0 and 1 netpbm's plain PBM shows. */
static std::string
pixels_of(const std::string &raster)
{
	std::string pixels;
	for (int y = 0; y < 40; y++)
		for (int x = 0; x < 80; x++)
			pixels += (raster[y * 10 + x / 8] >> (7 - x % 8) & 1) ? '1' : '0';
	return pixels;
}

static std::string
entry_name(int number, const std::string &suffix)
{
	char name[32];
	snprintf(name, sizeof name, "entry-%03d.%s", number, suffix.c_str());
	return name;
}

/*
 * A menu of pictures saved by image programs (through BMP2PM) and of rasters
 * all dark, all light and random, under commands empty, of 127 bytes, and
 * with bytes of 0x80 and above and backslashes, taken apart into a folder.
 */
TEST(Viewer, TakesTheMenuApartIntoFilesThatBuildItAgain)
{
	temp_dir dir;
	const std::string high = "C:\\MENU\\\x82\xA0\xE9\xFF";
	const std::pair<const char *, std::string> converted[] = {
		{ "im-pal1", "" }, { "gimp-rle4", std::string(127, 'L') }, { "pil-rgba32", high },
		{ "im-rle8", "RLE8" }, { "nb-rgb24", "\\\\" },
	};
	std::vector<std::string> commands, entries;
	for (const auto &[fixture, command] : converted) {
		run_result result = run_program(BMP2PM_PATH,
		    { std::string(FIXTURE_DIR) + "/" + fixture + ".bmp", command, dir / "entry.g" });
		ASSERT_EQ(result.status, 0) << fixture;
		commands.push_back(command);
		entries.push_back(read_file(dir / "entry.g").substr(8));
	}
	uint32_t seed = 12345;
	const std::string rasters[] = {
		std::string(400, '\xFF'), std::string(400, '\0'),
		raster_of([&seed](int, int) { return ((seed = seed * 1103515245 + 12345) >> 16 & 1) != 0; }),
	};
	for (const std::string &raster : rasters) {
		commands.push_back(commands.size() % 2 ? high : "RASTER " + std::to_string(commands.size()));
		entries.push_back(menu_entry(commands.back(), raster));
	}
	std::string menu = "%%MNUG%%";
	for (const std::string &entry : entries)
		menu += entry;
	write_file(dir / "MENU.G", menu);
	std::filesystem::create_directory(dir / "parts");

	run_result result = pm_view({ dir / "MENU.G", dir / "parts" });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(read_file(dir / "MENU.G"), menu);

	std::string joined = "%%MNUG%%";
	for (size_t i = 0; i < entries.size(); i++) {
		const int number = (int)i + 1;
		SCOPED_TRACE(entry_name(number, "g"));
		const std::string raster = entries[i].substr(entries[i].size() - 400);
		const std::string part = read_file(dir / ("parts/" + entry_name(number, "g")));
		EXPECT_EQ(part, "%%MNUG%%" + entries[i]);
		joined += part.substr(8);
		const std::string pbm = dir / ("parts/" + entry_name(number, "pbm"));
		EXPECT_EQ(read_file(pbm), "P4\n80 40\n" + raster);

		const std::string bmp = dir / ("parts/" + entry_name(number, "bmp"));
		EXPECT_EQ(read_file(bmp).size(), 542u);
		run_result back = run_program(BMP2PM_PATH, { bmp, commands[i], dir / "back.g" });
		EXPECT_EQ(back.status, 0) << back.err;
		EXPECT_EQ(read_file(dir / "back.g"), part);
		if (have_command("bmptopnm")) {
			EXPECT_EQ(netpbm_pixels("cat", pbm), pixels_of(raster));
			EXPECT_EQ(netpbm_pixels("bmptopnm", bmp), pixels_of(raster));
		}
	}
	EXPECT_EQ(joined, menu);

	/* Rebuilt in the opposite order, starting from a copy of the last part. */
	const int last = (int)entries.size();
	write_file(dir / "REBUILT.G", read_file(dir / ("parts/" + entry_name(last, "g"))));
	std::string reversed = "%%MNUG%%";
	for (int number = last; number >= 1; number--) {
		if (number < last)
			expect_run_success(run_program(PM_RAVI_PATH, { dir / ("parts/" + entry_name(number, "g")),
			    dir / "REBUILT.G" }), appender_banner);
		reversed += entries[number - 1];
	}
	EXPECT_EQ(read_file(dir / "REBUILT.G"), reversed);
}

/* The files of one entry, taken apart into folder as PM_VIEW is given it. */
TEST(Viewer, PartsGoIntoTheFolderAsTheSystemJoinsIt)
{
	temp_dir dir;
	const std::string entry = menu_entry("A", raster_of(corner_dark));
	write_file(dir / "MENU.G", "%%MNUG%%" + entry);
	/* Names are UTF-8, on Windows handed over as the wide characters they encode. */
	const std::string accented = "pict\u00E9res";
	std::filesystem::create_directory(dir / "pictures");
	std::filesystem::create_directory(std::filesystem::u8path(dir / accented));

	struct folder_case {
		std::string folder;	/* as given, run from dir */
		std::string lands_in;
	};
	std::vector<folder_case> cases = {
		{ "pictures", "pictures" }, { "pictures/", "pictures" }, { dir / "pictures", "pictures" },
		{ accented, accented },
	};
	if (!on_posix) {
		/* A drive alone stands for its current folder: run from pictures. */
		cases.push_back({ "pictures\\", "pictures" });
		cases.push_back({ dir.path.substr(0, 2), "pictures" });
	}
	for (const folder_case &c : cases) {
		SCOPED_TRACE(c.folder);
		run_options options;
		options.cwd = c.folder.size() == 2 ? dir / "pictures" : dir.path;
		options.wide_arguments = true;
		run_result result = pm_view({ dir / "MENU.G", c.folder }, options);
		EXPECT_EQ(result.status, 0) << result.err;
		EXPECT_EQ(read_file(dir / (c.lands_in + "/entry-001.g")), "%%MNUG%%" + entry);
		std::filesystem::remove_all(std::filesystem::u8path(dir / c.lands_in));
		std::filesystem::create_directory(std::filesystem::u8path(dir / c.lands_in));
	}
}

TEST(Viewer, NamesTheOffsetOfTheFirstByteThatBreaksTheLayout)
{
	const std::string raster = raster_of(corner_dark);
	const std::string first = menu_entry("abc", raster);	/* offsets 8 to 419 */
	const std::string good = "%%MNUG%%" + first;
	auto second_with = [&](size_t offset, char value) {
		std::string entry = menu_entry("xy", raster);	/* starts at 420 */
		entry[offset] = value;
		return good + entry;
	};
	struct {
		const char *what;
		std::string file;
		long offset;
	} cases[] = {
		{ "a wrong tag", second_with(0, 'Q'), 420 },
		{ "a wrong zero byte", second_with(1, 1), 421 },
		{ "a zero length byte", second_with(2, 0), 422 },
		{ "a length byte over 128", good + std::string("P\0\x81", 3) + std::string(200, 'x'), 422 },
		{ "a zero byte inside the command", second_with(4, 0), 424 },
		{ "no zero byte after the command", second_with(5, 'z'), 425 },
		{ "a wrong picture tag", second_with(6, 'g'), 426 },
		{ "a wrong width", second_with(7, 0x51), 427 },
		{ "a wrong width's high byte", second_with(8, 1), 428 },
		{ "a wrong height", second_with(9, 0x27), 429 },
		{ "a wrong height's high byte", second_with(10, 1), 430 },
		{ "a wrong picture tag after a command of 127 bytes",
		    good + menu_entry(std::string(127, 'c'), raster).replace(131, 1, "g"), 551 },
		{ "a file cut inside the raster", good + menu_entry("xy", raster).substr(0, 100), 520 },
		{ "a file cut inside the command", good + std::string("P\0\x05" "ab", 5), 425 },
		{ "trailing bytes after the last entry", good + "junk", 420 },
		{ "a trailing tag alone", good + "P", 421 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", c.file);
		run_result result = pm_view({ dir / "MENU.G" });
		EXPECT_EQ(result.status, minus_one_status);
		EXPECT_EQ(result.out, viewer_banner + text_lines("Entry 1 at offset 8: 3 bytes: abc\n") + corner_text());
		EXPECT_EQ(result.err, error_text("Menu Data Error!(Offset " + std::to_string(c.offset) + ")"));
	}
}

TEST(Viewer, RefusesFilesThatAreNoMenuFiles)
{
	temp_dir dir;
	const std::string entry = menu_entry("abc", raster_of(corner_dark));
	/* What PM_RAVI leaves in a base file that was missing: entries, no identifier. */
	for (const std::string &file : { entry, std::string("%%MNUG"), std::string() }) {
		write_file(dir / "MENU.G", file);
		expect_run_failure(pm_view({ dir / "MENU.G" }), viewer_banner, minus_one_status, "ID Code Data Error!");
	}
	expect_run_failure(pm_view({ dir / "missing" }), viewer_banner, ENOENT, "Input File Open Error!");
}

TEST(Viewer, UsageFailures)
{
	for (const std::vector<std::string> &args : { std::vector<std::string>{}, { "-" }, { "-v", "x" } })
		expect_run_failure(pm_view(args), viewer_banner, minus_one_status,
		    "PM_VIEW _MenuFile_ [_PictureFolder_]\n");
}

TEST(Viewer, FolderThatCannotTakeThePartsIsRefusedBeforeAnythingIsShown)
{
	temp_dir dir;
	const std::string menu = menu_file("A", raster_of(corner_dark));
	write_file(dir / "MENU.G", menu);
	write_file(dir / "file", "not a folder");
	struct {
		std::string folder;
		int status;
	} cases[] = {
		{ dir / "no-such-folder", ENOENT }, { "", ENOENT }, { dir / "file", ENOTDIR },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.folder);
		run_options options;
		options.cwd = dir.path;
		expect_run_failure(pm_view({ dir / "MENU.G", c.folder }, options), viewer_banner, c.status,
		    "Output File Open Error!");
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
		    std::filesystem::directory_iterator()), 2);
		EXPECT_FALSE(file_exists("/entry-001.g"));
	}
}

TEST(Viewer, RefusesToWriteOverTheMenuItReads)
{
	const std::string raster = raster_of(corner_dark);
	const std::string menu = "%%MNUG%%" + menu_entry("abc", raster) + menu_entry("de", raster);
	for (const char *suffix : { "pbm", "bmp", "g" }) {
		SCOPED_TRACE(suffix);
		temp_dir dir;
		std::filesystem::create_directory(dir / "parts");
		const std::string name = std::string("parts/entry-001.") + suffix;
		write_file(dir / name, menu);
		run_options options;
		options.cwd = dir.path;
		run_result result = pm_view({ name, "parts" }, options);
		EXPECT_EQ(result.status, minus_one_status);
		EXPECT_EQ(result.out, viewer_banner + text_lines("Entry 1 at offset 8: 3 bytes: abc\n") + corner_text());
		EXPECT_EQ(result.err, error_text("Same File Error!"));
		EXPECT_EQ(read_file(dir / name), menu);
		EXPECT_FALSE(file_exists(dir / "parts/entry-002.g"));
	}
}

TEST(Viewer, FailedWritesEndTheRunWithoutTheClosingLine)
{
	SKIP_WITHOUT_POSIX("A file-size limit and /dev/full");
	temp_dir dir;
	const std::string raster = raster_of(corner_dark);
	const std::string menu = "%%MNUG%%" + menu_entry("A", raster) + menu_entry("B", raster);
	write_file(dir / "MENU.G", menu);

	/* No room for a whole picture (the limit holds for standard output too). */
	std::filesystem::create_directory(dir / "pictures");
	run_options limited;
	limited.file_size_limit = 200;
	run_result full = pm_view({ dir / "MENU.G", dir / "pictures" }, limited);
	EXPECT_EQ(full.status, EFBIG);
	EXPECT_EQ(full.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "pictures/entry-001.pbm"), ("P4\n80 40\n" + raster).substr(0, 200));
	EXPECT_FALSE(file_exists(dir / "pictures/entry-001.bmp"));
	EXPECT_EQ(read_file(dir / "MENU.G"), menu);

	/* Standard output that cannot be written, with and without a folder. */
	for (const std::vector<std::string> &args : { std::vector<std::string>{ dir / "MENU.G" },
		 { dir / "MENU.G", dir / "pictures" } }) {
		run_options to_full;
		to_full.out_path = "/dev/full";
		run_result result = pm_view(args, to_full);
		EXPECT_EQ(result.status, ENOSPC);
		EXPECT_EQ(result.err, error_text("Output File Write Error!"));
	}
	EXPECT_EQ(read_file(dir / "pictures/entry-002.g"), "%%MNUG%%" + menu_entry("B", raster));
}
