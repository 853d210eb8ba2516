#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "frame.h"
#include "menu.h"
#include "menu_list.h"
#include "platform.h"
#include "png_builder.h"
#include "support.h"

/* The command as PM_VIEW's list writes it. */
static std::string
escaped(const std::string &command)
{
	return escape_command(command.data(), command.size());
}

TEST(Maker, SampleListGivesTheMenuOfBmp2pmAndPmRavi)
{
	temp_dir dir;
	const struct {
		const char *picture, *command;
	} entries[] = {
		{ "home.bmp", "HOME" },
		{ "next.bmp", "NEXT PAGE" },
		{ "save.bmp", "SAVE" },
		{ "info.bmp", "INFO" },
		{ "stop.bmp", "STOP" },
	};
	const std::string examples = EXAMPLES_DIR;
	expect_success(run_tool(converter, { examples + "/home.bmp", "HOME", dir / "runs.g" }), converter);
	for (size_t i = 1; i < sizeof entries / sizeof entries[0]; i++) {
		expect_success(
		    run_tool(converter,
			{ examples + "/" + entries[i].picture, entries[i].command, dir / "entry.g" }),
		    converter);
		expect_success(run_tool(appender, { dir / "entry.g", dir / "runs.g" }), appender);
	}

	expect_success(run_tool(maker, { examples + "/menu.lst", dir / "list.g" }), maker);
	EXPECT_EQ(read_file(dir / "list.g"), read_file(dir / "runs.g"));
	EXPECT_EQ(read_file(dir / "list.g").size(), 2078u);
}

TEST(Maker, ListSyntaxGivesTheEntriesItWrites)
{
	temp_dir dir;
	std::filesystem::create_directories(dir / "lists/my pictures");
	write_file(dir / "lists/a.bmp", stripes_bmp(1));
	write_file(dir / "lists/my pictures/b c.bmp", stripes_bmp(2));
	write_file(dir / "d.bmp", stripes_bmp(3));
	std::string every_byte[3];
	std::string every_escape[3];
	char escape[8];
	for (int byte = 1; byte <= 255; byte++) {
		snprintf(escape, sizeof escape, byte % 2 ? "\\x%02X" : "\\x%02x", byte);
		every_byte[byte / 100] += (char)byte;
		every_escape[byte / 100] += escape;
	}
	/* A byte order mark, CR LF line ends, comments, quotes, tabs, escapes, pictures beside the list. */
	write_file(dir / "lists/menu.lst",
	    "\xEF\xBB\xBF# a menu\r\n\r\n"
	    "a.bmp HOME\r\n"
	    "  \"my pictures/b c.bmp\"\t \tRUN C:\\APPS\\EDIT.EXE \\x\r\n"
	    "\t# the same picture again\r\n"
	    "a.bmp\r\n"
	    "../d.bmp \\x20two  words \r\n"
	    "a.bmp " +
		std::string(127, '7') +
		"\r\n"
		"a.bmp " +
		every_escape[0] +
		"\r\n"
		"a.bmp " +
		every_escape[1] +
		"\r\n"
		"a.bmp " +
		every_escape[2]);
	const std::string expected = "%%MNUG%%" + menu_entry("HOME", stripes_raster(1)) +
	    menu_entry("RUN C:\\APPS\\EDIT.EXE \\x", stripes_raster(2)) + menu_entry("", stripes_raster(1)) +
	    menu_entry(" two  words ", stripes_raster(3)) +
	    menu_entry(std::string(127, '7'), stripes_raster(1)) +
	    menu_entry(every_byte[0], stripes_raster(1)) + menu_entry(every_byte[1], stripes_raster(1)) +
	    menu_entry(every_byte[2], stripes_raster(1));

	/* Relative picture names are the list's own folder's, wherever the program is run from. */
	run_options options;
	options.cwd = dir / "lists/my pictures";
	expect_success(run_tool(maker, { "../menu.lst", dir / "out.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "out.g"), expected);
	options.cwd = dir.path;
	expect_success(run_tool(maker, { dir / "lists/menu.lst", "out.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "out.g"), expected);

	/* Lines that end with a lone CR, as older Mac editors save them. */
	write_file(dir / "lists/cr.lst", "# cr\ra.bmp HOME\r\r\"my pictures/b c.bmp\" SAVE\r");
	expect_success(run_tool(maker, { dir / "lists/cr.lst", "out.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "out.g"),
	    "%%MNUG%%" + menu_entry("HOME", stripes_raster(1)) + menu_entry("SAVE", stripes_raster(2)));
}

/* Each picture is decoded by its own depth, whatever the picture before it was. */
TEST(Maker, PicturesOfEveryDepthInTurnAreEachDecodedAsTheirOwn)
{
	temp_dir dir;
	auto dark = [](int x, int y) { return (x + 3 * y) % 7 < 3; };
	std::string list, expected = "%%MNUG%%";
	int number = 0;
	for (int bits : { 24, 8, 32, 1, 16, 4, 24, 2, 8 }) {
		bmp_picture picture;
		picture.bit_count = (uint16_t)bits;
		if (bits <= 8) {
			picture.palette = std::vector<uint32_t>(1u << bits, 0xFFFFFF);
			picture.palette[1] = 0x000000;
			picture.pixel = [&](int x, int y) { return dark(x, y) ? 1u : 0u; };
		} else {
			picture.pixel = [&](int x, int y) { return dark(x, y) ? 0u : 0xFFFFFFFFu; };
		}
		const std::string name = "p" + std::to_string(++number) + ".bmp";
		write_file(dir / name, make_bmp(picture));
		list += name + " " + std::to_string(bits) + "\n";
		expected += menu_entry(std::to_string(bits), raster_of(dark));
	}
	write_file(dir / "menu.lst", list);
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "out.g" }), maker);
	EXPECT_EQ(read_file(dir / "out.g"), expected);
}

/*
 * A list line gives the bytes of the same command typed: on Windows both in
 * the ANSI code page (1252 under Wine as the tests run), where a character
 * that it lacks is refused and the old output kept; elsewhere both the bytes
 * written. An escape is the byte it names everywhere.
 */
TEST(Maker, ListCommandsAreStoredAsTheSameCommandsTyped)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	run_options wide;
	wide.wide_arguments = true;
	expect_success(run_tool(converter, { dir / "a.bmp", "CAF\u00C9", dir / "typed.g" }, wide), converter);
	const std::string typed = read_file(dir / "typed.g");
	EXPECT_EQ(typed, menu_file(on_posix ? "CAF\xC3\x89" : "CAF\xC9", stripes_raster(1)));

	/* As Notepad saves it: a byte order mark and CR LF. */
	write_file(dir / "menu.lst",
	    "\xEF\xBB\xBF"
	    "a.bmp CAF\u00C9\r\na.bmp CAF\\xC3\\x89\r\n");
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "out.g" }), maker);
	const std::string made = read_file(dir / "out.g");
	EXPECT_EQ(made, typed + menu_entry("CAF\xC3\x89", stripes_raster(1)));

	write_file(dir / "omega.lst", "a.bmp HOME\na.bmp \u03A9MEGA\n");
	const std::set<std::string> names = folder_names(dir.path);
	run_result result = run_tool(maker, { dir / "omega.lst", dir / "out.g" });
	if (on_posix) {
		expect_success(result, maker);
		EXPECT_EQ(read_file(dir / "out.g"),
		    menu_file("HOME", stripes_raster(1)) + menu_entry("\xCE\xA9MEGA", stripes_raster(1)));
		return;
	}
	expect_failure(result, maker, minus_one_status, dir / "omega.lst:2: Command String Code Error!");
	EXPECT_EQ(read_file(dir / "out.g"), made);
	EXPECT_EQ(folder_names(dir.path), names);
}

/*
 * A list saved in the ANSI code page (1252 under Wine as the tests run) is
 * read as that for the whole list, once one byte of it is no UTF-8: its
 * commands are their bytes, whatever UTF-8 a line would seem to be on its
 * own, and its names open the files of the characters they stand for, as
 * the messages name them. Elsewhere names and commands are bytes, which give
 * the same menus.
 */
TEST(Maker, ListInTheAnsiCodePageIsReadAsItWasSaved)
{
	temp_dir dir;
	write_file(dir / "x.bmp", stripes_bmp(1));
	write_file(dir / (on_posix ? "caf\xE9.bmp" : "caf\u00E9.bmp"), stripes_bmp(2));
	struct {
		const char *what;
		std::string list;
		std::vector<std::string> commands;
	} cases[] = {
		{ "\u00C2\u00A3 \u00C3\u2030, then CAF\u00C9", "x.bmp \xC2\xA3 \xC3\x89\r\nx.bmp CAF\xC9\r\n",
		    { "\xC2\xA3 \xC3\x89", "CAF\xC9" } },
		{ "\u2019 and \u201C after a letter",
		    "x.bmp CAF\xC9\r\nx.bmp CAF\xC9\x92S MENU\r\nx.bmp STRA\xDF\x93\x45\r\n",
		    { "CAF\xC9", "CAF\xC9\x92S MENU", "STRA\xDF\x93\x45" } },
		{ "caf\u00E9.bmp", "caf\xE9.bmp CAF\xC9\r\n", { "CAF\xC9" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		write_file(dir / "menu.lst", c.list);
		expect_success(run_tool(maker, { dir / "menu.lst", dir / "out.g" }), maker);
		std::string menu = "%%MNUG%%";
		for (const std::string &command : c.commands)
			menu += menu_entry(command, stripes_raster(c.list[0] == 'c' ? 2 : 1));
		EXPECT_EQ(read_file(dir / "out.g"), menu);
	}

	/* The message names the picture as the characters it stands for: UTF-8, bytes on POSIX. */
	write_file(dir / "missing.lst", "x.bmp CAF\xC9\r\nna\xEFve.bmp A\r\n");
	expect_failure(run_tool(maker, { dir / "missing.lst", dir / "out.g" }), maker, ENOENT,
	    dir / "missing.lst:2: " + (on_posix ? "na\xEFve.bmp" : "na\u00EFve.bmp") +
		": Input File Open Error!");
}

/*
 * A list that comes through a pipe has no folder of its own: its relative
 * names are the current folder's, though a picture of the same name lies
 * beside the FIFO, and an absolute name is taken as it is.
 */
TEST(Maker, ListFromAPipeTakesRelativeNamesFromTheCurrentFolder)
{
	SKIP_WITHOUT_POSIX("A FIFO and /dev/stdin");
	temp_dir dir;
	std::filesystem::create_directories(dir / "work/pics");
	std::filesystem::create_directory(dir / "lists");
	write_file(dir / "work/a.bmp", stripes_bmp(1));
	write_file(dir / "work/pics/b.bmp", stripes_bmp(2));
	write_file(dir / "c.bmp", stripes_bmp(3));
	write_file(dir / "lists/a.bmp", stripes_bmp(6));
	const std::string list = "a.bmp A\npics/b.bmp B\n\"" + (dir / "c.bmp") + "\" C\n";
	const std::string menu = "%%MNUG%%" + menu_entry("A", stripes_raster(1)) +
	    menu_entry("B", stripes_raster(2)) + menu_entry("C", stripes_raster(3));
	run_options options;
	options.cwd = dir / "work";
	options.timeout_seconds = 30;

	const std::string fifo_name = make_fifo(dir / "lists");
	ASSERT_NE(fifo_name, "");
	started_program started = start_tool(maker, { fifo_name, "fifo.g" }, options);
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	feed_pipe(fifo, list);
	expect_success(wait_program(started), maker);
	EXPECT_EQ(read_file(dir / "work/fifo.g"), menu);

	options.input_from_pipe = true;
	options.input_bytes = list;
	expect_success(run_tool(maker, { "/dev/stdin", "stdin.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "work/stdin.g"), menu);
}

/* Windows takes a \\?\ path verbatim, '/' and ".." as parts of names: the list's names are resolved first. */
TEST(Maker, VerbatimListPathTakesRelativeNamesAsAPlainPathDoes)
{
	if (on_posix)
		GTEST_SKIP() << "\\\\?\\ paths are Windows'";
	temp_dir dir;
	std::filesystem::create_directories(dir / "lists/pics");
	write_file(dir / "lists/pics/a.bmp", stripes_bmp(1));
	write_file(dir / "b.bmp", stripes_bmp(2));
	write_file(dir / "lists/menu.lst", "pics/a.bmp A\n../b.bmp B\n./pics/../pics\\a.bmp C\n");
	const std::string menu = "%%MNUG%%" + menu_entry("A", stripes_raster(1)) +
	    menu_entry("B", stripes_raster(2)) + menu_entry("C", stripes_raster(1));
	std::string list = dir / "lists/menu.lst";
	for (char &c : list)
		if (c == '/')
			c = '\\';

	expect_success(run_tool(maker, { list, dir / "plain.g" }), maker);
	EXPECT_EQ(read_file(dir / "plain.g"), menu);
	expect_success(run_tool(maker, { "\\\\?\\" + list, dir / "verbatim.g" }), maker);
	EXPECT_EQ(read_file(dir / "verbatim.g"), menu);
}

TEST(Maker, DefaultOutputIsMenuGAndAThirdArgumentIsIgnored)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(4));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "MENU.G", "old menu");
	run_options options;
	options.cwd = dir.path;

	expect_success(run_tool(maker, { "menu.lst" }, options), maker);
	EXPECT_EQ(read_file(dir / "MENU.G"), menu_file("A", stripes_raster(4)));
	expect_success(run_tool(maker, { "menu.lst", "other.g", "third", "-fourth" }, options), maker);
	EXPECT_EQ(read_file(dir / "other.g"), menu_file("A", stripes_raster(4)));
	EXPECT_EQ(folder_names(dir.path),
	    std::set<std::string>({ "a.bmp", "menu.lst", "MENU.G", "other.g" }));
}

/* The old output, a menu of its own, and the folder's files: what a refused run must leave. */
struct refused_run {
	temp_dir dir;
	std::string old_menu = menu_file("OLD", stripes_raster(9));
	std::set<std::string> names;

	explicit refused_run(const std::string &list)
	{
		write_file(dir / "good.bmp", stripes_bmp(5));
		write_file(dir / "menu.lst", list);
		write_file(dir / "out.g", old_menu);
		names = folder_names(dir.path);
	}
	void expect_untouched()
	{
		EXPECT_EQ(read_file(dir / "out.g"), old_menu);
		EXPECT_EQ(folder_names(dir.path), names);
	}
};

/* A list of count good lines, "good.bmp ENTRY0" and on. */
static std::string
good_lines(int count)
{
	std::string list;
	for (int i = 0; i < count; i++)
		list += "good.bmp ENTRY" + std::to_string(i) + "\n";
	return list;
}

/*
 * A list of no entry line would make a menu of no entries, which is no menu:
 * a list emptied by a crash or an editor must not replace the menu.
 */
TEST(Maker, ListWithoutEntriesIsRefusedAndTheOldMenuKept)
{
	for (const std::string &list :
	    { std::string(""), std::string("\xEF\xBB\xBF"), std::string("# nothing\r\n\r\n  \t\n\r") }) {
		SCOPED_TRACE(testing::PrintToString(list));
		refused_run run(list);
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }), maker,
		    minus_one_status, run.dir / "menu.lst: List Data Error!(No Entry)");
		run.expect_untouched();
	}
}

