#include "convert.h"

#include "frame.h"

void
convert_entry(FILE *out, const unsigned char raster[RASTER_SIZE], const char *command, size_t length)
{
	write_file_identifier(out);
	write_menu_entry(out, command, length, raster);
	/* On disk before the closing line: the old menu was cut when the output was opened. */
	if (!sync_file(out) || !close_output(out))
		fatal_error(MSG_OUTPUT_FILE_WRITE);
	work_is_whole();
}
