/* BMP2PM: turns an 80 x 40 BMP picture and a command string into a menu file. */
#include <cstring>

#include "bmp.h"
#include "convert.h"
#include "frame.h"
#include "menu.h"

static const char tool_name[] = "BMP to PELMORA MENU.G Convert Tool";
static const char usage[] = "BMP2PM _InputFile_ _CommandStrings_ [_OutoutFile_]\n";
static const char default_output[] = "MENU.G";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(tool_name);
	check_command_line(argc, argv, 3, usage);

	/*
	 * The command string as the system hands it, byte for byte: on Windows in
	 * its ANSI code page, where one that the code page cannot hold is refused
	 * before anything is opened.
	 */
	const char *command_argument = system_argument(2);
	if (command_argument == NULL)
		fail_with(MSG_COMMAND_CODE, -1);

	const char *input_path = argv[1];
	FILE *in = open_file(input_path, "rb");
	if (in == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);
	/*
	 * The picture is read whole before the output is opened: a refused or
	 * unreadable picture leaves an existing output as it was, and the input
	 * is read once, so a pipe serves as well as a file.
	 */
	unsigned char raster[RASTER_SIZE];
	read_picture(in, raster);
	close_file(in);

	char command[MAX_COMMAND_LENGTH + 1];
	size_t length = strlen(command_argument);
	if (length > MAX_COMMAND_LENGTH)
		fail_with(MSG_COMMAND_LENGTH, -1);
	memcpy(command, command_argument, length + 1);

	/* The menu file would take the place of the picture it comes from. */
	const char *output_path = argc > 3 ? argv[3] : default_output;
	if (same_file(input_path, output_path))
		fail_with(MSG_SAME_FILE, -1);

	FILE *out = open_file(output_path, "w+b");
	if (out == NULL)
		fatal_error(MSG_OUTPUT_FILE_OPEN);

	convert_entry(out, raster, command, length);
	finish_run();
}