TEST(Maker, ListThatCannotBeReadIsNamedWithoutALine)
{
	SKIP_WITHOUT_POSIX("A folder opened as a file");
	refused_run run("good.bmp A\n");
	std::filesystem::create_directory(run.dir / "adir");
	run.names = folder_names(run.dir.path);
	expect_failure(run_tool(maker, { run.dir / "adir", run.dir / "out.g" }), maker, EISDIR,
	    run.dir / "adir: Input File Read Error!");
	run.expect_untouched();

	/* UTF-16, as some editors save text: "good.bmp A" and a line end, with and without a mark. */
	std::string utf16;
	for (char c : std::string("good.bmp A\r\n"))
		utf16 += std::string(1, c) + '\0';
	for (const std::string &mark : { std::string("\xFF\xFE"), std::string() }) {
		SCOPED_TRACE(mark.empty() ? "no mark" : "mark");
		write_file(run.dir / "utf16.lst", mark + utf16);
		run.names = folder_names(run.dir.path);
		expect_failure(run_tool(maker, { run.dir / "utf16.lst", run.dir / "out.g" }), maker,
		    minus_one_status, run.dir / "utf16.lst: List Data Error!(UTF-16 List)");
		run.expect_untouched();
	}
}

/* A read of the list that fails half way, its first 4,096 bytes read: the list is named, not a line of it. */
TEST(Maker, ListThatFailsToReadHalfWayIsNamedWithoutALine)
{
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	refused_run run(good_lines(700));
	expect_failure(run_wrapped(strace,
			   { "-qq", "-o", "/dev/null", "-P", run.dir / "menu.lst", "-e", "trace=read", "-e",
			       "inject=read:error=EIO:when=2" },
			   maker, { run.dir / "menu.lst", run.dir / "out.g" }),
	    maker, EIO, run.dir / "menu.lst: Input File Read Error!");
	run.expect_untouched();
}

TEST(Maker, MalformedLinesAreNamedAndLeaveTheOldOutput)
{
	const std::string too_long = "Command String Length Over!(MAX Length 127 Byte)";
	struct {
		const char *what;
		std::string line;
		std::string message;
	} cases[] = {
		{ "unclosed quote", "\"good.bmp A", "List Data Error!(Unclosed Quote)" },
		{ "empty quoted name", "\"\" A", "List Data Error!(Empty Quoted Name)" },
		{ "quote followed by more than a blank", "\"good.bmp\"A",
		    "List Data Error!(Quote Not Followed By A Blank)" },
		{ "escape of byte 0", "good.bmp A\\x00", "List Data Error!(Zero Byte)" },
		{ "byte 0", std::string("good.bmp A\0", 11), "List Data Error!(Zero Byte)" },
		{ "name over the longest", std::string(MAX_PICTURE_NAME + 1, 'n') + " A",
		    "List Data Error!(Name Too Long)" },
		{ "128 bytes", "good.bmp " + std::string(128, 'c'), too_long },
		{ "128 bytes by escapes", "good.bmp " + std::string(127, 'c') + "\\x41", too_long },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		refused_run run("good.bmp A\n# two\n\n" + c.line + "\ngood.bmp B\n");
		/* An output that is there, and a new one, whose missing file is no error of the run's. */
		for (const char *output : { "out.g", "new.g" }) {
			expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / output }), maker,
			    minus_one_status, run.dir / "menu.lst:4: " + c.message);
			run.expect_untouched();
		}
	}
}

/*
 * Which fault of a line is told: the name's first fault as it is read, the
 * command's once the line is read (a 0 byte first), and UTF-16 for a 0 byte
 * that the reading meets before the first line ends, and only then.
 */
TEST(Maker, FaultsAreToldInTheOrderTheLineIsRead)
{
	using namespace std::string_literals;
	const std::string zero_byte = "List Data Error!(Zero Byte)",
			  utf16 = ": List Data Error!(UTF-16 List)";
	const std::string name(MAX_PICTURE_NAME, 'n');
	struct {
		const char *what;
		std::string list;
		int status;
		std::string message; /* after the list's name */
	} cases[] = {
		{ "a 0 byte that begins line 2", "\n\0"s, minus_one_status, ":2: " + zero_byte },
		{ "a 0 byte after line 1's CR", "missing.bmp A\r\0\n"s, ENOENT,
		    ":1: missing.bmp: Input File Open Error!" },
		{ "FF 00 at the start", "\xFF\0g\0o\0o\0d\0.\0b\0m\0p\0"s, minus_one_status, utf16 },
		{ "FE 00 at the start", "\xFE\0.\0b\0m\0p\0"s, minus_one_status, utf16 },
		{ "a 0 byte after 200 bytes of command",
		    "good.bmp A\ngood.bmp " + std::string(200, 'c') + "\0"s, minus_one_status,
		    ":2: " + zero_byte },
		{ "\\x00 as the 128th byte", "good.bmp A\ngood.bmp " + std::string(127, 'c') + "\\x00",
		    minus_one_status, ":2: " + zero_byte },
		{ "\\x00 in a command written in over 508 bytes",
		    "good.bmp A\ngood.bmp " + std::string(509, 'c') + "\\x00", minus_one_status,
		    ":2: Command String Length Over!(MAX Length 127 Byte)" },
		{ "a 4,096th byte of a name that is 0", "good.bmp A\n" + name + "\0 A"s, minus_one_status,
		    ":2: " + zero_byte },
		{ "a 128-byte command in line 1, then a 0 byte", "good.bmp " + std::string(128, 'c') + "\0"s,
		    minus_one_status, utf16 },
		{ "an empty quoted name in line 1, then a 0 byte", "\"\" A\0"s, minus_one_status,
		    ":1: List Data Error!(Empty Quoted Name)" },
		{ "a name too long in line 1, then a 0 byte", name + "n\0 A"s, minus_one_status,
		    ":1: List Data Error!(Name Too Long)" },
		{ "a quoted picture, opened without its quotes", "\"no such.bmp\" A\n", ENOENT,
		    ":1: no such.bmp: Input File Open Error!" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		refused_run run(c.list);
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }), maker, c.status,
		    run.dir / "menu.lst" + c.message);
		run.expect_untouched();
	}
}

