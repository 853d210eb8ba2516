#include "convert.h"

#include "frame.h"

int
convert_entry(FILE *out, const unsigned char raster[RASTER_SIZE], const char *command, size_t length)
{
	write_file_identifier(out);
	write_entry_head(out, command, length);
	fwrite(raster, 1, RASTER_SIZE, out);
	if (!close_output(out))
		fatal_error("Output File Write Error!");
	return 0;
}
