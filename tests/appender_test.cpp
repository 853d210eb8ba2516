/*
 * Runs the appender on files in a fresh temporary folder and checks its exit status, its message
 * and the bytes left behind. An add-file is the 8-byte identifier %%MNUG%% and what follows it;
 * only what follows goes to the end of the base, whatever the base holds. The death tests call
 * append_entries directly, in a child process, to hand it streams that no command line could give.
 * The later tests overlap runs with each other, with held locks and with renames of the base;
 * where the order of appends is open, they split the menu into entries and compare multisets.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "append.h"
#include "frame.h"

#include "bmp_builder.h"
#include "support.h"

// Opening the base creates it when it is missing, so the absence of a base afterwards shows that
// the add-file was opened first.
TEST(Appender, MissingAddFileIsReportedBeforeTheBaseIsOpened)
{
	temp_dir dir;
	run_result result = run_tool(appender, { dir / "missing", dir / "base" });
	expect_failure(result, appender, ENOENT, "Input File Open Error!");
	EXPECT_FALSE(file_exists(dir / "base"));
}

TEST(Appender, BaseThatCannotBeOpenedIsReportedWithItsErrorNumber)
{
	temp_dir dir;
	write_file(dir / "add", menu_file("a", stripes_raster(1)));
	std::filesystem::create_directory(dir / "folder");

	expect_failure(run_tool(appender, { dir / "add", dir / "no/such/base" }), appender, ENOENT,
	    "Output File Open Error!");
	// A missing parent folder is an error; the run must not create it on the way to the base.
	EXPECT_FALSE(file_exists(dir / "no"));
	expect_failure(run_tool(appender, { dir / "add", dir / "folder" }), appender, folder_open_errno,
	    "Output File Open Error!");

	if (on_posix) {
		/* A folder opens for reading; its first read fails, with the library's number. */
		expect_failure(run_tool(appender, { dir / "folder", dir / "base" }), appender, EISDIR,
		    "Input File Read Error!");
		EXPECT_EQ(read_file(dir / "base"), "");
		/* The same folder as both: the base's open fails before the two are compared. */
		expect_failure(run_tool(appender, { dir / "folder", dir / "folder" }), appender, EISDIR,
		    "Output File Open Error!");
	} else {
		// Here opening the folder already fails, so the run stops one step earlier than on POSIX
		// and no base is made.
		expect_failure(run_tool(appender, { dir / "folder", dir / "base" }), appender, EACCES,
		    "Input File Open Error!");
		EXPECT_FALSE(file_exists(dir / "base"));
	}
}

TEST(Appender, AddFileWithoutIdentifierIsRefusedAndAppendsNothing)
{
	const std::string entry = menu_entry("abc", stripes_raster(2));
	// Near misses of the identifier: nothing, 7 of its 8 bytes, the wrong case, a wrong last byte,
	// a wrong first byte, and an entry with no identifier at all. The comparison has to cover all
	// 8 bytes exactly.
	const std::vector<std::string> add_files = {
		"", "%%MNUG%", "%%mnug%%" + entry, "%%MNUG%#" + entry, "#%MNUG%%" + entry,
		entry, /* what a missing base holds after an append */
	};
	for (const std::string &add : add_files) {
		// A new folder for each case, or the "new" made by one case would already be there for the
		// next.
		temp_dir dir;
		write_file(dir / "add", add);
		const std::string base = menu_file("x", stripes_raster(3));
		write_file(dir / "base", base);

		expect_failure(run_tool(appender, { dir / "add", dir / "base" }), appender, minus_one_status,
		    "ID Code Data Error!");
		EXPECT_EQ(read_file(dir / "base"), base);
		// The base is opened, and so created, before the identifier is checked: a refused add-file
		// leaves an empty new base, not a missing one.
		expect_failure(run_tool(appender, { dir / "add", dir / "new" }), appender, minus_one_status,
		    "ID Code Data Error!");
		EXPECT_TRUE(file_exists(dir / "new"));
		EXPECT_EQ(read_file(dir / "new"), "");
		EXPECT_EQ(read_file(dir / "add"), add);
	}
}