/* A 24-bit picture with the bytes at offset changed to value. */
static std::string
picture_with(size_t offset, uint64_t value, int size)
{
	std::string bytes = stripes_bmp(6);
	put_le(bytes, offset, value, size);
	return bytes;
}

TEST(Maker, RefusedPicturesGiveBmp2pmsMessageAndStatusNamedByTheirLine)
{
	struct {
		const char *what;
		std::string bytes; /* empty with folder: a folder in the picture's place */
		bool folder;
	} cases[] = {
		{ "empty file", "", false },
		{ "not a BMP", "MB" + stripes_bmp(6).substr(2), false },
		{ "cut inside the information header", stripes_bmp(6).substr(0, 40), false },
		{ "81 x 40", picture_with(18, 81, 4), false },
		{ "stored top-down", picture_with(22, (uint32_t)-40, 4), false },
		{ "bit count 3", picture_with(28, 3, 2), false },
		{ "bfOffBits 53", picture_with(10, 53, 4), false },
		{ "RLE8 of 24 bits", picture_with(30, 1, 4), false },
		{ "JPEG", picture_with(30, 4, 4), false },
		{ "a folder", "", true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		refused_run run("good.bmp A\ngood.bmp B\n\"bad picture.bmp\" C\ngood.bmp D\n");
		if (c.folder)
			std::filesystem::create_directory(run.dir / "bad picture.bmp");
		else
			write_file(run.dir / "bad picture.bmp", c.bytes);
		run.names = folder_names(run.dir.path);
		run_result bmp2pm =
		    run_tool(converter, { run.dir / "bad picture.bmp", "C", run.dir / "bmp2pm.g" });
		ASSERT_NE(bmp2pm.status, 0);
		ASSERT_EQ(bmp2pm.err.substr(0, line_end.size()), line_end);
		std::filesystem::remove(run.dir / "bmp2pm.g");

		run_result result = run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" });
		EXPECT_EQ(result.status, bmp2pm.status);
		EXPECT_EQ(result.out, maker.banner);
		EXPECT_EQ(result.err,
		    line_end +
			run.dir / "menu.lst:3: bad picture.bmp: " + bmp2pm.err.substr(line_end.size()));
		run.expect_untouched();
	}

	refused_run missing("good.bmp A\n\npics/missing.bmp B\n");
	expect_failure(run_tool(maker, { missing.dir / "menu.lst", missing.dir / "out.g" }), maker, ENOENT,
	    missing.dir / "menu.lst:3: pics/missing.bmp: Input File Open Error!");
	missing.expect_untouched();

	/* The place names the whole list path (1,094 bytes) and picture name (1,045 bytes). */
	temp_dir deep;
	std::string folder = deep.path, picture = "pics";
	while (folder.size() + 200 < 1094 - 9)
		folder += "/" + std::string(200, 'd');
	folder += "/" + std::string(1094 - 9 - folder.size() - 1, 'e');
	while (picture.size() + 200 < 1045 - 12)
		picture += "/" + std::string(200, 'p');
	picture += "/" + std::string(1045 - 4 - picture.size() - 1, 'm') + ".bmp";
	std::filesystem::create_directories(folder);
	const std::string list = folder + "/menu.lst";
	write_file(list, "\n" + picture + " A\n");
	ASSERT_EQ(list.size(), 1094u);
	ASSERT_EQ(picture.size(), 1045u);
	expect_failure(run_tool(maker, { list, deep / "out.g" }), maker, ENOENT,
	    list + ":2: " + picture + ": Input File Open Error!");
}

TEST(Maker, OutputThatIsTheListOrAPictureIsRefused)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	const std::string list = read_file(dir / "menu.lst");
	const std::string picture = read_file(dir / "a.bmp");
	run_options options;
	options.cwd = dir.path;
	std::filesystem::create_hard_link(dir / "a.bmp", dir / "hard.bmp");

	expect_failure(run_tool(maker, { "menu.lst", "menu.lst" }, options), maker, minus_one_status,
	    "Same File Error!");
	expect_failure(run_tool(maker, { "menu.lst", "./menu.lst" }, options), maker, minus_one_status,
	    "Same File Error!");
	expect_failure(run_tool(maker, { "menu.lst", "a.bmp" }, options), maker, minus_one_status,
	    "menu.lst:1: a.bmp: Same File Error!");
	expect_failure(run_tool(maker, { "menu.lst", dir / "hard.bmp" }, options), maker, minus_one_status,
	    "menu.lst:1: a.bmp: Same File Error!");
	/* The run's own menu in the making, by its temporary name: none of it on disk yet, or a part. */
	std::string own = "a.bmp A\nout.g.1.tmp B\n", longer;
	for (int i = 0; i < 30; i++)
		longer += "a.bmp A\n";
	write_file(dir / "own.lst", own);
	expect_failure(run_tool(maker, { "own.lst", "out.g" }, options), maker, minus_one_status,
	    "own.lst:2: out.g.1.tmp: Same File Error!");
	write_file(dir / "own.lst", longer + "out.g.1.tmp B\n");
	expect_failure(run_tool(maker, { "own.lst", "out.g" }, options), maker, minus_one_status,
	    "own.lst:31: out.g.1.tmp: Same File Error!");
	std::filesystem::remove(dir / "own.lst");
	EXPECT_EQ(read_file(dir / "menu.lst"), list);
	EXPECT_EQ(read_file(dir / "a.bmp"), picture);
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "hard.bmp", "menu.lst" }));

	/* A picture that begins as the output does, or is all of it, but is another file. */
	std::filesystem::copy_file(dir / "a.bmp", dir / "copy.bmp");
	expect_success(run_tool(maker, { "menu.lst", "copy.bmp" }, options), maker);
	expect_success(run_tool(maker, { "menu.lst", "plain.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "copy.bmp"), read_file(dir / "plain.g"));
}

TEST(Maker, ListOrOutputThatCannotBeOpenedIsReportedWithItsErrorNumber)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	std::filesystem::create_directory(dir / "folder");

	expect_failure(run_tool(maker, { dir / "missing.lst", dir / "out.g" }), maker, ENOENT,
	    "Input File Open Error!");
	expect_failure(run_tool(maker, { dir / "menu.lst", dir / "no/such/out.g" }), maker, ENOENT,
	    "Output File Open Error!");
	expect_failure(run_tool(maker, { dir / "menu.lst", dir / "folder" }), maker, folder_open_errno,
	    "Output File Open Error!");
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "folder", "menu.lst" }));
	EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(Maker, DeviceOrPipeAsOutputIsRefusedNotReplaced)
{
	SKIP_WITHOUT_POSIX("A named pipe");
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	ASSERT_EQ(system(("mkfifo '" + dir / "pipe" + "'").c_str()), 0);
	expect_failure(run_tool(maker, { dir / "menu.lst", dir / "pipe" }), maker, minus_one_status,
	    "Output File Open Error!");
	EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "pipe" }));
}

/*
 * The limit falls in the first write of the menu, a later one, or the last
 * one, which only the sync at the end makes (the whole menu of 3 entries
 * fits in the stream's buffer); before a line that would fail on its own,
 * the failed write is what is told.
 */
TEST(Maker, SizeLimitHalfWayLeavesTheOldOutputAndNoFileBehind)
{
	SKIP_WITHOUT_POSIX("A file-size limit");
	struct {
		std::string list;
		long limit;
	} cases[] = {
		{ good_lines(60), 500 },
		{ good_lines(60), 8L * 1024 },
		{ good_lines(60), 20L * 1024 },
		{ good_lines(3), 1024 }, /* ulimit -f 1 */
		{ good_lines(12) + "missing.bmp MISSING\n", 1000 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.limit);
		SCOPED_TRACE(c.list);
		refused_run run(c.list);
		run_options options;
		options.file_size_limit = c.limit;
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }, options), maker,
		    EFBIG, "Output File Write Error!");
		run.expect_untouched();
	}
}

/* The calls of a run as strace wrote them, one a line. */
static std::vector<std::string>
traced_calls(const std::string &path)
{
	std::vector<std::string> calls;
	const std::string text = read_file(path);
	for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
		calls.push_back(text.substr(at, end - at));
	return calls;
}

/* How many of calls begin with start. */
static size_t
calls_of(const std::vector<std::string> &calls, const std::string &start)
{
	size_t count = 0;
	for (const std::string &call : calls)
		count += call.compare(0, start.size(), start) == 0;
	return count;
}

/*
 * The new menu is renamed over the old one at once, and the rename made
 * lasting by a sync of the output's folder, that folder and no other; a
 * failed sync there is a failed write, one that the folder cannot take
 * (EINVAL) none, and an interruption there comes too late to stop the run.
 * A rename refused with EACCES, as while a reader holds the old file on
 * Windows, is tried again for about 5 seconds: 100 times, 50 ms apart, each
 * time once more after the lock on the old file is given up.
 */
