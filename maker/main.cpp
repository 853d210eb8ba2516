/* PM_MAKE: builds a whole menu file from a menu list in one run. */
#include <cerrno>
#include <string>

#include "frame.h"
#include "make.h"
#include "platform.h"

static const char banner[] = "PELMORA MENU.G Make Tool Version %.2f";
static const char usage[] = "PM_MAKE _ListFile_ [_OutputFile_]\n";
static const char default_output[] = "MENU.G";

/*
 * The output as it stands, opened "r+b" to be locked before it is replaced;
 * NULL when there is none. A folder, or a device that renaming would take
 * away, is refused.
 */
static FILE *
open_old_output(const char *output_path)
{
	int saved_errno = errno;
	FILE *old_output = open_file(output_path, "r+b");

	if (old_output == NULL) {
		if (errno != ENOENT)
			fatal_error("Output File Open Error!");
		errno = saved_errno;
		return NULL;
	}
	if (is_special_file(output_path))
		fatal_error("Output File Open Error!");
	return old_output;
}

int
main(int argc, char **argv)
{
	print_banner(banner);
	check_command_line(argc, argv, 2, usage);

	const char *list_path = argv[1];
	FILE *list = open_file(list_path, "rb");
	if (list == NULL)
		fatal_error("Input File Open Error!");

	const char *output_path = argc > 2 ? argv[2] : default_output;
	if (same_file(list_path, output_path))
		fatal_error("Same File Error!");
	FILE *old_output = open_old_output(output_path);

	/* The new menu is made under a name of its own beside the output, and replaces it whole. */
	std::string temporary_path;
	FILE *out = create_temporary_file(output_path, temporary_path);
	if (out == NULL)
		fatal_error("Output File Open Error!");
	undo_by_removal(temporary_path.c_str());

	if (make_menu(out, temporary_path.c_str(), list, list_path, old_output, output_path) != 0)
		fatal_error("Abnormal End!");
	finish_run();
}
