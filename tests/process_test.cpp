/*
 * The programs as shells, scripts, cron and pipelines start and stop them:
 * signals, closed standard descriptors, pictures from pipes, folders in a
 * file's place, standard output that cannot be written, and Windows names.
 * The size limit under the default SIGXFSZ action is the runner's limit in
 * each program's own tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "frame.h"
#include "support.h"
#include "undo.h"

/* Dark: a block of 8 x 4 pixels in the top left corner, and dots in lines across the picture. */
static bool
block_and_dots_dark(int x, int y)
{
	return (x < 8 && y < 4) || (x * 7 + y * 3) % 11 == 0;
}

static const std::string raster = raster_of(block_and_dots_dark);

static std::string
block_and_dots_bmp()
{
	bmp_picture picture;
	picture.pixel = [](int x, int y) { return block_and_dots_dark(x, y) ? 0x000000u : 0xFFFFFFu; };
	return make_bmp(picture);
}

/* Waits up to ten seconds for the file at path to be longer than length. */
static bool
grows_past(const std::string &path, size_t length)
{
	for (int i = 0; i < 1000; i++) {
		std::error_code ec;
		if (std::filesystem::file_size(path, ec) > length && !ec)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return false;
}

/*
 * PM_RAVI reads its add-file from a FIFO, which holds the run in the middle
 * of the copy: a first block has reached the base, and the run waits for
 * more when the signal comes.
 */
TEST(Process, InterruptedAppendLeavesTheBaseAsItWasForTheNextAppend)
{
	SKIP_WITHOUT_POSIX("A FIFO and signals");
	const std::string add = large_add_file("ENTRY", 600 * 1024, raster);
	const std::string base = menu_file("BASE", raster);
	const std::string next = menu_entry("NEXT", raster);
	struct {
		const char *what;
		int signal;
		bool ignored; /* from the start, as under nohup: the run goes on */
	} cases[] = {
		{ "SIGINT", SIGINT, false },
		{ "SIGTERM", SIGTERM, false },
		{ "SIGHUP", hangup_signal, false },
		{ "SIGQUIT", quit_signal, false },
		{ "SIGHUP ignored", hangup_signal, true },
		{ "SIGINT ignored", SIGINT, true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", base);
		write_file(dir / "next", "%%MNUG%%" + next);
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		run_options options;
		options.timeout_seconds = 30;
		if (c.ignored)
			options.ignored_signals = { c.signal };

		started_program started = start_tool(appender, { fifo_name, dir / "MENU.G" }, options);
		FILE *fifo = open_fifo(fifo_name);
		ASSERT_NE(fifo, nullptr);
		const size_t first = 300 * 1024;
		fwrite(add.data(), 1, first, fifo);
		fflush(fifo);
		ASSERT_TRUE(grows_past(dir / "MENU.G", base.size()));
		signal_program(started, c.signal);

		if (c.ignored) {
			fwrite(add.data() + first, 1, add.size() - first, fifo);
			fclose(fifo);
			expect_success(wait_program(started), appender);
			EXPECT_EQ(read_file(dir / "MENU.G"), base + add.substr(8));
			continue;
		}
		/* The FIFO stays open until the run is over, so that it cannot end the copy early. */
		run_result result = wait_program(started);
		fclose(fifo);
		EXPECT_EQ(result.signal, c.signal);
		EXPECT_EQ(result.status, 128 + c.signal);
		EXPECT_EQ(result.out, "");
		EXPECT_EQ(result.err, "");
		EXPECT_EQ(read_file(dir / "MENU.G"), base);

		expect_success(run_tool(appender, { dir / "next", dir / "MENU.G" }), appender);
		EXPECT_EQ(read_file(dir / "MENU.G"), base + next);
	}
}

/*
 * PM_VIEW reads the menu from a FIFO that holds it after the first entry:
 * that entry's parts and its line of the list are whole when the signal
 * comes, and stay.
 */
TEST(Process, InterruptedViewKeepsTheWholePartsAndTheirList)
{
	SKIP_WITHOUT_POSIX("A FIFO and signals");
	temp_dir dir;
	const std::string fifo_name = make_fifo(dir.path);
	ASSERT_NE(fifo_name, "");
	run_options options;
	options.timeout_seconds = 30;
	started_program started = start_tool(viewer, { fifo_name, dir / "parts" }, options);
	FILE *fifo = open_fifo(fifo_name);
	ASSERT_NE(fifo, nullptr);
	const std::string first = menu_file("FIRST", raster);
	const std::string menu = first + menu_entry("SECOND", raster).substr(0, 10);
	fwrite(menu.data(), 1, menu.size(), fifo);
	fflush(fifo);
	for (int i = 0; i < 1000 &&
	     (!file_exists(dir / "parts/menu.lst") ||
		 read_file(dir / "parts/menu.lst").find("FIRST") == std::string::npos);
	     i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	signal_program(started, SIGINT);

	run_result result = wait_program(started);
	fclose(fifo);
	EXPECT_EQ(result.signal, SIGINT);
	expect_whole_take_apart(dir / "parts", first);
	EXPECT_EQ(folder_names(dir / "parts").size(), 4u);
}

/*
 * A signal that comes as PM_VIEW writes an entry's list line is held off
 * until the line and its parts are kept together: the run ends with both.
 */
TEST(Process, InterruptionAtAListLineKeepsTheLineAndItsParts)
{
	SKIP_WITHOUT_POSIX("Signals");
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	temp_dir dir;
	const std::string first = menu_file("FIRST", raster);
	write_file(dir / "MENU.G", first + menu_entry("SECOND", raster));
	run_result result = run_wrapped(strace,
	    { "-qq", "-o", "/dev/null", "-P", dir / "parts/menu.lst", "-e", "trace=write", "-e",
		"inject=write:signal=SIGINT:when=2" },
	    viewer, { dir / "MENU.G", dir / "parts" });
	EXPECT_EQ(result.signal, SIGINT);
	expect_whole_take_apart(dir / "parts", first);
	EXPECT_EQ(folder_names(dir / "parts"),
	    (std::set<std::string>{ "entry-001.bmp", "entry-001.g", "entry-001.pbm", "menu.lst" }));
}

/* Options that send a program's standard output into a new FIFO in dir, named in *fifo_name. */
static run_options
output_into_fifo(const temp_dir &dir, std::string *fifo_name)
{
	*fifo_name = make_fifo(dir.path);
	run_options options;
	options.timeout_seconds = 30;
	options.out_path = *fifo_name;
	return options;
}

/* PM_VIEW MENU.G parts | head: the reader goes, and SIGPIPE ends the run. */
TEST(Process, ReaderThatGoesAwayLeavesNoFileInTheMaking)
{
	SKIP_WITHOUT_POSIX("A FIFO and SIGPIPE");
	temp_dir dir;
	std::string menu = menu_file("FIRST", raster);
	for (int i = 0; i < 300; i++)
		menu += menu_entry("MORE", raster);
	write_file(dir / "MENU.G", menu);
	std::string fifo_name;
	const run_options options = output_into_fifo(dir, &fifo_name);
	ASSERT_NE(fifo_name, "");
	started_program started = start_tool(viewer, { dir / "MENU.G", dir / "parts" }, options);
	FILE *reader = fopen(fifo_name.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	char line[100];
	ASSERT_NE(fgets(line, sizeof line, reader), nullptr);
	fclose(reader);

	run_result result = wait_program(started);
	EXPECT_EQ(result.signal, broken_pipe_signal);
	expect_whole_take_apart(dir / "parts", menu);
}

/* The four programs, each at a job whose files it leaves on disk, and what they hold after it. */
struct whole_work {
	const char *what;
	tool program;
	std::vector<std::string> args; /* run from the folder set up by set_up_work */
	std::string file;	       /* the file the work is seen in */
	std::string before, after;     /* its bytes before the run and after the work */
};

static const std::string old_menu = menu_file("OLD", raster);

static std::vector<whole_work>
works(void)
{
	const std::string picture_menu = menu_file("NEW", raster_of([](int, int) { return false; }));
	return {
		{ "BMP2PM", converter, { "white.bmp", "NEW", "MENU.G" }, "MENU.G", old_menu, picture_menu },
		{ "PM_RAVI", appender, { "add.g", "MENU.G" }, "MENU.G", old_menu,
		    old_menu + picture_menu.substr(8) },
		{ "PM_MAKE", maker, { "menu.lst", "MENU.G" }, "MENU.G", old_menu, picture_menu },
		{ "PM_VIEW", viewer, { "MENU.G", "parts" }, "parts/entry-001.g", "", old_menu },
	};
}

static void
set_up_work(const temp_dir &dir)
{
	write_file(dir / "MENU.G", old_menu);
	write_file(dir / "white.bmp", make_bmp(bmp_picture()));
	write_file(dir / "add.g", menu_file("NEW", raster_of([](int, int) { return false; })));
	write_file(dir / "menu.lst", "white.bmp NEW\n");
}

/* The file's bytes, or "" when there is none. */
static std::string
bytes_of(const std::string &path)
{
	return file_exists(path) ? read_file(path) : "";
}

/*
 * A stop once the work is whole, while the closing line waits for a full
 * pipe: the work stays and the run ends as it would have, or the run is
 * ended by the signal with the file as it was, never a kill that leaves the
 * work done (which a script would do again).
 */
TEST(Process, SignalOnceTheWorkIsWholeNeverEndsARunThatLeftItsWork)
{
	SKIP_WITHOUT_POSIX("A full pipe and signals");
	for (const whole_work &work : works()) {
		SCOPED_TRACE(work.what);
		temp_dir dir;
		set_up_work(dir);
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		full_pipe pipe = fill_fifo(fifo_name);
		ASSERT_GE(pipe.descriptor, 0);
		run_options options;
		options.cwd = dir.path;
		options.out_path = fifo_name;
		options.timeout_seconds = 30;
		started_program started = start_tool(work.program, work.args, options);
		for (int i = 0; i < 500 && bytes_of(dir / work.file) != work.after; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		signal_program(started, SIGTERM);
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		const std::string drained = drain_fifo(&pipe, "Convert End!\n");
		run_result result = wait_program(started);
		if (result.status == 0) {
			EXPECT_EQ(bytes_of(dir / work.file), work.after);
			EXPECT_NE(drained.find("Convert End!\n"), std::string::npos);
		} else if (work.program.path == viewer.path) {
			/* An interrupted take-apart keeps its whole parts, named by the list. */
			EXPECT_EQ(result.signal, SIGTERM);
			expect_whole_take_apart(dir / "parts", old_menu);
		} else {
			EXPECT_EQ(result.signal, SIGTERM);
			EXPECT_EQ(bytes_of(dir / work.file), work.before);
		}
	}
}

/* A device as the output has no disk for the sync to reach: the run succeeds as before. */
TEST(Process, DeviceAsTheOutputHasNothingToSync)
{
	SKIP_WITHOUT_POSIX("/dev/null");
	temp_dir dir;
	set_up_work(dir);
	run_options options;
	options.cwd = dir.path;
	expect_success(run_tool(converter, { "white.bmp", "NEW", "/dev/null" }, options), converter);
	expect_success(run_tool(appender, { "add.g", "/dev/null" }, options), appender);
	EXPECT_EQ(read_file(dir / "MENU.G"), old_menu);
}

/*
 * What the run wrote is on disk before the closing line: the system's calls
 * as strace sees them, in order.
 */
TEST(Process, WorkIsOnDiskBeforeTheClosingLine)
{
	SKIP_WITHOUT_POSIX("strace");
	const tool strace = system_tool("strace");
	if (strace.path.empty())
		GTEST_SKIP() << "strace is not installed";
	/* The new menu written beside the old, synced, renamed over it, and the folder synced. */
	const std::vector<std::string> replaced = { "openat(AT_FDCWD, \"MENU.G.1.tmp\"", "write(", "fsync(",
		"rename(\"MENU.G.1.tmp\", \"MENU.G\")", "openat(AT_FDCWD, \".\", O_RDONLY", "fsync(",
		"write(1, " };
	struct {
		const char *what;
		std::vector<std::string> calls; /* the calls to be seen in this order, by their first bytes */
	} orders[] = {
		{ "BMP2PM", replaced },
		{ "PM_RAVI", { "openat(AT_FDCWD, \"MENU.G\"", "write(", "fsync(", "write(1, " } },
		{ "PM_MAKE", replaced },
		{ "PM_VIEW", { "openat(AT_FDCWD, \"parts/entry-001.g\"", "write(", "syncfs(", "write(1, " } },
	};

	std::vector<whole_work> all = works();
	for (size_t i = 0; i < all.size(); i++) {
		SCOPED_TRACE(all[i].what);
		temp_dir dir;
		set_up_work(dir);
		std::vector<std::string> args = { "-qq", "-e",
			"trace=openat,write,fsync,fdatasync,syncfs,rename,renameat,renameat2", "-s", "8",
			"-o", dir / "calls", all[i].program.path };
		args.insert(args.end(), all[i].args.begin(), all[i].args.end());
		run_options options;
		options.cwd = dir.path;
		/* LeakSanitizer, in the sanitizer build, cannot work under strace. */
		options.environment = { "ASAN_OPTIONS=detect_leaks=0" };
		run_result result = run_tool(strace, args, options);
		ASSERT_EQ(result.status, 0) << result.err;
		EXPECT_EQ(bytes_of(dir / all[i].file), all[i].after);
		const std::string calls = read_file(dir / "calls");
		size_t at = 0;
		for (const std::string &call : orders[i].calls) {
			size_t found = calls.find("\n" + call, at);
			if (at == 0 && calls.compare(0, call.size(), call) == 0)
				found = 0;
			ASSERT_NE(found, std::string::npos) << call << " after offset " << at << " in\n"
							    << calls;
			at = found + 1;
		}
		/* Nothing but standard output's lines after the last of them. */
		for (size_t write = calls.find("\nwrite(", at); write != std::string::npos;
		     write = calls.find("\nwrite(", write + 1))
			EXPECT_EQ(calls.compare(write, 10, "\nwrite(1, "), 0) << calls;
	}
}

/* On Windows, missing standard handles. */
TEST(Process, ClosedStandardDescriptorsNeverBecomeTheUsersFiles)
{
	const std::string menu = menu_file("MENU", raster);
	const std::string entry = menu_entry("ADD", raster);
	struct standard_case {
		const char *what;
		tool program;
		std::vector<std::string> args;
		std::vector<int> closed;
		int status;
		std::string message; /* what standard error takes ("" for nothing: it may be closed) */
		std::vector<std::pair<std::string, std::string>> files; /* name, bytes after the run */
	};
	std::vector<standard_case> cases = {
		/* The add-file would be descriptor 0 and the base 2, which takes the message. */
		{ "PM_RAVI refusing an add-file, 0 and 2 closed", appender, { "bad.g", "MENU.G" }, { 0, 2 },
		    minus_one_status, "", { { "MENU.G", menu } } },
		{ "PM_RAVI given one file twice, 0 and 2 closed", appender, { "MENU.G", "./MENU.G" },
		    { 0, 2 }, minus_one_status, "", { { "MENU.G", menu } } },
		/* The base, or the output, would be descriptor 1, standard output's. */
		{ "PM_RAVI, 0 and 1 closed", appender, { "add.g", "MENU.G" }, { 0, 1 }, 0, "",
		    { { "MENU.G", menu + entry } } },
		{ "BMP2PM, 0 and 1 closed", converter, { "pic.bmp", "CMD", "out.g" }, { 0, 1 }, 0, "",
		    { { "out.g", menu_file("CMD", raster) } } },
		{ "PM_VIEW, all three closed", viewer, { "MENU.G", "parts" }, { 0, 1, 2 }, 0, "",
		    { { "parts/entry-001.pbm", "P4\n80 40\n" + raster }, { "parts/entry-001.g", menu } } },
	};
	/* Standard input is the null device then, which holds no picture. */
	if (on_posix)
		cases.push_back({ "BMP2PM reading /dev/stdin, 0 closed", converter,
		    { "/dev/stdin", "CMD", "out.g" }, { 0 }, minus_one_status, "Bmp Data Error!", {} });
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", menu);
		write_file(dir / "bad.g", "not a menu file");
		write_file(dir / "add.g", "%%MNUG%%" + entry);
		write_file(dir / "pic.bmp", block_and_dots_bmp());
		std::filesystem::create_directory(dir / "parts");
		run_options options;
		options.cwd = dir.path;
		options.closed_descriptors = c.closed;

		run_result result = run_tool(c.program, c.args, options);
		EXPECT_EQ(result.status, c.status);
		EXPECT_EQ(result.err, c.message.empty() ? "" : error_text(c.message));
		for (const auto &file : c.files)
			EXPECT_EQ(read_file(dir / file.first), file.second) << file.first;
	}
}

/*
 * A closed standard descriptor is open on the null device while the program
 * works (here, waits for its picture from a FIFO), so that nothing it opens
 * takes its number.
 */
TEST(Process, ClosedStandardDescriptorsAreOpenOnTheNullDevice)
{
	SKIP_WITHOUT_POSIX("A FIFO and /proc");
	for (const std::vector<int> &closed : { std::vector<int>{ 0 }, { 1 }, { 2 }, { 0, 1, 2 } }) {
		SCOPED_TRACE(testing::PrintToString(closed));
		temp_dir dir;
		const std::string fifo_name = make_fifo(dir.path);
		ASSERT_NE(fifo_name, "");
		run_options options;
		options.timeout_seconds = 30;
		options.closed_descriptors = closed;
		started_program started = start_tool(converter, { fifo_name, "CMD", dir / "out.g" }, options);
		FILE *fifo = open_fifo(fifo_name);
		ASSERT_NE(fifo, nullptr);
		for (int descriptor : closed)
			EXPECT_EQ(descriptor_target(started, descriptor), "/dev/null") << descriptor;
		feed_pipe(fifo, block_and_dots_bmp());
		EXPECT_EQ(wait_program(started).status, 0);
		EXPECT_EQ(read_file(dir / "out.g"), menu_file("CMD", raster));
	}
}

/* BMP2PM reading from a FIFO that the test fills, as from <(command). */
static run_result
convert_from_fifo(const temp_dir &dir, const std::string &bmp, const std::string &out)
{
	const std::string name = make_fifo(dir.path);
	run_options options;
	options.timeout_seconds = 30;
	started_program started = start_tool(converter, { name, "PIPE", out }, options);
	FILE *fifo = open_fifo(name);
	if (fifo != nullptr)
		feed_pipe(fifo, bmp);
	if (on_posix)
		std::filesystem::remove(name);
	return wait_program(started);
}

static run_result
convert_from_standard_input(const std::string &bmp, const std::string &out)
{
	run_options options;
	options.input_from_pipe = true;
	options.input_bytes = bmp;
	return run_tool(converter, { "/dev/stdin", "PIPE", out }, options);
}

TEST(Process, PictureFromAPipeGivesTheMenuOfTheSameFile)
{
	const std::string pictures[] = { block_and_dots_bmp(),
		read_file(std::string(FIXTURE_DIR) + "/gimp-rle8.bmp") };
	for (const std::string &bmp : pictures) {
		temp_dir dir;
		write_file(dir / "pic.bmp", bmp);
		expect_success(run_tool(converter, { dir / "pic.bmp", "PIPE", dir / "file.g" }), converter);
		const std::string menu = read_file(dir / "file.g");
		ASSERT_EQ(menu.size(), 421u);

		expect_success(convert_from_fifo(dir, bmp, dir / "fifo.g"), converter);
		EXPECT_EQ(read_file(dir / "fifo.g"), menu);
		if (on_posix) {
			expect_success(convert_from_standard_input(bmp, dir / "stdin.g"), converter);
			EXPECT_EQ(read_file(dir / "stdin.g"), menu);
		}
	}

	/* Refused from a pipe as from a file: the output stays as it was. */
	temp_dir dir;
	std::string wide = block_and_dots_bmp();
	put_le(wide, 18, 81, 4);
	write_file(dir / "out.g", "kept");
	expect_failure(convert_from_fifo(dir, wide, dir / "out.g"), converter, minus_one_status,
	    "BMP Size Error!(BMP Size 80x40 Fixed)");
	expect_failure(convert_from_fifo(dir, "GIF89a", dir / "out.g"), converter, minus_one_status,
	    "Bmp Data Error!");
	EXPECT_EQ(read_file(dir / "out.g"), "kept");
}

/* PM_RAVI's add-file that is a folder is in the appender's own tests. */
TEST(Process, FolderGivenAsTheInputIsAFailedRead)
{
	temp_dir dir;
	write_file(dir / "out.g", "kept");
	const int status = on_posix ? EISDIR : EACCES;
	const std::string message = on_posix ? "Input File Read Error!" : "Input File Open Error!";

	expect_failure(run_tool(converter, { dir.path, "CMD", dir / "out.g" }), converter, status, message);
	EXPECT_EQ(read_file(dir / "out.g"), "kept");
	expect_failure(run_tool(converter, { dir.path, "CMD", dir / "new.g" }), converter, status, message);
	EXPECT_FALSE(file_exists(dir / "new.g"));
	expect_failure(run_tool(viewer, { dir.path }), viewer, status, message);
}

TEST(Process, StandardOutputThatCannotBeWrittenFailsOnceTheMenuIsWhole)
{
	SKIP_WITHOUT_POSIX("/dev/full");
	temp_dir dir;
	const std::string menu = menu_file("CMD", raster);
	write_file(dir / "pic.bmp", block_and_dots_bmp());
	write_file(dir / "base.g", menu);
	run_options to_full;
	to_full.out_path = "/dev/full";

	run_result converted = run_tool(converter, { dir / "pic.bmp", "CMD", dir / "out.g" }, to_full);
	EXPECT_EQ(converted.status, ENOSPC);
	EXPECT_EQ(converted.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "out.g"), menu);

	run_result appended = run_tool(appender, { dir / "out.g", dir / "base.g" }, to_full);
	EXPECT_EQ(appended.status, ENOSPC);
	EXPECT_EQ(appended.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "base.g"), menu + menu.substr(8));

	write_file(dir / "menu.lst", "pic.bmp CMD\npic.bmp CMD\n");
	write_file(dir / "made.g", "old menu");
	run_result made = run_tool(maker, { dir / "menu.lst", dir / "made.g" }, to_full);
	EXPECT_EQ(made.status, ENOSPC);
	EXPECT_EQ(made.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "made.g"), menu + menu.substr(8));
}

/*
 * PM_RAVI ADD BASE | ..., the reader gone before the closing line: the append
 * is whole, and the closing line fails as a write, not by SIGPIPE.
 */
TEST(Process, ReaderGoneBeforeTheClosingLineIsAFailedWrite)
{
	SKIP_WITHOUT_POSIX("A FIFO and SIGPIPE");
	temp_dir dir;
	const std::string menu = menu_file("CMD", raster);
	write_file(dir / "add.g", menu);
	write_file(dir / "base.g", menu);
	std::string fifo_name;
	const run_options options = output_into_fifo(dir, &fifo_name);
	ASSERT_NE(fifo_name, "");

	/* The lock holds the run until the reader has come and gone. */
	held_lock held = hold_lock(dir / "base.g", 0, 0);
	started_program started = start_tool(appender, { dir / "add.g", dir / "base.g" }, options);
	FILE *reader = fopen(fifo_name.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	fclose(reader);
	release_lock(held);

	run_result result = wait_program(started);
	EXPECT_EQ(result.signal, 0);
	EXPECT_EQ(result.status, EPIPE);
	EXPECT_EQ(result.err, error_text("Output File Write Error!"));
	EXPECT_EQ(read_file(dir / "base.g"), menu + menu.substr(8));
}

/*
 * PM_VIEW MENU.G parts | true: the reader gone before anything is shown, the
 * parts are whole by then, and showing them fails as a write, not by SIGPIPE.
 */
TEST(Process, ViewersReaderGoneOnceThePartsAreWholeIsAFailedWrite)
{
	SKIP_WITHOUT_POSIX("A FIFO and SIGPIPE");
	temp_dir dir;
	const std::string menu = menu_file("CMD", raster) + menu_entry("MORE", raster);
	std::filesystem::create_directory(dir / "in");
	const std::string menu_fifo = make_fifo(dir / "in");
	ASSERT_NE(menu_fifo, "");
	std::string fifo_name;
	const run_options options = output_into_fifo(dir, &fifo_name);
	ASSERT_NE(fifo_name, "");

	/* The menu comes only once the reader has come and gone. */
	started_program started = start_tool(viewer, { menu_fifo, dir / "parts" }, options);
	FILE *reader = fopen(fifo_name.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	fclose(reader);
	FILE *fifo = open_fifo(menu_fifo);
	ASSERT_NE(fifo, nullptr);
	feed_pipe(fifo, menu);

	run_result result = wait_program(started);
	EXPECT_EQ(result.signal, 0);
	EXPECT_EQ(result.status, EPIPE);
	EXPECT_EQ(result.err, error_text("Output File Write Error!"));
	expect_whole_take_apart(dir / "parts", menu);
	EXPECT_EQ(folder_names(dir / "parts", ".g").size(), 2u);
}

/*
 * PM_VIEW MENU.G | head -c 10: the reader takes what is shown and goes
 * before the closing line, which fails as a write, not by SIGPIPE.
 */
TEST(Process, ViewersReaderGoneJustBeforeTheClosingLineIsAFailedWrite)
{
	SKIP_WITHOUT_POSIX("A FIFO and SIGPIPE");
	const tool strace = system_tool("strace");
	SKIP_WITHOUT_TOOL(strace);
	temp_dir dir;
	write_file(dir / "MENU.G", menu_file("CMD", raster));
	std::string fifo_name;
	run_options options = output_into_fifo(dir, &fifo_name);
	ASSERT_NE(fifo_name, "");
	options.environment.push_back("ASAN_OPTIONS=detect_leaks=0");

	/* The second write, the closing line's, waits 0.3 s: the reader is gone by then. */
	started_program started = start_tool(strace,
	    { "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", "inject=write:delay_enter=300000:when=2",
		viewer.path, dir / "MENU.G" },
	    options);
	FILE *reader = fopen(fifo_name.c_str(), "rb");
	ASSERT_NE(reader, nullptr);
	char head[10];
	EXPECT_EQ(fread(head, 1, sizeof head, reader), sizeof head);
	fclose(reader);

	run_result result = wait_program(started);
	EXPECT_EQ(result.signal, 0);
	EXPECT_EQ(result.status, EPIPE);
	EXPECT_EQ(result.err, error_text("Output File Write Error!"));
}

/*
 * A closed standard descriptor that cannot be opened on the null device ends
 * the run at once, silently, with the open's error; one that can leaves no
 * other descriptor behind, so that three descriptors and the menu's are enough.
 */
TEST(Process, ClosedStandardDescriptorThatCannotBeOpenedEndsTheRunAtOnce)
{
	SKIP_WITHOUT_POSIX("Descriptor limits");
	const tool strace = system_tool("strace"), prlimit = system_tool("prlimit");
	SKIP_WITHOUT_TOOL(strace);
	SKIP_WITHOUT_TOOL(prlimit);
	temp_dir dir;
	const std::string menu = menu_file("CMD", raster);
	write_file(dir / "MENU.G", menu);
	run_options options;
	options.closed_descriptors = { 1 };

	run_result refused = run_wrapped(strace,
	    { "-qq", "-o", "/dev/null", "-P", "/dev/null", "-e", "trace=openat", "-e",
		"inject=openat:error=EMFILE" },
	    viewer, { dir / "MENU.G" }, options);
	EXPECT_EQ(refused.status, EMFILE);
	EXPECT_EQ(refused.err, "");

	run_result shown = run_wrapped(prlimit, { "--nofile=4" }, viewer, { dir / "MENU.G" }, options);
	EXPECT_EQ(shown.status, 0);
	EXPECT_EQ(shown.err, "");
}

TEST(Process, WindowsNamesOpenExactlyTheNamedFile)
{
	if (on_posix)
		GTEST_SKIP() << "names that the ANSI code page cannot hold are Windows'";
	temp_dir dir;
	bmp_picture other;
	other.pixel = [](int, int) { return 0x000000u; };
	write_file(dir / "\u03A9mega.bmp", block_and_dots_bmp());
	write_file(dir / "Omega.bmp", make_bmp(other));
	write_file(dir / "Omega.g", "kept");
	run_options options;
	options.wide_arguments = true;

	/* The command string stays in the ANSI code page, as the menu system reads it. */
	expect_success(
	    run_tool(converter, { dir / "\u03A9mega.bmp", "caf\u00E9", dir / "\u03A9mega.g" }, options),
	    converter);
	const std::string menu = menu_file(ansi_text("caf\u00E9"), raster);
	EXPECT_EQ(read_file(dir / "\u03A9mega.g"), menu);
	EXPECT_EQ(read_file(dir / "Omega.g"), "kept");

	write_file(dir / "caf\u00E9.g", menu);
	expect_success(run_tool(appender, { dir / "caf\u00E9.g", dir / "\u03A9mega.g" }, options), appender);
	EXPECT_EQ(read_file(dir / "\u03A9mega.g"), menu + menu.substr(8));
	EXPECT_EQ(read_file(dir / "Omega.g"), "kept");

	/* The null device keeps no locks. */
	expect_success(run_tool(appender, { dir / "caf\u00E9.g", "NUL" }, options), appender);

	/*
	 * The ANSI command line holds a fullwidth quote as a plain one, which
	 * splits it into other arguments: the command string is still the one
	 * given, in the code page.
	 */
	write_file(dir / "x\uFF02y.bmp", block_and_dots_bmp());
	expect_success(run_tool(converter,
			   { dir / "x\uFF02y.bmp", "caf\u00E9 \u00C9T\u00C9", dir / "x\uFF02y.g" }, options),
	    converter);
	EXPECT_EQ(read_file(dir / "x\uFF02y.g"), menu_file(ansi_text("caf\u00E9 \u00C9T\u00C9"), raster));
}

/*
 * A device read as a picture, a list or a menu would hang the run, written
 * as a menu would report a menu written: each is refused at once, before
 * anything is read or written. BMP2PM writes to the null device, which takes
 * anything; PM_MAKE, which would put a file in its place, refuses it too.
 */
TEST(Process, WindowsDevicesAreRefusedAtOnce)
{
	if (on_posix)
		GTEST_SKIP() << "AUX, COM1 and NUL with any extension are Windows' device names";
	temp_dir dir;
	const std::string menu = menu_file("MENU", raster);
	write_file(dir / "pic.bmp", block_and_dots_bmp());
	write_file(dir / "MENU.G", menu);
	write_file(dir / "aux-line.lst", "aux.bmp AUX\n");
	write_file(dir / "com-line.lst", "pic.bmp PIC\ncom1 COM\n");
	const std::set<std::string> names = folder_names(dir.path);
	struct {
		const tool &program;
		std::vector<std::string> args;
		int status;
		std::string message;
	} cases[] = { { converter, { "aux.bmp", "AUX", "x.g" }, EACCES, "Input File Open Error!" },
		{ converter, { "COM1", "COM", "x.g" }, EACCES, "Input File Open Error!" },
		{ converter, { "NUL", "NUL", "x.g" }, EACCES, "Input File Open Error!" },
		{ converter, { "pic.bmp", "HOME", "com1.g" }, EACCES, "Output File Open Error!" },
		{ converter, { "pic.bmp", "HOME", "AUX" }, EACCES, "Output File Open Error!" },
		{ viewer, { "aux.bmp" }, EACCES, "Input File Open Error!" },
		{ viewer, { "com1" }, EACCES, "Input File Open Error!" },
		{ appender, { "aux.g", "MENU.G" }, EACCES, "Input File Open Error!" },
		{ appender, { "COM1.g", "MENU.G" }, EACCES, "Input File Open Error!" },
		{ maker, { "AUX", "x.g" }, EACCES, "Input File Open Error!" },
		{ maker, { "aux-line.lst", "x.g" }, EACCES,
		    "aux-line.lst:1: aux.bmp: Input File Open Error!" },
		{ maker, { "com-line.lst", "x.g" }, EACCES, "com-line.lst:2: com1: Input File Open Error!" },
		{ maker, { "com-line.lst", "com1.g" }, EACCES, "Output File Open Error!" },
		{ maker, { "com-line.lst", "NUL" }, minus_one_status, "Output File Open Error!" },
		/* The console's names, which no console need stand behind, as the other devices. */
		{ converter, { "CON", "CON", "x.g" }, EACCES, "Input File Open Error!" },
		{ converter, { "conin$", "CON", "x.g" }, EACCES, "Input File Open Error!" },
		{ converter, { "pic.bmp", "HOME", "CONOUT$" }, EACCES, "Output File Open Error!" },
		{ converter, { "pic.bmp", "HOME", "con" }, EACCES, "Output File Open Error!" },
		{ viewer, { "CONIN$" }, EACCES, "Input File Open Error!" },
		{ viewer, { "con.g" }, EACCES, "Input File Open Error!" },
		{ appender, { "CONOUT$", "MENU.G" }, EACCES, "Input File Open Error!" },
		{ appender, { "MENU.G", "CON" }, EACCES, "Output File Open Error!" },
		{ maker, { "CONIN$", "x.g" }, EACCES, "Input File Open Error!" },
		{ maker, { "com-line.lst", "CONOUT$" }, EACCES, "Output File Open Error!" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::PrintToString(c.args));
		run_options options;
		options.cwd = dir.path;
		options.timeout_seconds = 20;
		expect_failure(run_tool(c.program, c.args, options), c.program, c.status, c.message);
		EXPECT_EQ(folder_names(dir.path), names);
		EXPECT_EQ(read_file(dir / "MENU.G"), menu);
	}

	run_options options;
	options.cwd = dir.path;
	expect_success(run_tool(converter, { "pic.bmp", "HOME", "nul.g" }, options), converter);
	EXPECT_EQ(folder_names(dir.path), names);
}

/* "/?" asks for the usage on Windows, as a leading '-' does everywhere; elsewhere it names a file. */
TEST(Process, SlashQuestionMarkAsksForTheUsageOnWindows)
{
	struct {
		const tool &program;
		std::vector<std::string> args;
	} cases[] = { { converter, { "/?", "CMD", "out.g" } }, { appender, { "/?", "out.g" } },
		{ viewer, { "/?" } }, { maker, { "/?", "out.g" } } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.program.usage);
		temp_dir dir;
		run_options options;
		options.cwd = dir.path;
		run_result result = run_tool(c.program, c.args, options);
		if (on_posix)
			expect_failure(result, c.program, ENOENT, "Input File Open Error!");
		else
			expect_failure(result, c.program, minus_one_status, c.program.usage);
		EXPECT_TRUE(std::filesystem::is_empty(dir.path));
	}
}

/* What fatal_error and a signal undo, called as a program would. */
static void
fail_with_removal(const std::string &path, bool kept)
{
	arm_removal(path.c_str());
	if (kept)
		disarm_removal(path.c_str());
	errno = EIO;
	fatal_error(MSG_OUTPUT_FILE_WRITE);
}

/* Two files in the making and bytes appended to a third: all three are undone, or none. */
static void
fail_with_removals_and_cut(const std::string &part, const std::string &list, const std::string &base,
    bool cleared)
{
	arm_removal(part.c_str());
	arm_removal(list.c_str());
	FILE *file = open_file(base.c_str(), "a+b");
	setvbuf(file, nullptr, _IONBF, 0);
	fputs("more", file);
	arm_cut(file, 4);
	if (cleared)
		work_is_whole();
	fatal_error(MSG_OUTPUT_FILE_WRITE);
}

static void
interrupt_with_removal(const std::string &path)
{
	int argc = 1;
	char name[] = "test";
	char *args[] = { name, nullptr };
	char **argv = args;
	start_run(&argc, &argv);
	arm_removal(path.c_str());
	raise(SIGTERM);
}

TEST(ProcessDeathTest, FilesUnderATemporaryNameAreRemovedByAFailureOrAnInterruption)
{
	/*
	 * On Windows each death test runs the test again in a process of its
	 * own, which must find the same folder; elsewhere it is a fork.
	 */
	std::unique_ptr<temp_dir> dir(on_posix ? new temp_dir : nullptr);
	const std::filesystem::path folder = dir ?
	    std::filesystem::path(dir->path) :
	    std::filesystem::temp_directory_path() / "pelmora-undo-test";
	std::filesystem::create_directories(folder);
	const std::string part = (folder / "part.tmp").string();
	const std::string list = (folder / "list.tmp").string();
	const std::string base = (folder / "base").string();

	write_file(part, "half");
	EXPECT_EXIT(fail_with_removal(part, false), testing::ExitedWithCode(EIO),
	    "\nOutput File Write Error!\n");
	EXPECT_FALSE(file_exists(part));
	write_file(part, "whole");
	EXPECT_EXIT(fail_with_removal(part, true), testing::ExitedWithCode(EIO), "");
	EXPECT_EQ(read_file(part), "whole");

	write_file(list, "half");
	write_file(base, "kept");
	EXPECT_EXIT(fail_with_removals_and_cut(part, list, base, true), exited_with_failure, "");
	EXPECT_EQ(read_file(part), "whole");
	EXPECT_EQ(read_file(list), "half");
	EXPECT_EQ(read_file(base), "keptmore");
	write_file(base, "kept");
	EXPECT_EXIT(fail_with_removals_and_cut(part, list, base, false), exited_with_failure, "");
	EXPECT_FALSE(file_exists(part));
	EXPECT_FALSE(file_exists(list));
	EXPECT_EQ(read_file(base), "kept");

	if (on_posix) {
		write_file(part, "half");
		EXPECT_EXIT(interrupt_with_removal(part), killed_by(SIGTERM), "");
		EXPECT_FALSE(file_exists(part));
	}
	if (!dir)
		std::filesystem::remove_all(folder);
}

/*
 * The undo holds every path the system opens a file by: the removal of a
 * file at Linux's longest path is carried out, a path just short of the
 * undo's room is armed, and one past it aborts the run, as a fifth removal
 * does, rather than leave its file behind unsaid.
 */
TEST(ProcessDeathTest, UndoHoldsEveryPathTheSystemOpensAndAbortsPastIt)
{
	if (on_posix) {
		temp_dir dir;
		std::string path = dir.path;
		while (path.size() + 1 + 255 < 4095) {
			path += "/" + std::string(200, 'd');
			std::filesystem::create_directory(path);
		}
		path += "/" + std::string(4095 - path.size() - 1, 'f');
		ASSERT_EQ(path.size(), 4095u);
		write_file(path, "half");
		EXPECT_EXIT(fail_with_removal(path, false), testing::ExitedWithCode(EIO), "");
		EXPECT_FALSE(file_exists(path));
	}
	const std::string held(UNDO_PATH_SIZE - 1, 'p');
	EXPECT_EXIT(fail_with_removal(held, false), testing::ExitedWithCode(EIO), "");
	EXPECT_DEATH(arm_removal((held + "p").c_str()), "");
}
