#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame.h"
#include "menu.h"
#include "menu_list.h"
#include "platform.h"
#include "support.h"

static const std::string usage = "PM_MAKE _ListFile_ [_OutputFile_]\n";

static run_result
pm_make(const std::vector<std::string> &args, const run_options &options = run_options())
{
	return run_program(PM_MAKE_PATH, args, options);
}

static void
expect_success(const run_result &result)
{
	expect_run_success(result, maker_banner);
}

static void
expect_failure(const run_result &result, int status, const std::string &message)
{
	expect_run_failure(result, maker_banner, status, message);
}

/* A picture with a pattern of its own for each seed, as a 24-bit BMP, and its raster. */
static bool
dark_for(int seed, int x, int y)
{
	return (x * 3 + y * 5 + seed) % 7 == 0 || x == seed % 80;
}

static std::string
picture_for(int seed)
{
	bmp_picture picture;
	picture.pixel = [seed](int x, int y) { return dark_for(seed, x, y) ? 0x101010u : 0xF0F0F0u; };
	return make_bmp(picture);
}

static std::string
raster_for(int seed)
{
	return raster_of([seed](int x, int y) { return dark_for(seed, x, y); });
}

/* The names in a folder, to show that a run left nothing behind. */
static std::set<std::string>
folder_names(const std::string &folder)
{
	std::set<std::string> names;
	for (const auto &item : std::filesystem::directory_iterator(folder))
		names.insert(item.path().filename().string());
	return names;
}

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
	expect_run_success(run_program(BMP2PM_PATH, { examples + "/home.bmp", "HOME", dir / "runs.g" }),
	    converter_banner);
	for (size_t i = 1; i < sizeof entries / sizeof entries[0]; i++) {
		expect_run_success(
		    run_program(BMP2PM_PATH,
			{ examples + "/" + entries[i].picture, entries[i].command, dir / "entry.g" }),
		    converter_banner);
		expect_run_success(run_program(PM_RAVI_PATH, { dir / "entry.g", dir / "runs.g" }),
		    appender_banner);
	}

	expect_success(pm_make({ examples + "/menu.lst", dir / "list.g" }));
	EXPECT_EQ(read_file(dir / "list.g"), read_file(dir / "runs.g"));
	EXPECT_EQ(read_file(dir / "list.g").size(), 2078u);
}

TEST(Maker, UsageFailuresOpenNothing)
{
	const std::vector<std::vector<std::string>> cases = {
		{},
		{ "-" },
		{ "-x" },
		{ "-", "out.g" },
		{ "--help", "out.g", "more" },
	};
	for (const auto &args : cases) {
		temp_dir dir;
		write_file(dir / "-", "a.bmp A\n");
		write_file(dir / "a.bmp", picture_for(1));
		run_options options;
		options.cwd = dir.path;
		expect_failure(pm_make(args, options), minus_one_status, usage);
		EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "-", "a.bmp" }));
	}
}

