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

/* A picture file read back by netpbm, as 0 and 1 for each pixel, 1 for black. */
static std::string
netpbm_pixels(const std::string &path)
{
	std::string text = command_output("pnmtoplainpnm '" + path + "'");
	if (text.compare(0, 9, "P1\n80 40\n") != 0)
		return "unreadable: " + text.substr(0, 20);
	std::string pixels;
	for (size_t i = 9; i < text.size(); i++)
		if (text[i] == '0' || text[i] == '1')
			pixels += text[i];
	return pixels;
}

TEST(Viewer, WritesEachPictureAsAPbmImage)
{
	if (!have_command("pnmtoplainpnm"))
		GTEST_SKIP() << "netpbm's pnmtoplainpnm is not installed";

	temp_dir dir;
	auto diagonal = [](int x, int y) { return x / 2 == y || x == 79; };
	write_file(dir / "MENU.G", "%%MNUG%%" + menu_entry("A", raster_of(corner_dark)) +
	    menu_entry("B", raster_of(diagonal)));
	std::filesystem::create_directory(dir / "pictures");
	run_result result = pm_view({ dir / "MENU.G", dir / "pictures" });
	EXPECT_EQ(result.status, 0);

	const std::pair<std::string, std::function<bool(int, int)>> pictures[] = {
		{ "pictures/entry-001.pbm", corner_dark }, { "pictures/entry-002.pbm", diagonal },
	};
	for (const auto &[name, dark] : pictures) {
		SCOPED_TRACE(name);
		EXPECT_EQ(read_file(dir / name), "P4\n80 40\n" + raster_of(dark));
		std::string expected;
		for (int y = 0; y < 40; y++)
			for (int x = 0; x < 80; x++)
				expected += dark(x, y) ? '1' : '0';
		EXPECT_EQ(netpbm_pixels(dir / name), expected);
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

TEST(Viewer, UsageAndPictureFileFailures)
{
	for (const std::vector<std::string> &args : { std::vector<std::string>{}, { "-" }, { "-v", "x" } })
		expect_run_failure(pm_view(args), viewer_banner, minus_one_status,
		    "PM_VIEW _MenuFile_ [_PictureFolder_]\n");

	temp_dir dir;
	const std::string raster = raster_of(corner_dark);
	write_file(dir / "MENU.G", "%%MNUG%%" + menu_entry("A", raster) + menu_entry("B", raster));
	write_file(dir / "copy", read_file(dir / "MENU.G"));

	run_result missing = pm_view({ dir / "MENU.G", dir / "no-such-folder" });
	EXPECT_EQ(missing.status, ENOENT);
	EXPECT_EQ(missing.err, error_text("Output File Open Error!"));

	/* No room for a whole picture (the limit holds for standard output too). */
	SKIP_WITHOUT_POSIX("A file-size limit");
	std::filesystem::create_directory(dir / "pictures");
	run_options options;
	options.file_size_limit = 200;
	run_result full = pm_view({ dir / "MENU.G", dir / "pictures" }, options);
	EXPECT_EQ(full.status, EFBIG);
	EXPECT_EQ(full.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "pictures/entry-001.pbm"), ("P4\n80 40\n" + raster).substr(0, 200));
	EXPECT_FALSE(file_exists(dir / "pictures/entry-002.pbm"));
	EXPECT_EQ(read_file(dir / "MENU.G"), read_file(dir / "copy"));
}