TEST(Maker, RenameIntoPlaceIsSyncedInTheOutputsFolderAndRetriedWhileRefused)
{
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	const std::string old_menu = menu_file("OLD", stripes_raster(9));
	const std::string new_menu = menu_file("A", stripes_raster(5));
	struct {
		const char *what;
		std::string inject;
		int status;
		bool replaced;
	} cases[] = {
		{ "no fault", "", 0, true },
		{ "the folder's sync fails", "fsync:error=EIO:when=2", EIO, true },
		{ "a folder that cannot be synced", "fsync:error=EINVAL:when=2", 0, true },
		{ "an interruption at the folder's sync", "fsync:signal=SIGINT:when=2", 0, true },
		{ "every rename refused", "rename:error=EACCES", EACCES, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		std::filesystem::create_directory(dir / "sub");
		write_file(dir / "good.bmp", stripes_bmp(5));
		write_file(dir / "menu.lst", "good.bmp A\n");
		write_file(dir / "sub/out.g", old_menu);
		std::vector<std::string> trace = { "-qq", "-o", dir / "calls", "-e",
			"trace=openat,fsync,rename,unlink,nanosleep,clock_nanosleep" };
		if (!c.inject.empty())
			trace.insert(trace.end(), { "-e", "inject=" + c.inject });
		run_options options;
		options.cwd = dir.path;
		options.timeout_seconds = 60;
		run_result result = run_wrapped(strace, trace, maker, { "menu.lst", "sub/out.g" }, options);
		if (c.status == 0)
			expect_success(result, maker);
		else
			expect_failure(result, maker, c.status, "Output File Write Error!");
		EXPECT_EQ(read_file(dir / "sub/out.g"), c.replaced ? new_menu : old_menu);
		EXPECT_EQ(folder_names(dir / "sub"), std::set<std::string>{ "out.g" });

		const std::vector<std::string> calls = traced_calls(dir / "calls");
		const std::string rename = "rename(\"sub/out.g.1.tmp\", \"sub/out.g\")";
		size_t first_rename = 0;
		while (
		    first_rename < calls.size() && calls[first_rename].compare(0, rename.size(), rename) != 0)
			first_rename++;
		ASSERT_LT(first_rename, calls.size());
		const std::vector<std::string> before(calls.begin(), calls.begin() + (long)first_rename);
		EXPECT_EQ(calls_of(before, "clock_nanosleep(") + calls_of(before, "nanosleep("), 0u);
		if (c.replaced) {
			ASSERT_GE(calls.size(), first_rename + 3);
			const std::string &open = calls[first_rename + 1];
			EXPECT_TRUE(open.compare(0, 24, "openat(AT_FDCWD, \"sub\", ") == 0 &&
			    open.find("O_DIRECTORY") != std::string::npos)
			    << open;
			EXPECT_EQ(calls[first_rename + 2].compare(0, 6, "fsync("), 0)
			    << calls[first_rename + 2];
			/*
			 * Once renamed, the new menu's former name may be another run's: a
			 * failure removes nothing.
			 */
			const std::vector<std::string> after(calls.begin() + (long)first_rename, calls.end());
			EXPECT_EQ(calls_of(after, "unlink("), 0u);
		} else {
			EXPECT_EQ(calls_of(calls, rename), 200u);
			EXPECT_EQ(calls_of(calls,
				      "clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, tv_nsec=50000000}"),
			    99u);
			EXPECT_EQ(calls_of(calls, "clock_nanosleep(") + calls_of(calls, "nanosleep("), 99u);
		}
	}
}

/*
 * An interruption between the tries of a refused rename ends the run at once:
 * the old menu stays and the new one goes.
 */
TEST(Maker, InterruptionWhileARefusedRenameIsTriedAgainEndsTheRunAtOnce)
{
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	refused_run run("good.bmp A\n");
	run_options options;
	options.timeout_seconds = 60;
	run_result result = run_wrapped(strace,
	    { "-qq", "-o", "/dev/null", "-e", "inject=rename:error=EACCES", "-e",
		"inject=clock_nanosleep,nanosleep:signal=SIGINT:when=3" },
	    maker, { run.dir / "menu.lst", run.dir / "out.g" }, options);
	EXPECT_EQ(result.signal, SIGINT);
	EXPECT_EQ(result.err, "");
	run.expect_untouched();
}

/*
 * A file in the making that cannot be created for another reason than a
 * name taken ends the run: the next name would fail alike, or be another's.
 */
TEST(Maker, TemporaryFileRefusedForAnotherReasonThanItsNameEndsTheRun)
{
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	refused_run run("good.bmp A\n");
	expect_failure(run_wrapped(strace,
			   { "-qq", "-o", "/dev/null", "-P", run.dir / "out.g.1.tmp", "-e", "trace=openat",
			       "-e", "inject=openat:error=EACCES" },
			   maker, { run.dir / "menu.lst", run.dir / "out.g" }),
	    maker, EACCES, "Output File Open Error!");
	run.expect_untouched();
}

/* A file in the making whose name is as long as a path can be is removed as any other. */
TEST(Maker, LongestTemporaryNameIsRemovedByAFailure)
{
	SKIP_WITHOUT_POSIX("Paths of 4,095 bytes");
	temp_dir dir;
	std::string folder;
	for (int i = 0; i < 16; i++) {
		folder += std::string(250, (char)('a' + i)) + "/";
		std::filesystem::create_directory(dir / folder);
	}
	/* The file in the making: 4,089 bytes and ".1.tmp". */
	const std::string output = folder + std::string(4089 - folder.size() - 2, 'o') + ".g";
	ASSERT_EQ((output + ".1.tmp").size(), 4095u);
	write_file(dir / "menu.lst", "missing.bmp A\n");
	run_options options;
	options.cwd = dir.path;
	expect_failure(run_tool(maker, { "menu.lst", output }, options), maker, ENOENT,
	    "menu.lst:1: missing.bmp: Input File Open Error!");
	EXPECT_TRUE(folder_names(dir / folder).empty());
}

/* A pipe put at the output's name while the run works is refused when the new menu is whole, not replaced. */
TEST(Maker, PipePutAtTheOutputsNameWhileTheRunWorksIsRefused)
{
	SKIP_WITHOUT_POSIX("FIFOs");
	temp_dir dir;
	std::filesystem::create_directory(dir / "menus");
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	write_file(dir / "menu.lst", "\"" + fifo_name + "\" A\n");
	write_file(dir / "menus/out.g", menu_file("OLD", stripes_raster(9)));
	run_options options;
	options.timeout_seconds = 30;
	started_program started = start_tool(maker, { dir / "menu.lst", dir / "menus/out.g" }, options);
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	const std::string output_fifo = make_fifo(dir / "menus");
	ASSERT_NE(output_fifo, "");
	std::filesystem::rename(output_fifo, dir / "menus/out.g");
	feed_pipe(fifo, stripes_bmp(1));
	expect_failure(wait_program(started), maker, minus_one_status, "Output File Open Error!");
	EXPECT_TRUE(std::filesystem::is_fifo(dir / "menus/out.g"));
	EXPECT_EQ(folder_names(dir / "menus"), std::set<std::string>{ "out.g" });
}

/* An output in the root folder: the rename is made lasting by a sync of the root itself. */
TEST(Maker, OutputInTheRootFolderIsReplacedAndSynced)
{
	SKIP_WITHOUT_POSIX("chroot");
	const tool chroot = system_tool("chroot");
	SKIP_WITHOUT_TOOL(chroot);
	if (!running_as_root())
		GTEST_SKIP() << "needs root";
	if (command_output("file -L '" + maker.path + "'").find("statically linked") == std::string::npos)
		GTEST_SKIP() << "a program linked to shared libraries finds none of them in a new root";
	temp_dir dir;
	std::filesystem::copy_file(maker.path, dir / "PM_MAKE");
	write_file(dir / "good.bmp", stripes_bmp(5));
	write_file(dir / "menu.lst", "good.bmp A\n");
	write_file(dir / "out.g", menu_file("OLD", stripes_raster(9)));
	const tool rooted = { "/PM_MAKE", maker.banner, maker.usage };
	expect_success(run_wrapped(chroot, { dir.path }, rooted, { "/menu.lst", "/out.g" }), maker);
	EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", stripes_raster(5)));
	EXPECT_EQ(folder_names(dir.path),
	    (std::set<std::string>{ "PM_MAKE", "good.bmp", "menu.lst", "out.g" }));
}

/*
 * Refusals that only another user, or a mount, brings about: a user who
 * may write into the output's folder but not read it cannot sync it, and a
 * mount on the output's name refuses the rename (EBUSY). The old menu then
 * stands where no rename came, and no file is left behind.
 */
TEST(Maker, OutputsFolderThatCannotBeSyncedOrNameThatCannotBeRenamedOverFails)
{
	SKIP_WITHOUT_POSIX("Owners and mounts");
	const tool setpriv = system_tool("setpriv"), unshare = system_tool("unshare");
	SKIP_WITHOUT_TOOL(setpriv);
	SKIP_WITHOUT_TOOL(unshare);
	if (!running_as_root())
		GTEST_SKIP() << "needs root";
	const std::string old_menu = menu_file("OLD", stripes_raster(9));
	const std::string new_menu = menu_file("A", stripes_raster(5));
	{
		SCOPED_TRACE("a folder of mode 0300");
		temp_dir dir;
		std::filesystem::permissions(dir.path, std::filesystem::perms::all);
		std::filesystem::create_directory(dir / "menus");
		write_file(dir / "good.bmp", stripes_bmp(5));
		write_file(dir / "menu.lst", "good.bmp A\n");
		ASSERT_TRUE(set_owner(dir / "menus", 65534, 65534));
		std::filesystem::permissions(dir / "menus", (std::filesystem::perms)0300);
		expect_failure(run_wrapped(setpriv, { "--reuid=65534", "--regid=65534", "--clear-groups" },
				   maker, { dir / "menu.lst", dir / "menus/out.g" }),
		    maker, EACCES, "Output File Write Error!");
		std::filesystem::permissions(dir / "menus", (std::filesystem::perms)0700);
		EXPECT_EQ(folder_contents(dir / "menus"),
		    (std::map<std::string, std::string>{ { "out.g", new_menu } }));
	}
	{
		SCOPED_TRACE("a mount on the output");
		temp_dir dir;
		write_file(dir / "good.bmp", stripes_bmp(5));
		write_file(dir / "menu.lst", "good.bmp A\n");
		write_file(dir / "out.g", old_menu);
		write_file(dir / "other.g", "another file");
		run_options options;
		options.cwd = dir.path;
		expect_failure(run_wrapped(unshare,
				   { "-m", "sh", "-c", "mount --bind other.g out.g && exec \"$0\" \"$@\"" },
				   maker, { "menu.lst", "out.g" }, options),
		    maker, EBUSY, "Output File Write Error!");
		EXPECT_EQ(read_file(dir / "out.g"), old_menu);
		EXPECT_EQ(folder_names(dir.path),
		    (std::set<std::string>{ "good.bmp", "menu.lst", "other.g", "out.g" }));
	}
}

/*
 * The output's name gets a new file: a file it named through a link, or by
 * another hard link, keeps the old.
 */
TEST(Maker, OutputThatIsALinkIsReplacedNotWrittenThrough)
{
	SKIP_WITHOUT_POSIX("A symbolic link");
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "target", "someone else's file");
	std::filesystem::create_symlink(dir / "target", dir / "out.g");
	write_file(dir / "hard.g", "old menu");
	std::filesystem::create_hard_link(dir / "hard.g", dir / "other name.g");
	for (const char *output : { "out.g", "hard.g" }) {
		SCOPED_TRACE(output);
		expect_success(run_tool(maker, { dir / "menu.lst", dir / output }), maker);
		EXPECT_FALSE(std::filesystem::is_symlink(dir / output));
		EXPECT_EQ(read_file(dir / output), menu_file("A", stripes_raster(1)));
	}
	EXPECT_EQ(read_file(dir / "target"), "someone else's file");
	EXPECT_EQ(read_file(dir / "other name.g"), "old menu");
}