TEST(Maker, ListSyntaxGivesTheEntriesItWrites)
{
	temp_dir dir;
	std::filesystem::create_directories(dir / "lists/my pictures");
	write_file(dir / "lists/a.bmp", picture_for(1));
	write_file(dir / "lists/my pictures/b c.bmp", picture_for(2));
	write_file(dir / "d.bmp", picture_for(3));
	std::string every_byte[3];
	std::string every_escape[3];
	char escape[8];
	for (int byte = 1; byte <= 255; byte++) {
		snprintf(escape, sizeof escape, byte % 2 ? "\\x%02X" : "\\x%02x", byte);
		every_byte[byte / 100] += (char)byte;
		every_escape[byte / 100] += escape;
	}
	/* A byte order mark, CR LF line ends, comments, quotes, tabs and escapes, pictures beside the list. */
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
	const std::string expected = "%%MNUG%%" + menu_entry("HOME", raster_for(1)) +
	    menu_entry("RUN C:\\APPS\\EDIT.EXE \\x", raster_for(2)) + menu_entry("", raster_for(1)) +
	    menu_entry(" two  words ", raster_for(3)) + menu_entry(std::string(127, '7'), raster_for(1)) +
	    menu_entry(every_byte[0], raster_for(1)) + menu_entry(every_byte[1], raster_for(1)) +
	    menu_entry(every_byte[2], raster_for(1));

	/* Relative picture names are the list's own folder's, wherever the program is run from. */
	run_options options;
	options.cwd = dir / "lists/my pictures";
	expect_success(pm_make({ "../menu.lst", dir / "out.g" }, options));
	EXPECT_EQ(read_file(dir / "out.g"), expected);
	options.cwd = dir.path;
	expect_success(pm_make({ dir / "lists/menu.lst", "out.g" }, options));
	EXPECT_EQ(read_file(dir / "out.g"), expected);

	/* Lines that end with a lone CR, as older Mac editors save them. */
	write_file(dir / "lists/cr.lst", "# cr\ra.bmp HOME\r\r\"my pictures/b c.bmp\" SAVE\r");
	expect_success(pm_make({ dir / "lists/cr.lst", "out.g" }, options));
	EXPECT_EQ(read_file(dir / "out.g"),
	    "%%MNUG%%" + menu_entry("HOME", raster_for(1)) + menu_entry("SAVE", raster_for(2)));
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
	write_file(dir / "a.bmp", picture_for(1));
	run_options wide;
	wide.wide_arguments = true;
	expect_run_success(run_program(BMP2PM_PATH, { dir / "a.bmp", "CAF\u00C9", dir / "typed.g" }, wide),
	    converter_banner);
	const std::string typed = read_file(dir / "typed.g");
	EXPECT_EQ(typed, menu_file(on_posix ? "CAF\xC3\x89" : "CAF\xC9", raster_for(1)));

	/* As Notepad saves it: a byte order mark and CR LF. */
	write_file(dir / "menu.lst",
	    "\xEF\xBB\xBF"
	    "a.bmp CAF\u00C9\r\na.bmp CAF\\xC3\\x89\r\n");
	expect_success(pm_make({ dir / "menu.lst", dir / "out.g" }));
	const std::string made = read_file(dir / "out.g");
	EXPECT_EQ(made, typed + menu_entry("CAF\xC3\x89", raster_for(1)));

	write_file(dir / "omega.lst", "a.bmp HOME\na.bmp \u03A9MEGA\n");
	const std::set<std::string> names = folder_names(dir.path);
	run_result result = pm_make({ dir / "omega.lst", dir / "out.g" });
	if (on_posix) {
		expect_success(result);
		EXPECT_EQ(read_file(dir / "out.g"),
		    menu_file("HOME", raster_for(1)) + menu_entry("\xCE\xA9MEGA", raster_for(1)));
		return;
	}
	expect_failure(result, minus_one_status, dir / "omega.lst:2: Command String Code Error!");
	EXPECT_EQ(read_file(dir / "out.g"), made);
	EXPECT_EQ(folder_names(dir.path), names);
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
	write_file(dir / "work/a.bmp", picture_for(1));
	write_file(dir / "work/pics/b.bmp", picture_for(2));
	write_file(dir / "c.bmp", picture_for(3));
	write_file(dir / "lists/a.bmp", picture_for(6));
	const std::string list = "a.bmp A\npics/b.bmp B\n\"" + (dir / "c.bmp") + "\" C\n";
	const std::string menu = "%%MNUG%%" + menu_entry("A", raster_for(1)) +
	    menu_entry("B", raster_for(2)) + menu_entry("C", raster_for(3));
	run_options options;
	options.cwd = dir / "work";
	options.timeout_seconds = 30;

	const std::string fifo_name = make_fifo(dir / "lists");
	ASSERT_NE(fifo_name, "");
	started_program started = start_program(PM_MAKE_PATH, { fifo_name, "fifo.g" }, options);
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	feed_pipe(fifo, list);
	expect_success(wait_program(started));
	EXPECT_EQ(read_file(dir / "work/fifo.g"), menu);

	options.input_from_pipe = true;
	options.input_bytes = list;
	expect_success(pm_make({ "/dev/stdin", "stdin.g" }, options));
	EXPECT_EQ(read_file(dir / "work/stdin.g"), menu);
}

