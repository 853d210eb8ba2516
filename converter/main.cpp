/* BMP2PM: turns an 80 x 40 BMP picture and a command string into a menu file. */
#include "convert.h"
#include "frame.h"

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
	const char *command = system_argument(2);
	if (command == NULL)
		fail_with(MSG_COMMAND_CODE, -1);

	FILE *in = open_file(argv[1], "rb");
	if (in == NULL)
		fatal_error(MSG_INPUT_FILE_OPEN);

	const char *output_path = argc > 3 ? argv[3] : default_output;
	convert_entry(in, command, output_path);
	finish_run();
}
