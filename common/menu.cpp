#include "menu.h"

#include <cstring>

#include "frame.h"

static const unsigned char file_identifier[IDENTIFIER_SIZE] = {
	'%', '%', 'M', 'N', 'U', 'G', '%', '%',
};

void
write_file_identifier(FILE *out)
{
	fwrite(file_identifier, 1, sizeof file_identifier, out);
}

void
write_command_record(FILE *out, const char *command, size_t length)
{
	const unsigned char head[3] = { 'P', 0x00, (unsigned char)(length + 1) };

	fwrite(head, 1, sizeof head, out);
	fwrite(command, 1, length, out);
	fputc(0x00, out);
}

void
write_picture_head(FILE *out, unsigned width, unsigned height)
{
	const unsigned char head[5] = {
		'G',
		(unsigned char)(width & 0xFF), (unsigned char)(width >> 8 & 0xFF),
		(unsigned char)(height & 0xFF), (unsigned char)(height >> 8 & 0xFF),
	};

	fwrite(head, 1, sizeof head, out);
}

void
write_entry_head(FILE *out, const char *command, size_t length)
{
	write_command_record(out, command, length);
	write_picture_head(out, PICTURE_WIDTH, PICTURE_HEIGHT);
}

void
set_raster_bit(unsigned char raster[RASTER_SIZE], int x, int y)
{
	raster[y * RASTER_ROW_SIZE + x / 8] |= (unsigned char)(0x80 >> (x % 8));
}

bool
is_file_identifier(const unsigned char bytes[IDENTIFIER_SIZE])
{
	return memcmp(bytes, file_identifier, IDENTIFIER_SIZE) == 0;
}

bool
read_file_identifier(FILE *in)
{
	unsigned char bytes[IDENTIFIER_SIZE];

	return fread(bytes, 1, sizeof bytes, in) == sizeof bytes && is_file_identifier(bytes);
}

void
expect_file_identifier(FILE *in)
{
	if (read_file_identifier(in))
		return;
	if (ferror(in))
		fatal_error("Input File Read Error!");
	fatal_error("ID Code Data Error!");
}