/* Windows takes a \\?\ path verbatim, '/' and ".." as parts of names: the list's names are resolved first. */
TEST(Maker, VerbatimListPathTakesRelativeNamesAsAPlainPathDoes)
{
	if (on_posix)
		GTEST_SKIP() << "\\\\?\\ paths are Windows'";
	temp_dir dir;
	std::filesystem::create_directories(dir / "lists/pics");
	write_file(dir / "lists/pics/a.bmp", picture_for(1));
	write_file(dir / "b.bmp", picture_for(2));
	write_file(dir / "lists/menu.lst", "pics/a.bmp A\n../b.bmp B\n./pics/../pics\\a.bmp C\n");
	const std::string menu = "%%MNUG%%" + menu_entry("A", raster_for(1)) +
	    menu_entry("B", raster_for(2)) + menu_entry("C", raster_for(1));
	std::string list = dir / "lists/menu.lst";
	for (char &c : list)
		if (c == '/')
			c = '\\';

	expect_success(pm_make({ list, dir / "plain.g" }));
	EXPECT_EQ(read_file(dir / "plain.g"), menu);
	expect_success(pm_make({ "\\\\?\\" + list, dir / "verbatim.g" }));
	EXPECT_EQ(read_file(dir / "verbatim.g"), menu);
}

TEST(Maker, DefaultOutputIsMenuGAndAThirdArgumentIsIgnored)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(4));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "MENU.G", "old menu");
	run_options options;
	options.cwd = dir.path;

	expect_success(pm_make({ "menu.lst" }, options));
	EXPECT_EQ(read_file(dir / "MENU.G"), menu_file("A", raster_for(4)));
	expect_success(pm_make({ "menu.lst", "other.g", "third", "-fourth" }, options));
	EXPECT_EQ(read_file(dir / "other.g"), menu_file("A", raster_for(4)));
	EXPECT_EQ(folder_names(dir.path),
	    std::set<std::string>({ "a.bmp", "menu.lst", "MENU.G", "other.g" }));
}

/* The old output, a menu of its own, and the folder's files: what a refused run must leave. */
struct refused_run {
	temp_dir dir;
	std::string old_menu = menu_file("OLD", raster_for(9));
	std::set<std::string> names;

	explicit refused_run(const std::string &list)
	{
		write_file(dir / "good.bmp", picture_for(5));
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
		expect_failure(pm_make({ run.dir / "menu.lst", run.dir / "out.g" }), minus_one_status,
		    run.dir / "menu.lst: List Data Error!(No Entry)");
		run.expect_untouched();
	}
}

TEST(Maker, ListThatCannotBeReadIsNamedWithoutALine)
{
	SKIP_WITHOUT_POSIX("A folder opened as a file");
	refused_run run("good.bmp A\n");
	std::filesystem::create_directory(run.dir / "adir");
	run.names = folder_names(run.dir.path);
	expect_failure(pm_make({ run.dir / "adir", run.dir / "out.g" }), EISDIR,
	    run.dir / "adir: Input File Read Error!");
	run.expect_untouched();

	/* UTF-16, as some editors save text: "good.bmp A" and a line end. */
	std::string utf16 = "\xFF\xFE";
	for (char c : std::string("good.bmp A\r\n"))
		utf16 += std::string(1, c) + '\0';
	write_file(run.dir / "utf16.lst", utf16);
	run.names = folder_names(run.dir.path);
	expect_failure(pm_make({ run.dir / "utf16.lst", run.dir / "out.g" }), minus_one_status,
	    run.dir / "utf16.lst: List Data Error!(UTF-16 List)");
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
		expect_failure(pm_make({ run.dir / "menu.lst", run.dir / "out.g" }), minus_one_status,
		    run.dir / "menu.lst:4: " + c.message);
		run.expect_untouched();
	}
}

