#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform.h"

/* Version shown in every banner, through "%.2f": the project's version. */
static const double tool_version = PELMORA_VERSION;

static const char maker_notice[] = "(C) The PELMORA menu tools project";

static FILE *open_files[MAX_OPEN_FILES];

/* What fatal_error writes before a message; empty for nothing. */
static char error_place[1024];

/* The file a failure removes; empty for none. */
static std::string undo_path;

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
	if (argv[1][0] == '-')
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
	close_all_files();
	if (!undo_path.empty())
		remove(undo_path.c_str());
	exit(status);
}

void
set_error_place(const char *place)
{
	snprintf(error_place, sizeof error_place, "%s", place != NULL ? place : "");
}

void
undo_by_removal(const char *path)
{
	undo_path = path;
}

void
clear_undo(void)
{
	undo_path.clear();
}

void
finish_run(void)
{
	close_all_files();
	fputs("Convert End!\n", stdout);
	exit(0);
}

/* The register's slot for one more file; a full register is a programming error. */
static FILE **
free_slot(void)
{
	for (FILE *&slot : open_files)
		if (slot == NULL)
			return &slot;
	abort();
}

FILE *
open_file(const char *path, const char *mode)
{
	FILE **slot = free_slot();

	*slot = open_stream(path, mode);
	return *slot;
}

FILE *
create_temporary_file(const char *path, std::string &temporary_path)
{
	FILE **slot = free_slot();

	/* Other runs may be making the same output at once: each takes the first free name. */
	for (int n = 1; n <= 1000; n++) {
		temporary_path = std::string(path) + "." + std::to_string(n) + ".tmp";
		*slot = open_stream(temporary_path.c_str(), "w+bx");
		if (*slot != NULL || errno != EEXIST)
			return *slot;
	}
	return NULL;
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
	bool same = std::filesystem::equivalent(path_a, path_b, ec);

	errno = saved_errno;
	return same && !ec;
}
