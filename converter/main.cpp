/* BMP2PM: turns an 80 x 40 BMP picture and a command string into a menu file. */
#include "convert.h"
#include "frame.h"

static const char banner[] = "BMP to PELMORA MENU.G Convert Tool Version %.2f";
static const char usage[] = "BMP2PM _InputFile_ _CommandStrings_ [_OutoutFile_]\n";
static const char default_output[] = "MENU.G";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(banner);
	check_command_line(argc, argv, 3, usage);

	/*
	 * The command string as the system hands it, byte for byte: on Windows in
	 * its ANSI code page, where one that the code page cannot hold is refused
	 * before anything is opened.
	 */
	const char *command = system_argument(2);
	if (command == NULL)
		fatal_error("Command String Code Error!");

	FILE *in = open_file(argv[1], "rb");
	if (in == NULL)
		fatal_error("Input File Open Error!");

	const char *output_path = argc > 3 ? argv[3] : default_output;
	if (convert_entry(in, command, output_path) != 0)
		fatal_error("Abnormal End!");
	finish_run();
}
