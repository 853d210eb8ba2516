#include "menu.h"

#include <cstring>

#include "frame.h"

static const unsigned char file_identifier[IDENTIFIER_SIZE] = {
	'%',
	'%',
	'M',
	'N',
	'U',
	'G',
	'%',
	'%',
};

/* The end of a command record, and the head of the picture record after it. */
static const unsigned char command_end_and_picture_head[] = {
	0x00,
	'G',
	PICTURE_WIDTH & 0xFF,
	PICTURE_WIDTH >> 8,
	PICTURE_HEIGHT & 0xFF,
	PICTURE_HEIGHT >> 8,
};

static unsigned char
pixel_mask(int x)
{
	return (unsigned char)(0x80 >> (x % 8));
}

void
set_raster_bit(unsigned char *raster, int x, int y)
{
	raster[y * RASTER_ROW_SIZE + x / 8] |= pixel_mask(x);
}

bool
raster_bit(const unsigned char *raster, int x, int y)
{
	return (raster[y * RASTER_ROW_SIZE + x / 8] & pixel_mask(x)) != 0;
}

void
write_file_identifier(FILE *out)
{
	fwrite(file_identifier, 1, sizeof file_identifier, out);
}

void
write_menu_entry(FILE *out, const char *command, size_t length, const unsigned char raster[RASTER_SIZE])
{
	/* The whole entry, handed to the stream at once: a write of each part would cost a call each. */
	unsigned char entry[3 + MAX_COMMAND_LENGTH + sizeof command_end_and_picture_head + RASTER_SIZE];

	/* 0 to MAX_COMMAND_LENGTH bytes, none of them 0: the length byte is length + 1. */
	entry[0] = 'P';
	entry[1] = 0x00;
	entry[2] = (unsigned char)(length + 1);
	if (length > 0)
		memcpy(entry + 3, command, length);
	memcpy(entry + 3 + length, command_end_and_picture_head, sizeof command_end_and_picture_head);
	memcpy(entry + 3 + length + sizeof command_end_and_picture_head, raster, RASTER_SIZE);
	fwrite(entry, 1, 3 + length + sizeof command_end_and_picture_head + RASTER_SIZE, out);
}

bool
is_file_identifier(const unsigned char bytes[IDENTIFIER_SIZE])
{
	return memcmp(bytes, file_identifier, IDENTIFIER_SIZE) == 0;
}

bool
begins_file_identifier(const unsigned char *bytes, size_t count)
{
	return count <= IDENTIFIER_SIZE && memcmp(bytes, file_identifier, count) == 0;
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
		fatal_error(MSG_INPUT_FILE_READ);
	fail_with(MSG_ID_CODE_DATA, -1);
}

/* The outcome for byte c, just read at *offset, that does not fit there. */
static entry_status
misfit(FILE *in, int c)
{
	return c == EOF && ferror(in) ? READ_FAILED : MENU_BROKEN;
}

entry_status
read_menu_entry(FILE *in, int64_t *offset, menu_entry_data *entry)
{
	int c = getc(in);

	if (c == EOF)
		return ferror(in) ? READ_FAILED : MENU_END;
	if (c != 'P')
		return MENU_BROKEN;
	++*offset;
	if ((c = getc(in)) != 0x00)
		return misfit(in, c);
	++*offset;
	if ((c = getc(in)) < 1 || c > MAX_COMMAND_LENGTH + 1)
		return misfit(in, c);
	++*offset;
	entry->length = (size_t)(c - 1);
	for (size_t i = 0; i < entry->length; i++) {
		if ((c = getc(in)) == EOF || c == 0x00)
			return misfit(in, c);
		entry->command[i] = (char)c;
		++*offset;
	}
	for (unsigned char expected : command_end_and_picture_head) {
		if ((c = getc(in)) != expected)
			return misfit(in, c);
		++*offset;
	}
	size_t got = fread(entry->raster, 1, RASTER_SIZE, in);
	*offset += (int64_t)got;
	return got == RASTER_SIZE ? ENTRY_READ : misfit(in, EOF);
}