/* The permission bits of a file, as the system keeps them. */
static std::filesystem::perms
permissions_of(const std::string &path)
{
	return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

TEST(Maker, ReplacedOutputKeepsTheOldOutputsPermissions)
{
	SKIP_WITHOUT_POSIX("Permission bits");
	using std::filesystem::perms;
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	for (perms mode : { perms::owner_read | perms::owner_write,
		 perms::owner_read | perms::owner_write | perms::group_read,
		 perms::owner_read | perms::group_read | perms::others_read,
		 perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
		     perms::others_exec }) {
		SCOPED_TRACE((int)mode);
		write_file(dir / "out.g", "old menu");
		std::filesystem::permissions(dir / "out.g", mode);
		expect_success(run_tool(maker, { dir / "menu.lst", dir / "out.g" }), maker);
		EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", stripes_raster(1)));
		EXPECT_EQ(permissions_of(dir / "out.g"), mode);
	}

	/* A new output gets what any new file gets. */
	write_file(dir / "plain", "");
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "new.g" }), maker);
	EXPECT_EQ(permissions_of(dir / "new.g"), permissions_of(dir / "plain"));

	/* The menu in the making has them already: a picture from a FIFO holds the run there. */
	const perms owner_only = perms::owner_read | perms::owner_write;
	write_file(dir / "out.g", "old menu");
	std::filesystem::permissions(dir / "out.g", owner_only);
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	write_file(dir / "menu.lst", "\"" + fifo_name + "\" A\n");
	started_program started = start_tool(maker, { dir / "menu.lst", dir / "out.g" });
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	EXPECT_EQ(permissions_of(dir / "out.g.1.tmp"), owner_only);
	feed_pipe(fifo, stripes_bmp(1));
	expect_success(wait_program(started), maker);
	EXPECT_EQ(permissions_of(dir / "out.g"), owner_only);
}

/*
 * The menu stays its owner's, whether PM_MAKE or BMP2PM replaces it: root,
 * or the owner in its group, replaces it with the owner and group it had; a
 * user who cannot give the new menu that owner and group, or who may write
 * the menu but not its folder, where the new one is made, is refused before
 * anything is written.
 */
TEST(Maker, ReplacedOutputKeepsItsOwnerAndGroupOrIsRefused)
{
	SKIP_WITHOUT_POSIX("Owners");
	const tool setpriv = system_tool("setpriv");
	if (!running_as_root() || setpriv.path.empty())
		GTEST_SKIP() << "needs root and setpriv";
	const long owner = 65534, own_group = 65534, shared_group = 4343;
	const std::filesystem::perms shared_folder = std::filesystem::perms::all,
				     owned_folder = (std::filesystem::perms)0755;
	struct {
		const char *what;
		std::vector<std::string> as; /* setpriv's options; empty: root itself */
		long group;
		std::filesystem::perms folder;
		int status; /* 0: replaced */
	} cases[] = {
		{ "root", {}, own_group, shared_folder, 0 },
		{ "the owner, in the menu's group", { "--reuid=65534", "--regid=4343", "--clear-groups" },
		    shared_group, shared_folder, 0 },
		{ "the owner, in the group as a supplementary one",
		    { "--reuid=65534", "--regid=65534", "--groups=4343" }, shared_group, shared_folder, 0 },
		{ "a member of the group who does not own it",
		    { "--reuid=4242", "--regid=4343", "--clear-groups" }, shared_group, shared_folder,
		    EPERM },
		{ "the owner, outside the menu's group",
		    { "--reuid=65534", "--regid=65534", "--clear-groups" }, shared_group, shared_folder,
		    EPERM },
		{ "the owner, who may not write the folder",
		    { "--reuid=65534", "--regid=4343", "--clear-groups" }, shared_group, owned_folder,
		    EACCES },
	};
	const std::string menu = menu_file("A", stripes_raster(1));
	for (const tool &program : { maker, converter }) {
		const bool making = program.path == maker.path;
		for (const auto &c : cases) {
			SCOPED_TRACE(program.path);
			SCOPED_TRACE(c.what);
			temp_dir dir;
			write_file(dir / "a.bmp", stripes_bmp(1));
			write_file(dir / "menu.lst", "a.bmp A\n");
			write_file(dir / "out.g", "old menu");
			ASSERT_TRUE(set_owner(dir / "out.g", owner, c.group));
			std::filesystem::permissions(dir / "out.g", (std::filesystem::perms)0664);
			std::filesystem::permissions(dir.path, c.folder);
			const auto names = folder_names(dir.path);

			std::vector<std::string> args = c.as;
			args.push_back(program.path);
			if (making)
				args.insert(args.end(), { dir / "menu.lst", dir / "out.g" });
			else
				args.insert(args.end(), { dir / "a.bmp", "A", dir / "out.g" });
			run_result result = c.as.empty() ?
			    run_tool(program, { args.begin() + 1, args.end() }) :
			    run_tool(setpriv, args);
			if (c.status == 0) {
				expect_success(result, program);
				EXPECT_EQ(read_file(dir / "out.g"), menu);
			} else {
				expect_failure(result, program, c.status, "Output File Open Error!");
				EXPECT_EQ(read_file(dir / "out.g"), "old menu");
			}
			EXPECT_EQ(owner_of(dir / "out.g"), std::make_pair(owner, c.group));
			EXPECT_EQ(permissions_of(dir / "out.g"), (std::filesystem::perms)0664);
			EXPECT_EQ(folder_names(dir.path), names);
		}
	}
}

/*
 * What a killed run left, or a link planted, under a temporary name is passed
 * over and left as it is, up to the thousandth name; a run that fails after
 * that ends with its own status, not the error number of the name that was
 * taken.
 */
TEST(Maker, FilesUnderTemporaryNamesArePassedOverAndLeftAlone)
{
	const std::string list_error = "bad.lst:1: List Data Error!(Unclosed Quote)";
	struct {
		const char *what;
		int taken;	/* out.g.1.tmp to out.g.TAKEN.tmp are there */
		bool link;	/* out.g.2.tmp is a link to another file (POSIX only) */
		bool all_taken; /* no name is free: the run cannot begin */
	} cases[] = {
		{ "a file left by a killed run and a link", 1, true, false },
		{ "the first 999 names", 999, false, false },
		{ "all 1,000 names", 1000, false, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "a.bmp", stripes_bmp(1));
		write_file(dir / "menu.lst", "a.bmp A\n");
		write_file(dir / "bad.lst", "\"a.bmp A\n");
		write_file(dir / "out.g", "old menu");
		for (int n = 1; n <= c.taken; n++)
			write_file(dir / ("out.g." + std::to_string(n) + ".tmp"), "left by a killed run");
		write_file(dir / "target", "someone else's file");
		if (c.link && on_posix)
			std::filesystem::create_symlink(dir / "target", dir / "out.g.2.tmp");
		std::map<std::string, std::string> contents = folder_contents(dir.path);

		run_options options;
		options.cwd = dir.path;
		if (c.all_taken) {
			expect_failure(run_tool(maker, { "bad.lst", "out.g" }, options), maker, EEXIST,
			    "Output File Open Error!");
			expect_failure(run_tool(maker, { "menu.lst", "out.g" }, options), maker, EEXIST,
			    "Output File Open Error!");
		} else {
			expect_failure(run_tool(maker, { "bad.lst", "out.g" }, options), maker,
			    minus_one_status, list_error);
			EXPECT_EQ(folder_contents(dir.path), contents);
			expect_success(run_tool(maker, { "menu.lst", "out.g" }, options), maker);
			contents["out.g"] = menu_file("A", stripes_raster(1));
		}
		EXPECT_EQ(folder_contents(dir.path), contents);
	}
}

TEST(Maker, ReplacesTheOutputOnlyOnceAnAppendHoldingItsLockIsDone)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	const std::string old_menu = menu_file("OLD", stripes_raster(2));
	write_file(dir / "out.g", old_menu);

	FILE *held = open_file((dir / "out.g").c_str(), "a+b");
	ASSERT_EQ(lock_file(held), FILE_LOCKED);
	started_program waiting = start_tool(maker, { dir / "menu.lst", dir / "out.g" });
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(read_file(dir / "out.g"), old_menu)
	    << "PM_MAKE replaced the output while its lock was held";
	unlock_file(held);
	close_file(held);

	expect_success(wait_program(waiting), maker);
	EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", stripes_raster(1)));
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "out.g" }));
}

/*
 * A program that holds the output open and shares its deletion, as the
 * programs here open every file, does not keep PM_MAKE from replacing it:
 * the run ends while the file is held, and the holder still reads the old
 * menu. Windows (and Wine) cannot replace a file whose holder does not share
 * its deletion, as the C library's fopen opens one there: PM_MAKE tries
 * again, a moment apart, until the holder lets go, or for a few seconds.
 */
