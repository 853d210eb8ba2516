#include "make.h"

#include <cstdint>
#include <string>

#include "bmp.h"
#include "frame.h"
#include "menu.h"
#include "menu_list.h"
#include "png.h"

/* The next entry line of the list; false at the list's end, after at least one entry. */
static bool
next_entry(list_reader *reader, const char *list_path, list_entry *entry, int64_t entries)
{
	list_outcome outcome = read_list_entry(reader, entry);

	/* An entry line is named, with its picture, by the caller. */
	if (outcome == LIST_ENTRY || (outcome == LIST_END && entries > 0))
		return outcome == LIST_ENTRY;
	/* A menu of no entries is no menu: the old one is kept. */
	if (outcome == LIST_END) {
		set_error_line_place(list_path, 0, NULL);
		fail_with(MSG_LIST_NO_ENTRY, -1);
	}
	/* A list that is UTF-16 or cannot be read is refused as a whole, not a line of it. */
	bool whole_list = reader->refusal == MSG_LIST_UTF16 || reader->refusal == MSG_INPUT_FILE_READ;
	set_error_line_place(list_path, whole_list ? 0 : reader->line, NULL);
	fail_with(reader->refusal, reader->refusal_status);
}

/* Decodes a PNG picture, its signature read, into raster; only 80 x 40 is taken. */
static void
read_png_picture(FILE *in, unsigned char raster[RASTER_SIZE])
{
	png_info info;

	switch (decode_png(in, true, &info, raster)) {
	case PNG_DECODED:
		return;
	case PNG_WRONG_SIZE:
		fail_with(MSG_PNG_SIZE, -1);
	case PNG_BAD_DATA:
		fail_with(MSG_PNG_DATA, -1);
	case PNG_READ_FAILED:
		break;
	}
	fail_with(MSG_INPUT_FILE_READ, info.read_error);
}

/*
 * Decodes the entry's picture into raster, as PNG when it begins with the PNG
 * signature and as BMP otherwise, whatever its name: its name as seen from
 * the folder of the list at list_path, or from the current folder when
 * list_path is NULL.
 */
static void
read_entry_picture(const list_entry *entry, const char *list_path, const replacement *output,
    unsigned char raster[RASTER_SIZE])
{
	std::string picture_path =
	    list_path != NULL ? path_beside(list_path, entry->picture) : entry->picture;

	/* A buffer the C library made itself would cost another fstat a picture. */
	static char picture_buffer[BUFSIZ];
	FILE *in = open_file(picture_path.c_str(), "rb");
	if (in == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);
	setvbuf(in, picture_buffer, _IOFBF, sizeof picture_buffer);
	if (replacement_holds(output, in))
		fail_with(MSG_SAME_FILE, -1);
	/* A pipe cannot be read again: the BMP reader is given what was read. */
	unsigned char start[PNG_SIGNATURE_SIZE];
	size_t count = fread(start, 1, sizeof start, in);
	if (ferror(in))
		fatal_error(MSG_INPUT_FILE_READ);
	if (count == sizeof start && is_png_signature(start))
		read_png_picture(in, raster);
	else
		read_picture_after(in, start, count, raster);
	close_file(in);
}

void
make_menu(replacement *output, FILE *list, const char *list_path)
{
	list_reader reader;
	list_entry entry;
	unsigned char raster[RASTER_SIZE];

	/* A list from a pipe or a device has no folder of its own: /dev/stdin's would be /dev. */
	const char *pictures_beside = is_special_file(list_path) ? NULL : list_path;

	write_file_identifier(output->file);
	start_list(&reader, list);
	for (int64_t entries = 0; next_entry(&reader, list_path, &entry, entries); entries++) {
		set_error_line_place(list_path, reader.line, entry.picture);
		read_entry_picture(&entry, pictures_beside, output, raster);
		set_error_place(NULL);
		write_menu_entry(output->file, entry.command, entry.length, raster);
		if (ferror(output->file))
			fatal_error(MSG_OUTPUT_FILE_WRITE);
	}
	set_error_place(NULL);
	close_file(list);
	finish_replacement(output);
}
