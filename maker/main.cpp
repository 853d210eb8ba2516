/* PM_MAKE: builds a whole menu file from a menu list in one run. */
#include <string>

#include "frame.h"
#include "make.h"
#include "platform.h"

static const char banner[] = "PELMORA MENU.G Make Tool Version %.2f";
static const char usage[] = "PM_MAKE _ListFile_ [_OutputFile_]\n";
static const char default_output[] = "MENU.G";

int
main(int argc, char **argv)
{
	start_run(&argc, &argv);
	print_banner(banner);
	check_command_line(argc, argv, 2, usage);

	const char *list_path = argv[1];
	FILE *list = open_file(list_path, "rb");
	if (list == NULL)
		fatal_error("Input File Open Error!");

	const char *output_path = argc > 2 ? argv[2] : default_output;
	if (same_file(list_path, output_path))
		fatal_error("Same File Error!");
	/* A folder or a device in the output's place is refused before any work is done. */
	FILE *old_output = open_old_output(output_path);
	if (old_output != NULL)
		close_file(old_output);

	/* The new menu is made under a name of its own beside the output, and replaces it whole. */
	std::string temporary_path;
	FILE *out = begin_replacement(output_path, temporary_path);
	if (out == NULL)
		fatal_error("Output File Open Error!");

	if (make_menu(out, temporary_path.c_str(), list, list_path, output_path) != 0)
		fatal_error("Abnormal End!");
	finish_run();
}