TEST(Appender, AppendsEverythingAfterTheIdentifier)
{
	const std::string first = menu_entry("abc", stripes_raster(1));
	const std::string second = menu_entry("de", stripes_raster(2));
	const std::string third = menu_entry("", stripes_raster(3));
	// The base is never examined, so an empty one ends up without an identifier and one that is no
	// menu file is extended all the same. The bytes after the identifier are not parsed either:
	// junk, line ends and 0x1A are copied one for one.
	struct {
		const char *what;
		std::string base;
		std::string add;
		std::string expected;
	} cases[] = {
		{ "one entry", "%%MNUG%%" + first, "%%MNUG%%" + second, "%%MNUG%%" + first + second },
		{ "several entries", "%%MNUG%%" + first, "%%MNUG%%" + second + third,
		    "%%MNUG%%" + first + second + third },
		{ "identifier alone", "%%MNUG%%" + first, "%%MNUG%%", "%%MNUG%%" + first },
		{ "trailing bytes", "%%MNUG%%" + first, "%%MNUG%%" + second + "junk\n\r\x1A",
		    "%%MNUG%%" + first + second + "junk\n\r\x1A" },
		{ "empty base", "", "%%MNUG%%" + second, second },
		{ "base that is no menu file", "hello\n", "%%MNUG%%" + second, "hello\n" + second },
		{ "a one-byte body", "BASE", "%%MNUG%%X", "BASEX" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "base", c.base);
		write_file(dir / "add", c.add);
		expect_success(run_tool(appender, { dir / "add", dir / "base" }), appender);
		EXPECT_EQ(read_file(dir / "base"), c.expected);
		// The add-file is only read; the run must leave it as it was.
		EXPECT_EQ(read_file(dir / "add"), c.add);
	}
}

TEST(Appender, MissingBaseIsCreatedWithoutIdentifier)
{
	temp_dir dir;
	const std::string entry = menu_entry("abc", stripes_raster(4));
	write_file(dir / "add", "%%MNUG%%" + entry);
	expect_success(run_tool(appender, { dir / "add", dir / "base" }), appender);
	EXPECT_EQ(read_file(dir / "base"), entry);
	// An entry takes 409 bytes plus its command: 409 + 3 for "abc".
	EXPECT_EQ(entry.size(), 412u);

	// The new base holds an entry but no identifier, so it cannot serve as an add-file in its
	// turn.
	expect_failure(run_tool(appender, { dir / "base", dir / "other" }), appender, minus_one_status,
	    "ID Code Data Error!");
}

TEST(Appender, DefaultBaseIsMenuGAndAThirdArgumentIsIgnored)
{
	temp_dir dir;
	const std::string first = menu_file("abc", stripes_raster(5));
	const std::string second = menu_entry("xy", stripes_raster(6));
	write_file(dir / "MENU.G", first);
	write_file(dir / "add", "%%MNUG%%" + second);
	run_options options;
	// The default base is a relative name, so the run must start in the temporary folder to find
	// this MENU.G and no other.
	options.cwd = dir.path;

	expect_success(run_tool(appender, { "add" }, options), appender);
	EXPECT_EQ(read_file(dir / "MENU.G"), first + second);
	// 8 bytes of identifier, 412 for the entry "abc" and 411 for "xy" make 831.
	EXPECT_EQ(read_file(dir / "MENU.G").size(), 831u);

	// Appending the same entry again adds a second copy: duplicates are not looked for. The extra
	// arguments are neither opened as files nor taken as options.
	expect_success(run_tool(appender, { "add", "MENU.G", "third", "-fourth" }, options), appender);
	EXPECT_EQ(read_file(dir / "MENU.G"), first + second + second);
	EXPECT_FALSE(file_exists(dir / "third"));
}

TEST(Appender, CopiesLargeAddFilesByteForByte)
{
	temp_dir dir;
	std::string add = "%%MNUG%%";
	// Fills the file up to 716,813 bytes with a varied pattern, so that a block lost, repeated or
	// swapped in copying would show. The odd 13 bytes keep the size from being a multiple of a
	// usual block size.
	for (size_t i = 0; add.size() < 700 * 1024 + 13; i++)
		add += (char)(i * 2654435761u >> 13);
	write_file(dir / "add", add);
	write_file(dir / "base", "%%MNUG%%");
	expect_success(run_tool(appender, { dir / "add", dir / "base" }), appender);
	EXPECT_EQ(read_file(dir / "base"), add);
}

