#include "convert.h"

#include <cstring>

#include "bmp.h"
#include "frame.h"
#include "menu.h"

void
convert_entry(FILE *in, const char *command, const char *output_path)
{
	/*
	 * The picture is read whole before the output is opened: a refused or
	 * unreadable picture leaves an existing output as it was, and the input
	 * is read once, so a pipe serves as well as a file.
	 */
	unsigned char raster[RASTER_SIZE];
	read_picture(in, raster);

	size_t length = strlen(command);
	if (length > MAX_COMMAND_LENGTH)
		fail_with(MSG_COMMAND_LENGTH, -1);
	/* The menu file would take the place of the picture it comes from. */
	if (same_open_file(in, output_path))
		fail_with(MSG_SAME_FILE, -1);
	close_file(in);

	replacement output;
	if (!begin_replacement_or_overwrite(&output, output_path))
		fatal_error(MSG_OUTPUT_FILE_OPEN);
	write_file_identifier(output.file);
	write_menu_entry(output.file, command, length, raster);
	finish_replacement(&output);
}
