#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bmp_builder.h"
#include "support.h"
#include "view.h"

/* Dark: (0, 0), (1, 1), (2, 0) and (2, 1), and (79, 39). */
static bool
corner_pixels_dark(int x, int y)
{
	return (x == 0 && y == 0) || (x == 1 && y == 1) || (x == 2 && y <= 1) || (x == 79 && y == 39);
}

static const std::string blank_line = std::string(80, ' ') + "\n";

/* The corner picture as PM_VIEW shows it. */
static std::string
corner_pixels_text()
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
	const std::string corner = raster_of(corner_pixels_dark);
	const std::string blank(400, '\0');
	/*
	 * Bytes outside printable ASCII, and the backslash, as \xHH; the ends of
	 * the printable ones as they are.
	 */
	write_file(dir / "MENU.G",
	    "%%MNUG%%" + menu_entry("HOME", corner) + menu_entry("", blank) +
		menu_entry("a\\b\x1B[2J\x7F\x82\xA0 c", corner) + menu_entry("A~B A}B\x1F", blank));

	expect_success(run_tool(viewer, { dir / "MENU.G" }), viewer,
	    text_lines("Entry 1 at offset 8: 4 bytes: HOME\n") + corner_pixels_text() +
		text_lines("Entry 2 at offset 421: 0 bytes: \n") + blank_text() +
		text_lines("Entry 3 at offset 830: 12 bytes: a\\b\\x1B[2J\\x7F\\x82\\xA0 c\n") +
		corner_pixels_text() + text_lines("Entry 4 at offset 1251: 8 bytes: A~B A}B\\x1F\n") +
		blank_text() + text_lines("Entries: 4\n"));
}

/* The first line of the menu list PM_VIEW writes. */
static const std::string list_marker = "# PM_VIEW menu list: PM_MAKE menu.lst MENU.G rebuilds the menu\n";

/*
 * The identifier alone is a whole menu of no entries; its take-apart is a
 * list of no entry line, which PM_MAKE refuses as it refuses any such list,
 * keeping the menu it would replace.
 */
TEST(Viewer, IdentifierAloneHoldsNoEntry)
{
	temp_dir dir;
	write_file(dir / "MENU.G", "%%MNUG%%");
	expect_success(run_tool(viewer, { dir / "MENU.G" }), viewer, text_lines("Entries: 0\n"));
	expect_success(run_tool(viewer, { dir / "MENU.G", dir / "parts" }), viewer,
	    text_lines("Entries: 0\n"));
	EXPECT_EQ(folder_names(dir / "parts"), std::set<std::string>({ "index.html", "menu.lst" }));
	EXPECT_EQ(read_file(dir / "parts/menu.lst"), text_lines(list_marker));

	const std::string kept = menu_file("KEPT", raster_of(corner_pixels_dark));
	write_file(dir / "KEPT.G", kept);
	expect_failure(run_tool(maker, { dir / "parts/menu.lst", dir / "KEPT.G" }), maker, minus_one_status,
	    dir / "parts/menu.lst: List Data Error!(No Entry)");
	EXPECT_EQ(read_file(dir / "KEPT.G"), kept);
}

/* A picture as PM_VIEW shows it, its first line's cells given, the others blank. */
static std::string
first_line_text(const std::string &first)
{
	std::string text = first + "\n";
	for (int line = 1; line < 20; line++)
		text += blank_line;
	return text_lines(text);
}

/* An all-dark picture as PM_VIEW shows it. */
static std::string
dark_text()
{
	std::string line;
	for (int x = 0; x < 80; x++)
		line += "\u2588";
	std::string text;
	for (int y = 0; y < 20; y++)
		text += line + "\n";
	return text_lines(text);
}

/*
 * Each cell shows the pixel above and the pixel below it, in every column
 * and both halves of a raster byte.
 */
TEST(Viewer, EachCellShowsTwoPixelsOfItsColumn)
{
	auto upper_alone_at = [](int column) {
		return std::string((size_t)column - 1, ' ') + "\u2580" +
		    std::string(80 - (size_t)column, ' ');
	};
	struct {
		const char *what;
		std::function<bool(int x, int y)> dark;
		std::string text;
	} cases[] = {
		{ "all dark", [](int, int) { return true; }, dark_text() },
		{ "(3, 0), the last pixel of a byte's high half",
		    [](int x, int y) { return x == 3 && y == 0; }, first_line_text(upper_alone_at(4)) },
		{ "(4, 0), the first of its low half", [](int x, int y) { return x == 4 && y == 0; },
		    first_line_text(upper_alone_at(5)) },
		{ "(7, 0), the last of the byte", [](int x, int y) { return x == 7 && y == 0; },
		    first_line_text(upper_alone_at(8)) },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", menu_file("X", raster_of(c.dark)));
		expect_success(run_tool(viewer, { dir / "MENU.G" }), viewer,
		    text_lines("Entry 1 at offset 8: 1 byte: X\n") + c.text + text_lines("Entries: 1\n"));
	}
}

