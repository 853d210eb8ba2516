#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

/* Version shown in every banner, through "%.2f": the project's version. */
static const double tool_version = PELMORA_VERSION;

static const char maker_notice[] = "(C) The PELMORA menu tools project";

static FILE *open_files[MAX_OPEN_FILES];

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
	fputs(message, stderr);
	fputs("\n", stderr);
	close_all_files();
	exit(status);
}

void
finish_run(void)
{
	close_all_files();
	fputs("Convert End!\n", stdout);
	exit(0);
}

FILE *
open_file(const char *path, const char *mode)
{
	for (FILE *&slot : open_files) {
		if (slot != NULL)
			continue;
		slot = fopen(path, mode);
		return slot;
	}
	abort();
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
same_file(const char *path_a, const char *path_b)
{
	int saved_errno = errno;
	std::error_code ec;
	bool same = std::filesystem::equivalent(path_a, path_b, ec);

	errno = saved_errno;
	return same && !ec;
}
