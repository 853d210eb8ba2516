#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"
#include "undo.h"

const char tool_version[] = PELMORA_BANNER_VERSION;

static const char maker_notice[] = "(C) The PELMORA menu tools project";

static FILE *open_files[MAX_OPEN_FILES];

/* The arguments a command string is taken from (see take_arguments). */
static int command_argc;
static char **command_argv;

/* What fatal_error writes before a message; empty for nothing. */
static char error_place[1024];

/* How often a replacement's rename is tried, a pause apart, while others hold the old file open. */
enum { MAX_REPLACE_TRIES = 100 };

/* Closes every registered file still open; the standard streams stay open. */
static void
close_all_files(void)
{
	for (FILE *&slot : open_files) {
		if (slot == NULL)
			continue;
		FILE *file = slot;
		slot = NULL;
		fclose(file);
	}
}

void
start_run(int *argc, char ***argv)
{
	int saved_errno = errno;

	open_standard_streams();
	catch_interruptions();
	command_argc = *argc;
	command_argv = *argv;
	take_arguments(argc, argv, &command_argc, &command_argv);
	errno = saved_errno;
}

const char *
system_argument(int index)
{
	return index >= 0 && index < command_argc ? command_argv[index] : NULL;
}

void
print_banner(const char *banner_format)
{
	/* Each program passes its own banner, a literal holding one "%.2f". */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	printf(banner_format, strtod(tool_version, NULL));
#pragma GCC diagnostic pop
	printf(" %s\n", maker_notice);
}

void
check_command_line(int argc, char **argv, int minimum, const char *usage)
{
	if (argc < minimum)
		fatal_error(usage);
	if (argv[1][0] == '-' || asks_for_usage(argv[1]))
		fatal_error(usage);
}

void
fatal_error(const char *message)
{
	int status = errno != 0 ? errno : -1;

	std::string text =
	    std::string("\n") + error_place + (error_place[0] != '\0' ? ": " : "") + message + "\n";
	write_error_text(text.data(), text.size());
	run_undo();
	close_all_files();
	exit(status);
}

void
set_error_place(const char *place)
{
	snprintf(error_place, sizeof error_place, "%s", place != NULL ? place : "");
}

void
finish_run(void)
{
	close_all_files();
	/* The work is whole: a reader that went away is a failed write like any other, not a kill. */
	ignore_broken_pipe();
	fputs("Convert End!\n", stdout);
	if (fflush(stdout) != 0 || ferror(stdout))
		fatal_error("Output File Write Error!");
	exit(0);
}

/* Registers file in a free slot of the register. */
static void
register_file(FILE *file)
{
	for (FILE *&slot : open_files) {
		if (slot == NULL) {
			slot = file;
			return;
		}
	}
	abort();
}

FILE *
open_file(const char *path, const char *mode)
{
	FILE *file = open_path(path, mode);

	if (file != NULL)
		register_file(file);
	return file;
}

int
close_file(FILE *file)
{
	for (FILE *&slot : open_files)
		if (slot == file)
			slot = NULL;
	return fclose(file);
}

bool
close_output(FILE *file)
{
	/* Checked apart from the close: some C libraries drop the error of the close's own flush. */
	bool written = fflush(file) == 0 && ferror(file) == 0;
	int write_errno = errno;

	if (close_file(file) != 0)
		return false;
	if (!written)
		errno = write_errno;
	return written;
}

bool
close_folder_file(FILE *file)
{
	if (!sync_before_batch_close(file)) {
		int sync_errno = errno;
		close_file(file);
		errno = sync_errno;
		return false;
	}
	return close_output(file);
}

void
defer_interruptions(void)
{
	block_interruptions();
}

void
allow_interruptions(void)
{
	unblock_interruptions();
}

void
work_is_whole(void)
{
	/* Blocked first: an interruption in between would undo what is whole. */
	block_interruptions();
	clear_undo();
}

/*
 * The file at path as it stands, opened "r+b" to be checked and locked; NULL,
 * errno as it was, when there is none. False when it cannot be opened, with
 * errno, or is a device or a pipe, errno as it was.
 */
static bool
open_old_file(const char *path, FILE **old_file)
{
	int saved_errno = errno;

	*old_file = open_file(path, "r+b");
	if (*old_file == NULL) {
		if (errno != ENOENT)
			return false;
		errno = saved_errno;
		return true;
	}
	if (is_special_file(path)) {
		close_file(*old_file);
		*old_file = NULL;
		errno = saved_errno;
		return false;
	}
	return true;
}

