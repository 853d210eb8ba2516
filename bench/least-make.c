/*
 * The least that making a menu from a list takes, for bench/make to measure
 * PM_MAKE against: reads each line's picture whole and writes an entry of the
 * line's command and a raster of 400 bytes of the picture, so that the menu
 * is as long as the one PM_MAKE writes, then syncs it. A PNG picture's image
 * data is inflated and its rows' filters undone, as no decoder can spare;
 * a BMP picture is not decoded. No checks, no thresholds, no temporary file.
 * Lines are "PICTURE COMMAND", the picture named from the current folder.
 * Usage: least-make LIST OUTPUT
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

static unsigned
be32(const unsigned char *p)
{
	return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
}

/* Inflates the IDAT chunks of the PNG file of size bytes into image and undoes the filters. */
static void
inflate_png(const unsigned char *file, size_t size, z_stream *z, unsigned char *image, size_t image_size)
{
	static const int channels[7] = { 1, 0, 3, 1, 2, 0, 4 };
	size_t bits = (size_t)channels[file[25] % 7] * file[24];
	size_t bpp = bits < 8 ? 1 : bits / 8;
	size_t stride = (be32(file + 16) * bits + 7) / 8;
	size_t height = be32(file + 20);

	inflateReset(z);
	z->next_out = image;
	z->avail_out = (uInt)image_size;
	for (size_t at = 8; at + 12 <= size; at += 12 + be32(file + at)) {
		if (memcmp(file + at + 4, "IDAT", 4) == 0) {
			z->next_in = (unsigned char *)file + at + 8;
			z->avail_in = be32(file + at);
			inflate(z, Z_NO_FLUSH);
		}
	}
	static const unsigned char zeros[80 * 8];
	for (size_t y = 0; y < height; y++) {
		unsigned char *row = image + y * (stride + 1) + 1;
		const unsigned char *prior = y > 0 ? row - (stride + 1) : zeros;
		size_t i;
		switch (row[-1]) {
		case 1:
			for (i = bpp; i < stride; i++)
				row[i] += row[i - bpp];
			break;
		case 2:
			for (i = 0; i < stride; i++)
				row[i] += prior[i];
			break;
		case 3:
			for (i = 0; i < bpp; i++)
				row[i] += prior[i] / 2;
			for (; i < stride; i++)
				row[i] += (row[i - bpp] + prior[i]) / 2;
			break;
		case 4:
			for (i = 0; i < bpp; i++)
				row[i] += prior[i];
			for (; i < stride; i++) {
				int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
				int pa = abs(b - c), pb = abs(a - c), pc = abs(a + b - 2 * c);
				row[i] += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
			}
			break;
		}
	}
}

int
main(int argc, char **argv)
{
	static unsigned char picture[1 << 16];
	static unsigned char image[80 * 40 * 8 + 40];
	z_stream z = { 0 };
	static const unsigned char head[] = { 0, 'G', 80, 0, 40, 0 };
	char line[4096];

	if (argc != 3)
		return 2;
	FILE *list = fopen(argv[1], "r");
	FILE *out = fopen(argv[2], "wb");
	if (list == NULL || out == NULL || inflateInit(&z) != Z_OK)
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
		size_t size = 0;
		ssize_t got;
		while ((got = read(in, picture + size, sizeof picture - size)) > 0)
			size += (size_t)got;
		close(in);
		const unsigned char *raster = picture;
		if (size > 33 && memcmp(picture, "\x89PNG", 4) == 0) {
			inflate_png(picture, size, &z, image, sizeof image);
			raster = image;
		}
		size_t length = strlen(command);
		fputc('P', out);
		fputc(0, out);
		fputc((int)length + 1, out);
		fwrite(command, 1, length, out);
		fwrite(head, 1, sizeof head, out);
		fwrite(raster, 1, 400, out);
	}
	if (fflush(out) != 0 || fsync(fileno(out)) != 0 || fclose(out) != 0)
		return 1;
	return 0;
}
