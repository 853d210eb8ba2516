#include "make.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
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
 * Whether the picture that begins with the count bytes at start, as many as
 * it has up to 8, may be the new menu or the old file it replaces, which only
 * the file's identity then tells. Asking the system for that costs as much as
 * reading a picture, and the first bytes set most pictures apart: on disk the
 * new menu begins as its identifier does, however little of it is written,
 * and the old file began with old_start. A picture that another program
 * writes into the old file meanwhile may be taken for another file.
 */
static bool
may_be_output(const replacement *output, const unsigned char *start, size_t count)
{
	static_assert(sizeof output->old_start == PNG_SIGNATURE_SIZE, "the bytes read first are compared");
	bool may_be_old = output->had_old &&
	    (output->old_start_count == SIZE_MAX ||
		(count == output->old_start_count && memcmp(start, output->old_start, count) == 0));

	return may_be_old || begins_file_identifier(start, count);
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

	/*
	 * A buffer the C library made itself would cost an fstat a picture; this
	 * one holds a picture of up to 32 bits a pixel whole, read in one call.
	 */
	static char picture_buffer[16384];
	FILE *in = open_file(picture_path.c_str(), "rb");
	if (in == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);
	setvbuf(in, picture_buffer, _IOFBF, sizeof picture_buffer);
	/* A pipe cannot be read again: the BMP reader is given what was read. */
	unsigned char start[PNG_SIGNATURE_SIZE];
	size_t count = fread(start, 1, sizeof start, in);
	bool read_failed = ferror(in) != 0;
	int read_errno = errno;
	if ((read_failed || may_be_output(output, start, count)) && replacement_holds(output, in))
		fail_with(MSG_SAME_FILE, -1);
	if (read_failed)
		fail_with(MSG_INPUT_FILE_READ, read_errno);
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