/*
 * The text shown is written out many entries at a time, in batches of 64 KiB
 * that must hold the longest text an entry can show: all-dark entries with
 * commands of 50 bytes that each show as \x01, 12 of them within one batch,
 * 13 just past it, and 20 (101,204 bytes of text in all on POSIX).
 */
TEST(Viewer, LongestTextsFillTheBatchesOfWhatIsShown)
{
	const std::string command(50, '\x01');
	std::string heading_command;
	for (int i = 0; i < 50; i++)
		heading_command += "\\x01";
	for (int entries : { 12, 13, 20 }) {
		SCOPED_TRACE(entries);
		temp_dir dir;
		std::string menu = "%%MNUG%%", shown;
		for (int i = 1; i <= entries; i++) {
			shown += text_lines("Entry " + std::to_string(i) + " at offset " +
				     std::to_string(menu.size()) + ": 50 bytes: " + heading_command + "\n") +
			    dark_text();
			menu += menu_entry(command, std::string(400, '\xFF'));
		}
		write_file(dir / "MENU.G", menu);
		run_options options;
		options.timeout_seconds = 30;
		run_result result = run_tool(viewer, { dir / "MENU.G" }, options);
		expect_success(result, viewer,
		    shown + text_lines("Entries: " + std::to_string(entries) + "\n"));
		if (on_posix && entries == 20) {
			EXPECT_EQ(result.out.size(), 101204u);
		}
	}
}

/* Three entries of the longest escaped command, 127 bytes of 0x01, and what PM_VIEW shows of each. */
struct longest_commands {
	std::string menu = "%%MNUG%%";
	std::string shown[3];
	longest_commands()
	{
		std::string heading_command;
		for (int i = 0; i < 127; i++)
			heading_command += "\\x01";
		for (int i = 0; i < 3; i++) {
			shown[i] =
			    text_lines("Entry " + std::to_string(i + 1) + " at offset " +
				std::to_string(menu.size()) + ": 127 bytes: " + heading_command + "\n") +
			    dark_text();
			menu += menu_entry(std::string(127, '\x01'), std::string(400, '\xFF'));
		}
	}
};

