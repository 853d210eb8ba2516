#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform.h"

/* Version shown in every banner, through "%.2f": the project's version. */
static const double tool_version = PELMORA_VERSION;

static const char maker_notice[] = "(C) The PELMORA menu tools project";

static FILE *open_files[MAX_OPEN_FILES];

/* The arguments a command string is taken from (see start_process). */
static int command_argc;
static char **command_argv;

/* What fatal_error writes before a message; empty for nothing. */
static char error_place[1024];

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
	command_argc = *argc;
	command_argv = *argv;
	start_process(argc, argv, &command_argc, &command_argv);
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
	printf(banner_format, tool_version);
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

	fputs("\n", stderr);
	if (error_place[0] != '\0') {
		fputs(error_place, stderr);
		fputs(": ", stderr);
	}
	fputs(message, stderr);
	fputs("\n", stderr);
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

FILE *
begin_replacement(const char *path, std::string &temporary_path)
{
	int saved_errno = errno;

	/*
	 * Other runs may be replacing the same file at once, and a run that was
	 * killed leaves its file behind: each takes the first free name.
	 */
	for (int n = 1; n <= 1000; n++) {
		temporary_path = std::string(path) + "." + std::to_string(n) + ".tmp";
		FILE *file = open_file(temporary_path.c_str(), "w+bx");
		if (file != NULL) {
			/* Kept at once: only an interruption before this line leaves the file behind. */
			undo_by_removal(temporary_path.c_str());
			/* From the start, so that nobody reads in the making what the old file kept from them. */
			copy_permissions(path, temporary_path.c_str());
			errno = saved_errno;
			return file;
		}
		if (errno != EEXIST)
			return NULL;
	}
	return NULL;
}

bool
finish_replacement(const char *temporary_path, const char *path)
{
	if (!replace_file(temporary_path, path))
		return false;
	keep_file(temporary_path);
	return true;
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
	int saved_errno = errno;
	std::error_code ec;
	bool same = std::filesystem::equivalent(native_path(path_a), native_path(path_b), ec);

	errno = saved_errno;
	return same && !ec;
}

/* The platform's undo slots: the cut in the first, the files to remove after it. */
enum { CUT_SLOT = 0 };
static std::string removed_paths[UNDO_SLOTS];

void
undo_by_cut(FILE *file, int64_t length)
{
	keep_undo(CUT_SLOT, file, length, NULL);
}

void
undo_by_removal(const char *path)
{
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++) {
		if (removed_paths[slot].empty()) {
			removed_paths[slot] = path;
			keep_undo(slot, NULL, 0, path);
			return;
		}
	}
	abort();
}

void
keep_file(const char *path)
{
	for (int slot = CUT_SLOT + 1; slot < UNDO_SLOTS; slot++) {
		if (!removed_paths[slot].empty() && removed_paths[slot] == path) {
			keep_undo(slot, NULL, 0, NULL);
			removed_paths[slot].clear();
		}
	}
}

void
clear_undo(void)
{
	for (int slot = 0; slot < UNDO_SLOTS; slot++) {
		keep_undo(slot, NULL, 0, NULL);
		removed_paths[slot].clear();
	}
}
