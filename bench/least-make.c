/*
 * The least that making a menu from a list takes, for bench/make to measure
 * PM_MAKE against: reads each line's picture whole and writes an entry of the
 * line's command and a raster of 400 bytes of the picture, so that the menu
 * is as long as the one PM_MAKE writes, then syncs it. No checks, no
 * decoding, no temporary file. Lines are "PICTURE COMMAND", the picture named
 * from the current folder.
 * Usage: least-make LIST OUTPUT
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int
main(int argc, char **argv)
{
	static unsigned char picture[1 << 16];
	static const unsigned char head[] = { 0, 'G', 80, 0, 40, 0 };
	char line[4096];

	if (argc != 3)
		return 2;
	FILE *list = fopen(argv[1], "r");
	FILE *out = fopen(argv[2], "wb");
	if (list == NULL || out == NULL)
		return 1;
	fputs("%%MNUG%%", out);
	while (fgets(line, sizeof line, list) != NULL) {
		line[strcspn(line, "\n")] = '\0';
		char *command = strchr(line, ' ');
		if (command == NULL)
			return 1;
		*command++ = '\0';
		int in = open(line, O_RDONLY);
		if (in < 0)
			return 1;
		while (read(in, picture, sizeof picture) > 0)
			continue;
		close(in);
		size_t length = strlen(command);
		fputc('P', out);
		fputc(0, out);
		fputc((int)length + 1, out);
		fwrite(command, 1, length, out);
		fwrite(head, 1, sizeof head, out);
		fwrite(picture, 1, 400, out);
	}
	if (fflush(out) != 0 || fsync(fileno(out)) != 0 || fclose(out) != 0)
		return 1;
	return 0;
}