TEST(Viewer, LongestEscapedCommandIsShownWhole)
{
	temp_dir dir;
	const longest_commands longest;
	write_file(dir / "long3.g", longest.menu);
	run_result result = run_tool(viewer, { dir / "long3.g" });
	expect_success(result, viewer,
	    longest.shown[0] + longest.shown[1] + longest.shown[2] + text_lines("Entries: 3\n"));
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
			pixels += (raster[(size_t)(y * 10 + x / 8)] >> (7 - x % 8) & 1) ? '1' : '0';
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
 * The 62 bytes before the pixels of every BMP part: file header (542 bytes,
 * pixels at 62), information header (80 x 40, bottom-up, 1 bit, 480 bytes of
 * pixels, 2 colours) and the palette, white then black.
 */
static const std::string bmp_part_head("BM\x1e\x02\x00\x00\x00\x00\x00\x00\x3e\x00\x00\x00"
				       "\x28\x00\x00\x00\x50\x00\x00\x00\x28\x00\x00\x00\x01\x00\x01\x00"
				       "\x00\x00\x00\x00\xe0\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
				       "\x02\x00\x00\x00\x00\x00\x00\x00"
				       "\xff\xff\xff\x00\x00\x00\x00\x00",
    62);

/*
 * A menu of pictures saved by image programs (through BMP2PM) and of rasters
 * all dark, all light and random, under commands empty, of 127 bytes, and
 * with bytes of 0x80 and above and backslashes, taken apart into a folder.
 */
TEST(Viewer, TakesTheMenuApartIntoFilesThatBuildItAgain)
{
	temp_dir dir;
	const std::string high = "C:\\MENU\\\x82\xA0\xE9\xFF";
	const std::pair<const char *, std::string> converted[] = { { "im-pal1", "" },
		{ "gimp-rle4", std::string(127, 'L') }, { "pil-rgba32", high }, { "im-rle8", "RLE8" },
		{ "nb-rgb24", "\\\\" } };
	std::vector<std::string> commands, entries;
	for (const auto &[fixture, command] : converted) {
		run_result result = run_tool(converter,
		    { std::string(FIXTURE_DIR) + "/" + fixture + ".bmp", command, dir / "entry.g" });
		ASSERT_EQ(result.status, 0) << fixture;
		commands.push_back(command);
		entries.push_back(read_file(dir / "entry.g").substr(8));
	}
	uint32_t seed = 12345;
	const std::string rasters[] = {
		std::string(400, '\xFF'),
		std::string(400, '\0'),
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

	run_result result = run_tool(viewer, { dir / "MENU.G", dir / "parts" });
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
		EXPECT_EQ(read_file(bmp).substr(0, 62), bmp_part_head);
		run_result back = run_tool(converter, { bmp, commands[i], dir / "back.g" });
		EXPECT_EQ(back.status, 0) << back.err;
		EXPECT_EQ(read_file(dir / "back.g"), part);
		if (!system_tool("bmptopnm").path.empty()) {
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
			expect_success(run_tool(appender,
					   { dir / ("parts/" + entry_name(number, "g")), dir / "REBUILT.G" }),
			    appender);
		reversed += entries[(size_t)(number - 1)];
	}
	EXPECT_EQ(read_file(dir / "REBUILT.G"), reversed);
}

/* The files of one entry, taken apart into folder as PM_VIEW is given it. */
TEST(Viewer, PartsGoIntoTheFolderAsTheSystemJoinsIt)
{
	temp_dir dir;
	const std::string entry = menu_entry("A", raster_of(corner_pixels_dark));
	write_file(dir / "MENU.G", "%%MNUG%%" + entry);
	/* Names are UTF-8, on Windows handed over as the wide characters they encode. */
	const std::string accented = "pict\u00E9res";
	std::filesystem::create_directory(dir / "pictures");
	std::filesystem::create_directory(std::filesystem::u8path(dir / accented));

	struct folder_case {
		std::string folder; /* as given, run from dir */
		std::string lands_in;
	};
	std::vector<folder_case> cases = { { "pictures", "pictures" }, { "pictures/", "pictures" },
		{ dir / "pictures", "pictures" }, { accented, accented } };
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
		run_result result = run_tool(viewer, { dir / "MENU.G", c.folder }, options);
		EXPECT_EQ(result.status, 0) << result.err;
		EXPECT_EQ(read_file(dir / (c.lands_in + "/entry-001.g")), "%%MNUG%%" + entry);
		std::filesystem::remove_all(std::filesystem::u8path(dir / c.lands_in));
		std::filesystem::create_directory(std::filesystem::u8path(dir / c.lands_in));
	}
}

TEST(Viewer, NamesTheOffsetOfTheFirstByteThatBreaksTheLayout)
{
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string first = menu_entry("abc", raster); /* offsets 8 to 419 */
	const std::string good = "%%MNUG%%" + first;
	auto second_with = [&](size_t offset, char value) {
		std::string entry = menu_entry("xy", raster); /* starts at 420 */
		entry[offset] = value;
		return good + entry;
	};
	struct {
		const char *what;
		std::string file;
		long offset;
	} cases[] = { { "a wrong tag", second_with(0, 'Q'), 420 },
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
		{ "a file cut inside the command",
		    good +
			std::string("P\0\x05"
				    "ab",
			    5),
		    425 },
		{ "trailing bytes after the last entry", good + "junk", 420 },
		{ "a trailing tag alone", good + "P", 421 } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", c.file);
		/* From a file, and from a pipe, whose size cannot be told. */
		run_options from_pipe;
		from_pipe.input_from_pipe = true;
		from_pipe.input_bytes = c.file;
		for (bool piped : { false, true }) {
			if (piped && !on_posix)
				continue;
			expect_failure(run_tool(viewer, { piped ? "/dev/stdin" : dir / "MENU.G" },
					   piped ? from_pipe : run_options()),
			    viewer, minus_one_status,
			    "Menu Data Error!(Offset " + std::to_string(c.offset) + ")",
			    text_lines("Entry 1 at offset 8: 3 bytes: abc\n") + corner_pixels_text() +
				text_lines("Whole up to offset 420, where the menu breaks off\n"));
		}
	}
}

TEST(Viewer, RefusesFilesThatAreNoMenuFiles)
{
	temp_dir dir;
	const std::string entry = menu_entry("abc", raster_of(corner_pixels_dark));
	/* What PM_RAVI leaves in a base file that was missing: entries, no identifier. */
	for (const std::string &file : { entry, std::string("%%MNUG"), std::string() }) {
		write_file(dir / "MENU.G", file);
		expect_failure(run_tool(viewer, { dir / "MENU.G" }), viewer, minus_one_status,
		    "ID Code Data Error!");
	}
	expect_failure(run_tool(viewer, { dir / "missing" }), viewer, ENOENT, "Input File Open Error!");
}

/*
 * The folder is missing or holds nothing: a folder that holds anything may
 * hold a user's edits of an earlier take-apart, or another menu's parts, and
 * is refused before anything is shown, as it was.
 */
TEST(Viewer, FolderThatHoldsAnythingIsRefusedAndLeftAsItWas)
{
	SKIP_WITHOUT_POSIX("Symbolic links");
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string menu = menu_file("A", raster) + menu_entry("B", raster);
	const std::string other = menu_file("OTHER", raster_of([](int x, int) { return x < 40; }));
	struct {
		const char *what;
		std::function<void(const std::string &parts)> make; /* what the folder holds */
		int status;
	} cases[] = {
		{ "a take-apart edited since",
		    [&](const std::string &parts) {
			    ASSERT_EQ(run_tool(viewer, { parts + "/../MENU.G", parts }).status, 0);
			    write_file(parts + "/entry-002.bmp", "repainted");
			    write_file(parts + "/menu.lst",
				read_file(parts + "/menu.lst") + "mine.bmp MINE\n");
		    },
		    ENOTEMPTY },
		{ "another menu's parts",
		    [&](const std::string &parts) {
			    write_file(parts + "/../C.G", other);
			    ASSERT_EQ(run_tool(viewer, { parts + "/../C.G", parts }).status, 0);
		    },
		    ENOTEMPTY },
		{ "a file of the user's",
		    [](const std::string &parts) { write_file(parts + "/notes.txt", "x"); }, ENOTEMPTY },
		{ "a hidden file", [](const std::string &parts) { write_file(parts + "/.keep", ""); },
		    ENOTEMPTY },
		{ "a folder",
		    [](const std::string &parts) {
			    std::filesystem::create_directory(parts + "/entry-001.bmp");
		    },
		    ENOTEMPTY },
		{ "a link to a precious file",
		    [](const std::string &parts) {
			    std::filesystem::create_symlink(parts + "/../precious", parts + "/entry-001.g");
		    },
		    ENOTEMPTY },
		{ "the menu itself", [&](const std::string &parts) { write_file(parts + "/MENU.G", menu); },
		    ENOTEMPTY },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", menu);
		write_file(dir / "precious", "precious");
		std::filesystem::create_directory(dir / "parts");
		c.make(dir / "parts");
		const auto before = folder_contents(dir / "parts");
		const std::string menu_path = before.count("MENU.G") ? dir / "parts/MENU.G" : dir / "MENU.G";
		expect_failure(run_tool(viewer, { menu_path, dir / "parts" }), viewer, c.status,
		    "Output File Open Error!(Folder Not Empty)");
		EXPECT_EQ(folder_contents(dir / "parts"), before);
		EXPECT_EQ(read_file(dir / "precious"), "precious");
	}

	/* Nor a folder whose listing fails: it may hold anything. */
	const tool strace = system_tool("strace");
	if (!strace.path.empty()) {
		SCOPED_TRACE("a folder whose listing fails");
		temp_dir dir;
		write_file(dir / "MENU.G", menu);
		std::filesystem::create_directory(dir / "parts");
		expect_failure(run_wrapped(strace,
				   { "-qq", "-o", "/dev/null", "-e", "inject=getdents64:error=EIO" }, viewer,
				   { dir / "MENU.G", dir / "parts" }),
		    viewer, EIO, "Output File Open Error!");
		EXPECT_TRUE(std::filesystem::is_empty(dir / "parts"));
	}

	/*
	 * Nor a folder that cannot be made: a file in its place, a missing
	 * parent; the empty name, and a name the system cannot hold, with the
	 * bare message.
	 */
	temp_dir dir;
	write_file(dir / "MENU.G", menu);
	write_file(dir / "file", "not a folder");
	const auto before = folder_contents(dir.path);
	struct {
		std::string folder;
		int status;
		std::string message;
	} unmade[] = {
		{ dir / "no/such", ENOENT, "Output File Open Error!(No Parent Folder)" },
		{ dir / "file", ENOTDIR, "Output File Open Error!(Not A Folder)" },
		{ "", ENOENT, "Output File Open Error!" },
		{ dir / std::string(300, 'n'), ENAMETOOLONG, "Output File Open Error!" },
	};
	for (const auto &c : unmade) {
		SCOPED_TRACE(c.folder);
		run_options options;
		options.cwd = dir.path;
		expect_failure(run_tool(viewer, { dir / "MENU.G", c.folder }, options), viewer, c.status,
		    c.message);
		EXPECT_EQ(folder_contents(dir.path), before);
	}
}

/* The cycle of editing a menu: take it apart into a new folder, edit, build it again. */
TEST(Viewer, MissingFolderIsMadeAndItsListBuildsTheMenuAgain)
{
	temp_dir dir;
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string menu = menu_file("A", raster) + menu_entry("C:\\APPS\\EDIT.EXE", raster);
	write_file(dir / "MENU.G", menu);
	run_options options;
	options.cwd = dir.path;
	run_result result = run_tool(viewer, { "MENU.G", "parts" }, options);
	ASSERT_EQ(result.status, 0) << result.err;
	expect_whole_take_apart(dir / "parts", menu);
	/* The page of a whole menu ends with the number of its entries, and tells of no break. */
	const std::string page = read_file(dir / "parts/index.html");
	const std::string page_end = "</ol>\n<p>Entries: 2</p>\n</body>\n</html>\n";
	ASSERT_GE(page.size(), page_end.size());
	EXPECT_EQ(page.substr(page.size() - page_end.size()), page_end);
	EXPECT_EQ(page.find("Whole up to"), std::string::npos);
	write_file(dir / "MENU.G", "%%MNUG%%");
	expect_success(run_tool(maker, { "parts/menu.lst", "MENU.G" }, options), maker);
	EXPECT_EQ(read_file(dir / "MENU.G"), menu);

	/* The folder is made as the user's umask has it, as mkdir makes one. */
	const tool sh = system_tool("sh");
	if (!sh.path.empty()) {
		std::filesystem::remove_all(dir / "parts");
		expect_success(run_wrapped(sh, { "-c", "umask 022 && exec \"$0\" \"$@\"" }, viewer,
				   { "MENU.G", "parts" }, options),
		    viewer,
		    result.out.substr(viewer.banner.size(),
			result.out.size() - viewer.banner.size() - convert_end.size()));
		EXPECT_EQ(std::filesystem::status(dir / "parts").permissions(), (std::filesystem::perms)0755);
	}
}

/*
 * Files of the folder that cannot be opened, for want of descriptors: the
 * list, or the page after it; and a folder whose files cannot be synced once
 * they are written. Each fails with its error number, and leaves no part
 * that the list does not name; a page that is whole stays.
 */
TEST(Viewer, FolderFilesThatCannotBeOpenedOrSyncedEndTheRun)
{
	SKIP_WITHOUT_POSIX("Descriptor limits and injected faults");
	const tool prlimit = system_tool("prlimit"), strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(prlimit);
	SKIP_WITHOUT_TOOL(strace);
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string menu = menu_file("A", raster);
	const std::string torn = menu + menu_entry("B", raster).substr(0, 100);
	struct {
		const char *what;
		tool wrapper;
		std::vector<std::string> wrapper_args;
		std::string menu;
		int status;
		std::string message;
		std::set<std::string> names;
	} cases[] = {
		{ "no descriptor for the list", prlimit, { "--nofile=4" }, menu, EMFILE,
		    "Output File Open Error!", {} },
		{ "no descriptor for the page", prlimit, { "--nofile=5" }, menu, EMFILE,
		    "Output File Open Error!", { "menu.lst" } },
		{ "a sync that fails", strace, { "-qq", "-o", "/dev/null", "-e", "inject=syncfs:error=EIO" },
		    menu, EIO, "Output File Write Error!",
		    { "entry-001.bmp", "entry-001.g", "entry-001.pbm", "index.html", "menu.lst" } },
		{ "a file system that cannot be synced, under a torn menu", strace,
		    { "-qq", "-o", "/dev/null", "-e", "inject=syncfs:error=EINVAL" }, torn, minus_one_status,
		    "Menu Data Error!(Offset " + std::to_string(torn.size()) + ")",
		    { "entry-001.bmp", "entry-001.g", "entry-001.pbm", "index.html", "menu.lst" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", c.menu);
		run_result result =
		    run_wrapped(c.wrapper, c.wrapper_args, viewer, { dir / "MENU.G", dir / "parts" });
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(result.err, error_text(c.message));
		EXPECT_EQ(folder_names(dir / "parts"), c.names);
		expect_whole_take_apart(dir / "parts", c.names.size() > 1 ? menu : "%%MNUG%%");
	}
}

TEST(Viewer, FailedWritesEndTheRunWithoutTheClosingLine)
{
	SKIP_WITHOUT_POSIX("A file-size limit and /dev/full");
	temp_dir dir;
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string menu = "%%MNUG%%" + menu_entry("A", raster) + menu_entry("B", raster);
	write_file(dir / "MENU.G", menu);

	/* No room for a whole picture (the limit holds for standard output too): the list alone stays. */
	run_options limited;
	limited.file_size_limit = 200;
	run_result full = run_tool(viewer, { dir / "MENU.G", dir / "pictures" }, limited);
	EXPECT_EQ(full.status, EFBIG);
	EXPECT_EQ(full.err, error_text("Output File Write Error!"));
	EXPECT_EQ(folder_names(dir / "pictures"), std::set<std::string>{ "menu.lst" });
	expect_whole_take_apart(dir / "pictures", menu);
	EXPECT_EQ(read_file(dir / "MENU.G"), menu);

	/*
	 * Standard output that cannot be written, with and without a folder; a
	 * menu that breaks off is told as such, its status not that of the
	 * write of its entry (all dark, whose text is more than the stream holds).
	 */
	const std::string broken =
	    "%%MNUG%%" + menu_entry("A", std::string(400, '\xFF')) + std::string("P\0", 2);
	write_file(dir / "BROKEN.G", broken);
	struct {
		std::vector<std::string> args;
		int status;
		std::string message;
	} cases[] = {
		{ { dir / "MENU.G" }, ENOSPC, "Output File Write Error!" },
		{ { dir / "MENU.G", dir / "written" }, ENOSPC, "Output File Write Error!" },
		{ { dir / "BROKEN.G" }, minus_one_status,
		    "Menu Data Error!(Offset " + std::to_string(broken.size()) + ")" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args.back());
		run_options to_full;
		to_full.out_path = "/dev/full";
		run_result result = run_tool(viewer, c.args, to_full);
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(result.err, error_text(c.message));
	}
	expect_whole_take_apart(dir / "written", menu);
}

/*
 * A run that fails at the list line of entry 2, which the file-size limit
 * cuts: the list is cut back to its whole lines, entry 2's parts go, and the
 * entries checked so far are shown before the message; written to a full
 * device, they leave the status that of the failed list line.
 */
TEST(Viewer, RunThatFailsAtAListLineShowsTheEntriesBeforeAndKeepsOnlyWholeLines)
{
	SKIP_WITHOUT_POSIX("A file-size limit and /dev/full");
	const tool prlimit = system_tool("prlimit"), bash = system_tool("bash");
	SKIP_WITHOUT_TOOL(prlimit);
	SKIP_WITHOUT_TOOL(bash);
	const longest_commands longest;
	for (bool to_full : { false, true }) {
		SCOPED_TRACE(to_full ? "shown to /dev/full" : "shown to a pipe");
		temp_dir dir;
		write_file(dir / "long3.g", longest.menu);
		run_result result;
		if (to_full) {
			run_options options;
			options.out_path = "/dev/full";
			options.file_size_limit = 600;
			result = run_tool(viewer, { dir / "long3.g", dir / "parts" }, options);
		} else {
			/* Standard output a pipe, which the limit does not reach. */
			result = run_wrapped(bash,
			    { "-c", "\"$0\" --fsize=600 \"$@\" | cat; exit ${PIPESTATUS[0]}", prlimit.path },
			    viewer, { dir / "long3.g", dir / "parts" });
			EXPECT_EQ(result.out, viewer.banner + longest.shown[0] + longest.shown[1]);
		}
		EXPECT_EQ(result.status, EFBIG);
		EXPECT_EQ(result.err, error_text("Output File Write Error!"));
		EXPECT_EQ(folder_names(dir / "parts"),
		    (std::set<std::string>{ "entry-001.bmp", "entry-001.g", "entry-001.pbm", "menu.lst" }));
		EXPECT_EQ(read_file(dir / "parts/menu.lst"),
		    text_lines(list_marker + "entry-001.bmp " + longest.shown[0].substr(32, 508) + "\n"));
		expect_whole_take_apart(dir / "parts", longest.menu);
	}
}

/* Shows the menu bytes as read from a test stream (see test_stream), taking it apart into folder. */
static void
view_test_stream(const std::string &bytes, int error, const std::string &folder)
{
	if (freopen("/dev/null", "w", stdout) == NULL)
		return;
	errno = 0;
	FILE *menu = test_stream(bytes, error, false);
	view_entries(menu, "stream", folder.c_str());
}

/*
 * A read that fails, wherever it falls, ends the run with the list of the
 * entries before it. The stream cannot tell its size, so its parts have
 * the width of the largest menu.
 */
TEST(ViewerDeathTest, FailedReadStopsTheRunAndKeepsTheListOfTheEntriesBefore)
{
	SKIP_WITHOUT_POSIX("A stream that fails to read (fopencookie)");
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string menu = "%%MNUG%%" + menu_entry("", raster) + menu_entry("xy", raster); /* 8, 417 */
	struct {
		size_t offset;
		std::string list;
	} cases[] = { { 10, list_marker }, { 300, list_marker },
		{ 417, list_marker + "entry-00000000000000001.bmp\n" },
		{ 418, list_marker + "entry-00000000000000001.bmp\n" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.offset);
		temp_dir dir;
		EXPECT_EXIT(view_test_stream(menu.substr(0, c.offset), EIO, dir.path),
		    testing::ExitedWithCode(EIO), "\nInput File Read Error!\n");
		EXPECT_EQ(read_file(dir / "menu.lst"), c.list);
		EXPECT_EQ(folder_names(dir.path).size(), c.offset < 417 ? 2u : 5u);
		expect_whole_take_apart(dir.path, menu.substr(0, c.offset < 417 ? 8 : 417));
	}
}

/* A small file system of its own, mounted for the test's life (root only). */
struct small_tmpfs {
	temp_dir dir;
	bool mounted;
	explicit small_tmpfs(const std::string &size)
	{
		mounted = on_posix &&
		    system(("mount -t tmpfs -o size=" + size + " tmpfs '" + dir.path + "' 2> /dev/null")
			       .c_str()) == 0;
	}
	~small_tmpfs()
	{
		if (mounted && system(("umount '" + dir.path + "'").c_str()) != 0)
			ADD_FAILURE() << "cannot unmount " << dir.path;
	}
};

/*
 * A disk that fills half way through a take-apart: the part being written
 * goes, and the list names exactly the whole parts before it, so that it
 * cannot build a menu from a cut picture.
 */
TEST(Viewer, DiskThatFillsHalfWayLeavesOnlyWholePartsNamedByTheList)
{
	small_tmpfs disk("48k");
	if (!disk.mounted)
		GTEST_SKIP() << "cannot mount a small tmpfs here (not root, or no mount)";
	temp_dir dir;
	std::string menu = "%%MNUG%%";
	for (int i = 0; i < 40; i++)
		menu += menu_entry("ENTRY " + std::to_string(i) + std::string((size_t)i * 3, 'x'),
		    raster_of([i](int x, int y) { return (x + y + i) % 5 == 0; }));
	write_file(dir / "MENU.G", menu);

	run_result result = run_tool(viewer, { dir / "MENU.G", disk.dir / "parts" });
	EXPECT_EQ(result.status, ENOSPC);
	EXPECT_EQ(result.err, error_text("Output File Write Error!"));
	EXPECT_GT(folder_names(disk.dir / "parts").size(), 1u);
	expect_whole_take_apart(disk.dir / "parts", menu);
}

/* Parts numbered with as many digits as the most entries the menu's size could hold, at least 3. */
TEST(Viewer, PartNamesSortInEntryOrder)
{
	struct {
		int entries;
		std::string command;
		int width;
	} cases[] = { { 999, "", 3 }, /* room for 999 */
		{ 999, "ab", 4 },     /* room for 1,003 */
		{ 1001, "", 4 }, { 2, std::string(127, 'c'), 3 }, { 12, "", 3 } /* room for 12 */ };
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.entries) + " entries");
		temp_dir dir;
		std::string menu = "%%MNUG%%";
		for (int i = 0; i < c.entries; i++)
			menu += menu_entry(c.command,
			    raster_of([i](int x, int y) { return x + y * 80 == i % 3200; }));
		write_file(dir / "MENU.G", menu);
		std::filesystem::create_directory(dir / "parts");
		run_result result = run_tool(viewer, { dir / "MENU.G", dir / "parts" });
		ASSERT_EQ(result.status, 0) << result.err;

		std::set<std::string> expected;
		std::string list = list_marker;
		for (int i = 1; i <= c.entries; i++) {
			char number[16];
			snprintf(number, sizeof number, "%0*d", c.width, i);
			expected.insert("entry-" + std::string(number) + ".g");
			list += "entry-" + std::string(number) + ".bmp" +
			    (c.command.empty() ? "" : " " + c.command) + "\n";
		}
		const std::set<std::string> names = folder_names(dir / "parts", ".g");
		ASSERT_EQ(names, expected);
		EXPECT_EQ(read_file(dir / "parts/menu.lst"), text_lines(list));
		std::string rebuilt = "%%MNUG%%";
		for (const std::string &name : names)
			rebuilt += read_file(dir / ("parts/" + name)).substr(8);
		EXPECT_EQ(rebuilt, menu);
	}
}

