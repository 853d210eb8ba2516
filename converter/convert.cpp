#include "convert.h"

#include "bmp.h"
#include "frame.h"
#include "menu.h"
#include "platform.h"

int
convert_entry(FILE *out, FILE *in, const char *command, size_t length)
{
	bmp_headers headers;
	bmp_palette palette;
	run_length_index index;
	unsigned char row[RASTER_ROW_SIZE];

	/*
	 * The headers are checked again as they are read the second time, so
	 * that a file changed since the first reading cannot bring a picture
	 * of another size into the 80 x 40 raster.
	 */
	read_bmp_headers(in, &headers);
	read_palette(in, &headers, &palette);
	if (ferror(in))
		fatal_error("Input File Read Error!");

	write_file_identifier(out);
	write_entry_head(out, command, length);

	int64_t pixel_data = tell_position(in);
	if (pixel_data < 0)
		fatal_error("File Seek Error!");

	/* The end of the file gives light pixels; a read that fails stops the run. */
	clear_run_length_index(&index);
	for (int r = 0; r < headers.biHeight; r++) {
		decode_row(in, r, pixel_data, &headers, &palette, &index, row);
		if (ferror(in))
			fatal_error("Input File Read Error!");
		fwrite(row, 1, sizeof row, out);
	}

	close_file(in);
	if (!close_output(out))
		fatal_error("Output File Write Error!");
	return 0;
}
