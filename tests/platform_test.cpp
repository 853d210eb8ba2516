/* The routines that differ between POSIX systems and Windows. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "frame.h"
#include "platform.h"
#include "support.h"
#include "undo.h"

/*
 * Lengths, positions and the undo's cut past 4 GiB, which no 32-bit number
 * holds, on a file that stays sparse.
 */
TEST(Platform, LengthsAndCutsPastFourGigabytes)
{
	temp_dir dir;
	write_file(dir / "big", "%%MNUG%%");
	const int64_t five_gigabytes = 5LL << 30;
	std::filesystem::resize_file(dir / "big", (uintmax_t)five_gigabytes);
	FILE *file = fopen((dir / "big").c_str(), "a+b");
	ASSERT_NE(file, nullptr);
	setvbuf(file, nullptr, _IONBF, 0);

	EXPECT_EQ(file_length(file), five_gigabytes);
	ASSERT_EQ(fwrite("%%MNUG%%", 1, 8, file), 8u);
	EXPECT_EQ(tell_position(file), five_gigabytes + 8);
	undo_by_cut(file, (3LL << 30) + 1);
	run_undo();
	EXPECT_EQ(file_length(file), (3LL << 30) + 1);
	undo_by_cut(file, 8);
	run_undo();
	EXPECT_EQ(file_length(file), 8);
	fclose(file);
	EXPECT_EQ(read_file(dir / "big"), "%%MNUG%%");
}

TEST(Platform, OnlyAMissingOrEmptyFolderIsClaimed)
{
	temp_dir dir;
	write_file(dir / "file", "x");
	std::filesystem::create_directories(dir / "full/inner");
	std::filesystem::create_directory(dir / "empty");
	for (const std::string &path : { dir / "empty", dir / "missing" }) {
		SCOPED_TRACE(path);
		errno = 0;
		EXPECT_TRUE(claim_empty_folder(path.c_str()));
		EXPECT_EQ(errno, 0);
		EXPECT_TRUE(std::filesystem::is_directory(path));
	}
	struct {
		std::string path;
		int error;
	} refused[] = { { dir / "no/such", ENOENT }, { "", ENOENT }, { dir / "file", ENOTDIR },
		{ dir / "full", ENOTEMPTY }, { dir.path, ENOTEMPTY } };
	for (const auto &c : refused) {
		SCOPED_TRACE(c.path);
		errno = 0;
		EXPECT_FALSE(claim_empty_folder(c.path.c_str()));
		EXPECT_EQ(errno, c.error);
	}
	EXPECT_FALSE(std::filesystem::exists(dir / "no"));
	EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(Platform, PathsAreJoinedAsTheSystemJoinsThem)
{
	struct {
		const char *folder;
		std::string posix, windows;
	} cases[] = {
		{ "pictures", "pictures/entry-001.g", "pictures\\entry-001.g" },
		{ "pictures/", "pictures/entry-001.g", "pictures/entry-001.g" },
		{ "/", "/entry-001.g", "/entry-001.g" },
		{ "C:\\menus\\", "C:\\menus\\/entry-001.g", "C:\\menus\\entry-001.g" },
		/* A drive alone is that drive's current folder. */
		{ "D:", "D:/entry-001.g", "D:entry-001.g" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(join_path(c.folder, "entry-001.g"), on_posix ? c.posix : c.windows) << c.folder;
}

TEST(Platform, NamesInAListAreTakenFromTheListsFolder)
{
	struct {
		const char *list, *name;
		std::string posix, windows;
	} cases[] = {
		{ "menu.lst", "a.bmp", "a.bmp", "a.bmp" },
		{ "lists/menu.lst", "a.bmp", "lists/a.bmp", "lists\\a.bmp" },
		{ "a/b/menu.lst", "../c/d.bmp", "a/b/../c/d.bmp", "a/b\\../c/d.bmp" },
		{ "/menu.lst", "a.bmp", "/a.bmp", "/a.bmp" },
		{ "lists/menu.lst", "/pictures/a.bmp", "/pictures/a.bmp", "/pictures/a.bmp" },
		{ "C:\\lists\\menu.lst", "p\\a.bmp", "p\\a.bmp", "C:\\lists\\p\\a.bmp" },
		{ "C:\\menu.lst", "a.bmp", "a.bmp", "C:\\a.bmp" },
		{ "C:menu.lst", "a.bmp", "a.bmp", "C:a.bmp" },
		{ "lists\\menu.lst", "D:\\a.bmp", "D:\\a.bmp", "D:\\a.bmp" },
		{ "lists\\menu.lst", "\\a.bmp", "\\a.bmp", "\\a.bmp" },
		{ "\\\\server\\share\\menu.lst", "a.bmp", "a.bmp", "\\\\server\\share\\a.bmp" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(path_beside(c.list, c.name), on_posix ? c.posix : c.windows)
		    << c.list << " " << c.name;
}

TEST(Platform, OpenFileIsToldFromTheFileNowAtItsName)
{
	temp_dir dir;
	write_file(dir / "menu.g", "old");
	write_file(dir / "new.g", "new");
	FILE *file = open_path((dir / "menu.g").c_str(), "r+b");
	ASSERT_NE(file, nullptr);
	errno = 0;
	EXPECT_TRUE(same_open_file(file, (dir / "menu.g").c_str()));
	EXPECT_FALSE(same_open_file(file, (dir / "new.g").c_str()));
	EXPECT_FALSE(same_open_file(file, (dir / "missing").c_str()));
	EXPECT_EQ(errno, 0);

	/* Another file renamed into its place (which Wine refuses while a program holds the file). */
	if (on_posix) {
		ASSERT_TRUE(replace_file((dir / "new.g").c_str(), (dir / "menu.g").c_str()));
		EXPECT_FALSE(same_open_file(file, (dir / "menu.g").c_str()));
		EXPECT_FALSE(file_exists(dir / "new.g"));
		EXPECT_EQ(read_file(dir / "menu.g"), "new");
	}
	fclose(file);
}

TEST(Platform, NewFilesAreNeverOpenedOverOldOnes)
{
	temp_dir dir;
	write_file(dir / "old", "kept");
	errno = 0;
	EXPECT_EQ(open_path((dir / "old").c_str(), "w+bx"), nullptr);
	EXPECT_EQ(errno, EEXIST);
	EXPECT_EQ(read_file(dir / "old"), "kept");
	EXPECT_EQ(open_path((dir / "no/such").c_str(), "wbx"), nullptr);
	EXPECT_EQ(errno, ENOENT);

	FILE *file = open_path((dir / "new").c_str(), "w+bx");
	ASSERT_NE(file, nullptr);
	fputs("made", file);
	EXPECT_TRUE(sync_file(file));
	fclose(file);
	EXPECT_EQ(read_file(dir / "new"), "made");
}