TEST(Viewer, MenuFromAPipeGetsPartNamesThatCannotRunOut)
{
	SKIP_WITHOUT_POSIX("A named pipe");
	temp_dir dir;
	command_output("mkfifo '" + dir / "pipe" + "'");
	std::filesystem::create_directory(dir / "parts");
	const std::string raster = raster_of(corner_pixels_dark);
	started_program started = start_tool(viewer, { dir / "pipe", dir / "parts" });
	write_file(dir / "pipe", "%%MNUG%%" + menu_entry("A", raster) + menu_entry("B", raster));
	run_result result = wait_program(started);
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(folder_names(dir / "parts", ".g"),
	    (std::set<std::string>{ "entry-00000000000000001.g", "entry-00000000000000002.g" }));
}

/*
 * A menu that can be positioned but whose size the system gives as 0, as its
 * files under /proc: its parts are numbered by that size, with 3 digits.
 * PM_VIEW's own command line is such a menu, its arguments apart by 0 bytes:
 * "%%MNUG%%P", the menu's name, the folder's, and two more for the rest of
 * an entry of command "A", the last its picture.
 */
TEST(Viewer, SeekableMenuOfNoSizeGetsPartNamesOfItsSize)
{
	SKIP_WITHOUT_POSIX("/proc");
	const tool bash = system_tool("bash");
	SKIP_WITHOUT_TOOL(bash);
	temp_dir dir;
	const std::string menu_name = "\x02"
				      "A";
	std::filesystem::create_symlink("/proc/self/cmdline", dir / menu_name);
	run_options options;
	options.cwd = dir.path;
	run_result result = run_wrapped(bash, { "-c", "exec -a %%MNUG%%P \"$0\" \"$@\"" }, viewer,
	    { menu_name, "GP", "(", std::string(400, '\x0F') }, options);
	/* The command line's last 0 byte ends it inside the next entry. */
	EXPECT_EQ(result.status, minus_one_status);
	EXPECT_EQ(result.err, error_text("Menu Data Error!(Offset 418)"));
	EXPECT_EQ(folder_names(dir / "GP", ".g"), std::set<std::string>{ "entry-001.g" });
	EXPECT_EQ(read_file(dir / "GP/entry-001.g"), menu_file("A", std::string(400, '\x0F')));
}

