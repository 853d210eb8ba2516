#include "append.h"

#include <cerrno>
#include <cstdint>

#include "frame.h"
#include "menu.h"
#include "platform.h"

/*
 * The copy moves blocks of this size straight between the files' descriptors
 * (both streams unbuffered): one read and one write a block.
 */
enum { COPY_BLOCK_SIZE = 256 * 1024 };

static unsigned char copy_block[COPY_BLOCK_SIZE];

/*
 * Ends a copy that failed: cuts the base back to length while the lock still
 * keeps other runs out, so that only this run's bytes go, then fails with
 * message and the error number of the failure.
 */
[[noreturn]] static void
fail_copy(FILE *base, int64_t length, const char *message)
{
	int failure = errno;

	if (length >= 0)
		cut_file(base, length);
	unlock_file(base);
	errno = failure;
	fatal_error(message);
}

int
append_entries(FILE *base, const char *base_path, FILE *add)
{
	/*
	 * Other runs that append to the same base wait here until this one has
	 * closed it, so that each run's bytes land whole and together. A run
	 * that replaced the base meanwhile leaves a new file at its name, and
	 * the entries go to that one.
	 */
	if (lock_by_name(&base, base_path, "a+b") == LOCK_FAILED)
		fatal_error("Output File Open Error!");
	setvbuf(base, NULL, _IONBF, 0);
	setvbuf(add, NULL, _IONBF, 0);

	if (!read_file_identifier(add))
		fatal_error("ID Code Data Error!");

	int64_t base_length = file_length(base);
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
	/*
	 * Every block is written straight through, so all that is left to fail
	 * is the close itself; the lock is gone by then, and cutting the file
	 * could take away bytes that another run has appended since.
	 */
	unlock_file(base);
	if (!close_output(base))
		fatal_error("Output File Write Error!");
	return 0;
}