/* A 24-bit picture with the bytes at offset changed to value. */
static std::string
picture_with(size_t offset, uint64_t value, int size)
{
	std::string bytes = picture_for(6);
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
		{ "not a BMP", "MB" + picture_for(6).substr(2), false },
		{ "cut inside the information header", picture_for(6).substr(0, 40), false },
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
		    run_program(BMP2PM_PATH, { run.dir / "bad picture.bmp", "C", run.dir / "bmp2pm.g" });
		ASSERT_NE(bmp2pm.status, 0);
		ASSERT_EQ(bmp2pm.err.substr(0, line_end.size()), line_end);
		std::filesystem::remove(run.dir / "bmp2pm.g");

		run_result result = pm_make({ run.dir / "menu.lst", run.dir / "out.g" });
		EXPECT_EQ(result.status, bmp2pm.status);
		EXPECT_EQ(result.out, maker_banner);
		EXPECT_EQ(result.err,
		    line_end +
			run.dir / "menu.lst:3: bad picture.bmp: " + bmp2pm.err.substr(line_end.size()));
		run.expect_untouched();
	}

	refused_run missing("good.bmp A\n\npics/missing.bmp B\n");
	expect_failure(pm_make({ missing.dir / "menu.lst", missing.dir / "out.g" }), ENOENT,
	    missing.dir / "menu.lst:3: pics/missing.bmp: Input File Open Error!");
	missing.expect_untouched();
}

TEST(Maker, OutputThatIsTheListOrAPictureIsRefused)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	const std::string list = read_file(dir / "menu.lst");
	const std::string picture = read_file(dir / "a.bmp");
	run_options options;
	options.cwd = dir.path;
	std::filesystem::create_hard_link(dir / "a.bmp", dir / "hard.bmp");

	expect_failure(pm_make({ "menu.lst", "menu.lst" }, options), minus_one_status, "Same File Error!");
	expect_failure(pm_make({ "menu.lst", "./menu.lst" }, options), minus_one_status, "Same File Error!");
	expect_failure(pm_make({ "menu.lst", "a.bmp" }, options), minus_one_status,
	    "menu.lst:1: a.bmp: Same File Error!");
	expect_failure(pm_make({ "menu.lst", dir / "hard.bmp" }, options), minus_one_status,
	    "menu.lst:1: a.bmp: Same File Error!");
	EXPECT_EQ(read_file(dir / "menu.lst"), list);
	EXPECT_EQ(read_file(dir / "a.bmp"), picture);
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "hard.bmp", "menu.lst" }));
}

TEST(Maker, ListOrOutputThatCannotBeOpenedIsReportedWithItsErrorNumber)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	std::filesystem::create_directory(dir / "folder");

	expect_failure(pm_make({ dir / "missing.lst", dir / "out.g" }), ENOENT, "Input File Open Error!");
	expect_failure(pm_make({ dir / "menu.lst", dir / "no/such/out.g" }), ENOENT,
	    "Output File Open Error!");
	expect_failure(pm_make({ dir / "menu.lst", dir / "folder" }), folder_open_errno,
	    "Output File Open Error!");
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "folder", "menu.lst" }));
	EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
}

TEST(Maker, DeviceOrPipeAsOutputIsRefusedNotReplaced)
{
	SKIP_WITHOUT_POSIX("A named pipe");
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	ASSERT_EQ(system(("mkfifo '" + dir / "pipe" + "'").c_str()), 0);
	expect_failure(pm_make({ dir / "menu.lst", dir / "pipe" }), minus_one_status,
	    "Output File Open Error!");
	EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe"));
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "pipe" }));
}

