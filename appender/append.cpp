#include "append.h"

#include <cerrno>
#include <cstdint>

#include "frame.h"
#include "menu.h"

/*
 * The copy moves blocks of this size straight between the files' descriptors
 * (both streams unbuffered): one read and one write a block.
 */
enum { COPY_BLOCK_SIZE = 256 * 1024 };

static unsigned char copy_block[COPY_BLOCK_SIZE];

void
append_entries(FILE *base, const char *base_path, FILE *add)
{
	/*
	 * Other runs that append to the same base wait here until this one has
	 * closed it, so that each run's bytes land whole and together. A run
	 * that replaced the base meanwhile leaves a new file at its name, and
	 * the entries go to that one.
	 */
	if (lock_by_name(&base, base_path, "a+b") == LOCK_FAILED)
		fatal_error(MSG_OUTPUT_FILE_OPEN);
	/* The add-file itself may have been renamed to the base's name meanwhile. */
	if (same_open_file(add, base_path))
		fail_with(MSG_SAME_FILE, -1);
	setvbuf(base, NULL, _IONBF, 0);
	setvbuf(add, NULL, _IONBF, 0);

	expect_file_identifier(add);

	/*
	 * From here until the copy is whole, a failure or an interruption cuts
	 * the base back to this length while the lock still keeps other runs
	 * out, so that only this run's bytes go.
	 */
	int64_t base_length = file_length(base);
	if (base_length >= 0)
		arm_cut(base, base_length);
	for (;;) {
		size_t n = fread(copy_block, 1, sizeof copy_block, add);
		/* A short read that failed fails the run once what it gave is written. */
		bool read_failed = n < sizeof copy_block && ferror(add);
		int read_error = errno;
		if (n > 0 && fwrite(copy_block, 1, n, base) != n)
			fatal_error(MSG_OUTPUT_FILE_WRITE);
		if (read_failed)
			fail_with(MSG_INPUT_FILE_READ, read_error);
		if (n < sizeof copy_block)
			break;
	}

	/*
	 * Every block is written straight through; on disk before the lock is
	 * given up, or cut back if that fails. All that is left to fail then is
	 * the close itself; the lock is gone by then, and cutting the file could
	 * take away bytes that another run has appended since.
	 */
	if (!sync_file(base))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
	work_is_whole();
	close_file(add);
	unlock_file(base);
	if (!close_output(base))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
}