/* Spellings of dir's MENU.G, run from dir, that name the file itself. */
static std::vector<std::string>
spellings_of_menu_g(const temp_dir &dir)
{
	// A hard link has a path of its own, so comparing names, even resolved ones, cannot reveal it;
	// the file's identity has to be compared. The links are made in dir itself, and a second call
	// on the same dir would throw because their names are taken.
	std::filesystem::create_hard_link(dir / "MENU.G", dir / "hard");
	std::vector<std::string> spellings = { "MENU.G", "./MENU.G", dir / "MENU.G", "hard" };
	if (on_posix) {
		std::filesystem::create_symlink(dir / "MENU.G", dir / "soft");
		spellings.push_back("soft");
	} else {
		std::string backslashed = dir.path + "\\MENU.G";
		for (char &c : backslashed)
			c = c == '/' ? '\\' : c;
		// Windows names ignore case and accept both kinds of slash. Dropping the first two
		// characters removes the drive letter and its colon.
		spellings.insert(spellings.end(),
		    { "menu.g", "Menu.G", ".\\MENU.G", backslashed,
			backslashed.substr(2) /* from the root of the current drive */ });
	}
	return spellings;
}

TEST(Appender, SameFileByAnySpellingIsRefusedAndLeftAsItWas)
{
	temp_dir dir;
	const std::string menu = menu_file("abc", stripes_raster(7));
	write_file(dir / "MENU.G", menu);
	run_options options;
	options.cwd = dir.path;
	options.timeout_seconds = 10;

	/* At once, though another run holds a lock on the file. */
	held_lock held = hold_lock(dir / "MENU.G", 0, 0);
	// The lock is released only after this run has returned, so a run that waited for the lock
	// before comparing the files could not end by itself. The comparison must therefore come
	// first.
	run_result locked = run_tool(appender, { "MENU.G", "MENU.G" }, options);
	release_lock(held);
	expect_failure(locked, appender, minus_one_status, "Same File Error!");

	for (const std::string &spelling : spellings_of_menu_g(dir)) {
		SCOPED_TRACE(spelling);
		// With one argument the base is the default MENU.G, so the spelling is tried as the
		// add-file here and as the base in the next run.
		expect_failure(run_tool(appender, { spelling }, options), appender, minus_one_status,
		    "Same File Error!");
		expect_failure(run_tool(appender, { "MENU.G", spelling }, options), appender,
		    minus_one_status, "Same File Error!");
		// Checked after every spelling, since an append of the file to itself would change the
		// menu that the next spelling starts from.
		EXPECT_EQ(read_file(dir / "MENU.G"), menu);
	}
}

TEST(Appender, FullDeviceIsReportedAsAWriteError)
{
	SKIP_WITHOUT_POSIX("/dev/full");
	temp_dir dir;
	write_file(dir / "add", menu_file("abc", stripes_raster(8)));
	// The device opens normally and each write to it fails with ENOSPC. That number must be the
	// one reported, even though a device has no former length to be cut back to.
	expect_failure(run_tool(appender, { dir / "add", "/dev/full" }), appender, ENOSPC,
	    "Output File Write Error!");
}