TEST(Maker, OutputHeldOpenIsReplacedAsItsHolderAllows)
{
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	const std::string menu = menu_file("A", stripes_raster(1));

	write_file(dir / "out.g", "old menu");
	FILE *holder = open_path((dir / "out.g").c_str(), "rb");
	ASSERT_NE(holder, nullptr);
	run_options options;
	options.timeout_seconds = 3;
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "out.g" }, options), maker);
	EXPECT_EQ(read_file(dir / "out.g"), menu);
	char held[9] = {};
	EXPECT_EQ(fread(held, 1, 8, holder), 8u);
	EXPECT_STREQ(held, "old menu");
	fclose(holder);

	write_file(dir / "out.g", "old menu");
	FILE *reader = open_unshared(dir / "out.g");
	ASSERT_NE(reader, nullptr);
	started_program making = start_tool(maker, { dir / "menu.lst", dir / "out.g" });
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	fclose(reader);
	expect_success(wait_program(making), maker);
	EXPECT_EQ(read_file(dir / "out.g"), menu);
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "out.g" }));

	/* A holder that never lets go: the old menu stays at the name, and nothing beside it. */
	write_file(dir / "out.g", "old menu");
	reader = open_unshared(dir / "out.g");
	ASSERT_NE(reader, nullptr);
	run_result held_on = run_tool(maker, { dir / "menu.lst", dir / "out.g" });
	fclose(reader);
	if (on_posix) {
		expect_success(held_on, maker);
		EXPECT_EQ(read_file(dir / "out.g"), menu);
	} else {
		expect_failure(held_on, maker, EACCES, "Output File Write Error!");
		EXPECT_EQ(read_file(dir / "out.g"), "old menu");
	}
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "out.g" }));
}

/*
 * A replaced menu keeps its attributes, as a file that an editor saves keeps
 * them: hidden, system and archive (Wine gives every file the archive
 * attribute, and keeps no not-indexed one). Throughout, the name holds the
 * whole old menu or the whole new one; on Windows never nothing, where Wine's
 * ReplaceFileW moves the old file aside for a moment before the new one
 * takes its name.
 */
TEST(Maker, ReplacedOutputKeepsItsAttributesAndItsNameIsNeverEmpty)
{
	if (on_posix)
		GTEST_SKIP() << "file attributes are Windows'";
	temp_dir dir;
	write_file(dir / "a.bmp", stripes_bmp(1));
	write_file(dir / "menu.lst", "a.bmp NEW\n");
	const std::string old_menu = menu_file("OLD", stripes_raster(2)),
			  new_menu = menu_file("NEW", stripes_raster(1));
	for (const char *letters : { "AH", "AS", "AHS", "A" }) {
		SCOPED_TRACE(std::string("attributes ") + letters);
		write_file(dir / "MENU.G", old_menu);
		give_attributes(dir / "MENU.G", letters);
		ASSERT_EQ(file_attributes(dir / "MENU.G"), letters);

		/* What the name holds, read again and again while the run replaces it. */
		std::atomic<bool> done(false);
		std::set<std::string> seen;
		std::thread watcher([&] {
			while (!done) {
				FILE *in = open_path((dir / "MENU.G").c_str(), "rb");
				std::string bytes = "(no file)";
				if (in != NULL) {
					bytes.assign(old_menu.size() + new_menu.size(), '\0');
					bytes.resize(fread(&bytes[0], 1, bytes.size(), in));
					fclose(in);
				}
				seen.insert(bytes == old_menu ? "old" : bytes == new_menu ? "new" : bytes);
			}
		});
		run_result result = run_tool(maker, { dir / "menu.lst", dir / "MENU.G" });
		done = true;
		watcher.join();
		expect_success(result, maker);
		EXPECT_EQ(read_file(dir / "MENU.G"), new_menu);
		EXPECT_EQ(file_attributes(dir / "MENU.G"), letters);
		seen.erase("new");
		if (under_wine())
			seen.erase("(no file)");
		EXPECT_EQ(seen, std::set<std::string>({ "old" }));
		give_attributes(dir / "MENU.G", "");
	}
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "MENU.G", "a.bmp", "menu.lst" }));
}

TEST(Maker, AppendWaitingForTheLockLandsInTheFileRenamedIntoPlace)
{
	SKIP_WITHOUT_POSIX("Renaming over a file that others hold open (Wine refuses it)");
	temp_dir dir;
	const std::string old_menu = menu_file("OLD", stripes_raster(1));
	const std::string new_menu = menu_file("NEW", stripes_raster(2));
	const std::string entry = menu_entry("ADDED", stripes_raster(3));
	write_file(dir / "MENU.G", old_menu);
	write_file(dir / "new.g", new_menu);
	write_file(dir / "add.g", "%%MNUG%%" + entry);

	FILE *held = open_file((dir / "MENU.G").c_str(), "a+b");
	ASSERT_EQ(lock_file(held), FILE_LOCKED);
	started_program waiting = start_tool(appender, { dir / "add.g", dir / "MENU.G" });
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	ASSERT_TRUE(replace_file((dir / "new.g").c_str(), (dir / "MENU.G").c_str()));
	unlock_file(held);

	expect_success(wait_program(waiting), appender);
	EXPECT_EQ(read_file(dir / "MENU.G"), new_menu + entry);
	/* The file the append waited for, no longer named, got nothing. */
	EXPECT_EQ(file_length(held), (int64_t)old_menu.size());
	close_file(held);
}

/*
 * The output, or its folder, moved while the run works, a picture from a FIFO
 * holding it and another program's lock on the old menu: once the lock is
 * given up the new menu takes the name, whatever file is there then, or
 * none; a folder moved away takes the file in the making with it, and the
 * rename fails.
 */
TEST(Maker, OutputOrItsFolderMovedAwayWhileTheRunWorks)
{
	SKIP_WITHOUT_POSIX("Renaming files that others hold open, and a FIFO");
	const std::string old_menu = menu_file("OLD", stripes_raster(2));
	const std::string new_menu = menu_file("A", stripes_raster(1));
	struct {
		const char *what;
		std::vector<std::pair<std::string, std::string>> moves; /* renamed from, to */
		bool while_locked; /* once the run waits for the lock; else before the picture comes */
		int status;
		std::map<std::string, std::string>
		    after; /* menus/ then; or, where it moved, the files told */
	} cases[] = {
		{ "the old menu renamed away while the run waits for its lock",
		    { { "menus/out.g", "menus/moved.g" } }, true, 0,
		    { { "out.g", new_menu }, { "moved.g", old_menu }, { "other.g", "another file" } } },
		{ "another file renamed into its place",
		    { { "menus/out.g", "menus/moved.g" }, { "menus/other.g", "menus/out.g" } }, true, 0,
		    { { "out.g", new_menu }, { "moved.g", old_menu } } },
		{ "the output's folder moved away", { { "menus", "moved" } }, false, ENOENT,
		    { { "out.g", old_menu }, { "other.g", "another file" } } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		std::filesystem::create_directory(dir / "menus");
		write_file(dir / "menus/out.g", old_menu);
		write_file(dir / "menus/other.g", "another file");
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		write_file(dir / "menu.lst", "\"" + fifo_name + "\" A\n");
		run_options options;
		options.timeout_seconds = 30;

		held_lock held = hold_lock(dir / "menus/out.g", 0, 0);
		started_program started =
		    start_tool(maker, { dir / "menu.lst", dir / "menus/out.g" }, options);
		FILE *fifo = open_fifo(fifo_name);
		ASSERT_NE(fifo, nullptr);
		auto move = [&]() {
			for (const auto &[from, to] : c.moves)
				std::filesystem::rename(dir / from, dir / to);
		};
		if (!c.while_locked)
			move();
		feed_pipe(fifo, stripes_bmp(1));
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		if (c.while_locked)
			move();
		release_lock(held);

		run_result result = wait_program(started);
		if (c.status == 0) {
			expect_success(result, maker);
			EXPECT_EQ(folder_contents(dir / "menus"), c.after);
		} else {
			expect_failure(result, maker, c.status, "Output File Write Error!");
			for (const auto &[name, bytes] : c.after)
				EXPECT_EQ(read_file(dir / ("moved/" + name)), bytes) << name;
			EXPECT_FALSE(file_exists(dir / "menus")) << "the moved folder was made again";
		}
	}
}

/* The lines of a text, each with its line end. */
static std::vector<std::string>
lines_of(const std::string &text)
{
	std::vector<std::string> lines;
	for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
		lines.push_back(text.substr(at, end - at + 1));
	return lines;
}

TEST(Maker, MenuTakenApartByPmViewIsBuiltAgainByteForByte)
{
	/* Commands of every byte but 0, of every length, and the edges of the escaping. */
	std::mt19937 random(18);
	std::vector<std::string> commands = { "", " ", "  ", "\\", "\\x41", "\\x4", "  lead and trail  ", "#",
		"\"", std::string(127, '~'), "\r", "\n", "\t" };
	std::string every_byte;
	for (int byte = 1; byte <= 255; byte++)
		every_byte += (char)byte;
	for (size_t at = 0; at < every_byte.size(); at += 127)
		commands.push_back(every_byte.substr(at, 127));
	while (commands.size() < 1001) {
		std::string command(random() % 128, '\0');
		for (char &c : command)
			c = (char)(1 + random() % 255);
		commands.push_back(command);
	}

	temp_dir dir;
	for (int seed = 0; seed < 5; seed++)
		write_file(dir / ("p" + std::to_string(seed) + ".bmp"), stripes_bmp(seed));
	std::string list, expected = "%%MNUG%%";
	for (size_t i = 0; i < commands.size(); i++) {
		list += "p" + std::to_string(i % 5) + ".bmp " + escaped(commands[i]) + "\n";
		expected += menu_entry(commands[i], stripes_raster((int)i % 5));
	}
	write_file(dir / "menu.lst", list);
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "MENU.G" }), maker);
	ASSERT_EQ(read_file(dir / "MENU.G"), expected);

	std::filesystem::create_directory(dir / "parts");
	ASSERT_EQ(run_tool(viewer, { dir / "MENU.G", dir / "parts" }).status, 0);
	expect_success(run_tool(maker, { dir / "parts/menu.lst", dir / "NEW.G" }), maker);
	EXPECT_EQ(read_file(dir / "NEW.G"), expected);
}

