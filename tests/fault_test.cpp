/*
 * Failures that no file on disk brings about, injected by wrapping the
 * system's calls at link time (-Wl,--wrap=fcntl,--wrap=fclose,--wrap=fsync):
 * a lock that the file system cannot keep, a close that fails, and a disk
 * that cannot take what was written (a sync that fails).
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <fcntl.h>

#include "append.h"
#include "bmp_builder.h"
#include "convert.h"
#include "frame.h"
#include "make.h"
#include "support.h"

/* The error that a write lock gets; 0 lets every call through. */
static int lock_error;

/* The stream whose close, once done, reports EIO; NULL for none. */
static FILE *failing_close;

/* The error that every fsync gets; 0 lets every call through. */
static int sync_error;

extern "C" int __real_fcntl(int fd, int command, ...);
extern "C" int __real_fclose(FILE *file);
extern "C" int __real_fsync(int fd);

extern "C" int
__wrap_fsync(int fd)
{
	if (sync_error != 0) {
		errno = sync_error;
		return -1;
	}
	return __real_fsync(fd);
}

extern "C" int
__wrap_fcntl(int fd, int command, ...)
{
	va_list args;
	va_start(args, command);
	void *argument = va_arg(args, void *);
	va_end(args);
	if (lock_error != 0 && (command == F_SETLK || command == F_SETLKW) &&
	    static_cast<struct flock *>(argument)->l_type == F_WRLCK) {
		errno = lock_error;
		return -1;
	}
	return __real_fcntl(fd, command, argument);
}

extern "C" int
__wrap_fclose(FILE *file)
{
	int result = __real_fclose(file);
	if (file != failing_close)
		return result;
	failing_close = NULL;
	errno = EIO;
	return EOF;
}

static const std::string base = "%%MNUG%%" + menu_entry("BASE", std::string(400, '\x0F'));
static const std::string entry = menu_entry("NEXT", std::string(400, '\xF0'));

/*
 * A run of PM_RAVI in this process, its lock getting lock_error and, when
 * close_fails, the base's close failing.
 */
static void
run_append(const std::string &base_path, const std::string &add_path, int error, bool close_fails)
{
	errno = 0; /* as a program starts */
	FILE *add = open_file(add_path.c_str(), "rb");
	FILE *base_file = open_file(base_path.c_str(), "a+b");
	lock_error = error;
	failing_close = close_fails ? base_file : NULL;
	append_entries(base_file, base_path.c_str(), add);
	finish_run();
}

TEST(AppenderFaultsDeathTest, LocksTheFileSystemCannotKeepAndFailedCloses)
{
	const std::string add = "%%MNUG%%" + entry;
	struct {
		const char *what;
		int lock_error;
		bool close_fails;
		std::string add;
		int status;
		const char *message;
		std::string after;
	} cases[] = {
		{ "no locks (ENOLCK): appended unlocked", ENOLCK, false, add, 0, "", base + entry },
		{ "no locks (EOPNOTSUPP)", EOPNOTSUPP, false, add, 0, "", base + entry },
		{ "no locks (EINVAL)", EINVAL, false, add, 0, "", base + entry },
		/* A later failure's status is its own, not the lock's error number. */
		{ "no locks, then no identifier", ENOLCK, false, "%%MNUG%", minus_one_status,
		    "\nID Code Data Error!\n", base },
		/* Past the lock the bytes stay: another run may have appended since. */
		{ "a failed close of the base", 0, true, add, EIO, "\nOutput File Write Error!\n",
		    base + entry },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "base", base);
		write_file(dir / "add", c.add);
		EXPECT_EXIT(run_append(dir / "base", dir / "add", c.lock_error, c.close_fails),
		    testing::ExitedWithCode(c.status), c.message);
		EXPECT_EQ(read_file(dir / "base"), c.after);
	}
}

/*
 * A sync that fails is a failed write, before the closing line and with the
 * undo: PM_RAVI cuts the base back, and PM_MAKE and BMP2PM keep the old menu
 * and remove the new one.
 */
TEST(FaultsDeathTest, FailedSyncIsAFailedWrite)
{
	struct {
		const char *what;
		std::function<void(const temp_dir &dir)> run;
	} cases[] = {
		{ "PM_RAVI",
		    [](const temp_dir &dir) {
			    errno = 0;
			    FILE *add = open_file((dir / "add").c_str(), "rb");
			    FILE *base_file = open_file((dir / "menu").c_str(), "a+b");
			    sync_error = EIO;
			    append_entries(base_file, (dir / "menu").c_str(), add);
			    finish_run();
		    } },
		{ "BMP2PM",
		    [](const temp_dir &dir) {
			    errno = 0;
			    FILE *picture = open_file((dir / "picture.bmp").c_str(), "rb");
			    sync_error = EIO;
			    convert_entry(picture, "NEXT", (dir / "menu").c_str());
			    finish_run();
		    } },
		{ "PM_MAKE",
		    [](const temp_dir &dir) {
			    errno = 0;
			    FILE *list = open_file((dir / "menu.lst").c_str(), "rb");
			    replacement output;
			    if (!begin_replacement(&output, (dir / "menu").c_str()))
				    return;
			    sync_error = EIO;
			    make_menu(&output, list, (dir / "menu.lst").c_str());
			    finish_run();
		    } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "menu", base);
		write_file(dir / "add", "%%MNUG%%" + entry);
		write_file(dir / "menu.lst", "picture.bmp NEXT\n");
		bmp_picture picture;
		write_file(dir / "picture.bmp", make_bmp(picture));
		EXPECT_EXIT(c.run(dir), testing::ExitedWithCode(EIO), "^\nOutput File Write Error!\n$");
		EXPECT_EQ(read_file(dir / "menu"), base);
		EXPECT_EQ(folder_contents(dir.path).size(), 4u) << "a file in the making is left";
	}
}

/*
 * PM_MAKE's lock on the old menu before the rename: one that the file system
 * cannot keep is no lock, and the menu is replaced; one that fails keeps the
 * old menu and leaves no file in the making.
 */
TEST(MakerFaultsDeathTest, LockOnTheOldMenuThatFailsKeepsIt)
{
	const std::string raster(400, '\0'); /* the picture's: all light */
	struct {
		const char *what;
		int lock_error;
		int status;
		const char *message;
		std::string after;
	} cases[] = {
		{ "no locks (ENOLCK): replaced unlocked", ENOLCK, 0, "",
		    "%%MNUG%%" + menu_entry("NEXT", raster) },
		{ "a lock that fails (EDEADLK)", EDEADLK, EDEADLK, "^\nOutput File Open Error!\n$", base },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		temp_dir dir;
		write_file(dir / "menu", base);
		write_file(dir / "menu.lst", "picture.bmp NEXT\n");
		write_file(dir / "picture.bmp", make_bmp(bmp_picture()));
		auto run_make = [&]() {
			errno = 0;
			FILE *list = open_file((dir / "menu.lst").c_str(), "rb");
			replacement output;
			if (!begin_replacement(&output, (dir / "menu").c_str()))
				return;
			lock_error = c.lock_error;
			make_menu(&output, list, (dir / "menu.lst").c_str());
			finish_run();
		};
		EXPECT_EXIT(run_make(), testing::ExitedWithCode(c.status), c.message);
		EXPECT_EQ(read_file(dir / "menu"), c.after);
		EXPECT_EQ(folder_names(dir.path),
		    (std::set<std::string>{ "menu", "menu.lst", "picture.bmp" }));
	}
}