TEST(Maker, SizeLimitHalfWayLeavesTheOldOutputAndNoFileBehind)
{
	SKIP_WITHOUT_POSIX("A file-size limit");
	std::string list;
	for (int i = 0; i < 60; i++)
		list += "good.bmp ENTRY" + std::to_string(i) + "\n";
	for (long limit : { 500L, 8L * 1024, 20L * 1024 }) {
		SCOPED_TRACE(limit);
		refused_run run(list);
		run_options options;
		options.file_size_limit = limit;
		expect_failure(pm_make({ run.dir / "menu.lst", run.dir / "out.g" }, options), EFBIG,
		    "Output File Write Error!");
		run.expect_untouched();
	}
}

/* The output's name gets a new file: a file it named through a link, or by another hard link, keeps the old. */
TEST(Maker, OutputThatIsALinkIsReplacedNotWrittenThrough)
{
	SKIP_WITHOUT_POSIX("A symbolic link");
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "target", "someone else's file");
	std::filesystem::create_symlink(dir / "target", dir / "out.g");
	write_file(dir / "hard.g", "old menu");
	std::filesystem::create_hard_link(dir / "hard.g", dir / "other name.g");
	for (const char *output : { "out.g", "hard.g" }) {
		SCOPED_TRACE(output);
		expect_success(pm_make({ dir / "menu.lst", dir / output }));
		EXPECT_FALSE(std::filesystem::is_symlink(dir / output));
		EXPECT_EQ(read_file(dir / output), menu_file("A", raster_for(1)));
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
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	for (perms mode : { perms::owner_read | perms::owner_write,
		 perms::owner_read | perms::owner_write | perms::group_read,
		 perms::owner_read | perms::group_read | perms::others_read,
		 perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
		     perms::others_exec }) {
		SCOPED_TRACE((int)mode);
		write_file(dir / "out.g", "old menu");
		std::filesystem::permissions(dir / "out.g", mode);
		expect_success(pm_make({ dir / "menu.lst", dir / "out.g" }));
		EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", raster_for(1)));
		EXPECT_EQ(permissions_of(dir / "out.g"), mode);
	}

	/* A new output gets what any new file gets. */
	write_file(dir / "plain", "");
	expect_success(pm_make({ dir / "menu.lst", dir / "new.g" }));
	EXPECT_EQ(permissions_of(dir / "new.g"), permissions_of(dir / "plain"));

	/* The menu in the making has them already: a picture from a FIFO holds the run there. */
	const perms owner_only = perms::owner_read | perms::owner_write;
	write_file(dir / "out.g", "old menu");
	std::filesystem::permissions(dir / "out.g", owner_only);
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	write_file(dir / "menu.lst", "\"" + fifo_name + "\" A\n");
	started_program started = start_program(PM_MAKE_PATH, { dir / "menu.lst", dir / "out.g" });
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	EXPECT_EQ(permissions_of(dir / "out.g.1.tmp"), owner_only);
	feed_pipe(fifo, picture_for(1));
	expect_success(wait_program(started));
	EXPECT_EQ(permissions_of(dir / "out.g"), owner_only);
}

/*
 * The menu stays its owner's: root, or the owner in its group, replaces it
 * with the owner and group it had; a user who cannot give the new menu that
 * owner and group is refused before anything is written.
 */