bool
begin_replacement(replacement *replacing, const char *path)
{
	int saved_errno = errno;
	FILE *old_file;

	replacing->path = path;
	replacing->file = NULL;
	replacing->had_old = false;
	if (!open_old_file(path, &old_file))
		return false;
	if (old_file != NULL) {
		replacing->had_old = file_identity(old_file, &replacing->old_device, &replacing->old_number);
		errno = saved_errno;
	}

	/*
	 * Other runs may be replacing the same file at once, and a run that was
	 * killed leaves its file behind: each takes the first free name.
	 */
	for (int n = 1; n <= 1000 && replacing->file == NULL; n++) {
		replacing->temporary = std::string(path) + "." + std::to_string(n) + ".tmp";
		replacing->file = open_file(replacing->temporary.c_str(), "w+bx");
		if (replacing->file == NULL && errno != EEXIST)
			break;
	}
	if (replacing->file == NULL) {
		if (old_file != NULL)
			close_file(old_file);
		return false;
	}
	/* Kept at once: only an interruption before this line leaves the file behind. */
	undo_by_removal(replacing->temporary.c_str());
	if (!file_identity(replacing->file, &replacing->new_device, &replacing->new_number))
		replacing->new_device = replacing->new_number = UINT64_MAX;

	/* From the start, so that nobody reads in the making what the old file kept from them. */
	bool kept = old_file == NULL || take_owner_and_mode(replacing->file, old_file);
	int owner_errno = errno;
	if (old_file != NULL)
		close_file(old_file);
	if (!kept) {
		errno = owner_errno;
		return false;
	}
	errno = saved_errno;
	return true;
}

bool
replacement_holds(const replacement *replacing, FILE *file)
{
	int saved_errno = errno;
	uint64_t device, number;
	bool same = file_identity(file, &device, &number) &&
	    ((replacing->had_old && device == replacing->old_device && number == replacing->old_number) ||
		(device == replacing->new_device && number == replacing->new_number));

	errno = saved_errno;
	return same;
}

/* Renames the new file into place with interruptions held off, so that none comes between the two. */
static bool
rename_into_place(replacement *replacing)
{
	defer_interruptions();
	if (!replace_file(replacing->temporary.c_str(), replacing->path.c_str())) {
		int rename_errno = errno;
		allow_interruptions();
		errno = rename_errno;
		return false;
	}
	keep_file(replacing->temporary.c_str());
	return true;
}

/*
 * The old file's lock makes an append under way finish first; one that waits
 * for it finds the new file at the name once it gets the lock. Where a file
 * that is held open cannot be renamed over (Windows, as some of its file
 * systems and Wine keep it), the lock is given up for the rename, and taken
 * again to wait for whoever held the file then; a reader that holds it is
 * given a few seconds in all to let go.
 */
void
finish_replacement(replacement *replacing)
{
	const char *path = replacing->path.c_str();

	if (!sync_file(replacing->file) || !close_output(replacing->file))
		fatal_error("Output File Write Error!");
	replacing->file = NULL;
	for (int tries = 0; tries < MAX_REPLACE_TRIES; tries++) {
		if (tries > 0)
			pause_briefly();
		FILE *old_file;
		if (!open_old_file(path, &old_file))
			fatal_error("Output File Open Error!");
		if (old_file != NULL && lock_by_name(&old_file, path, "r+b") == LOCK_FAILED &&
		    !(old_file == NULL && errno == ENOENT))
			fatal_error("Output File Open Error!");
		bool replaced = rename_into_place(replacing);
		if (old_file != NULL) {
			unlock_file(old_file);
			close_file(old_file);
			if (!replaced && errno == EACCES)
				replaced = rename_into_place(replacing);
		}
		if (replaced) {
			if (!sync_folder_of(path))
				fatal_error("Output File Write Error!");
			work_is_whole();
			return;
		}
		if (errno != EACCES)
			break;
	}
	fatal_error("Output File Write Error!");
}

lock_outcome
lock_by_name(FILE **file, const char *path, const char *mode)
{
	for (;;) {
		lock_outcome outcome = lock_file(*file);
		if (outcome != FILE_LOCKED || same_open_file(*file, path))
			return outcome;
		unlock_file(*file);
		close_file(*file);
		*file = NULL;
		/* A file moved away and none in its place: a mode that creates must not make one. */
		std::error_code ec;
		if (!std::filesystem::exists(native_path(path), ec)) {
			errno = ENOENT;
			return LOCK_FAILED;
		}
		*file = open_file(path, mode);
		if (*file == NULL)
			return LOCK_FAILED;
	}
}

bool
same_file(const char *path_a, const char *path_b)
{
	uint64_t device_a, number_a, device_b, number_b;

	return path_identity(path_a, &device_a, &number_a) && path_identity(path_b, &device_b, &number_b) &&
	    device_a == device_b && number_a == number_b;
}

bool
same_open_file(FILE *file, const char *path)
{
	uint64_t device_a, number_a, device_b, number_b;

	return file_identity(file, &device_a, &number_a) && path_identity(path, &device_b, &number_b) &&
	    device_a == device_b && number_a == number_b;
}
