#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

/*
 * What fatal_error writes before a message; empty for nothing. Or, when
 * place_name is not NULL, the place of a list's line (see set_error_line_place).
 */
static std::string error_place;
static const char *place_name;
static long place_line;
static const char *place_picture;

/*
 * The text write_text holds until it fills the batch or the run ends: written
 * as it comes, an entry at a time, PM_VIEW's text would cost a write each.
 */
static char text_batch[1 << 16];
static size_t text_batch_length;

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
	open_standard_streams();
	catch_interruptions();
	command_argc = *argc;
	command_argv = *argv;
	take_arguments(argc, argv, &command_argc, &command_argv);
}

const char *
system_argument(int index)
{
	return index >= 0 && index < command_argc ? command_argv[index] : NULL;
}

void
print_banner(const char *tool_name)
{
	printf("%s Version %s %s\n", tool_name, tool_version, maker_notice);
}

/* Hands the batched text to standard output's stream. */
static void
write_out_text(void)
{
	size_t length = text_batch_length;

	text_batch_length = 0;
	write_text_now(text_batch, length);
}

void
write_text(const char *text, size_t length)
{
	if (length > sizeof text_batch - text_batch_length)
		write_out_text();
	if (length > sizeof text_batch) {
		write_text_now(text, length);
		return;
	}
	memcpy(text_batch + text_batch_length, text, length);
	text_batch_length += length;
}

/*
 * Writes text, then the number and after_number when after_number is not
 * NULL, to standard error between two line ends, after the place
 * set_error_place names, carries out the armed undos, closes every registered
 * file and exits with status, or with -1 when status is 0.
 */
[[noreturn]] static void
end_failed_run(const char *text, int64_t number, const char *after_number, int status)
{
	/* What was shown before the failure goes out before it. */
	write_out_text();
	/* A list line's place is built only now that a message needs it. */
	if (place_name != NULL) {
		error_place = place_name;
		if (place_line > 0)
			error_place += ":" + std::to_string(place_line);
		if (place_picture != NULL)
			error_place += std::string(": ") + place_picture;
	}
	std::string message = "\n" + error_place + (error_place.empty() ? "" : ": ") + text;
	if (after_number != NULL)
		message += std::to_string(number) + after_number;
	message += "\n";
	write_error_text(message.data(), message.size());
	run_undo();
	close_all_files();
	exit(status != 0 ? status : -1);
}

void
check_command_line(int argc, char **argv, int minimum, const char *usage)
{
	if (argc < minimum || argv[1][0] == '-' || asks_for_usage(argv[1]))
		end_failed_run(usage, 0, NULL, -1);
}

void
fatal_error(message failure)
{
	fail_with(failure, errno);
}

void
fail_with(message failure, int status)
{
	end_failed_run(message_rows[failure].text, 0, NULL, status);
}

void
fail_with_number(message failure, int64_t number, int status)
{
	end_failed_run(message_rows[failure].text, number, message_rows[failure].after_number, status);
}

void
set_error_place(const char *place)
{
	place_name = NULL;
	if (place == NULL)
		error_place.clear();
	else
		error_place = place;
}

void
set_error_line_place(const char *name, long line, const char *picture)
{
	error_place.clear();
	place_name = name;
	place_line = line;
	place_picture = picture;
}