TEST(Maker, ReplacedOutputKeepsItsOwnerAndGroupOrIsRefused)
{
	SKIP_WITHOUT_POSIX("Owners");
	if (!running_as_root() || !have_command("setpriv"))
		GTEST_SKIP() << "needs root and setpriv";
	const long owner = 65534, own_group = 65534, shared_group = 4343;
	struct {
		const char *what;
		std::vector<std::string> as; /* setpriv's options; empty: root itself */
		long group;
		int status; /* 0: replaced */
	} cases[] = {
		{ "root", {}, own_group, 0 },
		{ "the owner, in the menu's group", { "--reuid=65534", "--regid=4343", "--clear-groups" },
		    shared_group, 0 },
		{ "the owner, in the group as a supplementary one",
		    { "--reuid=65534", "--regid=65534", "--groups=4343" }, shared_group, 0 },
		{ "a member of the group who does not own it",
		    { "--reuid=4242", "--regid=4343", "--clear-groups" }, shared_group, EPERM },
		{ "the owner, outside the menu's group",
		    { "--reuid=65534", "--regid=65534", "--clear-groups" }, shared_group, EPERM },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		std::filesystem::permissions(dir.path, std::filesystem::perms::all);
		write_file(dir / "a.bmp", picture_for(1));
		write_file(dir / "menu.lst", "a.bmp A\n");
		write_file(dir / "out.g", "old menu");
		ASSERT_TRUE(set_owner(dir / "out.g", owner, c.group));
		std::filesystem::permissions(dir / "out.g", (std::filesystem::perms)0664);
		const auto names = folder_names(dir.path);

		std::vector<std::string> args = c.as;
		args.insert(args.end(), { PM_MAKE_PATH, dir / "menu.lst", dir / "out.g" });
		run_result result = c.as.empty() ?
		    pm_make({ dir / "menu.lst", dir / "out.g" }) :
		    run_program(command_output("command -v setpriv | tr -d '\\n'"), args);
		if (c.status == 0) {
			expect_success(result);
			EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", raster_for(1)));
		} else {
			expect_failure(result, c.status, "Output File Open Error!");
			EXPECT_EQ(read_file(dir / "out.g"), "old menu");
		}
		EXPECT_EQ(owner_of(dir / "out.g"), std::make_pair(owner, c.group));
		EXPECT_EQ(permissions_of(dir / "out.g"), (std::filesystem::perms)0664);
		EXPECT_EQ(folder_names(dir.path), names);
	}
}

/*
 * What a killed run left, or a link planted, under a temporary name is passed
 * over and left as it is; a run that fails after that ends with its own
 * status, not the error number of the name that was taken.
 */
TEST(Maker, FilesUnderTemporaryNamesArePassedOverAndLeftAlone)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "bad.lst", "\"a.bmp A\n");
	write_file(dir / "out.g", "old menu");
	write_file(dir / "out.g.1.tmp", "left by a killed run");
	write_file(dir / "target", "someone else's file");
	if (on_posix)
		std::filesystem::create_symlink(dir / "target", dir / "out.g.2.tmp");
	const std::set<std::string> names = folder_names(dir.path);

	expect_failure(pm_make({ dir / "bad.lst", dir / "out.g" }), minus_one_status,
	    dir / "bad.lst:1: List Data Error!(Unclosed Quote)");
	EXPECT_EQ(read_file(dir / "out.g"), "old menu");
	EXPECT_EQ(folder_names(dir.path), names);

	expect_success(pm_make({ dir / "menu.lst", dir / "out.g" }));
	EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", raster_for(1)));
	EXPECT_EQ(folder_names(dir.path), names);
	EXPECT_EQ(read_file(dir / "out.g.1.tmp"), "left by a killed run");
	EXPECT_EQ(read_file(dir / "target"), "someone else's file");
}

TEST(Maker, ReplacesTheOutputOnlyOnceAnAppendHoldingItsLockIsDone)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	const std::string old_menu = menu_file("OLD", raster_for(2));
	write_file(dir / "out.g", old_menu);

	FILE *held = open_file((dir / "out.g").c_str(), "a+b");
	ASSERT_EQ(lock_file(held), FILE_LOCKED);
	started_program waiting = start_program(PM_MAKE_PATH, { dir / "menu.lst", dir / "out.g" });
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	EXPECT_EQ(read_file(dir / "out.g"), old_menu)
	    << "PM_MAKE replaced the output while its lock was held";
	unlock_file(held);
	close_file(held);

	expect_success(wait_program(waiting));
	EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", raster_for(1)));
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "out.g" }));
}

