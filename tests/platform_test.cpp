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
	// Append mode puts the write below at the end of the file, at 5 GiB, wherever the stream's
	// position stands.
	FILE *file = fopen((dir / "big").c_str(), "a+b");
	ASSERT_NE(file, nullptr);
	// Without a buffer the 8 bytes reach the file at once; buffered ones could still be written by
	// fclose after the cuts.
	setvbuf(file, nullptr, _IONBF, 0);

	EXPECT_EQ(file_length(file), five_gigabytes);
	ASSERT_EQ(fwrite("%%MNUG%%", 1, 8, file), 8u);
	EXPECT_EQ(tell_position(file), five_gigabytes + 8);
	// 3 GiB + 1 is 3221225473, past the 2147483647 that a signed 32-bit offset holds.
	arm_cut(file, (3LL << 30) + 1);
	run_undo();
	EXPECT_EQ(file_length(file), (3LL << 30) + 1);
	// The second cut leaves just the 8 bytes written first, which the last check reads back.
	arm_cut(file, 8);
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
		EXPECT_TRUE(claim_empty_folder(path.c_str()));
		EXPECT_TRUE(std::filesystem::is_directory(path));
	}
	struct {
		std::string path;
		int error;
	} refused[] = { { dir / "no/such", ENOENT }, { "", ENOENT }, { dir / "file", ENOTDIR },
		{ dir / "full", ENOTEMPTY }, { dir.path, ENOTEMPTY } };
	for (const auto &c : refused) {
		SCOPED_TRACE(c.path);
		// Cleared so that the number left by the case before cannot pass for this one's.
		errno = 0;
		EXPECT_FALSE(claim_empty_folder(c.path.c_str()));
		EXPECT_EQ(errno, c.error);
	}
	// A refused claim creates nothing on the way: the parent of no/such is still missing.
	EXPECT_FALSE(std::filesystem::exists(dir / "no"));
	EXPECT_EQ(read_file(dir / "file"), "x");
}

TEST(Platform, OpenFileIsToldFromTheFileNowAtItsName)
{
	temp_dir dir;
	write_file(dir / "menu.g", "old");
	write_file(dir / "new.g", "new");
	FILE *file = open_path((dir / "menu.g").c_str(), "r+b");
	ASSERT_NE(file, nullptr);
	EXPECT_TRUE(same_open_file(file, (dir / "menu.g").c_str()));
	EXPECT_FALSE(same_open_file(file, (dir / "new.g").c_str()));
	EXPECT_FALSE(same_open_file(file, (dir / "missing").c_str()));

	/* Another file renamed into its place (which Wine refuses while a program holds the file). */
	if (on_posix) {
		// The stream still holds the old file after the rename, while the name now leads to the
		// new one.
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
	// Mode w without the x would have emptied this file.
	EXPECT_EQ(read_file(dir / "old"), "kept");
	EXPECT_EQ(open_path((dir / "no/such").c_str(), "wbx"), nullptr);
	// EEXIST was left by the call before, so ENOENT can only come from this one.
	EXPECT_EQ(errno, ENOENT);

	FILE *file = open_path((dir / "new").c_str(), "w+bx");
	ASSERT_NE(file, nullptr);
	fputs("made", file);
	EXPECT_TRUE(sync_file(file));
	fclose(file);
	EXPECT_EQ(read_file(dir / "new"), "made");
}