TEST(Viewer, ListHoldsEachEntrysPictureAndCommandAsAListReadsIt)
{
	temp_dir dir;
	const std::string raster = raster_of(corner_pixels_dark);
	const std::pair<std::string, std::string> commands[] = { { "HOME", "HOME" }, { "", "" },
		{ " lead and trail ", "\\x20lead and trail\\x20" },
		{ "C:\\APPS\\EDIT.EXE", "C:\\APPS\\EDIT.EXE" }, { "\\x41", "\\x5Cx41" },
		{ "a\tb\xE9\x7F", "a\\x09b\\xE9\\x7F" }, { "# \"quoted\"", "# \"quoted\"" },
		/* A short escaped command after a longer plain one: nothing of the longer stays. */
		{ "XYZ1", "XYZ1" }, { "\x0F", "\\x0F" },
		/* A backslash, x and one digit after a longer command: no byte past its end is read. */
		{ "XYZ1", "XYZ1" }, { "\\xF", "\\xF" } };
	std::string menu = "%%MNUG%%";
	std::string list = list_marker;
	int number = 0;
	for (const auto &[command, text] : commands) {
		menu += menu_entry(command, raster);
		list += entry_name(++number, "bmp") + (text.empty() ? "" : " " + text) + "\n";
	}
	write_file(dir / "MENU.G", menu);
	std::filesystem::create_directory(dir / "parts");
	run_result result = run_tool(viewer, { dir / "MENU.G", dir / "parts" });
	ASSERT_EQ(result.status, 0) << result.err;
	EXPECT_EQ(read_file(dir / "parts/menu.lst"), text_lines(list));
}

