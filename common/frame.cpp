#include "frame.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

const double tool_version = 1.0;

static const char maker_notice[] = "(C) The PELMORA menu tools project";

/* No program holds more than two files open at once. */
enum { MAX_OPEN_FILES = 4 };

struct open_file_slot {
	FILE *file;
	const char *path;
};

static open_file_slot open_files[MAX_OPEN_FILES];

void
print_banner(const char *banner_format)
{
	printf(banner_format, tool_version);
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
	for (open_file_slot &slot : open_files) {
		if (slot.file != NULL)
			continue;
		slot.file = fopen(path, mode);
		slot.path = path;
		return slot.file;
	}
	return NULL;
}

const char *
file_path(FILE *file)
{
	for (const open_file_slot &slot : open_files)
		if (slot.file == file && file != NULL)
			return slot.path;
	return NULL;
}

int
close_file(FILE *file)
{
	for (open_file_slot &slot : open_files)
		if (slot.file == file)
			slot.file = NULL;
	return fclose(file);
}

void
close_all_files(void)
{
	for (open_file_slot &slot : open_files) {
		if (slot.file == NULL)
			continue;
		FILE *file = slot.file;
		slot.file = NULL;
		fclose(file);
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