TEST(Appender, FailedWriteCutsTheBaseBackToItsFormerBytes)
{
	SKIP_WITHOUT_POSIX("A file-size limit");
	std::string large = "%%MNUG%%";
	// Each entry is 414 bytes, and the growing size serves as the seed, so the rasters vary along
	// the file.
	while (large.size() < 600 * 1024)
		large += menu_entry("entry", stripes_raster((int)large.size()));
	const std::string menu = menu_file("abc", stripes_raster(9));
	/*
	 * The limit falls inside the first block or a later one; the base is a
	 * menu, empty or missing. The last row's failing write is smaller than a
	 * stdio buffer, which only a base written straight through sees in time.
	 */
	struct {
		const char *what;
		bool exists;
		std::string base;
		std::string add;
		// Bytes that may still be added to the base before writes fail.
		long room;
	} cases[] = {
		{ "a menu, first block", true, menu, large, 100 },
		{ "a menu, later block", true, menu, large, 300L * 1024 },
		{ "an empty base", true, "", large, 100 },
		{ "a missing base", false, "", large, 300L * 1024 },
		{ "a last part smaller than a buffer", true, std::string(1000, 'b'),
		    "%%MNUG%%" + menu_entry("a", stripes_raster(9)), 100 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		if (c.exists)
			write_file(dir / "base", c.base);
		write_file(dir / "add", c.add);
		run_options options;
		// The limit counts the whole file, not the bytes appended, so the base's size is added. In
		// the last row it is 1000 + 100 = 1100: of the 410-byte entry only 100 bytes fit, and
		// these must be taken away again.
		options.file_size_limit = (long)c.base.size() + c.room;

		expect_failure(run_tool(appender, { dir / "add", dir / "base" }, options), appender, EFBIG,
		    "Output File Write Error!");
		// A base that the run itself created is cut back to nothing but not deleted.
		EXPECT_TRUE(file_exists(dir / "base"));
		EXPECT_EQ(read_file(dir / "base"), c.base);
	}
}

/* An add-file that holds the identifier and an entry, then fails to read. */
static void
append_from_failing_reader(const std::string &base_path)
{
	// The stream yields the identifier and a whole 412-byte entry before it fails with EIO, so
	// there are bytes that may have reached the base by then. It cannot be positioned, so
	// append_entries has to manage with reading forwards.
	FILE *add = test_stream("%%MNUG%%" + menu_entry("abc", std::string(400, 'r')), EIO, false);
	FILE *base = open_file(base_path.c_str(), "a+b");
	// This call is expected to end the process, which is why neither stream is closed here.
	append_entries(base, base_path.c_str(), add);
}

TEST(AppenderDeathTest, FailedReadCutsTheBaseBackToItsFormerBytes)
{
	SKIP_WITHOUT_POSIX("A stream that fails to read (fopencookie)");
	temp_dir dir;
	const std::string base_path = dir / "base";
	const std::string base = menu_file("old", stripes_raster(10));
	write_file(base_path, base);

	// The exit happens in a child process, so the test goes on; what the child did to the file on
	// disk remains for the check below.
	EXPECT_EXIT(append_from_failing_reader(base_path), testing::ExitedWithCode(EIO),
	    "\nInput File Read Error!\n");
	EXPECT_EQ(read_file(base_path), base);
}

/* The entries of a menu's bytes after its identifier, split by their length bytes. */
static std::vector<std::string>
entries_of(const std::string &menu, size_t from)
{
	std::vector<std::string> entries;
	for (size_t at = from; at < menu.size();) {
		// The length byte is one more than the command's length: "abc" has 4, and 408 + 4 = 412.
		// The cast matters from 128 on: a 127-byte command has 128, which as a signed char would
		// give 280, not 536. With fewer than 3 bytes left the rest becomes one last piece, so the
		// loop always moves on and broken tails show up as entries that match nothing.
		size_t size = at + 3 <= menu.size() ? 408 + (unsigned char)menu[at + 2] : menu.size() - at;
		entries.push_back(menu.substr(at, size));
		at += size;
	}
	return entries;
}

TEST(Appender, AppendsOfAnySizeRunningAtOnceLandWholeAndTogether)
{
	temp_dir dir;
	std::vector<std::string> adds;
	// Appends of megabytes take many writes, which gives the other runs time to get in between if
	// the base is not locked throughout.
	for (int i = 0; i < 4; i++)
		adds.push_back(
		    large_add_file("LARGE" + std::to_string(i), 3 * 1024 * 1024, stripes_raster(1)));
	for (int i = 0; i < 20; i++)
		adds.push_back("%%MNUG%%" + menu_entry("SMALL" + std::to_string(i), stripes_raster(i)));
	for (size_t i = 0; i < adds.size(); i++)
		write_file(dir / ("add" + std::to_string(i)), adds[i]);
	write_file(dir / "MENU.G", "%%MNUG%%");

	std::vector<started_program> started;
	// All runs are started before the first is waited for; waiting inside this loop would run them
	// one after another and test nothing.
	for (size_t i = 0; i < adds.size(); i++)
		started.push_back(
		    start_tool(appender, { dir / ("add" + std::to_string(i)), dir / "MENU.G" }));
	for (const started_program &program : started)
		expect_success(wait_program(program), appender);

	/* Each add-file's bytes stand whole and together, in some order. */
	const std::string menu = read_file(dir / "MENU.G");
	ASSERT_EQ(menu.substr(0, 8), "%%MNUG%%");
	std::multiset<std::string> found;
	size_t at = 8;
	while (at < menu.size()) {
		// Only the first entry is used, to tell which add-file begins here. The names in this test
		// keep an entry far below 600 bytes, so the window holds it whole.
		std::vector<std::string> first = entries_of(menu.substr(at, 600), 0);
		const std::string *add = nullptr;
		for (const std::string &candidate : adds)
			if (menu.compare(at, first[0].size(), candidate, 8, first[0].size()) == 0)
				add = &candidate;
		// Must stop the test: add is dereferenced next, and the loop advances only by the size of
		// the file found.
		ASSERT_NE(add, nullptr) << "no add-file begins with the entry at " << at;
		// Compares everything after the identifier in one stretch, so bytes of another run in the
		// middle, or a missing end, fail here.
		ASSERT_EQ(menu.compare(at, add->size() - 8, *add, 8), 0)
		    << "an add-file is broken up at " << at;
		found.insert(*add);
		at += add->size() - 8;
	}
	// A multiset, so that an add-file that landed twice is noticed as well as one that is missing.
	EXPECT_EQ(found, std::multiset<std::string>(adds.begin(), adds.end()));
}

TEST(Appender, FailedAppendTakesBackOnlyItsOwnBytes)
{
	SKIP_WITHOUT_POSIX("A file-size limit");
	temp_dir dir;
	const std::string base = menu_file("BASE", stripes_raster(1));
	write_file(dir / "MENU.G", base);
	write_file(dir / "large", large_add_file("LARGE", 48 * 1024 * 1024, stripes_raster(1)));
	std::vector<std::string> smalls;
	for (int i = 0; i < 20; i++) {
		smalls.push_back(menu_entry("SMALL" + std::to_string(i), stripes_raster(i)));
		write_file(dir / ("small" + std::to_string(i)), "%%MNUG%%" + smalls.back());
	}

	/* The large append fails part-way; the small ones start while it runs. */
	run_options limited;
	// Only the large run gets the limit. Its 48 MiB cannot fit in 32 MiB, while the small runs can
	// fail only through what the large one does to the base.
	limited.file_size_limit = 32 * 1024 * 1024;
	started_program large = start_tool(appender, { dir / "large", dir / "MENU.G" }, limited);
	std::vector<started_program> started;
	for (int i = 0; i < 20; i++)
		started.push_back(
		    start_tool(appender, { dir / ("small" + std::to_string(i)), dir / "MENU.G" }));
	expect_failure(wait_program(large), appender, EFBIG, "Output File Write Error!");
	for (const started_program &program : started)
		expect_success(wait_program(program), appender);

	const std::string menu = read_file(dir / "MENU.G");
	ASSERT_EQ(menu.substr(0, base.size()), base);
	std::vector<std::string> entries = entries_of(menu, base.size());
	// A remnant of the large append would appear as an extra entry, and a cut that went too far as
	// a missing small one. The order depends on which run got the lock first, so it is left out.
	EXPECT_EQ(std::multiset<std::string>(entries.begin(), entries.end()),
	    std::multiset<std::string>(smalls.begin(), smalls.end()));
}

TEST(Appender, WaitsWhileAnotherProgramHoldsALockOnAnyPartOfTheBase)
{
	/* PM_RAVI locks the whole base, to its end and past it, however long it is. */
	struct {
		const char *what;
		// A length of 0 reaches to the end of the file and beyond. The last row starts past the
		// 421 bytes of the base, and past the 834 it has after the append, so a run that locked
		// only existing bytes would not meet it.
		int64_t start, length;
	} locks[] = {
		{ "the whole file", 0, 0 },
		{ "its first byte", 0, 1 },
		{ "from byte 5,000 on, past its end", 5000, 0 },
	};
	const std::string base = menu_file("BASE", stripes_raster(1));
	const std::string entry = menu_entry("NEXT", stripes_raster(2));
	for (const auto &c : locks) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", base);
		write_file(dir / "add", "%%MNUG%%" + entry);

		held_lock held = hold_lock(dir / "MENU.G", c.start, c.length);
		started_program waiting = start_tool(appender, { dir / "add", dir / "MENU.G" });
		// Gives the run time to reach the lock. A run that is slow to start cannot make the check
		// below fail; it only makes it prove less.
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		/* Its size alone: a byte under a Windows lock cannot be read. */
		EXPECT_EQ(std::filesystem::file_size(dir / "MENU.G"), base.size())
		    << "PM_RAVI appended while the lock was held";
		release_lock(held);

		expect_success(wait_program(waiting), appender);
		EXPECT_EQ(read_file(dir / "MENU.G"), base + entry);
	}
}