TEST(Viewer, TornMenuLeavesTheListAndPartsOfTheEntriesBeforeTheTear)
{
	temp_dir dir;
	const std::string raster = raster_of(corner_pixels_dark);
	const std::string whole = "%%MNUG%%" + menu_entry("A", raster) + menu_entry("B C", raster);
	write_file(dir / "MENU.G", whole + menu_entry("D", raster).substr(0, 200));
	std::filesystem::create_directory(dir / "parts");

	run_result result = run_tool(viewer, { dir / "MENU.G", dir / "parts" });
	EXPECT_EQ(result.status, minus_one_status);
	EXPECT_EQ(result.err,
	    error_text("Menu Data Error!(Offset " + std::to_string(whole.size() + 200) + ")"));
	EXPECT_EQ(read_file(dir / "parts/menu.lst"),
	    text_lines(list_marker + "entry-001.bmp A\nentry-002.bmp B C\n"));
	EXPECT_EQ(folder_names(dir / "parts"),
	    (std::set<std::string>{ "entry-001.bmp", "entry-001.g", "entry-001.pbm", "entry-002.bmp",
		"entry-002.g", "entry-002.pbm", "index.html", "menu.lst" }));
	expect_whole_take_apart(dir / "parts", whole);
	EXPECT_NE(read_file(dir / "parts/index.html")
		      .find("<p>Whole up to offset " + std::to_string(whole.size()) +
			  ", where the menu breaks off</p>"),
	    std::string::npos);
}
