/*
 * The least that taking a menu apart into a folder takes, for bench/view to
 * measure PM_VIEW against: reads the menu whole and, for each entry, creates
 * exclusively the three files PM_VIEW makes, of the same sizes (the raster as
 * a PBM, 542 bytes of BMP, the entry as a menu file), and a line of a list;
 * then one syncfs of the folder's file system. No checks, no text shown, no
 * page. The folder must be missing.
 * Usage: least-view MENU FOLDER
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void
make_file(const char *folder, const char *name, const unsigned char *bytes, size_t size)
{
	char path[4096];

	snprintf(path, sizeof path, "%s/%s", folder, name);
	int out = open(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
	if (out < 0 || write(out, bytes, size) != (ssize_t)size || close(out) != 0)
		exit(1);
}

int
main(int argc, char **argv)
{
	static unsigned char file[600];
	char name[64], line[64];

	if (argc != 3 || mkdir(argv[2], 0777) != 0)
		return 2;
	FILE *menu = fopen(argv[1], "rb");
	if (menu == NULL)
		return 1;
	fseek(menu, 0, SEEK_END);
	long size = ftell(menu);
	unsigned char *bytes = malloc((size_t)size);
	rewind(menu);
	if (bytes == NULL || fread(bytes, 1, (size_t)size, menu) != (size_t)size)
		return 1;
	snprintf(name, sizeof name, "%s/menu.lst", argv[2]);
	FILE *list = fopen(name, "wx");
	if (list == NULL)
		return 1;
	long number = 0;
	for (long at = 8; at + 3 <= size; number++) {
		long length = bytes[at + 2] + 408;
		const unsigned char *raster = bytes + at + length - 400;
		memcpy(file, "P4\n80 40\n", 9);
		memcpy(file + 9, raster, 400);
		snprintf(name, sizeof name, "entry-%05ld.pbm", number + 1);
		make_file(argv[2], name, file, 409);
		snprintf(name, sizeof name, "entry-%05ld.bmp", number + 1);
		make_file(argv[2], name, file, 542);
		memcpy(file, "%%MNUG%%", 8);
		memcpy(file + 8, bytes + at, (size_t)length);
		snprintf(name, sizeof name, "entry-%05ld.g", number + 1);
		make_file(argv[2], name, file, (size_t)length + 8);
		snprintf(line, sizeof line, "entry-%05ld.bmp ENTRY\n", number + 1);
		fputs(line, list);
		at += length;
	}
	if (fclose(list) != 0)
		return 1;
	int folder = open(argv[2], O_RDONLY | O_DIRECTORY);
	return folder < 0 || syncfs(folder) != 0;
}