TEST(Maker, EditedListOfPmViewGivesTheEditedMenu)
{
	temp_dir dir;
	std::string list, expected = "%%MNUG%%";
	for (int i = 0; i < 5; i++) {
		write_file(dir / ("p" + std::to_string(i) + ".bmp"), stripes_bmp(i));
		list += "p" + std::to_string(i) + ".bmp ENTRY " + std::to_string(i) + "\n";
	}
	write_file(dir / "menu.lst", list);
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "MENU.G" }), maker);
	std::filesystem::create_directory(dir / "parts");
	ASSERT_EQ(run_tool(viewer, { dir / "MENU.G", dir / "parts" }).status, 0);

	/* The second entry dropped and the last moved to the front, under the list's first comment. */
	std::vector<std::string> lines = lines_of(read_file(dir / "parts/menu.lst"));
	ASSERT_EQ(lines.size(), 6u);
	write_file(dir / "parts/menu.lst", lines[0] + lines[5] + lines[1] + lines[3] + lines[4]);
	expect_success(run_tool(maker, { dir / "parts/menu.lst", dir / "MENU.G" }), maker);
	EXPECT_EQ(read_file(dir / "MENU.G"),
	    "%%MNUG%%" + menu_entry("ENTRY 4", stripes_raster(4)) + menu_entry("ENTRY 0", stripes_raster(0)) +
		menu_entry("ENTRY 2", stripes_raster(2)) + menu_entry("ENTRY 3", stripes_raster(3)));
}

TEST(Maker, ListOfATornMenuGivesTheEntriesBeforeTheTear)
{
	temp_dir dir;
	std::string list, whole;
	for (int i = 0; i < 4; i++) {
		write_file(dir / ("p" + std::to_string(i) + ".bmp"), stripes_bmp(i));
		list += "p" + std::to_string(i) + ".bmp E" + std::to_string(i) + "\n";
	}
	write_file(dir / "menu.lst", list);
	expect_success(run_tool(maker, { dir / "menu.lst", dir / "MENU.G" }), maker);
	whole = read_file(dir / "MENU.G");
	const size_t entry = menu_entry("E0", stripes_raster(0)).size();

	/* Torn inside the third entry, as a killed append or a full disk leaves it. */
	write_file(dir / "MENU.G", whole.substr(0, 8 + 2 * entry + 100));
	std::filesystem::create_directory(dir / "parts");
	ASSERT_NE(run_tool(viewer, { dir / "MENU.G", dir / "parts" }).status, 0);
	expect_success(run_tool(maker, { dir / "parts/menu.lst", dir / "MENU.G" }), maker);
	EXPECT_EQ(read_file(dir / "MENU.G"), whole.substr(0, 8 + 2 * entry));
}

/*
 * The list's second picture comes through a FIFO, which holds the run after
 * the first entry is written: a signal then, or the rest of the picture.
 */
TEST(Maker, InterruptedRunLeavesTheOldOutputAndNoFileBehind)
{
	SKIP_WITHOUT_POSIX("A FIFO and signals");
	const std::string picture = stripes_bmp(7);
	for (int signal : { SIGINT, SIGTERM, hangup_signal, 0 }) {
		SCOPED_TRACE(signal);
		temp_dir dir;
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		write_file(dir / "good.bmp", stripes_bmp(5));
		write_file(dir / "menu.lst", "good.bmp A\n\"" + fifo_name + "\" B\n");
		const std::string old_menu = menu_file("OLD", stripes_raster(9));
		write_file(dir / "out.g", old_menu);
		const std::set<std::string> names = folder_names(dir.path);
		run_options options;
		options.timeout_seconds = 30;

		started_program started = start_tool(maker, { dir / "menu.lst", dir / "out.g" }, options);
		FILE *fifo = open_fifo(fifo_name);
		ASSERT_NE(fifo, nullptr);
		fwrite(picture.data(), 1, picture.size() / 2, fifo);
		fflush(fifo);
		if (signal == 0) {
			fwrite(picture.data() + picture.size() / 2, 1, picture.size() - picture.size() / 2,
			    fifo);
			fclose(fifo);
			expect_success(wait_program(started), maker);
			EXPECT_EQ(read_file(dir / "out.g"),
			    "%%MNUG%%" + menu_entry("A", stripes_raster(5)) +
				menu_entry("B", stripes_raster(7)));
			continue;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		signal_program(started, signal);
		run_result result = wait_program(started);
		fclose(fifo);
		EXPECT_EQ(result.signal, signal);
		EXPECT_EQ(result.err, "");
		EXPECT_EQ(read_file(dir / "out.g"), old_menu);
		EXPECT_EQ(folder_names(dir.path), names);
	}
}

/* Pixel (x, y) of stripes_raster(seed) is dark; pixels past 80 x 40 are light. */
static std::function<bool(int, int)>
stripes_dark(int seed)
{
	const std::string raster = stripes_raster(seed);
	return [raster](int x, int y) {
		return x < 80 && y < 40 && (raster[(size_t)(y * 10 + x / 8)] & (0x80 >> (x % 8))) != 0;
	};
}

/* stripes_bmp(seed)'s picture as a PNG, a dark pixel's samples and a light one's given by light_or_dark. */
static png_picture
stripes_picture(int seed, int colour_type, int bit_depth,
    std::function<uint32_t(bool dark, int x, int c)> samples)
{
	png_picture picture;
	picture.colour_type = colour_type;
	picture.bit_depth = bit_depth;
	std::function<bool(int, int)> dark = stripes_dark(seed);
	picture.sample = [dark, samples](int x, int y, int c) { return samples(dark(x, y), x, c); };
	return picture;
}

/*
 * A list of PNG pictures gives the menu of the same pictures as BMP, byte for
 * byte: every colour type, 16 bits, interlacing, every filter, image data over
 * several IDAT chunks, ancillary chunks, transparency seen on white, and the
 * darkness threshold on both sides. A picture is PNG by its first bytes, not
 * its name: a PNG named .bmp and a BMP named .png are read as what they are.
 */
TEST(Maker, PngPicturesGiveTheMenuOfTheSamePicturesAsBmp)
{
	std::vector<std::pair<std::string, std::string>> pictures; /* what, bytes */
	pictures.push_back({ "grey of 8 bits", stripes_png(0) });
	/* R + G + B of 384 is dark, 385 light. */
	png_picture threshold =
	    stripes_picture(1, 2, 8, [](bool dark, int, int c) { return dark || c > 0 ? 128u : 129u; });
	threshold.interlace = 1;
	threshold.filter = [](int pass, int row) { return (pass + row) % 5; };
	threshold.idat_chunks = 7;
	threshold.extra = { { "gAMA", std::string("\x00\x00\xB1\x8F", 4) }, { "sRGB", std::string(1, '\0') },
		{ "tEXt", std::string("Software\0paint", 14) } };
	pictures.push_back({ "RGB of 8 bits at the threshold, interlaced", make_png(threshold) });
	/* A 16-bit v * 257 counts as the 8-bit v. */
	png_picture sixteen = stripes_picture(2, 2, 16,
	    [](bool dark, int, int c) { return (dark || c > 0 ? 128u : 129u) * 257; });
	sixteen.filter = [](int, int) { return 4; };
	pictures.push_back({ "RGB of 16 bits at the threshold", make_png(sixteen) });
	/* Black of alpha 127 looks dark on white, of alpha 126 light. */
	pictures.push_back(
	    { "RGBA, black partly clear", make_png(stripes_picture(3, 6, 8, [](bool dark, int, int c) {
		     return c < 3 ? 0u : dark ? 127u : 126u;
	     })) });
	pictures.push_back({ "grey and alpha of 16 bits, black wholly clear",
	    make_png(stripes_picture(4, 4, 16,
		[](bool dark, int, int c) { return c == 0 || !dark ? 0u : 0xFFFFu; })) });
	/* Palette: opaque black, clear black, white. */
	png_picture palette = stripes_picture(5, 3, 2, [](bool dark, int x, int) {
		return dark ? 0u : x % 2 ? 1u : 2u;
	});
	palette.palette = { 0x000000, 0x000000, 0xFFFFFF };
	palette.trns = std::string("\xFF\x00", 2);
	pictures.push_back({ "palette of 2 bits with tRNS", make_png(palette) });
	/* Grey 1 of 3 is dark; tRNS makes black clear. */
	png_picture grey = stripes_picture(6, 0, 2, [](bool dark, int x, int) {
		return dark ? 1u : x % 2 ? 0u : 3u;
	});
	grey.trns = std::string("\x00\x00", 2);
	pictures.push_back({ "grey of 2 bits with tRNS", make_png(grey) });
	/* tRNS makes black clear; the suggested palette is not used. */
	png_picture colour = stripes_picture(7, 2, 8, [](bool dark, int x, int) {
		return dark ? 10u : x % 2 ? 0u : 255u;
	});
	colour.trns = std::string(6, '\0');
	colour.palette = { 0xFFFFFF, 0x000000 };
	pictures.push_back({ "RGB with tRNS and a suggested palette", make_png(colour) });

	temp_dir dir;
	std::string png_list, bmp_list, expected = "%%MNUG%%";
	for (size_t i = 0; i < pictures.size(); i++) {
		SCOPED_TRACE(pictures[i].first);
		const std::string name = "p" + std::to_string(i) + (i % 2 ? ".bmp" : ".png");
		write_file(dir / name, pictures[i].second);
		write_file(dir / ("b" + std::to_string(i) + ".bmp"), stripes_bmp((int)i));
		png_list += name + " E" + std::to_string(i) + "\n";
		bmp_list += "b" + std::to_string(i) + ".bmp E" + std::to_string(i) + "\n";
		expected += menu_entry("E" + std::to_string(i), stripes_raster((int)i));
		write_file(dir / "one.lst", name + " E\n");
		expect_success(run_tool(maker, { dir / "one.lst", dir / "one.g" }), maker);
		EXPECT_EQ(read_file(dir / "one.g"), menu_file("E", stripes_raster((int)i)));
	}
	write_file(dir / "bmp named.png", stripes_bmp(9));
	png_list += "\"bmp named.png\" BMP\n";
	bmp_list += "b9.bmp BMP\n";
	write_file(dir / "b9.bmp", stripes_bmp(9));
	expected += menu_entry("BMP", stripes_raster(9));
	write_file(dir / "png.lst", png_list);
	write_file(dir / "bmp.lst", bmp_list);
	expect_success(run_tool(maker, { dir / "bmp.lst", dir / "bmp.g" }), maker);
	expect_success(run_tool(maker, { dir / "png.lst", dir / "png.g" }), maker);
	EXPECT_EQ(read_file(dir / "png.g"), read_file(dir / "bmp.g"));
	EXPECT_EQ(read_file(dir / "png.g"), expected);

	/* Through a pipe, read forward once as a file is. */
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	write_file(dir / "fifo.lst", "\"" + fifo_name + "\" FIFO\n");
	started_program started = start_tool(maker, { dir / "fifo.lst", dir / "fifo.g" });
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	feed_pipe(fifo, pictures[1].second);
	expect_success(wait_program(started), maker);
	EXPECT_EQ(read_file(dir / "fifo.g"), menu_file("FIFO", stripes_raster(1)));
}

/* BMP2PM stays a BMP converter: a PNG is no BMP to it, and no output is made. */
TEST(Maker, Bmp2pmTakesAPngForNoBmp)
{
	temp_dir dir;
	write_file(dir / "home.png", stripes_png(3));
	expect_failure(run_tool(converter, { dir / "home.png", "HOME", dir / "out.g" }), converter,
	    minus_one_status, "Bmp Data Error!");
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "home.png" }));
}