/*
 * Windows (and Wine) cannot rename over a file while another program holds
 * it open: PM_MAKE tries again, a moment apart, until the reader lets go.
 */
TEST(Maker, OutputThatAReaderHoldsOpenAWhileIsReplacedOnceItLetsGo)
{
	temp_dir dir;
	write_file(dir / "a.bmp", picture_for(1));
	write_file(dir / "menu.lst", "a.bmp A\n");
	write_file(dir / "out.g", "old menu");

	FILE *reader = open_path((dir / "out.g").c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	started_program making = start_program(PM_MAKE_PATH, { dir / "menu.lst", dir / "out.g" });
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	fclose(reader);

	expect_success(wait_program(making));
	EXPECT_EQ(read_file(dir / "out.g"), menu_file("A", raster_for(1)));
	EXPECT_EQ(folder_names(dir.path), std::set<std::string>({ "a.bmp", "menu.lst", "out.g" }));
}

TEST(Maker, AppendWaitingForTheLockLandsInTheFileRenamedIntoPlace)
{
	SKIP_WITHOUT_POSIX("Renaming over a file that others hold open (Wine refuses it)");
	temp_dir dir;
	const std::string old_menu = menu_file("OLD", raster_for(1));
	const std::string new_menu = menu_file("NEW", raster_for(2));
	const std::string entry = menu_entry("ADDED", raster_for(3));
	write_file(dir / "MENU.G", old_menu);
	write_file(dir / "new.g", new_menu);
	write_file(dir / "add.g", "%%MNUG%%" + entry);

	FILE *held = open_file((dir / "MENU.G").c_str(), "a+b");
	ASSERT_EQ(lock_file(held), FILE_LOCKED);
	started_program waiting = start_program(PM_RAVI_PATH, { dir / "add.g", dir / "MENU.G" });
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	ASSERT_TRUE(replace_file((dir / "new.g").c_str(), (dir / "MENU.G").c_str()));
	unlock_file(held);

	expect_run_success(wait_program(waiting), appender_banner);
	EXPECT_EQ(read_file(dir / "MENU.G"), new_menu + entry);
	/* The file the append waited for, no longer named, got nothing. */
	EXPECT_EQ(file_length(held), (int64_t)old_menu.size());
	close_file(held);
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
		write_file(dir / ("p" + std::to_string(seed) + ".bmp"), picture_for(seed));
	std::string list, expected = "%%MNUG%%";
	for (size_t i = 0; i < commands.size(); i++) {
		list += "p" + std::to_string(i % 5) + ".bmp " + escaped(commands[i]) + "\n";
		expected += menu_entry(commands[i], raster_for((int)i % 5));
	}
	write_file(dir / "menu.lst", list);
	expect_success(pm_make({ dir / "menu.lst", dir / "MENU.G" }));
	ASSERT_EQ(read_file(dir / "MENU.G"), expected);

	std::filesystem::create_directory(dir / "parts");
	ASSERT_EQ(run_program(PM_VIEW_PATH, { dir / "MENU.G", dir / "parts" }).status, 0);
	expect_success(pm_make({ dir / "parts/menu.lst", dir / "NEW.G" }));
	EXPECT_EQ(read_file(dir / "NEW.G"), expected);
}

TEST(Maker, EditedListOfPmViewGivesTheEditedMenu)
{
	temp_dir dir;
	std::string list, expected = "%%MNUG%%";
	for (int i = 0; i < 5; i++) {
		write_file(dir / ("p" + std::to_string(i) + ".bmp"), picture_for(i));
		list += "p" + std::to_string(i) + ".bmp ENTRY " + std::to_string(i) + "\n";
	}
	write_file(dir / "menu.lst", list);
	expect_success(pm_make({ dir / "menu.lst", dir / "MENU.G" }));
	std::filesystem::create_directory(dir / "parts");
	ASSERT_EQ(run_program(PM_VIEW_PATH, { dir / "MENU.G", dir / "parts" }).status, 0);

	/* The second entry dropped and the last moved to the front, under the list's first comment. */
	std::vector<std::string> lines = lines_of(read_file(dir / "parts/menu.lst"));
	ASSERT_EQ(lines.size(), 6u);
	write_file(dir / "parts/menu.lst", lines[0] + lines[5] + lines[1] + lines[3] + lines[4]);
	expect_success(pm_make({ dir / "parts/menu.lst", dir / "MENU.G" }));
	EXPECT_EQ(read_file(dir / "MENU.G"),
	    "%%MNUG%%" + menu_entry("ENTRY 4", raster_for(4)) + menu_entry("ENTRY 0", raster_for(0)) +
		menu_entry("ENTRY 2", raster_for(2)) + menu_entry("ENTRY 3", raster_for(3)));
}

TEST(Maker, ListOfATornMenuGivesTheEntriesBeforeTheTear)
{
	temp_dir dir;
	std::string list, whole;
	for (int i = 0; i < 4; i++) {
		write_file(dir / ("p" + std::to_string(i) + ".bmp"), picture_for(i));
		list += "p" + std::to_string(i) + ".bmp E" + std::to_string(i) + "\n";
	}
	write_file(dir / "menu.lst", list);
	expect_success(pm_make({ dir / "menu.lst", dir / "MENU.G" }));
	whole = read_file(dir / "MENU.G");
	const size_t entry = menu_entry("E0", raster_for(0)).size();

	/* Torn inside the third entry, as a killed append or a full disk leaves it. */
	write_file(dir / "MENU.G", whole.substr(0, 8 + 2 * entry + 100));
	std::filesystem::create_directory(dir / "parts");
	ASSERT_NE(run_program(PM_VIEW_PATH, { dir / "MENU.G", dir / "parts" }).status, 0);
	expect_success(pm_make({ dir / "parts/menu.lst", dir / "MENU.G" }));
	EXPECT_EQ(read_file(dir / "MENU.G"), whole.substr(0, 8 + 2 * entry));
}

/*
 * The list's second picture comes through a FIFO, which holds the run after
 * the first entry is written: a signal then, or the rest of the picture.
 */
TEST(Maker, InterruptedRunLeavesTheOldOutputAndNoFileBehind)
{
	SKIP_WITHOUT_POSIX("A FIFO and signals");
	const std::string picture = picture_for(7);
	for (int signal : { 2, 15, 1, 0 }) {
		SCOPED_TRACE(signal);
		temp_dir dir;
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		write_file(dir / "good.bmp", picture_for(5));
		write_file(dir / "menu.lst", "good.bmp A\n\"" + fifo_name + "\" B\n");
		const std::string old_menu = menu_file("OLD", raster_for(9));
		write_file(dir / "out.g", old_menu);
		const std::set<std::string> names = folder_names(dir.path);
		run_options options;
		options.timeout_seconds = 30;

		started_program started =
		    start_program(PM_MAKE_PATH, { dir / "menu.lst", dir / "out.g" }, options);
		FILE *fifo = open_fifo(fifo_name);
		ASSERT_NE(fifo, nullptr);
		fwrite(picture.data(), 1, picture.size() / 2, fifo);
		fflush(fifo);
		if (signal == 0) {
			fwrite(picture.data() + picture.size() / 2, 1, picture.size() - picture.size() / 2,
			    fifo);
			fclose(fifo);
			expect_success(wait_program(started));
			EXPECT_EQ(read_file(dir / "out.g"),
			    "%%MNUG%%" + menu_entry("A", raster_for(5)) + menu_entry("B", raster_for(7)));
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