/*
 * Base after base put in place while the run waits for the lock of the one
 * before, as runs of PM_MAKE replace it: the entries land in the last, and
 * every file the run opened on the way is closed again.
 */
TEST(Appender, BaseReplacedTimeAfterTimeWhileTheRunWaitsGetsTheEntriesInTheLast)
{
	SKIP_WITHOUT_POSIX("Renaming over a file that is held open");
	temp_dir dir;
	const std::string entry = menu_entry("NEXT", stripes_raster(2));
	write_file(dir / "MENU.G", menu_file("BASE 0", stripes_raster(1)));
	write_file(dir / "add", "%%MNUG%%" + entry);
	run_options options;
	options.timeout_seconds = 30;

	held_lock held = hold_lock(dir / "MENU.G", 0, 0);
	started_program waiting = start_tool(appender, { dir / "add", dir / "MENU.G" }, options);
	std::string last;
	for (int i = 1; i <= 10; i++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		last = menu_file("BASE " + std::to_string(i), stripes_raster(1));
		write_file(dir / "next", last);
		// The replacement is locked before it takes the name, so the run never finds an unlocked
		// MENU.G until the last round. The old lock is released only after the rename: the run
		// then wakes holding a file that no longer has the name, and must open the new one and
		// wait again.
		held_lock next = hold_lock(dir / "next", 0, 0);
		std::filesystem::rename(dir / "next", dir / "MENU.G");
		release_lock(held);
		held = next;
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	release_lock(held);
	expect_success(wait_program(waiting), appender);
	// The entry must stand once, after "BASE 10". An append to a file already replaced would be
	// lost with that file.
	EXPECT_EQ(read_file(dir / "MENU.G"), last + entry);
}

TEST(Appender, BaseMovedAwayWhileTheRunWaitsGetsNothingAndNoFileTakesItsName)
{
	/* Moving a file that another holds open: a rename Wine refuses. */
	SKIP_WITHOUT_POSIX("Renaming a file that is held open");
	const std::string base = menu_file("BASE", stripes_raster(1));
	const std::string add = menu_file("NEXT", stripes_raster(2));
	// After getting the lock the run has to look at the name again. If nothing is there, it must
	// not create a new base; if the add-file is there, input and base have become one file,
	// although they differed when the run began.
	struct {
		const char *what;
		const char *moved_to; /* the base moves there... */
		const char *renamed;  /* ...and this file, if any, takes its name */
		int status;
		const char *message;
	} cases[] = { { "nothing in its place", "moved.g", nullptr, ENOENT, "Output File Open Error!" },
		{ "the add-file in its place", "moved.g", "add", minus_one_status, "Same File Error!" } };
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "MENU.G", base);
		write_file(dir / "add", add);

		held_lock held = hold_lock(dir / "MENU.G", 0, 0);
		started_program waiting = start_tool(appender, { dir / "add", dir / "MENU.G" });
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
		std::filesystem::rename(dir / "MENU.G", dir / c.moved_to);
		if (c.renamed != nullptr)
			std::filesystem::rename(dir / c.renamed, dir / "MENU.G");
		release_lock(held);

		expect_failure(wait_program(waiting), appender, c.status, c.message);
		// The run had this file open and locked under its old name, yet must not write to it once
		// it has moved.
		EXPECT_EQ(read_file(dir / c.moved_to), base);
		if (c.renamed == nullptr)
			EXPECT_FALSE(file_exists(dir / "MENU.G"));
		else
			EXPECT_EQ(read_file(dir / "MENU.G"), add);
	}
}

/* A base open for reading alone, which the system will not lock for writing. */
static void
append_to_base_opened_for_reading(const std::string &base_path, const std::string &add_path)
{
	// A write lock through fcntl needs a descriptor open for writing, so the request fails at once
	// with EBADF and does not wait.
	FILE *base = open_file(base_path.c_str(), "rb");
	FILE *add = open_file(add_path.c_str(), "rb");
	append_entries(base, base_path.c_str(), add);
}

TEST(AppenderDeathTest, LockThatCannotBeTakenStopsTheRunBeforeAnythingIsWritten)
{
	SKIP_WITHOUT_POSIX("A write lock refused to a file open for reading (fcntl)");
	temp_dir dir;
	const std::string base = menu_file("BASE", stripes_raster(1));
	write_file(dir / "MENU.G", base);
	write_file(dir / "add", menu_file("NEXT", stripes_raster(2)));

	EXPECT_EXIT(append_to_base_opened_for_reading(dir / "MENU.G", dir / "add"),
	    testing::ExitedWithCode(EBADF), "\nOutput File Open Error!\n");
	EXPECT_EQ(read_file(dir / "MENU.G"), base);
}