void
finish_run(void)
{
	/* Batched text goes out while a reader that went away may still end the run, as before. */
	if (text_batch_length > 0) {
		write_out_text();
		if (fflush(stdout) != 0 || ferror(stdout))
			fatal_error(MSG_OUTPUT_FILE_WRITE);
	}
	close_all_files();
	/* The work is whole: a reader that went away is a failed write like any other, not a kill. */
	ignore_broken_pipe();
	fputs("Convert End!\n", stdout);
	if (fflush(stdout) != 0 || ferror(stdout))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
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
work_is_whole(void)
{
	/* Blocked first: an interruption in between would undo what is whole. */
	block_interruptions();
	disarm_undos();
}

/*
 * The file at path as it stands, opened "r+b" to be checked and locked; NULL
 * when there is none. False, with errno, when it cannot be opened. A device
 * or a pipe, which renaming would take away, fails the run.
 */
static bool
open_old_file(const char *path, FILE **old_file)
{
	*old_file = open_file(path, "r+b");
	if (*old_file == NULL)
		return errno == ENOENT;
	if (is_special_file(path))
		fail_with(MSG_OUTPUT_FILE_OPEN, -1);
	return true;
}

bool
begin_replacement(replacement *replacing, const char *path)
{
	FILE *old_file;

	replacing->path = path;
	replacing->file = NULL;
	replacing->in_place = false;
	replacing->had_old = false;
	replacing->old_start_count = SIZE_MAX;
	if (!open_old_file(path, &old_file))
		return false;
	if (old_file != NULL) {
		replacing->had_old = file_identity(old_file, &replacing->old_device, &replacing->old_number);
		size_t count = fread(replacing->old_start, 1, sizeof replacing->old_start, old_file);
		if (ferror(old_file) == 0)
			replacing->old_start_count = count;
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
		int create_errno = errno;
		if (old_file != NULL)
			close_file(old_file);
		errno = create_errno;
		return false;
	}
	/* Armed at once: only an interruption before this line leaves the file behind. */
	arm_removal(replacing->temporary.c_str());
	if (!file_identity(replacing->file, &replacing->new_device, &replacing->new_number))
		replacing->new_device = replacing->new_number = UINT64_MAX;

	/* From the start, so that nobody reads in the making what the old file kept from them. */
	bool kept = old_file == NULL || take_owner_and_mode(replacing->file, old_file);
	int owner_errno = errno;
	if (old_file != NULL)
		close_file(old_file);
	if (!kept)
		errno = owner_errno;
	return kept;
}

bool
begin_replacement_or_overwrite(replacement *replacing, const char *path)
{
	std::string target;
	uint64_t names = name_count(path);
	bool in_place = is_special_file(path) || names > 1;

	if (!in_place) {
		if (!follow_links(path, &target))
			return false;
		/* The system's own links (/dev/stdout, say) may point at a name that is not their file. */
		in_place = names == 1 && !same_file(path, target.c_str());
	}
	if (!in_place)
		return begin_replacement(replacing, target.c_str());

	replacing->path = path;
	replacing->temporary.clear();
	replacing->in_place = true;
	replacing->had_old = false;
	replacing->file = open_file(path, "w+b");
	if (replacing->file == NULL)
		return false;
	if (!file_identity(replacing->file, &replacing->new_device, &replacing->new_number))
		replacing->new_device = replacing->new_number = UINT64_MAX;
	return true;
}

bool
replacement_holds(const replacement *replacing, FILE *file)
{
	uint64_t device, number;

	return file_identity(file, &device, &number) &&
	    ((replacing->had_old && device == replacing->old_device && number == replacing->old_number) ||
		(device == replacing->new_device && number == replacing->new_number));
}

/*
 * Renames the new file into place with interruptions held off, so that none
 * comes between the rename and the undo that no longer removes it; 0, or the
 * rename's error number.
 */
static int
rename_into_place(replacement *replacing)
{
	block_interruptions();
	if (!replace_file(replacing->temporary.c_str(), replacing->path.c_str())) {
		int rename_error = errno;
		unblock_interruptions();
		return rename_error;
	}
	disarm_removal(replacing->temporary.c_str());
	return 0;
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
	int rename_error = 0;

	if (!sync_file(replacing->file) || !close_output(replacing->file))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
	replacing->file = NULL;
	if (replacing->in_place) {
		work_is_whole();
		return;
	}
	for (int tries = 0; tries < MAX_REPLACE_TRIES; tries++) {
		if (tries > 0)
			pause_briefly();
		FILE *old_file;
		if (!open_old_file(path, &old_file))
			fatal_error(MSG_OUTPUT_FILE_OPEN);
		if (old_file != NULL && lock_by_name(&old_file, path, "r+b") == LOCK_FAILED &&
		    !(old_file == NULL && errno == ENOENT))
			fatal_error(MSG_OUTPUT_FILE_OPEN);
		rename_error = rename_into_place(replacing);
		if (old_file != NULL) {
			unlock_file(old_file);
			close_file(old_file);
			if (rename_error == EACCES)
				rename_error = rename_into_place(replacing);
		}
		if (rename_error == 0) {
			if (!sync_folder_of(path))
				fatal_error(MSG_OUTPUT_FILE_WRITE);
			work_is_whole();
			return;
		}
		if (rename_error != EACCES)
			break;
	}
	fail_with(MSG_OUTPUT_FILE_WRITE, rename_error);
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
