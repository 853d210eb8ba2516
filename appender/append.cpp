#include "append.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "frame.h"
#include "menu.h"

/*
 * The copy moves blocks of this size straight between the files' descriptors
 * (both streams unbuffered): one read and one write a block, and on a base
 * opened for appending each block lands whole even when other programs append
 * to the same file at the same time.
 */
enum { COPY_BLOCK_SIZE = 256 * 1024 };

static unsigned char copy_block[COPY_BLOCK_SIZE];

/* Length of an open file, or -1 when it cannot be told; errno is kept. */
static long
file_length(FILE *file)
{
	int saved_errno = errno;
	long length = -1;

	if (fseek(file, 0, SEEK_END) == 0)
		length = ftell(file);
	errno = saved_errno;
	return length;
}

/* Cuts the file at path back to length, where it can be; errno is kept. */
static void
cut_back(const char *path, long length)
{
	int saved_errno = errno;

	if (path != NULL && length >= 0) {
		std::error_code ec;
		std::filesystem::resize_file(path, (std::uintmax_t)length, ec);
	}
	errno = saved_errno;
}

/*
 * Ends a copy that failed: closes the base without letting it write anything
 * after the cut, cuts it back to length and fails with message and the error
 * number of the failure.
 */
[[noreturn]] static void
fail_copy(FILE *base, long length, const char *message)
{
	int failure_errno = errno;
	const char *path = file_path(base);

	close_file(base);
	cut_back(path, length);
	errno = failure_errno;
	fatal_error(message);
}

int
append_entries(FILE *base, FILE *add)
{
	setvbuf(base, NULL, _IONBF, 0);
	setvbuf(add, NULL, _IONBF, 0);

	if (!read_file_identifier(add))
		fatal_error("ID Code Data Error!");

	long base_length = file_length(base);
	for (;;) {
		size_t n = fread(copy_block, 1, sizeof copy_block, add);
		if (n > 0 && fwrite(copy_block, 1, n, base) != n)
			fail_copy(base, base_length, "Output File Write Error!");
		if (n < sizeof copy_block) {
			if (ferror(add))
				fail_copy(base, base_length, "Input File Read Error!");
			break;
		}
	}

	close_file(add);
	const char *base_path = file_path(base);
	if (close_file(base) != 0) {
		cut_back(base_path, base_length);
		fatal_error("Output File Write Error!");
	}
	return 0;
}