/* The chunks of picture, changed by change, as a file. */
static std::string
png_with(const png_picture &picture, const std::function<void(std::vector<png_chunk> &)> &change)
{
	std::vector<png_chunk> chunks = png_chunks(picture);
	change(chunks);
	return png_file(chunks);
}

/* The first chunk of type in chunks. */
static png_chunk &
chunk_of(std::vector<png_chunk> &chunks, const std::string &type)
{
	for (png_chunk &chunk : chunks)
		if (chunk.type == type)
			return chunk;
	ADD_FAILURE() << "no " << type;
	return chunks.front();
}

/*
 * A PNG that is not whole and valid, or not 80 x 40, is refused by its line
 * with status -1, and the old menu kept; a file that does not begin with the
 * whole signature is no PNG and gets the BMP reader's message.
 */
TEST(Maker, RefusedPngsAreNamedByTheirLineAndLeaveTheOldMenu)
{
	const std::string data = "PNG Data Error!", size = "PNG Size Error!(PNG Size 80x40 Fixed)";
	const png_picture good =
	    stripes_picture(5, 0, 8, [](bool dark, int, int) { return dark ? 0u : 255u; });
	const std::string good_file = make_png(good);
	const std::string scanlines = png_scanlines(good);
	auto picture_with = [&good](const std::function<void(png_picture &)> &change) {
		png_picture picture = good;
		change(picture);
		return make_png(picture);
	};
	auto chunks_with = [&good](const std::function<void(std::vector<png_chunk> &)> &change) {
		return png_with(good, change);
	};
	/* The offset of IDAT's data in good_file: the signature, IHDR of 13 bytes, IDAT's length and type. */
	const size_t idat_data = 8 + 25 + 8;
	struct {
		const char *what;
		std::string bytes;
		std::string message;
	} cases[] = {
		{ "IHDR's CRC", chunks_with([](std::vector<png_chunk> &c) { c[0].crc_delta = 1; }), data },
		{ "an ancillary chunk's CRC", picture_with([](png_picture &p) {
			 p.extra = { { "tEXt", "Title", 0x100 } };
		 }),
		    data },
		{ "IDAT's CRC",
		    chunks_with([](std::vector<png_chunk> &c) { chunk_of(c, "IDAT").crc_delta = 1; }), data },
		{ "IEND's CRC", chunks_with([](std::vector<png_chunk> &c) { c.back().crc_delta = 1u << 31; }),
		    data },
		{ "the signature alone", good_file.substr(0, 8), data },
		{ "cut inside IHDR", good_file.substr(0, 20), data },
		{ "cut inside IDAT's data", good_file.substr(0, idat_data + 10), data },
		{ "cut inside IEND's CRC", good_file.substr(0, good_file.size() - 1), data },
		{ "IDAT's length over 2^31 - 1",
		    chunks_with([](std::vector<png_chunk> &c) { chunk_of(c, "IDAT").length = 0x80000000; }),
		    data },
		{ "no IEND", chunks_with([](std::vector<png_chunk> &c) { c.pop_back(); }), data },
		{ "no IDAT", chunks_with([](std::vector<png_chunk> &c) { c.erase(c.end() - 2); }), data },
		{ "IHDR after another chunk", chunks_with([](std::vector<png_chunk> &c) {
			 c.insert(c.begin(), { "tEXt", "Title" });
		 }),
		    data },
		{ "IHDR of 12 bytes", chunks_with([](std::vector<png_chunk> &c) { c[0].data.resize(12); }),
		    data },
		{ "bit depth 3",
		    picture_with([&scanlines](png_picture &p) { p.bit_depth = 3, p.raw = scanlines; }),
		    data },
		{ "RGB of 4 bits", picture_with([](png_picture &p) { p.colour_type = 2, p.bit_depth = 4; }),
		    data },
		{ "palette of 16 bits", picture_with([](png_picture &p) {
			 p.colour_type = 3, p.bit_depth = 16, p.palette = { 0 };
		 }),
		    data },
		{ "colour type 1", picture_with([](png_picture &p) { p.colour_type = 1; }), data },
		{ "compression method 1", picture_with([](png_picture &p) { p.compression = 1; }), data },
		{ "filter method 1", picture_with([](png_picture &p) { p.filter_method = 1; }), data },
		{ "interlace method 2", picture_with([](png_picture &p) { p.interlace = 2; }), data },
		{ "palette picture without PLTE", picture_with([](png_picture &p) {
			 p.colour_type = 3, p.sample = [](int, int, int) { return 0u; };
		 }),
		    data },
		{ "index past the palette", picture_with([](png_picture &p) {
			 p.colour_type = 3, p.palette = { 0x000000, 0xFFFFFF };
			 p.sample = [](int x, int y, int) { return x == 79 && y == 39 ? 2u : 1u; };
		 }),
		    data },
		{ "unknown critical chunk", picture_with([](png_picture &p) {
			 p.extra = { { "CRIT", "x" } };
		 }),
		    data },
		{ "filter type 5", picture_with([](png_picture &p) {
			 p.filter = [](int, int row) { return row == 20 ? 5 : 0; };
		 }),
		    data },
		{ "no zlib stream",
		    picture_with([](png_picture &p) { p.zlib = "\x78\x9C\xFF\xFF\xFF\xFF junk"; }), data },
		{ "image data a row short", picture_with([&scanlines](png_picture &p) {
			 p.raw = scanlines.substr(0, scanlines.size() - 81);
		 }),
		    data },
		{ "image data a byte long",
		    picture_with([&scanlines](png_picture &p) { p.raw = scanlines + '\0'; }), data },
		{ "a bomb of 200 MB of zeros",
		    picture_with([](png_picture &p) { p.zlib = png_zlib_zeros(200u << 20); }), data },
		{ "79 x 40", picture_with([](png_picture &p) { p.width = 79; }), size },
		{ "80 x 41", picture_with([](png_picture &p) { p.height = 41; }), size },
		{ "1 x 1", picture_with([](png_picture &p) { p.width = p.height = 1; }), size },
		/* The size comes from IHDR, before any image data is read. */
		{ "79 x 40 of broken image data",
		    picture_with([](png_picture &p) { p.width = 79, p.zlib = "broken"; }), size },
		{ "seven bytes of the signature", good_file.substr(0, 7), "Bmp Data Error!" },
		{ "the signature's last byte changed", std::string(good_file).replace(7, 1, 1, '\r'),
		    "Bmp Data Error!" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		refused_run run("good.png A\ngood.bmp B\n\"bad picture.png\" C\ngood.png D\n");
		write_file(run.dir / "good.png", stripes_png(1));
		write_file(run.dir / "bad picture.png", c.bytes);
		run.names = folder_names(run.dir.path);
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }), maker,
		    minus_one_status, run.dir / "menu.lst:3: bad picture.png: " + c.message);
		run.expect_untouched();
	}
}

/*
 * Every file of the public PNG test suite goes through PM_MAKE and none
 * crashes: those whose signature is broken are no PNG and get the BMP
 * reader's message, the other broken ones PNG Data Error!, and the valid
 * ones, none of them 80 x 40, the size message. Set to 80 x 40 in IHDR, a
 * valid one has too little image data.
 */
TEST(Maker, EveryFileOfThePngSuiteIsRefusedByItsFault)
{
	const std::string suite = PNGSUITE_DIR;
	SKIP_WITHOUT_SUITE(suite, PNGSUITE_REQUIRED, "PNG", "-DPELMORA_PNGSUITE=PATH names its folder");
	const std::set<std::string> no_png = { "xcrn0g04.png", "xlfn0g04.png", "xs1n0g01.png", "xs2n0g01.png",
		"xs4n0g01.png", "xs7n0g01.png" };
	std::map<std::string, int> counts;
	for (const std::string &name : folder_names(suite, ".png")) {
		SCOPED_TRACE(name);
		std::string message = no_png.count(name) ? "Bmp Data Error!" :
		    name[0] == 'x'			 ? "PNG Data Error!" :
							   "PNG Size Error!(PNG Size 80x40 Fixed)";
		counts[message]++;
		refused_run run("good.bmp A\nsuite.png B\n");
		std::string bytes = read_file(suite + "/" + name);
		write_file(run.dir / "suite.png", bytes);
		run.names = folder_names(run.dir.path);
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }), maker,
		    minus_one_status, run.dir / "menu.lst:2: suite.png: " + message);
		run.expect_untouched();
		if (name[0] == 'x')
			continue;

		/* IHDR's width and height, and its CRC. */
		put_be(bytes, 16, 80, 4);
		put_be(bytes, 20, 40, 4);
		put_be(bytes, 29, crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + 12), 17), 4);
		write_file(run.dir / "suite.png", bytes);
		expect_failure(run_tool(maker, { run.dir / "menu.lst", run.dir / "out.g" }), maker,
		    minus_one_status, run.dir / "menu.lst:2: suite.png: PNG Data Error!");
		run.expect_untouched();
	}
	EXPECT_EQ(counts["Bmp Data Error!"], 6);
	EXPECT_EQ(counts["PNG Data Error!"], 8);
	EXPECT_EQ(counts["PNG Size Error!(PNG Size 80x40 Fixed)"], 161);
}
